// The C++ frame block against the block the program's own common header declares, as linked.
#include "GlTestContext.h"
#include "render/FrameBlock.h"
#include "render/ShaderAssembly.h"

#include <array>
#include <cstddef>

namespace velm::test {
namespace {

using FrameBlockGlTest = GlTest;

// Links a real program and asks the driver for the block's layout, then compares it with the
// offsets the C++ compiler chose. A mismatch would make shaders read the wrong fields without any
// GL error.
TEST_F(FrameBlockGlTest, LinkedOffsetsMatchTheStruct) {
    auto program = buildProgram("shaders/fullscreen.vert", "shaders/trail.frag");
    ASSERT_TRUE(program.has_value());
    const GLuint name = program->get();

    const GLuint block = glGetUniformBlockIndex(name, "FrameBlock");
    ASSERT_NE(block, GL_INVALID_INDEX);
    GLint size = 0;
    glGetActiveUniformBlockiv(name, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    // Comparing the whole size also covers the end of the block, including padding after the last
    // field, which the offsets alone would not show.
    EXPECT_EQ(size, static_cast<GLint>(sizeof(FrameBlock)));
    GLint binding = -1;
    glGetActiveUniformBlockiv(name, block, GL_UNIFORM_BLOCK_BINDING, &binding);
    // 0 is the binding point GL gives a block at linking unless another is assigned.
    EXPECT_EQ(binding, 0);

    std::array<GLuint, kFrameBlockFields.size()> indices{};
    glGetUniformIndices(name, static_cast<GLsizei>(indices.size()), kFrameBlockFields.data(), indices.data());
    std::array<GLint, kFrameBlockFields.size()> offsets{};
    // Checked before the offset query: a single invalid index makes glGetActiveUniformsiv fail
    // with an error and write no offsets, which would leave the zeros from the initialisation.
    for (GLuint index : indices) ASSERT_NE(index, GL_INVALID_INDEX);
    glGetActiveUniformsiv(name, static_cast<GLsizei>(indices.size()), indices.data(), GL_UNIFORM_OFFSET,
                          offsets.data());

    // Matched with kFrameBlockFields by position, so the names there must stand in this same
    // order.
    const std::array<std::size_t, 16> expected = {
        offsetof(FrameBlock, uResolution), offsetof(FrameBlock, uTime),      offsetof(FrameBlock, uEnergy),
        offsetof(FrameBlock, uColorA),     offsetof(FrameBlock, uColorB),    offsetof(FrameBlock, uColorC),
        offsetof(FrameBlock, uCounts),     offsetof(FrameBlock, uExtra),     offsetof(FrameBlock, uView),
        offsetof(FrameBlock, uFx),         offsetof(FrameBlock, uVoice),     offsetof(FrameBlock, uVoiceColor),
        offsetof(FrameBlock, uStereo),     offsetof(FrameBlock, uDyn),       offsetof(FrameBlock, uDyn2),
        offsetof(FrameBlock, uCoverInfo)};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(offsets[i], static_cast<GLint>(expected[i])) << kFrameBlockFields[i];
    }
}

}  // namespace
}  // namespace velm::test
