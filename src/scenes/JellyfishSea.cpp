/*
 * Advances the jellyfish on the CPU and then draws them in four passes: water, snow, bells and
 * strands. Each update eases the music levels, lets every animal swim, hang its strands from the
 * new pose and write its points into one shared staging array, and finally places a slowly
 * orbiting camera. Drawing uploads that array and passes the poses as uniform arrays, so the
 * update has to come first. Motion runs on a capped step while fades and camera use the scene's
 * own step, so a slow frame slows the swimming but not the light. The first update, or one after a
 * restart request, lays out all animals anew before anything moves.
 */
#include "scenes/JellyfishSea.h"

#include "render/ShaderAssembly.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velm {
namespace {

constexpr float kTau = 6.28318531f;
constexpr float kBellAngle = 1.75f;  // the bell shader's hem at u = 1
constexpr float kRingRadius = 4.5f;
constexpr float kBoundary = 5.25f;
constexpr float kMaxStep = 1.0f / 30.0f;  // a long frame never makes the strands explode
// The water pass builds its rays from this tangent, while the other passes use a projection made
// from kHalfFov. Both stand for 25 degrees and must change together, or the background no longer
// matches the animals.
constexpr float kTanHalfFov = 0.46630766f;  // tan 25 degrees
constexpr float kHalfFov = 0.4363323f;
// Beats per stroke, picked by index modulo 6, so animals 6 and 7 reuse the first two entries.
constexpr std::array<int, 6> kEvery = {1, 2, 2, 3, 2, 4};

// Stands in when a frame carries no audio. It has static lifetime because update keeps a reference
// to it.
const AudioFrame kQuiet{};

float dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// v rotated by the unit quaternion q (x, y, z, w).
Vec3 rotate(const std::array<float, 4>& q, const Vec3& v) {
    // Uses v + 2 * axis x (axis x v + w * v), which needs no matrix but holds only for a unit
    // quaternion. With q = (1, 0, 0, 0) and v = (0, -1, 0), inner is (0, 0, -1), outer is (0, 1,
    // 0) and the result is (0, 1, 0), a half turn about x.
    const Vec3 axis = {q[0], q[1], q[2]};
    const Vec3 inner = cross(axis, v);
    const Vec3 t = {inner[0] + q[3] * v[0], inner[1] + q[3] * v[1], inner[2] + q[3] * v[2]};
    const Vec3 outer = cross(axis, t);
    return {v[0] + 2.0f * outer[0], v[1] + 2.0f * outer[1], v[2] + 2.0f * outer[2]};
}

// Sizes both arrays for count points and hangs them straight down from the root. Since previous
// equals positions, the strand starts at rest. The root here is the animal's centre; the first
// stepChain moves it to the real anchor and draws the other points after it.
void hangStraight(JellyChain& chain, int count, float segment, const Vec3& root) {
    chain.count = count;
    chain.segment = segment;
    chain.positions.resize(static_cast<std::size_t>(count) * 3);
    for (int k = 0; k < count; ++k) {
        const std::size_t i = static_cast<std::size_t>(k) * 3;
        chain.positions[i] = root[0];
        chain.positions[i + 1] = root[1] - static_cast<float>(k) * segment;
        chain.positions[i + 2] = root[2];
    }
    chain.previous = chain.positions;
}

// One Verlet step with the anchor at the root, then one root-to-tip pass of length constraints that
// keeps only a tenth of the correction's velocity.
void stepChain(JellyChain& chain, const Vec3& anchor, const Vec3& current, float s) {
    const int n = chain.count;
    const float damping = std::exp(-2.2f * s);
    // Starts at 1 because the root is pinned below. The sideways current grows with the distance
    // from the root, while the downward part is the same for all points. The current is already
    // multiplied by the squared step, so it is added as a plain displacement.
    for (int k = 1; k < n; ++k) {
        const float share = static_cast<float>(k) / static_cast<float>(n);
        const Vec3 a = {current[0] * share, current[1], current[2] * share};
        for (int c = 0; c < 3; ++c) {
            const std::size_t i = static_cast<std::size_t>(k) * 3 + static_cast<std::size_t>(c);
            const float next = chain.positions[i] + (chain.positions[i] - chain.previous[i]) * damping + a[static_cast<std::size_t>(c)];
            chain.previous[i] = chain.positions[i];
            chain.positions[i] = next;
        }
    }
    for (int c = 0; c < 3; ++c) {
        chain.positions[static_cast<std::size_t>(c)] = anchor[static_cast<std::size_t>(c)];
        chain.previous[static_cast<std::size_t>(c)] = anchor[static_cast<std::size_t>(c)];
    }
    // Working from root to tip, each point is set against a neighbour that is already final, so
    // one pass gives every link its exact rest length. In the other direction, each correction
    // would spoil the link before it.
    for (int l = 0; l + 1 < n; ++l) {
        float* p = &chain.positions[static_cast<std::size_t>(l) * 3];
        float* q = p + 3;
        float* prev = &chain.previous[static_cast<std::size_t>(l + 1) * 3];
        const Vec3 d = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        // The floor avoids a division by zero when two neighbours coincide. In that case d is zero
        // and the point simply stays on its neighbour for this step.
        const float scale = chain.segment / std::max(std::sqrt(dot(d, d)), 1e-6f);
        for (int c = 0; c < 3; ++c) {
            const float target = p[c] + d[static_cast<std::size_t>(c)] * scale;
            // Speed is the gap between positions and previous, so moving both limits what the
            // correction adds. A correction of 0.10 shifts previous by 0.09 and leaves only 0.01
            // as speed, which keeps taut strands from whipping.
            prev[c] += 0.9f * (target - q[c]);
            q[c] = target;
        }
    }
}

}  // namespace

