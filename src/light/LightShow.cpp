/*
 * Turns audio frames and a three-colour palette into LED strip bytes or single lamp colours, and a
 * picture's edges into an ambilight. strip advances phase and flash, has one effect fill current,
 * and output then maps current onto the LEDs with direction, flash, brightness and gamma. The
 * effects carry their state from frame to frame in buffers such as held, wave, heat and sparkles,
 * so each call continues the one before it by dt seconds. In Auto the music's section picks the
 * effect, and blended crossfades between them. ambient smooths its own colours and shares only the
 * leds buffer with strip.
 */
#include "light/LightShow.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velm {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr Color3 kWhite{1.0f, 1.0f, 1.0f};
// Fire's colour stops from black embers to white-hot.
constexpr std::array<Color3, 5> kFireStops{{{0.0f, 0.0f, 0.0f},
                                            {0.75f, 0.05f, 0.0f},
                                            {1.0f, 0.42f, 0.02f},
                                            {1.0f, 0.78f, 0.22f},
                                            {1.0f, 0.95f, 0.7f}}};
// Ambilight kernel: depths into the picture with their weights, and offsets along the edge.
constexpr std::array<float, 4> kDepths{0.01f, 0.05f, 0.10f, 0.16f};
// The weights add up to 1, so an evenly coloured picture keeps its brightness.
constexpr std::array<float, 4> kDepthWeights{0.35f, 0.30f, 0.20f, 0.15f};
constexpr std::array<float, 3> kOffsets{-0.02f, 0.0f, 0.02f};  // along the edge

