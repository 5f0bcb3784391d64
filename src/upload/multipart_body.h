#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/unique_fd.h"
#include "http/http_client.h"

namespace zorvo {

// The file name as it goes into a part header: the path's last component as UTF-8 (invalid
// sequences become U+FFFD), with the quote, CR and LF percent-encoded so a name can never end
// the parameter or the header line.
std::string multipart_file_name(const std::string& path);

// A multipart/form-data body with one part "file" per path, streamed from the files. Every file
// is opened and checked before the first byte is produced, so a missing file or one that is not a
// regular file (a folder, a pipe, a device) fails before anything is sent; a file whose size
// changes while it is sent aborts the request. `opened` is empty, or holds each path's file
// already open: those are sent, and the paths only name the parts.
class MultipartBody final : public RequestBody {
  public:
    static Result<std::shared_ptr<MultipartBody>> open(const std::vector<std::string>& paths,
                                                       const std::vector<UniqueFd>& opened = {});
    // With a fixed boundary, for tests.
    static Result<std::shared_ptr<MultipartBody>> open(const std::vector<std::string>& paths,
                                                       const std::vector<UniqueFd>& opened,
                                                       std::string boundary);
    ~MultipartBody() override;

    const std::string& boundary() const { return boundary_; }
    std::string content_type() const { return "multipart/form-data; boundary=" + boundary_; }
    uint64_t size() const override { return size_; }
    Result<size_t> read(char* buffer, size_t capacity) override;
    bool rewind() override {
        piece_ = 0;
        offset_ = 0;
        return true;
    }

  private:
    struct Piece {
        std::string text;  // used when fd < 0
        int fd = -1;
        uint64_t length = 0;
        std::string name;  // the file's name, for errors
    };
    MultipartBody() = default;

    std::string boundary_;
    std::vector<Piece> pieces_;
    uint64_t size_ = 0;
    size_t piece_ = 0;
    uint64_t offset_ = 0;
};

}  // namespace zorvo
