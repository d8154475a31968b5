/*
 * Draws one frame of a music visualisation with OpenGL: the audio goes into textures and a uniform
 * block, the chosen mode draws into a half-float scene target, and afterglow, background, bloom
 * and composite turn that into the picture in outputFramebuffer. init has to succeed before render
 * is called; what a single mode needs is built at its first frame and remembered, failures
 * included. The members carry what must run on between frames, such as phases, fades, palette,
 * history row and the stored afterglow. The post passes hand each other a texture together with a
 * scale, and whoever reads the texture multiplies by that scale.
 */
#include "render/Renderer.h"

#include "core/Follow.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "render/Resources.h"
#include "render/ShaderAssembly.h"
#include "scenes/ModeCatalog.h"

#include <algorithm>
#include <cmath>

namespace velm {

// The position in this table is the number kept in Settings::palette, from 0 for Velm to 5 for
// Matrix. Inserting or reordering rows therefore changes what a stored setting shows.
const std::array<PaletteInfo, 6> kPalettes = {{
    {"Velm", {106 / 255.f, 168 / 255.f, 255 / 255.f}, {167 / 255.f, 123 / 255.f, 255 / 255.f},
     {255 / 255.f, 143 / 255.f, 163 / 255.f}},
    {"Polarlicht", {42 / 255.f, 245 / 255.f, 152 / 255.f}, {8 / 255.f, 174 / 255.f, 234 / 255.f},
     {123 / 255.f, 47 / 255.f, 247 / 255.f}},
    {"Sonnenuntergang", {255 / 255.f, 179 / 255.f, 71 / 255.f}, {255 / 255.f, 94 / 255.f, 98 / 255.f},
     {142 / 255.f, 45 / 255.f, 226 / 255.f}},
    {"Glut", {225 / 255.f, 48 / 255.f, 47 / 255.f}, {247 / 255.f, 151 / 255.f, 30 / 255.f},
     {255 / 255.f, 210 / 255.f, 0 / 255.f}},
    {"Eis", {58 / 255.f, 91 / 255.f, 255 / 255.f}, {106 / 255.f, 209 / 255.f, 255 / 255.f},
     {224 / 255.f, 247 / 255.f, 255 / 255.f}},
    {"Matrix", {11 / 255.f, 110 / 255.f, 58 / 255.f}, {43 / 255.f, 217 / 255.f, 107 / 255.f},
     {182 / 255.f, 255 / 255.f, 158 / 255.f}},
}};

std::array<Color3, 3> paletteColors(const Settings& settings) {
    // An index outside the table selects the custom colours; with six rows that is -1 as well as
    // 6.
    if (settings.palette >= 0 && settings.palette < static_cast<int>(kPalettes.size())) {
        const PaletteInfo& p = kPalettes[static_cast<std::size_t>(settings.palette)];
        return {p.a, p.b, p.c};
    }
    return settings.custom_colors;
}

namespace {

constexpr int kWaveformSamples = 512;
constexpr int kVoiceBandTexels = 32;
constexpr int kBloomLevels = 5;
// The up-sampling loop in drawBloom visits levels 3 and 2 and calls drawStreak when it has
// completed the level named here. The streak target takes its size from the same level.
constexpr std::size_t kStreakLevel = 3;  // the bloom level the anamorphic streak is drawn from
static_assert(kStreakLevel >= 2 && kStreakLevel < kBloomLevels, "the streak is drawn before the pass into level 1");
constexpr int kBackgroundDivisor = 8;    // the background target's size, in scene pixels per texel
// The texture units of this file must stay apart: render puts the frame's inputs on 0, 1, 2, 8, 9
// and 11, and the later passes use 3 to 6 besides this one and kBackdropUnit.
constexpr int kBackgroundUnit = 10;      // texture unit of the background target where bloom level 1 takes it in
constexpr int kBackdropDivisor = 4;      // the cover backdrop's target size, in scene pixels per texel
constexpr int kBackdropUnit = 12;        // texture unit of the backdrop target in the composite
constexpr float kBackdropMin = 0.001f;   // a weaker backdrop is not drawn
constexpr float kHistoryRowsPerSecond = 50;
constexpr float kModeFadeSeconds = 0.45f;
constexpr float kPaletteSeconds = 0.9f;
constexpr float kDropFlashSeconds = 0.6f;
constexpr float kCoverFadeSeconds = 1.2f;
constexpr float kVoiceThreshold = 0.002f;
constexpr float kBloomThreshold = 0.55f;
constexpr float kAfterglowMin = 0.001f;
// Below this product of decays the stored afterglow is rescaled: a picture divided by it stays a
// finite half float up to a brightness of 1000.
constexpr float kAfterglowRescaleBelow = 1.0f / 64.0f;
constexpr float kMinGovernedScale = 0.4f;
constexpr float kStarsPerDensity = 1400;
constexpr float kBackdropStrength = 0.22f;
constexpr int kDiscoMode = 37;
constexpr int kKymatikMode = 35;
constexpr int kKaleidoscopeMode = 46;
constexpr int kHorizonMode = 3;
constexpr int kLightTunnelMode = 4;
constexpr int kMandelbulbMode = 12;
constexpr int kBlackHoleMode = 20;
constexpr int kJellyfishMode = 29;
constexpr int kSpectralTerrainMode = 48;
constexpr int kRainPondMode = 49;
constexpr int kLightBloomMode = 51;
constexpr int kVoxelFlightMode = 11;
constexpr int kFluidMode = 30;
constexpr int kInkMode = 38;
constexpr int kPhysarumMode = 41;
constexpr int kTuringMode = 42;
constexpr int kMorphMode = 31;
constexpr int kNoiseSphereMode = 33;
// Modes that show the cover themselves: no cover transition starts in them, a running one ends.
constexpr std::array<int, 3> kOwnCoverModes = {18, 28, 46};
constexpr std::array<float, 7> kSegments = {8, 6, 10, 12, 7, 9, 5};
constexpr int kKaleidoBeatsPerChange = 15;

// Modes without a cover backdrop (their own picture fills the screen or shows the cover itself).
constexpr std::array<int, 22> kNoBackdrop = {3,  11, 14, 15, 19, 20, 21, 28, 29, 30, 34,
                                             35, 36, 37, 38, 41, 42, 44, 45, 46, 49, 50};

// Named programs: member, vertex source, fragment source.
struct ProgramSource {
    gl::Program Renderer::*member;
    const char* vertex;
    const char* fragment;
};

// The modes that drawRendererMode draws itself. The list has to follow that function's switch: a
// mode missing here gets no picture from it. Mode 3 is listed too, although drawOpaqueScene takes
// it before this test is reached.
bool isRendererMode(int mode) {
    switch (mode) {
        case 0: case 2: case 3: case 5: case 26: case 27: case 32: case 39: case 47: return true;
        default: return false;
    }
}

FrameBlock::Vec4 vec4Of(const Color3& c, float w) {
    return {c.r, c.g, c.b, w};
}

std::array<Color3, 3> targetPalette(const RenderInput& input, int mode) {
    const Settings& s = *input.settings;
    // The cover's colours need both the setting and a cover that is present. Mode kKymatikMode
    // keeps the chosen palette even then.
    if (s.cover_colors && input.coverTexture != 0 && mode != kKymatikMode) return input.coverColors;
    return paletteColors(s);
}

// A new 1-D texture of the given width, linear or nearest, clamped.
gl::Texture makeTexture1D(GLenum internalFormat, int width, GLint filter) {
    gl::Texture texture = gl::createTexture(GL_TEXTURE_1D);
    gl::textureStorage1D(texture.get(), 1, internalFormat, width);
    gl::textureParameteri(texture.get(), GL_TEXTURE_MIN_FILTER, filter);
    gl::textureParameteri(texture.get(), GL_TEXTURE_MAG_FILTER, filter);
    gl::textureParameteri(texture.get(), GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    return texture;
}

// Linear and clamped on both axes; a caller that needs something else sets it afterwards, as
// makeFrameInputs does for the rows of the history.
gl::Texture makeTexture2D(GLenum internalFormat, int width, int height) {
    gl::Texture texture = gl::createTexture(GL_TEXTURE_2D);
    gl::textureStorage2D(texture.get(), 1, internalFormat, width, height);
    gl::textureParameteri(texture.get(), GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl::textureParameteri(texture.get(), GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl::textureParameteri(texture.get(), GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl::textureParameteri(texture.get(), GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

// Runs fn with a framebuffer bound for drawing and puts the previous binding back afterwards.
template <typename Fn>
void withDrawFramebuffer(GLuint framebuffer, Fn&& fn) {
    GLint previous = 0;
    // GL_FRAMEBUFFER_BINDING is the draw binding. Putting it back through GL_FRAMEBUFFER sets the
    // read binding as well, so a caller with two different bindings finds both on its former draw
    // framebuffer.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    fn();
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
}

// Half floats: light added in many small steps (particles, additive layers) keeps its sum, where the
// packed 11/11/10 format's five or six mantissa bits drop a step smaller than half of one on a bright
// pixel; and a software rasteriser reads them faster than it unpacks the packed format.
void makeTarget(Renderer::Target& target, int width, int height, GLenum format = GL_RGBA16F) {
    // Divided sizes can reach 0, and a texture needs at least one texel: a scene 6 pixels high
    // gives 6 / 8 = 0 rows of background, which becomes 1. The raised size is the one stored, so
    // viewports and texel sizes taken from the target match its texture.
    target.width = std::max(width, 1);
    target.height = std::max(height, 1);
    target.texture = makeTexture2D(format, target.width, target.height);
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    target.framebuffer = gl::Framebuffer(name);
    withDrawFramebuffer(name, [&] {
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture.get(), 0);
        if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            log::error("Offscreen-Framebuffer {}x{} unvollständig", target.width, target.height);
        }
    });
}

// Exact doublings take the one-tap down-sampling (bloom_half.frag) and the four-tap up-sampling
// (bloom_up_double.frag, bloom_fold_double.frag).
bool isDouble(const Renderer::Target& target, const Renderer::Target& source) {
    // Both sides have to fit. 270 is twice 135, but 135 is not twice 67, so one odd side is enough
    // to send a pass to the general program.
    return target.width == 2 * source.width && target.height == 2 * source.height;
}

void bindTarget(const Renderer::Target& target) {
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer.get());
    glViewport(0, 0, target.width, target.height);
}

void setUniform(GLuint program, int declared, float value) {
    // Sets the value on the program object itself, so the program need not be in use yet. The
    // number passed as declared goes through gl::uniformLocation first and is not used as a
    // location directly.
    glProgramUniform1f(program, gl::uniformLocation(program, declared), value);
}

void setUniform(GLuint program, int declared, int value) {
    glProgramUniform1i(program, gl::uniformLocation(program, declared), value);
}

void setUniform(GLuint program, int declared, float x, float y) {
    glProgramUniform2f(program, gl::uniformLocation(program, declared), x, y);
}

// Sets the factors but not the blend equation. It relies on GL_FUNC_ADD being in force, which is
// why drawAfterglow puts that back after its GL_MAX pass.
void additiveBlending() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
}

float bandValue(const AudioFrame& frame, std::size_t i) {
    return i < frame.bands.size() ? frame.bands[i] : 0.0f;
}

// Bands and peaks are separate lists; where one is shorter than the band count being uploaded, the
// rest reads as 0.
float peakValue(const AudioFrame& frame, std::size_t i) {
    return i < frame.peaks.size() ? frame.peaks[i] : 0.0f;
}

// One history column: the bands of a frame resampled to the column's place.
float historyColumn(const AudioFrame& frame, int column) {
    const std::size_t n = frame.bands.size();
    if (n == 0) return 0;
    // Spreads the columns evenly over the bands, so column 0 falls on the first band and the last
    // column on band n - 1. With three bands the middle of the row gives x = 1, the second band
    // unmixed. At the right end, and with a single band, i1 is held at n - 1 and both neighbours
    // are the same band.
    const float x = static_cast<float>(column) / static_cast<float>(kHistoryColumns - 1) * static_cast<float>(n - 1);
    const auto i0 = static_cast<std::size_t>(std::floor(x));
    const std::size_t i1 = std::min(i0 + 1, n - 1);
    const float f = x - static_cast<float>(i0);
    return frame.bands[i0] + (frame.bands[i1] - frame.bands[i0]) * f;
}

// One deflection value for a channel. The weights add up to 1.25, so three full bands go beyond 1.
float needle(const AudioFrame& frame) {
    return 0.55f * frame.bass + 0.45f * frame.mid + 0.25f * frame.treble;
}

// Finds a colour that stands out from the palette: the complement of its mean, a quarter more
// saturated around its luminance, scaled to its brightest channel and lifted into 0.35 to 1. With
// a mean of (0.2, 0.4, 0.9) the complement is (0.8, 0.6, 0.1) and the luminance 0.606; saturating
// gives about (0.85, 0.60, -0.03), and the result is about (1, 0.81, 0.35).
std::array<float, 3> voiceColour(const std::array<Color3, 3>& palette) {
    std::array<float, 3> c = {1.0f - (palette[0].r + palette[1].r + palette[2].r) / 3.0f,
                              1.0f - (palette[0].g + palette[1].g + palette[2].g) / 3.0f,
                              1.0f - (palette[0].b + palette[1].b + palette[2].b) / 3.0f};
    const float y = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    for (float& v : c) v = y + 1.25f * (v - y);
    // The floor of 0.001 keeps the division below defined when the palette's mean is white and
    // every channel here is 0; the result is then an even grey of 0.35.
    const float top = std::max({c[0], c[1], c[2], 0.001f});
    for (float& v : c) v = 0.35f + 0.65f * std::clamp(v / top, 0.0f, 1.0f);
    return c;
}

}  // namespace

Renderer::~Renderer() {
    gpuTimer.release();
}

bool Renderer::buildPrograms() {
    // The post chain and what any mode may draw over its picture; the programs of single modes are
    // built at their first frame (prepareMode).
    static const std::array<ProgramSource, 18> kPrograms = {{
        {&Renderer::starsProgram, "shaders/particles.vert", "shaders/particles.frag"},
        {&Renderer::trailProgram, "shaders/fullscreen.vert", "shaders/trail.frag"},
        // The afterglow's rescaling blends by a constant and ignores the output: the cheapest program.
        {&Renderer::trailRescaleProgram, "shaders/fullscreen.vert", "shaders/cover_dim.frag"},
        {&Renderer::bloomDownProgram, "shaders/fullscreen.vert", "shaders/bloom_down.frag"},
        {&Renderer::bloomHalfProgram, "shaders/fullscreen.vert", "shaders/bloom_half.frag"},
        {&Renderer::bloomUpProgram, "shaders/fullscreen.vert", "shaders/bloom_up.frag"},
        {&Renderer::bloomUpDoubleProgram, "shaders/fullscreen.vert", "shaders/bloom_up_double.frag"},
        {&Renderer::compositeProgram, "shaders/fullscreen.vert", "shaders/composite.frag"},
        {&Renderer::voiceProgram, "shaders/fullscreen.vert", "shaders/voice.frag"},
        {&Renderer::bloomStreakProgram, "shaders/fullscreen.vert", "shaders/bloom_streak.frag"},
        {&Renderer::backgroundProgram, "shaders/fullscreen.vert", "shaders/background.frag"},
        {&Renderer::backdropProgram, "shaders/fullscreen.vert", "shaders/backdrop.frag"},
        {&Renderer::compositeClearProgram, "shaders/fullscreen.vert", "shaders/composite_clear.frag"},
        {&Renderer::compositeStillProgram, "shaders/fullscreen.vert", "shaders/composite_still.frag"},
        {&Renderer::compositeStillClearProgram, "shaders/fullscreen.vert", "shaders/composite_still_clear.frag"},
        {&Renderer::bloomFoldProgram, "shaders/fullscreen.vert", "shaders/bloom_fold.frag"},
        {&Renderer::bloomFoldDoubleProgram, "shaders/fullscreen.vert", "shaders/bloom_fold_double.frag"},
        {&Renderer::bloomFoldPlainProgram, "shaders/fullscreen.vert", "shaders/bloom_fold_plain.frag"},
    }};
    // Each row names its destination by a pointer to member, so the loop can store any program.
    // The first failure ends start-up.
    for (const ProgramSource& source : kPrograms) {
        auto program = buildProgram(source.vertex, source.fragment);
        if (!program) return false;
        this->*source.member = std::move(*program);
    }
    return true;
}

// One row for each program, so a mode can own several: 3 and 39 have two. prepareMode builds the
// rows of its mode, checkSources goes through them all. Where a mode also has a shader in the mode
// catalogue, that one is kept in modePrograms and not here.
std::span<const Renderer::ModeProgram> Renderer::modeOwnPrograms() {
    static const std::array<ModeProgram, 11> kPrograms = {{
        {0, &Renderer::barsProgram, "shaders/bars.vert", "shaders/bars.frag"},
        {2, &Renderer::waveProgram, "shaders/wave.vert", "shaders/wave.frag"},
        {kHorizonMode, &Renderer::horizonSkyProgram, "shaders/fullscreen.vert", "shaders/horizon_sky.frag"},
        {kHorizonMode, &Renderer::terrainProgram, "shaders/terrain.vert", "shaders/terrain.frag"},
        {5, &Renderer::galaxyProgram, "shaders/galaxy.vert", "shaders/galaxy.frag"},
        {26, &Renderer::hopfProgram, "shaders/hopf.vert", "shaders/ribbon.frag"},
        {27, &Renderer::ribbonsProgram, "shaders/ribbons.vert", "shaders/ribbon.frag"},
        {32, &Renderer::bezierProgram, "shaders/bezier.vert", "shaders/ribbon.frag"},
        {39, &Renderer::xyGridProgram, "shaders/fullscreen.vert", "shaders/xy_grid.frag"},
        {39, &Renderer::xyProgram, "shaders/xy.vert", "shaders/xy.frag"},
        {47, &Renderer::sunflowerProgram, "shaders/sunflower.vert", "shaders/sunflower.frag"},
    }};
    return kPrograms;
}

bool Renderer::checkSources() {
    // The scenes' programs, as their init() builds them.
    static constexpr std::array<std::pair<const char*, const char*>, 35> kScenePrograms = {{
        {"shaders/fullscreen.vert", "shaders/fluid_advect.frag"},
        {"shaders/fullscreen.vert", "shaders/fluid_curl.frag"},
        {"shaders/fullscreen.vert", "shaders/fluid_vorticity.frag"},
        {"shaders/fullscreen.vert", "shaders/fluid_divergence.frag"},
        {"shaders/fullscreen.vert", "shaders/fluid_pressure.frag"},
        {"shaders/fullscreen.vert", "shaders/fluid_gradient.frag"},
        {"shaders/fullscreen.vert", "shaders/fluid_splat.frag"},
        {"shaders/fullscreen.vert", "shaders/fluid_display.frag"},
        {"shaders/fullscreen.vert", "shaders/fluid_cymatics.frag"},
        {"shaders/particle_draw.vert", "shaders/particle_draw.frag"},
        {"shaders/particle_sprite.vert", "shaders/particle_sprite.frag"},
        {"shaders/morph_draw.vert", "shaders/morph_draw.frag"},
        {"shaders/fullscreen.vert", "shaders/rainpond.frag"},
        {"shaders/bloom_petal.vert", "shaders/bloom_petal.frag"},
        {"shaders/bloom_points.vert", "shaders/bloom_points.frag"},
        {"shaders/fullscreen.vert", "shaders/mandelbulb.frag"},
        {"shaders/fullscreen.vert", "shaders/medusa.frag"},
        {"shaders/medusa_bell.vert", "shaders/medusa_bell.frag"},
        {"shaders/medusa_strand.vert", "shaders/medusa_strand.frag"},
        {"shaders/medusa_snow.vert", "shaders/medusa_snow.frag"},
        {"shaders/tunnel_lines.vert", "shaders/tunnel_lines.frag"},
        {"shaders/voxel_draw.vert", "shaders/voxel_draw.frag"},
        {"shaders/fullscreen.vert", "shaders/voxel_sky.frag"},
        {"shaders/landscape.vert", "shaders/landscape.frag"},
        {"shaders/fullscreen.vert", "shaders/turing_step.frag"},
        {"shaders/fullscreen.vert", "shaders/turing_display.frag"},
        {"shaders/cover_particle.vert", "shaders/cover_particle.frag"},
        {"shaders/fullscreen.vert", "shaders/cover_dim.frag"},
        {"shaders/fullscreen.vert", "shaders/singularity_sky.frag"},
        {"shaders/singularity_points.vert", "shaders/singularity_points.frag"},
        {"shaders/singularity_sheet.vert", "shaders/singularity_sheet.frag"},
        {"shaders/fullscreen.vert", "shaders/singularity_lens.frag"},
        {"shaders/physarum_deposit.vert", "shaders/physarum_deposit.frag"},
        {"shaders/fullscreen.vert", "shaders/physarum_diffuse.frag"},
        {"shaders/fullscreen.vert", "shaders/physarum_display.frag"},
    }};
    static constexpr std::array<const char*, 15> kSceneSimulations = {
        "shaders/fluid_sparks.comp",         "shaders/voxel_flight.comp",       "shaders/cover_dissolve.comp",
        "shaders/physarum_sim.comp",         "shaders/particles_flow.comp",     "shaders/particles_fireworks.comp",
        "shaders/particles_attractor.comp",  "shaders/particles_pulsar.comp",   "shaders/particles_flame.comp",
        "shaders/particles_swarm.comp",      "shaders/particles_vortex.comp",   "shaders/particles_gamma.comp",
        "shaders/particles_meteors.comp",    "shaders/particles_morph.comp",    "shaders/particles_noise.comp",
    };
    // The check stands to the left of && so that it runs even when ok is already false: one
    // start-up looks at every source instead of stopping at the first bad one.
    bool ok = true;
    for (const ModeProgram& program : modeOwnPrograms()) ok = checkProgramSources(program.vertex, program.fragment) && ok;
    for (const ModeInfo& row : kModes) {
        if (row.shader != nullptr) ok = checkProgramSources("shaders/fullscreen.vert", row.shader) && ok;
    }
    for (const auto& [vertex, fragment] : kScenePrograms) ok = checkProgramSources(vertex, fragment) && ok;
    for (const char* path : kSceneSimulations) ok = checkComputeSources(path) && ok;
    return ok;
}

namespace {

// Makes a part once: state goes to Yes or Failed with the first call and stays.
template <typename State, typename Make>
bool makeOnce(State& state, Make&& make) {
    // Failed is kept on purpose: prepareMode runs each frame, and without a remembered failure a
    // broken program would be compiled again every time.
    if (state == State::No) state = make() ? State::Yes : State::Failed;
    return state == State::Yes;
}

}  // namespace

// The slot is the index into scenesMade and sceneIdleSeconds, and prepareScene and
// releaseIdleScenes switch on the same numbers, so a change here has to be made in all three.
// Modes that share a scene object share its slot: 30, 35 and 38 use the fluid, eleven modes the
// particle system. Moving between them neither builds nor frees anything. Slot 12 of scenesMade
// belongs to the cover transition and is not returned here.
int Renderer::sceneSlot(int mode) {
    switch (mode) {
        case kVoxelFlightMode: return 0;
        case kFluidMode:
        case kKymatikMode:
        case kInkMode: return 1;
        case kPhysarumMode: return 2;
        case kTuringMode: return 3;
        case kLightBloomMode: return 4;
        case kLightTunnelMode: return 5;
        case kMandelbulbMode: return 6;
        case kBlackHoleMode: return 7;
        case kJellyfishMode: return 8;
        case kSpectralTerrainMode: return 9;
        case kRainPondMode: return 10;
        case 7: case 8: case 9: case 10: case 16: case 22: case 23: case 24: case 25: case 31: case 33: return 11;
        default: return -1;
    }
}

bool Renderer::prepareScene(int mode) {
    const int slot = sceneSlot(mode);
    // A mode without a scene object has nothing to build, which counts as success.
    if (slot < 0) return true;
    return makeOnce(scenesMade[static_cast<std::size_t>(slot)], [&] {
        switch (slot) {
            case 0: return voxelFlight.init();
            case 1: return fluidSim.init();
            case 2: return physarum.init();
            case 3: return turingSim.init();
            case 4: return lightBloom.init();
            case 5: return lightTunnel.init();
            case 6: return mandelbulb.init();
            case 7: return blackHole.init();
            case 8: return jellyfishSea.init();
            case 9: return spectralTerrain.init();
            case 10: return rainPond.init();
            default: return particleSystem.init();
        }
    });
}

// Counts for each slot how long its scene has not been shown and frees its buffers once that
// reaches kSceneKeepSeconds. The programs stay, and scenesMade stays Yes, so prepareMode will not
// build the scene again; bringing the buffers back is the job of the first branch. It must run
// after prepareMode, whose result it reads from scenesMade.
void Renderer::releaseIdleScenes(int mode, float dt) {
    const int shown = sceneSlot(mode);
    for (std::size_t slot = 0; slot < sceneIdleSeconds.size(); ++slot) {
        float& idle = sceneIdleSeconds[slot];
        if (static_cast<int>(slot) == shown) {
            // Back after its buffers were freed: the particle scenes make theirs here, before the
            // frame's bindings; the others make theirs at their size in their frame.
            if (idle >= kSceneKeepSeconds && scenesMade[slot] == Made::Yes) {
                if (slot == 0) voxelFlight.remakeBuffers();
                if (slot == 1) fluidSim.remakeBuffers();
                if (slot == 11) particleSystem.remakeBuffers();
            }
            idle = 0;
            continue;
        }
        const float before = idle;
        // Time that runs backwards is not subtracted; otherwise the counter could pass the limit
        // twice and free the same buffers again.
        idle += std::max(dt, 0.0f);
        // True on past the limit in one frame alone: the one in which the count was below it
        // before and is at or above it now. The count goes on growing afterwards, and that large
        // value is how the branch above recognises a scene whose buffers were freed.
        if (before >= kSceneKeepSeconds || idle < kSceneKeepSeconds || scenesMade[slot] != Made::Yes) continue;
        // The scenes without buffers of their own keep only their programs, which stay.
        switch (slot) {
            case 0: voxelFlight.releaseBuffers(); break;
            case 1: fluidSim.releaseBuffers(); break;
            case 2: physarum.releaseBuffers(); break;
            case 3: turingSim.releaseBuffers(); break;
            case 6: mandelbulb.releaseBuffers(); break;
            case 7: blackHole.releaseBuffers(); break;
            case 11: particleSystem.releaseBuffers(); break;
            default: break;
        }
    }
}

// Builds whatever the mode needs and remembers the outcome. The mode is used as an array index, so
// it must be a catalogue id, which render makes sure of through modeInfo.
bool Renderer::prepareMode(int mode) {
    return makeOnce(modesMade[static_cast<std::size_t>(mode)], [&] {
        bool ok = true;
        for (const ModeProgram& source : modeOwnPrograms()) {
            if (source.mode != mode) continue;
            auto program = buildProgram(source.vertex, source.fragment);
            // A failed program does not end the loop, so the mode's remaining programs are still
            // tried.
            if (!program) ok = false;
            else this->*source.member = std::move(*program);
        }
        const char* shader = modeInfo(mode).shader;
        if (shader != nullptr) {
            auto program = buildProgram("shaders/fullscreen.vert", shader);
            // A stored program is what makes drawShaderMode accept the mode; for a mode without a
            // shader in the catalogue the entry stays 0.
            if (!program) ok = false;
            else modePrograms[static_cast<std::size_t>(mode)] = std::move(*program);
        }
        // The scene is left alone when a program has already failed, since the mode will not be
        // drawn anyway. The message below appears once for each mode, because makeOnce does not
        // come here again.
        ok = ok && prepareScene(mode);
        if (!ok) log::error("Modus {} kann nicht gezeigt werden: seine Programme entstehen nicht.", mode);
        return ok;
    });
}

// Asked twice in a frame that brings a new cover: render calls it early so that the building
// happens before the frame's bindings, and startCoverTransition then gets the remembered answer.
bool Renderer::prepareCoverTransition() {
    return makeOnce(scenesMade[12], [&] { return coverTransition.init(); });
}

// Called at each change of mode, before prepareMode. A scene may therefore be told to restart
// before its init has run, and scenes that were never shown are told as well.
void Renderer::restartScenes() {
    // Every scene object gets its restart flags here, so it starts afresh when it is shown again.
    voxelFlight.restart = true;
    particleSystem.restart = true;
    spectralTerrain.restart();
    rainPond.restart();
    lightTunnel.restart();
    lightBloom.restart();
    mandelbulb.restart = true;
    blackHole.restart = true;
    jellyfishSea.restart = true;
    fluidSim.restart();
    physarum.reseed = true;
    turingSim.reseed = true;
}

void Renderer::makeFrameInputs() {
    GLuint name = 0;
    glGenVertexArrays(1, &name);
    // A core profile refuses to draw without a vertex array, even when no attribute is read. This
    // one stays empty, and the vertex shaders drawn with it work from the vertex and instance
    // index.
    emptyVao = gl::VertexArray(name);
    frameUbo = gl::createUniformBuffer(sizeof(FrameBlock));

    waveformTexture = makeTexture1D(GL_R32F, kWaveformSamples, GL_NEAREST);
    waveformLRTexture = makeTexture1D(GL_RG32F, kWaveformSamples, GL_NEAREST);
    historyTexture = makeTexture2D(GL_RGBA16F, kHistoryColumns, kHistoryRows);
    // The rows form a ring in which historyRow wraps to 0. Repeating lets a lookup that runs past
    // the last row go on, and filter, into the first.
    gl::textureParameteri(historyTexture.get(), GL_TEXTURE_WRAP_T, GL_REPEAT);
    // New texture storage has undefined contents. The same zeros also fill the two smaller
    // textures below, so the first frames show silence and not noise.
    const std::vector<float> zeros(static_cast<std::size_t>(kHistoryColumns * kHistoryRows * 4), 0.0f);
    gl::textureSubImage2D(historyTexture.get(), 0, 0, 0, kHistoryColumns, kHistoryRows, GL_RGBA, GL_FLOAT,
                          zeros.data());
    voiceBandsTexture = makeTexture1D(GL_R32F, kVoiceBandTexels, GL_LINEAR);
    gl::textureSubImage1D(voiceBandsTexture.get(), 0, 0, kVoiceBandTexels, GL_RED, GL_FLOAT, zeros.data());
    // Takes the place of the cover on unit 11 while there is none, so that shaders reading that
    // unit find black.
    blackTexture = makeTexture2D(GL_R11F_G11F_B10F, 1, 1);
    gl::textureSubImage2D(blackTexture.get(), 0, 0, 0, 1, 1, GL_RGB, GL_FLOAT, zeros.data());
}

bool Renderer::init() {
    // Every source is looked at now, so a missing one still fails start-up; compiled are only the
    // programs every frame needs. A mode's own programs and scene follow at its first frame.
    if (!checkSources() || !buildPrograms()) return false;
    makeFrameInputs();
    return true;
}

void Renderer::ensureTargets(int width, int height) {
    // The scene's size stands for all the targets below, since they are derived from it and made
    // together with it.
    if (scene.framebuffer && scene.width == width && scene.height == height) return;
    makeTarget(scene, width, height);
    sceneDepth = gl::createTexture(GL_TEXTURE_2D);
    // Works on the texture that createTexture leaves bound, so no other bind may come between the
    // two calls.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, std::max(width, 1), std::max(height, 1), 0,
                 GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    gl::textureParameteri(sceneDepth.get(), GL_TEXTURE_MAX_LEVEL, 0);
    withDrawFramebuffer(scene.framebuffer.get(), [&] {
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, sceneDepth.get(), 0);
        if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            log::error("Szenen-Framebuffer mit Tiefenpuffer unvollständig");
        }
    });
    makeTarget(afterglow, width, height);
    // The new afterglow texture holds nothing usable yet; this makes drawAfterglow clear it before
    // it blends into it.
    trailsValid = false;
    int w = width;
    int h = height;
    // Each level halves the one before and rounds down. A scene of 1920x1080 gives 960x540,
    // 480x270, 240x135, 120x67 and 60x33; the streak then gets 120x67, the background 240x135 and
    // the backdrop 480x270.
    for (Target& level : bloom) {
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
        makeTarget(level, w, h);
    }
    makeTarget(streak, bloom[kStreakLevel].width, bloom[kStreakLevel].height);
    makeTarget(background, width / kBackgroundDivisor, height / kBackgroundDivisor);
    makeTarget(backdrop, width / kBackdropDivisor, height / kBackdropDivisor);
}

void Renderer::uploadAudio(const AudioFrame& frame, const StereoFrame* stereo, float dt) {
    const std::size_t n = frame.bands.size();
    // Textures and staging buffers are made for one band count and made anew when it changes. The
    // width is raised to 1 because a texture of width 0 cannot be created; in that case nothing is
    // uploaded into it.
    if (static_cast<int>(n) != bandCount) {
        spectrumTexture = makeTexture1D(GL_RG16F, static_cast<int>(std::max<std::size_t>(n, 1)), GL_LINEAR);
        spectrumLRTexture = makeTexture1D(GL_RGBA16F, static_cast<int>(std::max<std::size_t>(n, 1)), GL_LINEAR);
        bandCount = static_cast<int>(n);
        spectrumStaging.resize(2 * n);
        spectrumLRStaging.resize(4 * n);
    }
    // Both channels are taken only when their band count equals the mono frame's and their
    // waveforms have exactly 512 samples. Otherwise the mono frame serves as left and right. The
    // loop over the waveform below indexes both sides unchecked and depends on this test.
    const bool paired = stereo != nullptr && stereo->left != nullptr && stereo->right != nullptr &&
                        stereo->left->bands.size() == n && stereo->right->bands.size() == n &&
                        stereo->left->waveform.size() == kWaveformSamples &&
                        stereo->right->waveform.size() == kWaveformSamples;
    const AudioFrame& left = paired ? *stereo->left : frame;
    const AudioFrame& right = paired ? *stereo->right : frame;

    // Layout of a texel: red is the band and green its peak in the mono texture; in the stereo
    // texture red and green are the left channel, blue and alpha the right.
    for (std::size_t i = 0; i < n; ++i) {
        spectrumStaging[2 * i] = bandValue(frame, i);
        spectrumStaging[2 * i + 1] = peakValue(frame, i);
        spectrumLRStaging[4 * i] = bandValue(left, i);
        spectrumLRStaging[4 * i + 1] = peakValue(left, i);
        spectrumLRStaging[4 * i + 2] = bandValue(right, i);
        spectrumLRStaging[4 * i + 3] = peakValue(right, i);
    }
    if (n > 0) {
        const auto width = static_cast<GLsizei>(n);
        gl::textureSubImage1D(spectrumTexture.get(), 0, 0, width, GL_RG, GL_FLOAT, spectrumStaging.data());
        gl::textureSubImage1D(spectrumLRTexture.get(), 0, 0, width, GL_RGBA, GL_FLOAT, spectrumLRStaging.data());
    }

    // A shorter waveform overwrites just the start of the texture, and a longer one is cut at 512.
    // The stereo texture is written only for exactly 512 samples and otherwise keeps its last
    // contents.
    const auto samples = static_cast<GLsizei>(std::min<std::size_t>(frame.waveform.size(), kWaveformSamples));
    if (samples > 0) {
        gl::textureSubImage1D(waveformTexture.get(), 0, 0, samples, GL_RED, GL_FLOAT, frame.waveform.data());
    }
    if (frame.waveform.size() == kWaveformSamples) {
        for (std::size_t i = 0; i < kWaveformSamples; ++i) {
            waveformLRStaging[2 * i] = left.waveform[i];
            waveformLRStaging[2 * i + 1] = right.waveform[i];
        }
        gl::textureSubImage1D(waveformLRTexture.get(), 0, 0, kWaveformSamples, GL_RG, GL_FLOAT,
                              waveformLRStaging.data());
    }

    // Turns frame time into whole rows at 50 a second. A frame of 1/60 s adds 0.83, so most frames
    // write one row and some none; a frame of 0.1 s adds 5 and writes the same row five times, so
    // the scrolling speed does not depend on the frame rate. The fraction left over reaches the
    // shaders in uExtra.
    historyAccumulator += dt * kHistoryRowsPerSecond;
    if (historyAccumulator < 1 || n == 0) return;
    for (int column = 0; column < kHistoryColumns; ++column) {
        const auto at = static_cast<std::size_t>(column) * 4;
        historyRowStaging[at] = historyColumn(frame, column);
        historyRowStaging[at + 1] = historyColumn(left, column);
        historyRowStaging[at + 2] = historyColumn(right, column);
        historyRowStaging[at + 3] = 0;
    }
    while (historyAccumulator >= 1) {
        historyAccumulator -= 1;
        // Advanced before the write, so historyRow names the newest row whenever it is read.
        historyRow = (historyRow + 1) % kHistoryRows;
        gl::textureSubImage2D(historyTexture.get(), 0, 0, historyRow, kHistoryColumns, 1, GL_RGBA, GL_FLOAT,
                              historyRowStaging.data());
    }
}

void Renderer::updatePalette(const RenderInput& input, int mode, float dt) {
    const std::array<Color3, 3> target = targetPalette(input, mode);
    // The first frame takes its colours at once; later changes of palette or cover ease in.
    if (!paletteReady) {
        palette = target;
        paletteReady = true;
        return;
    }
    // The share of the remaining distance to cover in this frame, the same for every channel, so
    // that a colour moves straight towards its target.
    const float k = followShare(dt, kPaletteSeconds);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        palette[i].r += (target[i].r - palette[i].r) * k;
        palette[i].g += (target[i].g - palette[i].g) * k;
        palette[i].b += (target[i].b - palette[i].b) * k;
    }
}