Color3 operator+(Color3 a, Color3 b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Color3 operator-(Color3 a, Color3 b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
Color3 operator*(Color3 a, float k) { return {a.r * k, a.g * k, a.b * k}; }
Color3 maxOf(Color3 a, Color3 b) { return {std::max(a.r, b.r), std::max(a.g, b.g), std::max(a.b, b.b)}; }
Color3 mixTo(Color3 a, Color3 b, float k) { return a + (b - a) * k; }

float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }
// floor rather than truncation keeps negative input in range as well: -0.25 gives 0.75.
float fraction(float x) { return x - std::floor(x); }

// Keeps the strongest channel and pulls the weaker ones down by 35 % of the grey share.
Color3 vivid(Color3 c) {
    const float m = std::max({c.r, c.g, c.b});
    // Black has no strongest channel to scale by, and m + k would be zero below.
    if (m <= 0.0f) return c;
    const float k = -0.35f * std::min({c.r, c.g, c.b});
    // m + k is the strongest channel after the pull, so dividing by it puts that channel back at
    // m. (1, 0.5, 0.2) has k = -0.07 and becomes about (1, 0.46, 0.14); a pure grey comes out
    // unchanged.
    const auto channel = [m, k](float x) { return clamp01(m * (x + k) / (m + k)); };
    return {channel(c.r), channel(c.g), channel(c.b)};
}

// The palette's gradient c0 -> c1 -> c2 at t, made vivid.
Color3 vividAt(const LightPalette& palette, float t) {
    t = clamp01(t);
    // The two halves meet at palette[1] for t = 0.5; t = 0.25 is midway between the first two
    // colours.
    const Color3 c = t < 0.5f ? mixTo(palette[0], palette[1], 2.0f * t) : mixTo(palette[1], palette[2], 2.0f * t - 1.0f);
    return vivid(c);
}

// Brightness first, then a gamma of 2.2, rounded half up: what a controller shows as linear light.
// The byte is the number of thresholds ((k - 0.5) / 255)^(1 / 2.2), k = 1..255, that the channel
// reaches; a coarse table gives the first candidate, so a 4096-LED frame needs no pow per channel.
class GammaTable {
public:
    GammaTable() {
        // Entry k - 1 is the smallest channel value that shows as byte k, so thresholds_[byte] is
        // the step up to byte + 1. The first lies near 0.059: anything darker is 0.
        for (int k = 1; k <= 255; ++k) thresholds_[k - 1] = static_cast<float>(std::pow((k - 0.5) / 255.0, 1.0 / 2.2));
        thresholds_[255] = 2.0f;  // never reached: the channel is at most 1
        int byte = 0;
        for (int i = 0; i < kSteps; ++i) {
            const float x = static_cast<float>(i) / static_cast<float>(kSteps);
            while (thresholds_[byte] <= x) ++byte;
            // Exact for the lower end of cell i, so it is at most the byte of any x in that cell
            // and byteOf only has to search upwards.
            start_[i] = static_cast<std::uint8_t>(byte);
        }
    }

    std::uint8_t byteOf(float x) const {
        if (!(x > 0.0f)) return 0;  // NaN too
        if (x >= 1.0f) return 255;
        // x = 0.5 falls in cell 512, whose start is already its final byte, 55.
        int byte = start_[std::min(static_cast<int>(x * kSteps), kSteps - 1)];
        while (thresholds_[byte] <= x) ++byte;
        return static_cast<std::uint8_t>(byte);
    }

private:
    static constexpr int kSteps = 1024;
    std::array<float, 256> thresholds_{};
    std::array<std::uint8_t, kSteps> start_{};
};

std::uint8_t ledByte(float channel, float gain) {
    // Built once, on the first call, and shared by every later one.
    static const GammaTable table;
    return table.byteOf(channel * gain);
}

Rgb8 toLed(Color3 c, float gain) { return {ledByte(c.r, gain), ledByte(c.g, gain), ledByte(c.b, gain)}; }

float position(std::size_t i, std::size_t length) {
    // The last LED gets exactly 1; a single LED gets 0 instead of a division by zero.
    return length >= 2 ? static_cast<float>(i) / static_cast<float>(length - 1) : 0.0f;
}

// Per-frame decay of held levels and sparkles for a trail 0..1.
float decayFor(float trail, float dt) { return std::exp(-16.0f * std::pow(0.08f, clamp01(trail)) * dt); }

float speedOf(const StripStyle& style) { return std::min(std::max(style.speed, 0.1f), 4.0f); }

template <typename T>
void fitLength(std::vector<T>& buffer, std::size_t length) {
    // An unchanged length keeps the effect's state; a changed one clears it, since old cells would
    // no longer match their LEDs.
    if (buffer.size() != length) buffer.assign(length, T{});
}

// Where an ambilight LED sits: a side of the picture (0 left, 1 top, 2 right, 3 bottom) and its place
// along that side, 0..1 from the bottom (left, right) or from the left (top, bottom).
struct EdgePlace {
    int side = 0;
    float along = 0;
};

// The place of LED i of n; false when the LED lies beyond the frame's sides.
bool edgePlace(const StripLayout& layout, int i, int n, EdgePlace& place) {
    int total = 0;
    for (int count : layout.sides) total += std::max(count, 0);
    if (layout.shape == 2 && total > 0) {
        int first = 0;
        // Brings any start, negative ones included, into 0..3: -1 becomes 3.
        const int start = (layout.start % 4 + 4) % 4;
        for (int step = 0; step < 4; ++step) {
            // From start 0 the chain visits 0, 1, 2, 3 clockwise and 3, 2, 1, 0 the other way.
            const int side = layout.clockwise ? (start + step) % 4 : (start + 3 - step) % 4;
            const int count = std::max(layout.sides[static_cast<std::size_t>(side)], 0);
            if (i < first + count) {
                // The half puts each LED at the middle of its share: the first of ten sits at
                // 0.05. count is at least 1 here, because i has already passed the sides before
                // this one.
                float s = (static_cast<float>(i - first) + 0.5f) / static_cast<float>(count);
                if (!layout.clockwise) s = 1.0f - s;
                // Clockwise the chain climbs the left side, runs right along the top, comes down the
                // right side and back along the bottom.
                place = {side, side <= 1 ? s : 1.0f - s};
                return true;
            }
            first += count;
        }
        return false;
    }
    // A straight strip spreads all n LEDs over one side. A layout of shape 2 whose sides hold no
    // LEDs lands here too and uses the top.
    float s = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
    if (layout.reverse) s = 1.0f - s;
    place = {layout.shape == 1 ? 3 : 1, s};
    return true;
}

// The sampling kernel reaches 0.01, 0.05, 0.10 and 0.16 into the picture and 0.02 either way along
// the edge. Along an edge every depth is interpolated with the same weights, so the depths are summed
// first into one profile per side (a row or column of the picture each), and an LED interpolates
// that profile three times instead of reading 48 pixels.
void edgeProfiles(const AmbientImage& image, std::vector<Color3>& profiles) {
    const int w = image.width;
    const int h = image.height;
    // The sides lie one after another as left (h), top (w), right (h), bottom (w). A 16 x 9
    // picture starts them at 0, 9, 25 and 34, 50 entries in all; sampleEdge must use the same
    // offsets. The zeroes matter because the depths are added up.
    profiles.assign(static_cast<std::size_t>(2 * (w + h)), Color3{});
    const std::uint8_t* pixels = image.pixels.data();
    const auto pixel = [pixels, w](int x, int y) {
        const std::uint8_t* p = pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4;
        return Color3{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    };
    for (std::size_t d = 0; d < kDepths.size(); ++d) {
        // The 3 stands for the three offsets that sampleEdge adds up and the 255 for the byte
        // range, so its plain sum comes out in 0..1.
        const float weight = kDepthWeights[d] / 3.0f / 255.0f;
        for (int side = 0; side < 4; ++side) {
            const bool vertical = side == 0 || side == 2;
            // Row 0 is the picture's bottom: the top side reads near row h - 1, the bottom side
            // near row 0.
            const float across = side <= 1 ? (side == 0 ? kDepths[d] : 1.0f - kDepths[d]) : (side == 2 ? 1.0f - kDepths[d] : kDepths[d]);
            const int acrossSize = vertical ? w : h;
            const int alongSize = vertical ? h : w;
            const float position = across * static_cast<float>(acrossSize - 1);
            const int a0 = static_cast<int>(position);
            // Keeps the second sample inside the picture when it is a single pixel wide or high.
            const int a1 = std::min(a0 + 1, acrossSize - 1);
            const float f = position - static_cast<float>(a0);
            Color3* out = profiles.data() + (side == 0 ? 0 : side == 1 ? h : side == 2 ? h + w : 2 * h + w);
            for (int k = 0; k < alongSize; ++k) {
                const Color3 near = vertical ? pixel(a0, k) : pixel(k, a0);
                const Color3 far = vertical ? pixel(a1, k) : pixel(k, a1);
                out[k] = out[k] + mixTo(near, far, f) * weight;
            }
        }
    }
}

Color3 sampleEdge(const AmbientImage& image, const std::vector<Color3>& profiles, const EdgePlace& place) {
    const int w = image.width;
    const int h = image.height;
    const bool vertical = place.side == 0 || place.side == 2;
    const int length = vertical ? h : w;
    const Color3* profile =
        profiles.data() + (place.side == 0 ? 0 : place.side == 1 ? h : place.side == 2 ? h + w : 2 * h + w);
    Color3 sum;
    for (float offset : kOffsets) {
        // Near a corner the offset is clamped, so the end of the profile counts more than once
        // instead of being read past.
        const float position = clamp01(place.along + offset) * static_cast<float>(length - 1);
        const int k0 = static_cast<int>(position);
        const int k1 = std::min(k0 + 1, length - 1);
        sum = sum + mixTo(profile[k0], profile[k1], position - static_cast<float>(k0));
    }
    return sum;
}

}  // namespace

// A xorshift step: the state must not be zero, or it would stay zero. The top 24 bits of a 32-bit
// state fit a float exactly, so the result lies in 0..1 without reaching 1.
float LightShow::random() {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return static_cast<float>(rng >> 8) / 16777216.0f;
}

// The result refers to leds, which the next call of strip or ambient overwrites.
const std::vector<Rgb8>& LightShow::strip(const AudioFrame& frame, const LightPalette& palette, int ledCount,
                                          const StripStyle& style, float dt) {
    const int n = std::max(ledCount, 0);
    leds.assign(static_cast<std::size_t>(n), Rgb8{});
    if (n == 0) return leds;
    const bool mirrored = style.direction == 2 || style.direction == 3;
    // A mirrored strip renders one half and output reflects it: 9 LEDs need 5 cells, 8 need 4.
    const auto length = static_cast<std::size_t>(mirrored ? (n + 1) / 2 : n);
    fitLength(current, length);
    fitLength(blended, length);
    fitLength(sparkles, length);
    fitLength(held, length);
    fitLength(wave, length);
    fitLength(heat, length);
    comets.reserve(kMaxComets);  // once: the list never grows past it, so no frame allocates for it

    // Wrapping keeps the float fine enough for small steps. 1000 is a whole number of turns for
    // the sines of phase and for Breathe's 0.3 * phase, so those do not jump there.
    phase = std::fmod(phase + (0.25f * frame.level + 0.05f) * dt * speedOf(style), 1000.0f);
    const bool hit = frame.music.impactNow > 0.0f || frame.drop;
    if (hit && style.dropFlash) flash = 1.0f;
    // Falls to about 3 % in half a second, whatever the frame rate, and below output's cut-off of
    // 0.01 after roughly 0.66 s.
    flash *= std::exp(-7.0f * dt);

    if (style.effect == StripEffect::Auto) {
        renderAuto(frame, palette, style, dt, hit);
    } else {
        render(style.effect, frame, palette, style, dt, current);
    }
    output(n, style.direction, style.brightness);
    return leds;
}

void LightShow::render(StripEffect effect, const AudioFrame& frame, const LightPalette& palette, const StripStyle& style,
                       float dt, std::vector<Color3>& out) {
    // At 60 frames a second the factor runs from about 0.77 for trail 0 to 0.98 for trail 1.
    const float decay = decayFor(style.trail, dt);
    const float speed = speedOf(style);
    // The effects index held, wave, heat and sparkles like out.
    fitLength(held, out.size());
    fitLength(wave, out.size());
    fitLength(heat, out.size());
    fitLength(sparkles, out.size());
    switch (effect) {
        case StripEffect::Spectrum: renderSpectrum(frame, palette, decay, out); break;
        case StripEffect::Pulse: renderPulse(frame, palette, decay, out); break;
        case StripEffect::Wave: renderWave(frame, palette, decay, speed, dt, out); break;
        case StripEffect::Level: renderLevel(frame, palette, style.trail, speed, dt, out); break;
        case StripEffect::Sparkle: renderSparkle(frame, palette, decay, speed, dt, out); break;
        case StripEffect::Comet: renderComet(frame, palette, decay, speed, dt, out); break;
        case StripEffect::Fire: renderFire(frame, speed, dt, out); break;
        case StripEffect::Breathe: renderBreathe(frame, palette, speed, dt, out); break;
        // strip sends Auto to renderAuto, which passes a concrete effect back here, so the two do
        // not recurse endlessly.
        case StripEffect::Auto: break;
    }
}

void LightShow::renderSpectrum(const AudioFrame& frame, const LightPalette& palette, float decay, std::vector<Color3>& out) {
    const std::size_t length = out.size();
    const std::size_t bands = frame.bands.size();
    for (std::size_t i = 0; i < length; ++i) {
        const float p = position(i, length);
        float v = 0.0f;
        if (bands > 0) {
            // The strip spans the lower 85 % of the bands: with 32 bands the last LED reads at
            // 26.35, between bands 26 and 27.
            const float x = std::min(0.85f * p, 1.0f) * static_cast<float>(bands - 1);
            const auto k = static_cast<std::size_t>(x);
            const float low = frame.bands[k];
            v = low + (frame.bands[std::min(k + 1, bands - 1)] - low) * (x - static_cast<float>(k));
        }
        // Rises at once and falls by decay. The max inside guards pow against a negative base,
        // which would give NaN.
        held[i] = std::max(held[i] * decay, std::pow(std::max(v, 0.0f), 0.8f));
        out[i] = vividAt(palette, p) * held[i];
    }
}

void LightShow::renderPulse(const AudioFrame& frame, const LightPalette& palette, float decay, std::vector<Color3>& out) {
    const std::size_t length = out.size();
    // The constant 0.12 keeps the strip faintly lit in silence.
    const float a = clamp01(0.45f * frame.level + 0.12f + 0.6f * frame.beatPulse);
    for (std::size_t i = 0; i < length; ++i) {
        held[i] = std::max(held[i] * decay, a);
        // One full sine along the strip, shifted by phase, runs through the palette and back
        // without a seam.
        const float t = static_cast<float>(i) / static_cast<float>(length) + phase;
        out[i] = vividAt(palette, 0.5f + 0.5f * std::sin(kTwoPi * t)) * held[i];
    }
}

void LightShow::renderWave(const AudioFrame& frame, const LightPalette& palette, float decay, float speed, float dt,
                           std::vector<Color3>& out) {
    const std::size_t length = out.size();
    if (length == 0) return;
    // The wave travels 1.6 strip lengths a second at speed 1. With 100 LEDs and dt = 0.01 that is
    // 1.6 cells: one is moved now and 0.6 carried over, so slow motion is not rounded away.
    waveCarry += dt * static_cast<float>(length) * 1.6f * speed;
    // More steps than cells would make the ranges below invalid after a long stall.
    const auto steps = std::min(static_cast<std::size_t>(std::max(waveCarry, 0.0f)), length);
    waveCarry -= static_cast<float>(steps);
    float previousHead = wave[0];
    if (steps > 0) {
        // Source and target overlap, so the copy has to run from the far end.
        std::move_backward(wave.begin(), wave.end() - static_cast<std::ptrdiff_t>(steps), wave.end());
        std::fill(wave.begin(), wave.begin() + static_cast<std::ptrdiff_t>(steps), 0.0f);
        previousHead = 0.0f;
    }
    // While nothing has moved, the head keeps its stronger value; otherwise a beat could be
    // overwritten by the bass of the next frame before it travels.
    wave[0] = std::max(frame.beat ? 1.0f : 0.15f * frame.bass, previousHead);
    for (std::size_t i = 0; i < length; ++i) {
        held[i] = std::max(held[i] * decay, wave[i]);
        out[i] = vividAt(palette, static_cast<float>(i) / static_cast<float>(length)) * std::max(held[i], 0.04f);
    }
}

void LightShow::renderLevel(const AudioFrame& frame, const LightPalette& palette, float trail, float speed, float dt,
                            std::vector<Color3>& out) {
    const std::size_t length = out.size();
    const float target = clamp01(1.1f * std::pow(std::max(frame.level, 0.0f), 0.7f) + 0.15f * frame.beatPulse);
    if (target > meterLevel) {
        // A quick attack: at 60 frames a second about 39 % of the gap closes per frame. The
        // release below is slower, 9.6 per second down to about 0.77 with a full trail.
        meterLevel += (target - meterLevel) * (1.0f - std::exp(-30.0f * dt));
    } else {
        meterLevel = target + (meterLevel - target) * std::exp(-9.6f * std::pow(0.08f, clamp01(trail)) * dt);
    }
    if (meterLevel >= meterPeak) {
        meterPeak = meterLevel;
        peakFall = 0.0f;
    } else {
        // peakFall is a speed that grows with time, so the peak dot leaves slowly and then drops
        // faster, but not below the bar.
        peakFall += 0.8f * dt * speed;
        meterPeak = std::max(meterPeak - peakFall * dt, meterLevel);
    }
    const Color3 dot = (vividAt(palette, 1.0f) + kWhite) * 0.5f;
    const auto lengthF = static_cast<float>(length);
    for (std::size_t i = 0; i < length; ++i) {
        const auto fi = static_cast<float>(i);
        // The LED at the bar's end is lit in part: level 0.55 on 10 LEDs lights 0 to 4 fully and
        // LED 5 by half.
        const float a = std::min(std::max(meterLevel * lengthF - fi, 0.0f), 1.0f);
        out[i] = vividAt(palette, position(i, length)) * (0.03f + 0.97f * a);
        // The dot is centred on the last lit LED and shared between two neighbours by distance, so
        // it glides instead of hopping.
        const float d = std::fabs(fi - (meterPeak * lengthF - 0.5f));
        if (d < 1.0f && meterPeak > 0.02f) out[i] = maxOf(out[i], dot * (1.0f - d));
    }
}

void LightShow::renderSparkle(const AudioFrame& frame, const LightPalette& palette, float decay, float speed, float dt,
                              std::vector<Color3>& out) {
    const auto lengthF = static_cast<float>(out.size());
    // Sparkles per second for the whole strip; scaling by length keeps the density equal on short
    // and long strips.
    float rate = speed * (2.0f + 40.0f * frame.treble + 80.0f * frame.music.trebleOnsets) * lengthF / 30.0f;
    // sparkle multiplies by dt again, so dividing here makes a beat add about 12 % of the LEDs in
    // one frame at any usual frame rate.
    if (frame.beat) rate += 0.12f * lengthF / std::max(dt, 0.001f);
    sparkle(palette, rate, dt, sparkles);
    const Color3 base = vividAt(palette, 0.5f + 0.5f * std::sin(kTwoPi * phase)) * (0.02f + 0.06f * frame.level);
    for (std::size_t i = 0; i < out.size(); ++i) {
        sparkles[i] = sparkles[i] * decay;
        out[i] = sparkles[i] + base;
    }
}

void LightShow::renderComet(const AudioFrame& frame, const LightPalette& palette, float decay, float speed, float dt,
                            std::vector<Color3>& out) {
    const std::size_t length = out.size();
    const auto lengthF = static_cast<float>(length);
    // The trails fade before the heads are drawn, so a head shows at full strength in its own
    // frame.
    for (Color3& c : sparkles) c = c * decay;
    if (frame.beat && comets.size() < kMaxComets) {
        const float r = random();
        Comet comet;
        comet.speed = (0.8f + 0.6f * r) * lengthF * speed * (0.7f + 0.6f * frame.intensity);
        comet.hue = cometHue;
        comet.bright = 0.5f + 0.5f * clamp01(1.5f * frame.bass);
        comets.push_back(comet);
        // Steps of 0.31 set successive comets well apart in the palette: 0, 0.31, 0.62, 0.93,
        // 0.24.
        cometHue = fraction(cometHue + 0.31f);
    }
    for (Comet& comet : comets) {
        comet.pos += comet.speed * dt;
        const Color3 c = vividAt(palette, comet.hue) * comet.bright;
        const float q = std::max(comet.pos, 0.0f);
        const float kF = std::floor(q);
        const float f = q - kF;
        if (kF < lengthF) {
            const auto k = static_cast<std::size_t>(kF);
            // Splits the head over two LEDs: at 4.25, LED 4 gets 75 % and LED 5 gets 25 %. Taking
            // the maximum keeps a brighter trail.
            sparkles[k] = maxOf(sparkles[k], c * (1.0f - f));
            if (k + 1 < length) sparkles[k + 1] = maxOf(sparkles[k + 1], c * f);
        }
    }
    // Comets past the end must go, or they would fill the list and block new ones.
    std::erase_if(comets, [lengthF](const Comet& comet) { return comet.pos > lengthF + 1.0f; });
    const Color3 base = vividAt(palette, 0.0f) * (0.015f + 0.03f * frame.level);
    for (std::size_t i = 0; i < length; ++i) out[i] = maxOf(base, sparkles[i]);
}

void LightShow::renderFire(const AudioFrame& frame, float speed, float dt, std::vector<Color3>& out) {
    const std::size_t length = out.size();
    if (length == 0) return;
    // The simulation runs at 60 steps a second for speed 1, independent of the frame rate: at 30
    // frames a second each frame makes two.
    fireCarry += dt * 60.0f * speed;
    const float due = std::trunc(fireCarry);
    fireCarry -= due;
    // At most four steps per frame. The whole of due has been taken off already, so a stall skips
    // its steps rather than catching up later, and the cast cannot overflow.
    const int steps = static_cast<int>(std::min(due, 4.0f));
    if (due > 0.0f) {
        // Short strips cool faster per cell, which keeps the flames in proportion: 30 LEDs lose at
        // most about 0.104 per step in silence.
        const float cooling = (1.3f - 0.6f * clamp01(frame.level)) * (2.16f / static_cast<float>(length) + 0.008f);
        const float sparking = std::min(0.3f + 0.5f * frame.bass + 0.4f * frame.beatPulse, 0.95f);
        for (int step = 0; step < steps; ++step) {
            for (float& cell : heat) cell = std::max(cell - random() * cooling, 0.0f);
            // Goes from the top down, so each cell reads neighbours that this step has not changed
            // yet. Stopping at 2 keeps the unsigned k - 2 from wrapping, also for one or two LEDs.
            for (std::size_t k = length - 1; k >= 2; --k) heat[k] = (2.0f * heat[k - 2] + heat[k - 1]) / 3.0f;
            if (random() < sparking) {
                const auto spread = static_cast<float>(std::min<std::size_t>(length, 3));
                // New heat enters only among the lowest three cells, and the loop above carries it
                // upwards.
                const std::size_t j = std::min(static_cast<std::size_t>(random() * spread), length - 1);
                heat[j] = std::min(heat[j] + 0.6f + 0.35f * random(), 1.0f);
            }
        }
    }
    const float glow = 0.55f + 0.45f * clamp01(1.4f * frame.level);
    for (std::size_t i = 0; i < length; ++i) {
        // Heat 0..1 spans the four gaps between the five stops: 0.6 gives 2.4, which is 40 % of
        // the way from stop 2 to stop 3. Full heat uses k = 3 with a fraction of 1.
        const float h = std::min(std::max(4.0f * heat[i], 0.0f), 4.0f);
        const auto k = std::min(static_cast<std::size_t>(h), std::size_t{3});
        out[i] = mixTo(kFireStops[k], kFireStops[k + 1], h - static_cast<float>(k)) * glow;
    }
}

void LightShow::renderBreathe(const AudioFrame& frame, const LightPalette& palette, float speed, float dt,
                              std::vector<Color3>& out) {
    // One breath lasts eight beats, 4 s at 120 bpm, held within 3 to 10 s; a tempo of 40 or less
    // counts as unknown and gives 6 s.
    const float period = frame.bpm > 40.0f ? std::min(std::max(480.0f / frame.bpm, 3.0f), 10.0f) : 6.0f;
    breathPhase = fraction(breathPhase + dt * speed / period);
    const float c = std::cos(kTwoPi * breathPhase);
    // Ranges from 0.1 at the start of a breath to 0.6 at its middle in loud music.
    const float k = 0.1f + 0.5f * (0.5f - 0.5f * c) * (0.45f + 0.55f * clamp01(1.6f * frame.level));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float s = fraction(0.5f * position(i, out.size()) + 0.3f * phase);
        // Folds the position into a triangle, so the colours run there and back and meet where s
        // wraps.
        const float z = s < 0.5f ? 2.0f * s : 2.0f - 2.0f * s;
        out[i] = vividAt(palette, z) * k;
    }
}

