/*
 * Turns the music and the mouse view into parameters for the GPU particle simulations and draws
 * the result. updateAndDraw lets update fill the uniform block and the draw settings, uploads the
 * block, runs the mode's simulation program and draws from the same particles. update looks up the
 * mode's row, restarts the scene when mode or count changes, advances the timers and hands the
 * larger modes to functions of their own. Timers, angles and followers persist in the object
 * between frames, and the two camera modes share the orbit angle and the colour drift. init has to
 * succeed before the first draw, and released buffers must be remade before the next one.
 */
#include "scenes/ParticleSystem.h"

#include "render/ShaderAssembly.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velm {
namespace {

constexpr float kMaxStep = 0.05f;       // the step cap that keeps stiff springs stable after a stall
constexpr float kCoverSeconds = 6.5f;   // how long a handed-over cover takes part
constexpr float kCoverHold = 2.6f;      // the cover stands this long before it lets go
constexpr int kShapeCount = 6;
// The count at which countScale gives exactly 1, so the two camera modes' intensities are tuned
// for it.
constexpr float kReferenceCount = 262144;
constexpr GLuint kCoverUnit = 3;
constexpr GLint kPointPass = 1;  // the sprite program's uPass
constexpr GLint kQuadPass = 2;
constexpr int kDrawRun = 4096;   // particles per turn of points and quads

// What sets one particle mode apart: its id, its largest count, its simulation program and the
// draw settings that update copies into draw.
struct ModeRow {
    int mode;
    int maximum;
    const char* simulation;
    bool threeD;
    float streak;
    float intensity;
    bool sprites;  // short streaks as point sprites: where most streaks are dots (measured faster)
};

// A row's place is also the index of its program in simulations. The maxima are multiples of 256
// and must not exceed kMaxParticles, the size the buffers are made for. The zero intensities of 31
// and 33 are replaced from the particle count in their parameter functions.
constexpr std::array<ModeRow, ParticleSystem::kModeCount> kRows = {{
    {7, 262144, "shaders/particles_flow.comp", false, 0.1f, 0.5f, false},
    {8, 98304, "shaders/particles_fireworks.comp", false, 0.08f, 1.3f, false},
    {9, 196608, "shaders/particles_attractor.comp", true, 0.09f, 0.7f, false},
    {10, 98304, "shaders/particles_pulsar.comp", false, 0.035f, 0.3f, false},
    {16, 262144, "shaders/particles_flame.comp", false, 0.0f, 0.32f, true},
    {22, 131072, "shaders/particles_swarm.comp", true, 0.06f, 0.9f, false},
    {23, 131072, "shaders/particles_vortex.comp", true, 0.05f, 0.8f, false},
    {24, 98304, "shaders/particles_gamma.comp", true, 0.04f, 0.6f, false},
    {25, 65536, "shaders/particles_meteors.comp", false, 0.12f, 1.0f, true},
    {31, 1048576, "shaders/particles_morph.comp", true, 0.035f, 0.0f, false},
    {33, 524288, "shaders/particles_noise.comp", true, 0.02f, 0.0f, false},
}};

constexpr int kFireworks = 8;
constexpr int kAttractor = 9;
constexpr int kMorph = 31;
constexpr int kNoise = 33;

// Stands in when the caller passes no audio, so the parameter functions need no null test.
const AudioFrame kQuiet{};

float followShare(float h, float tau) {
    return 1.0f - std::exp(-h / tau);
}

// Fewer points, brighter each.
float countScale(int count) {
    // Four times the reference count gives 0.25^0.7, about 0.38. The exponent below 1 lets the
    // summed light still grow somewhat with the count.
    return std::pow(kReferenceCount / static_cast<float>(count), 0.7f);
}

}  // namespace

int ParticleSystem::modeIndex(int mode) {
    for (std::size_t k = 0; k < kRows.size(); ++k) {
        if (kRows[k].mode == mode) return static_cast<int>(k);
    }
    return -1;
}

int ParticleSystem::maximumOf(int mode) {
    const int index = modeIndex(mode);
    return index < 0 ? 262144 : kRows[static_cast<std::size_t>(index)].maximum;
}

