/*
 * Runs a fluid simulation on the GPU and draws it in one of three looks. updateAndDraw is the
 * frame: update, which makes no GL calls, turns the audio into a list of splats and the step's
 * coefficients; the splats are added to velocity and dye, and fullscreen passes then shape the
 * velocity, project it with a pressure solve and carry velocity and dye along. These passes read a
 * double field's current side, write the other and flip. The cymatics look adds rings and sparks,
 * which are simulated with the final velocity bound.
 */
#include "scenes/FluidSim.h"

#include "render/ShaderAssembly.h"

#include <algorithm>
#include <cmath>

namespace velm {
namespace {

// A longer frame is cut to this step, so the fluid slows down instead of jumping.
constexpr float kMaxStep = 1.0f / 30.0f;
constexpr float kTau = 6.28318530718f;
constexpr int kMaxDyeHeight = 720;
constexpr int kMinDyeHeight = 64;
constexpr int kMaxFieldWidth = 16384;  // a texture side every 4.1 driver offers
constexpr int kMaxBurst = 32768;
constexpr float kRingSpeed = 0.55f;    // picture heights per second
constexpr float kRingFade = 0.7f;      // seconds
constexpr std::array<float, 4> kZero = {0, 0, 0, 0};

const AudioFrame kQuiet{};

// Runs through the three colours: t = 0.25 lies halfway between the first two and 0.75 halfway
// between the last two. Nothing limits t here, so the caller has to keep it within 0..1.
Color3 paletteAt(const std::array<Color3, 3>& c, float t) {
    const auto mix = [](const Color3& a, const Color3& b, float k) {
        return Color3{a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k};
    };
    return t < 0.5f ? mix(c[0], c[1], 2.0f * t) : mix(c[1], c[2], 2.0f * t - 1.0f);
}

std::array<float, 3> scaled(const Color3& c, float k) {
    return {c.r * k, c.g * k, c.b * k};
}

// At 16:9, 720 rows give 1280 columns. The result stays between 16 and the largest side, also for
// an aspect of 0.
int widthFor(double aspect, int rows) {
    const long width = std::lround(aspect * rows);
    return width < 17 ? 16 : static_cast<int>(std::min<long>(width, kMaxFieldWidth));
}

void makeSide(PingPongField::Side& side, GLenum internalFormat, GLenum format, int width, int height) {
    // The old framebuffer goes before the texture it refers to is replaced.
    side.framebuffer = gl::Framebuffer();
    side.texture = gl::createTexture(GL_TEXTURE_2D);  // bound on the scratch unit
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, format, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    side.framebuffer = gl::Framebuffer(name);
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, side.texture.get(), 0);
    // Texture memory allocated without data has undefined contents, and the first frame reads some
    // of these fields before writing them.
    glClearBufferfv(GL_COLOR, 0, kZero.data());
}

void clearSide(const PingPongField::Side& side) {
    glBindFramebuffer(GL_FRAMEBUFFER, side.framebuffer.get());
    glClearBufferfv(GL_COLOR, 0, kZero.data());
}

const PingPongField::Side& currentOf(const FluidSim::DoubleField& field) {
    return field.sides[static_cast<std::size_t>(field.current)];
}

const PingPongField::Side& otherOf(const FluidSim::DoubleField& field) {
    return field.sides[static_cast<std::size_t>(1 - field.current)];
}

void flip(FluidSim::DoubleField& field) {
    field.current = 1 - field.current;
}

void setTexel(GLuint program, float width, float height) {
    glProgramUniform2f(program, gl::uniformLocation(program, 0), 1.0f / width, 1.0f / height);
}

}  // namespace

