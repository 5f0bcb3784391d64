#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/unique_fd.h"

namespace zorvo {

struct AppHandle;

// What the core needs of the upload client.
class UploadService {
  public:
    virtual ~UploadService() = default;
    // Starts an upload job detached and returns at once, without opening any file. Its progress,
    // completion and failure reach the pages only through its events. `opened` is empty, or holds
    // each path's file, opened and checked by the caller: the job then sends those files, whatever
    // the paths name by then.
    virtual void spawn_upload(AppHandle& app, std::string job_id, std::vector<std::string> paths,
                              std::vector<UniqueFd> opened, std::string privacy,
                              std::optional<std::string> title,
                              std::optional<std::string> description,
                              std::optional<std::string> post_type) = 0;
};

}  // namespace zorvo