int ParticleSystem::countOf(int mode, float density) {
    const float d = density >= 0.0f ? std::min(density, 1.0f) : 0.0f;  // NaN counts as 0
    // Density 0 still leaves a quarter of the maximum. Mode 25 at density 0.5 gets 0.625 * 65536 =
    // 40960 particles.
    const int n = static_cast<int>((0.25f + 0.75f * d) * static_cast<float>(maximumOf(mode)));
    // The integer division rounds down to whole work groups, and the outer maximum keeps at least
    // one.
    return std::max(n / ParticleBuffer::kWorkGroup * ParticleBuffer::kWorkGroup, ParticleBuffer::kWorkGroup);
}

float ParticleSystem::holdSeconds(float bpm) {
    // At 90 bpm this gives about 10.7 s; at 140 bpm the 6.9 s are raised to 8. A NaN tempo fails
    // the comparison and gets 14 s.
    return bpm > 0.0f ? std::clamp(960.0f / bpm, 8.0f, 24.0f) : 14.0f;
}

bool ParticleSystem::init() {
    for (std::size_t k = 0; k < kRows.size(); ++k) {
        // Program k belongs to row k, so one index from modeIndex serves both arrays. The first
        // failure ends init before any buffer is made.
        auto program = buildComputeProgram(kRows[k].simulation);
        if (!program) return false;
        simulations[k] = std::move(*program);
    }
    auto streak = buildProgram("shaders/particle_draw.vert", "shaders/particle_draw.frag");
    auto sprite = buildProgram("shaders/particle_sprite.vert", "shaders/particle_sprite.frag");
    auto depth = buildProgram("shaders/morph_draw.vert", "shaders/morph_draw.frag");
    if (!streak || !sprite || !depth) return false;
    streakProgram = std::move(*streak);
    spriteProgram = std::move(*sprite);
    depthProgram = std::move(*depth);
    std::array<GLfloat, 2> pointSizes{};
    // The second value is the largest point size the driver supports. The sprite program gets it
    // once, since a program keeps its uniform values between draws.
    glGetFloatv(GL_POINT_SIZE_RANGE, pointSizes.data());
    glProgramUniform1f(spriteProgram.get(), gl::uniformLocation(spriteProgram.get(), 7), pointSizes[1]);
    // The buffers are made for the largest count at once, so a later change of mode or density
    // needs no new allocation.
    particles.init(kMaxParticles);
    simBuffer = gl::createUniformBuffer(sizeof(SimBlock));
    return true;
}

void ParticleSystem::resetModeState() {
    // Start and target become the same shape, so a restart shows a finished figure instead of
    // resuming a half-done morph. Orbit, colour drift and the flame and attractor timers are left
    // running.
    shapeA = shapeB;
    shapeBlend = 1;
    shapeTime = 0;
    // Far beyond the 2.15 s the springs need to recover after a drop, so the morph starts at full
    // spring strength.
    sinceDrop = 100;
    burstCursor = 0;
    // Longer than both waiting times of the fireworks, so the first frame after a restart fires a
    // burst.
    burstTimer = 10;
    explode = 0;
    explodeRate = 0;
    noiseAmp = 0;
}

float ParticleSystem::nextRandom() {
    // One xorshift step on 32 bits. The state must not be 0, because it would then stay 0; a
    // nonzero state cannot become 0.
    rngState ^= rngState << 13;
    rngState ^= rngState >> 17;
    rngState ^= rngState << 5;
    // The upper 24 bits fit a float exactly, so the result lies in 0..1 with 1 itself excluded.
    return static_cast<float>(rngState >> 8) * (1.0f / 16777216.0f);
}

