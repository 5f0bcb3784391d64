/*
 * Tests loading, saving and set-aside notices for settings.json in the config folder under each
 * FakeApp's temp folder. Loading returns defaults for any file that is invalid, unreadable, larger
 * than 1 MiB or not a regular file. A file with content is kept under a .bad name, numbered when
 * the name holds other text, and a notice is recorded that take_settings_notice hands out once per
 * run. Saving writes the pretty text with mode 0600 through a temporary file, follows a link while
 * keeping it, and fails instead of replacing text it could neither read nor copy.
 * WithoutFileOverrides scopes the checks that need permissions to bind, and FileSizeLimit makes
 * writes past a size fail as on a nearly full disk.
 */
#include "app/settings_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "app/app_setup.h"
#include "app/settings_json.h"
#include "core/atomic_file.h"
#include "support/fake_app.h"
#include "support/without_file_overrides.h"

namespace zorvo {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;
using testing::WithoutFileOverrides;

// Where the FakeApp's config folder keeps settings.json.
fs::path settings_file(FakeApp& app) {
    return app.temp / "config/app.zorvo.capture/settings.json";
}

// Makes the parent folders first. The binary mode writes embedded NULs and high bytes unchanged.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(LoadSettings, NoFileGivesDefaultsAndCreatesOnlyTheFolder) {
    FakeApp app;
    // No file is not an error: defaults come back and no notice needs to be told.
    EXPECT_EQ(load_settings(app.handle()), Settings{});
    EXPECT_TRUE(fs::is_directory(settings_file(app).parent_path()));
    EXPECT_FALSE(fs::exists(settings_file(app)));
}

TEST(LoadSettings, UnknownRoamingFolderGivesDefaults) {
    FakeApp app;
    // With no roaming folder, settings_path fails, yet loading still gives defaults rather than an
    // error.
    app.folders.roaming_folder.reset();
    EXPECT_EQ(load_settings(app.handle()), Settings{});
    EXPECT_FALSE(settings_path(app.handle()).ok());
}

TEST(LoadSettings, BadFileGivesDefaultsAndStaysUntouched) {
    Settings changed;
    changed.fps = 30;
    // A valid type is not enough, since "60" as a string for fps is refused. A valid record
    // followed by NUL and junk bytes is refused too, so the whole file must parse.
    const std::pair<const char*, std::string> cases[] = {
        {"wrong type", R"({"hotkeys":{"screenshot":"F1"},"fps":"60"})"},
        {"good record, then a NUL and junk",
         settings_to_pretty_text(changed) + std::string("\0\xFFjunk", 6)},
    };
    for (const auto& [name, bad] : cases) {
        FakeApp app;
        write(settings_file(app), bad);
        EXPECT_EQ(load_settings(app.handle()), Settings{}) << name;
        // Loading only reads: the refused bytes stay exactly as they were.
        EXPECT_EQ(*read_file(settings_file(app)), bad) << name;
    }
}

TEST(SaveSettings, WritesThePrettyFormThatLoadReadsBack) {
    FakeApp app;
    Settings s;
    s.fps = 24;
    s.storage = "cloud";
    ASSERT_TRUE(save_settings(app.handle(), s).ok());
    EXPECT_EQ(*read_file(settings_file(app)), settings_to_pretty_text(s));
    EXPECT_EQ(load_settings(app.handle()), s);
    struct stat info {};
    ASSERT_EQ(::stat(settings_file(app).c_str(), &info), 0);
    // Only the owner may read and write the settings.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(settings_file(app).parent_path()),
                            fs::directory_iterator()),
              1);
}

// The JSON object is never closed. Saving first copies the user's text to settings.json.bad, then
// writes the defaults in its place.
TEST(SaveSettings, KeepsARefusedFileAsBadBeforeReplacingIt) {
    FakeApp app;
    const std::string users_text =
        "{\"fps\": 60, \"hotkeys\": {\"screenshot\": \"F1\"}";  // truncated
    write(settings_file(app), users_text);
    ASSERT_TRUE(save_settings(app.handle(), Settings{}).ok());
    fs::path bad = settings_file(app);
    bad += ".bad";
    EXPECT_EQ(*read_file(bad), users_text);
    EXPECT_EQ(load_settings(app.handle()), Settings{});
}

