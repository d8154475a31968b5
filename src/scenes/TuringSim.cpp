/*
 * Steps a two-channel grid on the GPU several times per frame, with feed and kill gliding between
 * presets, and draws it. update does the part without GL: it picks presets, collects this frame's
 * seeds, sets the step count and returns whether the grid must be cleared. updateAndDraw makes the
 * field first, calls update, clears both sides if told to, then alternates between them and shows
 * the last one written. reseed asks for a fresh start and is consumed by update.
 */
#include "scenes/TuringSim.h"

#include "render/ShaderAssembly.h"

#include <algorithm>
#include <cmath>

namespace velm {
namespace {

// Feed and kill of corals, spots, mazes, solitons, worms and holes.
constexpr std::array<std::array<float, 2>, 6> kPresets = {{
    {0.0545f, 0.062f},
    {0.0367f, 0.0649f},
    {0.029f, 0.057f},
    {0.078f, 0.061f},
    {0.03f, 0.0625f},
    {0.039f, 0.058f},
}};
constexpr float kMaxStep = 0.05f;
constexpr float kPresetHold = 45.0f;  // seconds before a beat may change the preset
constexpr float kGlideSeconds = 3.0f;
constexpr float kFlashSeconds = 0.3f;
constexpr std::array<float, 4> kAllA = {1, 0, 0, 0};

const AudioFrame kQuiet{};

// Draws three numbers (radius, then position) and keeps the seed while there is room.
void plantSeed(TuringSim& sim, float baseRadius, float radiusSpread) {
    // All three numbers are drawn before the room check, so a full list uses up as many random
    // numbers as one with space.
    const float radius = baseRadius + radiusSpread * sim.rng.next();
    const float x = sim.rng.next();
    const float y = sim.rng.next();
    if (sim.seedCount >= TuringSim::kMaxSeeds) return;
    sim.seeds[static_cast<std::size_t>(sim.seedCount++)] = {x, y, radius, 0};
}

void fullScreenTriangle(GLuint program) {
    glUseProgram(program);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

}  // namespace

bool TuringSim::init() {
    auto step = buildProgram("shaders/fullscreen.vert", "shaders/turing_step.frag");
    auto display = buildProgram("shaders/fullscreen.vert", "shaders/turing_display.frag");
    if (!step || !display) return false;
    stepProgram = std::move(*step);
    displayProgram = std::move(*display);
    return true;
}

int TuringSim::gridWidth(int w, int h, int rows) {
    // A 1000 x 800 picture at 400 rows gets 500 columns; the result is held within 16 to 16384,
    // and a height of 0 counts as 1.
    const long width = std::lround(static_cast<double>(w) / std::max(h, 1) * rows);
    return width < 17 ? 16 : static_cast<int>(std::min<long>(width, 16384));
}

int TuringSim::stepCount(float level, float h) {
    // Level 0.5 at 1/60 s gives 17 steps. A zero frame time still gives 1, so the seeds, which go
    // in with the first step, are not lost.
    const long s = std::lround((22.0f * level + 6.0f) * h * 60.0f);
    return 1 + static_cast<int>(std::clamp<long>(s - 1, 0, kMaxSteps - 1));
}

bool TuringSim::update(const FrameInput& input) {
    const AudioFrame& a = input.audio != nullptr ? *input.audio : kQuiet;
    const float h = std::clamp(input.dt, 0.0f, kMaxStep);
    time += h;
    presetTimer += h;
    // Seeds last for one frame. Old entries stay in the array, and seedCount tells which are
    // valid.
    seedCount = 0;
    // Copied before the block below resets reseed, since the caller still has to clear the grid.
    const bool clear = reseed;
    if (reseed) {
        // This fills the list, so a drop or beat in the same frame changes the preset or draws
        // numbers but adds no seed.
        for (int i = 0; i < kMaxSeeds; ++i) plantSeed(*this, 0.02f, 0.03f);
        preset = static_cast<int>(6.0f * rng.next()) % 6;
        // A restart jumps straight to the preset's values; later preset changes only move the
        // target of the glide below.
        feed = kPresets[static_cast<std::size_t>(preset)][0];
        kill = kPresets[static_cast<std::size_t>(preset)][1];
        presetTimer = 0;
        reseed = false;
    }
    if (a.drop || (a.beat && presetTimer > kPresetHold)) {
        // The offset is 1 to 4 among six presets, so the new one differs from the old: from 5 it
        // leads to 0, 1, 2 or 3.
        preset = (preset + static_cast<int>(4.0f * rng.next()) + 1) % 6;
        presetTimer = 0;
        for (int i = 0; i < (a.drop ? 4 : 2); ++i) plantSeed(*this, 0.015f, 0.025f);
    }
    // Room is checked before drawing here, so unlike plantSeed a full list uses no random numbers.
    // Bass 0.5 gives a radius of 0.018.
    if (a.beat && a.bass > 0.25f && seedCount < kMaxSeeds) {
        const float x = rng.next();
        const float y = rng.next();
        seeds[static_cast<std::size_t>(seedCount++)] = {x, y, 0.008f + 0.02f * a.bass, 0};
    }
    // The exponential makes the glide independent of the frame rate; after 3 s about 63 percent of
    // the way is covered.
    const float glide = 1.0f - std::exp(-h / kGlideSeconds);
    feed += glide * (kPresets[static_cast<std::size_t>(preset)][0] - feed);
    kill += glide * (kPresets[static_cast<std::size_t>(preset)][1] - kill);
    steps = stepCount(a.level, h);
    // The old flash fades by its own time constant, and a beat can raise it but not lower it.
    flash = std::max(a.beat ? 0.7f * a.bass + 0.3f : 0.0f, flash * std::exp(-h / kFlashSeconds));
    return clear;
}

int TuringSim::gridRows() const {
    return rowLimit > 0 ? std::min(rowLimit, kGridHeight) : kGridHeight;
}

void TuringSim::releaseBuffers() {
    field = {};
    reseed = true;
}

void TuringSim::updateAndDraw(const FrameInput& input, GLuint framebuffer, int w, int h) {
    glDisable(GL_BLEND);
    const int rows = gridRows();
    const int width = gridWidth(w, h, rows);
    // Has to run before update, so that a remade field is cleared and seeded in this same frame.
    if (field.ensure(GL_RG32F, width, rows, kAllA.data())) reseed = true;
    if (update(input)) {
        // Both sides are cleared, so nothing of the old pattern remains in either one.
        for (const PingPongField::Side& side : field.sides) {
            glBindFramebuffer(GL_FRAMEBUFFER, side.framebuffer.get());
            glClearBufferfv(GL_COLOR, 0, kAllA.data());
        }
    }
    const GLuint program = stepProgram.get();
    glProgramUniform4f(program, gl::uniformLocation(program, 0), 1.0f / static_cast<float>(width),
                       1.0f / rows, feed, kill);
    // The full array is uploaded whatever the count; the count passed in the loop limits its use.
    glProgramUniform4fv(program, gl::uniformLocation(program, 2), kMaxSeeds, seeds[0].data());
    glViewport(0, 0, width, rows);
    for (int step = 0; step < steps; ++step) {
        // Only the first step gets the seed count; the later ones get 0, so the seeds are not
        // planted again within the frame.
        glProgramUniform4f(program, gl::uniformLocation(program, 1), 1.0f, time,
                           step == 0 ? static_cast<float>(seedCount) : 0.0f,
                           static_cast<float>(width) / rows);
        const PingPongField::Side& from = field.sides[static_cast<std::size_t>(field.current)];
        const PingPongField::Side& to = field.sides[static_cast<std::size_t>(1 - field.current)];
        glBindFramebuffer(GL_FRAMEBUFFER, to.framebuffer.get());
        gl::bindTextureUnit(3, from.texture.get());
        fullScreenTriangle(program);
        // Each step reads what the one before wrote, so after the loop current names the newest
        // side for an odd or even number of steps.
        field.current = 1 - field.current;
    }
    const GLuint display = displayProgram.get();
    glProgramUniform4f(display, gl::uniformLocation(display, 0), 1.0f / static_cast<float>(width),
                       1.0f / rows, flash, 0.0f);
    gl::bindTextureUnit(3, field.sides[static_cast<std::size_t>(field.current)].texture.get());
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // The steps ran at grid size, so the viewport goes back to the picture's size for the display
    // pass.
    glViewport(0, 0, w, h);
    fullScreenTriangle(display);
}

}  // namespace velm
