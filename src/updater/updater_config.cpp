/*
 * Builds UpdaterConfig from compile-time definitions, where a missing endpoint or key becomes
 * empty and turns updates off. The executable is the target of /proc/self/exe, left empty if it
 * cannot be read.
 */
#include <system_error>

#include "updater/self_updater.h"

#ifndef ZORVO_UPDATE_ENDPOINT
#define ZORVO_UPDATE_ENDPOINT ""
#endif
#ifndef ZORVO_UPDATE_PUBKEY
#define ZORVO_UPDATE_PUBKEY ""
#endif
#ifndef ZORVO_APP_VERSION
#error "ZORVO_APP_VERSION comes from the project's version in CMake"
#endif

namespace zorvo {

UpdaterConfig build_updater_config() {
    UpdaterConfig config;
    config.endpoint = ZORVO_UPDATE_ENDPOINT;
    config.pubkey = ZORVO_UPDATE_PUBKEY;
    config.current_version = ZORVO_APP_VERSION;
    std::error_code ec;
    config.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    return config;
}

}  // namespace zorvo
