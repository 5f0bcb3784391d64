#include "platform/linux/realtime_kit_client.h"

#include <gio/gio.h>

#include <string>

namespace zorvo {
namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kObject = "/org/freedesktop/RealtimeKit1";
constexpr const char* kInterface = "org.freedesktop.RealtimeKit1";

using Clock = std::chrono::steady_clock;

// One asynchronous GIO operation's outcome. It lives on the heap until its callback ran, so an
// operation given up at the deadline never writes into a finished caller's stack.
struct Pending {
    GAsyncResult* result = nullptr;
    static void finished(GObject*, GAsyncResult* result, gpointer self) {
        static_cast<Pending*>(self)->result = G_ASYNC_RESULT(g_object_ref(result));
    }
};

AppError from_gerror(const std::string& what, GError* error) {
    std::string text = what + ": " + (error != nullptr ? error->message : "unknown error");
    if (error != nullptr) g_error_free(error);
    return AppError::message(text);
}

}  // namespace

// The connection and a main context of its own, on which its answers arrive, so that waiting for
// them touches no other loop of the program.
struct RealtimeKitConnection::Bus {
    GMainContext* context = g_main_context_new();
    GDBusConnection* connection = nullptr;
    Clock::time_point deadline;

    ~Bus() {
        if (connection != nullptr) g_object_unref(connection);
        g_main_context_unref(context);
    }

    // Runs `start` (which begins one operation reporting to Pending::finished) and waits on the
    // private context until it finishes or the deadline passes. Null at the deadline: the
    // operation is cancelled and its Pending left to its callback, which may never come.
    template <class Start>
    GAsyncResult* wait_for(Start start, GCancellable* cancellable) {
        auto* pending = new Pending;
        g_main_context_push_thread_default(context);
        start(pending);
        while (pending->result == nullptr) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            GSource* timer = g_timeout_source_new(guint(left.count()));
            g_source_set_callback(
                timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
            g_source_attach(timer, context);
            g_main_context_iteration(context, TRUE);
            g_source_destroy(timer);
            g_source_unref(timer);
        }
        g_main_context_pop_thread_default(context);
        if (pending->result == nullptr) {
            g_cancellable_cancel(cancellable);
            return nullptr;  // `pending` stays for the callback
        }
        GAsyncResult* result = pending->result;
        delete pending;
        return result;
    }

    Result<GVariant*> call(const char* interface, const char* method, GVariant* parameters,
                           const GVariantType* reply_type) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
            return AppError::message("RealtimeKit did not answer in time");
        }
        // The bus may start RealtimeKit on the first call (it is activated on demand); that
        // counts against the same time limit.
        GCancellable* cancellable = g_cancellable_new();
        GAsyncResult* result = wait_for(
            [&](Pending* pending) {
                g_dbus_connection_call(connection, kService, kObject, interface, method, parameters,
                                       reply_type, G_DBUS_CALL_FLAGS_NONE, int(left.count()),
                                       cancellable, &Pending::finished, pending);
            },
            cancellable);
        g_object_unref(cancellable);
        if (result == nullptr) return AppError::message("RealtimeKit did not answer in time");
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(connection, result, &error);
        g_object_unref(result);
        if (reply == nullptr) return from_gerror(std::string("RealtimeKit ") + method, error);
        return reply;
    }

    Result<GVariant*> property(const char* name, const GVariantType* type) {
        auto reply = call("org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", kInterface, name), G_VARIANT_TYPE("(v)"));
        if (!reply) return reply.error();
        GVariant* boxed = nullptr;
        g_variant_get(*reply, "(v)", &boxed);
        g_variant_unref(*reply);
        if (!g_variant_is_of_type(boxed, type)) {
            g_variant_unref(boxed);
            return AppError::message(std::string("RealtimeKit's ") + name + " has another type");
        }
        return boxed;
    }
};

RealtimeKitConnection::RealtimeKitConnection(std::unique_ptr<Bus> bus) : bus_(std::move(bus)) {}
RealtimeKitConnection::~RealtimeKitConnection() = default;
RealtimeKitConnection::RealtimeKitConnection(RealtimeKitConnection&&) noexcept = default;
RealtimeKitConnection& RealtimeKitConnection::operator=(RealtimeKitConnection&&) noexcept = default;

Result<RealtimeKitConnection> RealtimeKitConnection::open(std::chrono::milliseconds time_limit) {
    auto bus = std::make_unique<Bus>();
    bus->deadline = Clock::now() + time_limit;
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (address == nullptr) return from_gerror("no system bus", error);
    GCancellable* cancellable = g_cancellable_new();
    GAsyncResult* result = bus->wait_for(
        [&](Pending* pending) {
            g_dbus_connection_new_for_address(
                address,
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, cancellable, &Pending::finished, pending);
        },
        cancellable);
    g_object_unref(cancellable);
    g_free(address);
    if (result == nullptr) return AppError::message("the system bus did not answer in time");
    bus->connection = g_dbus_connection_new_for_address_finish(result, &error);
    g_object_unref(result);
    if (bus->connection == nullptr) return from_gerror("cannot reach the system bus", error);
    return RealtimeKitConnection(std::move(bus));
}

Result<int> RealtimeKitConnection::min_nice_level() {
    auto level = bus_->property("MinNiceLevel", G_VARIANT_TYPE_INT32);
    if (!level) return level.error();
    int nice = g_variant_get_int32(*level);
    g_variant_unref(*level);
    return nice;
}

Status RealtimeKitConnection::make_thread_high_priority(pid_t thread, int nice) {
    auto reply = bus_->call(kInterface, "MakeThreadHighPriority",
                            g_variant_new("(ti)", guint64(thread), gint32(nice)), nullptr);
    if (!reply) return reply.error();
    g_variant_unref(*reply);
    return {};
}

}  // namespace zorvo
