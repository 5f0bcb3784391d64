/*
 * Formats second counts as tenths, or as minutes and seconds.
 */
#include "core/duration_text.h"

#include <cstdio>

namespace zorvo {

std::string tenths_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

std::string minutes_text(double seconds) {
    // The cast truncates: 125.9 seconds become 125, printed "2:05".
    long whole = long(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

}  // namespace zorvo
