// Builds the program's OpenGL programs from GLSL sources compiled into the resource table. Each stage
// is assembled as version line + stage defines, shaders/common.glsl, shaders/particle_sim.glsl (only
// for simulations) and the source; binding and location qualifiers are taken out before compiling
// (so the sources also compile as GLSL 4.10) and applied after linking. Main thread, context current.
#pragma once

#include "render/Gl.h"
#include "render/Resources.h"
#include "render/ShaderLayout.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

enum class Stage {
    Vertex = 0,
    Fragment = 1,
    Compute = 2,    // a particle simulation as compute shader (OpenGL 4.3)
    Transform = 3,  // the same simulation as vertex shader captured by transform feedback (OpenGL 4.1)
};

// Vertex and fragment shader linked into one program; nothing (and the errors logged) on failure.
// Both stages are always compiled, so both sets of compile errors reach the log.
std::optional<gl::Program> buildProgram(std::string_view vertexPath, std::string_view fragmentPath);
// A particle simulation: a compute program when gl::computeAvailableFlag() is set, otherwise a
// vertex-only program whose outputs tfPos, tfVel, tfColor are captured interleaved.
std::optional<gl::Program> buildComputeProgram(std::string_view path);

// What the builders above do short of compiling: the sources are there and assemble. False (and
// the missing ones logged as the builders log them) otherwise. Lets start-up find a missing source
// of a program that is only built when it is first used.
bool checkProgramSources(std::string_view vertexPath, std::string_view fragmentPath);
bool checkComputeSources(std::string_view path);

// The table the builders above read: the compiled-in resources, unless a test puts another in its
// place (to see a program that does not build fail start-up).
ResourceTable& programSources();

// The same builders on another resource table (its own common.glsl and particle_sim.glsl included).
std::optional<gl::Program> buildProgram(ResourceTable table, std::string_view vertexPath,
                                        std::string_view fragmentPath);
std::optional<gl::Program> buildComputeProgram(ResourceTable table, std::string_view path);

namespace detail {

struct ShaderDeleter {
    void operator()(GLuint name) const;
};

// One compiled stage: the shader object (deleted with this) and the bindings taken out of its
// sources, in the order common.glsl, particle_sim.glsl, source.
struct Compiled {
    gl::Handle<ShaderDeleter> shader;
    std::vector<ShaderBinding> bindings;
};

// One stage's sources as they go to the compiler (after the version line and stage defines), with
// the bindings taken out of them; nothing (and the missing source logged) when the source is absent.
struct Assembled {
    std::string common;
    std::string particle;
    std::string source;
    std::vector<ShaderBinding> bindings;
    bool pingPong = false;  // a simulation that reads other particles steps from one buffer into another
};

std::optional<Assembled> assemble(ResourceTable table, Stage stage, std::string_view path);
std::optional<Compiled> compile(ResourceTable table, Stage stage, std::string_view path);
// Links the shaders in the given order and applies their bindings; the program's declared uniform
// locations go to gl::uniformLocation.
std::optional<gl::Program> link(std::span<const Compiled* const> shaders, std::string_view name,
                                bool transformFeedback);

}  // namespace detail
}  // namespace velm
