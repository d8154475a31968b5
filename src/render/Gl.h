// OpenGL object ownership and the small texture helpers all drawing code uses. The program is written
// in the style of direct state access and explicit shader locations but runs on a 4.1 core context:
// textures are bound by name through a registry of their targets (on scratch unit 15), and uniform
// locations declared in shader sources are mapped to the linker's real ones. Main thread only.
#pragma once

#include <glad/gl.h>

#include <unordered_map>
#include <utility>
#include <vector>

namespace velm::gl {

// Texture unit every helper binds on; units 0..11 hold the shaders' per-frame inputs and stay untouched.
inline constexpr GLuint kScratchUnit = 15;

// Move-only owner of one OpenGL object name (0 = empty).
template <typename Deleter>
class Handle {
public:
    Handle() = default;
    explicit Handle(GLuint name) : name_(name) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : name_(std::exchange(other.name_, 0)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            name_ = std::exchange(other.name_, 0);
        }
        return *this;
    }
    ~Handle() { reset(); }

    GLuint get() const { return name_; }
    explicit operator bool() const { return name_ != 0; }

    // Deletes the held object (if any) and holds nothing.
    void reset() {
        if (name_ != 0) Deleter{}(name_);
        name_ = 0;
    }

private:
    GLuint name_ = 0;  // the owned object name, 0 when empty
};

struct TextureDeleter {
    void operator()(GLuint name) const;  // leaves the target registry, then glDeleteTextures
};
struct ProgramDeleter {
    void operator()(GLuint name) const;  // leaves the uniform-location table, then glDeleteProgram
};
struct FramebufferDeleter {
    void operator()(GLuint name) const;
};
struct BufferDeleter {
    void operator()(GLuint name) const;
};
struct VertexArrayDeleter {
    void operator()(GLuint name) const;
};

using Texture = Handle<TextureDeleter>;
using Program = Handle<ProgramDeleter>;
using Framebuffer = Handle<FramebufferDeleter>;
using Buffer = Handle<BufferDeleter>;
using VertexArray = Handle<VertexArrayDeleter>;

namespace detail {
// Texture name to its target; every code path that creates a texture registers it.
std::unordered_map<GLuint, GLenum>& textureTargets();
// Program name to the real uniform locations, indexed by the location declared in the source.
std::unordered_map<GLuint, std::vector<GLint>>& uniformTables();
}  // namespace detail

// Whether simulations run as compute shaders (OpenGL 4.3) or by transform feedback; set once at
// start-up, before anything is built.
bool& computeAvailableFlag();

// Generates a texture, registers its target and binds it on the scratch unit, which gives it its kind.
Texture createTexture(GLenum target);

// A uniform buffer of `bytes` undefined bytes, rewritten every frame; bound nowhere afterwards.
Buffer createUniformBuffer(GLsizeiptr bytes);
// Replaces the start of a uniform buffer with `bytes` of `data` and binds it at uniform block `binding`.
void uploadUniformBlock(GLuint buffer, GLuint binding, const void* data, GLsizeiptr bytes);

// Storage for mip level 0 only (width and height at least 1); levels is accepted for the DSA shape.
void textureStorage1D(GLuint texture, GLsizei levels, GLenum internalFormat, GLsizei width);
void textureStorage2D(GLuint texture, GLsizei levels, GLenum internalFormat, GLsizei width, GLsizei height);
void textureParameteri(GLuint texture, GLenum parameter, GLint value);
void textureSubImage1D(GLuint texture, GLint level, GLint x, GLsizei width, GLenum format, GLenum type,
                       const void* pixels);
void textureSubImage2D(GLuint texture, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                       GLenum format, GLenum type, const void* pixels);

// The registered target of a texture; GL_TEXTURE_2D for an unknown name.
GLenum textureTarget(GLuint texture);
// The real location of the uniform a linked program declared with location `declared`; -1 when unknown.
GLint uniformLocation(GLuint program, int declared);
// Selects the unit and binds the texture at its target; texture 0 unbinds 1D and 2D on that unit.
void bindTextureUnit(GLuint unit, GLuint texture);
// Binds a texture on the scratch unit at its registered target (the helpers' common first step).
void bindScratch(GLuint texture);

}  // namespace velm::gl