bool FluidSim::init() {
    static const std::array<std::pair<gl::Program FluidSim::*, const char*>, 9> kPasses = {{
        {&FluidSim::advectProgram, "shaders/fluid_advect.frag"},
        {&FluidSim::curlProgram, "shaders/fluid_curl.frag"},
        {&FluidSim::vorticityProgram, "shaders/fluid_vorticity.frag"},
        {&FluidSim::divergenceProgram, "shaders/fluid_divergence.frag"},
        {&FluidSim::pressureProgram, "shaders/fluid_pressure.frag"},
        {&FluidSim::gradientProgram, "shaders/fluid_gradient.frag"},
        {&FluidSim::splatProgram, "shaders/fluid_splat.frag"},
        {&FluidSim::displayProgram, "shaders/fluid_display.frag"},
        {&FluidSim::cymaticsProgram, "shaders/fluid_cymatics.frag"},
    }};
    for (const auto& [member, fragment] : kPasses) {
        auto program = buildProgram("shaders/fullscreen.vert", fragment);
        if (!program) return false;
        this->*member = std::move(*program);
    }
    auto spark = buildComputeProgram("shaders/fluid_sparks.comp");
    auto streak = buildProgram("shaders/particle_draw.vert", "shaders/particle_draw.frag");
    if (!spark || !streak) return false;
    sparkProgram = std::move(*spark);
    streakProgram = std::move(*streak);
    sparks.init(kSparks);
    params = gl::createUniformBuffer(sizeof(SimBlock));
    return true;
}

void FluidSim::restart() {
    needsClear = true;
    sparksRestart = true;
    rings = {};
}

FluidSim::Sizes FluidSim::fieldSizes(int w, int h) {
    const double aspect = static_cast<double>(w) / std::max(h, 1);
    // A window of 1920 x 1080 gets 720 dye rows and 1280 columns; the velocity grid keeps its
    // fixed number of rows and varies in width.
    const int dyeHeight = std::clamp(h, kMinDyeHeight, kMaxDyeHeight);
    return {widthFor(aspect, kSimHeight), kSimHeight, widthFor(aspect, dyeHeight), dyeHeight};
}

void FluidSim::forcesKymatik(const AudioFrame& a, float h, float simAspect) {
    // Positions run from 0 to 1 on both axes, so x is divided by the aspect to keep circles round:
    // at aspect 2, angle 0 and distance 0.1 land at x = 0.55.
    const auto at = [&](float angle, float distance) {
        return std::array<float, 2>{0.5f + distance * std::cos(angle) / simAspect, 0.5f + distance * std::sin(angle)};
    };
    for (int k = 0; k < 3; ++k) {
        // Three stirrers 120 degrees apart circle the centre at 0.5 rad/s, one turn in about 12.6
        // s, and push along the circle's tangent.
        const float phi = 0.5f * time + static_cast<float>(k) * kTau / 3.0f;
        const auto [x, y] = at(phi, 0.1f);
        const float force = (a.level + 0.3f) * 45.0f;
        splats.push_back({true, x, y, {-std::sin(phi) * force, std::cos(phi) * force, 0}, 0.0012f});
        // Scaling with h makes this a rate per second, independent of the frame rate.
        const float heat = (1.2f * a.bass * a.bass + 0.25f) * h;
        splats.push_back({false, x, y, {heat, heat, heat}, 0.0008f});
    }
    if (a.beat) {
        // A beat pushes outward in 14 directions; the random start angle turns the star so that
        // repeated beats differ.
        const float start = rng.next() * kTau;
        for (int k = 0; k < 14; ++k) {
            const float angle = start + static_cast<float>(k) * kTau / 14.0f;
            const auto [x, y] = at(angle, 0.035f);
            const float push = (a.bass + 0.35f) * 520.0f;
            splats.push_back({true, x, y, {std::cos(angle) * push, std::sin(angle) * push, 0}, 0.0004f});
            const float heat = 0.5f * a.bass + 0.3f;
            splats.push_back({false, x, y, {heat, heat, heat}, 0.0003f});
        }
        const float centre = 0.45f * a.bass + 0.25f;
        splats.push_back({false, 0.5f, 0.5f, {centre, centre, centre}, 0.0012f});
        // A ring holds radius and strength in its first two values. The cursor walks through four
        // slots, so a fifth beat replaces the oldest ring.
        rings[static_cast<std::size_t>(ringCursor)] = {0, std::min(0.8f * a.bass + 0.4f, 1.0f), 0, 0};
        ringCursor = (ringCursor + 1) % 4;
    }
    for (auto& ring : rings) {
        // After one second a ring has radius 0.55 and e^(-1 / 0.7), about 0.24, of its strength.
        // The exponential gives the same fade for one long step or several short ones.
        ring[0] += kRingSpeed * h;
        ring[1] *= std::exp(-h / kRingFade);
    }
    kickTimer += h;
    // Stronger mids shorten the pause: 0.13 s at mid 0.5, 0.08 s at mid 1.
    if (a.mid > 0.2f && kickTimer > 0.18f - 0.1f * a.mid) {
        kickTimer = 0;
        const float angle = rng.next() * kTau;
        const float distance = 0.08f + 0.25f * rng.next();
        const float sign = rng.next() < 0.5f ? -1.0f : 1.0f;
        const auto [x, y] = at(angle, distance);
        const float force = sign * a.mid * 260.0f;
        // Two opposite pushes 0.024 apart in height form a shear that rolls up into a whirl; sign
        // picks its direction.
        splats.push_back({true, x, y + 0.012f, {force, 0, 0}, 0.0005f});
        splats.push_back({true, x, y - 0.012f, {-force, 0, 0}, 0.0005f});
        const float heat = 0.5f * a.mid + 0.15f;
        splats.push_back({false, x, y, {heat, heat, heat}, 0.0006f});
    }
}

