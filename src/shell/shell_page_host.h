#pragma once

#include <span>

#include "platform/web_page_host.h"
#include "shell/page_table.h"

namespace zorvo {

struct AppHandle;
class CommandTable;

// The shell's answers to the windows' web views: the window table, the embedded pages, the asset
// scope, the bridge routed to the commands, and the windows' events handed to the application.
class ShellPageHost final : public WebPageHost {
  public:
    ShellPageHost(AppHandle& app, const CommandTable& commands, std::span<const EmbeddedFile> pages)
        : app_(app), commands_(commands), pages_(pages) {}

    const std::vector<WindowConfig>& windows() override;
    std::string storage_folder() override;
    std::string cache_folder() override;
    std::string bridge_script(std::string_view window, std::string_view media_url_base) override;
    std::string_view event_function_body() override;
    Result<WebResponse> answer_page(std::string_view path) override;
    AssetAnswer answer_asset(std::string_view path, std::string_view range_header) override;
    MediaHttpAnswer answer_media(std::string_view token, std::string_view request_head) override;
    bool is_own_page(std::string_view uri) override;
    void open_link(std::string_view uri) override;
    void on_bridge_message(BridgeWindowOps& ops, std::string_view window, std::string_view page_uri,
                           std::string_view message_json,
                           std::function<void(BridgeReply)> reply) override;
    void on_page_committed(std::string_view window) override;
    bool on_close_requested(std::string_view window) override;
    void on_focus_gained(std::string_view window) override;
    void on_escape_unanswered(std::string_view window) override;

  private:
    AppHandle& app_;
    const CommandTable& commands_;
    std::span<const EmbeddedFile> pages_;
};

}  // namespace zorvo
