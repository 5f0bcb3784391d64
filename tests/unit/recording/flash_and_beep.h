#pragma once

#include <chrono>
#include <cstdint>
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
};
FlashAndBeepResult flash_and_beep(const std::string& display, const std::string& sound_server,
                                  const std::vector<std::chrono::milliseconds>& at,
                                  std::chrono::milliseconds length);

// The times in a media file (as a player reads them) at which the picture turns bright after a
// dark frame, and at which the sound turns loud after a tenth of a second of quiet.
std::vector<double> flash_times(const std::string& file);
std::vector<double> beep_times(const std::string& file);

}  // namespace zorvo::testing
