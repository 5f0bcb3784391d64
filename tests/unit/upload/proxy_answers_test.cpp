// The upload client behind a real nginx, as the service runs: the proxy's own error pages are no
// words for a user, so the user is told the status in words and, for a call that may change
// something, whether it may have gone through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live_harness.h"
#include "simulator_process.h"
#include "support/nginx_proxy.h"
#include "upload/api_session.h"

namespace zorvo {
namespace {

using testing::LiveHarness;
using testing::NginxProxy;
using testing::SimulatorProcess;

constexpr const char* kKey = "key-that-is-never-logged";

TEST(BehindAProxy, TheProxysErrorPagesAreToldInWords) {
    SimulatorProcess simulator({kKey});
    const std::string service = simulator.url + "/";
    // /down/: the service cannot be reached (502); /slow/: the service takes longer than the
    // proxy waits (504); /small/: the proxy takes no body over 1 KiB (413).
    NginxProxy proxy(
        "location /down/ { proxy_pass http://unix:$TEMP/nobody-listens.sock:/; }\n"
        "location /slow/ { proxy_read_timeout 1s; proxy_pass " +
        service +
        "; }\n"
        "location /small/ { client_max_body_size 1k; proxy_pass " +
        service + "; }");

    struct Call {
        std::string route;
        std::string name;
        Json args;
        // What the user is told after the status, for a call that may change something.
        std::string may_have_gone_through;
    };
    LiveHarness files(simulator);
    const Call upload{"POST /upload",
                      "upload_file",
                      {{"paths", {files.file("a.png", std::string(16 * 1024, 'p'))}}},
                      "; the upload may have gone through; check the gallery before sending it "
                      "again"};
    const Call gallery{"GET /uploads", "list_gallery", {{"force", true}}, ""};
    const Call usage{"GET /usage-history", "get_usage_history", Json::object(), ""};
    const Call edit{"PATCH /editUpload",
                    "edit_upload",
                    {{"code", "c1"}, {"title", "New"}},
                    "; the post edit may have gone through; check the post before changing it "
                    "again"};
    const Call removal{"DELETE /deleteUpload",
                       "delete_upload",
                       {{"filename", "a.png"}},
                       "; the deletion may have gone through; check the gallery before deleting "
                       "it again"};
    const std::string bad_gateway =
        "the service's gateway got no valid answer from the service (502)";
    const std::string timed_out = "the service's gateway timed out (504)";
    struct Case {
        const Call& call;
        std::string prefix;
        long status;
        std::string shown;
    };
    std::vector<Case> cases;
    for (const Call* call : {&upload, &gallery, &usage, &edit, &removal}) {
        cases.push_back({*call, "/down", 502, bad_gateway + call->may_have_gone_through});
        cases.push_back({*call, "/slow", 504, timed_out + call->may_have_gone_through});
    }
    cases.push_back({upload, "/small", 413,
                     "the upload is too large for the server (413) and did not go through"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.call.name + " through " + c.prefix);
        simulator.control("/__sim/reset");
        simulator.script(c.call.route, Json::array({{{"mode", "hang"}}}));
        LiveHarness h(proxy.origin() + c.prefix);
        install_api_session(h.handle, kKey);
        ::testing::internal::CaptureStderr();
        const std::string shown = h.failure_shown(c.call.name, c.call.args);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(shown, c.shown);
        // The log keeps what was asked and what came back, never the key.
        const std::string method = c.call.route.substr(0, c.call.route.find(' '));
        const std::string url = proxy.origin() + c.prefix + c.call.route.substr(method.size() + 1);
        EXPECT_NE(log.find(method + " " + url), std::string::npos) << log;
        EXPECT_NE(log.find(std::to_string(c.status)), std::string::npos) << log;
        EXPECT_EQ(log.find(kKey), std::string::npos) << log;
        // A timed-out call had reached the service; the others had not.
        EXPECT_EQ(simulator.requests().size(), c.status == 504 ? 1u : 0u);
    }
    EXPECT_EQ(simulator.violations(), Json::array());
}

}  // namespace
}  // namespace zorvo