// Rises along a quarter sine from 0 to 1, then decays from 1, so the two halves meet without a
// jump. At 0.14 s it is about 0.71, and at the stroke guard of 0.448 s it has relaxed to about
// 0.58.
float JellyfishSea::contraction(float m) {
    if (m < 0.0f) return 0.0f;
    if (m < 0.28f) return std::sin(m / 0.28f * 1.5707964f);
    return std::exp(-3.2f * (m - 0.28f));
}

bool JellyfishSea::init() {
    auto water = buildProgram("shaders/fullscreen.vert", "shaders/medusa.frag");
    auto bell = buildProgram("shaders/medusa_bell.vert", "shaders/medusa_bell.frag");
    auto strand = buildProgram("shaders/medusa_strand.vert", "shaders/medusa_strand.frag");
    auto snow = buildProgram("shaders/medusa_snow.vert", "shaders/medusa_snow.frag");
    if (!water || !bell || !strand || !snow) return false;  // the built ones die with the optionals
    waterProgram = std::move(*water);
    bellProgram = std::move(*bell);
    strandProgram = std::move(*strand);
    snowProgram = std::move(*snow);
    // Fixes the size of the buffer store, which draw later refills in place. Staging must
    // therefore keep this length.
    staging.assign(kStagingFloats, 0.0f);
    GLuint name = 0;
    glGenBuffers(1, &name);
    strandBuffer = gl::Buffer(name);
    glBindBuffer(GL_TEXTURE_BUFFER, name);
    glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(staging.size() * sizeof(float)), staging.data(),
                 GL_STREAM_DRAW);
    strandTexture = gl::createTexture(GL_TEXTURE_BUFFER);  // bound on the scratch unit
    // Ties the texture to the buffer's store with four floats per texel, so each strand point
    // takes two texels. Later uploads to the buffer show through the texture without attaching it
    // again.
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, name);
    return true;
}

// Writes the generator's state back to rng, so the sequence goes on from call to call. A respawn
// does not reseed it and therefore gives a new layout.
float JellyfishSea::random() {
    SceneRandom generator(rng);
    const float u = generator.next();
    rng = generator.state;
    return u;
}

