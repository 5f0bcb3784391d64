#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zorvo::testing {

// Plays a short 1 kHz beep to the default sound output and turns the whole screen white for the
// same moments: each beep starts when the picture turns white, as far as the sound server can
// tell (its reported playback latency is waited out before painting). The screen is black
// otherwise. Blocks until every pair has been played.
struct FlashAndBeepResult {
    bool ok = false;
    std::string error;
    // For each pair, how long after the flash its beep really began, in seconds (negative:
    // before): a busy machine wakes the painter late, and the sound server tells when the beep
    // plays.
    std::vector<double> beep_after_flash;
    // When each flash was painted and each beep began to play, on the steady clock.
    std::vector<std::chrono::steady_clock::time_point> flashes;
    std::vector<std::chrono::steady_clock::time_point> beeps;
    // How far, either way, each flash may lie from its time above, in seconds: the display server
    // changed the screen at some moment between the request and its answer, and a busy machine
    // makes that round trip long.
    std::vector<double> flash_unsure;
    // How much earlier than its time above each beep may have begun, in seconds: the sound
    // server's latency is read at some moment while asking for it, and the time is taken after.
    std::vector<double> beep_unsure;
};
// `flashes_seen`, when given, tells how many flashes a grab has shown so far: a flash then stays
// white past its length until one has (at most 20 s), so that a display server a busy machine
// served late cannot leave it unseen.
FlashAndBeepResult flash_and_beep(const std::string& display, const std::string& sound_server,
                                  const std::vector<std::chrono::milliseconds>& at,
                                  std::chrono::milliseconds length,
                                  const std::function<size_t()>& flashes_seen = {});

// Where a media file's picture turns bright: the times (as a player reads them) of the last dark
// frame and of the first bright one. The flash happened between the two grabs.
struct FlashSpan {
    double dark = 0;
    double bright = 0;
};
std::vector<FlashSpan> flash_spans(const std::string& file);

// The times at which the sound turns loud after a tenth of a second of quiet.
std::vector<double> beep_times(const std::string& file);

}  // namespace zorvo::testing