// Collects the frame's values in the uniform block and advances the fades and phases that belong
// to them. It reads palette, travel and spin, so render updates those first, and it must run once
// a frame, because a second call would advance the drop flash, the voice phase and the cover fade
// again. Later passes read the block too, for instance to decide about the voice layer and the
// backdrop.
void Renderer::fillBlock(const RenderInput& input, int mode, int width, int height) {
    const AudioFrame& frame = *input.frame;
    const Settings& s = *input.settings;
    const float dt = input.dt;
    // Starts from an empty block, so that nothing of the last frame survives in a field that is
    // not set below.
    block = FrameBlock{};
    block.uResolution = {static_cast<float>(width), static_cast<float>(height), 1.0f / static_cast<float>(width),
                         1.0f / static_cast<float>(height)};
    block.uTime = {input.time, travel, frame.beatPulse, frame.level};
    block.uEnergy = {frame.bass, frame.mid, frame.treble, s.glow};
    block.uColorA = vec4Of(palette[0], 0);
    block.uColorB = vec4Of(palette[1], 0);
    block.uColorC = vec4Of(palette[2], s.color_cycle ? 1.0f : 0.0f);
    // The number of star instances, 0 when the setting or the mode does without them. A density of
    // 0.5 gives 700; drawMode skips the stars at 0.
    const int stars = s.particles && modeInfo(mode).stars ? static_cast<int>(s.particle_density * kStarsPerDensity) : 0;
    block.uCounts = {static_cast<int>(frame.bands.size()), static_cast<int>(frame.waveform.size()),
                     s.mirror_bars ? 1 : 0, stars};
    block.uExtra = {historyAccumulator, static_cast<float>(historyRow), static_cast<float>(kHistoryRows), spin};
    const ViewControl view = input.view != nullptr ? *input.view : ViewControl{};
    block.uView = {view.yaw, view.pitch, view.zoom, 0};

    if (frame.drop) dropFlash = 1;
    // The decay already applies in the frame of the drop itself: at dt = 0.016 the shaders first
    // see 0.97, and 0.6 s later about 0.37 of that.
    dropFlash *= std::exp(-dt / kDropFlashSeconds);
    block.uFx = {dropFlash, frame.intensity, 0, 0};

    const VoiceInput voice = input.voice != nullptr ? *input.voice : VoiceInput{};
    block.uVoice = {voice.level, voice.syllable, voice.pitch, voice.presence};
    const std::array<float, 3> colour = voiceColour(palette);
    // The speed is summed up instead of multiplied by the time, so a change of speed never makes
    // the phase jump. It stands still without presence; with presence, level and syllable all at 1
    // it moves 4.5 a second.
    voicePhase += dt * voice.presence * (0.6f + 2.4f * voice.level + 1.5f * voice.syllable);
    block.uVoiceColor = {colour[0], colour[1], colour[2], voicePhase};

    // Weaker than the test in uploadAudio: the needles need just the energies of both channels, so
    // band counts and waveform lengths do not matter. Without a pair, bass drives the first needle
    // and treble the second.
    const bool paired = input.stereo != nullptr && input.stereo->left != nullptr && input.stereo->right != nullptr;
    block.uStereo = paired ? FrameBlock::Vec4{needle(*input.stereo->left), needle(*input.stereo->right), 0, 0}
                           : FrameBlock::Vec4{1.1f * frame.bass, 1.3f * frame.treble, 0, 0};
    const MusicState& music = frame.music;
    block.uDyn = {music.buildUp, music.calm, music.impact, music.outro};
    block.uDyn2 = {music.preDrop, music.relativeEnergy, music.trebleOnsets, music.impactNow};

    // A different texture name starts the fade over. It then rises linearly to 1 in 1.2 s and
    // drops to 0 at once when the cover goes away.
    if (input.coverTexture != coverTexture) {
        coverFade = 0;
        coverTexture = input.coverTexture;
    }
    coverFade = input.coverTexture != 0 ? std::min(coverFade + dt / kCoverFadeSeconds, 1.0f) : 0.0f;
    const bool noBackdrop = std::find(kNoBackdrop.begin(), kNoBackdrop.end(), mode) != kNoBackdrop.end();
    // The first value is the fade with soft ends: 0.25 becomes 0.16, 0.5 stays 0.5. The third is
    // the backdrop's strength, 0 when the setting or the mode rules it out; backdropShown
    // multiplies the two.
    block.uCoverInfo = {coverFade * coverFade * (3 - 2 * coverFade),
                        input.coverAspect > 0 ? input.coverAspect : 1.0f,
                        !s.cover_backdrop || noBackdrop ? 0.0f : kBackdropStrength,
                        s.cover_backdrop && mode == kDiscoMode ? 1.0f : 0.0f};

    if (input.voice != nullptr && !input.voice->bands.empty()) uploadVoiceBands(*input.voice);
}

