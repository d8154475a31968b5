// Renders visual modes off screen from the demo signal, for the renderer's tests, the benchmark and
// the velmoria-render command: a hidden window, a renderer, the per-frame analysis of a deterministic
// demo piece (fed sample-exactly, no capture thread) and an RGBA8 output target that is read back.
#pragma once
#include "audio/CaptureShared.h"
#include "audio/DemoSynth.h"
#include "audio/FrameAnalysis.h"
#include "core/Settings.h"
#include "render/GlContext.h"
#include "render/ParticleBuffer.h"
#include "render/Renderer.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velm::test {

class RenderHarness {
    std::unique_ptr<GlContext> ownContext;  // first: every GL object below dies while it is current

public:
    // Opens the context (or takes the one already current when `context` is given) and initialises
    // the renderer with an output target of width x height. False with `error` set on failure.
    bool open(int width, int height, GlContext* context = nullptr);
    // Advances the demo piece by dt, analyses it and renders one frame of settings.mode.
    void renderFrame(float dt);
    // Renders one frame of settings.mode from the given analysis instead of the demo piece, after dt
    // seconds (taken as it is, so time and travel grow exactly), at width x height (0: the output size).
    void renderFrame(const AudioFrame& frame, float dt, GLuint cover = 0, int width = 0, int height = 0);
    // The output target, RGBA8, bottom row first.
    std::vector<std::uint8_t> pixels() const;
    bool writePng(const std::filesystem::path& path) const;

    Settings settings;           // what the frames are drawn with; the test sets mode, bloom, ...
    bool voiceDemo = false;      // give the synthetic voice to the voice layer
    bool transformFeedback = false;  // simulations by transform feedback even where compute exists (set before open)
    ViewControl view;
    GLuint coverTexture = 0;            // handed to the renderer as the current cover
    float coverAspect = 1;
    bool coverChanged = false;          // handed to the renderer with the next frame, then cleared
    std::array<Color3, 3> coverColors{};
    Renderer renderer;
    std::string error;
    int width = 0;
    int height = 0;
    double time = 0;             // seconds of the piece played so far

private:
    CaptureShared capture;
    DemoSynth synth;
    FrameAnalysis analysis;
    double sampleDebt = 0;       // fraction of a sample not yet produced
    gl::Texture colour;
    gl::Framebuffer framebuffer;
};

// Mean of the RGB channels over all pixels, 0..255.
double meanBrightness(const std::vector<std::uint8_t>& pixels);
// Mean absolute difference of the RGB channels of two pictures of equal size, 0..255.
double meanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

// The renderer's scene target after the last frame (the mode's own picture, before afterglow, bloom
// and grain), RGBA8, bottom row first.
std::vector<std::uint8_t> scenePixels(const RenderHarness& harness);
// The scene target as RGB floats.
std::vector<float> sceneValues(const RenderHarness& harness);
// Every value of a framebuffer's colour attachment of w x h (at least 1 x 1), as RGBA floats.
std::vector<float> readFloats(GLuint framebuffer, int w, int h);
// The first `count` records of a particle buffer's current side, 12 floats each.
std::vector<float> readParticles(const ParticleBuffer& buffer, int count);
bool allFinite(const std::vector<float>& values);
// Whether every value of the scene target is finite: one NaN would spread over the picture through
// the bloom passes.
bool sceneIsFinite(const RenderHarness& harness);
// Mean of all values, and mean absolute difference of two sets of values.
double meanOf(const std::vector<float>& values);
double meanChange(const std::vector<float>& a, const std::vector<float>& b);

// Builds every (vertex, fragment) program with compute shaders and by transform feedback; the ones
// that fail, as "fragment (compute)" or "fragment (transform feedback)". The compute switch is kept.
std::vector<std::string> programsFailingOnEitherPath(const std::vector<std::pair<std::string, std::string>>& programs);

}  // namespace velm::test
