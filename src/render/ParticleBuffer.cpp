/*
 * Keeps particle records in GPU buffers, advances them with a caller's program and draws the
 * newest state. init must come first, as it picks the compute or the transform-feedback path and
 * creates the buffers. simulate then reads the side named by current and writes either the same
 * side or the other one, in which case it flips current. The drawing calls look up current each
 * time, so they follow the swap, and their vertex arrays and index buffer are made on first use.
 */
#include "render/ParticleBuffer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velm {
namespace {

constexpr GLuint kSourceUnit = 7;  // uParticleSource of the transform-feedback frame
// Particles per indexed draw: the largest run whose 4 vertices each 16-bit indices reach. The driver
// runs its vertex pipeline over a whole draw at once, and not per instance.
constexpr int kQuadRun = 16384;

gl::VertexArray makeVertexArray() {
    GLuint name = 0;
    glGenVertexArrays(1, &name);
    return gl::VertexArray(name);
}

// Points attributes 0, 1, 2 of the bound vertex array at the particle records from particle `first` on.
void setupAttributes(GLuint vao, GLuint buffer, int first, GLuint divisor) {
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const std::uintptr_t base = static_cast<std::uintptr_t>(first) * ParticleBuffer::kRecordBytes;
    for (GLuint attribute = 0; attribute < 3; ++attribute) {
        glEnableVertexAttribArray(attribute);
        // Stride and offsets are in bytes: with first = 10 the base is 480, and the three
        // attributes start at 480, 496 and 512. The call also records the buffer bound to
        // GL_ARRAY_BUFFER in the vertex array, so that binding can be cleared afterwards.
        glVertexAttribPointer(attribute, 4, GL_FLOAT, GL_FALSE, ParticleBuffer::kRecordBytes,
                              reinterpret_cast<const void*>(base + attribute * 16));
        glVertexAttribDivisor(attribute, divisor);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void createSide(ParticleBuffer::Side& side, int count) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    side.buffer = gl::Buffer(name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * ParticleBuffer::kRecordBytes, nullptr,
                 GL_DYNAMIC_COPY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    side.instanceVao = makeVertexArray();
    setupAttributes(side.instanceVao.get(), name, 0, 1);
    side.feedbackVao = makeVertexArray();
    setupAttributes(side.feedbackVao.get(), name, 0, 0);
    side.texture = gl::createTexture(GL_TEXTURE_BUFFER);  // bound on the scratch unit
    // The texture is a view of the buffer's storage, not a copy, so it shows each step's results
    // without an upload.
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, name);
}

}  // namespace

bool ParticleBuffer::init(int count) {
    compute = gl::computeAvailableFlag();
    capacity = count;
    createSide(sides[0], count);
    if (compute) {
        // Emptied so that a side from an earlier init with another count is not reused; simulate
        // makes it again when needed.
        sides[1] = Side{};
    } else {
        createSide(sides[1], count);
    }
    current = 0;
    return true;
}

void ParticleBuffer::simulate(GLuint program, int count) {
    if (count < 1) return;
    glUseProgram(program);
    if (compute) {
        // A program that reads other particles has the previous step's block; it writes the other side.
        const bool pingPong = glGetProgramResourceIndex(program, GL_SHADER_STORAGE_BLOCK, "ParticleSource") !=
                              GL_INVALID_INDEX;
        // Sized by capacity rather than this step's count, since later steps may cover more
        // particles.
        if (pingPong && !sides[1].buffer) createSide(sides[1], capacity);
        const Side& source = sides[static_cast<std::size_t>(current)];
        const Side& target = pingPong ? sides[static_cast<std::size_t>(1 - current)] : source;
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, target.buffer.get());
        if (pingPong) glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, source.buffer.get());
        // Rounds up so that a partly filled last group still runs: 1000 particles give 1255 / 256
        // = 4 groups.
        glDispatchCompute(static_cast<GLuint>((count + kWorkGroup - 1) / kWorkGroup), 1, 1);
        // Shader writes are not ordered against later reads by themselves; the three bits cover
        // drawing by attributes, buffer-texture reads and the next step's storage access.
        glMemoryBarrier(GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT |
                        GL_SHADER_STORAGE_BARRIER_BIT);
        if (pingPong) {
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, 0);
            current = 1 - current;
        }
        return;
    }
    const Side& source = sides[static_cast<std::size_t>(current)];
    const Side& target = sides[static_cast<std::size_t>(1 - current)];
    glBindVertexArray(source.feedbackVao.get());
    gl::bindTextureUnit(kSourceUnit, source.texture.get());
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, target.buffer.get());
    // The vertex shader's captured outputs are the whole result, so nothing is rasterized.
    glEnable(GL_RASTERIZER_DISCARD);
    glBeginTransformFeedback(GL_POINTS);
    glDrawArrays(GL_POINTS, 0, count);
    glEndTransformFeedback();
    glDisable(GL_RASTERIZER_DISCARD);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
    glBindVertexArray(0);
    // Flipped only after the capture, so current names the side just written.
    current = 1 - current;
}