void Renderer::uploadVoiceBands(const VoiceInput& voice) {
    std::array<float, kVoiceBandTexels> values{};
    const std::size_t n = voice.bands.size();
    // Picks the nearest lower band for each of the 32 texels: 16 bands appear twice each, and of
    // 64 every second one is used. There must be at least one band, which fillBlock checks before
    // the call.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = voice.bands[std::min(i * n / values.size(), n - 1)];
    gl::textureSubImage1D(voiceBandsTexture.get(), 0, 0, kVoiceBandTexels, GL_RED, GL_FLOAT, values.data());
}

void Renderer::render(const RenderInput& input, int width, int height) {
    // A window without area leaves all state as it is: phases, fades and history do not advance.
    if (width <= 0 || height <= 0) return;
    const Settings& s = *input.settings;
    const AudioFrame& frame = *input.frame;
    const int mode = modeInfo(s.mode).id;  // an unknown id draws as mode 0, like everywhere else
    const float dt = input.dt;
    gpuTimer.begin();

    renderScale = 1;
    if (s.auto_resolution && frameBudgetMs > 0) {
        // Works with the last measured GPU time, so the scale reacts to frames already drawn. The
        // governor is asked for each mode separately, as a mode's cost has little to do with
        // another's.
        governor.update(mode, gpuTimer.lastMs, frameBudgetMs, dt);
        renderScale = governor.scaleOf(mode);
        // Logged only when the scale moves within a mode. Changing the mode brings in that mode's
        // own scale, which is no news.
        if (renderScale != loggedScale && mode == lastMode) {
            log::info("Automatische Auflösung für {}: {} %", modeInfo(mode).name,
                      static_cast<int>(std::lround(renderScale * 100.0f)));
        }
        loggedScale = renderScale;
    }
    // The governor's scale multiplies the user's, but its reduction stops at 0.4, or at the user's
    // own scale if that is smaller. With a user scale of 1, a governed 0.3 becomes 0.4; with a
    // user scale of 0.25, a governed 0.5 would give 0.125 and is held at 0.25. At 0.4 a window of
    // 1920x1080 is drawn at 768x432.
    const float e = std::max(renderScale * s.render_scale, std::min(kMinGovernedScale, s.render_scale));
    const int sw = std::max(static_cast<int>(std::lround(static_cast<float>(width) * e)), 1);
    const int sh = std::max(static_cast<int>(std::lround(static_cast<float>(height) * e)), 1);
    ensureTargets(sw, sh);
    uploadAudio(frame, input.stereo, dt);

    if (mode != lastMode) {
        // The first mode after start-up does not reset the fade; a later change starts it from 0,
        // and fadeWeight then takes part in the weights of picture and bloom.
        if (lastMode >= 0) modeFade = 0;
        lastMode = mode;
        restartScenes();
    }
    modeFade = std::min(modeFade + dt / kModeFadeSeconds, 1.0f);
    // Summed up frame by frame, like the voice phase, so that loudness changes the speed and not
    // the position. In silence travel still moves by 0.25 a second, and at full level on a beat by
    // 3.95.
    travel += dt * (2.2f * frame.level + 0.25f + 1.5f * frame.beatPulse);
    spin += dt * (0.35f * frame.level + 0.06f + 0.3f * frame.beatPulse);
    updatePalette(input, mode, dt);
    fillBlock(input, mode, sw, sh);
    // Before the frame's bindings: building a program or a scene may bind objects of its own.
    const bool drawable = prepareMode(mode);
    releaseIdleScenes(mode, dt);
    if (input.coverChanged && input.settings->cover_transition && input.coverTexture != 0) prepareCoverTransition();

    // From here on the frame's inputs have to stay bound. The passes of this file leave these
    // units alone; a pass that rebinds one of them would change what the later ones read.
    gl::uploadUniformBlock(frameUbo.get(), 0, &block, sizeof(FrameBlock));
    gl::bindTextureUnit(0, spectrumTexture.get());
    gl::bindTextureUnit(1, waveformTexture.get());
    gl::bindTextureUnit(2, historyTexture.get());
    gl::bindTextureUnit(8, spectrumLRTexture.get());
    gl::bindTextureUnit(9, waveformLRTexture.get());
    gl::bindTextureUnit(11, input.coverTexture != 0 ? input.coverTexture : blackTexture.get());
    markPass(FramePass::Inputs);

    glBindVertexArray(emptyVao.get());
    // Sets the state every pass below starts from, whatever was drawn before the call. A scissor
    // left enabled would clip the clears and the blit as well as the drawing.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    const std::array<float, 4> clear = {0, 0, 0, 0};
    withDrawFramebuffer(scene.framebuffer.get(), [&] { glClearBufferfv(GL_COLOR, 0, clear.data()); });
    bindTarget(scene);

    ModeContext context;
    context.input = &input;
    context.mode = mode;
    context.width = sw;
    context.height = sh;
    context.aspect = static_cast<float>(sw) / static_cast<float>(sh);
    // Taken from the block because a missing view has already been replaced by the default there.
    context.yaw = block.uView[0];
    context.pitch = block.uView[1];
    context.zoom = block.uView[2];
    context.framebuffer = scene.framebuffer.get();
    // Comes before drawMode, since two of the particle modes receive the copied cover here and use
    // it in this same frame.
    startCoverTransition(input, mode);
    // A mode whose programs could not be built leaves the scene black, but the overlays and the
    // post chain still run.
    if (drawable) drawMode(context);
    drawCoverTransition(frame, mode, dt, sw, sh);

    // Drawn into the scene target, which is still bound, so the voice takes part in afterglow and
    // bloom like the mode's own picture.
    if (block.uVoice[3] > kVoiceThreshold) drawVoiceLayer(mode);
    markPass(FramePass::Mode);

    const PostSource source = drawAfterglow(scene.texture.get(), s.trails * modeInfo(mode).afterglow, dt);
    markPass(FramePass::Afterglow);
    const float beatFx = s.beat_effects ? 1.0f : 0.0f;
    drawBackground(beatFx);
    if (s.bloom) {
        drawBloom(source, s.bloom_strength * fadeWeight(), beatFx);
    } else {
        drawBackgroundAlone(beatFx);
    }
    picture = source;
    drawComposite(source, input, width, height);
    gpuTimer.end();
}

