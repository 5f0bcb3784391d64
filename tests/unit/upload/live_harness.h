#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "commands/all_commands.h"
#include "core/atomic_file.h"
#include "http/curl_http_client.h"
#include "simulator_process.h"
#include "support/fake_app.h"
#include "upload/api_http_options.h"
#include "upload/secret_box.h"
#include "upload/tavix_context.h"
#include "upload/upload_job.h"

namespace zorvo::testing {

inline AppHandle& with_tavix(AppHandle& handle, TavixContext& context) {
    handle.tavix = &context;
    return handle;
}

// A FakeApp whose uploads, HTTP and key protection are the real ones, talking to the service at
// `api_base_url` (a simulator, or a proxy in front of one).
struct LiveHarness {
    explicit LiveHarness(std::string api_base_url, HttpClientOptions options = api_http_options())
        : http(std::move(options)), context{std::move(api_base_url), http, keys, {}} {}
    explicit LiveHarness(SimulatorProcess& simulator,
                         HttpClientOptions options = api_http_options())
        : LiveHarness(simulator.url, std::move(options)) {}

    Result<Json> call(const std::string& name, Json args = Json::object()) {
        const CommandBody* body = table.find(name);
        EXPECT_NE(body, nullptr) << name;
        return (*body)(handle, CommandArgs(name, std::move(args)));
    }
    // The text the user is shown for a command that failed: the upload's "upload-failed"
    // message, or the command's error; "(no failure)" when it did not fail.
    std::string failure_shown(const std::string& name, Json args) {
        auto result = call(name, std::move(args));
        if (name != "upload_file") return result ? "(no failure)" : fmt_error(result.error());
        EXPECT_TRUE(result.ok()) << fmt_error(result.error());
        auto events = app.events.events();
        if (events.empty() || events.back().name != "upload-failed") return "(no failure)";
        return parse_json(events.back().payload)->value["message"];
    }
    std::string file(const std::string& name, std::string_view content) {
        auto path = app.temp / name;
        EXPECT_TRUE(write_file_atomically(path, content).ok());
        return path.string();
    }
    Json last_event(std::string_view name) {
        for (auto& e : app.events.events()) {
            if (e.name == name) return parse_json(e.payload)->value;
        }
        return Json();
    }

    CurlHttpClientFactory http;
    MemorySecretStore secrets;
    KeyProtector keys{secrets};
    TavixContext context;
    TavixUploadService uploads;
    FakeApp app{nullptr, &uploads};
    AppHandle& handle = with_tavix(app.handle(), context);
    CommandTable table = build_command_table();
};

}  // namespace zorvo::testing
