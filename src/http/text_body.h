#pragma once

#include <algorithm>
#include <string>

#include "http/http_client.h"

namespace zorvo {

// A request body held whole in memory, read out in the pieces the client asks for.
class TextBody final : public RequestBody {
  public:
    explicit TextBody(std::string text) : text_(std::move(text)) {}
    uint64_t size() const override { return text_.size(); }
    Result<size_t> read(char* buffer, size_t capacity) override {
        size_t count = std::min(capacity, text_.size() - offset_);
        text_.copy(buffer, count, offset_);
        offset_ += count;
        return count;
    }
    bool rewind() override {
        offset_ = 0;
        return true;
    }

  private:
    std::string text_;
    size_t offset_ = 0;
};

}  // namespace zorvo