// Offers the mode to one drawing function after another; each returns false when the mode is not
// its own, and the first that accepts ends the search. Opaque scenes come first because they
// replace the whole picture: they get neither stars nor additive blending. All others add their
// light to the cleared scene.
void Renderer::drawMode(const ModeContext& context) {
    if (drawOpaqueScene(context)) return;
    additiveBlending();
    if (block.uCounts[3] > 0) drawStars();
    if (!drawScene(context) && !drawShaderMode(context) && isRendererMode(context.mode)) {
        drawRendererMode(context.mode, context);
    }
    glDisable(GL_BLEND);
}

bool Renderer::drawOpaqueScene(const ModeContext& context) {
    const RenderInput& input = *context.input;
    switch (context.mode) {
        case kHorizonMode: drawHorizon(); return true;
        case kVoxelFlightMode: {
            const std::array<float, 4> far = {1, 1, 1, 1};
            // render clears colour alone, so depth is cleared here, before the scene that needs
            // it. 1 is the far plane.
            glClearBufferfv(GL_DEPTH, 0, far.data());
            voxelFlight.updateAndDraw({input.frame, input.settings->particle_density, input.dt, context.aspect,
                                       context.yaw, context.pitch, context.zoom});
            // The full-screen passes that follow draw with the empty vertex array, so it is bound
            // again after a scene that may have bound its own.
            glBindVertexArray(emptyVao.get());
            return true;
        }
        case kFluidMode:
        case kKymatikMode:
        case kInkMode:
            fluidSim.updateAndDraw({input.frame, input.dt, palette, context.mode == kKymatikMode,
                                    context.mode == kInkMode},
                                   context.framebuffer, context.width, context.height);
            glBindVertexArray(emptyVao.get());
            return true;
        case kPhysarumMode:
            physarum.updateAndDraw({input.frame, input.dt, input.settings->particle_density, dropFlash},
                                   context.framebuffer, context.width, context.height);
            glBindVertexArray(emptyVao.get());
            return true;
        case kTuringMode:
            turingSim.updateAndDraw({input.frame, input.dt}, context.framebuffer, context.width, context.height);
            return true;
        default: return false;
    }
}