TEST(SaveSettings, GoodOrEmptyFilesLeaveNoBadCopy) {
    // An empty file, a blank one and valid default text hold nothing worth keeping, so none of
    // them leaves a .bad copy.
    for (const std::string& before :
         {std::string(""), std::string("  \n"), settings_to_pretty_text(Settings{})}) {
        FakeApp app;
        write(settings_file(app), before);
        ASSERT_TRUE(save_settings(app.handle(), Settings{}).ok());
        fs::path bad = settings_file(app);
        bad += ".bad";
        EXPECT_FALSE(fs::exists(bad)) << "before: " << before;
    }
}

TEST(SaveSettings, FailureIsReportedWithTheSystemTextAndLeavesNoTemporary) {
    FakeApp app;
    // A folder where the file should be: the final rename cannot replace it.
    fs::create_directories(settings_file(app) / "occupied");
    auto status = save_settings(app.handle(), Settings{});
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind(), AppError::Kind::Io);
    // The text carries the system's reason as " (os error N)".
    EXPECT_NE(status.error().text().find(" (os error "), std::string::npos)
        << status.error().text();
    // The one entry left is the occupied folder named settings.json, so the failed save removed
    // its temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(settings_file(app).parent_path()),
                            fs::directory_iterator()),
              1);
}

// The notice of a file kept under a copy's name, and of what was left in the settings' place.
std::optional<SettingsNotice> kept_as(const fs::path& copy) {
    // An empty left_because marks a file that was kept as the copy at this path. PrintTo below
    // prints it as "(kept)".
    return SettingsNotice{copy, {}};
}
std::optional<SettingsNotice> left_as_is(const fs::path& path, std::string why) {
    // A notice that names the settings file, left where it was, together with the reason.
    return SettingsNotice{path, std::move(why)};
}

fs::path bad_copy_of(const fs::path& path) {
    fs::path bad = path;
    bad += ".bad";
    return bad;
}

// fps and privacy both differ from the defaults, so loading these can be told apart from falling
// back to Settings{}.
Settings changed_settings(uint32_t fps) {
    Settings s;
    s.fps = fps;
    s.privacy = "public";
    return s;
}

// The pretty text of the settings padded with blanks to exactly `size` bytes.
std::string padded_settings_text(const Settings& s, size_t size) {
    std::string text = settings_to_pretty_text(s);
    text.resize(size, ' ');
    return text;
}

// Reads a file whatever its mode, as the user would after fixing its permissions.
std::string content_of(const fs::path& path) {
    std::error_code ec;
    // Adding owner_read undoes the 0000 mode of the unreadable cases. The error is dropped, so a
    // missing file shows as "<unreadable: …>".
    fs::permissions(path, fs::perms::owner_read, fs::perm_options::add, ec);
    auto text = read_file(path);
    return text ? *text : "<unreadable: " + text.error().text() + ">";
}

// Error sink for read_symlink. A failure gives an empty path, which the comparison then reports.
std::error_code ignored;

