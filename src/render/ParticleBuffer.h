// A set of GPU particles (48-byte records: position, velocity, colour) that a simulation program
// advances one step at a time without the CPU touching them: in place in a shader-storage buffer with
// compute shaders (from one buffer into the other when the program reads other particles), or by
// transform feedback between two buffers that swap roles each step on OpenGL 4.1. The current side's
// buffer is drawn as vertex attributes 0, 1, 2, per instance or per vertex, or read by gl_VertexID
// from its buffer texture (drawQuads, drawPoints).
#pragma once

#include "render/Gl.h"

#include <array>

namespace velm {

class ParticleBuffer {
public:
    struct Side {
        gl::Buffer buffer;            // count x 48 bytes
        gl::VertexArray instanceVao;  // attributes 0..2 with divisor 1, for instanced drawing
        gl::VertexArray feedbackVao;  // the same with divisor 0: the transform-feedback step's input and
                                      // one vertex per particle for point sprites
        gl::Texture texture;          // RGBA32F buffer texture over buffer: the transform-feedback step's
                                      // source and what drawQuads and drawPoints read
        gl::VertexArray offsetVao;    // made by drawVao, starting at particle offsetFirst
        int offsetFirst = -1;         // -1 before the first drawVao
    };

    static constexpr int kRecordBytes = 48;
    static constexpr int kWorkGroup = 256;
    static constexpr GLuint kDrawUnit = 7;

    // Creates the buffers for count particles, choosing the path by gl::computeAvailableFlag(); the
    // contents are undefined until the first step with the restart flag. Always true.
    bool init(int count);
    // One step of the first count particles (nothing below 1); the caller has bound its SimBlock to
    // uniform binding 1 and any textures the program reads.
    void simulate(GLuint program, int count);
    // A vertex array of the current side whose instance 0 is particle `first`.
    GLuint drawVao(int first);
    // Draws particles first .. first + count - 1 of the current side without instancing, with the used
    // program reading them from the buffer texture on unit kDrawUnit by gl_VertexID: as quads, two
    // triangles over vertices 4k .. 4k + 3 of particle k (in the particles' order), or as one point
    // each. Leaves the particles' vertex array bound.
    void drawQuads(int first, int count);
    void drawPoints(int first, int count);
    // The same with one triangle per particle, vertices 3k .. 3k + 2.
    void drawTriangles(int first, int count);

    const Side& currentSide() const { return sides[static_cast<std::size_t>(current)]; }

    std::array<Side, 2> sides;  // side 1: on the transform-feedback path, and with compute once a program
                                // that reads other particles steps (made then)
    int current = 0;            // side holding the newest particles
    bool compute = true;        // copied from the compute switch at init
    int capacity = 0;           // particles per side, as given to init
    gl::VertexArray quadVao;    // no attributes; the quads' 16-bit index buffer (made by the first draw)
    gl::Buffer quadIndices;

private:
    void bindForDrawing();
};

}  // namespace velm
