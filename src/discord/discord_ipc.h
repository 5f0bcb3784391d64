#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/result.h"

namespace zorvo {

// Discord frames carry JSON whose keys are written in ascending byte order at every level:
// nlohmann's plain json keeps its objects in a std::map, which gives exactly that.
using DiscordJson = nlohmann::json;

inline constexpr uint32_t kOpHandshake = 0;
inline constexpr uint32_t kOpFrame = 1;
inline constexpr uint32_t kOpClose = 2;

// A reply longer than this is not Discord's; refusing it keeps a hostile peer from making us
// allocate whatever it announces.
inline constexpr uint32_t kMaxReplyLength = 1 << 20;

struct DiscordIpcOptions {
    // Folders searched for the sockets "discord-ipc-0" to "discord-ipc-9", in order of preference.
    std::vector<std::filesystem::path> socket_dirs;
    // The longest a connect (handshake included) or a single frame write may take.
    std::chrono::milliseconds timeout{2500};
};

// One connection to the local Discord client. Releasing it closes the socket.
class DiscordClient {
  public:
    explicit DiscordClient(std::string app_id) : app_id_(std::move(app_id)) {}
    ~DiscordClient();
    DiscordClient(DiscordClient&& other) noexcept;
    DiscordClient& operator=(DiscordClient&& other) noexcept;
    DiscordClient(const DiscordClient&) = delete;
    DiscordClient& operator=(const DiscordClient&) = delete;

    const std::string& app_id() const { return app_id_; }
    bool has_socket() const { return fd_ >= 0; }

  private:
    friend Status connect_discord_client(DiscordClient&, const DiscordIpcOptions&);
    friend Status send_frame(DiscordClient&, uint32_t, const DiscordJson&);
    void adopt(int fd, std::chrono::milliseconds timeout);

    std::string app_id_;
    int fd_ = -1;
    std::chrono::milliseconds timeout_{2500};
};

DiscordClient new_discord_client(std::string app_id);

// Opens the first socket that accepts (number 0 first, each number in every folder), sends the
// handshake and reads one complete UTF-8 JSON reply. Once a socket has accepted, no other is
// tried. The whole exchange is bounded by the timeout.
Status connect_discord_client(DiscordClient& client, const DiscordIpcOptions& options);

// Writes one frame of compact JSON. Bytes Discord sent since the last write are read and
// dropped first, so its answers never fill the socket.
Status send_frame(DiscordClient& client, uint32_t opcode, const DiscordJson& payload);

// Sends the close frame; its failure is ignored. The caller then releases the client.
void close_discord_client(DiscordClient& client);

// The 8-byte header and the payload of one frame.
std::string encode_frame(uint32_t opcode, std::string_view payload);

struct FrameHeader {
    uint32_t opcode = 0;
    uint32_t length = 0;
};

// The opcode and payload length of a frame's 8-byte header (both little-endian). A length past
// kMaxReplyLength is refused before anything is allocated for it.
Result<FrameHeader> read_frame_header(std::string_view header);

// Accepts the payload of a handshake reply: well-formed UTF-8 holding one JSON value.
Status check_handshake_reply(std::string_view payload);

// {"client_id": app_id, "v": 1}
DiscordJson handshake_payload(const std::string& app_id);

// The SET_ACTIVITY command with a fresh version-4 UUID as nonce; null activity clears it.
DiscordJson set_activity_command(const DiscordJson& activity, int64_t pid);

// A random version-4 UUID in lower-case hex, 8-4-4-4-12.
std::string new_uuid_v4();

// The default socket folders: $XDG_RUNTIME_DIR, $TMPDIR, $TMP, $TEMP, then /tmp (unset, empty
// and relative values skipped), each followed by its Flatpak and Snap sub-folders.
std::vector<std::filesystem::path> default_discord_socket_dirs();

}  // namespace zorvo