size_t entries_in(const fs::path& folder) {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(LoadSettings, AFileThatCannotBeReadIsSetAsideToldOnceAndNeverWrittenOver) {
    constexpr size_t kMiB = 1024 * 1024;
    struct Case {
        const char* name;
        std::string text;
        unsigned mode;
        // The link stays readable while its target has no rights. The kept copy and the later save
        // must land beside the target.
        bool behind_link;  // settings.json links to a file in a dotfiles folder
    };
    const Case cases[] = {
        {"no read right", settings_to_pretty_text(changed_settings(24)), 0000, false},
        {"no read right, behind a link", settings_to_pretty_text(changed_settings(24)), 0000, true},
        {"valid but larger than 1 MiB", padded_settings_text(changed_settings(24), kMiB + 1), 0600,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApp app;
        // Behind a link, the text lives in dotfiles/zorvo.json and the copy is expected as
        // zorvo.json.bad, not settings.json.bad.
        const fs::path file = c.behind_link ? app.temp / "dotfiles/zorvo.json" : settings_file(app);
        write(file, c.text);
        if (c.behind_link) {
            fs::create_directories(settings_file(app).parent_path());
            fs::create_symlink(file, settings_file(app));
        }
        // The mode is set on the file the text is in, not on the link.
        fs::permissions(file, static_cast<fs::perms>(c.mode));
        {
            WithoutFileOverrides as_a_user;
            // Without this, the process may read files despite their mode, and the unreadable
            // cases would read fine.
            ASSERT_TRUE(as_a_user.in_force());
            EXPECT_EQ(load_settings(app.handle()), Settings{});
            // The set-aside is told once: the second take finds nothing.
            EXPECT_EQ(take_settings_notice(app.handle()), kept_as(bad_copy_of(file)));
            EXPECT_EQ(take_settings_notice(app.handle()), std::nullopt);
            // After the file was set aside, a save goes ahead and writes through the link, if
            // there is one.
            EXPECT_TRUE(save_settings(app.handle(), changed_settings(30)).ok());
        }
        // Compared whole but not printed: the text may be a mebibyte long.
        EXPECT_TRUE(content_of(bad_copy_of(file)) == c.text) << "the kept copy differs";
        EXPECT_EQ(*read_file(file), settings_to_pretty_text(changed_settings(30)));
        EXPECT_EQ(load_settings(app.handle()), changed_settings(30));
        // A link stays a link after the save, and a plain file is not turned into one.
        EXPECT_EQ(fs::is_symlink(settings_file(app)), c.behind_link);
    }
}

TEST(LoadSettings, AFileOfExactlyOneMebibyteIsStillRead) {
    FakeApp app;
    write(settings_file(app), padded_settings_text(changed_settings(24), 1024 * 1024));
    // The size limit is inclusive: exactly 1 MiB is still read and raises no notice.
    EXPECT_EQ(load_settings(app.handle()), changed_settings(24));
    EXPECT_EQ(take_settings_notice(app.handle()), std::nullopt);
}

TEST(SaveSettings, AnUnreadableFileThatCannotBeSetAsideIsLeftAsItIs) {
    FakeApp app;
    const std::string users_text = settings_to_pretty_text(changed_settings(24));
    write(settings_file(app), users_text);
    const fs::path folder = settings_file(app).parent_path();
    // The file loses every right, and its folder becomes read-and-enter only. So the file can be
    // neither read nor renamed, and no copy can be made beside it.
    fs::permissions(settings_file(app), fs::perms::none);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    {
        WithoutFileOverrides as_a_user;
        ASSERT_TRUE(as_a_user.in_force());
        EXPECT_EQ(load_settings(app.handle()), Settings{});
        // Nothing could be moved: the user is told where the file still is, and why.
        EXPECT_EQ(take_settings_notice(app.handle()),
                  left_as_is(settings_file(app),
                             "could not be read (Permission denied (os error 13)) and could not "
                             "be moved aside (Permission denied (os error 13))"));
        // Text that was never read and could not be kept must not be replaced, so the save fails.
        auto saved = save_settings(app.handle(), changed_settings(30));
        ASSERT_FALSE(saved.ok());
        EXPECT_NE(saved.error().text().find("could not be read"), std::string::npos)
            << saved.error().text();
    }
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(content_of(settings_file(app)), users_text);
    // Nothing was added to the folder: no copy and no temporary.
    EXPECT_EQ(entries_in(folder), 1u);
}

// While alive, no file of the process may grow past `bytes`, as on a disk that is nearly full: a
// longer write fails with "File too large" (the limit binds the superuser too).
class FileSizeLimit {
  public:
    // Lowers only the soft limit and keeps the hard limit, so the destructor can raise it again.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Past the limit the system sends SIGXFSZ, which would end the test instead of the write.
        saved_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        // A copy of the saved limits, so the hard limit stays as it was.
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, saved_handler_);
    }
    // Copying is deleted, so the limit and the handler are restored only once.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    sighandler_t saved_handler_ = SIG_DFL;
};

