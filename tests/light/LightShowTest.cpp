// The strip effects, ambilight and lamp colours: the behaviours the effects promise, checked on
// small strips, and golden LED buffers of every effect over a scripted song.
#include "light/LightShow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptedMusic.h"
#include "support/TestPaths.h"

namespace velm {
namespace {

constexpr float kDt60 = 1.0f / 60.0f;
const LightPalette kRgb{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
const LightPalette kWhite{{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}};

StripStyle styleOf(StripEffect effect, int direction = 0, float brightness = 1.0f) {
    StripStyle style;
    style.effect = effect;
    style.direction = direction;
    style.brightness = brightness;
    return style;
}

// Bands rising from 0 to 1, so Spectrum lights each render index a little brighter than the one before.
struct RisingBands {
    std::vector<float> values = std::vector<float>(100);
    AudioFrame frame;
    RisingBands() {
        for (size_t k = 0; k < values.size(); ++k) values[k] = static_cast<float>(k) / 99.0f;
        frame.bands = values;
    }
};

// The render index each LED shows, recovered from the brightness order of the distinct values.
std::vector<int> renderIndices(const std::vector<Rgb8>& leds) {
    std::set<int> distinct;
    for (const Rgb8& led : leds) distinct.insert(led.r + led.g + led.b);
    std::vector<int> order(distinct.begin(), distinct.end());
    std::vector<int> indices;
    for (const Rgb8& led : leds) {
        indices.push_back(static_cast<int>(std::find(order.begin(), order.end(), led.r + led.g + led.b) - order.begin()));
    }
    return indices;
}

TEST(LightShowTest, DirectionsMapTheRenderBufferOntoTheStrip) {
    struct Case {
        int leds;
        int direction;
        std::vector<int> indices;
    };
    const std::vector<Case> cases = {
        {10, 2, {4, 3, 2, 1, 0, 0, 1, 2, 3, 4}},
        {9, 2, {4, 3, 2, 1, 0, 1, 2, 3, 4}},
        {10, 3, {0, 1, 2, 3, 4, 4, 3, 2, 1, 0}},
        {5, 0, {0, 1, 2, 3, 4}},
        {5, 1, {4, 3, 2, 1, 0}},
    };
    RisingBands bands;
    for (const Case& c : cases) {
        LightShow show;
        const std::vector<Rgb8>& leds = show.strip(bands.frame, kWhite, c.leds, styleOf(StripEffect::Spectrum, c.direction), kDt60);
        EXPECT_EQ(renderIndices(leds), c.indices) << c.leds << " LEDs, direction " << c.direction;
        EXPECT_EQ(show.current.size(), static_cast<size_t>(c.direction >= 2 ? (c.leds + 1) / 2 : c.leds));
    }
}

TEST(LightShowTest, NoLedsChangesNothing) {
    LightShow show;
    test::ScriptedMusic music;
    StripStyle style = styleOf(StripEffect::Pulse);
    style.dropFlash = true;
    show.strip(music.frame(0), kRgb, 12, style, kDt60);
    const float phase = show.phase;
    const std::vector<Color3> current = show.current;
    for (int count : {0, -5}) {
        EXPECT_TRUE(show.strip(music.frame(test::ScriptedMusic::kDropFrame), kRgb, count, style, kDt60).empty());
        EXPECT_EQ(show.phase, phase);
        EXPECT_EQ(show.flash, 0.0f);
        EXPECT_EQ(show.current, current);
    }
}

TEST(LightShowTest, OutputIsBrightnessThenGamma) {
    // By hand: one LED shows the lowest band in the first colour, (v^0.8 * brightness)^2.2 * 255 + 0.5.
    struct Case {
        float band;
        float brightness;
        int red;
    };
    for (const Case& c : std::vector<Case>{{1.0f, 1.0f, 255}, {1.0f, 0.5f, 55}, {1.0f, 0.0f, 0}, {0.5f, 1.0f, 75}}) {
        std::vector<float> values{c.band, 0.0f};
        AudioFrame frame;
        frame.bands = values;
        LightShow show;
        const Rgb8 led = show.strip(frame, kRgb, 1, styleOf(StripEffect::Spectrum, 0, c.brightness), kDt60)[0];
        EXPECT_EQ(led, (Rgb8{static_cast<std::uint8_t>(c.red), 0, 0})) << c.band << " at " << c.brightness;
    }
    // Without bands Spectrum goes dark once the held level has decayed.
    AudioFrame silent;
    LightShow show;
    std::vector<float> full{1.0f};
    AudioFrame loud;
    loud.bands = full;
    show.strip(loud, kRgb, 3, styleOf(StripEffect::Spectrum), kDt60);
    for (int i = 0; i < 300; ++i) show.strip(silent, kRgb, 3, styleOf(StripEffect::Spectrum), kDt60);
    EXPECT_THAT(show.leds, ::testing::Each(Rgb8{0, 0, 0}));
}

TEST(LightShowTest, DropFlashIsWhiteAndDecays) {
    LightShow show;
    AudioFrame quiet;
    AudioFrame drop;
    drop.drop = true;
    StripStyle style = styleOf(StripEffect::Breathe);
    style.dropFlash = true;
    const std::vector<Rgb8>& leds = show.strip(drop, kRgb, 6, style, kDt60);
    EXPECT_NEAR(show.flash, std::exp(-7.0f / 60.0f), 1e-6);
    // White mixed in by exp(-7/60) = 0.89 already in the hit frame: (0.89)^2.2 * 255 = 197 at least.
    for (const Rgb8& led : leds) EXPECT_GE(std::min({led.r, led.g, led.b}), 197);
    // Frames after the drop: the flash falls below its threshold after about 0.66 s.
    struct Case {
        int frames;
        bool visible;
    };
    int shown = 1;
    for (const Case& c : std::vector<Case>{{30, true}, {39, true}, {40, false}}) {
        for (; shown < c.frames; ++shown) show.strip(quiet, kRgb, 6, style, kDt60);
        EXPECT_NEAR(show.flash, std::exp(-7.0f * static_cast<float>(c.frames) / 60.0f), 1e-5) << c.frames;
        EXPECT_EQ(show.flash > 0.01f, c.visible) << c.frames;
    }
    // Without the setting a drop flashes nothing.
    LightShow plain;
    plain.strip(drop, kRgb, 6, styleOf(StripEffect::Breathe), kDt60);
    EXPECT_EQ(plain.flash, 0.0f);
}

TEST(LightShowTest, FireRunsAtMostFourStepsAFrame) {
    // Fire's steps do not depend on the frame time: one frame with n due steps equals n one-step frames.
    struct Case {
        float dt;
        float speed;
        int steps;
    };
    test::ScriptedMusic music;
    const AudioFrame& frame = music.frame(3 * 60);
    for (const Case& c : std::vector<Case>{{1.0f / 30.0f, 3.0f, 4}, {1.0f / 30.0f, 1.0f, 2}, {1.0f / 60.0f, 1.0f, 1}}) {
        LightShow fast;
        StripStyle style = styleOf(StripEffect::Fire);
        style.speed = c.speed;
        fast.strip(frame, kRgb, 20, style, c.dt);
        LightShow stepped;
        StripStyle one = styleOf(StripEffect::Fire);
        one.speed = 1.0f;
        for (int i = 0; i < c.steps; ++i) stepped.strip(frame, kRgb, 20, one, 1.0f / 60.0f);
        EXPECT_EQ(fast.heat, stepped.heat) << c.dt << " s at speed " << c.speed;
        EXPECT_EQ(fast.rng, stepped.rng);
        EXPECT_LT(fast.fireCarry, 0.01f);
    }
}

TEST(LightShowTest, AtMostEightCometsFly) {
    LightShow show;
    AudioFrame beat;
    beat.beat = true;
    StripStyle style = styleOf(StripEffect::Comet);
    style.speed = 0.1f;
    for (int i = 0; i < 8; ++i) show.strip(beat, kRgb, 300, style, kDt60);
    ASSERT_EQ(show.comets.size(), 8u);
    const float hue = show.cometHue;
    const std::uint32_t rng = show.rng;
    EXPECT_NEAR(hue, std::fmod(8 * 0.31f, 1.0f), 1e-5);
    show.strip(beat, kRgb, 300, style, kDt60);
    EXPECT_EQ(show.comets.size(), 8u);
    EXPECT_EQ(show.cometHue, hue);
    EXPECT_EQ(show.rng, rng);
}

TEST(LightShowTest, BreathePeriodFollowsTheTempo) {
    struct Case {
        float bpm;
        float speed;
        float seconds;
    };
    const std::vector<Case> cases = {{120, 1, 4}, {0, 1, 6}, {40, 1, 6}, {200, 1, 3}, {30, 1, 6}, {48, 1, 10}, {120, 2, 2}};
    for (const Case& c : cases) {
        LightShow show;
        AudioFrame frame;
        frame.bpm = c.bpm;
        StripStyle style = styleOf(StripEffect::Breathe);
        style.speed = c.speed;
        show.strip(frame, kRgb, 4, style, 0.1f);
        EXPECT_NEAR(show.breathPhase, 0.1f / c.seconds, 1e-6) << c.bpm << " BPM";
    }
}

TEST(LightShowTest, AutoCyclesTheFlowingScenes) {
    LightShow show;
    AudioFrame frame;
    frame.music.active = true;
    const StripStyle style = styleOf(StripEffect::Auto);
    // Calm, then flowing, four times: Comet, Sparkle, Spectrum, Comet.
    for (int expected : {1, 2, 0, 1}) {
        frame.music.section = 0;
        show.strip(frame, kRgb, 10, style, kDt60);
        frame.music.section = 1;
        show.strip(frame, kRgb, 10, style, kDt60);
        EXPECT_EQ(show.autoIndex, expected);
        EXPECT_EQ(show.lastSection, 1);
    }
    // Staying in the section keeps the choice.
    show.strip(frame, kRgb, 10, style, kDt60);
    EXPECT_EQ(show.autoIndex, 1);
    // Without sound Auto breathes whatever the section.
    frame.music.active = false;
    frame.music.section = 4;
    const float breath = show.breathPhase;
    show.strip(frame, kRgb, 10, style, kDt60);
    EXPECT_GT(show.breathPhase, breath);
}

TEST(LightShowTest, AutoSwitchesAtOnceOnAnImpact) {
    LightShow show;
    AudioFrame frame;
    frame.music.active = true;
    frame.music.section = 4;
    frame.music.impactNow = 1.0f;
    show.strip(frame, kRgb, 10, styleOf(StripEffect::Auto), kDt60);
    EXPECT_NEAR(show.kick, std::exp(-5.0f / 60.0f), 1e-6);
    // The whole strip glows at least in the vivid middle colour (green) times the kick.
    for (size_t i = 0; i < show.current.size(); ++i) {
        EXPECT_GE(show.current[i].g, show.kick - 1e-6f);
        EXPECT_GE(show.current[i].g, show.blended[i].g);
    }
}

// An 8 x 4 picture whose pixels are given as a function of column and row (row 0 at the bottom).
template <typename Pixel>
AmbientImage pictureOf(Pixel pixel, int width = 8, int height = 4) {
    AmbientImage image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb8 p = pixel(x, y);
            image.pixels.insert(image.pixels.end(), {p.r, p.g, p.b, 255});
        }
    }
    return image;
}

enum class Seen { Red, Green, Blue, Dark, Other };

std::vector<Seen> seen(const std::vector<Rgb8>& leds) {
    std::vector<Seen> out;
    for (const Rgb8& led : leds) {
        if (led.r > 200 && led.g < 20 && led.b < 20) out.push_back(Seen::Red);
        else if (led.g > 200 && led.r < 20 && led.b < 20) out.push_back(Seen::Green);
        else if (led.b > 200 && led.r < 20 && led.g < 20) out.push_back(Seen::Blue);
        else if (led.r == 0 && led.g == 0 && led.b == 0) out.push_back(Seen::Dark);
        else out.push_back(Seen::Other);
    }
    return out;
}

std::vector<Seen> run(Seen what, int count) { return std::vector<Seen>(static_cast<size_t>(count), what); }
std::vector<Seen> join(std::initializer_list<std::vector<Seen>> parts) {
    std::vector<Seen> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One long frame with calm 0: the smoothed colours reach their targets.
const std::vector<Rgb8>& settle(LightShow& show, const AmbientImage& image, int leds, const StripLayout& layout) {
    return show.ambient(image, AudioFrame{}, leds, layout, 1.0f, 0.0f, 0.0f, 10.0f);
}

TEST(LightShowTest, AmbilightFollowsTheEdgesOfTheFrame) {
    const AmbientImage leftRed = pictureOf([](int x, int) { return x < 4 ? Rgb8{255, 0, 0} : Rgb8{0, 0, 255}; });
    const AmbientImage topGreen = pictureOf([](int, int y) { return y >= 2 ? Rgb8{0, 255, 0} : Rgb8{255, 0, 0}; });
    StripLayout frame;
    frame.shape = 2;
    frame.sides = {10, 0, 10, 0};
    struct Case {
        const AmbientImage* image;
        bool clockwise;
        std::vector<int> probes;
        std::vector<Seen> expected;
    };
    const std::vector<Case> cases = {
        // Clockwise from the bottom-left corner: up the left side, down the right, the rest dark.
        {&leftRed, true, {0, 9, 10, 19, 20, 24}, {Seen::Red, Seen::Red, Seen::Blue, Seen::Blue, Seen::Dark, Seen::Dark}},
        {&topGreen, true, {0, 9, 10, 19}, {Seen::Red, Seen::Green, Seen::Green, Seen::Red}},
        // Counter-clockwise: up the right side, down the left.
        {&leftRed, false, {0, 9, 10, 19, 22}, {Seen::Blue, Seen::Blue, Seen::Red, Seen::Red, Seen::Dark}},
        {&topGreen, false, {0, 9, 10, 19}, {Seen::Red, Seen::Green, Seen::Green, Seen::Red}},
    };
    for (const Case& c : cases) {
        LightShow show;
        StripLayout layout = frame;
        layout.clockwise = c.clockwise;
        const std::vector<Seen> all = seen(settle(show, *c.image, 25, layout));
        std::vector<Seen> probed;
        for (int i : c.probes) probed.push_back(all[static_cast<size_t>(i)]);
        EXPECT_EQ(probed, c.expected) << (c.clockwise ? "clockwise" : "counter-clockwise");
    }
}

TEST(LightShowTest, AmbilightLines) {
    const AmbientImage leftRed = pictureOf([](int x, int) { return x < 4 ? Rgb8{255, 0, 0} : Rgb8{0, 0, 255}; });
    const AmbientImage bottomRed = pictureOf([](int, int y) { return y < 2 ? Rgb8{255, 0, 0} : Rgb8{0, 255, 0}; });
    struct Case {
        int shape;
        std::array<int, 4> sides;
        bool reverse;
        const AmbientImage* image;
        std::vector<Seen> expected;
    };
    const std::vector<Case> cases = {
        {0, {0, 0, 0, 0}, false, &leftRed, join({run(Seen::Red, 2), run(Seen::Blue, 2)})},
        {0, {0, 0, 0, 0}, true, &leftRed, join({run(Seen::Blue, 2), run(Seen::Red, 2)})},
        {2, {0, 0, 0, 0}, false, &leftRed, join({run(Seen::Red, 2), run(Seen::Blue, 2)})},  // a frame without sides is a top line
        {1, {0, 0, 0, 0}, false, &bottomRed, run(Seen::Red, 4)},
        {0, {0, 0, 0, 0}, false, &bottomRed, run(Seen::Green, 4)},
    };
    for (const Case& c : cases) {
        LightShow show;
        StripLayout layout;
        layout.shape = c.shape;
        layout.sides = c.sides;
        layout.reverse = c.reverse;
        EXPECT_EQ(seen(settle(show, *c.image, 4, layout)), c.expected) << "shape " << c.shape << " reverse " << c.reverse;
    }
}

TEST(LightShowTest, AmbilightSmoothingAndBeat) {
    const AmbientImage white = pictureOf([](int, int) { return Rgb8{255, 255, 255}; });
    const AmbientImage black = pictureOf([](int, int) { return Rgb8{0, 0, 0}; });
    const StripLayout top;
    AudioFrame frame;
    struct Case {
        float calm;
        float share;
    };
    for (const Case& c : std::vector<Case>{{1.0f, 1.0f - std::exp(-2.0f / 60.0f)}, {0.0f, 1.0f - std::exp(-20.0f / 60.0f)}}) {
        LightShow show;
        show.ambient(black, frame, 3, top, 1.0f, c.calm, 0.0f, kDt60);
        show.ambient(white, frame, 3, top, 1.0f, c.calm, 0.0f, kDt60);
        EXPECT_NEAR(show.ambientColors[1].g, c.share, 1e-5) << "calm " << c.calm;
    }
    // Without a picture the colours fade toward black at the same rate, not at once.
    LightShow show;
    settle(show, white, 3, top);
    AmbientImage shortImage = white;
    shortImage.pixels.resize(shortImage.pixels.size() - 1);
    show.ambient(shortImage, frame, 3, top, 1.0f, 0.0f, 0.0f, kDt60);
    EXPECT_NEAR(show.ambientColors[0].r, std::exp(-20.0f / 60.0f), 1e-5);
    show.ambient(AmbientImage{}, frame, 3, top, 1.0f, 0.0f, 0.0f, kDt60);
    EXPECT_NEAR(show.ambientColors[0].r, std::exp(-40.0f / 60.0f), 1e-5);
    // Beat off: the brightness as it is; on without a pulse: 0.8 of it; on at a beat: 1.25 of it.
    struct Gain {
        float beat;
        float pulse;
        int byte;
    };
    for (const Gain& g : std::vector<Gain>{{0.0f, 0.0f, 55}, {1.0f, 0.0f, 34}, {1.0f, 1.0f, 91}}) {
        LightShow lit;
        AudioFrame pulsed;
        pulsed.beatPulse = g.pulse;
        const Rgb8 led = lit.ambient(white, pulsed, 1, top, 0.5f, 0.0f, g.beat, 10.0f)[0];
        EXPECT_EQ(led.r, g.byte) << "beat " << g.beat << " pulse " << g.pulse;
    }
    // A new LED count starts from black; the same count keeps the colours.
    settle(show, white, 3, top);
    show.ambient(AmbientImage{}, frame, 3, top, 1.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(show.ambientColors[0].r, 1.0f);
    show.ambient(AmbientImage{}, frame, 4, top, 1.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(show.ambientColors[0].r, 0.0f);
}

TEST(LightShowTest, LampsSpreadOverThePalette) {
    AudioFrame silence;
    float level = -1.0f;
    const LightPalette palette{{{0.2f, 0.4f, 1.0f}, {1, 1, 1}, {1.0f, 0.5f, 0.0f}}};
    // Vivid: the strongest channel stays, the others lose 35 % of the grey share.
    const Color3 first = LightShow::lamp(silence, palette, 0, 2, 0.0f, level);
    EXPECT_NEAR(first.b, 1.0f, 1e-6);
    EXPECT_NEAR(first.r, 1.0f * (0.2f - 0.07f) / (1.0f - 0.07f), 1e-6);
    EXPECT_NEAR(level, 0.25f, 1e-6);
    const Color3 last = LightShow::lamp(silence, palette, 1, 2, 0.0f, level);
    EXPECT_NEAR(last.r, 1.0f, 1e-6);
    EXPECT_NEAR(last.g, 0.5f, 1e-6);
    // No count is one lamp; 25 s later the lamps have drifted half way round.
    const Color3 alone = LightShow::lamp(silence, palette, 0, 0, 0.0f, level);
    EXPECT_EQ(alone, first);
    const Color3 later = LightShow::lamp(silence, palette, 0, 2, 25.0f, level);
    EXPECT_NEAR(later.r, last.r, 1e-4);
    EXPECT_NEAR(later.g, last.g, 1e-4);
    AudioFrame loud;
    loud.level = 1.0f;
    loud.beatPulse = 1.0f;
    LightShow::lamp(loud, palette, 0, 2, 0.0f, level);
    EXPECT_EQ(level, 1.0f);
}

// --- golden LED buffers ---------------------------------------------------------------------------

std::string hexOf(const std::vector<Rgb8>& leds) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (const Rgb8& led : leds) {
        for (std::uint8_t byte : {led.r, led.g, led.b}) {
            text += digits[byte >> 4];
            text += digits[byte & 15];
        }
    }
    return text;
}

// Every 20th frame of the song in full, and an FNV-1a hash over all frames.
std::string recordSong(StripEffect effect) {
    test::ScriptedMusic music;
    LightShow show;
    StripStyle style = styleOf(effect, 0, 0.8f);
    style.dropFlash = true;
    const LightPalette palette{{{0.42f, 0.66f, 1.0f}, {0.65f, 0.48f, 1.0f}, {1.0f, 0.56f, 0.64f}}};
    std::uint64_t hash = 1469598103934665603ull;
    std::ostringstream out;
    for (int n = 0; n < test::ScriptedMusic::kFrames; ++n) {
        const std::vector<Rgb8>& leds = show.strip(music.frame(n), palette, 30, style, kDt60);
        for (const Rgb8& led : leds) {
            for (std::uint8_t byte : {led.r, led.g, led.b}) hash = (hash ^ byte) * 1099511628211ull;
        }
        if (n % 20 == 0 || n == test::ScriptedMusic::kDropFrame) out << n << ' ' << hexOf(leds) << '\n';
    }
    out << "hash " << std::hex << hash << '\n';
    return out.str();
}

std::string goldenPath(int effect) {
    return std::string(velm::test::sourceDir()) + "/tests/light/golden/strip_" + std::to_string(effect) + ".txt";
}

// A changed output is a reviewed change: VELM_UPDATE_GOLDEN=1 rewrites the files, and the diff shows it.
TEST(LightShowGoldenTest, EveryEffectOverAScriptedSong) {
    const bool update = std::getenv("VELM_UPDATE_GOLDEN") != nullptr;
    for (int effect = 0; effect <= 8; ++effect) {
        const std::string recorded = recordSong(static_cast<StripEffect>(effect));
        if (update) {
            std::ofstream(goldenPath(effect), std::ios::binary) << recorded;
            continue;
        }
        std::ifstream in(goldenPath(effect), std::ios::binary);
        ASSERT_TRUE(in) << goldenPath(effect);
        std::stringstream golden;
        golden << in.rdbuf();
        EXPECT_EQ(recorded, golden.str()) << "effect " << effect;
    }
}

// The first frames of the song checked against the formulas by hand.
TEST(LightShowGoldenTest, FirstFramesByHand) {
    test::ScriptedMusic music;
    const AudioFrame& first = music.frame(0);
    // Pulse at a beat: a = 0.45 level + 0.12 + 0.6 with level 0.2; LED 0 (i / L = 0) sits just past the
    // palette's middle, between green and blue, where vivid changes nothing (the red channel is 0).
    LightShow pulse;
    const std::vector<Rgb8>& pulseLeds = pulse.strip(first, kRgb, 30, styleOf(StripEffect::Pulse), kDt60);
    const float a = 0.45f * 0.2f + 0.12f + 0.6f;
    const float phase = (0.25f * 0.2f + 0.05f) * kDt60;
    EXPECT_FLOAT_EQ(pulse.phase, phase);
    const float t = 0.5f + 0.5f * std::sin(2.0f * 3.14159265f * phase);
    const float blue = 2.0f * t - 1.0f;
    const float green = 1.0f - blue;
    const auto byte = [](float x) { return static_cast<int>(std::pow(x, 2.2f) * 255.0f + 0.5f); };
    EXPECT_EQ(pulseLeds[0].r, 0);
    EXPECT_NEAR(pulseLeds[0].g, byte(green * a), 1);
    EXPECT_NEAR(pulseLeds[0].b, byte(blue * a), 1);
    // Wave at a beat: the head is 1 at LED 0 (pure red), the rest at the 0.04 floor, which the gamma
    // turns into 0.
    LightShow wave;
    const std::vector<Rgb8>& waveLeds = wave.strip(first, kRgb, 30, styleOf(StripEffect::Wave), kDt60);
    EXPECT_EQ(waveLeds[0], (Rgb8{255, 0, 0}));
    EXPECT_EQ(waveLeds[1], (Rgb8{0, 0, 0}));
    EXPECT_NEAR(wave.waveCarry, 0.8f, 1e-6);
    // Level: target = 1.1 * level^0.7 + 0.15, rising by 1 - exp(-0.5) in the first frame.
    LightShow meter;
    meter.strip(first, kRgb, 30, styleOf(StripEffect::Level), kDt60);
    const float target = std::min(1.1f * std::pow(first.level, 0.7f) + 0.15f * first.beatPulse, 1.0f);
    EXPECT_NEAR(meter.meterLevel, target * (1.0f - std::exp(-0.5f)), 1e-6);
    EXPECT_EQ(meter.meterPeak, meter.meterLevel);
}

}  // namespace
}  // namespace velm

namespace velm {
namespace {

// The output encoding against the formula itself, over the whole channel range: the table may differ
// only where float rounding of pow sits right at a rounding edge.
TEST(LightShowTest, GammaTableMatchesTheFormula) {
    int differing = 0;
    AmbientImage white;
    white.width = 1;
    white.height = 1;
    white.pixels = {255, 255, 255, 255};
    LightShow show;
    StripLayout top;
    show.ambient(white, AudioFrame{}, 1, top, 1.0f, 0.0f, 0.0f, 10.0f);
    for (int i = 0; i <= 200000; ++i) {
        const float gain = static_cast<float>(i) / 200000.0f;
        const Rgb8 led = show.ambient(white, AudioFrame{}, 1, top, gain, 0.0f, 0.0f, 0.0f)[0];
        const int expected = static_cast<int>(std::pow(gain, 2.2f) * 255.0f + 0.5f);
        EXPECT_LE(std::abs(led.r - expected), 1) << gain;
        if (led.r != expected) ++differing;
    }
    EXPECT_LT(differing, 20);
    EXPECT_EQ(show.ambient(white, AudioFrame{}, 1, top, std::nanf(""), 0.0f, 0.0f, 0.0f)[0], (Rgb8{0, 0, 0}));
    EXPECT_EQ(show.ambient(white, AudioFrame{}, 1, top, 7.0f, 0.0f, 0.0f, 0.0f)[0], (Rgb8{255, 255, 255}));
}

}  // namespace
}  // namespace velm

namespace velm {
namespace {

// The ambilight kernel as written down: 4 depths x 3 offsets of bilinear samples around the LED's
// edge point, made vivid. The renderer sums the depths per side first; both must agree.
Color3 kernelByTheRules(const AmbientImage& image, float pu, float pv, float nu, float nv) {
    const float depths[4] = {0.01f, 0.05f, 0.10f, 0.16f};
    const float weights[4] = {0.35f, 0.30f, 0.20f, 0.15f};
    const auto at = [&](int x, int y, int c) {
        return image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4 + static_cast<size_t>(c)] / 255.0f;
    };
    Color3 sum;
    for (int d = 0; d < 4; ++d) {
        for (float offset : {-0.02f, 0.0f, 0.02f}) {
            const float u = std::clamp(pu + nu * depths[d] - nv * offset, 0.0f, 1.0f);
            const float v = std::clamp(pv + nv * depths[d] + nu * offset, 0.0f, 1.0f);
            const float x = u * static_cast<float>(image.width - 1);
            const float y = v * static_cast<float>(image.height - 1);
            const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
            const int x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
            const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
            float channel[3];
            for (int c = 0; c < 3; ++c) {
                const float bottom = at(x0, y0, c) + (at(x1, y0, c) - at(x0, y0, c)) * fx;
                const float top = at(x0, y1, c) + (at(x1, y1, c) - at(x0, y1, c)) * fx;
                channel[c] = (bottom + (top - bottom) * fy) * weights[d] / 3.0f;
            }
            sum.r += channel[0];
            sum.g += channel[1];
            sum.b += channel[2];
        }
    }
    const float m = std::max({sum.r, sum.g, sum.b});
    if (m <= 0) return sum;
    const float k = -0.35f * std::min({sum.r, sum.g, sum.b});
    const auto vivid = [&](float x) { return std::clamp(m * (x + k) / (m + k), 0.0f, 1.0f); };
    return {vivid(sum.r), vivid(sum.g), vivid(sum.b)};
}

TEST(LightShowTest, AmbilightKernelAsWrittenDown) {
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(seed >> 24);
    };
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{8, 4}, {13, 7}, {64, 36}, {1, 1}}) {
        AmbientImage image;
        image.width = width;
        image.height = height;
        for (int i = 0; i < width * height * 4; ++i) image.pixels.push_back(next());
        // A frame of 3, 5, 4 and 6 LEDs from the top-right corner, counter-clockwise: every side, both ways.
        for (bool clockwise : {true, false}) {
            StripLayout layout;
            layout.shape = 2;
            layout.sides = {3, 5, 4, 6};
            layout.start = 2;
            layout.clockwise = clockwise;
            LightShow show;
            show.ambient(image, AudioFrame{}, 18, layout, 1.0f, 0.0f, 0.0f, 100.0f);
            // The chain by the rules: sides in order, s counted along the chain.
            const int order[4] = {2, 3, 0, 1};  // clockwise from the top-right corner
            int led = 0;
            for (int step = 0; step < 4; ++step) {
                const int side = clockwise ? order[step] : order[3 - step];
                for (int j = 0; j < layout.sides[static_cast<size_t>(side)]; ++j, ++led) {
                    float s = (static_cast<float>(j) + 0.5f) / static_cast<float>(layout.sides[static_cast<size_t>(side)]);
                    if (!clockwise) s = 1.0f - s;
                    const float p[4][4] = {{0, s, 1, 0}, {s, 1, 0, -1}, {1, 1 - s, -1, 0}, {1 - s, 0, 0, 1}};
                    const Color3 expected = kernelByTheRules(image, p[side][0], p[side][1], p[side][2], p[side][3]);
                    const Color3 got = show.ambientColors[static_cast<size_t>(led)];
                    EXPECT_NEAR(got.r, expected.r, 2e-5) << width << "x" << height << " LED " << led;
                    EXPECT_NEAR(got.g, expected.g, 2e-5) << width << "x" << height << " LED " << led;
                    EXPECT_NEAR(got.b, expected.b, 2e-5) << width << "x" << height << " LED " << led;
                }
            }
        }
    }
}

}  // namespace
}  // namespace velm
