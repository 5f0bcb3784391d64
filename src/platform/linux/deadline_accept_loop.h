#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace zorvo {

// A connection that was accepted and has not been taken by its server yet.
struct WaitingClient {
    int fd = -1;
    // What it sent so far; the server's reader fills it.
    std::string received;
    std::chrono::steady_clock::time_point deadline;
};

// A listening socket served on one thread, each new connection waiting with a deadline of its
// own until the server has read why it came, so a client that says nothing cannot hold it.
struct DeadlineAcceptLoop {
    // Non-blocking.
    int listener = -1;
    // Readable once the loop is to end.
    int wake = -1;
    // How long a client may take; one still waiting then is closed.
    std::chrono::milliseconds client_deadline{0};
    // How many may wait at once; past it the oldest gives way.
    size_t max_waiting = 1;
    // Reads what a waiting client sent; false once it took the client's descriptor (answered,
    // handed on or closed).
    std::function<bool(WaitingClient&)> on_readable;
    // Takes the descriptor of the oldest client when it gives way to a new one.
    std::function<void(WaitingClient&)> on_give_way;
    // Starts the log line of a wait that failed, which ends the loop.
    std::string failure_text;
};

// Serves until `wake` is readable; every client still waiting then is closed.
void run_deadline_accept_loop(const DeadlineAcceptLoop& loop);

}  // namespace zorvo