TEST(SaveSettings, RefusedTextThatNoCopyCanHoldIsNeitherWrittenOverNorLost) {
    FakeApp app;
    // Far longer than the settings that would replace it: the copy fails where the save fits.
    const std::string users_text =
        "{\"fps\": 60, \"notes\": \"" + std::string(64 * 1024, 'n');  // cut short
    write(settings_file(app), users_text);
    {
        FileSizeLimit nearly_full(16 * 1024);
        // The user is told the file stays as it is, and why.
        auto notice = take_settings_notice(app.handle());
        ASSERT_TRUE(notice.has_value());
        EXPECT_EQ(notice->path, settings_file(app));
        EXPECT_TRUE(notice->left_because.starts_with("could not be read (") &&
                    notice->left_because.ends_with(
                        ") and no copy of it could be kept (File too large (os error 27))"))
            << notice->left_because;
        // Makes sure the save alone would fit. Its failure must then come from the refused copy,
        // not from its own write.
        ASSERT_LT(settings_to_pretty_text(changed_settings(30)).size(), 16u * 1024);
        auto saved = save_settings(app.handle(), changed_settings(30));
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().kind(), AppError::Kind::Io);
        // Which file, that it stays as it is, and the system's reason.
        const std::string& why = saved.error().text();
        // The reason starts with the file's path, followed by the read error and the copy error.
        EXPECT_EQ(why.find(settings_file(app).string() + " could not be read ("), 0u) << why;
        EXPECT_NE(why.find(") and no copy of it could be kept (File too large (os error 27)), so "
                           "it was left as it is"),
                  std::string::npos)
            << why;
    }
    // The limit is lifted again before the user's text is checked.
    EXPECT_TRUE(content_of(settings_file(app)) == users_text) << "the user's text was replaced";
    // Neither a partial copy nor a temporary file stays behind.
    EXPECT_EQ(entries_in(settings_file(app).parent_path()), 1u);
    // Once the copy fits, the save goes ahead as ever.
    ASSERT_TRUE(save_settings(app.handle(), changed_settings(30)).ok());
    EXPECT_TRUE(content_of(bad_copy_of(settings_file(app))) == users_text);
    EXPECT_EQ(load_settings(app.handle()), changed_settings(30));
}

// A new run of the program: the notice is told afresh.
void start_a_new_run(FakeApp& app) {
    // Clears the per-run notice record inside the shared state, so the next refused file is told
    // again.
    app.state.settings_notice.with([](SettingsReadNotice& notice) { notice = {}; });
}

TEST(LoadSettings, EveryFileSetAsideKeepsANameOfItsOwn) {
    constexpr size_t kMiB = 1024 * 1024;
    struct Step {
        const char* name;
        std::string text;
        std::string kept_as;  // the copy's name beside settings.json
    };
    // The same text as an existing copy reuses settings.json.bad. Different text takes the next
    // free number: .bad-2, then .bad-3 for the oversized file and .bad-4 for "[]".
    const Step steps[] = {
        {"refused text", "{\"fps\": 60", "settings.json.bad"},
        {"the same refused text again", "{\"fps\": 60", "settings.json.bad"},
        {"other refused text", "{\"fps\": \"sixty\"}", "settings.json.bad-2"},
        {"larger than 1 MiB", padded_settings_text(changed_settings(24), kMiB + 1),
         "settings.json.bad-3"},
        {"refused text once more", "[]", "settings.json.bad-4"},
    };
    FakeApp app;
    const fs::path folder = settings_file(app).parent_path();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        start_a_new_run(app);
        write(settings_file(app), step.text);
        EXPECT_EQ(load_settings(app.handle()), Settings{});
        EXPECT_EQ(take_settings_notice(app.handle()), kept_as(folder / step.kept_as));
    }
    // Every copy still holds what it was kept with.
    for (const Step& step : steps) {
        EXPECT_TRUE(content_of(folder / step.kept_as) == step.text) << step.kept_as << " differs";
    }
    // settings.json plus four distinct copies; the repeated text added none.
    EXPECT_EQ(entries_in(folder), 5u);
}

TEST(SaveSettings, ABrokenFileIsKeptBesideEarlierCopiesBeforeItIsReplaced) {
    FakeApp app;
    const fs::path folder = settings_file(app).parent_path();
    // The user's own .bad file must not be overwritten, so the broken text goes to .bad-2.
    write(folder / "settings.json.bad", "what the user kept first");
    write(settings_file(app), "{\"fps\": 60");
    ASSERT_TRUE(save_settings(app.handle(), changed_settings(30)).ok());
    EXPECT_EQ(content_of(folder / "settings.json.bad"), "what the user kept first");
    EXPECT_EQ(content_of(folder / "settings.json.bad-2"), "{\"fps\": 60");
    EXPECT_EQ(load_settings(app.handle()), changed_settings(30));
}

