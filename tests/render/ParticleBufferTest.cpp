// Particle steps on both paths (compute shader, transform feedback between two buffers) give
// the same particles, and those a CPU model of the test simulation predicts; ping-pong fields.
#include "GlTestContext.h"

#include "render/ParticleBuffer.h"
#include "render/PingPongField.h"
#include "render/ShaderAssembly.h"
#include "render/SimBlock.h"

#include <array>
#include <cstring>
#include <vector>

namespace velm::test {
namespace {

// Runs one particle simulation on both GL paths and compares the results float for float with a
// model computed on the CPU. simulate() steps a ParticleBuffer and reads both sides back into a
// SimRun, expected() predicts the same floats for a given number of moves, and expectParticles()
// reports the differences. Because each step leaves the former state in the other side, one run
// checks two consecutive steps. The later tests look at how the buffers, the draw vertex array and
// the PingPongField sides are created, kept and replaced.
constexpr int kCapacity = 1024;
constexpr int kCount = 1000;  // not a multiple of the work group: the tail is bounds-checked
// A power of two, so the products and sums of the positions are exact and can be compared with !=.
constexpr float kDt = 0.5f;
constexpr int kSteps = 4;     // one restart and three moves
// A particle is 12 floats, the 48 bytes that the size and stride checks below use.
constexpr std::size_t kFloats = std::size_t{kCount} * 12;

// Relies on unsigned arithmetic wrapping at 32 bits. The inner shift is between 4 and 19, so it
// stays below the word size.
std::uint32_t pcg(std::uint32_t v) {
    const std::uint32_t state = v * 747796405u + 2891336453u;
    const std::uint32_t word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
    return (word >> 22u) ^ word;
}

// Keeps the top 24 bits, which a float holds exactly, and divides by 2^24. The result is at least
// 0 and below 1: 0x80000000 gives 0.5.
float unitFloat(std::uint32_t v) {
    return static_cast<float>(v >> 8u) / 16777216.0f;
}

// currents has kSteps + 1 entries, the last one from the call with no particles. All three vectors
// are empty if the program could not be built.
struct SimRun {
    std::vector<float> last;      // the newest particles
    std::vector<float> previous;  // the other side after the last step
    std::vector<int> currents;    // `current` after each step
};

// Runs the test simulation for kSteps steps on the path the switch selects.
SimRun simulate(bool compute) {
    // Has to stand before the program and the buffer are made: particles.compute is checked
    // against it below.
    ComputeSwitch path(compute);
    std::optional<gl::Program> program = buildComputeProgram(kTestEntries, "tests/step.comp");
    EXPECT_TRUE(program.has_value());
    // ASSERT cannot be used in a function that returns a value. The empty run fails later at the
    // size check against expected().
    if (!program) return {};
    ParticleBuffer particles;
    EXPECT_TRUE(particles.init(kCapacity));
    EXPECT_EQ(particles.compute, compute);

    gl::Buffer frame = gl::createUniformBuffer(256);
    // 64 floats fill the 256 bytes of the uniform buffer. Entries 2 and 3 are the reciprocals of 0
    // and 1.
    std::array<float, 64> frameBlock{};
    frameBlock[0] = 200.0f;
    frameBlock[1] = 100.0f;
    frameBlock[2] = 1.0f / 200.0f;
    frameBlock[3] = 1.0f / 100.0f;
    gl::uploadUniformBlock(frame.get(), 0, frameBlock.data(), sizeof frameBlock);
    gl::Buffer simBuffer = gl::createUniformBuffer(sizeof(SimBlock));

    SimRun run;
    for (std::uint32_t step = 1; step <= kSteps; ++step) {
        SimBlock block;
        block.sim = {kDt, kDt * static_cast<float>(step), 0.0f, 0.0f};
        // Only step 1 sets the restart flag, and each step passes its own number to simSeed(), so
        // expected() must be given the number of the last step.
        block.counts = {kCount, 0, step == 1 ? 1 : 0, simSeed(step)};
        gl::uploadUniformBlock(simBuffer.get(), 1, &block, sizeof block);
        particles.simulate(program->get(), kCount);
        run.currents.push_back(particles.current);
    }
    particles.simulate(program->get(), 0);  // nothing at all, the sides stay as they are
    run.currents.push_back(particles.current);
    // Writes from a compute shader are not ordered with later buffer reads by themselves. Without
    // the barrier the read-back could return older contents.
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    run.last = readBuffer(particles.currentSide().buffer.get(), kFloats);
    run.previous = readBuffer(particles.sides[1 - particles.current].buffer.get(), kFloats);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, 0);
    return run;
}

// The particles the CPU model predicts after `moves` moving steps, the last seeded with lastStep.
std::vector<float> expected(int moves, std::uint32_t lastStep) {
    // Starts as zeros, so fields 8 to 11 of a particle that stands still need no assignment.
    std::vector<float> out(kFloats);
    const std::uint32_t seed = static_cast<std::uint32_t>(simSeed(lastStep));
    for (std::uint32_t i = 0; i < kCount; ++i) {
        float* p = out.data() + i * 12;
        // Every fourth particle never moves, and after the restart alone none has moved.
        const bool still = i % 4 == 3 || moves == 0;
        p[0] = static_cast<float>(i) + (still ? 0.0f : kDt * static_cast<float>(moves));
        // Half the index of the next particle, with the last one wrapping to particle 0. After
        // three moves particle 5 has p[0] = 5 + 1.5 = 6.5 and p[1] = 3, while particle 999 has
        // p[1] = 0.
        p[1] = still ? 0.0f : 0.5f * static_cast<float>((i + 1) % kCount);
        p[2] = 0.0f;
        p[3] = 1.0f;
        p[4] = 1.0f;
        p[5] = 0.5f * static_cast<float>(i);
        p[6] = 0.0f;
        p[7] = 2.0f;
        if (still) continue;
        // The state advances once before each draw, so the order of these calls is part of the
        // expected result. Only the seed of the last step enters, not the earlier ones.
        std::uint32_t state = pcg(i ^ pcg(seed));
        state = pcg(state);
        p[8] = unitFloat(state);
        state = pcg(state);
        p[9] = unitFloat(state);
        // Depends on the index alone and therefore stays the same from step to step.
        p[10] = unitFloat(pcg(i * 7919u + 7u));
        // Uses the product with the reciprocal, built from the values simulate() puts in entries 0
        // and 3 of the frame block.
        p[11] = 200.0f * (1.0f / 100.0f);
    }
    return out;
}

// Stops after 10 differences, so a broken run does not print thousands of lines. Float k = 29 is
// reported as particle 2, field 5.
void expectParticles(const std::vector<float>& actual, const std::vector<float>& wanted) {
    ASSERT_EQ(actual.size(), wanted.size());
    int mismatches = 0;
    for (std::size_t k = 0; k < actual.size() && mismatches < 10; ++k) {
        if (actual[k] != wanted[k]) {
            ADD_FAILURE() << "particle " << k / 12 << " field " << k % 12 << ": " << actual[k] << " != " << wanted[k];
            ++mismatches;
        }
    }
}

class ParticleBufferTest : public GlTest {};

TEST_F(ParticleBufferTest, BothPathsComputeTheSameParticles) {
    ASSERT_TRUE(glTestContext()->hasCompute());
    const SimRun compute = simulate(true);
    const SimRun feedback = simulate(false);
    // The test simulation reads another particle than its own, so compute shaders step from one side
    // into the other as transform feedback does.
    EXPECT_EQ(compute.currents, (std::vector<int>{1, 0, 1, 0, 0}));
    // The side flips with each of the four steps. The fifth entry repeats the fourth because a
    // count of 0 must not flip.
    EXPECT_EQ(feedback.currents, (std::vector<int>{1, 0, 1, 0, 0}));
    expectParticles(compute.last, expected(kSteps - 1, kSteps));
    expectParticles(feedback.last, compute.last);
    // The step before stays in the other side.
    expectParticles(compute.previous, expected(kSteps - 2, kSteps - 1));
    // After four steps the other side holds step 3: two moves, drawn with the seed of step 3.
    expectParticles(feedback.previous, expected(kSteps - 2, kSteps - 1));
}

TEST_F(ParticleBufferTest, ComputePathKeepsOneSide) {
    ComputeSwitch path(true);
    ParticleBuffer particles;
    particles.init(256);
    EXPECT_NE(particles.sides[0].buffer.get(), 0u);
    // The second side is not made by init() here, although the compute run above does step into
    // side 1.
    EXPECT_EQ(particles.sides[1].buffer.get(), 0u);
    // The draw programs read the particles through a buffer texture on both paths.
    EXPECT_EQ(gl::textureTarget(particles.sides[0].texture.get()), static_cast<GLenum>(GL_TEXTURE_BUFFER));
    GLint size = 0;
    glBindBuffer(GL_ARRAY_BUFFER, particles.sides[0].buffer.get());
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(size, 256 * 48);
}

TEST_F(ParticleBufferTest, DrawVaoIsMadeOnceAndRepointed) {
    ComputeSwitch path(false);
    ParticleBuffer particles;
    particles.init(64);
    EXPECT_EQ(gl::textureTarget(particles.sides[1].texture.get()), static_cast<GLenum>(GL_TEXTURE_BUFFER));
    // -1 can be no first particle, so the first drawVao() call cannot mistake the attributes for
    // already set.
    EXPECT_EQ(particles.currentSide().offsetFirst, -1);
    const GLuint vao = particles.drawVao(0);
    ASSERT_NE(vao, 0u);
    EXPECT_EQ(particles.drawVao(0), vao);
    EXPECT_EQ(particles.drawVao(5), vao);
    EXPECT_EQ(particles.currentSide().offsetFirst, 5);
    glBindVertexArray(vao);
    for (GLuint attribute = 0; attribute < 3; ++attribute) {
        void* pointer = nullptr;
        GLint divisor = 0;
        GLint stride = 0;
        glGetVertexAttribPointerv(attribute, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_DIVISOR, &divisor);
        glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        // With a buffer bound the pointer is a byte offset. First particle 5 starts at byte 240,
        // so the three attributes of 16 bytes begin at 240, 256 and 272.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pointer), 5u * 48u + attribute * 16u);
        EXPECT_EQ(divisor, 1);
        EXPECT_EQ(stride, 48);
    }
    glBindVertexArray(0);
}

class PingPongFieldTest : public GlTest {};

TEST_F(PingPongFieldTest, EnsureCreatesClearedSidesOnlyWhenTheSizeChanges) {
    ColorTarget elsewhere = makeColorTarget(4, 4);
    // A foreign framebuffer is bound so that the query after ensure() shows whether the caller's
    // binding was put back.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, elsewhere.framebuffer.get());

    PingPongField field;
    // The values are exact in binary, and the negative one would be lost in an unsigned normalised
    // format.
    const float clear[4] = {0.25f, -0.5f, 0.0f, 1.0f};
    EXPECT_TRUE(field.ensure(GL_RG32F, 8, 4, clear));
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(elsewhere.framebuffer.get()));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);

    for (const PingPongField::Side& side : field.sides) {
        std::vector<float> texels(8 * 4 * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, side.framebuffer.get());
        glReadPixels(0, 0, 8, 4, GL_RGBA, GL_FLOAT, texels.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        EXPECT_EQ(texels[0], 0.25f);
        EXPECT_EQ(texels[1], -0.5f);
        // Index 125 of 128 is green in the last texel, which shows that the clear reached the far
        // corner.
        EXPECT_EQ(texels[texels.size() - 3], -0.5f);
        gl::bindScratch(side.texture.get());
        GLint wrap = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
        EXPECT_EQ(wrap, GL_REPEAT);
    }
    const GLuint before = field.sides[0].texture.get();
    // Moved off 0 so that an unwanted reset by the next ensure() would be noticed.
    field.current = 1;
    EXPECT_FALSE(field.ensure(GL_RG32F, 8, 4, clear));
    EXPECT_EQ(field.sides[0].texture.get(), before);
    EXPECT_EQ(field.current, 1);

    // Size 0 still yields a texture one texel wide, but the field records the 0 that was asked
    // for. The same request can then match at the end and return false.
    EXPECT_TRUE(field.ensure(GL_RG16F, 0, 0, clear));
    EXPECT_EQ(field.current, 0);
    EXPECT_EQ(field.width, 0);
    GLint width = 0;
    gl::bindScratch(field.sides[1].texture.get());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 1);
    EXPECT_FALSE(field.ensure(GL_RG16F, 0, 0, clear));
}

}  // namespace
}  // namespace velm::test
