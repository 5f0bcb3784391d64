/*
 * Runs one upload of local files on a blocking worker. spawn_upload packs its arguments into an
 * UploadJob and detaches run_upload. run_upload needs a saved session, reports progress and shows
 * a toast, then calls upload_files. upload_files sends one multipart POST, with the job's settings
 * as headers, and upload_link picks the link out of the JSON answer. Results reach the interface
 * only as upload-progress, upload-complete and upload-failed events.
 */
#include "upload/upload_job.h"

#include "app/app_handle.h"
#include "app/events.h"
#include "app/upload_toast.h"
#include "core/page_path.h"
#include "upload/api_request.h"
#include "upload/json_fields.h"
#include "upload/multipart_body.h"
#include "upload/tavix_context.h"

namespace zorvo {

// Every url is type-checked before one is chosen, so a wrong type anywhere fails the whole answer.
// For example, {"post":{"posts":[{"url":"a"},{"url":5}]}} fails at post.posts[1] instead of
// answering "a".
Result<std::string> upload_link(const Json& document) {
    if (!document.is_object()) return wrong_type("(root)", "an object", document);
    std::optional<std::string> top_url;
    ZORVO_TRY_ASSIGN(top_url, member_string(document, "url", ""));
    const Json* post = nullptr;
    ZORVO_TRY_ASSIGN(post, member_object(document, "post", ""));
    std::optional<std::string> post_url;
    std::optional<std::string> first_entry_url;
    if (post != nullptr) {
        ZORVO_TRY_ASSIGN(post_url, member_string(*post, "url", "post"));
        const Json* posts = nullptr;
        ZORVO_TRY_ASSIGN(posts, member_array(*post, "posts", "post"));
        if (posts != nullptr) {
            for (size_t i = 0; i < posts->size(); ++i) {
                const Json& entry = (*posts)[i];
                std::string where = "post.posts[" + std::to_string(i) + "]";
                if (!entry.is_object()) return wrong_type(where, "an object", entry);
                std::optional<std::string> url;
                ZORVO_TRY_ASSIGN(url, member_string(entry, "url", where));
                // Only the first entry's url is kept; later entries are checked but not used.
                if (i == 0) first_entry_url = std::move(url);
            }
        }
    }
    // Precedence is post.url, then the first entry's url, then the top-level url. An answer with
    // none of these is an error.
    if (post_url) return *post_url;
    if (first_entry_url) return *first_entry_url;
    if (top_url) return *top_url;
    return AppError::http("upload returned no URL");
}

Result<std::string> upload_files(AppHandle& app, const SessionCopy& session, const UploadJob& job) {
    auto context = tavix_context(app);
    if (!context) return context.error();
    // When the caller passed open descriptors, the body reads from them in place of opening each
    // path again.
    auto body =
        job.opened ? MultipartBody::open(job.paths, *job.opened) : MultipartBody::open(job.paths);
    if (!body) return body.error();
    auto request = new_api_request(session->http_client, "POST", api_url(**context, "/upload"));
    request.with_api_key(session->api_key).with_header("post-privacy", job.privacy);
    // The optional settings become headers only when present, so an absent title sends no
    // post-title header at all.
    if (job.title) request.with_header("post-title", *job.title);
    if (job.description) request.with_header("post-description", *job.description);
    if (job.post_type) request.with_header("post-type", *job.post_type);
    request.with_header("Content-Type", (*body)->content_type()).with_body(*body);
    request.with_words({"the upload", "check the gallery before sending it again"});
    auto document = request.fetch_record();
    if (!document) return document.error();
    return upload_link(*document);
}

void run_upload(AppHandle& app, UploadJob job) {
    auto session = api_session(app.state);
    if (!session) {
        emit_message_event(app, "upload-failed", {job.id, "Add your API key before uploading."});
        return;
    }
    std::optional<std::string> toast_path;
    // A toast is shown only for a single-file job. The events carry the first path through
    // page_path, or an empty string when the job has no paths.
    if (job.paths.size() == 1) toast_path = job.paths.front();
    std::string first_path = job.paths.empty() ? "" : page_path(job.paths.front());

    Json progress = Json::object();
    progress["id"] = job.id;
    progress["path"] = first_path;
    progress["percent"] = 0;
    // The zero-percent event goes out before any bytes are sent, so the interface learns of the
    // job even if opening the files fails.
    emit_event(app, "upload-progress", progress);
    if (toast_path) show_upload_toast(app, job.id, *toast_path);

    auto link = upload_files(app, *session, job);
    if (link) {
        // The gallery's cached list lacks the new post.
        app.state.session.with([](SessionGroup& group) { group.gallery_time.reset(); });
        if (toast_path) end_upload_toast(app, job.id, *toast_path, "uploaded", *link);
        Json complete = Json::object();
        complete["id"] = job.id;
        complete["url"] = *link;
        emit_event(app, "upload-complete", complete);
        return;
    }
    // Only an expired-session error drops the session; every other failure leaves it in place.
    if (link.error().kind() == AppError::Kind::SessionExpired) invalidate_session(app, *session);
    if (toast_path) end_upload_toast(app, job.id, *toast_path, "failed", std::nullopt);
    emit_message_event(app, "upload-failed", {job.id, fmt_error(link.error())});
}

void TavixUploadService::spawn_upload(AppHandle& app, std::string job_id,
                                      std::vector<std::string> paths, std::vector<UniqueFd> opened,
                                      std::string privacy, std::optional<std::string> title,
                                      std::optional<std::string> description,
                                      std::optional<std::string> post_type) {
    UploadJob job{std::move(job_id), std::move(paths),       std::move(privacy),
                  std::move(title),  std::move(description), std::move(post_type)};
    // An empty descriptor list leaves opened null, so the body opens the paths itself.
    if (!opened.empty())
        job.opened = std::make_shared<const std::vector<UniqueFd>>(std::move(opened));
    // The lambda keeps only a raw pointer, so app must outlive the detached job.
    AppHandle* handle = &app;
    app.runtime.spawn_blocking_raw(
        [handle, job = std::move(job)]() mutable { run_upload(*handle, std::move(job)); });
}

}  // namespace zorvo
