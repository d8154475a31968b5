// Three palette colours taken from a cover picture: grid samples clustered by k-means, the clusters
// scored by size, saturation and brightness, three strong and different ones picked, brightened and
// returned from dark to bright. Pure and reentrant; runs on whatever thread decoded the cover.
#pragma once

#include "core/Color3.h"

#include <array>
#include <cstdint>
#include <span>

namespace velm {

// RGBA8 pixels, rows top to bottom (alpha ignored). Bad input gives the default custom colours.
std::array<Color3, 3> extractCoverColors(int width, int height, std::span<const std::uint8_t> pixels);

}  // namespace velm