void JellyfishSea::spawn() {
    for (int i = 0; i < kAnimals; ++i) {
        Animal& animal = animals[static_cast<std::size_t>(i)];
        std::array<float, 6> u{};
        // All six numbers are drawn up front, so each animal uses the same amount of the sequence
        // in a fixed order.
        for (float& value : u) value = random();
        const float angle = kTau * static_cast<float>(i) / kAnimals;
        animal.size = 0.75f + 0.75f * u[0];
        // Animals start evenly spaced on a ring, at most 2.5 above or below the middle. The
        // farthest start is sqrt(4.5² + 2.5²), about 5.15, just inside the boundary of 5.25, so
        // none is pushed back at once.
        animal.position = {kRingRadius * std::cos(angle), 5.0f * (u[1] - 0.5f), kRingRadius * std::sin(angle)};
        animal.velocity = {0.0f, 0.0f, 0.0f};
        animal.direction = {0.0f, 1.0f, 0.0f};
        animal.strokeTime = 3.0f * u[2];
        animal.every = kEvery[static_cast<std::size_t>(i % 6)];
        animal.index = i;
        animal.timer = 1.0f + 3.0f * u[3];
        animal.seed = 100.0f * u[4];
        // An age of 2 puts the light pulse well past the tip, where t is 1, so no strand starts
        // lit.
        animal.sparkAge = 2.0f;
        animal.glow = 0.0f;
        const float tentacleSegment = (3.2f + 2.4f * u[5]) * animal.size / kTentaclePoints;
        for (JellyChain& chain : animal.tentacles) hangStraight(chain, kTentaclePoints, tentacleSegment, animal.position);
        for (JellyChain& chain : animal.arms) hangStraight(chain, kArmPoints, 1.6f * animal.size / kArmPoints, animal.position);
    }
    time = 0.0f;
    beats = 0;
    buildUp = outro = flash = wave = waveRadius = 0.0f;
    centre = {0.0f, 0.0f, 0.0f};
    light = 1.0f;
    restart = false;
}

// Runs one animal through a frame: decide on a stroke, turn it into thrust, steer, move, then fill
// its bell slots and move its strands. The order matters because the strands hang from the
// position and rotation just computed.
void JellyfishSea::swim(Animal& animal, const AudioFrame& audio, bool beat, bool impact, float s, float dt) {
    const MusicState& music = audio.music;
    bool triggered = impact;
    if (!impact && beat) {
        const int m = buildUp > 0.5f ? 1 : animal.every;
        // Adding the index staggers animals with the same interval. Of two that stroke every
        // second beat, animal 1 goes on odd beats and animal 2 on even ones; past half a build-up,
        // every beat triggers all of them.
        triggered = (animal.index + beats) % m == 0;
    }
    animal.timer -= s;
    // The timer keeps running during music but can only fire when none is active. A trigger that
    // falls inside the guard time is dropped, not kept for later.
    if ((triggered || (animal.timer <= 0.0f && !music.active)) && animal.strokeTime >= kStrokeGuard) {
        animal.timer = 2.5f + 2.5f * random();
        animal.strokeTime = 0.0f;
    }
    // Read after a possible reset, so a new stroke starts from 0 and its whole closing phase
    // counts.
    const float c0 = contraction(animal.strokeTime);
    animal.strokeTime += s;
    const float c1 = contraction(animal.strokeTime);

    // Only closing pushes. The gains over one full closing add up to 1 however many frames it
    // takes, so a stroke gives 2.6 times the size in speed before drag, at any frame rate.
    const float thrust = std::max(c1 - c0, 0.0f) * 2.6f * animal.size;
    for (int c = 0; c < 3; ++c) animal.velocity[static_cast<std::size_t>(c)] += thrust * animal.direction[static_cast<std::size_t>(c)];
    animal.velocity[1] -= 0.18f * s;

    const Vec3& p = animal.position;
    // Positive in a build-up, which draws the animals towards the origin; negative in an outro,
    // which lets them spread.
    const float k = 0.9f * buildUp - 0.4f * outro;
    Vec3 w = {0.6f * std::sin(0.11f * time + animal.seed) - 0.08f * k * p[0],
              0.3f * std::sin(0.07f * time + 2.0f * animal.seed) - 0.1f * k * p[1],
              0.6f * std::cos(0.09f * time + animal.seed) - 0.08f * k * p[2]};
    const float wLength = std::sqrt(dot(w, w));
    if (wLength > 1.0f) w = {w[0] / wLength, w[1] / wLength, w[2] / wLength};
    const float radius = std::max(std::sqrt(dot(p, p)), 1e-6f);
    // Zero inside the boundary, then growing linearly: at a radius of 7 it is 1. It both turns the
    // heading inward and, further down, pushes the velocity back.
    const float b = std::max(radius - kBoundary, 0.0f) / 1.75f;
    const Vec3 outward = {p[0] / radius, p[1] / radius, p[2] / radius};
    // The constant 1.2 upwards keeps the heading mostly up, so that strokes make up for the steady
    // sinking.
    const Vec3 target = {w[0] - 2.0f * b * outward[0], w[1] + 1.2f - 2.0f * b * outward[1], w[2] - 2.0f * b * outward[2]};
    const float steer = std::min(0.6f * s, 1.0f);
    for (int c = 0; c < 3; ++c) {
        const auto i = static_cast<std::size_t>(c);
        animal.direction[i] += (target[i] - animal.direction[i]) * steer;
    }
    animal.direction = unitOrForward(animal.direction);

    const float drag = std::exp(-1.4f * s);
    for (int c = 0; c < 3; ++c) {
        const auto i = static_cast<std::size_t>(c);
        if (b > 0.0f) animal.velocity[i] -= 1.5f * b * s * outward[i];
        animal.velocity[i] *= drag;
        animal.position[i] += animal.velocity[i] * s;
    }

    // The pulse may restart only after it has passed the tip. The random draw comes last, so it
    // uses up a number only when the other conditions hold.
    if (music.trebleOnsets > 0.45f && animal.sparkAge > 1.2f && random() < 0.5f) animal.sparkAge = 0.0f;
    animal.sparkAge += 0.9f * s;
    animal.glow += (0.8f * audio.bass + 0.6f * flash - animal.glow) * std::min(4.0f * dt, 1.0f);

    std::array<float, 4> q = {1.0f, 0.0f, 0.0f, 0.0f};  // upside down
    const Vec3& d = animal.direction;
    // Shortest rotation from straight up to the heading, built from their cross product and 1 +
    // cosine, then normalised. Near straight down all parts approach zero and the axis is
    // undefined, so the half turn about x set above is kept.
    if (1.0f + d[1] >= 1e-4f) {
        const float x = d[2];
        const float z = -d[0];
        const float wq = 1.0f + d[1];
        const float length = std::sqrt(x * x + z * z + wq * wq);
        q = {x / length, 0.0f, z / length, wq / length};
    }
    const std::size_t slot = static_cast<std::size_t>(animal.index) * 4;
    bellA[slot] = animal.position[0];
    bellA[slot + 1] = animal.position[1];
    bellA[slot + 2] = animal.position[2];
    bellA[slot + 3] = animal.size;
    std::copy(q.begin(), q.end(), bellB.begin() + static_cast<std::ptrdiff_t>(slot));
    bellC[slot] = c1;
    bellC[slot + 1] = animal.glow;
    bellC[slot + 2] = std::fmod(animal.seed, 10.0f);
    bellC[slot + 3] = 0.0f;
    moveStrands(animal, q, c1, s);
}

