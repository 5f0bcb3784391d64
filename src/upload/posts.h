#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "core/url_encode.h"
#include "upload/api_session.h"

namespace zorvo {

struct AppHandle;

// The answer of GET /posts/<code> as the PostDetails object, read strictly.
Result<Json> post_details_from_answer(const Json& document);

// GET /posts/<code>; an empty code is refused before anything is sent.
Result<Json> fetch_post(AppHandle& app, const SessionCopy& session, std::string_view code);

Result<Json> get_post(AppHandle& app, std::string_view code);

struct PostEdit {
    std::string code;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> privacy;
};
Result<Json> edit_upload(AppHandle& app, const PostEdit& edit);
Status delete_upload_file(AppHandle& app, const SessionCopy& session, std::string_view file_name);
Result<Json> delete_post(AppHandle& app, std::string_view code);
Result<Json> delete_upload(AppHandle& app, std::string_view file_name);

}  // namespace zorvo
