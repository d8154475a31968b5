// The program's window icon: a glowing blue-violet ring, computed rather than stored.
#pragma once

#include <cstdint>
#include <vector>

namespace velm {

inline constexpr int kWindowIconSize = 48;

// 48 x 48 RGBA8 pixels, rows from the top.
std::vector<std::uint8_t> windowIconPixels();

}  // namespace velm
