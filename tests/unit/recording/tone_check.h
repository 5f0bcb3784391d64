#pragma once

#include <string>

namespace zorvo::testing {

// The longest stretch, in seconds, where a continuous tone of `frequency` is broken in a media
// file's sound: quiet, or off its sine. Very large when the file holds less than 150 ms of sound.
double longest_tone_break(const std::string& file, double frequency);

// The loudest sample of a media file's sound above 2 kHz, in dBFS, and when it comes: a steady
// tone below that band leaves nothing there but a click where the tone steps off its sine. The
// first and last 100 ms are left out: the tone starts and stops there at once, which clicks.
struct LoudestClick {
    double at_sec = 0;
    double dbfs = -200;
};
LoudestClick loudest_click(const std::string& file);

}  // namespace zorvo::testing
