/*
 * Adds up squared samples for level measurements. The root mean square divides that sum by the
 * block length and returns early for an empty block, which would otherwise divide by zero.
 */
#include "audio/SampleMath.h"

#include <cmath>

namespace velm {

double sumOfSquares(std::span<const float> samples) {
    // Four running sums break the chain of dependent adds.
    double sums[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= samples.size(); i += 4) {
        for (std::size_t lane = 0; lane < 4; ++lane) sums[lane] += double(samples[i + lane]) * double(samples[i + lane]);
    }
    // The up to three samples left over go into the first sum.
    for (; i < samples.size(); ++i) sums[0] += double(samples[i]) * double(samples[i]);
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

float rootMeanSquare(std::span<const float> samples) {
    if (samples.empty()) return 0;
    return float(std::sqrt(sumOfSquares(samples) / double(samples.size())));
}

}  // namespace velm
