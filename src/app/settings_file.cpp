#include "app/settings_file.h"

#include <algorithm>
#include <functional>
#include <mutex>

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "app/settings_json.h"
#include "core/atomic_file.h"
#include "core/link_target.h"
#include "core/log.h"
#include "core/small_file.h"

namespace zorvo {

namespace fs = std::filesystem;

Result<fs::path> settings_path(AppHandle& app) {
    auto folder = roaming_app_folder(app);
    if (!folder) return folder.error();
    return *folder / "settings.json";
}

namespace {

bool only_whitespace(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// The names of the copies kept of unreadable settings, in turn: <file>.bad, then <file>.bad-2,
// <file>.bad-3 and so on, so that no copy is ever written over.
fs::path copy_path(const fs::path& file, int number) {
    fs::path copy = file;
    copy += number == 1 ? ".bad" : ".bad-" + std::to_string(number);
    return copy;
}

bool name_is_taken(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// Puts a copy of `file` under the first of its copies' names that is free: `keep` makes it there
// and fails, without writing over it, when something got the name first. The copy's path.
Result<fs::path> keep_under_a_free_name(const fs::path& file,
                                        const std::function<Status(const fs::path&)>& keep) {
    for (int number = 1;; ++number) {
        fs::path copy = copy_path(file, number);
        if (name_is_taken(copy)) continue;
        Status kept = keep(copy);
        if (kept) return copy;
        // Unless another took the name meanwhile, in which case the next one will do.
        if (!name_is_taken(copy)) return kept.error();
    }
}

// The settings file as found: the file the path leads to (after links) and what reading it gave.
struct FoundSettings {
    fs::path file;
    SmallFileRead read;

    bool cannot_be_read() const {
        return read.state == SmallFileRead::State::Unreadable ||
               read.state == SmallFileRead::State::TooLarge;
    }
    std::string why_unreadable() const {
        if (read.state == SmallFileRead::State::TooLarge) {
            return "larger than " + std::to_string(kMaxSettingsFileBytes) + " bytes";
        }
        return read.problem ? fmt_error(*read.problem) : "unreadable";
    }
};

// The settings file as found, or the error of following the links to it.
Result<FoundSettings> find_settings(const fs::path& path) {
    auto file = follow_links(path);
    if (!file) return file.error();
    return FoundSettings{*file, read_small_file(*file, kMaxSettingsFileBytes)};
}

// What is wrong with a path, to follow it in a sentence: its links cannot be followed.
std::string cannot_be_followed(const AppError& error) {
    return "is a link that cannot be followed (" + fmt_error(error) + ")";
}

// What is wrong with a path, to follow it in a sentence: it leads to `file`, which is no file.
std::string no_file_at(const fs::path& path, const fs::path& file) {
    std::error_code ec;
    const std::string what = fs::is_directory(file, ec) ? "a folder, not a file" : "not a file";
    if (file == path) return "is " + what;
    return "links to " + file.string() + ", which is " + what;
}

// What is wrong with a file, to follow its path in a sentence: it could not be read (`why`), and
// what would have kept it (`not_done`) failed.
std::string unread_and(const std::string& why, const std::string& not_done, const AppError& cause) {
    return "could not be read (" + why + ") and " + not_done + " (" + fmt_error(cause) + ")";
}

// Keeps refused settings text beside the file under a copy's name of its own, unless a copy
// already holds it; the copy's path, or why it could not be written. Call while holding
// settings_file_moves.
Result<fs::path> keep_refused_text(const fs::path& file, const std::string& text,
                                   const AppError& why) {
    for (int number = 1;; ++number) {
        fs::path copy = copy_path(file, number);
        if (!name_is_taken(copy)) break;
        if (auto kept = read_small_file(copy, kMaxSettingsFileBytes);
            kept.state == SmallFileRead::State::Read && kept.text == text) {
            return copy;
        }
    }
    auto copy = keep_under_a_free_name(
        file, [&](const fs::path& name) { return create_file_atomically(name, text, 0600); });
    if (!copy) return copy.error();
    log_line("[settings] " + file.filename().string() + " could not be read (" + why.text() +
             "); kept it as " + copy->filename().string());
    return *copy;
}

// The user's file was kept as `copy`: the user is told so, once.
void note_kept(AppHandle& app, const fs::path& copy) {
    app.state.settings_notice.with([&](SettingsReadNotice& notice) {
        if (!notice.told) notice.pending = SettingsNotice{copy, {}};
    });
}

// What stays in the settings' place (a folder, a pipe, a file that could be neither moved nor
// copied) is left as it is; the user is told once, with its path and what is wrong with it.
void note_left_as_is(AppHandle& app, const fs::path& path, const std::string& because) {
    bool first = app.state.settings_notice.with([&](SettingsReadNotice& notice) {
        bool unnoted = !notice.told && !notice.pending;
        if (unnoted) notice.pending = SettingsNotice{path, because};
        return unnoted;
    });
    if (first) {
        log_line("[settings] " + path.string() + " " + because +
                 "; it was left as it is and the defaults are in use");
    }
}

// Moves a file that cannot be read out of the way, under a copy's name of its own: a rename needs
// no right to read it and costs nothing for a huge file. Only a regular file is moved. Call while
// holding settings_file_moves. Where the file was kept, or the error that left it in place.
Result<fs::path> set_aside(AppHandle& app, const FoundSettings& found) {
    std::error_code ec;
    if (fs::symlink_status(found.file, ec).type() != fs::file_type::regular) {
        return AppError::io(found.file.string() + " is not a file");
    }
    auto bad = keep_under_a_free_name(found.file, [&](const fs::path& name) {
        return rename_without_replacing(found.file, name);
    });
    if (!bad) return bad.error();
    log_line("[settings] " + found.file.string() + " could not be read (" + found.why_unreadable() +
             "); moved it to " + bad->string());
    note_kept(app, *bad);
    return *bad;
}

// A reader's part: sets the unreadable file aside, unless a writer replaced it meanwhile, and
// tells the user where it is.
void set_aside_for_reader(AppHandle& app, const fs::path& path) {
    std::lock_guard moves(app.state.settings_file_moves);
    auto found = find_settings(path);
    if (!found || !found->cannot_be_read()) return;
    auto kept = set_aside(app, *found);
    // Otherwise it stays where it is, and save_settings will not write over it.
    if (!kept) {
        note_left_as_is(
            app, found->file,
            unread_and(found->why_unreadable(), "could not be moved aside", kept.error()));
    }
}

// Why a save did not replace a file: what is wrong with it.
AppError left_as_is(const fs::path& file, const std::string& because) {
    return AppError::io(file.string() + " " + because + ", so it was left as it is");
}

// What save_settings may write over: refused text is copied aside first, a file that cannot be
// read is moved aside, and a link must lead to a file or to nothing yet; what cannot be kept is
// not written over. Call while holding settings_file_moves.
Status prepare_to_replace(AppHandle& app, const fs::path& path, const FoundSettings& found) {
    switch (found.read.state) {
        case SmallFileRead::State::Read:
            if (only_whitespace(found.read.text)) return {};
            if (auto refused = settings_from_text(found.read.text); !refused) {
                auto kept = keep_refused_text(found.file, found.read.text, refused.error());
                if (!kept) {
                    return left_as_is(found.file,
                                      unread_and(refused.error().text(),
                                                 "no copy of it could be kept", kept.error()));
                }
            }
            return {};
        case SmallFileRead::State::TooLarge:
        case SmallFileRead::State::Unreadable:
            if (auto kept = set_aside(app, found); !kept) {
                return left_as_is(found.file, unread_and(found.why_unreadable(),
                                                         "could not be moved aside", kept.error()));
            }
            return {};
        case SmallFileRead::State::NotAFile:
            // A folder in place of settings.json itself makes the write fail as it always did.
            if (found.file != path) {
                return AppError::io(path.string() + " " + no_file_at(path, found.file));
            }
            return {};
        case SmallFileRead::State::Missing:
            return {};
    }
    return {};
}

}  // namespace

Settings load_settings(AppHandle& app) {
    auto path = settings_path(app);
    if (!path) return Settings{};
    auto found = find_settings(*path);
    if (!found) {
        note_left_as_is(app, *path, cannot_be_followed(found.error()));
        return Settings{};
    }
    if (found->cannot_be_read()) {
        set_aside_for_reader(app, *path);
        return Settings{};
    }
    if (found->read.state == SmallFileRead::State::NotAFile) {
        note_left_as_is(app, *path, no_file_at(*path, found->file));
        return Settings{};
    }
    if (found->read.state != SmallFileRead::State::Read) return Settings{};
    const std::string& text = found->read.text;
    auto settings = settings_from_text(text);
    if (!settings) {
        // An empty file is no one's settings; anything else is the user's and is kept.
        if (only_whitespace(text)) return Settings{};
        std::lock_guard moves(app.state.settings_file_moves);
        if (auto kept = keep_refused_text(found->file, text, settings.error())) {
            note_kept(app, *kept);
        } else {
            note_left_as_is(
                app, found->file,
                unread_and(settings.error().text(), "no copy of it could be kept", kept.error()));
        }
        return Settings{};
    }
    return std::move(settings).value();
}

void remove_cut_off_settings_saves(AppHandle& app) {
    auto path = settings_path(app);
    if (!path) return;
    remove_stale_temporaries(*path);
    if (auto file = follow_links(*path); file && *file != *path) remove_stale_temporaries(*file);
}

Status save_settings(AppHandle& app, const Settings& settings) {
    auto path = settings_path(app);
    if (!path) return path.error();
    std::lock_guard moves(app.state.settings_file_moves);
    auto found = find_settings(*path);
    if (!found) return AppError::io(path->string() + " " + cannot_be_followed(found.error()));
    if (auto ready = prepare_to_replace(app, *path, *found); !ready) return ready;
    auto written = write_file_atomically(found->file, settings_to_pretty_text(settings), 0600);
    if (!written && found->file != *path) {
        return AppError::io(path->string() + " links to " + found->file.string() +
                            ", which cannot be written: " + fmt_error(written.error()));
    }
    return written;
}

std::optional<SettingsNotice> take_settings_notice(AppHandle& app) {
    load_settings(app);
    return app.state.settings_notice.with([](SettingsReadNotice& notice) {
        std::optional<SettingsNotice> pending;
        if (!notice.told && notice.pending) {
            pending = std::move(notice.pending);
            notice.told = true;
        }
        return pending;
    });
}

}  // namespace zorvo