void FluidSim::forcesInk(const AudioFrame& a, float h, const std::array<Color3, 3>& colors) {
    splats.push_back({true, 0.5f + 0.3f * std::sin(0.07f * time), 0.5f, {6.0f * std::cos(0.2f * time), 0, 0}, 0.02f});
    if (a.beat) {
        const float x = 0.2f + 0.6f * rng.next();
        const float y = 0.72f + 0.12f * rng.next();
        const float sideways = (rng.next() - 0.5f) * 40.0f;
        const float down = -(a.bass + 0.45f) * 420.0f;
        const Color3 ink = paletteAt(colors, rng.next());
        const float strength = 1.2f * a.bass + 0.9f;
        const float shift = (rng.next() - 0.5f) * 0.05f;
        splats.push_back({true, x, y, {sideways, down, 0}, 0.0009f});
        splats.push_back({false, x, y, scaled(ink, strength), 0.0012f * a.bass + 0.0011f});
        splats.push_back({true, x + shift, y + 0.02f, {0, down * 0.6f, 0}, 0.0005f});
        splats.push_back({false, x + shift, y + 0.02f, scaled(ink, strength * 0.6f), 0.0005f});
    }
    trebleTimer += h;
    if (a.treble > 0.25f && trebleTimer > 0.12f) {
        trebleTimer = 0;
        const float x = rng.next();
        const float y = 0.2f + 0.6f * rng.next();
        const float sign = rng.next() < 0.5f ? -1.0f : 1.0f;
        const Color3 colour = paletteAt(colors, std::clamp(0.7f + 0.3f * rng.next(), 0.0f, 1.0f));
        splats.push_back({true, x, y, {sign * 90.0f * a.treble, 15.0f, 0}, 0.0003f});
        splats.push_back({false, x, y, scaled(colour, 6.0f * h * a.treble), 0.0004f});
    }
    if (a.bass > 0.3f) {
        const float t = 0.4f * time;
        splats.push_back({true, 0.5f + 0.25f * std::cos(t), 0.4f + 0.15f * std::sin(0.52f * time),
                          {-60.0f * std::sin(t) * a.bass, 30.0f * std::cos(t) * a.bass, 0}, 0.004f});
    }
}

