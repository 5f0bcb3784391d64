/*
 * Reads posts, edits them and deletes uploads through the upload API with the session's HTTP
 * client and API key. post_details_from_answer turns a /posts/<code> answer into a fixed-shape
 * object with defaults for absent members. Both edits and deletions reset the session's
 * gallery_time after a successful answer. delete_post first fetches the post to learn its file
 * names, then deletes those files one request at a time.
 */
#include "upload/posts.h"

#include "app/app_handle.h"
#include "upload/api_request.h"
#include "upload/json_fields.h"
#include "upload/tavix_context.h"

namespace zorvo {

namespace {

// Absent or null gives 0; a value that is not an unsigned whole number is an error placed at
// "post.<key>".
Result<Json> u64_or_zero(const Json& post, const char* key) {
    std::optional<uint64_t> value;
    ZORVO_TRY_ASSIGN(value, member_u64(post, key, "post"));
    return Json(value.value_or(0));
}

// The post's gallery entry may have changed; the next gallery visit asks the service again.
void forget_gallery_time(AppHandle& app) {
    app.state.session.with([](SessionGroup& group) { group.gallery_time.reset(); });
}

}  // namespace

Result<Json> post_details_from_answer(const Json& document) {
    // The root must be an object; its errors are placed at "(root)".
    if (!document.is_object()) return wrong_type("(root)", "an object", document);
    const Json* post = nullptr;
    ZORVO_TRY_ASSIGN(post, member_object(document, "post", ""));
    // "post" and its "code" are the only required members; every other member gets a default.
    if (post == nullptr) return missing_member("post", "");
    std::optional<std::string> code;
    ZORVO_TRY_ASSIGN(code, member_string(*post, "code", "post"));
    if (!code) return missing_member("code", "post");

    Json out = Json::object();
    out["code"] = *code;
    std::optional<std::string> text;
    ZORVO_TRY_ASSIGN(text, member_string(*post, "url", "post"));
    out["url"] = optional_text_json(text);
    const Json* urls = nullptr;
    ZORVO_TRY_ASSIGN(urls, member_array(*post, "urls", "post"));
    // "urls" is always an array in the output, empty when the answer has none; a non-string
    // element fails, for example at "post.urls[2]".
    out["urls"] = Json::array();
    if (urls != nullptr) {
        for (size_t i = 0; i < urls->size(); ++i) {
            const Json& url = (*urls)[i];
            if (!url.is_string()) {
                return wrong_type("post.urls[" + std::to_string(i) + "]", "a string", url);
            }
            out["urls"].push_back(url);
        }
    }
    std::optional<bool> flag;
    ZORVO_TRY_ASSIGN(flag, member_bool(*post, "isAlbum", "post"));
    out["isAlbum"] = flag.value_or(false);
    ZORVO_TRY_ASSIGN(text, member_string(*post, "title", "post"));
    out["title"] = optional_text_json(text);
    ZORVO_TRY_ASSIGN(text, member_string(*post, "description", "post"));
    out["description"] = optional_text_json(text);
    ZORVO_TRY_ASSIGN(text, member_string(*post, "postPrivacy", "post"));
    // The answer's "postPrivacy" is renamed "privacy" and defaults to "unlisted".
    out["privacy"] = text.value_or("unlisted");
    ZORVO_TRY_ASSIGN(text, member_string(*post, "created", "post"));
    out["created"] = optional_text_json(text);
    // ZORVO_TRY_ASSIGN writes straight into the output member, or returns the error from this
    // function.
    ZORVO_TRY_ASSIGN(out["views"], u64_or_zero(*post, "views"));
    ZORVO_TRY_ASSIGN(out["likeCount"], u64_or_zero(*post, "likeCount"));
    ZORVO_TRY_ASSIGN(flag, member_bool(*post, "liked", "post"));
    out["liked"] = flag.value_or(false);
    ZORVO_TRY_ASSIGN(out["commentCount"], u64_or_zero(*post, "commentCount"));
    out["fileNames"] = Json::array();
    // Read with find rather than member_array, so `"files": null` is a type error here instead of
    // an empty list.
    if (auto files = post->find("files"); files != post->end()) {
        if (!files->is_array()) return wrong_type("post.files", "an array", *files);
        for (size_t i = 0; i < files->size(); ++i) {
            const Json& file = (*files)[i];
            std::string where = "post.files[" + std::to_string(i) + "]";
            if (!file.is_object()) return wrong_type(where, "an object", file);
            std::optional<std::string> name;
            ZORVO_TRY_ASSIGN(name, member_string(file, "fileName", where));
            // Each file entry must name its file; "fileNames" keeps the order of "files".
            if (!name) return missing_member("fileName", where);
            out["fileNames"].push_back(*name);
        }
    }
    return out;
}

Result<Json> fetch_post(AppHandle& app, const SessionCopy& session, std::string_view code) {
    auto context = tavix_context(app);
    if (!context) return context.error();
    // "", "." and ".." would name /posts/ itself or a parent resource, not a post.
    if (code.empty() || code == "." || code == "..") return AppError::http("Invalid post code.");
    // The code goes through encode_path_segment as a single path segment after "/posts/".
    auto document = new_api_request(session->http_client, "GET",
                                    api_url(**context, "/posts/" + encode_path_segment(code)))
                        .with_api_key(session->api_key)
                        .fetch_record();
    if (!document) return document.error();
    return post_details_from_answer(*document);
}

Result<Json> get_post(AppHandle& app, std::string_view code) {
    auto session = api_session(app.state);
    if (!session) return session.error();
    return fetch_post(app, *session, code);
}

Result<Json> edit_upload(AppHandle& app, const PostEdit& edit) {
    auto context = tavix_context(app);
    if (!context) return context.error();
    auto session = api_session(app.state);
    if (!session) return session.error();
    auto request =
        new_api_request((*session)->http_client, "PATCH", api_url(**context, "/editUpload"));
    // The edit travels in headers; only the optional fields that are set are sent.
    request.with_api_key((*session)->api_key).with_header("code", edit.code);
    if (edit.title) request.with_header("title", *edit.title);
    if (edit.description) request.with_header("description", *edit.description);
    if (edit.privacy) request.with_header("post-privacy", *edit.privacy);
    request.with_words({"the post edit", "check the post before changing it again"});
    // The answer's content is not used, only whether the request succeeded.
    if (auto read = request.fetch_json(); !read) return read.error();
    // Reset only after success, so a failed edit leaves the gallery timing as it was.
    forget_gallery_time(app);
    return Json(nullptr);
}

Status delete_upload_file(AppHandle& app, const SessionCopy& session, std::string_view file_name) {
    auto context = tavix_context(app);
    if (!context) return context.error();
    // The file name is sent in the "file" header of the DELETE request.
    auto read = new_api_request(session->http_client, "DELETE", api_url(**context, "/deleteUpload"))
                    .with_api_key(session->api_key)
                    .with_header("file", file_name)
                    .with_words({"the deletion", "check the gallery before deleting it again"})
                    .fetch_json();
    if (!read) return read.error();
    forget_gallery_time(app);
    return {};
}

Result<Json> delete_post(AppHandle& app, std::string_view code) {
    auto session = api_session(app.state);
    if (!session) return session.error();
    auto post = fetch_post(app, *session, code);
    if (!post) return post.error();
    // post_details_from_answer always gives an array of strings here, so get<std::string> holds
    // for every element.
    const Json& names = (*post)["fileNames"];
    // Refused before any delete request is sent.
    if (names.empty()) return AppError::http("post has no files to delete");
    // The files are deleted in order and the loop stops at the first failure. Files deleted before
    // it stay deleted, and each success has already reset gallery_time.
    for (const Json& name : names) {
        if (auto deleted = delete_upload_file(app, *session, name.get<std::string>()); !deleted) {
            return deleted.error();
        }
    }
    return Json(nullptr);
}

// Deletes a single file by name, without fetching any post.
Result<Json> delete_upload(AppHandle& app, std::string_view file_name) {
    auto session = api_session(app.state);
    if (!session) return session.error();
    if (auto deleted = delete_upload_file(app, *session, file_name); !deleted) {
        return deleted.error();
    }
    return Json(nullptr);
}

}  // namespace zorvo
