#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zorvo {

// How one HTTP client talks to its servers. Every client checks certificates and host names and
// speaks only https, or plain http to this computer when `allow_loopback_http` is set; the rest
// differs by user.
struct HttpClientOptions {
    // Plain http to a loopback host (a local stand-in server); never to anything else.
    bool allow_loopback_http = false;
    // Redirects followed for GET and HEAD, each to an address the rule above allows, without the
    // caller's headers. 0 reads a 3xx like any other answer.
    int max_redirects = 0;
    std::chrono::milliseconds connect_timeout{15000};
    // A transfer moving fewer than `low_speed_bytes` a second, averaged over the last
    // `low_speed_window`, has stalled and ends with an error: a server that drips its answer a
    // few bytes at a time keeps its caller waiting no longer than one that sends nothing.
    long low_speed_bytes = 1024;
    std::chrono::seconds low_speed_window{60};
    // Once a request's body went out whole, the server may still be taking it in before it
    // answers: the answer is awaited this much longer for each 100 MiB of the body (answer_wait).
    std::chrono::seconds answer_wait_per_100_mib{0};
    // The longest a call may take, from its start to its answer's last byte, however it moves: a
    // server that keeps a call moving just above the stall limit lets its caller go all the same.
    std::chrono::seconds total_timeout{60};
    // Added to `total_timeout` for each 100 MiB of a request's body (total_timeout_for), so that a
    // large upload over a slow link is not cut off.
    std::chrono::seconds total_timeout_per_100_mib{0};
    // Dot segments of the path go out as written instead of being resolved by the client.
    bool path_as_written = false;
    // CA bundle to trust instead of the system's (tests); empty for the system's.
    std::string ca_file;
};

// How long the answer to a request whose body of `body_bytes` went out whole may take to begin:
// the stall window, and `answer_wait_per_100_mib` for each 100 MiB of the body.
std::chrono::seconds answer_wait(const HttpClientOptions& options, uint64_t body_bytes);

// The longest a call whose request has a body of `body_bytes` may take: `total_timeout`, and
// `total_timeout_per_100_mib` for each 100 MiB of the body.
std::chrono::seconds total_timeout_for(const HttpClientOptions& options, uint64_t body_bytes);

}  // namespace zorvo
