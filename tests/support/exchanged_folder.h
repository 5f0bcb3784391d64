#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace zorvo::testing {

// A folder that another process of the same user exchanges, again and again, with a link to
// another folder: each turn is one renameat2(RENAME_EXCHANGE), so a path through the folder's
// name leads by turns into the folder and into the link's target. The folder is held open, so
// files are put in and looked for in it whatever its name is by then.
class ExchangedFolder {
  public:
    ExchangedFolder(std::filesystem::path name, const std::filesystem::path& link_target)
        : name_(std::move(name)) {
        std::filesystem::create_directories(name_);
        std::filesystem::create_directory_symlink(link_target, spare());
        folder_ = ::open(name_.c_str(), O_DIRECTORY | O_CLOEXEC);
        if (folder_ < 0) throw std::system_error(errno, std::generic_category(), name_.string());
    }
    ~ExchangedFolder() {
        stop();
        ::close(folder_);
    }
    ExchangedFolder(const ExchangedFolder&) = delete;
    ExchangedFolder& operator=(const ExchangedFolder&) = delete;

    const std::filesystem::path& name() const { return name_; }

    // Puts a file in the folder itself, wherever its name leads by now.
    void put(const std::string& file, const std::string& bytes) const {
        int fd = ::openat(folder_, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) throw std::system_error(errno, std::generic_category(), file);
        const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        ::close(fd);
        if (!written) throw std::system_error(EIO, std::generic_category(), file);
    }
    // Whether the folder itself holds the file.
    bool holds(const std::string& file) const {
        return ::faccessat(folder_, file.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
    }

    // Exchanges the folder and the link on a thread of its own until stop().
    void start() {
        exchanger_ = std::thread([this] {
            while (!stopping_) {
                if (::renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, spare().c_str(),
                                RENAME_EXCHANGE) == 0) {
                    exchanges_.fetch_add(1);
                }
            }
        });
    }
    void stop() {
        stopping_ = true;
        if (exchanger_.joinable()) exchanger_.join();
    }
    // Exchanges made so far: a race that never saw the link proves nothing.
    size_t exchanges() const { return exchanges_.load(); }

  private:
    // The link's own name beside the folder's, hidden from listings.
    std::filesystem::path spare() const {
        return name_.parent_path() / ("." + name_.filename().string() + ".link");
    }

    std::filesystem::path name_;
    int folder_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> exchanges_{0};
    std::thread exchanger_;
};

}  // namespace zorvo::testing
