/*
 * Copies a cover into a mip-mapped texture and draws the assembling and dissolving point picture
 * from that copy. start blits the cover and sets time to zero; from then on draw runs one step per
 * frame until time, which the owner advances, reaches the duration. The order inside draw matters:
 * the uniform block is uploaded first, then the points are simulated, then the picture is dimmed,
 * and the points are blended over the darkened result.
 */
#include "scenes/CoverTransition.h"

#include "render/ShaderAssembly.h"
#include "render/SimBlock.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velm {
namespace {

constexpr GLuint kCoverUnit = 3;
// Longest simulation step in seconds: after a stalled frame the points move by 0.05 s at most,
// while time may have jumped further.
constexpr float kMaxStep = 0.05f;

// Puts the read and draw framebuffer bindings and the scissor test back as they were.
class FramebufferState {
public:
    FramebufferState() {
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
        scissor_ = glIsEnabled(GL_SCISSOR_TEST);
    }
    ~FramebufferState() {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
        if (scissor_) glEnable(GL_SCISSOR_TEST);
    }
    FramebufferState(const FramebufferState&) = delete;
    FramebufferState& operator=(const FramebufferState&) = delete;

private:
    GLint read_ = 0;
    GLint draw_ = 0;
    GLboolean scissor_ = GL_FALSE;
};

// Wraps a texture in a new framebuffer and leaves it bound to target. The caller owns the result;
// deleting a bound framebuffer sets that binding back to 0.
gl::Framebuffer attach(GLenum target, GLuint texture) {
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    gl::Framebuffer framebuffer(name);
    glBindFramebuffer(target, name);
    glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    return framebuffer;
}

}  // namespace

float CoverTransition::clampAspect(float coverAspect) {
    return coverAspect >= 0.5f ? std::min(coverAspect, 2.0f) : 0.5f;  // NaN counts as 0.5
}

float CoverTransition::mipLevelOf(int size) {
    // A larger side of 1152 gives log2(1152 / 288) = 2, and sizes up to 288 give 0. Raising the
    // size to 1 keeps the logarithm finite for 0.
    return std::max(0.0f, std::log2(static_cast<float>(std::max(size, 1)) / static_cast<float>(kGrid)));
}

float CoverTransition::dimAt(float t) {
    // The dimming reaches 0.72 at 0.9 s and holds until 2.6 s. At 3.5 s fall is 1 - 0.9 / 1.8 =
    // 0.5, which gives 0.36; from 4.4 s on it is 0.
    const float rise = std::min(1.0f, t / 0.9f);
    const float fall = t < 2.6f ? 1.0f : 1.0f - std::min(1.0f, (t - 2.6f) / 1.8f);
    return 0.72f * rise * fall;
}

int CoverTransition::levelCountOf(int width, int height) {
    int levels = 1;
    for (int size = std::max(width, height); size > 1; size >>= 1) ++levels;
    return levels;
}

bool CoverTransition::init() {
    auto dissolve = buildComputeProgram("shaders/cover_dissolve.comp");
    auto point = buildProgram("shaders/cover_particle.vert", "shaders/cover_particle.frag");
    auto dim = buildProgram("shaders/fullscreen.vert", "shaders/cover_dim.frag");
    if (!dissolve || !point || !dim) return false;
    dissolveProgram = std::move(*dissolve);
    pointProgram = std::move(*point);
    dimProgram = std::move(*dim);
    points.init(kPoints);
    simBuffer = gl::createUniformBuffer(sizeof(SimBlock));
    return true;
}

