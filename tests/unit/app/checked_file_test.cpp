#include "app/checked_file.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/fake_app.h"
#include "support/opening_refusal.h"
#include "support/private_files.h"
#include "support/swapped_name.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeApp;
using testing::PrivateFiles;
using testing::refusal_of;

// Folders that another process of the user makes and removes, again and again, in every folder
// of the program's own that a check walks: each lives a little while with a folder inside, so
// that a walk lists it and finds it gone.
class ChurnedFolders {
  public:
    explicit ChurnedFolders(std::vector<fs::path> parents) : parents_(std::move(parents)) {
        churner_ = std::thread([this] {
            constexpr int kFolders = 16;
            std::error_code ec;
            while (!stopping_) {
                for (int i = 0; i < kFolders; ++i) {
                    for (const fs::path& parent : parents_) {
                        fs::create_directories(parent / churned(i) / "inner", ec);
                    }
                }
                for (int i = 0; i < kFolders; ++i) {
                    for (const fs::path& parent : parents_) fs::remove_all(parent / churned(i), ec);
                }
                rounds_.fetch_add(1);
            }
        });
    }
    ~ChurnedFolders() { stop(); }
    void stop() {
        stopping_ = true;
        if (churner_.joinable()) churner_.join();
    }
    size_t rounds() const { return rounds_.load(); }

  private:
    static std::string churned(int i) { return "churn-" + std::to_string(i); }

    std::vector<fs::path> parents_;
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> rounds_{0};
    std::thread churner_;
};

// The program's own folders and a capture's folder inside one of them: every place a walk for a
// private file passes through.
std::vector<fs::path> walked_folders(const PrivateFiles& own) {
    return {own.settings, own.data, own.data / "buffer", own.data / "webview",
            own.data / "webview-cache"};
}

TEST(CheckedFile, HardLinksToPrivateFilesAreRefusedWhileFoldersComeAndGoBesideThem) {
    FakeApp app;
    PrivateFiles own(app.temp.path());
    const std::vector<fs::path> links = own.hard_links_in(own.captures(), ".png");
    const FilePlaces places = page_file_places(app.handle());
    ChurnedFolders churn(walked_folders(own));
    // Enough checks to land in every phase of the churn; the deadline only bounds a loaded
    // machine.
    constexpr int kRounds = 300;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int checks = 0, handed_out = 0;
    std::string example;
    for (int round = 0; round < kRounds && std::chrono::steady_clock::now() < deadline; ++round) {
        for (const fs::path& link : links) {
            ++checks;
            if (std::holds_alternative<CheckedFile>(open_checked_file(places, link.string()))) {
                ++handed_out;
                example = link.string();
            }
        }
    }
    churn.stop();
    EXPECT_EQ(handed_out, 0) << "of " << checks << " checks over " << churn.rounds()
                             << " rounds of the churn, such as " << example;
}

