/*
 * Stands in for uploads. Each spawn_upload ignores its files and options and posts "upload-failed"
 * for the job from a runtime task, so the call returns first; app must outlive that task.
 */
#include "app/placeholder_services.h"

#include "app/app_handle.h"
#include "app/events.h"

namespace zorvo {

void UnavailableUploadService::spawn_upload(AppHandle& app, std::string job_id,
                                            std::vector<std::string>, std::string,
                                            std::optional<std::string>, std::optional<std::string>,
                                            std::optional<std::string>) {
    app.runtime.spawn([&app, job_id = std::move(job_id)] {
        emit_message_event(app, "upload-failed", {job_id, "Add your API key before uploading."});
    });
}

}  // namespace zorvo