bool ParticleSystem::update(const FrameInput& input, SimBlock& block) {
    const int index = modeIndex(input.mode);
    if (index < 0) return false;
    const ModeRow& row = kRows[static_cast<std::size_t>(index)];
    const AudioFrame& a = input.audio != nullptr ? *input.audio : kQuiet;
    const int n = countLimit > 0 ? std::min(countOf(input.mode, input.density), countLimit)
                                 : countOf(input.mode, input.density);
    // Moving the density setting restarts the scene like a change of mode does, as soon as the
    // rounded count differs.
    if (input.mode != lastMode || n != lastCount) {
        lastMode = input.mode;
        lastCount = n;
        restart = true;
    }
    if (restart) resetModeState();
    // A stall of 0.2 s advances the simulation by 0.05 s, and a negative frame time counts as 0.
    const float h = std::clamp(input.dt, 0.0f, kMaxStep);
    simTime += h;
    ++frameCounter;
    // Runs in every particle mode, so a cover's time also passes while a mode that ignores it is
    // shown.
    if (coverTime >= 0.0f) {
        coverTime += h;
        if (coverTime > kCoverSeconds) coverTime = -1;
    }

    // A fresh block keeps the last mode's values out of fields that this mode leaves alone.
    block = SimBlock{};
    block.sim = {h, simTime, 0, 0};
    // Slot 1 is free for the mode: the fireworks put their number of bursts there, the attractor
    // its kind, the morph its start shape.
    block.counts = {n, 0, restart ? 1 : 0, simSeed(frameCounter)};
    // A handover that arrives in another mode is dropped here, so it cannot start late when the
    // morph is shown again.
    if (input.mode != kMorph) coverPending = false;
    // The reset also clears depthOfField, which only the two camera modes set again.
    draw = DrawUniforms{};
    draw.project = row.threeD ? 1 : 0;
    draw.streak = row.streak;
    draw.intensity = row.intensity;
    draw.sprites = row.sprites;

    switch (input.mode) {
        case 7: flowParameters(a, block); break;
        case kFireworks: fireworksParameters(a, input, n, block); break;
        case kAttractor: attractorParameters(a, h, block); break;
        case 10:
            // The angle is summed up step by step, so a change in loudness alters the turning
            // speed and does not make the angle jump.
            pulsarAngle += h * (0.25f * a.level + 0.04f);
            block.sim[2] = a.beat ? (a.bass + 0.35f) * 0.75f : 0.0f;
            block.params = {0.025f * a.bass + 0.2f, 0.17f, pulsarAngle, 0};
            break;
        case 16: flameParameters(a, h, block); break;
        case 22: {
            const float t = simTime;
            // The leader's path stays well inside the fireflies' room (particles_swarm.comp).
            constexpr float kPathScale = 0.6f;
            block.params = {kPathScale * 0.9f * std::sin(0.31f * t), kPathScale * 0.45f * std::sin(0.47f * t + 1),
                            kPathScale * 0.7f * std::sin(0.23f * t + 2), 1.4f * a.level + 0.8f};
            block.sim[2] = a.beat ? (a.bass + 0.3f) * 1.2f : 0.0f;
            break;
        }
        case 23: block.params = {0.5f + 1.5f * a.level + 1.5f * a.beatPulse, 1 + 0.25f * a.bass, 0, 0}; break;
        case 24: block.params = {0.8f + 1.8f * a.bass, 2 + 3 * a.mid, a.beat ? 1.0f : 0.0f, 0}; break;
        case 25:
            // A beat adds 0.025 divided by the step, so this rate times the step gives the same
            // 0.025 at any step from 1 ms up: 1.25 at 0.02 s. The lower limit prevents a division
            // by zero when the step is 0.
            block.params = {0.12f * a.level + 0.015f + (a.beat ? 0.025f / std::max(h, 0.001f) : 0.0f),
                            0.8f * a.level + 0.8f, 0, 0};
            break;
        case kMorph: morphParameters(input, a, h, n, block); break;
        case kNoise: noiseParameters(input, a, h, n, block); break;
        default: break;
    }
    // Cleared after the block has taken the flag, so the simulation sees a restart for one frame.
    restart = false;
    return true;
}

void ParticleSystem::flowParameters(const AudioFrame& a, SimBlock& block) {
    block.sim[2] = a.beat ? (a.bass + 0.3f) * 0.9f : 0.0f;
    block.params = {0.028f + 0.07f * a.level + 0.03f * a.bass, 0.04f + 0.22f * a.mid, 0, 0};
}

