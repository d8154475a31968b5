// The pixel renderer of the room lights: once per frame it turns the analysed sound and a palette into
// one colour per LED of a strip (nine effects), the picture's edges into an ambilight, and the palette
// into Hue lamp colours. Pure computation on the main thread; buffers are reused from frame to frame.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "audio/AudioFrame.h"
#include "core/Color3.h"
#include "render/AmbientCapture.h"

namespace velm {

// One LED as it goes on the wire: a buffer of them is the RGB byte stream of a realtime packet.
struct Rgb8 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend bool operator==(const Rgb8&, const Rgb8&) = default;
};
static_assert(sizeof(Rgb8) == 3, "LED buffers are sent byte for byte");

enum class StripEffect : std::int32_t {
    Spectrum = 0,  // each LED one frequency range, bass at the origin
    Pulse = 1,     // the whole strip in the palette, brightness with level and beat
    Wave = 2,      // every beat sends a wave along the strip
    Level = 3,     // level meter with a falling peak dot
    Sparkle = 4,   // single LEDs flash with hi-hats and cymbals
    Comet = 5,     // every beat launches a comet with a tail
    Fire = 6,      // embers fanned by the bass, always in fire colours
    Breathe = 7,   // slow rise and fall in the tempo of the song
    Auto = 8,      // follows the song's sections
};

struct StripStyle {
    StripEffect effect = StripEffect::Spectrum;
    int direction = 2;       // origin: 0 first LED, 1 last LED, 2 middle, 3 both ends
    float speed = 1.0f;      // used limited to 0.1..4
    float trail = 0.5f;      // afterglow 0 (short) .. 1 (long)
    float brightness = 0.8f; // 0..1
    bool dropFlash = false;  // white flash of the whole strip at a drop or impact
};

// Where the LEDs of an ambilight strip sit around the picture.
struct StripLayout {
    int shape = 0;                  // 0 line along the top, 1 line along the bottom, 2 frame
    std::array<int, 4> sides{};     // frame: LEDs on the left, top, right, bottom side
    int start = 0;                  // frame: corner of the first LED (bottom left, top left, top right, bottom right)
    bool clockwise = true;          // frame: direction of the chain seen from the front
    bool reverse = false;           // lines: the first LED sits at the right end
};

using LightPalette = std::array<Color3, 3>;

class LightShow {
public:
    struct Comet {
        float pos = 0;     // LEDs from the origin
        float speed = 0;   // LEDs per second
        float hue = 0;     // palette position 0..1
        float bright = 0;  // 0.5..1
    };

    // The strip's LEDs for this frame: ledCount entries (none when ledCount <= 0), valid until the
    // next strip or ambient call.
    const std::vector<Rgb8>& strip(const AudioFrame& frame, const LightPalette& palette, int ledCount,
                                   const StripStyle& style, float dt);

    // One of the effects 0..7 into out, whose length it keeps; reads only speed and trail of style.
    void render(StripEffect effect, const AudioFrame& frame, const LightPalette& palette, const StripStyle& style,
                float dt, std::vector<Color3>& out);

    // Scatters new sparkles (rate per second) into layer.
    void sparkle(const LightPalette& palette, float rate, float dt, std::vector<Color3>& layer);

    // The ambilight: each LED the smoothed, vivid colour of the picture's edge beside it. An empty or
    // short image fades every LED toward black. calm 0..1 slows the smoothing; beat 0..1 lets the
    // beat pulse the brightness.
    const std::vector<Rgb8>& ambient(const AmbientImage& image, const AudioFrame& frame, int ledCount,
                                     const StripLayout& layout, float brightness, float calm, float beat, float dt);

    // Colour of lamp index of count, spread over the palette and drifting with time; level receives
    // the lamp's brightness 0..1. Keeps no state.
    static Color3 lamp(const AudioFrame& frame, const LightPalette& palette, int index, int count, float time,
                       float& level);

    std::vector<Rgb8> leds;
    std::vector<Color3> current;        // rendered colours of this frame, render length
    std::vector<Color3> blended;        // Auto's cross-faded colours
    std::vector<Color3> sparkles;       // decaying layer of Sparkle, Comet and the build-up scene
    std::vector<float> held;            // per-LED held level of Spectrum, Pulse and Wave
    std::vector<float> wave;            // travelling values of Wave
    std::vector<float> heat;            // heat cells of Fire
    std::vector<Color3> ambientColors;  // smoothed ambilight colours, one per LED
    std::vector<Comet> comets;          // in flight, at most kMaxComets
    float phase = 0;                    // palette phase, kept in 0..1000
    float breathPhase = 0;              // 0..1
    float waveCarry = 0;                // unspent fraction of a wave step
    float fireCarry = 0;                // unspent fraction of a fire step
    float meterLevel = 0;               // level meter height 0..1
    float meterPeak = 0;                // peak dot 0..1
    float peakFall = 0;                 // falling speed of the peak dot
    float cometHue = 0;                 // palette position of the next comet
    float flash = 0;                    // white drop flash 0..1
    float kick = 0;                     // Auto's impact glow 0..1
    int autoIndex = 0;                  // Auto's choice for the flowing section 0..2
    int lastSection = -1;               // song section of the previous frame
    std::uint32_t rng = 0x9E3779B9u;    // xorshift state

    static constexpr std::size_t kMaxComets = 8;

private:
    float random();
    void renderSpectrum(const AudioFrame& frame, const LightPalette& palette, float decay, std::vector<Color3>& out);
    void renderPulse(const AudioFrame& frame, const LightPalette& palette, float decay, std::vector<Color3>& out);
    void renderWave(const AudioFrame& frame, const LightPalette& palette, float decay, float speed, float dt,
                    std::vector<Color3>& out);
    void renderLevel(const AudioFrame& frame, const LightPalette& palette, float trail, float speed, float dt,
                     std::vector<Color3>& out);
    void renderSparkle(const AudioFrame& frame, const LightPalette& palette, float decay, float speed, float dt,
                       std::vector<Color3>& out);
    void renderComet(const AudioFrame& frame, const LightPalette& palette, float decay, float speed, float dt,
                     std::vector<Color3>& out);
    void renderFire(const AudioFrame& frame, float speed, float dt, std::vector<Color3>& out);
    void renderBreathe(const AudioFrame& frame, const LightPalette& palette, float speed, float dt,
                       std::vector<Color3>& out);
    void renderAuto(const AudioFrame& frame, const LightPalette& palette, const StripStyle& style, float dt, bool hit);
    void renderBuildUp(const AudioFrame& frame, const LightPalette& palette, const StripStyle& style, float dt);
    void output(int ledCount, int direction, float brightness);

    std::vector<Color3> edgeProfiles_;  // ambient's per-frame scratch: the picture's edges, kernel applied
};

}  // namespace velm
