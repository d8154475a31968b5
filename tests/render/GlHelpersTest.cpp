// Handles and texture helpers against a real context: ownership, the target registry, the scratch
// unit and the allocation rules.
#include "GlTestContext.h"

#include "render/Gl.h"

namespace velm::test {
namespace {

class GlHelpersTest : public GlTest {};

// Leaves the given unit active, so code after a call cannot count on the unit that was active
// before.
GLint boundOn(GLuint unit, GLenum binding) {
    glActiveTexture(GL_TEXTURE0 + unit);
    GLint name = 0;
    glGetIntegerv(binding, &name);
    return name;
}

TEST_F(GlHelpersTest, HandlesOwnTheirObjectAcrossMoves) {
    gl::Texture texture = gl::createTexture(GL_TEXTURE_2D);
    const GLuint name = texture.get();
    ASSERT_NE(name, 0u);
    // Goes through a reference because compilers warn about a plain self-move.
    gl::Texture& alias = texture;
    texture = std::move(alias);  // self-move keeps the object
    EXPECT_EQ(texture.get(), name);
    EXPECT_TRUE(glIsTexture(name));

    gl::Texture moved(std::move(texture));
    // A moved-from handle holds 0, so the object keeps exactly one owner and is not deleted twice.
    EXPECT_EQ(texture.get(), 0u);
    EXPECT_EQ(moved.get(), name);

    gl::Texture other = gl::createTexture(GL_TEXTURE_1D);
    // Kept aside, since after the assignment no handle knows the 1D texture's name any more.
    const GLuint otherName = other.get();
    other = std::move(moved);  // the 1D texture is deleted, the 2D one taken over
    EXPECT_FALSE(glIsTexture(otherName));
    EXPECT_EQ(other.get(), name);
    EXPECT_EQ(gl::textureTarget(otherName), static_cast<GLenum>(GL_TEXTURE_2D));
}

TEST_F(GlHelpersTest, TargetRegistryFollowsTheTexturesLife) {
    GLuint name = 0;
    {
        gl::Texture texture = gl::createTexture(GL_TEXTURE_1D);
        name = texture.get();
        EXPECT_EQ(gl::textureTarget(name), static_cast<GLenum>(GL_TEXTURE_1D));
        // Creating a texture leaves it bound on the scratch unit.
        EXPECT_EQ(boundOn(gl::kScratchUnit, GL_TEXTURE_BINDING_1D), static_cast<GLint>(name));
    }
    // Once the handle is gone the lookup falls back to GL_TEXTURE_2D, the answer for names it does
    // not know. The count tells a removed entry from one overwritten with 2D.
    EXPECT_EQ(gl::textureTarget(name), static_cast<GLenum>(GL_TEXTURE_2D));
    EXPECT_EQ(gl::detail::textureTargets().count(name), 0u);
    EXPECT_EQ(gl::textureTarget(987654), static_cast<GLenum>(GL_TEXTURE_2D));
}

TEST_F(GlHelpersTest, StorageAllocatesLevelZeroOfAtLeastOneTexel) {
    struct Case {
        GLenum target;
        GLenum format;
        int width;
        int height;
        int expectWidth;
        int expectHeight;
    };
    // A size of 0 becomes 1, as in 7 x 0 giving 7 x 1. For the 1D cases the height is not passed
    // on, and GL reports a height of 1 for them.
    const Case cases[] = {
        {GL_TEXTURE_2D, GL_RGBA8, 0, 0, 1, 1},
        {GL_TEXTURE_2D, GL_R11F_G11F_B10F, 7, 0, 7, 1},
        {GL_TEXTURE_2D, GL_RGBA16F, 128, 96, 128, 96},
        {GL_TEXTURE_2D, GL_RG16F, 3, 5, 3, 5},
        {GL_TEXTURE_1D, GL_RG16F, 0, 1, 1, 1},
        {GL_TEXTURE_1D, GL_R32F, 512, 1, 512, 1},
        {GL_TEXTURE_1D, GL_RGBA16F, 64, 1, 64, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        gl::Texture texture = gl::createTexture(c.target);
        if (c.target == GL_TEXTURE_1D) {
            gl::textureStorage1D(texture.get(), 1, c.format, c.width);
        } else {
            gl::textureStorage2D(texture.get(), 1, c.format, c.width, c.height);
        }
        // The queries below read the texture bound on the active unit, so this one has to be bound
        // there first.
        gl::bindScratch(texture.get());
        GLint width = 0, height = 0, format = 0, maxLevel = -1;
        glGetTexLevelParameteriv(c.target, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(c.target, 0, GL_TEXTURE_HEIGHT, &height);
        glGetTexLevelParameteriv(c.target, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        glGetTexParameteriv(c.target, GL_TEXTURE_MAX_LEVEL, &maxLevel);
        EXPECT_EQ(width, c.expectWidth);
        EXPECT_EQ(height, c.expectHeight);
        EXPECT_EQ(format, static_cast<GLint>(c.format));
        // GL's own default is 1000. With that, a texture holding only level 0 would be incomplete
        // under the default mipmapping filter.
        EXPECT_EQ(maxLevel, 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(GlHelpersTest, HelpersWorkOnTheScratchUnitOnly) {
    gl::Texture onUnitTwo = gl::createTexture(GL_TEXTURE_2D);
    // Occupies another unit, so a helper that bound its texture there or cleared the binding would
    // show up below.
    gl::bindTextureUnit(2, onUnitTwo.get());
    gl::Texture line = gl::createTexture(GL_TEXTURE_1D);
    gl::textureStorage1D(line.get(), 1, GL_R32F, 4);
    // Binary fractions that a 32-bit float holds exactly, so the value read back can be compared
    // without a tolerance.
    const float values[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    gl::textureSubImage1D(line.get(), 0, 0, 4, GL_RED, GL_FLOAT, values);
    gl::textureParameteri(line.get(), GL_TEXTURE_MIN_FILTER, GL_NEAREST);

    EXPECT_EQ(boundOn(2, GL_TEXTURE_BINDING_2D), static_cast<GLint>(onUnitTwo.get()));
    EXPECT_EQ(boundOn(gl::kScratchUnit, GL_TEXTURE_BINDING_1D), static_cast<GLint>(line.get()));
    float back[4] = {};
    gl::bindScratch(line.get());
    glGetTexImage(GL_TEXTURE_1D, 0, GL_RED, GL_FLOAT, back);
    EXPECT_EQ(back[2], 0.75f);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
}

TEST_F(GlHelpersTest, BindingTextureZeroUnbindsBothKinds) {
    gl::Texture line = gl::createTexture(GL_TEXTURE_1D);
    gl::Texture plane = gl::createTexture(GL_TEXTURE_2D);
    // A texture unit has a separate binding point for each target, so the 1D and the 2D texture
    // stay bound side by side. The name 0 carries no target of its own, so unbinding has to clear
    // both.
    gl::bindTextureUnit(4, line.get());
    gl::bindTextureUnit(4, plane.get());
    EXPECT_EQ(boundOn(4, GL_TEXTURE_BINDING_1D), static_cast<GLint>(line.get()));
    EXPECT_EQ(boundOn(4, GL_TEXTURE_BINDING_2D), static_cast<GLint>(plane.get()));
    gl::bindTextureUnit(4, 0);
    EXPECT_EQ(boundOn(4, GL_TEXTURE_BINDING_1D), 0);
    EXPECT_EQ(boundOn(4, GL_TEXTURE_BINDING_2D), 0);
}

TEST_F(GlHelpersTest, UnknownUniformLocationsAreMinusOne) {
    EXPECT_EQ(gl::uniformLocation(424242, 0), -1);
    // The number is only a key in the table, with no GL program behind it. Positions 0 to 2 hold
    // locations; position 3 and position -1 lie outside and give -1, the location that glUniform
    // calls ignore silently.
    gl::detail::uniformTables()[424242] = {7, -1, 3};
    EXPECT_EQ(gl::uniformLocation(424242, 0), 7);
    EXPECT_EQ(gl::uniformLocation(424242, 2), 3);
    EXPECT_EQ(gl::uniformLocation(424242, 3), -1);
    EXPECT_EQ(gl::uniformLocation(424242, -1), -1);
    // The table outlives this test, and an entry left behind would break the first check if the
    // test ran again in the same process.
    gl::detail::uniformTables().erase(424242);
}

TEST_F(GlHelpersTest, UniformBlocksAreSizedAndUploadedAtTheirBinding) {
    gl::Buffer buffer = gl::createUniformBuffer(64);
    ASSERT_TRUE(buffer);
    // Starts at -1 so that a query that writes nothing cannot pass for 0.
    GLint bound = -1;
    glGetIntegerv(GL_COPY_WRITE_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);  // creating leaves nothing bound

    const float first[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    gl::uploadUniformBlock(buffer.get(), 3, first, sizeof first);
    const float second[2] = {-5.0f, 6.5f};
    // Overwrites 8 of the 64 bytes: floats 0 and 1 become -5 and 6.5, while 3 and 4 remain from
    // the first upload. Reallocating the buffer to the new length would lose them and change the
    // size checked below.
    gl::uploadUniformBlock(buffer.get(), 3, second, sizeof second);  // a shorter block keeps the rest
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 3, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(buffer.get()));

    glBindBuffer(GL_COPY_READ_BUFFER, buffer.get());
    GLint size = 0;
    glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 64);
    float back[4] = {};
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, sizeof back, back);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    EXPECT_EQ(back[0], -5.0f);
    EXPECT_EQ(back[1], 6.5f);
    EXPECT_EQ(back[2], 3.0f);
    EXPECT_EQ(back[3], 4.0f);
    // The context is shared by the tests of this process, so the binding point is cleared before
    // the buffer is deleted.
    glBindBufferBase(GL_UNIFORM_BUFFER, 3, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace velm::test
