// A Secret Service on the session bus that keeps its callers waiting, as a desktop keyring does
// while nobody answers it. "--prompt": the keyring has no default collection, so storing a secret
// asks for a prompt (the "choose a password for the new keyring" dialog) that completes only when
// the caller dismisses it. "--silent": no method call is ever answered. Prints "ready" once it owns
// the name, and "prompt shown" / "prompt dismissed" as its prompt opens and closes.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// `CreateCollection` hands out `kPromptPath`, and the prompt object is registered at that same
// path, so a caller can then call `Prompt` and `Dismiss` on it.
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kPromptPath = "/org/freedesktop/secrets/prompt/p1";

// `on_bus` registers `interfaces[0]` as the service and `interfaces[1]` as the prompt, so the
// order of the two interfaces here matters.
constexpr const char* kInterfaces = R"(<node>
 <interface name='org.freedesktop.Secret.Service'>
  <method name='OpenSession'>
   <arg type='s' direction='in'/><arg type='v' direction='in'/>
   <arg type='v' direction='out'/><arg type='o' direction='out'/>
  </method>
  <method name='SearchItems'>
   <arg type='a{ss}' direction='in'/><arg type='ao' direction='out'/><arg type='ao' direction='out'/>
  </method>
  <method name='ReadAlias'><arg type='s' direction='in'/><arg type='o' direction='out'/></method>
  <method name='CreateCollection'>
   <arg type='a{sv}' direction='in'/><arg type='s' direction='in'/>
   <arg type='o' direction='out'/><arg type='o' direction='out'/>
  </method>
  <method name='Unlock'>
   <arg type='ao' direction='in'/><arg type='ao' direction='out'/><arg type='o' direction='out'/>
  </method>
  <property name='Collections' type='ao' access='read'/>
 </interface>
 <interface name='org.freedesktop.Secret.Prompt'>
  <method name='Prompt'><arg type='s' direction='in'/></method>
  <method name='Dismiss'/>
  <signal name='Completed'><arg type='b'/><arg type='v'/></signal>
 </interface>
</node>)";

// Set once in `main`, before the main loop runs any handler.
bool g_silent = false;

// Flushed after each line because stdout on a pipe is buffered, and the parent waits for these
// lines.
void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void on_service_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer) {
    // Kept unanswered for the life of the process.
    if (g_silent) return (void)g_object_ref(invocation);
    // Only the "plain" algorithm is offered: the reply carries an empty output value and a session
    // path.
    if (std::strcmp(method, "OpenSession") == 0) {
        const gchar* algorithm = nullptr;
        g_variant_get_child(parameters, 0, "&s", &algorithm);
        if (std::strcmp(algorithm, "plain") != 0) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.NotSupported", "plain only");
            return;
        }
        g_dbus_method_invocation_return_value(
            invocation,
            g_variant_new("(vo)", g_variant_new_string(""), "/org/freedesktop/secrets/session/s1"));
    } else if (std::strcmp(method, "SearchItems") == 0) {
        // No items are reported, unlocked or locked.
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(aoao)", nullptr, nullptr));
    } else if (std::strcmp(method, "ReadAlias") == 0) {
        // "/" is the Secret Service's path for no object, so the default alias names no
        // collection.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/"));
    } else if (std::strcmp(method, "CreateCollection") == 0) {
        // The collection comes back as "/", together with a prompt path, so the caller must go
        // through the prompt to get a collection.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", kPromptPath));
    } else if (std::strcmp(method, "Unlock") == 0) {
        // Every object asked for is reported unlocked at once, with no prompt.
        GVariant* objects = g_variant_get_child_value(parameters, 0);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aoo)", objects, "/"));
    } else {
        // Any method not handled above fails with the method's name in the error.
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
}

// `Collections` always reads as an empty list.
GVariant* on_service_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar*, GError**, gpointer) {
    return g_variant_new("ao", nullptr);
}

// Both methods are acknowledged at once, but only `Dismiss` emits `Completed`. A caller that calls
// `Prompt` therefore waits until it dismisses the prompt itself.
void on_prompt_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                    const gchar* method, GVariant*, GDBusMethodInvocation* invocation, gpointer) {
    if (g_silent) return (void)g_object_ref(invocation);
    // A null value replies with an empty tuple, since neither method returns anything.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (std::strcmp(method, "Prompt") == 0) {
        say("prompt shown");
    } else {
        say("prompt dismissed");
        // A null destination broadcasts the signal to every subscriber. `TRUE` marks the prompt as
        // dismissed.
        g_dbus_connection_emit_signal(
            connection, nullptr, kPromptPath, "org.freedesktop.Secret.Prompt", "Completed",
            g_variant_new("(bv)", TRUE, g_variant_new_string("")), nullptr);
    }
}

// GDBus calls this when the bus connection is made, before the name is acquired, so both objects
// exist by the time "ready" is printed.
void on_bus(GDBusConnection* connection, const gchar*, gpointer) {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
    // Static because the registration keeps using these tables after this function returns.
    static const GDBusInterfaceVTable service = {on_service_call, on_service_property, nullptr, {}};
    static const GDBusInterfaceVTable prompt = {on_prompt_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection, kServicePath, info->interfaces[0], &service,
                                      nullptr, nullptr, nullptr);
    g_dbus_connection_register_object(connection, kPromptPath, info->interfaces[1], &prompt,
                                      nullptr, nullptr, nullptr);
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
    say("ready");
}

// Another owner, such as a running keyring, already holds the name; the fake reports this and
// exits with 1.
void on_name_lost(GDBusConnection*, const gchar*, gpointer) {
    say("name taken");
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    // Any argument other than "--silent", including none, selects prompt mode.
    g_silent = argc > 1 && std::strcmp(argv[1], "--silent") == 0;
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_NONE,
                   on_bus, on_name, on_name_lost, nullptr, nullptr);
    // The loop runs until the process is killed, so the return is not reached in practice.
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
    return 0;
}