void JellyfishSea::moveStrands(Animal& animal, const std::array<float, 4>& q, float c1, float s) {
    const float size = animal.size;
    // The rim follows the contracting bell: for size 1 its radius shrinks from about 0.98 to 0.67
    // and its height drops from about -0.31 to -0.47. These formulas have to agree with the bell's
    // drawn shape, or the tentacles come away from the hem.
    const float rim = std::sin(kBellAngle) * (1.0f - 0.32f * c1) * size;
    const float rimY = (std::cos(kBellAngle) * (0.72f + 0.22f * c1) - 0.18f - 0.12f * c1) * size;
    const Vec3 current = {0.4f * std::sin(0.2f * time + animal.seed) * s * s, -0.9f * s * s,
                          0.4f * std::cos(0.17f * time + animal.seed) * s * s};
    auto anchored = [&](const Vec3& local) {
        const Vec3 turned = rotate(q, local);
        return Vec3{turned[0] + animal.position[0], turned[1] + animal.position[1], turned[2] + animal.position[2]};
    };
    for (int j = 0; j < kTentacles; ++j) {
        const float angle = kTau * static_cast<float>(j) / kTentacles + animal.seed;
        stepChain(animal.tentacles[static_cast<std::size_t>(j)], anchored({rim * std::cos(angle), rimY, rim * std::sin(angle)}),
                  current, s);
    }
    for (int j = 0; j < kArms; ++j) {
        const float angle = kTau * static_cast<float>(j) / kArms + 0.5f * animal.seed;
        stepChain(animal.arms[static_cast<std::size_t>(j)],
                  anchored({0.12f * size * std::cos(angle), -0.1f * size, 0.12f * size * std::sin(angle)}), current, s);
    }
}