bool Renderer::drawScene(const ModeContext& context) {
    const RenderInput& input = *context.input;
    const AudioFrame* audio = input.frame;
    const SceneFrameInput flight{audio,          input.time,  input.dt,      context.aspect,
                                 context.height, context.yaw, context.pitch, context.zoom};
    switch (context.mode) {
        case kLightBloomMode: lightBloom.draw(flight); return true;
        case kLightTunnelMode: lightTunnel.draw(flight); return true;
        case kMandelbulbMode:
            mandelbulb.draw({audio, input.time, input.dt, context.framebuffer, context.width, context.height,
                             context.yaw, context.pitch, context.zoom});
            return true;
        case kBlackHoleMode:
            blackHole.draw({audio, input.time, input.dt, context.framebuffer, context.width, context.height,
                            context.yaw, context.pitch, context.zoom});
            return true;
        case kJellyfishMode: jellyfishSea.draw(flight); return true;
        case kSpectralTerrainMode:
            spectralTerrain.draw({audio, input.dt, context.aspect, context.yaw, context.pitch, context.zoom});
            return true;
        case kRainPondMode:
            rainPond.draw({audio, input.time, input.dt, context.yaw, context.pitch, context.zoom});
            return true;
        case 7: case 8: case 9: case 10: case 16: case 22: case 23: case 24: case 25: case 31: case 33:
            // Each markPass follows the work it names. The callback lets the particle system
            // report the end of its simulation, so that simulation and drawing are told apart.
            particleSystem.updateAndDraw({context.mode, audio, input.settings->particle_density, input.dt,
                                          context.aspect, context.yaw, context.pitch, context.zoom},
                                         [this] { markPass(FramePass::Simulate); });
            glBindVertexArray(emptyVao.get());
            return true;
        default: return false;
    }
}

