#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/http_client.h"
#include "support/fake_app.h"
#include "upload/secret_box.h"
#include "upload/tavix_context.h"

namespace zorvo::testing {

// A request as the fake service saw it, body included.
struct SentRequest {
    std::string method;
    std::string url;
    HeaderList headers;
    std::string body;
    bool has_body = false;
    const HttpClient* client = nullptr;

    // The value of the one header of that name, or "<absent>".
    std::string header(std::string_view name) const {
        for (const auto& [n, v] : headers) {
            if (n == name) return v;
        }
        return "<absent>";
    }
};

inline HttpResponse answer(long status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// The service behind every fake client: answers from a queue (200 {} when empty) or a handler,
// and keeps a log of what it received.
class FakeService {
  public:
    std::function<Result<HttpResponse>(const SentRequest&)> handler;

    void push(Result<HttpResponse> response) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(response));
    }
    std::vector<SentRequest> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    size_t count() const { return sent().size(); }

    Result<HttpResponse> receive(SentRequest request) {
        std::function<Result<HttpResponse>(const SentRequest&)> handle;
        Result<HttpResponse> reply = answer(200, "{}");
        {
            std::lock_guard lock(mutex_);
            sent_.push_back(request);
            handle = handler;
            if (!handle && !queue_.empty()) {
                reply = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        if (handle) return handle(request);
        return reply;
    }

  private:
    mutable std::mutex mutex_;
    std::deque<Result<HttpResponse>> queue_;
    std::vector<SentRequest> sent_;
};

class FakeHttpClient final : public HttpClient {
  public:
    explicit FakeHttpClient(FakeService& service) : service_(service) {}
    Result<HttpResponse> send(const HttpRequest& request) override {
        SentRequest seen{request.method, request.url, request.headers, {}, false, this};
        if (request.body) {
            seen.has_body = true;
            char buffer[4096];
            while (true) {
                auto got = request.body->read(buffer, sizeof buffer);
                if (!got) return got.error();
                if (*got == 0) break;
                seen.body.append(buffer, *got);
            }
            if (seen.body.size() != request.body->size()) {
                return AppError::http("body size differs from its announced length");
            }
        }
        return service_.receive(std::move(seen));
    }

  private:
    FakeService& service_;
};

class FakeHttpFactory final : public HttpClientFactory {
  public:
    explicit FakeHttpFactory(FakeService& service) : service_(service) {}
    std::shared_ptr<HttpClient> create() override {
        return std::make_shared<FakeHttpClient>(service_);
    }

  private:
    FakeService& service_;
};

inline constexpr const char* kBaseUrl = "https://api.tavix.test";

// The service's answer to GET /users/@me for a signed-in user.
inline constexpr const char* kMe =
    R"({"user":{"id":"u1","username":"ana","limits":{"plan":"plus","usage":{"used":5,"quota":100,"resetsInSeconds":60}},"theme":"t1"}})";

// A FakeApp wired to the fake service, with keys protected under an in-memory keyring.
struct UploadHarness {
    FakeApp app;
    FakeService service;
    FakeHttpFactory factory{service};
    MemorySecretStore secrets;
    KeyProtector keys{secrets};
    TavixContext context{kBaseUrl, factory, keys, {}};

    explicit UploadHarness(TaskRuntime* runtime = nullptr, UploadService* uploads = nullptr)
        : app(runtime, uploads) {
        app.handle().tavix = &context;
    }
    AppHandle& handle() { return app.handle(); }
    std::filesystem::path key_file() const {
        return app.temp / "config" / "app.zorvo.capture" / "tavix-key";
    }
};

}  // namespace zorvo::testing