void FluidSim::forcesFluid(const AudioFrame& a, float h, const std::array<Color3, 3>& colors) {
    const std::array<float, 4> drive = {a.bass, a.mid, a.treble, a.level};
    for (int i = 0; i < 4; ++i) {
        const float fi = static_cast<float>(i);
        const float b = drive[static_cast<std::size_t>(i)];
        // Phases start a quarter turn apart and the speeds rise from 0.23 to 0.44 rad/s, so the
        // four stirrers, one per audio value, drift in and out of step.
        const float theta = (0.07f * fi + 0.23f) * time + 1.57f * fi;
        const float x = 0.5f + 0.32f * std::cos(theta) * (0.6f + 0.4f * std::sin(0.11f * time + fi));
        const float y = 0.5f + 0.3f * std::sin(1.3f * theta);
        const float push = (1.6f * b + 0.25f) * 120.0f;
        // The push is the derivative of (cos theta, sin 1.3 theta), so it points roughly along the
        // stirrer's path.
        splats.push_back({true, x, y, {-std::sin(theta) * push, 1.3f * std::cos(1.3f * theta) * push, 0}, 0.0012f});
        const Color3 colour = paletteAt(colors, std::min(fi / 3.0f, 1.0f));
        // Squaring makes loud bands stand out: the dye rate is 14.4 per second at 1 and 2.4 at 0.
        splats.push_back({false, x, y, scaled(colour, (1.5f * b * b + 0.3f) * 8.0f * h), 0.002f * b + 0.0009f});
    }
    if (a.beat) {
        const float cx = 0.25f + 0.5f * rng.next();
        const float cy = 0.25f + 0.5f * rng.next();
        const float hue = std::clamp(0.5f + 0.5f * rng.next(), 0.0f, 1.0f);
        const float push = (a.bass + 0.4f) * 260.0f;
        for (int k = 0; k < 6; ++k) {
            const float angle = static_cast<float>(k) * kTau / 6.0f;
            const float dx = std::cos(angle);
            const float dy = std::sin(angle);
            splats.push_back({true, cx + 0.02f * dx, cy + 0.02f * dy, {dx * push, dy * push, 0}, 0.0006f});
        }
        splats.push_back({false, cx, cy, scaled(paletteAt(colors, hue), 0.8f), 0.002f});
    }
}

// Fills the uniform block of the spark simulation and hands out slots in a circle: a burst range
// is a first slot and a count, and the cursor moves past it, modulo the number of sparks.
void FluidSim::sparkBlock(const AudioFrame& a, float h, int w, int height, Step& step) {
    ++sparkSteps;
    SimBlock& b = step.block;
    b = SimBlock{};
    b.sim = {h, time, 0, 0};
    b.counts = {kSparks, 0, sparksRestart ? 1 : 0, simSeed(sparkSteps)};
    b.params = {static_cast<float>(w) / static_cast<float>(std::max(height, 1)), 1.0f / kSimHeight, 0, 0};
    sparksRestart = false;
    // The fraction left over is carried to the next frame, so low rates still emit. Treble 0.5
    // means 2290 sparks per second; at h = 1/60 that is 38.17, so 38 start and 0.17 waits.
    const float emitted = (9000.0f * a.treble * a.treble + 40.0f) * h + sparkFraction;
    const float whole = std::floor(emitted);
    sparkFraction = emitted - whole;
    const int n = std::min(static_cast<int>(whole), kMaxBurst);
    b.burstRange[0] = {sparkCursor, n, 0, 0};
    sparkCursor = (sparkCursor + n) % kSparks;
    // The beat range starts right behind the steady one; bass 0.5 asks for 1800 sparks.
    if (a.beat) {
        const int k = std::min(static_cast<int>(1800.0f * a.bass + 900.0f), kMaxBurst);
        b.burstRange[1] = {sparkCursor, k, 0, 0};
        sparkCursor = (sparkCursor + k) % kSparks;
        b.burst[1] = {0.5f * a.bass + 0.35f, 0, 0, 0};
    }
    step.sparks = true;
}

FluidSim::Step FluidSim::update(const FrameInput& input, const Sizes& fields, int w, int height) {
    const AudioFrame& a = input.audio != nullptr ? *input.audio : kQuiet;
    Step step;
    step.h = std::clamp(input.dt, 0.0f, kMaxStep);
    const float h = step.h;
    time += h;
    splats.clear();
    const float simAspect = static_cast<float>(fields.simWidth) / static_cast<float>(std::max(fields.simHeight, 1));
    if (input.cymatics) {
        forcesKymatik(a, h, simAspect);
    } else if (input.ink) {
        forcesInk(a, h, input.colors);
    } else {
        forcesFluid(a, h, input.colors);
    }
    step.vorticity = input.cymatics ? 70.0f * a.mid + 12.0f : 20.0f * a.mid + 20.0f;
    step.velocityDissipation = input.cymatics ? 0.8f : 0.25f;
    const float quiet = 1.0f - a.level;
    // The rates rise as the level falls. From full level to silence they run from 0.35 to 0.65 for
    // cymatics, 0.05 to 0.13 for ink and 0.12 to 0.42 for the plain fluid.
    step.dyeDissipation = input.cymatics ? 0.35f + 0.3f * quiet : input.ink ? 0.05f + 0.08f * quiet : 0.12f + 0.3f * quiet;
    if (input.cymatics) sparkBlock(a, h, w, height, step);
    return step;
}