bool Renderer::drawShaderMode(const ModeContext& context) {
    const GLuint program = modePrograms[static_cast<std::size_t>(context.mode)].get();
    // 0 means that the catalogue has no shader for this mode; drawMode then goes on to
    // drawRendererMode.
    if (program == 0) return false;
    if (context.mode == kKaleidoscopeMode) {
        // The segment change is advanced here, so beats count only while this mode is shown.
        updateKaleidoscope(context.input->frame->beat, context.input->frame->drop, context.input->dt);
        glProgramUniform4f(program, gl::uniformLocation(program, 0), coverTexture != 0 ? 1.0f : 0.0f, kaleidoSegments,
                           kaleidoPrevious, kaleidoBlend);
    }
    fullScreenPass(program);
    return true;
}

// Starts the transition to a new cover, with three outcomes: most modes get the overlay that
// drawCoverTransition draws, kMorphMode and kNoiseSphereMode have their particles take over the
// copy, and modes that show the cover themselves end a transition already running.
void Renderer::startCoverTransition(const RenderInput& input, int mode) {
    const bool ownCover = std::find(kOwnCoverModes.begin(), kOwnCoverModes.end(), mode) != kOwnCoverModes.end();
    if (input.coverChanged && input.settings->cover_transition && input.coverTexture != 0 && !ownCover &&
        prepareCoverTransition()) {
        const GLuint before = coverTransition.copy.get();
        const bool started = coverTransition.start(input.coverTexture, input.coverAspect);
        // A copy of another size replaces the old one, whose name is deleted and may be reused by GL:
        // the particle modes must not keep binding it.
        if (coverTransition.copy.get() != before && particleSystem.coverTexture == before) {
            particleSystem.coverTexture = 0;
            particleSystem.coverTime = -1;
        }
        if (started && (mode == kMorphMode || mode == kNoiseSphereMode)) {
            particleSystem.coverTexture = coverTransition.copy.get();
            particleSystem.coverAspect = coverTransition.aspect;
            particleSystem.coverSize = std::max(coverTransition.copyWidth, coverTransition.copyHeight);
            particleSystem.coverTime = 0;
            particleSystem.coverPending = true;
        }
    } else if (ownCover) {
        // A time at kDuration means that no transition is running; drawCoverTransition returns at
        // once from then on.
        coverTransition.time = CoverTransition::kDuration;
    }
}

void Renderer::drawCoverTransition(const AudioFrame& frame, int mode, float dt, int width, int height) {
    if (coverTransition.time >= CoverTransition::kDuration) return;
    // In these two modes the particles show the new cover, so the overlay is left out. The time
    // still runs on below: after a change of mode in mid-transition the overlay continues where it
    // would have been, instead of starting late.
    const bool handedOver = mode == kMorphMode || mode == kNoiseSphereMode;
    if (!handedOver && std::find(kOwnCoverModes.begin(), kOwnCoverModes.end(), mode) == kOwnCoverModes.end()) {
        coverTransition.draw(frame, dt, width, height);
        glBindVertexArray(emptyVao.get());
    }
    coverTransition.time += dt;
}

