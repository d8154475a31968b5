/*
 * Decides by peak level which rings to use, and returns a reference to one of the two arguments,
 * so nothing is copied and both must outlive the result.
 */
#include "app/CaptureChoice.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velm {
namespace {

constexpr std::size_t kScanLength = 1024;
constexpr float kTapSilent = 0.000001f;   // the tap hears nothing below this peak
constexpr float kPlayerSounds = 0.0001f;  // the player sounds above this peak
constexpr int kSystemSound = 0;

float newestPeak(const CaptureRing& ring) {
    std::array<float, kScanLength> samples{};
    ring.readLatest(samples);
    float peak = 0.0f;
    for (const float sample : samples) peak = std::max(peak, std::fabs(sample));
    return peak;
}

}  // namespace

const CaptureShared& chooseCapture(const CaptureShared& source, const CaptureShared* playerOutput, int audioSource,
                                   int playerState) {
    if (playerOutput == nullptr || audioSource != kSystemSound || playerState != kPlayerPlaying) return source;
    if (source.status.load() != kStatusRunning) return *playerOutput;
    const bool tapSilent = newestPeak(source.mono) < kTapSilent;
    // Both conditions must hold, so a quiet passage in the player's track does not cause a switch:
    // tap 0 and player 0.01 pick the player, player 0.00005 keeps the source.
    if (tapSilent && newestPeak(playerOutput->mono) > kPlayerSounds) return *playerOutput;
    return source;
}

}  // namespace velm
