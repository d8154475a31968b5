// Pictures uploaded as mipmapped textures and read back, drawn through a program whose sampler and
// uniform bindings come from the layout rewriting; resource pictures that are missing or broken.
#include "GlTestContext.h"

#include "render/Image.h"
#include "render/ShaderAssembly.h"

#include <string>

namespace velm::test {
namespace {

using ::testing::HasSubstr;

// Sends computed pictures through uploadImage() and compares what GL then holds with the bytes
// that went in. positionPicture() supplies the pixels, and textureInt() asks for texture state
// through the scratch binding. Pixels come back either from a framebuffer on level 0 or from a
// target the picture was drawn into, so storage and sampling are tested apart. The failure cases
// expect the texture name 0 and, for named resources, one exact line on stderr.
class ImageUploadTest : public GlTest {};

// A picture whose every pixel tells its position: (x * 16, y * 16, x + y, 255 - x).
DecodedImage positionPicture(int width, int height) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The casts wrap modulo 256, so red is 0 again at x = 16, but alpha still gives x and
            // blue then gives y for sides up to 256. Pixel (2, 1) is (32, 16, 3, 253).
            image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 16),
                                                     static_cast<std::uint8_t>(x + y), static_cast<std::uint8_t>(255 - x)});
        }
    }
    return image;
}

// Leaves the texture bound, which the mip chain test relies on for its level queries. The start
// value -1 remains if GL rejects the query, so an error cannot pass for level 0.
GLint textureInt(GLuint texture, GLenum parameter) {
    gl::bindScratch(texture);
    GLint value = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
    return value;
}

TEST_F(ImageUploadTest, UploadedPictureReadsBackRowForRow) {
    const DecodedImage image = positionPicture(5, 3);  // rows of 20 bytes: alignment 4 holds
    const ImageTexture texture = uploadImage(image);
    ASSERT_NE(texture.texture.get(), 0u);
    EXPECT_EQ(texture.width, 5);
    EXPECT_EQ(texture.height, 3);
    EXPECT_EQ(gl::textureTarget(texture.texture.get()), static_cast<GLenum>(GL_TEXTURE_2D));
    // The longer side 5 halves to 2 and then 1, so the levels are 0 to 2.
    EXPECT_EQ(textureInt(texture.texture.get(), GL_TEXTURE_MAX_LEVEL), 2);
    EXPECT_EQ(textureInt(texture.texture.get(), GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(textureInt(texture.texture.get(), GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);

    // Level 0 through a framebuffer: row 0 of the picture is the texture's first row.
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    gl::Framebuffer owner(framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.texture.get(), 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(readPixels(framebuffer, 5, 3), image.pixels);
}

TEST_F(ImageUploadTest, PictureIsDrawnThroughTheRewrittenBindings) {
    const DecodedImage image = positionPicture(6, 4);
    const ImageTexture texture = uploadImage(image);
    std::optional<gl::Program> program = buildProgram(kTestEntries, "tests/texture.vert", "tests/texture.frag");
    ASSERT_TRUE(program.has_value());
    // The target has the picture's size, so each texel can land on one pixel and the bytes can be
    // compared exactly.
    ColorTarget target = makeColorTarget(6, 4);

    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer.get());
    glViewport(0, 0, 6, 4);
    // Nothing here tells the sampler to use unit 3. That number has to be in the program already
    // when buildProgram() returns it.
    gl::bindTextureUnit(3, texture.texture.get());
    glProgramUniform4f(program->get(), gl::uniformLocation(program->get(), 2), 0.0f, 0.0f, 1.0f / 255.0f, 0.0f);
    drawFullScreenTriangle(program->get());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl::bindTextureUnit(3, 0);

    std::vector<std::uint8_t> wanted = image.pixels;
    // Blue is at byte 2 of each pixel, and 1/255 is one step of an 8-bit channel. The largest blue
    // is 5 + 3 = 8, so adding 1 cannot overflow.
    for (std::size_t k = 2; k < wanted.size(); k += 4) wanted[k] += 1;  // the tint uniform
    EXPECT_EQ(readPixels(target.framebuffer.get(), 6, 4), wanted);
}

TEST_F(ImageUploadTest, MipChainFollowsTheLongerSide) {
    struct Case {
        int width;
        int height;
        int maxLevel;
    };
    // The last level is the whole part of log2 of the longer side: 1000 lies between 512 and 1024,
    // which gives 9. The shorter side stops at 1 while the longer one goes on halving.
    for (const Case c : {Case{1, 1, 0}, Case{1024, 1, 10}, Case{1000, 500, 9}}) {
        SCOPED_TRACE(c.width);
        const ImageTexture texture = uploadImage(positionPicture(c.width, c.height));
        EXPECT_EQ(textureInt(texture.texture.get(), GL_TEXTURE_MAX_LEVEL), c.maxLevel);
        GLint lastWidth = 0, lastHeight = 0;
        // Reads the texture that textureInt() has just left bound.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, c.maxLevel, GL_TEXTURE_WIDTH, &lastWidth);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, c.maxLevel, GL_TEXTURE_HEIGHT, &lastHeight);
        EXPECT_EQ(lastWidth, 1);
        EXPECT_EQ(lastHeight, 1);
    }
}

TEST_F(ImageUploadTest, PictureWiderThanTheDriverAllowsIsScaledDown) {
    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    DecodedImage wide;
    wide.width = maxTexture + 2;
    // Scaling by maxTexture / (maxTexture + 2) puts the height just below 2. Cutting off the
    // fraction would give 1, while the test wants 2.
    wide.height = 2;
    wide.pixels.assign(static_cast<std::size_t>(wide.width) * 2 * 4, 200);
    ::testing::internal::CaptureStderr();
    const ImageTexture texture = uploadImage(wide);
    // Fetching the text also ends the capture. It comes before the ASSERT, whose early return
    // would otherwise leave stderr captured for the next test.
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("[warn] Bild "));
    ASSERT_NE(texture.texture.get(), 0u);
    EXPECT_EQ(texture.width, maxTexture);
    EXPECT_EQ(texture.height, 2);
    GLint width = 0;
    gl::bindScratch(texture.texture.get());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, maxTexture);
}

TEST_F(ImageUploadTest, EmptyPictureMakesNoTexture) {
    // The registry size is compared before and after, so an entry left behind for a texture that
    // was never made would show.
    const std::size_t registered = gl::detail::textureTargets().size();
    const ImageTexture texture = uploadImage(DecodedImage{});
    EXPECT_EQ(texture.texture.get(), 0u);
    EXPECT_EQ(texture.width, 0);
    EXPECT_EQ(texture.height, 0);
    EXPECT_EQ(gl::detail::textureTargets().size(), registered);
}

TEST_F(ImageUploadTest, MissingAndUndecodableResourcesAreLogged) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(loadImageTexture("images/nirgends.png").texture.get(), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[fehler] Bild-Ressource fehlt: images/nirgends.png\n");

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(loadImageTexture("fonts/ui.ttf").texture.get(), 0u);  // a row whose bytes are no picture
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[fehler] Bild fonts/ui.ttf nicht dekodierbar: unknown image type\n");
}

}  // namespace
}  // namespace velm::test
