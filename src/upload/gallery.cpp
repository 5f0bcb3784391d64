/*
 * Lists the signed-in user's latest uploads for the gallery page and caches the list per session.
 * The answer is read strictly: each upload must be an object, and its texts and album flag are
 * copied into a fixed set of keys, null when absent, with size_formatted renamed sizeFormatted.
 * list_gallery serves the cached list while it is younger than kGalleryCacheAge unless forced,
 * otherwise fetches it with the session's key. A rejected key signs the session out, and a list is
 * stored only if its session is still the installed one.
 */
#include "upload/gallery.h"

#include "app/app_handle.h"
#include "upload/api_request.h"
#include "upload/api_session.h"
#include "upload/json_fields.h"
#include "upload/tavix_context.h"

namespace zorvo {

Result<Json> gallery_items_from_answer(const Json& document) {
    // Every error names where it happened, "(root)" or "uploads[i]".
    if (!document.is_object()) return wrong_type("(root)", "an object", document);
    const Json* uploads = nullptr;
    ZORVO_TRY_ASSIGN(uploads, member_array(document, "uploads", ""));
    // A null pointer from member_array is reported as a missing "uploads"; an empty array is valid
    // and gives an empty list.
    if (uploads == nullptr) return missing_member("uploads", "");
    Json items = Json::array();
    for (size_t i = 0; i < uploads->size(); ++i) {
        const Json& upload = (*uploads)[i];
        std::string where = "uploads[" + std::to_string(i) + "]";
        if (!upload.is_object()) return wrong_type(where, "an object", upload);
        Json item = Json::object();
        // Output key first, answer key second; only size_formatted is renamed.
        const std::pair<const char*, const char*> texts[] = {{"code", "code"},
                                                             {"url", "url"},
                                                             {"thumbnailUrl", "thumbnailUrl"},
                                                             {"sizeFormatted", "size_formatted"}};
        for (auto [out_key, in_key] : texts) {
            std::optional<std::string> text;
            ZORVO_TRY_ASSIGN(text, member_string(upload, in_key, where));
            // Each key is always set, so the page sees all four, with null for an absent text.
            item[out_key] = optional_text_json(text);
        }
        std::optional<std::string> uploaded;
        ZORVO_TRY_ASSIGN(uploaded, member_string(upload, "uploaded", where));
        item["uploaded"] = optional_text_json(uploaded);
        std::optional<bool> is_album;
        ZORVO_TRY_ASSIGN(is_album, member_bool(upload, "isAlbum", where));
        // Absent gives null rather than false, so the page can tell the two apart.
        item["isAlbum"] = is_album ? Json(*is_album) : Json(nullptr);
        items.push_back(std::move(item));
    }
    return items;
}

Result<Json> list_gallery(AppHandle& app, bool force, std::chrono::steady_clock::time_point now) {
    auto context = tavix_context(app);
    if (!context) return context.error();
    auto session = api_session(app.state);
    if (!session) return session.error();
    if (!force) {
        auto cached = app.state.session.with([&](SessionGroup& group) -> std::optional<Json> {
            if (!group.gallery_time) return std::nullopt;
            auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *group.gallery_time);
            // The age is cut to whole seconds; a `now` earlier than the stored time gives a
            // negative age, which still counts as fresh.
            if (age >= kGalleryCacheAge) return std::nullopt;
            return group.gallery;
        });
        if (cached) return std::move(*cached);
    }
    auto document =
        new_api_request((*session)->http_client, "GET", api_url(**context, "/uploads?limit=24"))
            .with_api_key((*session)->api_key)
            .fetch_record();
    if (!document) {
        // Only an expired session signs out; any other failure leaves the session and the cache as
        // they are.
        if (document.error().kind() == AppError::Kind::SessionExpired) {
            invalidate_session(app, *session);
        }
        return document.error();
    }
    auto items = gallery_items_from_answer(*document);
    // A malformed answer is not stored, so the previous cached list stays.
    if (!items) return items.error();
    // A list fetched under a key that was signed out or replaced meanwhile is not kept.
    app.state.session.with([&](SessionGroup& group) {
        // A list fetched under a key that was replaced or signed out meanwhile is not kept.
        if (group.session != *session) return;
        group.gallery = *items;
        group.gallery_time = now;
    });
    // The items are returned even when they were not stored.
    return std::move(*items);
}

}  // namespace zorvo
