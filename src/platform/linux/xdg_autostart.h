#pragma once

#include <filesystem>

#include "platform/autostart.h"

namespace zorvo {

// Launch at login through the desktop's autostart folder:
// <config>/autostart/app.zorvo.capture.desktop, starting this executable without arguments.
class XdgAutostart final : public Autostart {
  public:
    XdgAutostart(std::filesystem::path config_folder, std::filesystem::path executable);

    Status enable() override;
    Status disable() override;
    bool is_enabled() override;

    std::filesystem::path entry_path() const;
    // The desktop entry's text.
    static std::string entry_text(const std::filesystem::path& executable);

    // The program a login should start: the installed `zorvo` found on `search_path` (a PATH
    // value), so an entry written from any copy starts the installed one and keeps working when
    // the package is upgraded; else the running program itself.
    static std::filesystem::path program_to_start(const std::filesystem::path& running,
                                                  std::string_view search_path);

  private:
    std::filesystem::path config_folder_;
    std::filesystem::path executable_;
};

}  // namespace zorvo
