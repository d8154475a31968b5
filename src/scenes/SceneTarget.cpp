/*
 * Creates a colour texture and a framebuffer that renders into it, and hands both to the caller's
 * wrappers in place of what they held.
 */
#include "scenes/SceneTarget.h"

namespace velm {

bool makeSceneTarget(gl::Texture& texture, gl::Framebuffer& framebuffer, int width, int height, bool clampToEdge) {
    texture = gl::createTexture(GL_TEXTURE_2D);
    gl::textureStorage2D(texture.get(), 1, GL_R11F_G11F_B10F, width, height);
    gl::textureParameteri(texture.get(), GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl::textureParameteri(texture.get(), GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (clampToEdge) {
        gl::textureParameteri(texture.get(), GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl::textureParameteri(texture.get(), GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    // The wrapper takes over the name at once, so it stays owned even if the completeness check
    // fails.
    framebuffer = gl::Framebuffer(name);
    GLint previous = 0;
    // Attaching and checking need the framebuffer bound, so the caller's draw binding is saved
    // first.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, name);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.get(), 0);
    // The result is stored so that the binding can be restored on success and failure alike.
    const bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
    return complete;
}

}  // namespace velm
