#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/main_thread.h"
#include "platform/event_sink.h"
#include "platform/linux/loopback_media_server.h"
#include "platform/web_page_host.h"
#include "platform/windows.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace zorvo {

struct WebWindow;

struct WebShellOptions {
    // Set only by test builds that drive the pages through WebDriver: the views are created as
    // controlled by automation and the hook enables automation on the context.
    std::function<void(WebKitWebContext*, WebKitWebView* main_view)> automation_hook;
    // The folder of the library the web process loads for the pages (find_web_extension_folder);
    // empty: none, and the pages' collections are left to the engine.
    std::string web_extension_folder;
};

// The four windows with their web views, one web process for all of them, the page and asset
// schemes, the bridge to the pages and the events to them.
class WebShell final : public WindowHost, public EventSink, public BridgeWindowOps {
  public:
    WebShell(MainThread& main_thread, WebShellOptions options);
    // Destroys the windows and their views (main thread).
    ~WebShell() override;

    // Connects the shell to the program's pages, files and bridge; before create_windows.
    void attach(WebPageHost& host);
    // Creates the windows from their configuration and loads their pages (main thread).
    void create_windows();

    AppWindow* find(std::string_view label) override;

    Status emit_all(std::string_view event, const std::string& payload_json) override;
    Status emit_to(std::string_view window_label, std::string_view event,
                   const std::string& payload_json) override;

    Status window_operation(std::string_view window, std::string_view operation) override;
    Status start_drag_out(std::string_view window, std::vector<std::string> paths) override;
    Status offer_picture(std::string bytes, std::string media_type) override;
    Status offer_path(std::string path) override;

  private:
    WebKitWebContext* make_context();
    void deliver(WebWindow& window, const std::string& event, const std::string& payload_json);

    MainThread& main_thread_;
    WebShellOptions options_;
    WebPageHost* host_ = nullptr;
    std::unique_ptr<LoopbackMediaServer> media_;
    WebKitWebContext* context_ = nullptr;
    std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
};

}  // namespace zorvo
