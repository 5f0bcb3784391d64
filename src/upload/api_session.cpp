/*
 * Keeps the API key on disk and the signed-in session in memory. The key file's text is sealed
 * with the upload context's keys before it is written, and reading accepts both sealed and plain
 * files, trimming Unicode white space and refusing invalid UTF-8. Writes and removals of the key
 * file are held under the keys' key_file_lock, so a background re-seal cannot overwrite a newer
 * save or revive a deleted key. Sessions live in the SessionGroup behind state.session.with; they
 * are compared by pointer, which lets late answers and rejections for a replaced key be recognized
 * and ignored.
 */
#include "upload/api_session.h"

#include <sys/stat.h>

#include <cstdint>
#include <mutex>

#include "app/app_folders.h"
#include "app/app_handle.h"
#include "app/events.h"
#include "app/upload_toast.h"
#include "core/atomic_file.h"
#include "core/utf8.h"
#include "upload/account.h"
#include "upload/secret_box.h"
#include "upload/tavix_context.h"

namespace zorvo {

namespace {

// The code points with the Unicode White_Space property: tab to carriage return, space, NEL,
// no-break space, U+1680, U+2000 to U+200A, the line and paragraph separators, U+202F, U+205F and
// U+3000.
bool is_white_space(uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// The code point that starts at text[i] and its length; the text is valid UTF-8.
std::pair<uint32_t, size_t> decode_at(std::string_view text, size_t i) {
    auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) return {lead, 1};
    // The lead byte's high bits give the number of continuation bytes: 110xxxxx one, 1110xxxx two,
    // else three; e.g. 0xE2 0x80 0x83 gives 0x2, then 0x80, then 0x2003.
    size_t extra = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : 3;
    uint32_t cp = lead & (extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07);
    // The bound keeps reads inside the text; on valid UTF-8 it never stops the loop early.
    for (size_t k = 1; k <= extra && i + k < text.size(); ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    return {cp, extra + 1};
}

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

Result<TavixContext*> tavix_context(AppHandle& app) {
    if (app.tavix == nullptr) return AppError::message("the upload client is not set up");
    return app.tavix;
}

std::string trim_unicode_space(std::string_view text) {
    // Walks forward one whole code point at a time until the first one that is not white space.
    size_t begin = 0;
    while (begin < text.size()) {
        auto [cp, length] = decode_at(text, begin);
        if (!is_white_space(cp)) break;
        begin += length;
    }
    size_t end = text.size();
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && is_continuation(text[start])) --start;
        auto [cp, length] = decode_at(text, start);
        (void)length;
        if (!is_white_space(cp)) break;
        end = start;
    }
    // Text made only of spaces leaves begin at the end and yields an empty string.
    return std::string(text.substr(begin, end - begin));
}

Result<std::filesystem::path> api_key_path(AppHandle& app) {
    auto folder = roaming_app_folder(app);
    if (!folder) return folder.error();
    // The folder holds the key file: nobody else may list or enter it.
    ::chmod(folder->c_str(), 0700);
    return *folder / "tavix-key";
}

namespace {

// The key a key file's bytes hold, trimmed, or nothing.
std::optional<std::string> key_from_file_bytes(AppHandle& app, std::string content) {
    std::string text = std::move(content);
    // A sealed file is opened only when the upload context exists; a plain file from older
    // versions goes straight to the checks below.
    if (is_sealed_secret(text) && app.tavix != nullptr) {
        if (auto opened = app.tavix->keys.unprotect(text)) text = std::move(*opened);
    }
    // Checked before trimming, since trim_unicode_space expects valid UTF-8.
    if (!is_valid_utf8(text)) return std::nullopt;
    std::string key = trim_unicode_space(text);
    if (key.empty()) return std::nullopt;
    return key;
}

}  // namespace

std::optional<std::string> load_api_key(AppHandle& app) {
    auto path = api_key_path(app);
    if (!path) return std::nullopt;
    auto content = read_file(*path);
    if (!content) return std::nullopt;
    return key_from_file_bytes(app, std::move(*content));
}

Status save_api_key(AppHandle& app, std::string_view key) {
    auto context = tavix_context(app);
    if (!context) return context.error();
    auto path = api_key_path(app);
    if (!path) return path.error();
    auto sealed = (*context)->keys.protect(key);
    if (!sealed) return sealed.error();
    // The lock is taken only for the write, after protect(), which may wait on the keyring, so a
    // concurrent re-seal or delete is held off only briefly.
    std::lock_guard lock((*context)->keys.key_file_lock());
    return write_file_atomically(*path, *sealed, 0600);
}

void protect_plain_key_file(AppHandle& app) {
    if (app.tavix == nullptr) return;
    auto path = api_key_path(app);
    if (!path) return;
    auto plain = read_file(*path);
    if (!plain || is_sealed_secret(*plain)) return;
    auto key = key_from_file_bytes(app, *plain);
    if (!key) return;
    auto sealed = app.tavix->keys.protect(*key);
    if (!sealed) return;
    std::lock_guard lock(app.tavix->keys.key_file_lock());
    // Read again under the lock: if a save or delete changed the file after the first read, the
    // plain key is no longer what is stored and nothing is written.
    if (auto now = read_file(*path); !now || *now != *plain) return;
    (void)write_file_atomically(*path, *sealed, 0600);
}

void restore_saved_session(AppHandle& app) {
    auto key = load_api_key(app);
    if (!key) return;
    // The session is installed before the file is sealed, so a slow or failing seal never delays
    // signing in.
    install_api_session_if_none(app, std::move(*key));
    protect_plain_key_file(app);
}

void start_restoring_saved_session(AppHandle& app) {
    // `app` is captured by reference, so it must outlive the blocking task.
    app.runtime.spawn_blocking_raw([&app] { restore_saved_session(app); });
}

void delete_api_key(AppHandle& app) {
    auto path = api_key_path(app);
    if (!path) return;
    // With no upload context there is no key file lock and the file is removed unlocked.
    std::unique_lock<std::mutex> lock;
    if (app.tavix != nullptr) lock = std::unique_lock(app.tavix->keys.key_file_lock());
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
}

namespace {

// Called under the session mutex: the client is made there so that it belongs to that session.
SessionCopy put_new_session(AppHandle& app, SessionGroup& group, std::string key) {
    auto session = std::make_shared<ApiSession>();
    session->api_key = std::move(key);
    // Without the upload context the session carries no HTTP client.
    if (app.tavix != nullptr) session->http_client = app.tavix->http.create();
    group.session = session;
    // The old gallery stays, but with no time the next non-forced listing fetches again.
    group.gallery_time.reset();
    return session;
}

}  // namespace

SessionCopy install_api_session(AppHandle& app, std::string key) {
    return app.state.session.with(
        [&](SessionGroup& group) { return put_new_session(app, group, std::move(key)); });
}

SessionCopy install_api_session_if_none(AppHandle& app, std::string key) {
    return app.state.session.with([&](SessionGroup& group) -> SessionCopy {
        // An installed session is returned as it is and `key` is dropped.
        if (group.session) return group.session;
        return put_new_session(app, group, std::move(key));
    });
}

Result<SessionCopy> api_session(AppState& state) {
    auto copy = state.session.with([](SessionGroup& group) { return group.session; });
    if (!copy) return AppError::no_api_key();
    return copy;
}

bool is_installed_session(AppState& state, const SessionCopy& copy) {
    // Compares pointers, not key text: a new install of the same key is still another session.
    return state.session.with([&](SessionGroup& group) { return group.session == copy; });
}

void clear_api_session(AppState& state) {
    state.session.with([](SessionGroup& group) {
        group.session.reset();
        group.account.reset();
        group.gallery = Json::array();
        group.gallery_time.reset();
    });
}

void invalidate_session(AppHandle& app, const SessionCopy& rejected) {
    // Checked first so a stale rejection removes no key file; the group is checked again under the
    // lock since another thread may install or clear in between.
    if (!is_installed_session(app.state, rejected)) return;
    delete_api_key(app);
    app.state.session.with([&](SessionGroup& group) {
        if (group.session != rejected) return;
        group.session.reset();
        group.account.reset();
        group.gallery = Json::array();
        group.gallery_time.reset();
    });
    emit_empty_event(app, "session-invalidated");
    upload_toast_signed_out(app);
}

std::string api_url(const TavixContext& context, std::string_view path) {
    // Plain concatenation with no escaping: `path` must start with '/', as "/uploads?limit=24"
    // does.
    return context.api_base_url + std::string(path);
}

}  // namespace zorvo
