/*
 * Drives the renderer off screen: open makes or borrows a GL context and gives the renderer a
 * texture to draw into, renderFrame draws one frame there, and pixels reads it back. One
 * renderFrame sends synthesised sound through the capture buffer and the analysis, the other takes
 * a finished analysis, and both advance the same clock. The free functions read back the scene, a
 * framebuffer or particles and reduce values to numbers a test can bound. GL work needs a current
 * context, so a harness must be opened before it draws.
 */
#include "RenderHarness.h"

#include "render/Image.h"
#include "render/ShaderAssembly.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace velm::test {
namespace {

// Upper bound of one push, in stereo frames, which keeps the block in renderFrame at a fixed size
// whatever dt is.
constexpr std::size_t kMaxFramesPerPush = 1024;

}  // namespace

bool RenderHarness::open(int w, int h, GlContext* context) {
    if (context == nullptr) {
        // The window stays at 64 x 64 whatever w and h are, because frames go to the framebuffer
        // made below.
        ownContext = std::make_unique<GlContext>();
        if (!ownContext->open(64, 64, "Velmoria render harness")) {
            error = ownContext->error;
            return false;
        }
        context = ownContext.get();
    }
    // This switch is shared by the whole process and has to be set before the renderer is
    // initialised, so changing transformFeedback after open has no effect on it.
    gl::computeAvailableFlag() = context->hasCompute() && !transformFeedback;
    if (!renderer.init()) {
        error = "renderer init failed (see the log)";
        return false;
    }
    width = w;
    height = h;
    colour = gl::createTexture(GL_TEXTURE_2D);
    gl::textureStorage2D(colour.get(), 1, GL_RGBA8, w, h);
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    framebuffer = gl::Framebuffer(name);
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour.get(), 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Unbound before the result is looked at, so success and failure both leave framebuffer 0
    // bound.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        error = "output framebuffer incomplete";
        return false;
    }
    renderer.outputFramebuffer = name;
    // No capture thread fills in the format, so it is set by hand; stereo matches the two channels
    // renderFrame pushes.
    capture.sampleRate = DemoSynth::kRate;
    capture.stereo = true;
    capture.status = kStatusRunning;
    return true;
}

void RenderHarness::renderFrame(float dt) {
    // The fraction of a sample is carried over so that rounding never drifts from the clock: if
    // each frame were worth 800.5 samples, the calls would push 800, then 801, then 800 again.
    sampleDebt += static_cast<double>(dt) * DemoSynth::kRate;
    auto frames = static_cast<std::size_t>(sampleDebt);
    sampleDebt -= static_cast<double>(frames);
    std::array<float, 2 * kMaxFramesPerPush> block{};
    while (frames > 0) {
        // Long steps go out in pieces; 2500 frames become 1024, 1024 and 452.
        const std::size_t count = std::min(frames, kMaxFramesPerPush);
        for (std::size_t i = 0; i < count; ++i) {
            const DemoSynth::Frame f = synth.next();
            block[2 * i] = f.left;
            block[2 * i + 1] = f.right;
        }
        pushInterleaved(capture, block.data(), count, 2);
        frames -= count;
    }
    time += dt;

    const FrameAnalysisResult& result = analysis.analyze(settings, capture, dt, time, voiceDemo);
    RenderInput input;
    AnalysisInput analysisInput;
    setAnalysis(input, result, analysisInput);
    input.settings = &settings;
    input.view = &view;
    input.time = static_cast<float>(time);
    input.dt = dt;
    input.brightness = 1;
    input.coverTexture = coverTexture;
    input.coverAspect = coverAspect;
    input.coverColors = coverColors;
    input.coverChanged = coverChanged;
    // Cleared once copied into the input, so the renderer is told of a new cover for a single
    // frame.
    coverChanged = false;
    renderer.render(input, width, height);
}

// Leaves the synth, the capture buffer and the cover members untouched; the cover comes from the
// argument, with a square aspect. A size given here changes only what is rendered, while pixels
// still reads the whole output target.
void RenderHarness::renderFrame(const AudioFrame& frame, float dt, GLuint cover, int w, int h) {
    time += dt;
    RenderInput input;
    input.frame = &frame;
    input.settings = &settings;
    input.view = &view;
    input.time = static_cast<float>(time);
    input.dt = dt;
    input.coverTexture = cover;
    input.coverAspect = 1;
    renderer.render(input, w > 0 ? w : width, h > 0 ? h : height);
}

