/*
 * Runs each measured channel through the shelf and then the high pass, sums the weighted squares
 * into 100 ms sub-blocks and averages each run of four into one overlapping block power. Filter
 * state and the unfinished sub-block live in the object, so add may be called with chunks of any
 * length and gives the same result. integratedLoudness only reads the stored block powers and can
 * be asked at any time; frames of an unfinished sub-block do not count yet.
 */
#include "library/LoudnessMeter.h"

#include <algorithm>
#include <cmath>

namespace velm {
namespace {

constexpr double kMinDesignRate = 8000;
constexpr double kShelfPiF0 = 5284.078578647628;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kShelfVh = 1.5848647011308556;
constexpr double kShelfVb = 1.2587209302325617;
constexpr double kHighPassPiF0 = 119.8061151453059;
constexpr double kHighPassQ = 0.5003270373238773;
constexpr double kLoudnessOffset = -0.691;
constexpr double kAbsoluteGate = -70;
constexpr double kRelativeGate = 10;
// Lies below the absolute gate, so a block without power never passes.
constexpr double kSilence = -200;
constexpr double kNoMeanGate = -210;
constexpr std::size_t kSubBlocksPerBlock = 4;

LoudnessMeter::Stage shelfStage(double rate) {
    const double k = std::tan(kShelfPiF0 / rate);
    // Every coefficient is divided by a0, because filter assumes a leading feedback coefficient of
    // 1.
    const double a0 = 1 + k / kShelfQ + k * k;
    LoudnessMeter::Stage stage;
    stage.b0 = (kShelfVh + kShelfVb * k / kShelfQ + k * k) / a0;
    stage.b1 = 2 * (k * k - kShelfVh) / a0;
    stage.b2 = (kShelfVh - kShelfVb * k / kShelfQ + k * k) / a0;
    stage.a1 = 2 * (k * k - 1) / a0;
    stage.a2 = (1 - k / kShelfQ + k * k) / a0;
    return stage;
}

LoudnessMeter::Stage highPassStage(double rate) {
    const double k = std::tan(kHighPassPiF0 / rate);
    const double a0 = 1 + k / kHighPassQ + k * k;
    LoudnessMeter::Stage stage;
    // The numerator is not divided by a0, unlike in the shelf; dividing it would lower every
    // measured loudness slightly.
    stage.b0 = 1;
    stage.b1 = -2;
    stage.b2 = 1;
    stage.a1 = 2 * (k * k - 1) / a0;
    stage.a2 = (1 - k / kHighPassQ + k * k) / a0;
    return stage;
}

double filter(LoudnessMeter::Stage& stage, double x) {
    const double y = stage.b0 * x + stage.z1;
    // z1 needs the old z2, so it must be updated first.
    stage.z1 = stage.b1 * x - stage.a1 * y + stage.z2;
    stage.z2 = stage.b2 * x - stage.a2 * y;
    return y;
}

double blockLoudness(double power) { return power > 0 ? kLoudnessOffset + 10 * std::log10(power) : kSilence; }

// Mean power of the blocks louder than `gate` (strictly), and how many there were.
std::pair<double, std::size_t> meanAbove(const std::vector<float>& powers, double gate) {
    double sum = 0;
    std::size_t count = 0;
    for (const float power : powers) {
        if (blockLoudness(power) > gate) {
            sum += power;
            ++count;
        }
    }
    return {count > 0 ? sum / static_cast<double>(count) : 0.0, count};
}

}  // namespace

// channels is computed from inputChannels, which works because the header declares inputChannels
// first. A rate of 44100 gives 4410 frames per sub-block; rates below 10 give 1, so the division
// in add never meets zero.
LoudnessMeter::LoudnessMeter(std::uint32_t rate, std::uint32_t channelCount)
    : inputChannels(std::max<std::uint32_t>(channelCount, 1)),
      channels(std::min<std::uint64_t>(inputChannels, 2)),
      subBlockFrames(rate < 10 ? 1 : rate / 10) {
    // Rate 0 would divide by zero and very low rates would push the tangent past its pole; at 8000
    // the shelf's argument is about 0.66.
    const double designRate = std::max(static_cast<double>(rate), kMinDesignRate);
    shelf.fill(shelfStage(designRate));
    highPass.fill(highPassStage(designRate));
}

void LoudnessMeter::add(const float* frames, std::size_t count) {
    // A single channel counts twice, as if it played on both sides.
    const double weight = channels == 2 ? 1.0 : 2.0;
    for (std::size_t frame = 0; frame < count; ++frame) {
        const float* samples = frames + frame * inputChannels;
        for (std::uint64_t c = 0; c < channels; ++c) {
            const double y = filter(highPass[c], filter(shelf[c], static_cast<double>(samples[c])));
            subBlockSum += weight * y * y;
        }
        if (++subBlockFill < subBlockFrames) continue;
        // The count modulo four overwrites the oldest entry; the order inside the ring does not
        // matter for the sum.
        subBlockPowers[subBlockCount % kSubBlocksPerBlock] = subBlockSum / static_cast<double>(subBlockFrames);
        ++subBlockCount;
        subBlockFill = 0;
        subBlockSum = 0;
        // The first block needs four sub-blocks, then each further one completes another: one
        // second gives seven blocks.
        if (subBlockCount >= kSubBlocksPerBlock) {
            double sum = 0;
            for (const double power : subBlockPowers) sum += power;
            blockPowers.push_back(static_cast<float>(sum / kSubBlocksPerBlock));
        }
    }
}

double LoudnessMeter::integratedLoudness() const {
    const auto [absoluteMean, absoluteCount] = meanAbove(blockPowers, kAbsoluteGate);
    if (absoluteCount == 0) return kAbsoluteGate;
    const double relativeGate =
        absoluteMean > 0 ? kLoudnessOffset + 10 * std::log10(absoluteMean) - kRelativeGate : kNoMeanGate;
    // A mean of -20 sets the gate at -30. A mean of -65 would set -75, so the absolute gate
    // applies instead.
    const auto [gatedMean, gatedCount] = meanAbove(blockPowers, std::max(relativeGate, kAbsoluteGate));
    if (gatedCount == 0) return kAbsoluteGate;
    return std::max(blockLoudness(gatedMean), kAbsoluteGate);
}

}  // namespace velm
