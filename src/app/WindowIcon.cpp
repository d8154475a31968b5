/*
 * Computes the window icon pixel by pixel instead of loading an image. For each pixel, the
 * distance from the ring's centre line sets the opacity and the angle around the centre sets the
 * colour. Lengths are fractions of the icon's side, so the shape scales with kWindowIconSize.
 */
#include "app/WindowIcon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velm {
namespace {

constexpr float kRingRadius = 0.33f;
constexpr float kRingWidth = 0.06f;
constexpr float kGlowWidth = 0.08f;
constexpr float kGlowStrength = 0.35f;

// Clamps to 0..1 and truncates rather than rounds, so 0.5 becomes 127.
std::uint8_t toByte(float value) {
    return static_cast<std::uint8_t>(std::max(0.0f, std::min(1.0f, value) * 255.0f));
}

}  // namespace

std::vector<std::uint8_t> windowIconPixels() {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWindowIconSize * kWindowIconSize * 4));
    std::size_t i = 0;
    for (int r = 0; r < kWindowIconSize; ++r) {
        for (int c = 0; c < kWindowIconSize; ++c) {
            // The added 0.5 samples pixel centres and keeps the icon symmetric: columns 0 and 47
            // give -0.4896 and 0.4896.
            const float u = (static_cast<float>(c) + 0.5f) / kWindowIconSize - 0.5f;
            const float v = (static_cast<float>(r) + 0.5f) / kWindowIconSize - 0.5f;
            const float t = std::atan2(v, u) / (2.0f * std::numbers::pi_v<float>) + 0.5f;
            const float d = std::sqrt(u * u + v * v) - kRingRadius;
            const float ring = std::exp(-(d / kRingWidth) * (d / kRingWidth));
            const float alpha = std::min(1.0f, ring + kGlowStrength * std::exp(-std::fabs(d) / kGlowWidth));
            const float s = t - 0.5f;
            const bool first = t < 0.5f;
            // Both colour ramps meet at t = 0.5 with 0.65, 0.48, 1.0, so there is no edge on the
            // right.
            pixels[i++] = toByte(first ? 0.42f + 0.46f * t : 0.65f + 0.7f * s);
            pixels[i++] = toByte(first ? 0.66f - 0.36f * t : 0.48f + 0.16f * s);
            pixels[i++] = toByte(first ? 1.0f : 1.0f - 0.72f * s);
            pixels[i++] = toByte(alpha);
        }
    }
    return pixels;
}

}  // namespace velm
