#pragma once

#include <string>
#include <vector>

#include "platform/desktop_opener.h"

namespace zorvo {

// Opens files and addresses with xdg-open, each as one argument of its own (no shell), and
// reaps the child without waiting for it. Addresses other than http, https, mailto and tel are
// refused.
class XdgOpener final : public DesktopOpener {
  public:
    Status open_path(const std::filesystem::path& path) override;
    Status open_url(std::string_view url) override;
    // Opens the file's folder: a file manager's own "select this file" is not asked for here.
    Status reveal(const std::filesystem::path& path) override;
};

// Starts the program with the arguments, detached; an error when it cannot be started.
Status spawn_detached(const std::vector<std::string>& argv);

}  // namespace zorvo