bool CoverTransition::start(GLuint cover, float coverAspect) {
    if (cover == 0 || glIsTexture(cover) == GL_FALSE || gl::textureTarget(cover) != GL_TEXTURE_2D) return false;
    GLint width = 0;
    GLint height = 0;
    gl::bindScratch(cover);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    if (width <= 0 || height <= 0) return false;
    // Texture storage is immutable, so another size needs a new texture; a cover of the same size
    // reuses the old one and its name.
    if (!copy || width != copyWidth || height != copyHeight) {
        const int levels = levelCountOf(width, height);
        copy = gl::createTexture(GL_TEXTURE_2D);
        gl::textureStorage2D(copy.get(), levels, GL_RGBA8, width, height);
        gl::textureParameteri(copy.get(), GL_TEXTURE_MAX_LEVEL, levels - 1);
        gl::textureParameteri(copy.get(), GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        gl::textureParameteri(copy.get(), GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl::textureParameteri(copy.get(), GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl::textureParameteri(copy.get(), GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        copyWidth = width;
        copyHeight = height;
    }
    {
        // Declared before the two framebuffers and so destroyed after them: their deletion resets
        // the bindings, and the saved ones must be restored last.
        const FramebufferState saved;
        // A blit is clipped by the scissor test, which could leave part of the copy unwritten.
        glDisable(GL_SCISSOR_TEST);
        const gl::Framebuffer source = attach(GL_READ_FRAMEBUFFER, cover);
        const gl::Framebuffer target = attach(GL_DRAW_FRAMEBUFFER, copy.get());
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // The blit fills level 0, so the smaller levels have to be rebuilt from it.
    gl::bindScratch(copy.get());
    glGenerateMipmap(GL_TEXTURE_2D);
    aspect = clampAspect(coverAspect);
    time = 0;
    restart = true;
    return true;
}

void CoverTransition::draw(const AudioFrame& audio, float dt, int w, int h) {
    if (!active()) return;
    ++drawCounter;
    SimBlock block;
    block.sim = {std::clamp(dt, 0.0f, kMaxStep), time, 0, 0};
    // The restart flag goes out with one block and is cleared below, so the shader sees it in just
    // the first frame after start.
    block.counts = {kPoints, kGrid, restart ? 1 : 0, simSeed(drawCounter)};
    block.params = {kCoverHeight, aspect, audio.bass, audio.beat ? 1.0f : 0.0f};
    block.params2[0] = mipLevelOf(std::max(copyWidth, copyHeight));
    restart = false;
    gl::uploadUniformBlock(simBuffer.get(), 1, &block, sizeof(SimBlock));
    gl::bindTextureUnit(kCoverUnit, copy.get());
    points.simulate(dissolveProgram.get(), kPoints);

    // Both passes take their vertices from the vertex and instance numbers; a core context still
    // wants a vertex array bound, and the transform-feedback step leaves none.
    glBindVertexArray(points.currentSide().instanceVao.get());
    const float dim = dimAt(time);
    if (dim > 0.001f) {
        glEnable(GL_BLEND);
        // Multiplies the picture by one minus the fragment's alpha; the fragment's colour does not
        // count.
        glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_ALPHA);
        glProgramUniform1f(dimProgram.get(), gl::uniformLocation(dimProgram.get(), 0), dim);
        glUseProgram(dimProgram.get());
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    const GLuint program = pointProgram.get();
    glProgramUniform1f(program, gl::uniformLocation(program, 0), time);
    // Point spacing in pixels: at a height of 1080 it is 1080 * 0.62 / 288 = 2.325.
    glProgramUniform1f(program, gl::uniformLocation(program, 1),
                       static_cast<float>(h) * kCoverHeight / static_cast<float>(kGrid));
    glUseProgram(program);
    // A software driver bins every triangle of a draw before it rasterises one: all points in one draw
    // held over 20 MiB of binned triangles for a moment. Batches with a flush between hold a quarter.
    for (int first = 0; first < kPoints; first += kDrawBatch) {
        glBindVertexArray(points.drawVao(first));
        glDrawArraysInstanced(GL_TRIANGLES, 0, 6, std::min(kDrawBatch, kPoints - first));
        glFlush();
    }
    glBindVertexArray(0);
    glDisable(GL_BLEND);
    (void)w;
}

}  // namespace velm
