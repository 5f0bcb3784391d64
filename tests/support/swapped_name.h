#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace zorvo::testing {

// A name that another process of the same user turns, again and again, from a picture into a
// link to one of the program's private files and back. Each turn is one rename, so the name
// always exists; the picture and the link are made beside it.
class SwappedName {
  public:
    SwappedName(std::filesystem::path name, const std::string& picture_bytes,
                const std::filesystem::path& private_file)
        : name_(std::move(name)) {
        std::ofstream(spare("picture"), std::ios::binary) << picture_bytes;
        std::filesystem::create_symlink(private_file, spare("link"));
        to_picture();
    }
    ~SwappedName() { stop(); }
    SwappedName(const SwappedName&) = delete;
    SwappedName& operator=(const SwappedName&) = delete;

    const std::filesystem::path& name() const { return name_; }

    void to_picture() {
        std::filesystem::copy_file(spare("picture"), spare("next"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(spare("next"), name_);
    }
    void to_private_file() {
        std::filesystem::copy_symlink(spare("link"), spare("next-link"));
        std::filesystem::rename(spare("next-link"), name_);
    }

    // Turns the name back and forth on a thread of its own until stop().
    void start() {
        swapper_ = std::thread([this] {
            while (!stopping_) {
                to_private_file();
                to_picture();
                swaps_.fetch_add(1);
            }
        });
    }
    void stop() {
        stopping_ = true;
        if (swapper_.joinable()) swapper_.join();
    }
    // Round trips made so far: a race that never saw the link proves nothing.
    size_t swaps() const { return swaps_.load(); }

  private:
    // A file of the helper's own beside the name, hidden from listings.
    std::filesystem::path spare(const std::string& what) const {
        return name_.parent_path() / ("." + name_.filename().string() + "." + what);
    }

    std::filesystem::path name_;
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> swaps_{0};
    std::thread swapper_;
};

}  // namespace zorvo::testing