// Draws one triangle that has to cover the whole viewport, without any vertex data. The caller
// sets target, blending, textures and uniforms beforehand, and a vertex array must be bound.
void Renderer::fullScreenPass(GLuint program) {
    glUseProgram(program);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

void Renderer::drawStars() {
    glUseProgram(starsProgram.get());
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, block.uCounts[3]);
}

void Renderer::drawHorizon() {
    // The sky fills the picture and the terrain covers it, so nothing is added up. The depth test
    // is off, so where the 63 strips overlap, the later instance wins.
    glDisable(GL_BLEND);
    fullScreenPass(horizonSkyProgram.get());
    glUseProgram(terrainProgram.get());
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 194, 63);
}

// Draws the modes whose geometry comes from the vertex and instance index alone. The counts given
// to the draw calls have to agree with those set as uniforms, or the shaders would place vertices
// that are not drawn, or the reverse.
void Renderer::drawRendererMode(int mode, const ModeContext& context) {
    const Settings& s = *context.input->settings;
    const AudioFrame& frame = *context.input->frame;
    const float d = s.particle_density;
    const float dt = context.input->dt;
    switch (mode) {
        case 0: {
            // Two quads for each band, and twice as many when mirrored: 64 bands give 128 or 256
            // instances.
            const int instances = 2 * block.uCounts[0] * (s.mirror_bars ? 2 : 1);
            glUseProgram(barsProgram.get());
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, instances);
            break;
        }
        case 2:
            glUseProgram(waveProgram.get());
            // Two strip vertices for each sample give the line its width; 512 samples make 1024
            // vertices, drawn as three instances.
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 2 * block.uCounts[1], 3);
            break;
        case kHorizonMode: drawHorizon(); break;
        case 5:
            // One point sprite per star, sized by its shader.
            glUseProgram(galaxyProgram.get());
            glEnable(GL_PROGRAM_POINT_SIZE);
            // The density moves the count between 6400 points at 0 and 16000 at 1.
            glDrawArrays(GL_POINTS, 0, static_cast<int>((0.4f + 0.6f * d) * 16000.0f));
            glDisable(GL_PROGRAM_POINT_SIZE);
            break;
        case 26: {
            hopfPhase += dt * (0.05f + 0.3f * frame.level + 0.4f * frame.beatPulse);
            // 36 fibres at a density of 1, each drawn by seven instances. A fibre of 160 segments
            // has 161 cross-sections of two vertices, hence the 322 in the draw call; changing one
            // number means changing the other.
            const int fibres = static_cast<int>(18 * d) + 18;
            const GLuint program = hopfProgram.get();
            setUniform(program, 0, fibres);
            setUniform(program, 1, 160);
            setUniform(program, 2, hopfPhase);
            glUseProgram(program);
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 322, 7 * fibres);
            break;
        }
        case 27: {
            // Here 220 is the number of cross-sections and not of segments, so the strip has
            // exactly 2 x 220 = 440 vertices. A density of 1 gives 36 ribbons.
            const int ribbons = static_cast<int>(20 * d) + 16;
            setUniform(ribbonsProgram.get(), 0, 220);
            setUniform(ribbonsProgram.get(), 1, ribbons);
            glUseProgram(ribbonsProgram.get());
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 440, ribbons);
            break;
        }
        case 32: {
            // 10 curves at a density of 1, with 20 instances each. The strip again has two
            // vertices for each end of its 96 segments: 2 x 97 = 194.
            const int curves = static_cast<int>(6 * d) + 4;
            setUniform(bezierProgram.get(), 0, curves);
            setUniform(bezierProgram.get(), 1, 96);
            setUniform(bezierProgram.get(), 2, 10);
            glUseProgram(bezierProgram.get());
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 194, 20 * curves);
            break;
        }
        case 39: {
            xyGain = nextXyGain(xyGain, frame.waveform, dt);
            fullScreenPass(xyGridProgram.get());
            setUniform(xyProgram.get(), 0, xyGain);
            glUseProgram(xyProgram.get());
            // One quad joins two neighbouring samples, so 512 samples need 511. With no or one
            // sample the count is held at a single quad.
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, std::max(block.uCounts[1], 2) - 1);
            break;
        }
        case 47: {
            // 3600 seeds at a density of 1. The 34 instances beyond them are announced to the
            // shader by the second uniform.
            const int seeds = static_cast<int>(2400 * d) + 1200;
            setUniform(sunflowerProgram.get(), 0, seeds);
            setUniform(sunflowerProgram.get(), 1, 34);
            glUseProgram(sunflowerProgram.get());
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, seeds + 34);
            break;
        }
        default: break;
    }
}

// Steers the gain so that the loudest sample lands near 0.9: a peak of 0.3 aims at 3. The aim
// stays within 1 to 12, and the floor of 0.02 avoids a division by zero in silence, where the aim
// is 12. A falling gain covers 30 % of the way in each frame, so a sudden loud passage does not
// leave the picture for long; a rising one covers about 2.5 % at 60 frames a second, so short
// pauses do not blow up the trace.
float Renderer::nextXyGain(float gain, std::span<const float> waveform, float dt) {
    float loudest = 0.02f;
    for (float v : waveform) loudest = std::max(loudest, std::fabs(v));
    const float target = std::clamp(0.9f / loudest, 1.0f, 12.0f);
    return gain + (target - gain) * (target < gain ? 0.3f : std::min(1.5f * dt, 1.0f));
}

void Renderer::drawVoiceLayer(int mode) {
    glDisable(GL_DEPTH_TEST);
    additiveBlending();
    gl::bindTextureUnit(6, voiceBandsTexture.get());
    setUniform(voiceProgram.get(), 0, mode);
    fullScreenPass(voiceProgram.get());
    glDisable(GL_BLEND);
}

void Renderer::updateKaleidoscope(bool beat, bool drop, float dt) {
    kaleidoBlend = std::min(kaleidoBlend + dt / kCoverFadeSeconds, 1.0f);
    if (beat) ++kaleidoBeats;
    // The change comes with the sixteenth beat after the last one, as 15 counted beats still
    // return here. A drop forces it at once and starts the count anew.
    if (kaleidoBeats <= kKaleidoBeatsPerChange && !drop) return;
    kaleidoBeats = 0;
    kaleidoIndex = (kaleidoIndex + 1) % static_cast<int>(kSegments.size());
    // The old segment count is kept so that the shader can blend from it to the new one;
    // kaleidoBlend takes 1.2 s to go from 0 to 1.
    kaleidoPrevious = kaleidoSegments;
    kaleidoSegments = kSegments[static_cast<std::size_t>(kaleidoIndex)];
    kaleidoBlend = 0;
}

// The afterglow target holds the picture divided by afterglowScale; see trail.frag.
Renderer::PostSource Renderer::drawAfterglow(GLuint source, float strength, float dt) {
    // Without afterglow the scene goes on unchanged at a scale of 1. Dropping trailsValid lets a
    // later return begin from black instead of an old picture, and the division by strength below
    // is never reached with 0.
    if (strength <= kAfterglowMin) {
        trailsValid = false;
        return {source, 1};
    }
    bindTarget(afterglow);
    if (!trailsValid) {
        const std::array<float, 4> clear = {0, 0, 0, 0};
        glClearBufferfv(GL_COLOR, 0, clear.data());
        afterglowScale = 1;
        trailsValid = true;
    }
    // Fading costs no pass: the stored texels stay, and their common factor shrinks with a time
    // constant of 0.4 s times strength. At strength 1 a frame of 0.016 s multiplies it by 0.96.
    afterglowScale *= std::exp(-dt / (0.4f * strength));
    glEnable(GL_BLEND);
    // At strength 1 the scale gets here after about 1.7 s. Above the limit of 1/64 a brightness of
    // 1000 is stored as 64000 at most, just under the largest half float of 65504.
    if (afterglowScale < kAfterglowRescaleBelow) {
        // Brought back to a scale of 1 before a new picture divided by the product could pass the
        // half floats' range: the stored texels times the product, the blend's constant colour (a
        // full float; the program's own output is multiplied by zero).
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_ZERO, GL_CONSTANT_COLOR);
        glBlendColor(afterglowScale, afterglowScale, afterglowScale, afterglowScale);
        fullScreenPass(trailRescaleProgram.get());
        glBlendColor(0, 0, 0, 0);
        afterglowScale = 1;
    }
    // Keeps the brighter of old trail and new picture, both in stored units. At a scale of 0.5 a
    // new 0.8 is written as 1.6 and beats an old stored 1.0, which is worth only 0.5 by now.
    // GL_MAX ignores the blend factors.
    glBlendEquation(GL_MAX);
    gl::bindTextureUnit(3, source);
    setUniform(trailProgram.get(), 0, 1.0f / afterglowScale);
    fullScreenPass(trailProgram.get());
    // Later passes set only factors and count on this equation.
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ONE);
    glDisable(GL_BLEND);
    return {afterglow.texture.get(), afterglowScale};
}

