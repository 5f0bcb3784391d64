#pragma once

#include <optional>
#include <string>

namespace zorvo {

struct AppHandle;

// The capture toast of a one-file upload follows the sign-in, as the main page's upload
// indicators do: it shows "uploading" only while someone is signed in, a sign-in while the job
// still runs brings it back, and the job's end is sent to it either way.

// The job has started: the toast is shown with "uploading" and remembered for a later sign-in.
void show_upload_toast(AppHandle& app, const std::string& job_id, const std::string& path);

// The job has ended with `status` ("uploaded" or "failed"): the toast is told, without being
// shown again, and no sign-in brings the job back.
void end_upload_toast(AppHandle& app, const std::string& job_id, const std::string& path,
                      const std::string& status, std::optional<std::string> url);

// Nobody is signed in any more: while a one-file upload runs, the toast is told to take its
// "uploading" status off the screen. Without one nothing is sent.
void upload_toast_signed_out(AppHandle& app);

// Someone has signed in: the toast of the last one-file upload still running comes back.
void upload_toast_signed_in(AppHandle& app);

}  // namespace zorvo
