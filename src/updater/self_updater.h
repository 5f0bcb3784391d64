#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/updater_service.h"
#include "platform/process_runner.h"
#include "updater/http_fetch.h"
#include "updater/update_manifest.h"

namespace zorvo {

struct UpdaterConfig {
    // The release server's manifest, "https://<publisher>/update.json".
    std::string endpoint;
    // The publisher's public key text (see read_update_public_key); empty turns updates off.
    std::string pubkey;
    std::string current_version;
    // The executable an install replaces and a restart starts.
    std::filesystem::path executable;
    // dpkg's query tool, asked which package installed the executable: a program installed from
    // the package is updated by the system's package manager, never replaced in place.
    std::filesystem::path package_query = "dpkg-query";
    FetchPolicy manifest_policy{};
    FetchPolicy package_policy{
        .max_bytes = 512ull << 20, .allow_loopback_http = false, .ca_file = {}};
};

// The configuration this build was made with (endpoint, key and version are build settings);
// the executable is the running program's.
UpdaterConfig build_updater_config();

// Replaces `executable` by `bytes` atomically: a temporary file beside it, flushed, given the old
// file's permissions, then renamed over it. On failure the old file is untouched.
Status replace_executable(const std::filesystem::path& executable, std::string_view bytes);

class SelfUpdater final : public UpdaterService {
  public:
    using Exec =
        std::function<Status(const std::filesystem::path&, const std::vector<std::string>&)>;
    // Makes the client of each download; libcurl's unless a test gives its own.
    using MakeHttpClient = std::function<std::shared_ptr<HttpClient>(const HttpClientOptions&)>;
    // `processes` asks dpkg whether it installed the program.
    SelfUpdater(UpdaterConfig config, ProcessRunner& processes, Exec exec = {},
                MakeHttpClient make_http = {});

    Result<std::optional<UpdateOffer>> check() override;
    Status download_and_install(std::string_view handle) override;
    Status restart() override;
    bool installed_by_package() override;

  private:
    UpdaterConfig config_;
    ProcessRunner& processes_;
    Exec exec_;
    MakeHttpClient make_http_;
    std::mutex mutex_;
    std::optional<UpdateRelease> pending_;
    std::string pending_handle_;
    unsigned long checks_ = 0;
    bool installing_ = false;
};

}  // namespace zorvo