// Fills the small background target that the bloom passes or drawBackgroundAlone take in. The
// backdrop is drawn under the same condition by which drawComposite reads it, so an outdated
// backdrop is never shown.
void Renderer::drawBackground(float beatFx) {
    bindTarget(background);
    setUniform(backgroundProgram.get(), 0, beatFx);
    fullScreenPass(backgroundProgram.get());
    if (backdropShown()) {
        bindTarget(backdrop);
        fullScreenPass(backdropProgram.get());
    }
    markPass(FramePass::Background);
}

bool Renderer::backdropShown() const {
    return block.uCoverInfo[0] * block.uCoverInfo[2] > kBackdropMin;
}

// glowScale: the bloom strength times the mode fade, the weight the composite gives bloom and streak.
void Renderer::drawBloom(PostSource source, float glowScale, float beatFx) {
    for (int k = 0; k < kBloomLevels; ++k) {
        const Target& level = bloom[static_cast<std::size_t>(k)];
        // The scene's size stands for the source's too: the afterglow's target has the scene's size.
        const Target& from = k == 0 ? scene : bloom[static_cast<std::size_t>(k - 1)];
        // Where the level is exactly half its source, one tap gives what the five give.
        const bool half = isDouble(from, level);
        const GLuint down = half ? bloomHalfProgram.get() : bloomDownProgram.get();
        // No clear is needed: blending is off and the pass writes every texel of the level. For a
        // scene of 1920x1080 the first three levels are exact halves and take the cheap program;
        // from 240x135 to 120x67 the general one is used.
        bindTarget(level);
        gl::bindTextureUnit(3, k == 0 ? source.texture : from.texture.get());
        if (!half) setUniform(down, 0, 1.0f / static_cast<float>(from.width), 1.0f / static_cast<float>(from.height));
        // The threshold cuts dark parts only on the way into level 0; after that the light is
        // merely spread. The source's scale is likewise applied once, and from then on the levels
        // hold true brightness.
        setUniform(down, 1, k == 0 ? kBloomThreshold : 0.0f);
        setUniform(down, 2, k == 0 ? source.scale : 1.0f);
        fullScreenPass(down);
    }
    additiveBlending();
    // Adds level 4 to 3 and then 3 to 2, so that level 2 carries the sum of the three smallest.
    // The streak is taken when level 3 is complete and before it is passed on.
    for (std::size_t k = kBloomLevels - 2; k >= 2; --k) {
        drawBloomUp(bloom[k + 1], bloom[k]);
        if (k == kStreakLevel) drawStreak();
    }
    // The last two passes scale the level's own content by glowScale (the blend colour): the pass into
    // level 1 scales what it adds too, and level 1 then carries the weight into level 0.
    glBlendFunc(GL_ONE, GL_CONSTANT_COLOR);
    glBlendColor(glowScale, glowScale, glowScale, glowScale);
    // With glowScale 0.5, an own 0.4 in level 1 and 0.6 coming from level 2, level 1 becomes 0.2 +
    // 0.3 = 0.5. An own 0.2 in level 0 then gives 0.1 + 0.5 = 0.6, the same as half of the full
    // sum 1.2.
    drawBloomFold(glowScale, beatFx);
    drawBloomUp(bloom[1], bloom[0]);
    glBlendFunc(GL_ONE, GL_ONE);
    glBlendColor(0, 0, 0, 0);
    glDisable(GL_BLEND);
    markPass(FramePass::Bloom);
}

// One up-sampling pass from a level onto the next larger one, blended as the caller set it.
void Renderer::drawBloomUp(const Target& from, const Target& level) {
    const GLuint up = isDouble(level, from) ? bloomUpDoubleProgram.get() : bloomUpProgram.get();
    bindTarget(level);
    gl::bindTextureUnit(3, from.texture.get());
    setUniform(up, 0, 1.0f / static_cast<float>(from.width), 1.0f / static_cast<float>(from.height));
    fullScreenPass(up);
}

// The streak's sideways blur at the small level's size, from that level once it is complete; the
// pass into level 1 takes it in.
void Renderer::drawStreak() {
    // Called from inside the additive loop: the streak replaces its target's old contents, so
    // blending goes off here and is switched on again for the next level.
    glDisable(GL_BLEND);
    markPass(FramePass::Bloom);
    bindTarget(streak);
    gl::bindTextureUnit(3, bloom[kStreakLevel].texture.get());
    fullScreenPass(bloomStreakProgram.get());
    markPass(FramePass::Streak);
    additiveBlending();
}

// The pass into level 1 scales what it adds by glowScale (level 1's own content by the blend colour
// drawBloom sets) and adds streak and background; the pass into level 0 carries all of it there, where the
// composite reads it with one tap. Taking streak and background in at level 1 costs a quarter of
// the reads it costs at level 0 and softens both by no more than their own texels already do.
void Renderer::drawBloomFold(float glowScale, float beatFx) {
    const Target& from = bloom[2];
    bindTarget(bloom[1]);
    gl::bindTextureUnit(3, from.texture.get());
    gl::bindTextureUnit(5, streak.texture.get());
    gl::bindTextureUnit(kBackgroundUnit, background.texture.get());
    const GLuint fold = isDouble(bloom[1], from) ? bloomFoldDoubleProgram.get() : bloomFoldProgram.get();
    setUniform(fold, 0, 1.0f / static_cast<float>(from.width), 1.0f / static_cast<float>(from.height));
    setUniform(fold, 1, glowScale);
    setUniform(fold, 2, beatFx);
    fullScreenPass(fold);
}

// Bloom off: level 0 holds the background alone, stored as drawBloom stores it.
void Renderer::drawBackgroundAlone(float beatFx) {
    // Blending is off, so the pass replaces what bloom may have left in level 0. The composite
    // reads that level whether bloom is on or not.
    bindTarget(bloom[0]);
    gl::bindTextureUnit(kBackgroundUnit, background.texture.get());
    setUniform(bloomFoldPlainProgram.get(), 2, beatFx);
    fullScreenPass(bloomFoldPlainProgram.get());
    markPass(FramePass::Bloom);
}

void Renderer::drawComposite(PostSource source, const RenderInput& input, int width, int height) {
    const Settings& s = *input.settings;
    // Below full resolution the whole composite, grain and dither included, follows the scene's size,
    // so the governor can bring a frame into its budget; a linear blit then fills the window, which
    // costs far less per window pixel than a shader pass.
    const bool scaled = scene.width != width || scene.height != height;
    if (scaled) {
        // Made at the first scaled frame and again when the scene's size changes; a program that
        // stays at full resolution never allocates it. Eight bits a channel are enough, because
        // the composite's output is the finished picture.
        if (!composited.framebuffer || composited.width != scene.width || composited.height != scene.height) {
            makeTarget(composited, scene.width, scene.height, GL_RGBA8);
        }
        bindTarget(composited);
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, outputFramebuffer);
        glViewport(0, 0, width, height);
    }
    const bool withBackdrop = backdropShown();
    gl::bindTextureUnit(3, source.texture);
    gl::bindTextureUnit(4, bloom[0].texture.get());  // background + (bloom + streak) x strength x fade
    if (withBackdrop) gl::bindTextureUnit(kBackdropUnit, backdrop.texture.get());
    // Four programs for the combinations of beat effects and backdrop. The variant without the
    // backdrop matches the condition under which its texture was bound above.
    const GLuint program = s.beat_effects ? (withBackdrop ? compositeProgram.get() : compositeClearProgram.get())
                                          : (withBackdrop ? compositeStillProgram.get()
                                                          : compositeStillClearProgram.get());
    // Location 0 (the bloom strength) is gone: the strength is folded into bloom level 0.
    setUniform(program, 1, fadeWeight() * source.scale);  // the scene's weight: it is read through uFade
    setUniform(program, 2, s.beat_effects ? 1.0f : 0.0f);
    setUniform(program, 3, std::clamp(input.brightness, 0.0f, 1.0f));
    fullScreenPass(program);
    markPass(FramePass::Composite);
    if (!scaled) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, composited.framebuffer.get());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, outputFramebuffer);
    glBlitFramebuffer(0, 0, composited.width, composited.height, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                      GL_LINEAR);
    // Leaves both bindings and the viewport on the output, as the unscaled path does, so whatever
    // is drawn next finds the same state either way.
    glBindFramebuffer(GL_FRAMEBUFFER, outputFramebuffer);
    glViewport(0, 0, width, height);
    markPass(FramePass::Finish);
}

std::vector<std::uint8_t> Renderer::readPixels(int width, int height) const {
    if (width <= 0 || height <= 0) return {};
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // Reads the default framebuffer and leaves it bound. GL delivers the bottom row first, and the
    // rows are returned in that order. The call waits until the GPU has finished the picture.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Alpha is set to opaque, since the framebuffer's own alpha says nothing about the finished
    // picture.
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return pixels;
}

// Points the render input at an analysis result. input keeps pointers into storage and to the
// frames of result, so both have to live until render has returned. Stereo is given only when both
// channels exist, and voice is cleared first, so that no pointer from an earlier frame remains.
void setAnalysis(RenderInput& input, const FrameAnalysisResult& result, AnalysisInput& storage) {
    input.frame = result.main;
    storage.stereo = {result.left, result.right};
    input.stereo = result.left != nullptr && result.right != nullptr ? &storage.stereo : nullptr;
    input.voice = nullptr;
    if (!result.voice) return;
    storage.voice = {result.voice->level, result.voice->syllable, result.voice->pitch, result.voice->presence,
                     result.voiceBands};
    input.voice = &storage.voice;
}

}  // namespace velm