void ParticleSystem::fireworksParameters(const AudioFrame& a, const FrameInput& input, int count, SimBlock& block) {
    burstTimer += std::max(input.dt, 0.0f);  // the real time: bursts keep their pace after a stall
    block.params[0] = 0.2f;                   // gravity
    int bursts = 0;
    // Beats closer together than 0.12 s do not fire again. Without a beat a burst follows after
    // 1.2 s, or 2.8 s in silence, so the sky does not stay empty.
    const bool onBeat = a.beat && burstTimer > 0.12f;
    if (onBeat) {
        bursts = a.bass > 0.75f ? 2 : 1;
    } else if (burstTimer > (a.silent ? 2.8f : 1.2f)) {
        bursts = 1;
    }
    for (int b = 0; b < bursts; ++b) {
        // With bass 1 and 98304 particles this is 1.3 * 98304 * 0.022, cut to 2811. The clamp
        // needs count to be at least one work group, which countOf provides.
        const int k = std::clamp(static_cast<int>((0.6f * a.bass + 0.7f) * static_cast<float>(count) * 0.022f),
                                 ParticleBuffer::kWorkGroup, count);
        const float r1 = nextRandom();
        const float r2 = nextRandom();
        const float r3 = nextRandom();
        const float r4 = nextRandom();
        const float r5 = nextRandom();
        const float strength = 0.08f * r3 + (onBeat ? 0.22f * a.bass + 0.3f : 0.2f);
        // Splits one random number into four kinds with shares of 45, 15, 20 and 20 percent.
        const int kind = r5 < 0.45f ? 0 : r5 < 0.6f ? 1 : r5 < 0.8f ? 2 : 3;
        const auto slot = static_cast<std::size_t>(b);
        // The burst lies within 72 percent of the half width to either side, at a height from
        // -0.05 to 0.30.
        block.burst[slot] = {(2 * r1 - 1) * input.aspect / 2 * 0.72f, 0.35f * r2 - 0.05f, strength, r4};
        block.burstRange[slot] = {burstCursor, k, kind, 0};
        // The particles are used as a ring, so a new burst takes those that have gone unused
        // longest. Cursor 97000 plus 2811 at a count of 98304 wraps to 1507. The range stored
        // above may therefore run past the count. A changed count restarts the scene, which puts
        // the cursor back to 0.
        burstCursor = (burstCursor + k) % count;
    }
    block.counts[1] = bursts;
    if (bursts > 0) burstTimer = 0;
}

void ParticleSystem::attractorParameters(const AudioFrame& a, float h, SimBlock& block) {
    attractorTimer += h;
    if (attractorTimer > 40.0f) {
        attractorTimer = 0;
        attractorKind = (attractorKind + 1) % 3;
    }
    // A beat is a single push and therefore not scaled by the step.
    if (a.beat) explodeRate += (a.bass + 0.35f) * 1.6f;
    // A damped spring around 0. The damping of 7.5 is below the critical value of about 14.8, so
    // the cloud swings past its rest position before it settles. The new rate is used for the
    // position below; this order keeps the motion stable at the largest step.
    const float acceleration = -55.0f * explode - 7.5f * explodeRate;
    explodeRate += h * acceleration;
    bassFollower += followShare(h, 1.0f / 1.5f) * (a.bass - bassFollower);
    explode += h * explodeRate;
    block.counts[1] = attractorKind;
    block.params = {1.3f * a.level + 0.55f + 0.6f * a.beatPulse, 0, 0, bassFollower};
    draw.explode = explode;
    draw.explodeRate = explodeRate;
}