void JellyfishSea::stage(const Animal& animal) {
    const float base = (0.16f + 0.3f * animal.glow + 0.4f * flash) * 0.55f;
    // Each animal owns a fixed block of the array, eight floats per point, tentacles first and
    // arms after. Animal 1 starts at 372 * 8 = 2976.
    std::size_t out = static_cast<std::size_t>(animal.index) * kPointsPerAnimal * 8;
    auto put = [&](const JellyChain& chain, float weight) {
        for (int k = 0; k < chain.count; ++k) {
            // Runs from 0 at the root to 1 at the tip, so a chain needs at least two points.
            const float t = static_cast<float>(k) / static_cast<float>(chain.count - 1);
            const float spark = t - animal.sparkAge;
            const std::size_t i = static_cast<std::size_t>(k) * 3;
            staging[out] = chain.positions[i];
            staging[out + 1] = chain.positions[i + 1];
            staging[out + 2] = chain.positions[i + 2];
            // A narrow bell curve centred where t equals the spark's age. At 0.9 per second the
            // pulse takes about 1.1 s from root to tip.
            staging[out + 3] = 0.55f * std::exp(-(9.0f * spark) * (9.0f * spark));
            staging[out + 4] = base * std::pow(1.0f - t, 1.6f) * weight;
            staging[out + 5] = static_cast<float>(animal.index);
            staging[out + 6] = 0.0f;
            staging[out + 7] = 0.0f;
            out += 8;
        }
    };
    for (const JellyChain& chain : animal.tentacles) put(chain, 1.0f);
    for (const JellyChain& chain : animal.arms) put(chain, 2.0f);
}

JellyfishSea::Camera JellyfishSea::update(const FrameInput& input) {
    const AudioFrame& audio = input.audio != nullptr ? *input.audio : kQuiet;
    const MusicState& music = audio.music;
    const float dt = sceneDt(input.dt);
    const float s = std::min(dt, kMaxStep);
    // Must come before the animals move, since their strands have no points until spawn has sized
    // them.
    if (restart) spawn();
    if (staging.size() != static_cast<std::size_t>(kStagingFloats)) staging.assign(kStagingFloats, 0.0f);

    time += s;
    // The cap of 1 on the blend factor stops a long frame from overshooting the target; the other
    // eased values do the same.
    buildUp += (music.buildUp - buildUp) * std::min(1.2f * dt, 1.0f);
    outro += (music.outro - outro) * std::min(dt, 1.0f);
    const bool beat = audio.beat && !audio.silent;
    const bool impact = music.impactNow > 0.0f;
    if (beat) ++beats;
    // Set before the loop so that the animals glow with the impact in the same frame; the fading
    // follows after it.
    if (impact) {
        flash = 1.0f;
        wave = 1.0f;
        waveRadius = 0.0f;
    }
    for (Animal& animal : animals) {
        swim(animal, audio, beat, impact, s, dt);
        stage(animal);
    }

    flash *= std::exp(-1.6f * dt);
    // The ring spreads at 9 units per second and stops once its strength is negligible, after
    // roughly 14 s.
    if (wave > 0.001f) {
        waveRadius += 9.0f * dt;
        wave *= std::exp(-0.5f * dt);
    }
    light += (0.3f * flash + 1.0f - 0.55f * buildUp - light) * std::min(1.5f * dt, 1.0f);
    orbit += 0.1f * dt;

    Vec3 mean{};
    for (const Animal& animal : animals) {
        for (int c = 0; c < 3; ++c) mean[static_cast<std::size_t>(c)] += animal.position[static_cast<std::size_t>(c)] / kAnimals;
    }
    const float follow = std::min(0.5f * dt, 1.0f);
    for (int c = 0; c < 3; ++c) centre[static_cast<std::size_t>(c)] += (mean[static_cast<std::size_t>(c)] - centre[static_cast<std::size_t>(c)]) * follow;

    const float distance = 17.0f / std::max(input.zoom, 0.2f);
    // The limit keeps the view away from straight up or down, where the camera's right vector,
    // taken from the horizontal part of forward, would vanish.
    const float p = std::clamp(input.pitch + 0.05f, -1.2f, 1.2f);
    const float a = orbit + input.yaw;
    const Vec3 target = {0.5f * centre[0], 0.8f * centre[1], 0.5f * centre[2]};
    Camera camera;
    camera.eye = {target[0] + distance * std::sin(a) * std::cos(p), target[1] + distance * std::sin(p) + 0.8f,
                  target[2] + distance * std::cos(a) * std::cos(p)};
    camera.forward = unitOrForward({target[0] - camera.eye[0], target[1] - camera.eye[1], target[2] - camera.eye[2]});
    camera.right = unitOrForward({-camera.forward[2], 0.0f, camera.forward[0]});
    camera.up = cross(camera.right, camera.forward);
    camera.viewProj = multiply(perspective(2.0f * kHalfFov, input.aspect, 0.1f, 200.0f),
                               lookAt(camera.eye, target, {0.0f, 1.0f, 0.0f}));
    return camera;
}