void LightShow::renderAuto(const AudioFrame& frame, const LightPalette& palette, const StripStyle& style, float dt,
                           bool hit) {
    const int section = frame.music.section;
    if (section != lastSection) {
        // Advances only on entering a groove, so the effect stays put during one and differs in
        // the next. The 3 must match the size of kFlowing.
        if (section == kSectionGroove) autoIndex = (autoIndex + 1) % 3;
        lastSection = section;
    }
    if (section == kSectionCalm || !frame.music.active) {
        render(StripEffect::Breathe, frame, palette, style, dt, current);
    } else if (section == kSectionGroove) {
        constexpr std::array<StripEffect, 3> kFlowing{StripEffect::Spectrum, StripEffect::Comet, StripEffect::Sparkle};
        render(kFlowing[static_cast<std::size_t>(autoIndex)], frame, palette, style, dt, current);
    } else if (section == kSectionBuildUp) {
        renderBuildUp(frame, palette, style, dt);
    } else if (section == kSectionImpact || section == kSectionPeak) {
        render(StripEffect::Wave, frame, palette, style, dt, current);
    } else {
        render(StripEffect::Pulse, frame, palette, style, dt, current);
    }

    const float e = std::exp(-5.0f * dt);
    float mix = 0.0f;
    if (hit) {
        // A hit cuts straight to the new effect. Otherwise the picture closes about 4 % of the gap
        // per frame at 60 frames a second, which softens section changes.
        mix = 1.0f;
        kick = e;
    } else {
        kick *= e;
        mix = 1.0f - std::exp(-2.5f * dt);
    }
    const Color3 glow = vividAt(palette, 0.5f) * kick;
    for (std::size_t i = 0; i < current.size(); ++i) {
        blended[i] = blended[i] + (current[i] - blended[i]) * mix;
        // The glow goes into current, which output reads, and stays out of blended, so it does not
        // linger in the crossfade.
        current[i] = kick > 0.01f ? maxOf(glow, blended[i]) : blended[i];
    }
}