TEST(LoadSettings, WhatIsNoFileGivesDefaultsAtOnceAndTheUserIsToldWhatItIs) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string why;  // after the path, in the notice
    };
    // Each kind of non-file is told by what it is. A link's reason names its target, such as
    // /dev/zero or /.
    const Case cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); },
         "is a folder, not a file"},
        {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "is not a file"},
        {"a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "links to /dev/zero, which is not a file"},
        {"a link to a folder", [](const fs::path& p) { fs::create_symlink("/", p); },
         "links to /, which is a folder, not a file"},
        {"a loop of links",
         [](const fs::path& p) {
             // Two links that point at each other: following them fails with ELOOP, which is os
             // error 40.
             fs::create_symlink(p.parent_path() / "other.json", p);
             fs::create_symlink(p, p.parent_path() / "other.json");
         },
         "is a link that cannot be followed (Too many levels of symbolic links (os error 40))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApp app;
        fs::create_directories(settings_file(app).parent_path());
        c.make(settings_file(app));
        // A pipe without a writer must not hold the start: a hang ends the test by its timeout.
        EXPECT_EQ(load_settings(app.handle()), Settings{});
        // Nothing was kept, moved or changed.
        EXPECT_EQ(take_settings_notice(app.handle()), left_as_is(settings_file(app), c.why));
        // The notice for a file left in place is also told only once.
        EXPECT_EQ(take_settings_notice(app.handle()), std::nullopt);
    }
}

