#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zorvo {

struct AppHandle;

// What the core needs of the upload client.
class UploadService {
  public:
    virtual ~UploadService() = default;
    // Starts an upload job detached and returns at once, without opening any file. Its progress,
    // completion and failure reach the pages only through its events.
    virtual void spawn_upload(AppHandle& app, std::string job_id, std::vector<std::string> paths,
                              std::string privacy, std::optional<std::string> title,
                              std::optional<std::string> description,
                              std::optional<std::string> post_type) = 0;
};

}  // namespace zorvo
