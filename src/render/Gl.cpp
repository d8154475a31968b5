/*
 * Offers texture, buffer and uniform helpers that take object names, built on OpenGL calls that
 * act on whatever is bound. createTexture records a texture's target in a map; the later helpers
 * look it up there, bind on the scratch unit and act on that binding. Uniform lookups go through a
 * second map, keyed by program. The texture and program deleters remove the map entry along with
 * the object, so entries live no longer than their names.
 */
#include "render/Gl.h"

#include <algorithm>

namespace velm::gl {
namespace {

struct PixelFormat {
    GLenum format;
    GLenum type;
};

// The format and type passed along with an empty allocation; only their compatibility matters.
PixelFormat allocationFormat1D(GLenum internalFormat) {
    switch (internalFormat) {
        case GL_R16F:
        case GL_R32F: return {GL_RED, GL_FLOAT};
        case GL_RG16F:
        case GL_RG32F: return {GL_RG, GL_FLOAT};
        case GL_RGBA16F:
        case GL_RGBA32F: return {GL_RGBA, GL_FLOAT};
        default: return {GL_RGBA, GL_UNSIGNED_BYTE};
    }
}

// Formats without a case get RGBA bytes, which suits normalised colour formats. Integer and depth
// formats need a case of their own, because OpenGL rejects the mismatch even without data.
PixelFormat allocationFormat2D(GLenum internalFormat) {
    switch (internalFormat) {
        case GL_RGB16F:
        case GL_R11F_G11F_B10F: return {GL_RGB, GL_FLOAT};
        case GL_RGBA16F:
        case GL_RGBA32F: return {GL_RGBA, GL_FLOAT};
        default: return {GL_RGBA, GL_UNSIGNED_BYTE};
    }
}

}  // namespace

namespace detail {

std::unordered_map<GLuint, GLenum>& textureTargets() {
    // Built on the first call, so the map exists whichever static initialiser asks for it first.
    static std::unordered_map<GLuint, GLenum> targets;
    return targets;
}

std::unordered_map<GLuint, std::vector<GLint>>& uniformTables() {
    static std::unordered_map<GLuint, std::vector<GLint>> tables;
    return tables;
}

}  // namespace detail

void TextureDeleter::operator()(GLuint name) const {
    detail::textureTargets().erase(name);
    glDeleteTextures(1, &name);
}

void ProgramDeleter::operator()(GLuint name) const {
    // OpenGL may reuse the name for a later program, which must not find these locations.
    detail::uniformTables().erase(name);
    glDeleteProgram(name);
}

void FramebufferDeleter::operator()(GLuint name) const {
    glDeleteFramebuffers(1, &name);
}

void BufferDeleter::operator()(GLuint name) const {
    glDeleteBuffers(1, &name);
}

void VertexArrayDeleter::operator()(GLuint name) const {
    glDeleteVertexArrays(1, &name);
}

bool& computeAvailableFlag() {
    static bool available = true;
    return available;
}

Texture createTexture(GLenum target) {
    GLuint name = 0;
    glGenTextures(1, &name);
    // A name keeps the target of its first bind, and binding it to another is an OpenGL error, so
    // the target is recorded here for all later binds. The texture stays bound on return;
    // uploadImage relies on that for its direct calls.
    detail::textureTargets()[name] = target;
    glActiveTexture(GL_TEXTURE0 + kScratchUnit);
    glBindTexture(target, name);
    return Texture(name);
}

Buffer createUniformBuffer(GLsizeiptr bytes) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    // The copy-write target is bound nowhere else, so creating touches no block binding in use.
    glBindBuffer(GL_COPY_WRITE_BUFFER, name);
    glBufferData(GL_COPY_WRITE_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return Buffer(name);
}

void uploadUniformBlock(GLuint buffer, GLuint binding, const void* data, GLsizeiptr bytes) {
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
    // This call can't grow the buffer: bytes must not exceed the size given to
    // createUniformBuffer.
    glBufferSubData(GL_COPY_WRITE_BUFFER, 0, bytes, data);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    glBindBufferBase(GL_UNIFORM_BUFFER, binding, buffer);
}

GLenum textureTarget(GLuint texture) {
    const auto& targets = detail::textureTargets();
    const auto it = targets.find(texture);
    return it == targets.end() ? GLenum(GL_TEXTURE_2D) : it->second;
}

void bindScratch(GLuint texture) {
    // The scratch unit stays active afterwards, so code that binds textures directly must select
    // its own unit first.
    glActiveTexture(GL_TEXTURE0 + kScratchUnit);
    glBindTexture(textureTarget(texture), texture);
}

void textureStorage1D(GLuint texture, GLsizei /*levels*/, GLenum internalFormat, GLsizei width) {
    const PixelFormat pixel = allocationFormat1D(internalFormat);
    bindScratch(texture);
    const GLenum target = textureTarget(texture);
    glTexImage1D(target, 0, static_cast<GLint>(internalFormat), std::max(width, 1), 0, pixel.format,
                 pixel.type, nullptr);
    // The default maximum level is 1000. Without this limit a mipmapping filter, which is also the
    // default, would find the levels missing and treat the texture as incomplete.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
}

void textureStorage2D(GLuint texture, GLsizei /*levels*/, GLenum internalFormat, GLsizei width,
                      GLsizei height) {
    const PixelFormat pixel = allocationFormat2D(internalFormat);
    bindScratch(texture);
    const GLenum target = textureTarget(texture);
    // Allocates without filling, so the contents are undefined until written. Calling it again for
    // the same texture replaces the storage, which allows resizing.
    glTexImage2D(target, 0, static_cast<GLint>(internalFormat), std::max(width, 1), std::max(height, 1), 0,
                 pixel.format, pixel.type, nullptr);
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
}

void textureParameteri(GLuint texture, GLenum parameter, GLint value) {
    bindScratch(texture);
    glTexParameteri(textureTarget(texture), parameter, value);
}

void textureSubImage1D(GLuint texture, GLint level, GLint x, GLsizei width, GLenum format, GLenum type,
                       const void* pixels) {
    bindScratch(texture);
    glTexSubImage1D(textureTarget(texture), level, x, width, format, type, pixels);
}

void textureSubImage2D(GLuint texture, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                       GLenum format, GLenum type, const void* pixels) {
    // Rows are read with the current GL_UNPACK_ALIGNMENT. At its default of 4, a row of three
    // one-byte pixels takes up 4 bytes in the source.
    bindScratch(texture);
    glTexSubImage2D(textureTarget(texture), level, x, y, width, height, format, type, pixels);
}

GLint uniformLocation(GLuint program, int declared) {
    // Each miss gives -1, which glUniform calls silently ignore. With the table {5, -1, 7},
    // declared 2 gives 7 and declared 3 gives -1.
    if (declared < 0) return -1;
    const auto& tables = detail::uniformTables();
    const auto it = tables.find(program);
    if (it == tables.end() || static_cast<std::size_t>(declared) >= it->second.size()) return -1;
    return it->second[static_cast<std::size_t>(declared)];
}

void bindTextureUnit(GLuint unit, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + unit);
    if (texture != 0) {
        glBindTexture(textureTarget(texture), texture);
        return;
    }
    // A unit holds one binding per target and name 0 has no registered target, so both are
    // cleared.
    glBindTexture(GL_TEXTURE_1D, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace velm::gl