// The pid of a process that has ended.
pid_t ended_process() {
    // The child exits at once, and waitpid reaps it. Its pid then belongs to no process until the
    // system hands it out again.
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// app_setup removes leftover temporaries named settings.json.tmp-<pid>-<n> or
// settings.json.bad.tmp-<pid>-<n>. It does so only when the pid is not running and the file is
// old. Any other shape, a running pid, or a recent write time keeps the file.
TEST(AppSetup, RemovesTheTemporaryFilesOfSettingsSavesThatWereCutOff) {
    FakeApp app;
    const fs::path folder = settings_file(app).parent_path();
    const std::string ended = std::to_string(ended_process());
    const std::string running = std::to_string(::getpid());
    // Untouched for two hours: no write takes that long.
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
    const std::vector<std::string> cut_off = {
        "settings.json.tmp-" + ended + "-12345",
        "settings.json.bad.tmp-" + ended + "-678",
    };
    const std::vector<std::string> kept = {
        // A save of a process still running, and files that are no one's temporary.
        "settings.json.tmp-" + running + "-12345",
        "settings.json.tmp-notes",
        "settings.json.tmp-" + ended + "-12345.txt",
        "other.json.tmp-" + ended + "-1",
        "settings.json.bad",
    };
    // Just written by a process this one cannot see (in a sandbox, on another machine sharing the
    // folder), whose pid happens to be free here.
    const std::string fresh = "settings.json.tmp-" + ended + "-4242";
    for (const auto& name : cut_off) write(folder / name, "partial");
    for (const auto& name : kept) write(folder / name, "kept");
    for (const auto& name : cut_off) fs::last_write_time(folder / name, long_ago);
    // Every file but the fresh one is backdated, so only the name and the pid decide its fate.
    for (const auto& name : kept) fs::last_write_time(folder / name, long_ago);
    write(folder / fresh, "being written");
    write(settings_file(app), settings_to_pretty_text(changed_settings(24)));
    // Setup runs with the leftovers in place, and the settings load unharmed afterwards.
    ASSERT_TRUE(app_setup(app.handle()).ok());
    for (const auto& name : cut_off) EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
    // value_or turns a removed file into "<removed>", so the failure shows what happened.
    EXPECT_EQ(read_file(folder / fresh).value_or("<removed>"), "being written");
    EXPECT_EQ(load_settings(app.handle()), changed_settings(24));
}

TEST(SaveSettings, WritesThroughALinkAndKeepsIt) {
    struct Case {
        const char* name;
        fs::path link_to;    // as stored in the link; relative to the link's folder
        std::string target;  // the file the text ends up in, under the temp folder
        bool target_exists;
    };
    const Case cases[] = {
        {"absolute link", "", "dotfiles/zorvo/settings.json", true},
        {"relative link", "../../dotfiles/zorvo/settings.json", "dotfiles/zorvo/settings.json",
         true},
        {"link to a link", "", "dotfiles/zorvo/settings.json", true},
        {"dangling link into an existing folder", "", "dotfiles/zorvo/settings.json", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApp app;
        const fs::path target = app.temp / c.target;
        fs::create_directories(target.parent_path());
        if (c.target_exists) write(target, settings_to_pretty_text(changed_settings(24)));
        // An empty link_to stands for the absolute target path.
        fs::path link_to = c.link_to.empty() ? target : c.link_to;
        // A second link in between: the save must follow both to reach the file.
        if (std::string(c.name) == "link to a link") {
            fs::create_symlink(target, app.temp / "dotfiles/current.json");
            link_to = app.temp / "dotfiles/current.json";
        }
        fs::create_directories(settings_file(app).parent_path());
        fs::create_symlink(link_to, settings_file(app));

        // The dangling case makes the target file, since its folder exists.
        ASSERT_TRUE(save_settings(app.handle(), changed_settings(30)).ok());
        EXPECT_TRUE(fs::is_symlink(settings_file(app)));
        // The stored link text, including the relative form, is left exactly as it was.
        EXPECT_EQ(fs::read_symlink(settings_file(app), ignored), link_to);
        EXPECT_EQ(content_of(target), settings_to_pretty_text(changed_settings(30)));
        EXPECT_EQ(load_settings(app.handle()), changed_settings(30));
        // Neither folder keeps a temporary file.
        EXPECT_EQ(entries_in(settings_file(app).parent_path()), 1u);
        // The temporary is made beside the target and renamed there, so the target's folder ends
        // with just the target.
        EXPECT_EQ(entries_in(target.parent_path()), 1u);
    }
}

TEST(SaveSettings, ALinkThatCannotBeWrittenThroughFailsClearlyAndLosesNothing) {
    struct Case {
        const char* name;
        std::string target;
        bool read_only_folder;
    };
    // Each link leads where no file can be written: a missing folder, a read-only folder, or a
    // folder in place of a file.
    const Case cases[] = {
        {"dangling link into a missing folder", "unmounted/zorvo/settings.json", false},
        {"link into a folder the user cannot write", "dotfiles/settings.json", true},
        {"link to a folder", "dotfiles/a-folder", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApp app;
        const fs::path target = app.temp / c.target;
        const std::string before = settings_to_pretty_text(changed_settings(24));
        // Only the read-only case has text already at the target, which must survive.
        if (c.read_only_folder) write(target, before);
        if (std::string(c.name) == "link to a folder") fs::create_directories(target);
        fs::create_directories(settings_file(app).parent_path());
        fs::create_symlink(target, settings_file(app));
        if (c.read_only_folder) {
            // Read-and-enter only: the target stays readable, but no temporary can be created
            // beside it.
            fs::permissions(target.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
        }
        {
            WithoutFileOverrides as_a_user;
            ASSERT_TRUE(as_a_user.in_force());
            auto saved = save_settings(app.handle(), changed_settings(30));
            EXPECT_FALSE(saved.ok());
            if (!saved.ok()) {
                // The error names the target, not the link, so the user knows where the write
                // failed.
                EXPECT_NE(saved.error().text().find(target.string()), std::string::npos)
                    << saved.error().text();
            }
        }
        // Rights come back before the checks read or count that folder.
        if (c.read_only_folder) fs::permissions(target.parent_path(), fs::perms::owner_all);
        EXPECT_TRUE(fs::is_symlink(settings_file(app)));
        EXPECT_EQ(fs::read_symlink(settings_file(app), ignored), target);
        // The config folder keeps only the link: no temporary and no copy.
        EXPECT_EQ(entries_in(settings_file(app).parent_path()), 1u);
        if (c.read_only_folder) {
            EXPECT_EQ(content_of(target), before);
            EXPECT_EQ(entries_in(target.parent_path()), 1u);
        } else {
            // No regular file was created at the target. The folder in the last case stays a
            // folder.
            EXPECT_FALSE(fs::is_regular_file(target));
        }
    }
}

}  // namespace

// Lets gtest print a SettingsNotice in failed comparisons. It is defined in zorvo, outside the
// unnamed namespace, so argument-dependent lookup finds it.
void PrintTo(const SettingsNotice& notice, std::ostream* out) {
    *out << notice.path << (notice.left_because.empty() ? " (kept)" : " " + notice.left_because);
}

}  // namespace zorvo