void ParticleSystem::flameParameters(const AudioFrame& a, float h, SimBlock& block) {
    const float t = simTime;
    const std::array<float, 4> drive = {a.bass, a.mid, a.treble, a.level};
    const std::array<float, 4> f = {0.07f, 0.09f, 0.11f, 0.13f};
    const std::array<float, 4> c = {0.0f, 0.9f, 1.8f, 2.7f};
    const std::array<float, 4> o = {0.0f, 1.7f, 3.4f, 5.1f};
    const std::array<float, 4> v = {0.0f, 1.3f, 2.6f, 3.9f};
    std::array<float, 4> weight{};
    float total = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        // The constant part keeps a map in play when its band is quiet.
        weight[k] = 0.6f * drive[k] + 0.25f;
        total += weight[k];
    }
    float cumulative = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const float kf = static_cast<float>(k);
        const float theta = 0.5f * std::sin(f[k] * t + kf) + c[k] + 0.35f * drive[k];
        // For a band value within 0..1 the scale stays between 0.43 and 0.67, so each map shrinks
        // the plane, as a flame's chaos game needs in order to stay bounded.
        const float s = 0.07f * std::sin(0.05f * t + 2 * kf) + 0.5f + 0.1f * drive[k];
        cumulative += weight[k];
        // Each map fills two entries: first its rotation and scale as a 2x2 matrix, then its
        // offset and the running share of the weights. In silence the shares are 0.25, 0.5, 0.75
        // and 1, ready to be compared with a random number.
        block.burst[2 * k] = {s * std::cos(theta), -s * std::sin(theta), s * std::sin(theta), s * std::cos(theta)};
        block.burst[2 * k + 1] = {0.7f * std::cos(0.03f * t + o[k]), 0.7f * std::sin(0.04f * t + o[k]),
                                  cumulative / total, 0.35f * std::sin(0.06f * t + v[k]) + 0.45f};
    }
    flameTimer += h;
    // From 25 s on the change waits for a beat, but no longer than until 30 s.
    if (flameTimer > 25.0f && (flameTimer > 30.0f || a.beat)) {
        flameTimer = 0;
        // Cycles through 1..6: 3 becomes 4, and 6 becomes 1.
        flamePreset = flamePreset % 6 + 1;
    }
    flameAngle += h * (0.15f * a.level + 0.03f);
    block.params = {static_cast<float>(flamePreset), flameAngle, 1 + 0.05f * a.beatPulse, 0};
}

// Fills the second burst entry for both camera modes; the first holds the camera and is written by
// the caller.
void ParticleSystem::coverLookup(int count, SimBlock& block) const {
    const float n = static_cast<float>(count);
    // The mip level at which one texel matches the spacing of the points: a cover of 1024 texels
    // and 262144 points, 512 along an edge, give level 1. A size of 0 counts as 1, which avoids
    // the logarithm of 0, and the result is held at 0 or above.
    const float level = std::max(0.0f, std::log2(static_cast<float>(std::max(coverSize, 1)) / std::sqrt(n)));
    // The picture keeps its brightness whatever the count: the points overlap more when there are more.
    block.burst[1] = {level, std::pow(n / kReferenceCount, 0.7f) * 0.9f * kReferenceCount / n * 1.7f, 0, 0};
}

