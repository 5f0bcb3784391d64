/*
 * Builds the script injected into each window's pages. A wrapper binds the window's label and
 * media base as string literals, then appends a fixed body that defines window.__zorvoNative. The
 * body posts JSON messages to the webkit message handler named zorvo and keeps listeners per event
 * name. It also exposes __emit, which the event delivery body calls with the event name and the
 * parsed payload.
 */
#include "shell/bridge_script.h"

#include "core/json.h"

namespace zorvo {

namespace {

// The body reads `label` and `mediaBase`, which only bridge_script's wrapper declares. Its leading
// `return` is valid only inside that wrapping arrow function, and it makes a second injection into
// the same page do nothing.
constexpr std::string_view kBridgeBody = R"JS(
  if (window.__zorvoNative) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zorvo;
  const listeners = new Map();
  const send = (message) => {
    if (!handler) return Promise.reject(new Error("The native bridge is not available"));
    return handler.postMessage(JSON.stringify(message));
  };
  const done = (promise) => promise.then(() => undefined);
  // Every byte of the path but the unreserved ones escaped: encodeURIComponent leaves ! ' ( ) *.
  const encodePath = (path) =>
    encodeURIComponent(String(path)).replace(/[!'()*]/g, (c) => "%" + c.charCodeAt(0).toString(16).toUpperCase());
  const windowOps = Object.freeze({
    minimize: () => done(send({ kind: "window", op: "minimize" })),
    hide: () => done(send({ kind: "window", op: "hide" })),
    startDragging: () => done(send({ kind: "window", op: "startDragging" })),
    toggleMaximize: () => done(send({ kind: "window", op: "toggleMaximize" })),
  });
  const native = Object.freeze({
    label,
    // Answers come as JSON text: a value converted on the way would lose the order of its keys.
    invoke: (name, args) =>
      send({ kind: "invoke", name: String(name), args: args === undefined ? {} : args }).then((text) => JSON.parse(text)),
    listen: (event, handler) => {
      const name = String(event);
      let set = listeners.get(name);
      if (!set) { set = new Set(); listeners.set(name, set); }
      const entry = (payload) => handler(payload);
      set.add(entry);
      return () => { set.delete(entry); };
    },
    assetUrl: (path) => "zorvo-asset://localhost/" + encodePath(path),
    mediaUrl: (path) => (mediaBase || "zorvo-asset://localhost/") + encodePath(path),
    window: windowOps,
    openUrl: (url) => done(send({ kind: "openUrl", url: String(url) })),
    startDragOut: (paths) => done(send({ kind: "dragOut", paths: Array.from(paths, String) })),
    copyPicture: (path) => done(send({ kind: "copyPicture", path: String(path) })),
    copyPath: (path) => done(send({ kind: "copyPath", path: String(path) })),
    __emit: (event, payload) => {
      const set = listeners.get(event);
      if (!set) return;
      for (const entry of Array.from(set)) {
        try { entry(payload); } catch (error) { console.error(error); }
      }
    },
  });
  Object.defineProperty(window, "__zorvoNative", { value: native, writable: false, configurable: false });
)JS";

}  // namespace

std::string bridge_script(std::string_view window_label, std::string_view media_url_base) {
    // dump_compact of a Json string gives a quoted, escaped literal, so a label holding quotes or
    // backslashes cannot end the string early. For example, main becomes const label = "main";.
    return "(() => {\n  const label = " + dump_compact(Json(std::string(window_label))) + ";" +
           "\n  const mediaBase = " + dump_compact(Json(std::string(media_url_base))) + ";" +
           std::string(kBridgeBody) + "})();\n";
}

// The guard makes the call do nothing on a page where the bridge script has not defined the
// object. __emit also returns at once for an event with no listeners.
std::string_view event_function_body() {
    return "window.__zorvoNative && window.__zorvoNative.__emit(event, JSON.parse(payload));";
}

}  // namespace zorvo
