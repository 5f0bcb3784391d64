/*
 * Exercises XdgAutostart, which writes and removes a desktop entry under <config>/autostart for a
 * given program path. The tests run in TempDirs and check the entry's path and text. They parse
 * that text back through GLib's key-file and shell parsers to prove the Exec quoting round-trips,
 * pick the program to start from a search path, and expect enable to fail when the autostart
 * folder cannot be made.
 */
#include "platform/linux/xdg_autostart.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/atomic_file.h"
#include "support/temp_dir.h"

namespace zorvo {
namespace {

TEST(XdgAutostart, EnableWritesTheEntryAndDisableRemovesIt) {
    testing::TempDir temp;
    // The first argument stands for the config home that entry_path is built under; the program
    // path here does not exist, yet enable still writes the entry.
    XdgAutostart autostart(temp.path() / "config", "/opt/zorvo/bin/zorvo");
    EXPECT_FALSE(autostart.is_enabled());
    ASSERT_TRUE(autostart.enable());
    EXPECT_TRUE(autostart.is_enabled());
    EXPECT_EQ(autostart.entry_path(),
              temp.path() / "config" / "autostart" / "app.zorvo.capture.desktop");
    auto text = read_file(autostart.entry_path());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Exec=\"/opt/zorvo/bin/zorvo\"\n"), std::string::npos);
    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(autostart.is_enabled());
    // A missing entry counts as success, so disable can be called without checking is_enabled
    // first.
    EXPECT_TRUE(autostart.disable());  // already off
}

TEST(XdgAutostart, ExecQuotesAwkwardPaths) {
    std::string text = XdgAutostart::entry_text("/home/a b/$x/100%/zorvo");
    // Worked example: the space stays inside the double quotes; $ gets a shell backslash that
    // desktop-entry escaping doubles (the C++ "\\\\$" is \\$ in the file); % becomes %% so it is
    // not read as a field code.
    EXPECT_NE(text.find("Exec=\"/home/a b/\\\\$x/100%%/zorvo\"\n"), std::string::npos) << text;
}

// The entry as a desktop reads it (GLib's key-file reader): TryExec names the very program Exec
// starts, so a desktop skips the entry once that program is gone.
TEST(XdgAutostart, TryExecAndExecNameTheSameProgram) {
    // Between them the paths hold spaces, $, %, an embedded double quote, a backslash and
    // backticks; each must survive key-file unescaping, %% collapsing and shell parsing to come
    // back as the single argv[0].
    for (std::string program :
         {"/usr/bin/zorvo", "/home/a b/$x/100%/zo\"rvo", "/opt/back\\slash/`tick`/zorvo"}) {
        SCOPED_TRACE(program);
        std::string text = XdgAutostart::entry_text(program);
        GKeyFile* entry = g_key_file_new();
        GError* error = nullptr;
        ASSERT_TRUE(
            g_key_file_load_from_data(entry, text.data(), text.size(), G_KEY_FILE_NONE, &error))
            << (error ? error->message : "") << text;
        gchar* try_exec = g_key_file_get_string(entry, "Desktop Entry", "TryExec", nullptr);
        gchar* exec = g_key_file_get_string(entry, "Desktop Entry", "Exec", nullptr);
        ASSERT_NE(try_exec, nullptr) << text;
        ASSERT_NE(exec, nullptr) << text;
        EXPECT_EQ(std::string(try_exec), program);
        // Exec's own quoting: a doubled % stands for one, the rest is the shell's quoting.
        std::string command;
        // Worked example: "100%%/" becomes "100%/": on the first % of a pair the loop skips the
        // second; a lone % passes through unchanged.
        for (const char* c = exec; *c != '\0'; ++c) {
            command += *c;
            if (c[0] == '%' && c[1] == '%') ++c;
        }
        gchar** argv = nullptr;
        ASSERT_TRUE(g_shell_parse_argv(command.c_str(), nullptr, &argv, nullptr)) << exec;
        EXPECT_EQ(std::string(argv[0]), program);
        // A null argv[1] proves the whole path parsed as one word, with nothing split off at the
        // space.
        EXPECT_EQ(argv[1], nullptr);
        g_strfreev(argv);
        g_free(exec);
        g_free(try_exec);
        g_key_file_free(entry);
    }
}

TEST(XdgAutostart, StartsTheInstalledProgramFoundOnThePathElseTheRunningOne) {
    testing::TempDir temp;
    namespace fs = std::filesystem;
    auto make = [&](const fs::path& file, fs::perms perms) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "#!/bin/sh\n";
        fs::permissions(file, perms);
    };
    make(temp.path() / "usr" / "bin" / "zorvo", fs::perms::owner_all);
    make(temp.path() / "plain" / "zorvo", fs::perms::owner_read);  // not executable
    fs::create_directories(temp.path() / "folder" / "zorvo");      // not a file
    // This path does not exist on disk; it is the fallback that program_to_start returns as given.
    const fs::path running = "/home/dev/zorvo/build/release/src/zorvo";
    const std::string installed = (temp.path() / "usr" / "bin" / "zorvo").string();
    const std::string usr_bin = (temp.path() / "usr" / "bin").string();
    const std::string plain = (temp.path() / "plain").string();
    const std::string folder = (temp.path() / "folder").string();
    struct Case {
        std::string search_path;
        std::string expected;
    } cases[] = {
        {usr_bin, installed},
        {plain + ":" + folder + ":" + usr_bin, installed},
        {plain + ":" + folder, running.string()},
        {"", running.string()},
        {"usr/bin:.", running.string()},  // relative entries are never used
    };
    // The first executable regular file in search order wins; a non-executable file and a folder
    // named zorvo are passed over; an empty path or only relative entries fall back to the running
    // program.
    for (const auto& c : cases) {
        EXPECT_EQ(XdgAutostart::program_to_start(running, c.search_path), c.expected)
            << c.search_path;
    }
    EXPECT_NE(XdgAutostart::entry_text(installed).find("Icon=app.zorvo.capture\n"),
              std::string::npos);
}

TEST(XdgAutostart, UnwritableFolderIsAnError) {
    testing::TempDir temp;
    std::filesystem::create_directories(temp.path() / "config");
    // A regular file at config/autostart stands where the folder must go, so enable has to report
    // failure.
    std::ofstream(temp.path() / "config" / "autostart") << "a file in the way";
    XdgAutostart autostart(temp.path() / "config", "/usr/bin/zorvo");
    EXPECT_FALSE(autostart.enable());
}

}  // namespace
}  // namespace zorvo