void JellyfishSea::draw(const FrameInput& input) {
    const Camera camera = update(input);
    const float pixelScale = static_cast<float>(input.height) / 900.0f;
    // Replaces the whole store with this frame's points before the strand passes read them.
    if (strandBuffer) {
        glBindBuffer(GL_TEXTURE_BUFFER, strandBuffer.get());
        glBufferSubData(GL_TEXTURE_BUFFER, 0, static_cast<GLsizeiptr>(staging.size() * sizeof(float)), staging.data());
    }
    const Vec3& eye = camera.eye;
    const Vec3& fwd = camera.forward;

    const GLuint water = waterProgram.get();
    glProgramUniform4f(water, gl::uniformLocation(water, 0), eye[0], eye[1], eye[2], kTanHalfFov);
    glProgramUniform4f(water, gl::uniformLocation(water, 1), camera.right[0], camera.right[1], camera.right[2], 0.0f);
    glProgramUniform4f(water, gl::uniformLocation(water, 2), camera.up[0], camera.up[1], camera.up[2], 0.0f);
    glProgramUniform4f(water, gl::uniformLocation(water, 3), fwd[0], fwd[1], fwd[2], 0.0f);
    glProgramUniform4f(water, gl::uniformLocation(water, 4), light, flash, 0.3f, input.time);
    glUseProgram(water);
    glDrawArrays(GL_TRIANGLES, 0, 3);

    const GLuint snow = snowProgram.get();
    glProgramUniformMatrix4fv(snow, gl::uniformLocation(snow, 0), 1, GL_FALSE, camera.viewProj.data());
    glProgramUniform4f(snow, gl::uniformLocation(snow, 1), eye[0], eye[1], eye[2], pixelScale);
    glProgramUniform4f(snow, gl::uniformLocation(snow, 2), fwd[0], fwd[1], fwd[2], input.time);
    glProgramUniform4f(snow, gl::uniformLocation(snow, 3), wave, waveRadius, 1.0f, 0.0f);
    glUseProgram(snow);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, 5000);

    const GLuint bell = bellProgram.get();
    glProgramUniformMatrix4fv(bell, gl::uniformLocation(bell, 0), 1, GL_FALSE, camera.viewProj.data());
    glProgramUniform4f(bell, gl::uniformLocation(bell, 1), eye[0], eye[1], eye[2], time);
    glProgramUniform4f(bell, gl::uniformLocation(bell, 2), flash, 1.0f, 0.3f, 0.0f);
    // The three arrays hold four floats per animal, in index order: position and size, rotation,
    // then contraction, glow and seed.
    glProgramUniform4fv(bell, gl::uniformLocation(bell, 3), kAnimals, bellA.data());
    glProgramUniform4fv(bell, gl::uniformLocation(bell, 15), kAnimals, bellB.data());
    glProgramUniform4fv(bell, gl::uniformLocation(bell, 27), kAnimals, bellC.data());
    glUseProgram(bell);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 26 * 72 * 6, kAnimals);

    gl::bindTextureUnit(12, strandTexture.get());
    const GLuint strand = strandProgram.get();
    glProgramUniformMatrix4fv(strand, gl::uniformLocation(strand, 0), 1, GL_FALSE, camera.viewProj.data());
    glProgramUniform4f(strand, gl::uniformLocation(strand, 1), eye[0], eye[1], eye[2], pixelScale);
    glProgramUniform4f(strand, gl::uniformLocation(strand, 2), fwd[0], fwd[1], fwd[2], 0.0f);
    glProgramUniform4f(strand, gl::uniformLocation(strand, 3), 0.0f, 1.0f, 0.3f, 0.0f);
    glUseProgram(strand);
    // A chain has one segment fewer than it has points, hence the subtraction of one per strand: 8
    // * 358 segments with two vertices each.
    glDrawArrays(GL_LINES, 0, kAnimals * (kPointsPerAnimal - kTentacles - kArms) * 2);
    // The same program draws again, now with six vertices for each strand point; the first
    // component is what tells the two passes apart.
    glProgramUniform4f(strand, gl::uniformLocation(strand, 3), 1.0f, 1.0f, 0.3f, 0.0f);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, kAnimals * kPointsPerAnimal);
}

}  // namespace velm
