#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/upload_service.h"
#include "core/json.h"
#include "core/result.h"
#include "upload/api_session.h"

namespace zorvo {

struct AppHandle;

struct UploadJob {
    std::string id;
    std::vector<std::string> paths;
    std::string privacy;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> post_type;
    // Null, or each path's file as the caller opened and checked it, sent in place of the path.
    std::shared_ptr<const std::vector<UniqueFd>> opened = nullptr;
};

// The link of a successful answer: post.url, else post.posts[0].url, else url.
Result<std::string> upload_link(const Json& document);

// Sends the job's files in one request and reads the answer: the link, or the error. Every file
// is opened and every header checked before anything is sent.
Result<std::string> upload_files(AppHandle& app, const SessionCopy& session, const UploadJob& job);

// The job itself: reports through events only.
void run_upload(AppHandle& app, UploadJob job);

// Starts each job detached on the blocking pool, so that a long upload never holds a command
// worker.
class TavixUploadService final : public UploadService {
  public:
    void spawn_upload(AppHandle& app, std::string job_id, std::vector<std::string> paths,
                      std::vector<UniqueFd> opened, std::string privacy,
                      std::optional<std::string> title, std::optional<std::string> description,
                      std::optional<std::string> post_type) override;
};

}  // namespace zorvo