// Velocity needs two channels, pressure, divergence and curl one; the float formats hold the
// negative values these take. Remade fields start at zero, so a change of their size restarts the
// fluid.
void FluidSim::makeFields() {
    for (auto& side : velocity.sides) makeSide(side, GL_RG16F, GL_RG, sizes.simWidth, sizes.simHeight);
    for (auto& side : pressure.sides) makeSide(side, GL_R16F, GL_RED, sizes.simWidth, sizes.simHeight);
    makeSide(divergence, GL_R16F, GL_RED, sizes.simWidth, sizes.simHeight);
    makeSide(curl, GL_R16F, GL_RED, sizes.simWidth, sizes.simHeight);
    for (auto& side : dye.sides) makeSide(side, GL_RGBA16F, GL_RGBA, sizes.dyeWidth, sizes.dyeHeight);
}

void FluidSim::clearFields() {
    // Divergence and curl are left out because updateAndDraw rewrites both before it reads them.
    for (const DoubleField* field : {&velocity, &dye, &pressure}) {
        for (const auto& side : field->sides) clearSide(side);
    }
}

// Draws into the side that is current, without a flip: the caller has turned on additive blending,
// so overlapping splats add up in place.
void FluidSim::applySplat(const Splat& splat) {
    const DoubleField& field = splat.velocity ? velocity : dye;
    const int width = splat.velocity ? sizes.simWidth : sizes.dyeWidth;
    const int height = splat.velocity ? sizes.simHeight : sizes.dyeHeight;
    const GLuint program = splatProgram.get();
    glProgramUniform2f(program, gl::uniformLocation(program, 0), splat.x, splat.y);
    glProgramUniform3f(program, gl::uniformLocation(program, 1), splat.value[0], splat.value[1], splat.value[2]);
    glProgramUniform1f(program, gl::uniformLocation(program, 2), splat.radius);
    glProgramUniform1f(program, gl::uniformLocation(program, 3),
                       static_cast<float>(width) / static_cast<float>(height));
    pass(program, currentOf(field), width, height);
}

// The caller binds the inputs and sets the uniforms first. The target must not be among the
// textures the program samples, as reading and writing the same texels in a draw is undefined.
void FluidSim::pass(GLuint program, const PingPongField::Side& target, int width, int height) {
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer.get());
    glViewport(0, 0, width, height);
    glUseProgram(program);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

void FluidSim::remakeBuffers() {
    // Makes the sparks again after a release; the field textures come back by themselves in
    // updateAndDraw.
    if (sparks.capacity == 0) sparks.init(kSparks);
}

void FluidSim::releaseBuffers() {
    velocity = {};
    dye = {};
    pressure = {};
    divergence = {};
    curl = {};
    // Zero sizes no longer match the wanted ones, so the next updateAndDraw makes the fields
    // again.
    sizes = {};
    sparks = {};
    restart();
}