// Runs the change from shapeA to shapeB. A waiting cover is taken up first; then a drop outranks
// the normal order, in which a figure holds until a beat, and a cover blends in, stands and gives
// way to the next figure.
void ParticleSystem::morphParameters(const FrameInput& input, const AudioFrame& a, float h, int count,
                                     SimBlock& block) {
    shapeTime += h;
    sinceDrop += h;
    const float hold = holdSeconds(a.bpm);
    if (coverPending) {
        coverPending = false;
        // Remembers the figure the cover interrupts, so the cycle can go on from there. A second
        // cover on top of the first must not overwrite it.
        if (shapeB != kCoverShape) lastShape = shapeB;
        // A morph still under way is cut short: its target becomes the start of the new one.
        if (shapeBlend < 1) shapeA = shapeB;
        shapeB = kCoverShape;
        shapeBlend = 0;
        shapeTime = 0;
    }
    // After figure 5 comes 0; after a cover that interrupted figure 2 comes 3. The remainder by 6
    // cannot yield the cover's own number.
    const auto nextShape = [&] { return ((shapeB == kCoverShape ? lastShape : shapeB) + 1) % kShapeCount; };
    float duration = 3.2f;
    bool calm = true;
    float explosion = 0;
    if (a.drop) {
        // Has to be read before shapeB is replaced below.
        const bool wasCover = shapeB == kCoverShape;
        if (shapeBlend < 1) shapeA = shapeB;
        shapeB = nextShape();
        shapeBlend = shapeTime = sinceDrop = 0;
        dropGlow = 1;
        orbitYaw += 0.9f;
        explosion = (a.bass + 0.6f) * 2.2f;
        calm = shapeA == kCoverShape || wasCover;
    } else if (shapeA != kCoverShape && shapeB == kCoverShape) {
        duration = 1.6f;
    } else if (shapeA != kCoverShape) {
        // Both shapes are figures here, so shapeB can be counted on directly. The hold time alone
        // does not trigger a change; a beat must fall after it.
        calm = false;
        if (shapeTime > hold && a.beat) {
            if (shapeBlend < 1) shapeA = shapeB;
            shapeB = (shapeB + 1) % kShapeCount;
            shapeBlend = shapeTime = 0;
        }
    } else if ((coverTime >= 0.0f && coverTime < kCoverHold) || shapeBlend < 1) {
        duration = shapeB == kCoverShape ? 1.6f : 3.2f;
    } else {
        shapeB = nextShape();
        shapeBlend = shapeTime = 0;
    }
    shapeBlend = std::min(shapeBlend + h / duration, 1.0f);
    // The finished target becomes the start, which moves the next frame on to the branch for a
    // standing figure or a standing cover.
    if (shapeBlend >= 1) shapeA = shapeB;
    // After a drop the springs stay at 0.04 for 0.35 s so the figure can fly apart, then recover
    // over 1.8 s; 1.25 s after the drop they are at 0.52.
    const float spring = 0.04f + 0.96f * std::clamp((sinceDrop - 0.35f) / 1.8f, 0.0f, 1.0f);
    dropGlow *= std::exp(-h / 1.8f);
    orbitYaw += h * (0.25f * a.level + 0.07f);
    colorDrift += h * 0.015f;

    // Weak springs let the turbulence rise, and a cover coming, standing or leaving damps it to 15
    // percent so the picture stays readable.
    const float turbulence =
        (0.06f + 0.6f * a.mid + 0.4f * (1 - a.intensity) + 1.2f * (1 - spring)) * (calm ? 0.15f : 1.0f);
    const float distance = (4.4f + 1.8f * dropGlow) / std::max(input.zoom, 0.2f);
    const float pitch = 0.28f + 0.15f * std::sin(0.05f * simTime) + input.pitch;
    block.sim[2] = a.beat ? (a.bass + 0.3f) * 0.3f : 0.0f;
    block.sim[3] = explosion;
    block.counts[1] = shapeA;
    block.params = {shapeBlend, spring, turbulence, colorDrift};
    block.params2[0] = static_cast<float>(shapeB);
    // The simulation gets the same yaw and pitch as the draw below; both must change together or
    // the cover would no longer face the camera.
    block.burst[0] = {orbitYaw + input.yaw, pitch, std::max(0.5f, distance - 0.7f) * 0.62f / 1.8f, coverAspect};
    coverLookup(count, block);

    draw.depthOfField = true;
    draw.camera = {orbitYaw + input.yaw, pitch, distance, distance - 0.7f};
    draw.aperture = 0.006f + 0.01f * (1 - a.intensity);
    draw.intensity = 0.5f * countScale(count);
}

void ParticleSystem::noiseParameters(const FrameInput& input, const AudioFrame& a, float h, int count,
                                     SimBlock& block) {
    // Rises with the bass within about 0.06 s but sinks over 0.45 s, so a kick is seen at once and
    // fades softly.
    noiseAmp += followShare(h, a.bass > noiseAmp ? 0.06f : 0.45f) * (a.bass - noiseAmp);
    noiseFreq += followShare(h, 1.4f) * (3.6f * a.mid + 1.1f - noiseFreq);
    // The field's own clock runs faster with the level; summing the steps keeps it free of jumps.
    fieldTime += h * (0.55f * a.level + 0.12f);
    orbitYaw += h * (0.7f * noiseAmp + 0.05f);
    colorDrift += h * 0.01f;

    const float distance = 4.4f / std::max(input.zoom, 0.2f);
    const float pitch = 0.22f + 0.18f * std::sin(0.04f * simTime) + input.pitch;
    block.sim[2] = a.beat ? (a.bass + 0.3f) * 0.35f : 0.0f;
    block.params = {0.6f * noiseAmp + 0.12f + 0.12f * a.beatPulse, noiseFreq, 0.035f * a.treble * a.treble, fieldTime};
    // The cover's time goes to the simulation as it is, with -1 for no cover; this mode needs
    // neither coverPending nor the shape numbers.
    block.params2 = {0.72f + 0.28f * noiseAmp, colorDrift, 0.02f * a.treble * a.treble, coverTime};
    block.burst[0] = {orbitYaw + input.yaw, pitch, std::max(0.5f, distance - 0.7f) * 0.62f / 1.8f, coverAspect};
    coverLookup(count, block);

    draw.depthOfField = true;
    draw.camera = {orbitYaw + input.yaw, pitch, distance, distance - 0.9f};
    draw.aperture = 0.005f;
    draw.intensity = 0.7f * countScale(count);
}