std::vector<std::uint8_t> RenderHarness::pixels() const {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer.get());
    // Rows must be packed without gaps to fit the vector. With an alignment of 8 left by other
    // code, a picture 3 pixels wide would use 16 bytes a row instead of 12 and run past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return out;
}

bool RenderHarness::writePng(const std::filesystem::path& path) const {
    // Qualified because the member of the same name hides the free function.
    return velm::writePng(path, width, height, pixels());
}

// Alpha is skipped: a single pixel of 30, 60, 90 gives 180 / 3 = 60. An empty picture gives 0.
double meanBrightness(const std::vector<std::uint8_t>& pixels) {
    if (pixels.empty()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) sum += pixels[i] + pixels[i + 1] + pixels[i + 2];
    return sum / (3.0 * static_cast<double>(pixels.size() / 4));
}

// Pixels 10, 20, 30 and 13, 20, 24 differ by (3 + 0 + 6) / 3 = 3. Different sizes also give 0, so
// callers compare sizes separately.
double meanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c) sum += std::abs(int(a[i + c]) - int(b[i + c]));
    }
    return sum / (3.0 * static_cast<double>(a.size() / 4));
}

std::vector<std::uint8_t> scenePixels(const RenderHarness& harness) {
    const Renderer::Target& scene = harness.renderer.sceneTarget();
    // Sized from the target and not from the harness, since a reduced render scale makes the scene
    // smaller than the output.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(scene.width) * static_cast<std::size_t>(scene.height) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, scene.framebuffer.get());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, scene.width, scene.height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return out;
}

std::vector<float> sceneValues(const RenderHarness& harness) {
    const Renderer::Target& scene = harness.renderer.sceneTarget();
    std::vector<float> values(static_cast<std::size_t>(scene.width) * static_cast<std::size_t>(scene.height) * 3);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, scene.framebuffer.get());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Read as floats, so values are not clamped to 0..1 as the byte read in scenePixels does.
    glReadPixels(0, 0, scene.width, scene.height, GL_RGB, GL_FLOAT, values.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return values;
}

std::vector<float> readFloats(GLuint framebuffer, int w, int h) {
    w = std::max(w, 1);
    h = std::max(h, 1);
    std::vector<float> values(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, values.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return values;
}

std::vector<float> readParticles(const ParticleBuffer& buffer, int count) {
    if (buffer.compute) glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);  // the last step wrote through storage
    // A record is 12 floats, 48 bytes, so 1000 particles take 48000 bytes. The count must not
    // exceed what the buffer holds: GL then reports an error and the records stay zero.
    std::vector<float> records(static_cast<std::size_t>(count) * 12);
    glBindBuffer(GL_COPY_READ_BUFFER, buffer.currentSide().buffer.get());
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(records.size() * sizeof(float)), records.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return records;
}

bool allFinite(const std::vector<float>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

bool sceneIsFinite(const RenderHarness& harness) {
    const Renderer::Target& scene = harness.renderer.sceneTarget();
    // Goes through the RGBA read, so alpha is checked too, which sceneValues leaves out.
    return allFinite(readFloats(scene.framebuffer.get(), scene.width, scene.height));
}

double meanOf(const std::vector<float>& values) {
    double sum = 0;
    for (const float v : values) sum += v;
    // The divisor is at least 1, so an empty set gives 0 and not NaN.
    return sum / static_cast<double>(std::max<std::size_t>(values.size(), 1));
}

// Meant for sets of equal length, as the sum is divided by the length of the first.
double meanChange(const std::vector<float>& a, const std::vector<float>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) sum += std::fabs(a[i] - b[i]);
    return sum / static_cast<double>(std::max<std::size_t>(a.size(), 1));
}

std::vector<std::string> programsFailingOnEitherPath(const std::vector<std::pair<std::string, std::string>>& programs) {
    std::vector<std::string> failing;
    // The switch is process-wide, so it is put back at the end for renderers set up later. A
    // program that fails both ways is listed twice.
    const bool saved = gl::computeAvailableFlag();
    for (const bool compute : {true, false}) {
        gl::computeAvailableFlag() = compute;
        for (const auto& [vertex, fragment] : programs) {
            if (!buildProgram(vertex, fragment)) failing.push_back(fragment + (compute ? " (compute)" : " (transform feedback)"));
        }
    }
    gl::computeAvailableFlag() = saved;
    return failing;
}

}  // namespace velm::test