// Every descriptor the process may have but a few is taken until the end of the scope.
class FewDescriptorsLeft {
  public:
    explicit FewDescriptorsLeft(int left) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        // A small limit keeps the filling short.
        rlimit small = saved_;
        small.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256);
        ::setrlimit(RLIMIT_NOFILE, &small);
        for (int fd; (fd = ::dup(STDIN_FILENO)) >= 0;) taken_.push_back(fd);
        for (int i = 0; i < left && !taken_.empty(); ++i) {
            ::close(taken_.back());
            taken_.pop_back();
        }
    }
    ~FewDescriptorsLeft() {
        for (int fd : taken_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

  private:
    rlimit saved_{};
    std::vector<int> taken_;
};

TEST(CheckedFile, HardLinksToPrivateFilesAreRefusedWhateverDescriptorsAreLeft) {
    FakeApp app;
    PrivateFiles own(app.temp.path());
    const std::vector<fs::path> links = own.hard_links_in(own.captures(), ".png");
    const FilePlaces places = page_file_places(app.handle());
    fs::path plain = own.captures() / "plain.png";
    std::ofstream(plain) << "a capture";
    bool plain_opened = false;
    for (int left = 1; left <= 8; ++left) {
        std::vector<std::string> handed_out;
        {
            FewDescriptorsLeft few(left);
            for (const fs::path& link : links) {
                if (std::holds_alternative<CheckedFile>(open_checked_file(places, link.string()))) {
                    handed_out.push_back(link);
                }
            }
            plain_opened = plain_opened || std::holds_alternative<CheckedFile>(
                                               open_checked_file(places, plain.string()));
        }
        EXPECT_EQ(handed_out, std::vector<std::string>{}) << left << " descriptors left";
    }
    // With enough descriptors left, the check is done and a capture opened.
    EXPECT_TRUE(plain_opened);
}

// Set in the copy of the test that runs in a mount namespace of its own.
constexpr const char* kInOwnMountNamespace = "ZORVO_IN_OWN_MOUNT_NAMESPACE";
constexpr const char* kBindMountTest = "CheckedFile.PrivateFilesBoundOntoACapturesNameAreRefused";

std::string output_of(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    *status = ::pclose(pipe);
    return out;
}

// A private file reached by a second name that is no hard link: one name, bound over a capture's.
void check_private_files_bound_onto_captures() {
    FakeApp app;
    PrivateFiles own(app.temp.path());
    const FilePlaces places = page_file_places(app.handle());
    for (size_t n = 0; n < own.files.size(); ++n) {
        const fs::path capture = own.captures() / ("bound-" + std::to_string(n) + ".png");
        std::ofstream(capture) << "a capture";
        ASSERT_EQ(::mount(own.files[n].c_str(), capture.c_str(), nullptr, MS_BIND, nullptr), 0)
            << own.files[n] << ": " << std::strerror(errno);
        FileOpening opened = open_checked_file(places, capture.string());
        EXPECT_EQ(refusal_of(opened), FileRefusal::Private)
            << own.files[n] << " bound onto " << capture;
        ::umount(capture.c_str());
    }
}

TEST(CheckedFile, PrivateFilesBoundOntoACapturesNameAreRefused) {
    if (std::getenv(kInOwnMountNamespace) != nullptr) {
        check_private_files_bound_onto_captures();
        return;
    }
    int status = -1;
    output_of("unshare --user --map-root-user --mount true 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "this system makes no user and mount namespace";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string out =
        output_of(std::string(kInOwnMountNamespace) + "=1 unshare --user --map-root-user --mount " +
                      testing::shell_quoted(self) + " --gtest_filter=" + kBindMountTest + " 2>&1",
                  &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find(std::string("[       OK ] ") + kBindMountTest), std::string::npos) << out;
}

// Another process of the user turns a capture's name into a link to the wrapping key and back:
// a refusal of the file the name led to for a moment says that the file changed while it was
// read, not that a path inside Zorvo's folders lies outside them.
TEST(CheckedFile, ANameChangedWhileItWasReadIsToldSo) {
    FakeApp app;
    PrivateFiles own(app.temp.path());
    testing::SwappedName swapped(own.captures() / "cur.png", "the capture", own.wrap_key());
    swapped.start();
    constexpr int kCalls = 2000;
    constexpr int kToldChanged = 5;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int calls = 0, told_changed = 0;
    std::vector<std::string> other_refusals;
    for (; calls < kCalls && told_changed < kToldChanged &&
           std::chrono::steady_clock::now() < deadline;
         ++calls) {
        auto opened = open_page_file(app.handle(), swapped.name().string());
        if (opened) continue;
        const std::string text = opened.error().text();
        if (text == "the file changed while it was read: " + swapped.name().string()) {
            ++told_changed;
        } else if (text != "path is outside Zorvo's folders: " + swapped.name().string()) {
            other_refusals.push_back(text);
        }
    }
    swapped.stop();
    EXPECT_EQ(told_changed, kToldChanged) << "of " << calls << " calls";
    EXPECT_EQ(other_refusals, std::vector<std::string>{});
}

}  // namespace
}  // namespace zorvo
