// Integrated loudness after ITU-R BS.1770 for one file: K-weighting (high shelf and high pass, designed
// for the file's rate), 400 ms blocks every 100 ms, absolute gate at -70 LUFS, relative gate 10 LU
// below. Only the first two channels are measured. Keeps one float per 100 ms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velm {

class LoudnessMeter {
public:
    // One stage in transposed direct form II.
    struct Stage {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;
    };

    LoudnessMeter(std::uint32_t rate, std::uint32_t channelCount);

    // Filters and accumulates `count` interleaved frames of `inputChannels` samples each.
    void add(const float* frames, std::size_t count);

    // LUFS of everything added, -70 when no block passes the gates (also without any complete block).
    double integratedLoudness() const;

    std::uint64_t inputChannels = 1;  // samples per input frame, at least 1
    std::uint64_t channels = 1;       // measured: the first one or two
    std::array<Stage, 2> shelf{};     // per measured channel
    std::array<Stage, 2> highPass{};
    std::uint64_t subBlockFrames = 1;  // frames per 100 ms
    std::uint64_t subBlockFill = 0;
    double subBlockSum = 0;
    std::array<double, 4> subBlockPowers{};  // ring of the last four sub-block mean powers
    std::uint64_t subBlockCount = 0;
    std::vector<float> blockPowers;  // mean power of every 400 ms block
};

}  // namespace velm
