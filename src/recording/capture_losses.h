#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zorvo {

struct SessionControl;

// What a recording's capture lost on a busy machine: frames grabbed that its encoder had no room
// for, and frame times that passed before the grab could be made.
struct CaptureLosses {
    uint64_t kept = 0;
    uint64_t dropped = 0;
    uint64_t missed = 0;
    uint64_t lost() const { return dropped + missed; }
    uint64_t frames() const { return kept + lost(); }
};

CaptureLosses capture_losses(const SessionControl& control);

// The log's line of a recording's frames: how many were kept, and how many were lost and why.
std::string losses_log_line(const CaptureLosses& losses);

// What the user is told of the losses once the recording has been finished; none while they are
// too few to be seen.
std::optional<std::string> losses_notice(const CaptureLosses& losses);

}  // namespace zorvo