void LightShow::renderBuildUp(const AudioFrame& frame, const LightPalette& palette, const StripStyle& style, float dt) {
    const std::size_t length = current.size();
    const auto lengthF = static_cast<float>(length);
    const float x = clamp01(frame.music.buildUp + 0.5f * frame.music.preDrop);
    // Uses the same layer as Sparkle and Comet, so whatever they left there fades out here instead
    // of vanishing.
    sparkle(palette, (60.0f * x + 5.0f) * lengthF / 30.0f * speedOf(style), dt, sparkles);
    // The lit part grows from a tenth of the strip to all of it as the tension x goes from 0 to 1.
    const float fill = (0.1f + 0.9f * x) * lengthF;
    const float b = 0.25f + 0.5f * x;
    const float w = (2.0f * x + 1.0f) * 40.0f * phase;
    const float decay = decayFor(style.trail, dt);
    for (std::size_t i = 0; i < length; ++i) {
        const auto fi = static_cast<float>(i);
        sparkles[i] = sparkles[i] * decay;
        const float ripple = 0.75f + 0.25f * std::sin(0.9f * fi + w);
        const float a = std::min(std::max(fill - fi, 0.0f), 1.0f);
        current[i] = sparkles[i] + vividAt(palette, position(i, length)) * (a * b * ripple);
    }
}

