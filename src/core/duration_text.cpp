#include "core/duration_text.h"

#include <cstdio>

namespace zorvo {

std::string tenths_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

}  // namespace zorvo
