/*
 * Simulates trail-following agents on the GPU and draws the trail they leave. Each frame update
 * turns audio and frame time into a Step without GL calls. updateAndDraw then uploads its block,
 * moves the agents by compute shader, adds their scent to the current trail side, diffuses that
 * into the other side, flips current and draws the result. reseed carries a request for a fresh
 * start from a release, a remade trail or a changed agent count into the next update, which clears
 * it.
 */
#include "scenes/Physarum.h"

#include "render/ShaderAssembly.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velm {
namespace {

constexpr float kMaxStep = 0.05f;
constexpr int kMinAgents = 1000;
constexpr int kMaxTrailWidth = 16384;  // a texture side every 4.1 driver offers
constexpr float kAversion = 0.7f;
constexpr float kScatterShare = 0.35f;  // agents turning at random while a strong drop flashes
constexpr float kDisplayScale = 0.025f;
constexpr std::array<float, 4> kEmpty = {0, 0, 0, 0};

const AudioFrame kQuiet{};

// Sets neither framebuffer nor viewport, so callers do that first; a core-profile context also
// needs a vertex array bound for the draw.
void fullScreenTriangle(GLuint program) {
    glUseProgram(program);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

}  // namespace

bool Physarum::init() {
    // All four programs are built before the first is moved into a member, so a failed build
    // leaves the members as they were.
    auto sim = buildComputeProgram("shaders/physarum_sim.comp");
    auto deposit = buildProgram("shaders/physarum_deposit.vert", "shaders/physarum_deposit.frag");
    auto diffuse = buildProgram("shaders/fullscreen.vert", "shaders/physarum_diffuse.frag");
    auto display = buildProgram("shaders/fullscreen.vert", "shaders/physarum_display.frag");
    if (!sim || !deposit || !diffuse || !display) return false;
    simProgram = std::move(*sim);
    depositProgram = std::move(*deposit);
    diffuseProgram = std::move(*diffuse);
    displayProgram = std::move(*display);
    params = gl::createUniformBuffer(sizeof(SimBlock));
    return true;
}

int Physarum::agentCountFor(float density) {
    // Density 0.5 gives 637,000 agents. Clamping happens while the value is still a double,
    // because converting one beyond int's range is undefined.
    const double n = std::floor(774000.0 * static_cast<double>(density) + 250000.0);
    return static_cast<int>(std::clamp(n, static_cast<double>(kMinAgents), static_cast<double>(kMaxAgents)));
}

int Physarum::trailWidth(int w, int h, int rows) {
    // A 1920 x 1080 picture at 540 rows gets 960 columns. A height of 0 counts as 1, which avoids
    // a division by zero.
    const long width = std::lround(static_cast<double>(w) / std::max(h, 1) * rows);
    return width < 17 ? 16 : static_cast<int>(std::min<long>(width, kMaxTrailWidth));
}

int Physarum::trailRows() const {
    return rowLimit > 0 ? std::min(rowLimit, kTrailHeight) : kTrailHeight;
}

Physarum::Step Physarum::update(const FrameInput& input, int width) {
    const AudioFrame& a = input.audio != nullptr ? *input.audio : kQuiet;
    // A stall advances the simulation by 0.05 s at most, so f below stays within 0 to 3.
    const float h = std::clamp(input.dt, 0.0f, kMaxStep);
    const float f = 60.0f * h;  // the step relative to 60 frames per second
    time += h;
    const int n = agentLimit > 0 ? std::min(agentCountFor(input.density), agentLimit) : agentCountFor(input.density);
    const int rows = trailRows();
    // A new count restarts the whole simulation instead of adding or dropping agents; the first
    // frame's change from 0 counts as one too.
    if (n != agentCount) {
        agentCount = n;
        reseed = true;
    }
    Step step;
    // reseed is read here and again for counts, and reset only after both, so the trail clear and
    // the block's flag belong to the same step.
    step.clearTrail = reseed;
    ++stepCounter;
    SimBlock& b = step.block;
    b.sim = {h, time, a.beat ? 0.08f + 0.6f * a.bass : 0.08f, 0};
    b.counts = {n, 0, reseed ? 1 : 0, simSeed(stepCounter)};
    b.params = {0.38f + 0.35f * a.treble, 0.45f + 0.35f * a.mid, 8.0f * a.bass + 7.0f,
                std::min(4.0f, (1.2f * a.beatPulse + 1.5f * a.level + 0.7f) * f)};
    b.params2 = {static_cast<float>(width), static_cast<float>(rows), kAversion,
                 input.dropFlash > 0.95f ? kScatterShare : 0.0f};
    reseed = false;
    // Dividing by the agents per texel keeps the mean scent laid per texel near f whatever the
    // density: 637,000 agents on 960 x 540 texels are 1.23 each, so at 60 frames per second an
    // agent lays 0.81. The floor of 0.1 caps the amount at 10 f.
    const float perTexel = static_cast<float>(n) / (static_cast<float>(width) * static_cast<float>(rows));
    step.deposit = f / std::max(0.1f, perTexel);
    // The time constant runs from 0.3 s at level 0 to 0.15 s at level 1, so loud music shortens
    // the trails; a 1/60 s frame keeps about 0.946 or 0.895 of the scent.
    step.decay = std::exp(-h / (0.15f + 0.15f * (1.0f - a.level)));
    // Taking the larger value keeps a weak beat from cutting short a brighter flash that is still
    // fading.
    flash = std::max(a.beat ? 0.6f * a.bass + 0.4f : 0.0f, flash * std::exp(-4.0f * h));
    return step;
}

void Physarum::releaseBuffers() {
    agents = {};
    agentsReady = false;
    trail = {};
    // Needed because agentCount is kept: with an unchanged count, update would not ask for a
    // restart by itself.
    reseed = true;
}

void Physarum::updateAndDraw(const FrameInput& input, GLuint framebuffer, int w, int h) {
    glDisable(GL_BLEND);
    if (!agentsReady) {
        // Sized for the upper bound of agentCountFor, so later density changes need no new buffer.
        agents.init(kMaxAgents);
        agentsReady = true;
    }
    const int rows = trailRows();
    const int width = trailWidth(w, h, rows);
    // Must come before update, which consumes reseed; set afterwards, the restart would slip to
    // the next frame.
    if (trail.ensure(GL_RG16F, width, rows, kEmpty.data())) reseed = true;
    const Step step = update(input, width);
    if (step.clearTrail) {
        for (const PingPongField::Side& side : trail.sides) {
            glBindFramebuffer(GL_FRAMEBUFFER, side.framebuffer.get());
            glClearBufferfv(GL_COLOR, 0, kEmpty.data());
        }
    }

    gl::uploadUniformBlock(params.get(), 1, &step.block, sizeof(SimBlock));
    // The agents sense the trail as the previous frame left it, before this frame's deposits.
    gl::bindTextureUnit(3, trail.sides[static_cast<std::size_t>(trail.current)].texture.get());
    agents.simulate(simProgram.get(), agentCount);

    // Deposit: one additive point per agent into the current side.
    glBindFramebuffer(GL_FRAMEBUFFER, trail.sides[static_cast<std::size_t>(trail.current)].framebuffer.get());
    glViewport(0, 0, width, rows);
    // Additive blending sums agents that land on the same texel; without it the last one drawn
    // would replace the others.
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    const GLuint deposit = depositProgram.get();
    glProgramUniform2f(deposit, gl::uniformLocation(deposit, 0), 1.0f / static_cast<float>(width),
                       1.0f / static_cast<float>(rows));
    glProgramUniform1f(deposit, gl::uniformLocation(deposit, 1), step.deposit);
    glUseProgram(deposit);
    // currentSide is asked for after simulate, so the points come from the side that call left
    // current.
    glBindVertexArray(agents.currentSide().instanceVao.get());
    glDrawArraysInstanced(GL_POINTS, 0, 1, agentCount);
    glDisable(GL_BLEND);

    // Diffuse and evaporate into the other side.
    const PingPongField::Side& from = trail.sides[static_cast<std::size_t>(trail.current)];
    // The pass needs a second texture because GL leaves reading a texture while rendering into it
    // undefined.
    const PingPongField::Side& to = trail.sides[static_cast<std::size_t>(1 - trail.current)];
    glBindFramebuffer(GL_FRAMEBUFFER, to.framebuffer.get());
    gl::bindTextureUnit(3, from.texture.get());
    const GLuint diffuse = diffuseProgram.get();
    glProgramUniform4f(diffuse, gl::uniformLocation(diffuse, 0), 1.0f / static_cast<float>(width),
                       1.0f / static_cast<float>(rows), step.decay, 0.3f);
    fullScreenTriangle(diffuse);
    // The next frame senses and deposits on the side just written. to is a reference bound before
    // the flip, so the display pass below still reads that side.
    trail.current = 1 - trail.current;

    const GLuint display = displayProgram.get();
    glProgramUniform4f(display, gl::uniformLocation(display, 0), kDisplayScale, flash + input.dropFlash, 0, 0);
    gl::bindTextureUnit(3, to.texture.get());
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // The trail passes left the viewport at width x rows, so the picture's own size has to be set
    // again.
    glViewport(0, 0, w, h);
    fullScreenTriangle(display);
}

}  // namespace velm
