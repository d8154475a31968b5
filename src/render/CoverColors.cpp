/*
 * Reduces a picture to a fixed grid of samples, groups these into six clusters and turns three of
 * the clusters into display colours. extractCoverColors runs the steps in order: sampleGrid reads
 * the pixels, cluster groups the samples, score rates each group, pick chooses three and adjust
 * reworks them. The steps share no state and hand over plain values. Once the grid is read, the
 * work no longer depends on the picture's size.
 */
#include "render/CoverColors.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velm {
namespace {

constexpr int kGrid = 40;
constexpr int kClusters = 6;
constexpr int kPasses = 10;
// Tied to the three-element result array and to the three -1 entries that pick starts from.
constexpr int kPicks = 3;
constexpr std::array<Color3, 3> kFallback = {Color3{0.42f, 0.66f, 1.0f}, Color3{0.65f, 0.48f, 1.0f},
                                             Color3{1.0f, 0.56f, 0.64f}};

struct Rgb {
    float r = 0;
    float g = 0;
    float b = 0;
};

float luminance(const Rgb& c) {
    return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
}

// Weighted squared distance.
float distance(const Rgb& a, const Rgb& b) {
    // The weights add up to 1, so black to white is 1 and the result stays within 0 to 1.
    const float dr = a.r - b.r;
    const float dg = a.g - b.g;
    const float db = a.b - b.b;
    return 0.3f * dr * dr + 0.59f * dg * dg + 0.11f * db * db;
}

// Needs both sides at least 1 and width * height * 4 bytes; extractCoverColors checks this first.
std::vector<Rgb> sampleGrid(int width, int height, std::span<const std::uint8_t> pixels) {
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    std::vector<Rgb> samples;
    samples.reserve(kGrid * kGrid);
    for (std::size_t y = 0; y < kGrid; ++y) {
        // Takes the row near the middle of each grid cell: with h = 100, y = 0 gives 50 / 40 = 1
        // and y = 39 gives 3950 / 40 = 98. A small picture repeats rows: with h = 10, y = 0 to 3
        // all give row 0.
        const std::size_t row = std::min((y * h + h / 2) / kGrid, h - 1);
        for (std::size_t x = 0; x < kGrid; ++x) {
            const std::size_t column = std::min((x * w + w / 2) / kGrid, w - 1);
            const std::uint8_t* p = pixels.data() + (row * w + column) * 4;
            samples.push_back({p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f});
        }
    }
    return samples;
}

struct Clusters {
    std::array<Rgb, kClusters> centres{};
    std::array<int, kClusters> counts{};
};

Clusters cluster(const std::vector<Rgb>& samples) {
    Clusters result;
    std::vector<Rgb> sorted = samples;
    std::sort(sorted.begin(), sorted.end(), [](const Rgb& a, const Rgb& b) { return luminance(a) < luminance(b); });
    const std::size_t n = samples.size();
    // Starts the centres at odd twelfths of the brightness order, so the result needs no random
    // seed: 1600 samples give the indices 133, 399, 666, 932, 1199 and 1465. The 12 is twice
    // kClusters and has to change with it, or the index can pass the end.
    for (std::size_t k = 0; k < kClusters; ++k) result.centres[k] = sorted[(n - 1) * (2 * k + 1) / 12];

    for (int pass = 0; pass < kPasses; ++pass) {
        std::array<Rgb, kClusters> sums{};
        result.counts.fill(0);
        for (const Rgb& s : samples) {
            std::size_t best = 0;
            float bestDistance = 1e9f;
            for (std::size_t k = 0; k < kClusters; ++k) {
                const float d = distance(s, result.centres[k]);
                // On a tie the lower index wins, so in a picture of one colour cluster 0 takes
                // every sample and the others stay empty.
                if (d < bestDistance) {
                    bestDistance = d;
                    best = k;
                }
            }
            sums[best].r += s.r;
            sums[best].g += s.g;
            sums[best].b += s.b;
            ++result.counts[best];
        }
        for (std::size_t k = 0; k < kClusters; ++k) {
            // An empty cluster keeps its old centre, which avoids dividing by zero; its count of 0
            // later makes its score 0.
            if (result.counts[k] == 0) continue;
            const float c = static_cast<float>(result.counts[k]);
            result.centres[k] = {sums[k].r / c, sums[k].g / c, sums[k].b / c};
        }
    }
    return result;
}

float score(const Rgb& centre, int count, std::size_t n) {
    if (count <= 0) return 0.0f;
    const float high = std::max({centre.r, centre.g, centre.b});
    const float low = std::min({centre.r, centre.g, centre.b});
    // The exponent below 1 dampens size: four times the samples raise this factor only about 2.3
    // times, so a large background doesn't drown a small accent.
    const float share = std::pow(static_cast<float>(count) / static_cast<float>(n), 0.6f);
    // The added 0.2 keeps greys above zero, so a colourless cover is still ranked by brightness
    // and size.
    const float saturation = high > 0.00001f ? (high - low) / high + 0.2f : 0.2f;
    return (high + 0.35f) * share * saturation;
}

// Picks three clusters, each favouring strong ones that differ from those already picked.
std::array<int, kPicks> pick(const Clusters& clusters, const std::array<float, kClusters>& scores) {
    std::array<int, kPicks> picked = {-1, -1, -1};
    for (std::size_t j = 0; j < kPicks; ++j) {
        // Scores are never negative, so even an empty cluster beats -1 and each slot is filled;
        // the caller indexes with the result unchecked.
        float bestValue = -1.0f;
        for (int k = 0; k < kClusters; ++k) {
            if (std::find(picked.begin(), picked.end(), k) != picked.end()) continue;
            float f = 1.0f;
            for (std::size_t p = 0; p < j; ++p) {
                const float d = distance(clusters.centres[k], clusters.centres[picked[p]]);
                // The nearest earlier pick decides. A root distance of 0.1 gives the factor 0.3,
                // and from one third on there is no penalty. The first pick has nothing to compare
                // with and is simply the best score.
                f = std::min(f, std::min(1.0f, 3.0f * std::sqrt(d)));
            }
            const float value = (f + 0.05f) * scores[k];
            if (value > bestValue) {
                bestValue = value;
                picked[j] = k;
            }
        }
    }
    return picked;
}

// Saturates and brightens a colour in HSV (hue in sixths of the circle).
Color3 adjust(const Rgb& c) {
    float v = std::max({c.r, c.g, c.b});
    const float d = v - std::min({c.r, c.g, c.b});
    float s = v > 0.00001f ? d / v : 0.0f;
    float h = 0.0f;
    if (d >= 0.00001f) {
        if (c.r == v) {
            // Adding 6 before fmod keeps reds that lean to blue positive: -0.5 becomes 5.5.
            h = std::fmod((c.g - c.b) / d + 6.0f, 6.0f);
        } else if (c.g == v) {
            h = (c.b - c.r) / d + 2.0f;
        } else {
            h = (c.r - c.g) / d + 4.0f;
        }
    }
    // Near-greys stay as they are, since boosting them would bring out a tint that is hardly
    // there. Otherwise 0.2 rises to 0.45, 0.6 to 0.69, and 0.9 is capped at 1.
    if (s > 0.12f) s = std::min(1.0f, std::max(0.45f, 1.15f * s));
    v = std::max(0.62f, v);
    const float floorH = std::floor(h);
    const int sector = static_cast<int>(floorH) % 6;
    const float f = h - floorH;
    // p is the lowest channel; as f runs from 0 to 1, q falls from v to p and t rises from p to v.
    const float p = v * (1 - s);
    const float q = v * (1 - s * f);
    const float t = v * (1 - s * (1 - f));
    switch (sector) {
        case 0: return {v, t, p};
        case 1: return {q, v, p};
        case 2: return {p, v, t};
        case 3: return {p, q, v};
        case 4: return {t, p, v};
        default: return {v, p, q};
    }
}

}  // namespace

std::array<Color3, 3> extractCoverColors(int width, int height, std::span<const std::uint8_t> pixels) {
    if (width < 1 || height < 1) return kFallback;
    // Dividing avoids an overflow in width * height * 4. For 100 x 100, 39999 bytes give 99 full
    // rows and are refused.
    if (pixels.size() / 4 / static_cast<std::size_t>(width) < static_cast<std::size_t>(height)) return kFallback;
    const std::vector<Rgb> samples = sampleGrid(width, height, pixels);
    const Clusters clusters = cluster(samples);
    std::array<float, kClusters> scores{};
    for (std::size_t k = 0; k < kClusters; ++k) scores[k] = score(clusters.centres[k], clusters.counts[k], samples.size());
    const std::array<int, kPicks> picked = pick(clusters, scores);
    std::array<Color3, 3> colours{};
    for (std::size_t j = 0; j < kPicks; ++j) colours[j] = adjust(clusters.centres[static_cast<std::size_t>(picked[j])]);
    // Sorted after adjust, because brightening can change the order.
    std::sort(colours.begin(), colours.end(), [](const Color3& a, const Color3& b) {
        return luminance({a.r, a.g, a.b}) < luminance({b.r, b.g, b.b});
    });
    return colours;
}

}  // namespace velm
