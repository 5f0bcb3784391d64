/*
 * Accepts connections and holds each client until it is readable or its deadline passes, all in
 * one poll loop. Each pass polls the listener, the wake descriptor and every waiting client, with
 * a timeout of the nearest deadline. Any event on the wake descriptor ends the loop and closes
 * every client still waiting.
 */
#include "platform/linux/deadline_accept_loop.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/log.h"

namespace zorvo {

namespace {

void accept_new(const DeadlineAcceptLoop& loop, std::vector<WaitingClient>& waiting) {
    while (true) {
        int fd = ::accept4(loop.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;  // none left (or none to take now); the loop polls again
        }
        // When the list is full, the oldest client goes to on_give_way and is dropped, so a new
        // connection always gets a place.
        if (waiting.size() >= loop.max_waiting) {
            loop.on_give_way(waiting.front());
            waiting.erase(waiting.begin());
        }
        waiting.push_back({fd, {}, std::chrono::steady_clock::now() + loop.client_deadline});
    }
}

}  // namespace

void run_deadline_accept_loop(const DeadlineAcceptLoop& loop) {
    using Clock = std::chrono::steady_clock;
    std::vector<WaitingClient> waiting;  // oldest first
    std::vector<pollfd> fds;
    while (true) {
        fds.assign({{loop.listener, POLLIN, 0}, {loop.wake, POLLIN, 0}});
        int timeout_ms = -1;
        Clock::time_point now = Clock::now();
        for (const WaitingClient& client : waiting) {
            fds.push_back({client.fd, POLLIN, 0});
            auto left = std::chrono::ceil<std::chrono::milliseconds>(client.deadline - now);
            // Rounding up and clamping at zero means a passed deadline polls without blocking, and
            // one 0.2 ms away waits 1 ms instead of spinning at 0.
            int left_ms = int(std::max<int64_t>(0, left.count()));
            if (timeout_ms < 0 || left_ms < timeout_ms) timeout_ms = left_ms;
        }
        if (::poll(fds.data(), fds.size(), timeout_ms) < 0) {
            if (errno == EINTR) continue;
            log_line(loop.failure_text + std::strerror(errno));
            break;
        }
        if (fds[1].revents != 0) break;
        now = Clock::now();
        std::vector<WaitingClient> still;
        for (size_t i = 0; i < waiting.size(); ++i) {
            WaitingClient& client = waiting[i];
            // Client i sits at fds[i + 2], after the listener and wake. A client for which
            // on_readable returns false leaves the list without being closed here; one that
            // returns true stays, still subject to its deadline.
            if (fds[i + 2].revents != 0 && !loop.on_readable(client)) continue;
            if (now >= client.deadline) {
                ::close(client.fd);  // overdue: a slow client must not keep its place
                continue;
            }
            still.push_back(std::move(client));
        }
        waiting = std::move(still);
        if (fds[0].revents != 0) accept_new(loop, waiting);
    }
    for (const WaitingClient& client : waiting) ::close(client.fd);
}

}  // namespace zorvo
