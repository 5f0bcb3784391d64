#pragma once

#include <cstdint>
#include <string>

namespace zorvo::testing {

inline constexpr int kPatternWidth = 1280;
inline constexpr int kPatternHeight = 720;

// The colour (0xRRGGBB) the test pattern has at (x, y).
uint32_t pattern_rgb(int x, int y);

// Paints the pattern as the root window's background of the display; false when it cannot
// connect. The server keeps the background after this client leaves.
bool paint_root(const std::string& display_name);

}  // namespace zorvo::testing
