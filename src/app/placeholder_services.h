#pragma once

#include "app/upload_service.h"

namespace zorvo {

// The upload client until the hosting service's client is part of the program: every upload
// fails at once with the sign-in hint, so the pages show a clear reason.
class UnavailableUploadService final : public UploadService {
  public:
    void spawn_upload(AppHandle& app, std::string job_id, std::vector<std::string> paths,
                      std::string privacy, std::optional<std::string> title,
                      std::optional<std::string> description,
                      std::optional<std::string> post_type) override;
};

}  // namespace zorvo
