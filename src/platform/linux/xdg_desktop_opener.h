#pragma once

#include <string>
#include <string_view>

#include "platform/desktop_opener.h"
#include "platform/process_runner.h"

namespace zorvo {

// Opens through xdg-open and reveals through the file manager's D-Bus interface
// (org.freedesktop.FileManager1.ShowItems, asked with gdbus), else by opening the folder. Paths
// and addresses are single arguments of programs started directly, never shell text.
class XdgDesktopOpener final : public DesktopOpener {
  public:
    explicit XdgDesktopOpener(ProcessRunner& processes) : processes_(processes) {}

    Status open_path(const std::filesystem::path& path) override;
    // Only http, https, mailto and tel addresses are handed on.
    Status open_url(std::string_view url) override;
    Status reveal(const std::filesystem::path& path) override;

  private:
    ProcessRunner& processes_;
};

// A file:// URI with every byte but the unreserved ones and "/" percent-encoded.
std::string file_uri(const std::filesystem::path& path);

// The gdbus arguments of a ShowItems call for one file.
std::vector<std::string> show_items_args(const std::filesystem::path& path);

}  // namespace zorvo
