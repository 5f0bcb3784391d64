#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvo::testing {

// A stand-in for the Discord client's local socket "discord-ipc-N" in a test folder. It serves
// one connection at a time and records every frame it receives, byte for byte.
class FakeDiscordPeer {
  public:
    // How the peer answers the handshake.
    enum class Reply {
        Ready,          // op 1, a READY dispatch
        ErrorObject,    // op 2, {"code":4000,"message":"x"}
        Truncated,      // announces 50 bytes, sends 10, closes
        NotJson,        // a complete frame whose payload is not JSON
        InvalidUtf8,    // a complete frame whose payload is not UTF-8
        JunkAfterNul,   // a JSON object, then a NUL byte and text that is not JSON
        HugeLength,     // announces 0xFFFFFFF0 bytes and sends nothing more
        Silent,         // reads the handshake, never answers
        CloseOnAccept,  // closes the connection as soon as it is accepted
    };

    struct Frame {
        int connection = 0;  // 1 for the first accepted connection
        std::string header;  // the 8 raw header bytes
        uint32_t opcode = 0;
        std::string payload;  // raw bytes
    };

    FakeDiscordPeer(const std::filesystem::path& dir, int index, Reply reply = Reply::Ready);
    ~FakeDiscordPeer();
    FakeDiscordPeer(const FakeDiscordPeer&) = delete;
    FakeDiscordPeer& operator=(const FakeDiscordPeer&) = delete;

    // After this many frames on a connection (handshake included) the peer closes it.
    void close_after_frames(int count) { close_after_ = count; }
    // Answers each SET_ACTIVITY with a reply of this many bytes, which the client must drain.
    void echo_replies(size_t bytes) { echo_bytes_ = bytes; }

    std::vector<Frame> frames() const;
    int connections() const;
    // Waits until at least `count` frames arrived (or a generous limit passed, for a failing
    // test); returns whether they did.
    bool wait_for_frames(size_t count) const;
    // Waits until the current connection has ended (client closed it).
    bool wait_for_disconnects(int count) const;

  private:
    void serve();
    void handle(int fd, int connection);
    bool answer_handshake(int fd);

    std::filesystem::path path_;
    Reply reply_;
    int listener_ = -1;
    int wake_pipe_[2] = {-1, -1};
    std::atomic<int> close_after_{0};
    std::atomic<size_t> echo_bytes_{0};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Frame> frames_;
    int connections_ = 0;
    int disconnects_ = 0;
    std::thread thread_;
};

// Leaves a socket file nobody listens on: connecting to it is refused.
void make_stale_discord_socket(const std::filesystem::path& dir, int index);

// The frame bytes a client must send: header of opcode and length, then the payload.
std::string discord_frame_bytes(uint32_t opcode, const std::string& payload);

}  // namespace zorvo::testing