void LightShow::sparkle(const LightPalette& palette, float rate, float dt, std::vector<Color3>& layer) {
    if (layer.empty()) return;
    float k = rate * dt;
    // Written as a negation so that NaN leaves too.
    if (!(k > 0.0f)) return;
    const auto length = static_cast<float>(layer.size());
    // A huge expected count (a long stall of the frame loop) would loop for ages, and past 2^24
    // "k -= 1" no longer changes k at all; sixteen sparkles per LED already saturate the layer.
    k = std::min(k, 16.0f * length + 16.0f);
    while (k > 0.0f) {
        // The fractional rest is a chance: k = 2.3 sets two sparkles for certain and a third with
        // a probability of 30 %.
        if (k < 1.0f && random() >= k) break;
        k -= 1.0f;
        // The min covers a product that rounds up to length.
        const std::size_t j = std::min(static_cast<std::size_t>(random() * length), layer.size() - 1);
        const Color3 c = vividAt(palette, random());
        const float m = 0.6f + 0.4f * random();
        layer[j] = maxOf(layer[j], mixTo(c, kWhite, 0.3f) * m);
    }
}

void LightShow::output(int ledCount, int direction, float brightness) {
    const auto n = static_cast<std::size_t>(ledCount);
    // Needs a non-empty current; strip has returned already when there are no LEDs.
    const std::size_t last = current.size() - 1;
    // Direction 2 counts from the centre: five LEDs read 2, 1, 0, 1, 2 and four read 1, 0, 0, 1.
    // Direction 3 counts from both ends: 0, 1, 2, 1, 0.
    const float half = static_cast<float>(ledCount - 1) / 2.0f;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t index = i;
        if (direction == 1) index = n - 1 - i;
        else if (direction == 2) index = static_cast<std::size_t>(std::fabs(static_cast<float>(i) - half));
        else if (direction == 3) index = std::min(i, n - 1 - i);
        Color3 c = current[std::min(index, last)];
        if (flash > 0.01f) c = mixTo(c, kWhite, flash);
        leds[i] = toLed(c, brightness);
    }
}