void FluidSim::updateAndDraw(const FrameInput& input, GLuint framebuffer, int w, int h) {
    glDisable(GL_BLEND);
    const Sizes wanted = fieldSizes(w, h);
    // The field sizes are compared, not the window: going from 1920 x 1080 to 2560 x 1440 keeps
    // the same grids and so the running fluid.
    if (!(wanted == sizes) || !divergence.framebuffer) {
        sizes = wanted;
        makeFields();
    }
    if (needsClear) {
        clearFields();
        needsClear = false;
    }
    const Step step = update(input, sizes, w, h);
    const float sw = static_cast<float>(sizes.simWidth);
    const float sh = static_cast<float>(sizes.simHeight);

    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    for (const Splat& splat : splats) applySplat(splat);
    glDisable(GL_BLEND);

    gl::bindTextureUnit(3, currentOf(velocity).texture.get());
    setTexel(curlProgram.get(), sw, sh);
    pass(curlProgram.get(), curl, sizes.simWidth, sizes.simHeight);

    const GLuint vorticity = vorticityProgram.get();
    gl::bindTextureUnit(4, curl.texture.get());
    setTexel(vorticity, sw, sh);
    glProgramUniform1f(vorticity, gl::uniformLocation(vorticity, 1), step.vorticity);
    glProgramUniform1f(vorticity, gl::uniformLocation(vorticity, 2), step.h);
    pass(vorticity, otherOf(velocity), sizes.simWidth, sizes.simHeight);
    flip(velocity);

    gl::bindTextureUnit(3, currentOf(velocity).texture.get());
    setTexel(divergenceProgram.get(), sw, sh);
    pass(divergenceProgram.get(), divergence, sizes.simWidth, sizes.simHeight);

    const GLuint pressureStep = pressureProgram.get();
    setTexel(pressureStep, sw, sh);
    gl::bindTextureUnit(4, divergence.texture.get());
    // The iteration starts from the pressure of the previous frame, usually a better guess than
    // zero. The two sides swap roles in each round, so the input is bound again inside the loop.
    for (int k = 0; k < kPressureIterations; ++k) {
        gl::bindTextureUnit(3, currentOf(pressure).texture.get());
        pass(pressureStep, otherOf(pressure), sizes.simWidth, sizes.simHeight);
        flip(pressure);
    }

    // The solved pressure's gradient corrects the velocity, which completes the projection towards
    // a field free of divergence.
    gl::bindTextureUnit(3, currentOf(velocity).texture.get());
    gl::bindTextureUnit(4, currentOf(pressure).texture.get());
    setTexel(gradientProgram.get(), sw, sh);
    pass(gradientProgram.get(), otherOf(velocity), sizes.simWidth, sizes.simHeight);
    flip(velocity);

    const GLuint advect = advectProgram.get();
    setTexel(advect, sw, sh);
    glProgramUniform1f(advect, gl::uniformLocation(advect, 1), step.h);
    glProgramUniform1f(advect, gl::uniformLocation(advect, 2), step.velocityDissipation);
    // Velocity is bound twice: as the flow and as the quantity carried by it.
    gl::bindTextureUnit(3, currentOf(velocity).texture.get());
    gl::bindTextureUnit(4, currentOf(velocity).texture.get());
    pass(advect, otherOf(velocity), sizes.simWidth, sizes.simHeight);
    flip(velocity);

    // The texel size and time step set above still hold, as uniforms stay with the program. The
    // dye travels with the velocity that was just advected.
    glProgramUniform1f(advect, gl::uniformLocation(advect, 2), step.dyeDissipation);
    gl::bindTextureUnit(3, currentOf(velocity).texture.get());
    gl::bindTextureUnit(4, currentOf(dye).texture.get());
    pass(advect, otherOf(dye), sizes.dyeWidth, sizes.dyeHeight);
    flip(dye);

    const GLuint display = input.cymatics ? cymaticsProgram.get() : displayProgram.get();
    setTexel(display, static_cast<float>(sizes.dyeWidth), static_cast<float>(sizes.dyeHeight));
    // The four rings lie in memory one after another, so one call uploads them as four vec4.
    if (input.cymatics) glProgramUniform4fv(display, gl::uniformLocation(display, 1), 4, rings[0].data());
    gl::bindTextureUnit(3, currentOf(dye).texture.get());
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, w, h);
    glUseProgram(display);
    glDrawArrays(GL_TRIANGLES, 0, 3);

    // The sparks follow the display pass so that they add their light to the finished picture
    // instead of being overwritten by it.
    if (!step.sparks) return;
    gl::uploadUniformBlock(params.get(), 1, &step.block, sizeof(SimBlock));
    gl::bindTextureUnit(3, currentOf(velocity).texture.get());
    sparks.simulate(sparkProgram.get(), kSparks);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, w, h);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    // The particle modes' streaks, flat and without the attractor's spread.
    const GLuint streak = streakProgram.get();
    glProgramUniform1i(streak, gl::uniformLocation(streak, 0), 0);      // 2-D projection
    glProgramUniform1f(streak, gl::uniformLocation(streak, 1), 0.05f);  // streak length in seconds
    glProgramUniform1f(streak, gl::uniformLocation(streak, 2), 1.0f);   // intensity
    glProgramUniform1f(streak, gl::uniformLocation(streak, 3), 0.0f);   // no spread
    glProgramUniform1f(streak, gl::uniformLocation(streak, 4), 0.0f);
    glUseProgram(streak);
    sparks.drawTriangles(0, kSparks);
    glDisable(GL_BLEND);
}

}  // namespace velm
