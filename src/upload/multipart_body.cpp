/*
 * Builds a multipart/form-data body as a list of pieces. Each file gives three pieces: a header
 * text, a piece backed by a file descriptor, and a CRLF. A closing boundary piece comes last. The
 * total size is summed once at open, so Content-Length is known before sending. read walks the
 * pieces with piece_ and offset_, copying text or pread-ing from the body's own descriptors, and
 * rewind only resets those two counters. The destructor closes every descriptor the pieces hold.
 */
#include "upload/multipart_body.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "upload/api_request.h"

namespace zorvo {

namespace {

// Produces "zorvo-" plus 32 hex digits; each digit is device() % 16 used as an index into kDigits.
std::string random_boundary() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::random_device device;
    std::string out = "zorvo-";
    for (int i = 0; i < 32; ++i) out.push_back(kDigits[device() % 16]);
    return out;
}

}  // namespace

std::string multipart_file_name(const std::string& path) {
    // filename() drops the directories: "/tmp/a\"b.png" becomes a"b.png, and the loop below turns
    // it into a%22b.png.
    std::string name = lossy_utf8(std::filesystem::path(path).filename().string());
    std::string out;
    for (char c : name) {
        if (c == '"') {
            out += "%22";
        } else if (c == '\r') {
            out += "%0D";
        } else if (c == '\n') {
            out += "%0A";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

Result<std::shared_ptr<MultipartBody>> MultipartBody::open(const std::vector<std::string>& paths,
                                                           const std::vector<UniqueFd>& opened) {
    return open(paths, opened, random_boundary());
}

Result<std::shared_ptr<MultipartBody>> MultipartBody::open(const std::vector<std::string>& paths,
                                                           const std::vector<UniqueFd>& opened,
                                                           std::string boundary) {
    // `opened` is either empty, meaning open by path, or holds exactly one descriptor per path; a
    // mismatch is refused before any descriptor is made.
    if (!opened.empty() && opened.size() != paths.size()) {
        return AppError::io("the opened files do not match the paths");
    }
    // Plain new is used because the constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<MultipartBody> body(new MultipartBody());
    body->boundary_ = std::move(boundary);
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        // Non-blocking so that a named pipe cannot stall the open; regular files ignore it. An
        // opened file gets a descriptor of the body's own, read at its own offsets.
        int fd = opened.empty() ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)
                                : ::fcntl(opened[i].get(), F_DUPFD_CLOEXEC, 0);
        // On an early return, descriptors already stored in earlier pieces are closed by the
        // body's destructor when `body` is dropped; the current fd is not stored yet, so the
        // branches below close it themselves.
        if (fd < 0) return error_from_errno(errno);
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            // errno is saved first because close() may overwrite it.
            int saved = errno;
            ::close(fd);
            return error_from_errno(saved);
        }
        // Only a regular file has an st_size that matches the bytes read, and that size becomes
        // the piece length and part of Content-Length.
        if (!S_ISREG(info.st_mode)) {
            ::close(fd);
            return AppError::io(std::string(S_ISDIR(info.st_mode) ? "is a folder, not a file: "
                                                                  : "not a regular file: ") +
                                lossy_utf8(path));
        }
        Piece head;
        head.text = "--" + body->boundary_ +
                    "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                    multipart_file_name(path) + "\"\r\n\r\n";
        head.length = head.text.size();
        Piece file;
        file.fd = fd;
        file.length = static_cast<uint64_t>(info.st_size);
        file.name = lossy_utf8(std::filesystem::path(path).filename().string());
        Piece tail;
        tail.text = "\r\n";
        tail.length = 2;
        body->pieces_.push_back(std::move(head));
        body->pieces_.push_back(std::move(file));
        body->pieces_.push_back(std::move(tail));
    }
    Piece end;
    end.text = "--" + body->boundary_ + "--\r\n";
    end.length = end.text.size();
    body->pieces_.push_back(std::move(end));
    // size_ is the sum of all pieces: one 100-byte file gives its header length + 100 + 2 + the
    // closing line's length.
    for (const Piece& piece : body->pieces_) body->size_ += piece.length;
    return body;
}

MultipartBody::~MultipartBody() {
    for (Piece& piece : pieces_) {
        if (piece.fd >= 0) ::close(piece.fd);
    }
}

// Fills the buffer across piece boundaries. It returns less than capacity only when every piece is
// used up, and 0 then means the body has ended.
Result<size_t> MultipartBody::read(char* buffer, size_t capacity) {
    size_t filled = 0;
    while (filled < capacity && piece_ < pieces_.size()) {
        Piece& piece = pieces_[piece_];
        uint64_t left = piece.length - offset_;
        // A piece is left only after all its bytes are out; for a file, its current size is
        // checked against the length counted at open.
        if (left == 0) {
            if (piece.fd >= 0) {
                // A file that grew since it was opened would no longer match Content-Length.
                struct stat info {};
                if (::fstat(piece.fd, &info) == 0 &&
                    static_cast<uint64_t>(info.st_size) != piece.length) {
                    return AppError::io("file changed while it was uploaded: " + piece.name);
                }
            }
            ++piece_;
            offset_ = 0;
            continue;
        }
        // Bounded both by what is left of the piece and by the free space in the buffer.
        size_t want = static_cast<size_t>(std::min<uint64_t>(left, capacity - filled));
        if (piece.fd < 0) {
            piece.text.copy(buffer + filled, want, static_cast<size_t>(offset_));
            filled += want;
            offset_ += want;
            continue;
        }
        // pread at the body's own offset leaves the descriptor's file position untouched, so
        // rewind needs no seek.
        ssize_t got = ::pread(piece.fd, buffer + filled, want, static_cast<off_t>(offset_));
        if (got < 0) {
            // Retries the same position with the same request.
            if (errno == EINTR || errno == EAGAIN) continue;
            return error_from_errno(errno);
        }
        // End of file before `length` bytes means the file shrank after it was opened.
        if (got == 0) return AppError::io("file changed while it was uploaded: " + piece.name);
        filled += static_cast<size_t>(got);
        offset_ += static_cast<uint64_t>(got);
    }
    return filled;
}

}  // namespace zorvo
