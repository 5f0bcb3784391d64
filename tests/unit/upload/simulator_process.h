#pragma once

#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.h"
#include "http/curl_http_client.h"
#include "http/text_body.h"
#include "support/child_process.h"
#include "upload/api_http_options.h"
#include "upload/api_request.h"

namespace zorvo::testing {

// The Tavix API simulator as a child process on an ephemeral port, stopped with the object.
class SimulatorProcess {
  public:
    explicit SimulatorProcess(std::vector<std::string> keys, std::vector<std::string> extra = {}) {
        // The system's Python: a version-manager shim on PATH would add its start-up time to
        // every test.
        std::string python =
            ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        std::vector<std::string> args = {
            python, ZORVO_SOURCE_DIR "/tests/fakes/tavix_simulator/tavix_simulator.py", "--port",
            "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        for (const auto& key : keys) {
            args.push_back("--key");
            args.push_back(key);
        }
        process_ = ChildProcess(args, ChildOptions::reading_output());
        // A generous deadline: it only tells a loaded machine from a simulator that never
        // started.
        std::string line = process_.read_line(std::chrono::seconds(60)).value_or("");
        const std::string prefix = "listening ";
        if (line.rfind(prefix, 0) != 0) throw std::runtime_error("simulator did not start");
        url = line.substr(prefix.size());
    }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // A control call; the simulator answers JSON.
    Json control(const std::string& path, const Json& body = Json::object()) {
        auto payload = std::make_shared<TextBody>(dump_compact(body));
        auto sent = new_api_request(client_, "POST", url + path)
                        .with_header("Content-Type", "application/json")
                        .with_body(payload)
                        .send();
        if (!sent || sent->status != 200) throw std::runtime_error("control call failed " + path);
        return parse_json(sent->body)->value;
    }
    void script(const std::string& route, Json responses) {
        control("/__sim/script", {{"route", route}, {"responses", std::move(responses)}});
    }
    Json requests() { return control("/__sim/requests")["requests"]; }
    Json violations() { return control("/__sim/requests")["violations"]; }

    std::string url;

  private:
    ChildProcess process_;
    std::shared_ptr<HttpClient> client_ = make_curl_http_client(api_http_options());
};

}  // namespace zorvo::testing
