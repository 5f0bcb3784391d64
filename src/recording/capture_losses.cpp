/*
 * Turns a capture session's frame counters into one tally of kept, dropped and missed frames, then
 * into a log line and, once at least a percent of frames were lost, a notice for the user.
 */
#include "recording/capture_losses.h"

#include "capture/capture_session.h"

namespace zorvo {
namespace {

// A few late grabs on a busy desktop go unseen; a lost percent of the frames shows as stutter.
constexpr uint64_t kNoticedLossPercent = 1;

}  // namespace

CaptureLosses capture_losses(const SessionControl& control) {
    return {control.frames_encoded.load(), control.frames_dropped.load(),
            control.frames_missed.load()};
}

std::string losses_log_line(const CaptureLosses& losses) {
    return "[recording] " + std::to_string(losses.kept) + " of " + std::to_string(losses.frames()) +
           " frames kept: " + std::to_string(losses.dropped) +
           " dropped while the encoder was behind, " + std::to_string(losses.missed) +
           " not grabbed in time while the machine was busy";
}

std::optional<std::string> losses_notice(const CaptureLosses& losses) {
    // Stays quiet below one percent: 5 lost of 600 frames gives 500 < 600, so no notice, while 6
    // lost gives 600 and is told. The zero check keeps the division below from seeing zero frames.
    if (losses.lost() == 0 || losses.lost() * 100 < losses.frames() * kNoticedLossPercent) {
        return std::nullopt;
    }
    return "The recording dropped " + std::to_string(losses.lost()) + " of its " +
           std::to_string(losses.frames()) + " frames (" +
           std::to_string(losses.lost() * 100 / losses.frames()) +
           " %): the computer was too busy to keep up.";
}

}  // namespace zorvo
