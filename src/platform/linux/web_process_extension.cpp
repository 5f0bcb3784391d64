// Loaded by WebKit into the web process of the program's pages (the shell gives the context this
// library's folder and the pages' origin). It gives the program's own pages, and no other page,
// one call: __zorvoCollectGarbage(), which collects the process's whole JavaScript heap once the
// page's current task has ended.
//
// A Blob keeps its bytes, in this process and in the network process, until the engine
// finalizes it, which here only a full collection did. The engine schedules full collections by
// how much its heap grows, which in these small pages is seldom: the main page lets go of one
// picture's Blob with every screenshot it copies to the clipboard, and each of those pictures
// stayed in both processes for dozens of screenshots before the engine came round.
//
// This library runs in WebKit's process: it uses only WebKit, GLib and the C library.
#include <JavaScriptCore/JavaScript.h>
#include <dlfcn.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <set>
#include <string>

namespace {

struct Extension {
    WebKitWebExtension* extension = nullptr;
    std::string page_origin;
    // Pages with a collection waiting for the loop: further calls before it runs add nothing.
    std::set<uint64_t> waiting;
};

// One of the extension's pages, by its id: a page may be gone by the time the loop runs.
struct PageRef {
    Extension* extension;
    uint64_t page_id;
};

using SynchronousCollection = void (*)(JSContextRef);

// The public JSGarbageCollect only moves the next collection forward by a guess, which left every
// Blob in place; the engine exports its synchronous full collection beside it. Looked up when
// used, so that an engine without it still gets the public call.
void collect_now(JSContextRef context) {
    auto synchronous = reinterpret_cast<SynchronousCollection>(
        dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
    if (synchronous != nullptr) {
        synchronous(context);
    } else {
        JSGarbageCollect(context);
    }
}

gboolean run_collection(gpointer data) {
    auto* waiting = static_cast<PageRef*>(data);
    waiting->extension->waiting.erase(waiting->page_id);
    WebKitWebPage* page =
        webkit_web_extension_get_page(waiting->extension->extension, waiting->page_id);
    if (page != nullptr) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        JSGlobalContextRef context =
            webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (context != nullptr) collect_now(context);
    }
    return G_SOURCE_REMOVE;
}

// The page's call. The collection waits for the loop: the caller's own frames, and the promise
// reactions its task queued, still reach what it has just let go of.
void on_collect_garbage(gpointer data) {
    auto* call = static_cast<PageRef*>(data);
    if (!call->extension->waiting.insert(call->page_id).second) return;
    auto* waiting = new PageRef(*call);
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_collection, waiting,
                    [](gpointer w) { delete static_cast<PageRef*>(w); });
}

bool is_own_page(const Extension& extension, const char* uri) {
    return uri != nullptr && !extension.page_origin.empty() &&
           std::string(uri).starts_with(extension.page_origin);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer data) {
    auto* extension = static_cast<Extension*>(data);
    if (!webkit_frame_is_main_frame(frame) || !is_own_page(*extension, webkit_frame_get_uri(frame)))
        return;
    JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, world);
    auto* call = new PageRef{extension, webkit_web_page_get_id(page)};
    JSCValue* function = jsc_value_new_function(
        js, "__zorvoCollectGarbage", G_CALLBACK(on_collect_garbage), call,
        [](gpointer c) { delete static_cast<PageRef*>(c); }, G_TYPE_NONE, 0);
    JSCValue* global = jsc_context_get_global_object(js);
    jsc_value_object_set_property(global, "__zorvoCollectGarbage", function);
    g_object_unref(global);
    g_object_unref(function);
    g_object_unref(js);
}

}  // namespace

// The context's initialization data is the pages' origin ("zorvo://localhost/"). The extension
// lives as long as the process.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* web_extension, const GVariant* user_data) {
    auto* extension = new Extension{web_extension, {}, {}};
    if (user_data != nullptr &&
        g_variant_is_of_type(const_cast<GVariant*>(user_data), G_VARIANT_TYPE_STRING)) {
        extension->page_origin = g_variant_get_string(const_cast<GVariant*>(user_data), nullptr);
    }
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), extension);
}
