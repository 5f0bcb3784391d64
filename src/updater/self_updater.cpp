/*
 * Checks a release server for a newer signed build and installs it over the running program.
 * check() fetches the manifest and stores a newer release as pending under a fresh handle.
 * download_and_install() accepts only that handle, downloads the package, verifies its signature
 * and swaps the file through replace_executable(). restart() then re-executes the program. A mutex
 * guards the pending release, handle, counter and installing flag, while the downloads and the
 * file swap run outside it.
 */
#include "updater/self_updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/atomic_file.h"
#include "core/log.h"
#include "http/curl_http_client.h"
#include "updater/system_package.h"
#include "updater/update_signature.h"
#include "updater/version.h"

namespace zorvo {

namespace {

AppError io_error(const std::string& what) {
    return AppError::io(what + ": " + std::strerror(errno));
}

// Retries short writes, and writes interrupted by a signal (EINTR), until every byte is out.
Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return io_error("cannot write the update");
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// The kernel stores each argument NUL-terminated, so splitting on '\0' yields one string per
// argument. An unreadable file gives an empty list.
std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
}

// execv returns only on failure, so reaching the error line means the program did not start.
Status exec_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    return io_error("cannot start " + program.string());
}

}  // namespace

// The temporary file sits in the executable's own folder so the rename stays on one filesystem.
// Once the file exists, every failure unlinks it and leaves the old program as it was.
Status replace_executable(const std::filesystem::path& executable, std::string_view bytes) {
    struct stat old {};
    if (::stat(executable.c_str(), &old) != 0)
        return io_error("cannot find " + executable.string());
    auto dir = executable.parent_path();
    std::string temp = (dir / ("." + executable.filename().string() + ".update-XXXXXX")).string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return io_error("cannot write beside " + executable.string());
    auto fail = [&](AppError error) -> Status {
        ::close(fd);
        ::unlink(temp.c_str());
        return error;
    };
    if (auto written = write_all(fd, bytes); !written) return fail(written.error());
    // Masked with 07777 to copy only the permission bits, which keeps the execute bit.
    if (::fchmod(fd, old.st_mode & 07777) != 0)
        return fail(io_error("cannot set the update's permissions"));
    // The descriptor is gone even when close fails, so only the file is removed here.
    if (::close(fd) != 0) {
        ::unlink(temp.c_str());
        return io_error("cannot close the update");
    }
    // Flushed, renamed and its folder flushed: a power cut leaves the old program or the new one.
    if (Status placed = place_written_file(temp, executable); !placed) {
        return AppError::io("cannot replace " + executable.string() + ": " +
                            fmt_error(placed.error()));
    }
    return {};
}

// An empty exec or make_http falls back to execv or libcurl's client.
SelfUpdater::SelfUpdater(UpdaterConfig config, ProcessRunner& processes, Exec exec,
                         MakeHttpClient make_http)
    : config_(std::move(config)),
      processes_(processes),
      exec_(exec ? std::move(exec) : Exec(&exec_program)),
      make_http_(make_http ? std::move(make_http) : MakeHttpClient(&make_curl_http_client)) {}

// An offer needs a url for this platform and a strictly newer version; otherwise any earlier
// pending release is dropped. The handle comes from the offer counter: the third offer is
// "update-3", so an older handle no longer installs. The lock is taken only after the manifest
// download.
Result<std::optional<UpdateOffer>> SelfUpdater::check() {
    if (config_.pubkey.empty() || config_.endpoint.empty()) {
        return AppError::message("this build has no update server configured");
    }
    auto current = parse_version(config_.current_version);
    if (!current)
        return AppError::message("the running version " + config_.current_version +
                                 " cannot be read");
    auto body = http_get(*make_http_(fetch_http_options(config_.manifest_policy)), config_.endpoint,
                         config_.manifest_policy);
    if (!body) return body.error();
    auto release = read_update_manifest(*body, update_platform_key());
    if (!release) return release.error();
    auto offered = parse_version(release->version);
    if (!offered)
        return AppError::message("the update manifest names an unreadable version " +
                                 release->version);
    std::lock_guard lock(mutex_);
    if (release->url.empty() || compare_versions(*offered, *current) <= 0) {
        pending_.reset();
        return std::optional<UpdateOffer>{};
    }
    pending_ = std::move(*release);
    pending_handle_ = "update-" + std::to_string(++checks_);
    return std::optional<UpdateOffer>(
        UpdateOffer{pending_->version, config_.current_version, pending_handle_});
}

// The checks run and installing_ is set under the lock, and the release is copied out. The slow
// download then runs unlocked while a second install is refused.
Status SelfUpdater::download_and_install(std::string_view handle) {
    UpdateRelease release;
    {
        std::lock_guard lock(mutex_);
        if (!pending_ || handle != pending_handle_) {
            return AppError::message(
                "no update is waiting to be installed; check for updates first");
        }
        if (installing_) return AppError::message("the update is already being installed");
        if (program_belongs_to_system_package(config_.executable, processes_,
                                              config_.package_query)) {
            return AppError::message(
                "Zorvo " + pending_->version +
                " comes through the system's package manager: Zorvo was installed with it, so "
                "update the zorvo-capture package there (for example: sudo apt upgrade).");
        }
        installing_ = true;
        release = *pending_;
    }
    // Every later return must go through `done`, which clears installing_; a return that skipped
    // it would block all later installs.
    auto done = [this](Status status) {
        std::lock_guard lock(mutex_);
        installing_ = false;
        return status;
    };
    // The record was newer when checked; checked again here so nothing older is ever installed.
    auto offered = parse_version(release.version);
    auto current = parse_version(config_.current_version);
    if (!offered || !current || compare_versions(*offered, *current) <= 0) {
        return done(AppError::message("update refused: version " + release.version +
                                      " is not newer than " + config_.current_version));
    }
    auto key = read_update_public_key(config_.pubkey);
    if (!key) return done(AppError::message("update refused: " + key.error().text()));
    auto bytes = http_get(*make_http_(fetch_http_options(config_.package_policy)), release.url,
                          config_.package_policy);
    if (!bytes) return done(bytes.error());
    // The signature covers the version checked above with the bytes, so an older package offered
    // under a newer version is refused here.
    if (auto verified = verify_update_signature(*key, release.signature, release.version, *bytes);
        !verified) {
        log_line("update " + release.version + " refused: " + verified.error().text());
        return done(AppError::message("update refused: " + verified.error().text()));
    }
    // Checked after the signature: the first four bytes must be the ELF magic. A shorter body
    // compares unequal and is refused too.
    if (bytes->compare(0, 4,
                       "\x7f"
                       "ELF") != 0) {
        return done(AppError::message("update refused: the package is not a Linux program"));
    }
    auto replaced = replace_executable(config_.executable, *bytes);
    if (!replaced) return done(replaced.error());
    log_line("update " + release.version + " installed");
    {
        // Clearing the pending release means the same handle cannot install twice.
        std::lock_guard lock(mutex_);
        pending_.reset();
    }
    return done({});
}

bool SelfUpdater::installed_by_package() {
    return zorvo::installed_by_package(config_.executable, processes_, config_.package_query);
}

// Without a readable command line, the executable path becomes the only argument.
Status SelfUpdater::restart() {
    auto args = own_arguments();
    if (args.empty()) args.push_back(config_.executable.string());
    return exec_(config_.executable, args);
}

}  // namespace zorvo