GLuint ParticleBuffer::drawVao(int first) {
    Side& side = sides[static_cast<std::size_t>(current)];
    if (!side.offsetVao) side.offsetVao = makeVertexArray();
    // Each side remembers its own offset, so alternating sides with an unchanged first does not
    // set the attributes again.
    if (side.offsetFirst != first) {
        setupAttributes(side.offsetVao.get(), side.buffer.get(), first, 1);
        side.offsetFirst = first;
    }
    return side.offsetVao.get();
}

void ParticleBuffer::drawQuads(int first, int count) {
    if (count < 1) return;
    bindForDrawing();
    for (int done = 0; done < count; done += kQuadRun) {
        const int run = std::min(kQuadRun, count - done);
        // The base vertex is included in gl_VertexID, which lets every run share the same indices.
        // With first = 100 and count = 20000, the runs are 16384 particles from vertex 400 and
        // 3616 from vertex 65936.
        glDrawElementsBaseVertex(GL_TRIANGLES, 6 * run, GL_UNSIGNED_SHORT, nullptr, 4 * (first + done));
    }
}

void ParticleBuffer::drawPoints(int first, int count) {
    if (count < 1) return;
    bindForDrawing();
    glDrawArrays(GL_POINTS, first, count);
}

void ParticleBuffer::drawTriangles(int first, int count) {
    if (count < 1) return;
    bindForDrawing();
    glDrawArrays(GL_TRIANGLES, 3 * first, 3 * count);
}

void ParticleBuffer::bindForDrawing() {
    if (!quadVao) {
        quadVao = makeVertexArray();
        std::vector<GLushort> indices(static_cast<std::size_t>(6 * kQuadRun));
        for (std::size_t k = 0; k < static_cast<std::size_t>(kQuadRun); ++k) {
            // The last quad starts at 4 * 16383 = 65532 and ends at 65535, the largest 16-bit
            // index.
            const auto v = static_cast<GLushort>(4 * k);
            const std::array<GLushort, 6> quad = {v, static_cast<GLushort>(v + 1), static_cast<GLushort>(v + 2),
                                                  static_cast<GLushort>(v + 2), static_cast<GLushort>(v + 1),
                                                  static_cast<GLushort>(v + 3)};
            std::copy(quad.begin(), quad.end(), indices.begin() + static_cast<std::ptrdiff_t>(6 * k));
        }
        GLuint name = 0;
        glGenBuffers(1, &name);
        quadIndices = gl::Buffer(name);
        glBindVertexArray(quadVao.get());
        // The element buffer binding belongs to the bound vertex array, so quadVao must be bound
        // first and keeps the indices for later draws.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLushort)),
                     indices.data(), GL_STATIC_DRAW);
    }
    glBindVertexArray(quadVao.get());
    gl::bindTextureUnit(kDrawUnit, currentSide().texture.get());
}

}  // namespace velm
