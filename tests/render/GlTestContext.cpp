/*
 * Opens the hidden GL context that the tests of one process share and provides the drawing and
 * read-back helpers that run on it. The helpers need glTestContext() to have succeeded first,
 * since they call GL directly. A rendering test makes a colour target, binds its framebuffer,
 * draws the triangle and reads the pixels back. Framebuffer, buffer, program and vertex array
 * bindings are set to 0 afterwards, not to what the caller had bound.
 */
#include "GlTestContext.h"

#include <chrono>
#include <memory>
#include <thread>

namespace velm::test {

GlContext* glTestContext() {
    // The initialiser runs once, on the first call. After three failed attempts with two pauses of
    // 200 ms it stores null, so later calls return null at once without trying again.
    static std::unique_ptr<GlContext> context = [] {
        auto made = std::make_unique<GlContext>();
        // A display shared by many test processes at once may refuse a context now and then.
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            opened = made->open(64, 64, "Velmoria GL test");
        }
        if (!opened) {
            ADD_FAILURE() << made->error;
            return std::unique_ptr<GlContext>();
        }
        // Can only be asked once the context is open; this is the value that ComputeSwitch saves
        // and puts back.
        gl::computeAvailableFlag() = made->hasCompute();
        return made;
    }();
    return context.get();
}

ColorTarget makeColorTarget(int width, int height, GLenum format) {
    ColorTarget target;
    target.width = width;
    target.height = height;
    target.texture = gl::createTexture(GL_TEXTURE_2D);
    gl::textureStorage2D(target.texture.get(), 1, format, width, height);
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    // The handle takes over the name here, so the framebuffer is deleted together with the target.
    target.framebuffer = gl::Framebuffer(name);
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture.get(), 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return target;
}

std::vector<std::uint8_t> readPixels(GLuint framebuffer, int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixels;
}

void drawFullScreenTriangle(GLuint program) {
    GLuint vao = 0;
    // A core profile refuses to draw without a bound vertex array, even when the shader reads no
    // attributes. The handle deletes it on return.
    glGenVertexArrays(1, &vao);
    gl::VertexArray vertexArray(vao);
    glUseProgram(program);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glUseProgram(0);
}

std::vector<float> readBuffer(GLuint buffer, std::size_t floats) {
    std::vector<float> values(floats);
    glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    // GL counts in bytes, the parameter in floats: 4 floats ask for 16 bytes. The buffer must hold
    // at least that many, or GL reports an error and the values stay 0.
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(floats * sizeof(float)), values.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return values;
}

}  // namespace velm::test
