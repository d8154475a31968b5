/*
 * Allocates the two textures and framebuffers behind a grid simulation. ensure compares the
 * requested size with the remembered one; when it differs, createSide builds each half with
 * storage, sampling state, attachment and first clear. A rebuilt pair starts again with side 0 as
 * the current one.
 */
#include "render/PingPongField.h"

#include <algorithm>

namespace velm {
namespace {

// Restores the draw-framebuffer binding when it goes out of scope, also on an exception.
class DrawFramebufferGuard {
public:
    DrawFramebufferGuard() { glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous_); }
    ~DrawFramebufferGuard() { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous_)); }
    DrawFramebufferGuard(const DrawFramebufferGuard&) = delete;
    DrawFramebufferGuard& operator=(const DrawFramebufferGuard&) = delete;

private:
    GLint previous_ = 0;  // draw framebuffer bound before
};

void createSide(PingPongField::Side& side, GLenum internalFormat, int width, int height, const float* clearColor) {
    // The old framebuffer is let go before the texture that is attached to it.
    side.framebuffer = gl::Framebuffer();
    side.texture = gl::createTexture(GL_TEXTURE_2D);  // bound on the scratch unit
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), std::max(width, 1), std::max(height, 1), 0,
                 GL_RG, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);

    DrawFramebufferGuard guard;
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    side.framebuffer = gl::Framebuffer(name);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, name);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, side.texture.get(), 0);
    glClearBufferfv(GL_COLOR, 0, clearColor);
}

}  // namespace

bool PingPongField::ensure(GLenum internalFormat, int newWidth, int newHeight, const float* clearColor) {
    // Of the arguments only the size is compared, as requested and not as raised to 1 by
    // createSide: a repeated 0x0 request changes nothing, and another internalFormat or clearColor
    // at the same size has no effect.
    if (newWidth == width && newHeight == height && sides[0].framebuffer) return false;
    width = newWidth;
    height = newHeight;
    for (Side& side : sides) createSide(side, internalFormat, width, height, clearColor);
    current = 0;
    return true;
}

}  // namespace velm
