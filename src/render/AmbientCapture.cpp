/*
 * Shrinks the window's frame by a blit to half size and mipmap generation, then starts a read of
 * one small level into a pack buffer without waiting for it. Each capture first collects what the
 * same slot started one round of the ring earlier, so latest trails the screen. A slot's fence is
 * set while its read is pending, and that buffer is not reused before the fence has signalled. A
 * change of the half size drops pending reads and latest along with the old objects.
 */
#include "render/AmbientCapture.h"

#include <algorithm>
#include <cstring>

namespace velm {

AmbientCapture::~AmbientCapture() {
    release();
}

// Halves the size until the width fits; the height only follows. A 1920 x 1080 window gives 960 x
// 540, then level 4 (level 3 is still 120 wide) with 60 x 33. The lower bound of 1 keeps a very
// flat window from shifting its height to 0.
AmbientCapture::Sizes AmbientCapture::sizesFor(int width, int height) {
    Sizes sizes;
    sizes.halfWidth = std::max(width / 2, 1);
    sizes.halfHeight = std::max(height / 2, 1);
    while ((sizes.halfWidth >> sizes.mipLevel) > kMaxWidth) ++sizes.mipLevel;
    sizes.mipWidth = std::max(sizes.halfWidth >> sizes.mipLevel, 1);
    sizes.mipHeight = std::max(sizes.halfHeight >> sizes.mipLevel, 1);
    return sizes;
}

void AmbientCapture::release() {
    for (int s = 0; s < kRing; ++s) {
        if (fences[s] != nullptr) glDeleteSync(fences[s]);
        fences[s] = nullptr;
    }
    if (packBuffers[0] != 0) glDeleteBuffers(kRing, packBuffers);
    for (GLuint& buffer : packBuffers) buffer = 0;
    texture.reset();
    blitFramebuffer.reset();
    if (readFramebuffer != 0) glDeleteFramebuffers(1, &readFramebuffer);
    readFramebuffer = 0;
    // sizesFor never returns 0, so the next capture sees a different size and allocates again.
    halfWidth = 0;
    halfHeight = 0;
    latest.width = 0;
    latest.height = 0;
    latest.pixels = {};
}

void AmbientCapture::allocate(const Sizes& sizes) {
    release();
    halfWidth = sizes.halfWidth;
    halfHeight = sizes.halfHeight;
    mipLevel = sizes.mipLevel;
    mipWidth = sizes.mipWidth;
    mipHeight = sizes.mipHeight;

    texture = gl::createTexture(GL_TEXTURE_2D);
    gl::bindScratch(texture.get());
    for (int i = 0; i <= mipLevel; ++i) {
        glTexImage2D(GL_TEXTURE_2D, i, GL_RGBA8, std::max(halfWidth >> i, 1), std::max(halfHeight >> i, 1), 0,
                     GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    // Ends the chain at the level read back: the texture is complete without smaller levels, and
    // glGenerateMipmap stops there.
    gl::textureParameteri(texture.get(), GL_TEXTURE_MAX_LEVEL, mipLevel);
    gl::textureParameteri(texture.get(), GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    gl::textureParameteri(texture.get(), GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    GLuint name = 0;
    glGenFramebuffers(1, &name);
    blitFramebuffer = gl::Framebuffer(name);
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.get(), 0);
    glGenFramebuffers(1, &readFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, readFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.get(), mipLevel);

    glGenBuffers(kRing, packBuffers);
    for (GLuint buffer : packBuffers) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(mipWidth) * mipHeight * 4, nullptr,
                     GL_STREAM_READ);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Expects the slot's buffer bound to GL_PIXEL_PACK_BUFFER and its fence set. The zero timeout
// makes the wait a mere query. True means that the slot may take a new read, even if mapping
// failed.
bool AmbientCapture::collect(int slot) {
    const GLenum state = glClientWaitSync(fences[slot], 0, 0);
    if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) return false;
    glDeleteSync(fences[slot]);
    fences[slot] = nullptr;
    const auto bytes = static_cast<std::size_t>(slotWidth[slot]) * static_cast<std::size_t>(slotHeight[slot]) * 4;
    const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(bytes), GL_MAP_READ_BIT);
    if (mapped == nullptr) return true;  // the ring goes on; latest stays
    latest.width = slotWidth[slot];
    latest.height = slotHeight[slot];
    latest.pixels.resize(bytes);
    std::memcpy(latest.pixels.data(), mapped, bytes);
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    return true;
}

void AmbientCapture::capture(int width, int height) {
    if (width <= 0 || height <= 0) return;
    const Sizes sizes = sizesFor(width, height);
    // Windows 1920 and 1921 wide share the half width 960, so such a change keeps the allocation.
    if (sizes.halfWidth != halfWidth || sizes.halfHeight != halfHeight) allocate(sizes);

    // The scissor box would clip the blit as well, so the test is off until the end and then put
    // back as it was.
    const bool scissor = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, blitFramebuffer.get());
    glBlitFramebuffer(0, 0, width, height, 0, 0, halfWidth, halfHeight, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    gl::bindScratch(texture.get());
    glGenerateMipmap(GL_TEXTURE_2D);

    const int slot = ringIndex;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers[slot]);
    // If the slot's old read is still running, this frame starts none and ringIndex stays, so the
    // next capture asks the same slot again.
    const bool started = fences[slot] == nullptr || collect(slot);
    if (started) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // With a pack buffer bound, the null pointer means offset 0 in that buffer, and the call
        // need not wait for the pixels.
        glReadPixels(0, 0, mipWidth, mipHeight, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // The fence has to come after the read, since it signals once the commands before it are
        // done.
        fences[slot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        slotWidth[slot] = mipWidth;
        slotHeight[slot] = mipHeight;
        ringIndex = (slot + 1) % kRing;
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (scissor) glEnable(GL_SCISSOR_TEST);
}

}  // namespace velm