void ParticleSystem::remakeBuffers() {
    // A capacity of 0 marks released buffers, so calling this before each frame does nothing while
    // they exist.
    if (particles.capacity == 0) particles.init(kMaxParticles);
}

void ParticleSystem::releaseBuffers() {
    particles = {};
    // New buffers hold none of the earlier particles, so the next frame has to set them up again.
    restart = true;
}

void ParticleSystem::updateAndDraw(const FrameInput& input, const std::function<void()>& simulated) {
    SimBlock block;
    if (!update(input, block)) return;
    const int index = modeIndex(input.mode);
    // Step and draw both use the count that update settled on, which may be lower than countOf
    // because of countLimit.
    const int n = block.counts[0];
    gl::uploadUniformBlock(simBuffer.get(), 1, &block, sizeof(SimBlock));
    // Without a cover nothing may stay bound on the cover unit: a stale name could be any texture.
    gl::bindTextureUnit(kCoverUnit, coverTexture);
    particles.simulate(simulations[static_cast<std::size_t>(index)].get(), n);
    if (simulated) simulated();
    drawParticles(n);
}

// In the modes whose streaks are mostly dots (flame, meteors) the short ones are drawn as one point
// sprite each, the rest as quads: the driver pays per vertex and per primitive, and a quad
// is four vertices and two triangles. The two kinds take turns in runs of particles, so light still
// adds up in nearly the particles' order (the scene's small floats round every sum). The other modes
// draw one triangle per particle: with their longer streaks the split measured no faster.
void ParticleSystem::drawParticles(int count) {
    GLuint program = 0;
    // The depth program numbers its uniforms differently from the two streak programs, which share
    // locations 0 to 4; a change to one shader's layout must be followed here.
    if (draw.depthOfField) {
        program = depthProgram.get();
        glProgramUniform4fv(program, gl::uniformLocation(program, 0), 1, draw.camera.data());
        glProgramUniform1f(program, gl::uniformLocation(program, 1), draw.aperture);
        glProgramUniform1f(program, gl::uniformLocation(program, 2), draw.intensity);
        glProgramUniform1f(program, gl::uniformLocation(program, 3), draw.streak);
    } else {
        program = draw.sprites ? spriteProgram.get() : streakProgram.get();
        glProgramUniform1i(program, gl::uniformLocation(program, 0), draw.project);
        glProgramUniform1f(program, gl::uniformLocation(program, 1), draw.streak);
        glProgramUniform1f(program, gl::uniformLocation(program, 2), draw.intensity);
        glProgramUniform1f(program, gl::uniformLocation(program, 3), draw.explode);
        glProgramUniform1f(program, gl::uniformLocation(program, 4), draw.explodeRate);
    }
    glUseProgram(program);
    if (draw.depthOfField) {
        particles.drawQuads(0, count);
        glBindVertexArray(0);
        return;
    }
    if (!draw.sprites) {
        particles.drawTriangles(0, count);
        glBindVertexArray(0);
        return;
    }
    const GLint passLocation = gl::uniformLocation(program, 5);
    for (int first = 0; first < count; first += kDrawRun) {
        // The last run takes the remainder: 9984 particles give runs of 4096, 4096 and 1792.
        const int run = std::min(kDrawRun, count - first);
        // Both passes go over the same particles, and uPass tells the shader which of the two
        // kinds is being drawn.
        glProgramUniform1i(program, passLocation, kPointPass);
        // Lets the vertex shader set the point size. It is switched off again after the points so
        // the state does not leak into other drawing.
        glEnable(GL_PROGRAM_POINT_SIZE);
        particles.drawPoints(first, run);
        glDisable(GL_PROGRAM_POINT_SIZE);
        glProgramUniform1i(program, passLocation, kQuadPass);
        particles.drawQuads(first, run);
    }
    glBindVertexArray(0);
}

}  // namespace velm