const std::vector<Rgb8>& LightShow::ambient(const AmbientImage& image, const AudioFrame& frame, int ledCount,
                                            const StripLayout& layout, float brightness, float calm, float beat,
                                            float dt) {
    const int n = std::max(ledCount, 0);
    leds.assign(static_cast<std::size_t>(n), Rgb8{});
    fitLength(ambientColors, static_cast<std::size_t>(n));
    if (n == 0) return leds;
    // edgeProfiles reads four bytes per pixel without checks of its own, so a short buffer must be
    // turned away here.
    const bool usable = image.width > 0 && image.height > 0 &&
                        image.pixels.size() >= static_cast<std::size_t>(image.width) *
                                                   static_cast<std::size_t>(image.height) * 4;
    // The smoothing rate falls from 20 per second at calm 0 to 2 at calm 1, roughly 28 % and 3 %
    // of the gap per frame at 60 frames a second.
    const float k = 1.0f - std::exp(-20.0f * std::pow(0.1f, clamp01(calm)) * dt);
    // With beat at 1 the gain swings from 0.8 between beats to 1.25 on a full pulse; at 0 it is
    // plain brightness.
    const float gain = brightness * (1.0f + clamp01(beat) * (0.45f * frame.beatPulse - 0.2f));
    if (usable) edgeProfiles(image, edgeProfiles_);
    for (int i = 0; i < n; ++i) {
        Color3 target;
        EdgePlace place;
        // Without a usable picture, or for an LED beyond the frame, target keeps its default and
        // the LED eases towards it.
        if (usable && edgePlace(layout, i, n, place)) target = vivid(sampleEdge(image, edgeProfiles_, place));
        Color3& colour = ambientColors[static_cast<std::size_t>(i)];
        colour = mixTo(colour, target, k);
        // The gain is applied after the smoothing, so calm does not dull the beat.
        leds[static_cast<std::size_t>(i)] = toLed(colour, gain);
    }
    return leds;
}

// Keeps no state: the colour follows from time and index alone. Four lamps at time 0 sit at 0,
// 0.5, 1 and 0.5 of the palette, and a full round takes 50 s. level does not drop below 0.25 for
// non-negative input, so lamps stay lit in silence.
Color3 LightShow::lamp(const AudioFrame& frame, const LightPalette& palette, int index, int count, float time,
                       float& level) {
    level = clamp01(0.45f * frame.level + 0.25f + 0.4f * frame.beatPulse);
    const float q = fraction(0.02f * time + static_cast<float>(index) / static_cast<float>(std::max(count, 1)));
    const float z = clamp01(q < 0.5f ? 2.0f * q : 2.0f - 2.0f * q);
    return vividAt(palette, z);
}

}  // namespace velm
