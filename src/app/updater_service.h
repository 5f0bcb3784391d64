#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zorvo {

// A newer version the release server offers; the handle names it for the install.
struct UpdateOffer {
    std::string version;
    std::string current_version;
    std::string handle;
};

// The program's self-updater as the commands see it.
class UpdaterService {
  public:
    virtual ~UpdaterService() = default;
    // Reads the release manifest: nothing when no newer version is published for this platform.
    virtual Result<std::optional<UpdateOffer>> check() = 0;
    // Downloads the offered package, verifies its signature over the exact bytes, and only then
    // replaces the program's executable. A refused package changes nothing.
    virtual Status download_and_install(std::string_view handle) = 0;
    // Starts the installed program in place of this one.
    virtual Status restart() = 0;
    // Whether the system's package manager installed the program, so its updates come through
    // that manager whatever the release server offers.
    virtual bool installed_by_package() = 0;
};

}  // namespace zorvo
