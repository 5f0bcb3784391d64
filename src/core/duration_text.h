#pragma once

#include <chrono>
#include <string>

namespace zorvo {

// Seconds to the tenth ("2.5"), as the log and the user are told them.
std::string tenths_text(double seconds);

inline std::string tenths_text(std::chrono::duration<double> duration) {
    return tenths_text(duration.count());
}

// Whole minutes and seconds ("2:05"), a span as the user reads it; the part of a second dropped.
std::string minutes_text(double seconds);

}  // namespace zorvo
