#include "commands/upload_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/settings_file.h"
#include "app/settings_json.h"
#include "commands/all_commands.h"
#include "core/unique_fd.h"
#include "support/swapped_name.h"
#include "support/temp_dir.h"
#include "upload/api_session.h"
#include "upload/upload_job.h"
#include "upload_harness.h"

namespace zorvo {
namespace {

using testing::TempDir;
using testing::UploadHarness;
namespace fs = std::filesystem;

Result<Json> call(UploadHarness& h, const std::string& name, Json args) {
    CommandTable table = build_command_table();
    const CommandBody* body = table.find(name);
    EXPECT_NE(body, nullptr) << name;
    return (*body)(h.handle(), CommandArgs(name, std::move(args)));
}

// `count` times the path of one clip that exists.
std::vector<std::string> paths(size_t count) {
    static const TempDir folder;
    static const std::string clip = [] {
        std::ofstream(folder / "a.mp4") << "clip";
        return (folder / "a.mp4").string();
    }();
    return std::vector<std::string>(count, clip);
}

TEST(UploadFileCommand, ChecksTheCountAndStartsOneJob) {
    struct Case {
        Json args;
        std::optional<std::string> error;
        std::string privacy;
    };
    const Case cases[] = {
        {{{"paths", paths(9)}}, std::nullopt, "unlisted"},
        {{{"paths", paths(10)}}, "Albums support up to 9 files.", ""},
        {{{"paths", Json::array()}}, "No files to upload.", ""},
        {{{"paths", paths(1)}, {"privacy", nullptr}}, std::nullopt, "unlisted"},
        {{{"paths", paths(1)}, {"privacy", ""}}, std::nullopt, ""},
        {{{"paths", paths(2)}, {"title", "a\nb"}},
         "The title cannot hold line breaks or other control characters.",
         ""},
        {{{"paths", paths(2)}, {"description", "a\x01"}},
         "The description cannot hold line breaks or other control characters.",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        UploadHarness h;
        auto result = call(h, "upload_file", c.args);
        if (c.error) {
            EXPECT_EQ(fmt_error(result.error()), *c.error);
            EXPECT_TRUE(h.app.uploads.calls().empty());
            EXPECT_TRUE(h.app.events.events().empty());
        } else {
            ASSERT_TRUE(result.ok());
            EXPECT_EQ(*result, Json(nullptr));
            ASSERT_EQ(h.app.uploads.calls().size(), 1u);
            EXPECT_EQ(h.app.uploads.calls()[0].privacy, c.privacy);
            EXPECT_EQ(h.app.uploads.calls()[0].paths,
                      c.args["paths"].get<std::vector<std::string>>());
        }
    }
}

TEST(UploadFileCommand, TakesTheSettingsPrivacyWhenNoneIsGiven) {
    UploadHarness h;
    Settings settings;
    settings.privacy = "public";
    ASSERT_TRUE(save_settings(h.handle(), settings).ok());
    ASSERT_TRUE(call(h, "upload_file", {{"paths", paths(1)}}).ok());
    EXPECT_EQ(h.app.uploads.calls()[0].privacy, "public");
}

TEST(UploadFileCommand, RefusesTheProgramsOwnFilesAndWhatIsNoFile) {
    UploadHarness h;
    const fs::path t = h.app.temp.path();
    const fs::path config = t / "config/app.zorvo.capture";
    const fs::path data = t / "data/app.zorvo.capture";
    for (const fs::path& folder :
         {config, data / "captures", data / "buffer", t / "home/Pictures", t / "Videos/Zorvo"}) {
        fs::create_directories(folder);
    }
    std::ofstream(config / "settings.json") << settings_to_pretty_text(Settings{});
    for (const fs::path& file :
         {config / "tavix-key", data / "wrap-key", data / "buffer/seg-1.mp4",
          data / "captures/zorvo-1.png", t / "home/Pictures/p.png", t / "Videos/Zorvo/clip.mp4"}) {
        std::ofstream(file) << "bytes";
    }
    fs::create_symlink(data / "wrap-key", data / "captures/link.png");
    fs::create_symlink(data / "captures/zorvo-1.png", t / "home/Pictures/capture-link.png");
    // Second names of private files, in a capture folder and in the user's own pictures.
    fs::create_hard_link(data / "wrap-key", data / "captures/hl.png");
    fs::create_hard_link(config / "tavix-key", t / "home/Pictures/hl.png");
    fs::create_hard_link(data / "buffer/seg-1.mp4", t / "Videos/Zorvo/hl.mp4");
    ASSERT_EQ(::mkfifo((t / "home/pipe").c_str(), 0600), 0);
    // Objects with no name of their own, reachable only through this process's descriptors.
    const UniqueFd memory(::memfd_create("clip.mp4", MFD_CLOEXEC));
    ASSERT_TRUE(memory);
    ASSERT_EQ(::write(memory.get(), "bytes", 5), 5);
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    const UniqueFd pipe_out(pipe_ends[0]), pipe_in(pipe_ends[1]);
    auto descriptor_path = [](const UniqueFd& fd) {
        return "/proc/self/fd/" + std::to_string(fd.get());
    };

    struct Case {
        std::vector<std::string> paths;
        bool started;
    };
    const Case cases[] = {
        {{(data / "wrap-key").string()}, false},
        {{(config / "tavix-key").string()}, false},
        {{(config / "settings.json").string()}, false},
        {{(data / "captures/link.png").string()}, false},
        {{(data / "captures/../wrap-key").string()}, false},
        {{(data / "buffer/seg-1.mp4").string()}, false},
        {{(data / "captures/hl.png").string()}, false},
        {{(t / "home/Pictures/hl.png").string()}, false},
        {{(t / "Videos/Zorvo/hl.mp4").string()}, false},
        {{(t / "home/Pictures").string()}, false},
        {{(t / "home/pipe").string()}, false},
        {{"/dev/zero"}, false},
        {{(t / "home/Pictures/missing.png").string()}, false},
        {{descriptor_path(memory)}, false},
        {{descriptor_path(pipe_out)}, false},
        {{(t / "home/Pictures/p.png").string(), (data / "wrap-key").string()}, false},
        {{(t / "home/Pictures/p.png").string()}, true},
        {{(data / "captures/zorvo-1.png").string()}, true},
        {{(t / "Videos/Zorvo/clip.mp4").string()}, true},
        {{(t / "home/Pictures/capture-link.png").string()}, true},
        {{(t / "home/Pictures/p.png").string(), (data / "captures/zorvo-1.png").string()}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Json(c.paths).dump());
        const size_t jobs_before = h.app.uploads.calls().size();
        auto result = call(h, "upload_file", {{"paths", c.paths}});
        if (c.started) {
            ASSERT_TRUE(result.ok()) << fmt_error(result.error());
            ASSERT_EQ(h.app.uploads.calls().size(), jobs_before + 1);
            EXPECT_EQ(h.app.uploads.calls().back().paths, c.paths);
        } else if (result.ok()) {
            ADD_FAILURE() << "refused nothing";
            EXPECT_EQ(h.app.uploads.calls().size(), jobs_before);
        } else {
            EXPECT_NE(fmt_error(result.error()).find(c.paths.back()), std::string::npos)
                << fmt_error(result.error());
            EXPECT_EQ(h.app.uploads.calls().size(), jobs_before);
            EXPECT_TRUE(h.app.events.events().empty());
        }
    }
}

// The private file every test below tries to have uploaded, and the picture the user meant.
constexpr const char* kPrivateText = "the wrapping key";
constexpr const char* kPictureText = "the picture";

// A name in the home folder that a link to the program's private file can take at any moment.
struct SwappedName : testing::SwappedName {
    explicit SwappedName(UploadHarness& h)
        : testing::SwappedName(prepared_home(h) / "shared.png", kPictureText,
                               h.app.temp.path() / "data/app.zorvo.capture/wrap-key") {}
    static fs::path prepared_home(UploadHarness& h) {
        const fs::path data = h.app.temp.path() / "data/app.zorvo.capture";
        fs::create_directories(data);
        fs::create_directories(h.app.temp.path() / "home");
        std::ofstream(data / "wrap-key") << kPrivateText;
        return h.app.temp.path() / "home";
    }
};

// The bodies the fake service received that hold the private file.
size_t uploads_of_the_private_file(const UploadHarness& h) {
    size_t count = 0;
    for (const auto& sent : h.service.sent()) {
        if (sent.body.find(kPrivateText) != std::string::npos) ++count;
    }
    return count;
}

TEST(UploadFileCommand, UploadsTheFileItCheckedEvenWhenTheNameChangesBeforeTheJobRuns) {
    testing::ManualRuntime runtime;
    TavixUploadService uploads;
    UploadHarness h(&runtime, &uploads);
    install_api_session(h.handle(), "K1");
    SwappedName swapped(h);
    ASSERT_TRUE(call(h, "upload_file", {{"paths", {swapped.name().string()}}}).ok());
    swapped.to_private_file();
    runtime.run_all();
    ASSERT_EQ(h.service.count(), 1u);
    EXPECT_EQ(uploads_of_the_private_file(h), 0u);
    EXPECT_NE(h.service.sent()[0].body.find(kPictureText), std::string::npos);
}

TEST(UploadFileCommand, ANameSwappedWithALinkToAPrivateFileWhileUploadsRunNeverUploadsIt) {
    testing::ManualRuntime runtime;
    TavixUploadService uploads;
    UploadHarness h(&runtime, &uploads);
    install_api_session(h.handle(), "K1");
    SwappedName swapped(h);
    swapped.start();
    // Enough calls to land in the swap's every phase; the deadline only bounds a loaded machine.
    constexpr int kCalls = 1000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < kCalls && std::chrono::steady_clock::now() < deadline; ++i) {
        (void)call(h, "upload_file", {{"paths", {swapped.name().string()}}});
        runtime.run_all();
    }
    swapped.stop();
    EXPECT_EQ(uploads_of_the_private_file(h), 0u) << "of " << h.service.count() << " uploads";
}

TEST(UploadCommands, ArgumentsOfTheWrongTypeAreRefusedBeforeRunning) {
    UploadHarness h;
    EXPECT_FALSE(call(h, "list_gallery", {{"force", "yes"}}).ok());
    EXPECT_FALSE(call(h, "get_post", {{"code", 5}}).ok());
    EXPECT_FALSE(call(h, "save_key", Json::object()).ok());
    EXPECT_EQ(h.service.count(), 0u);
    EXPECT_EQ(fmt_error(call(h, "list_gallery", {{"force", nullptr}}).error()), "no API key set");
}

TEST(UploadCommands, EveryCommandIsInTheTable) {
    CommandTable table = build_command_table();
    for (const char* name :
         {"get_auth_status", "save_key", "clear_key", "set_theme", "upload_file", "list_gallery",
          "get_post", "edit_upload", "delete_post", "delete_upload", "get_usage_history"}) {
        EXPECT_NE(table.find(name), nullptr) << name;
    }
}

}  // namespace
}  // namespace zorvo
