// Text rewriting that lets shaders written in GLSL 4.50 style (explicit binding and location on
// uniforms, simulations as compute shaders over particles[]) also compile as GLSL 4.10: the layout
// entries are taken out and returned for the program builder to apply after linking, and a particle
// compute shader becomes the body of a transform-feedback vertex shader. Pure functions, no GL.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

struct ShaderBinding {
    int kind = 0;      // 0 plain uniform with a location, 1 sampler with a binding, 2 uniform block with a binding
    std::string name;  // uniform, sampler or block name as written (arrays without their brackets)
    int value = 0;     // declared location or binding, 0 or more

    friend bool operator==(const ShaderBinding&, const ShaderBinding&) = default;
};

struct ShaderLayout {
    std::string source;                  // the text with binding and location entries removed
    std::vector<ShaderBinding> bindings; // in declaration order
};

// Removes binding/location entries from the layout qualifiers of uniform declarations (outside
// comments) and records them. Only text inside a line changes, so line numbers stay the same.
ShaderLayout extractShaderLayout(std::string_view source);

// Turns a particle compute shader into a vertex-shader body for transform feedback: the invocation
// index becomes the vertex id, main becomes simMain, particles[i] the current particle gParticle and
// any other particles[expr] a read through particleAt(expr).
std::string toTransformFeedback(std::string_view source);

// A particle compute shader that reads other particles than its own, as the body of a compute step
// from one buffer into another (main becomes simMain, particles[i] gParticle, any other particles[expr]
// particleAt(expr)), so that every read sees the particles of the step before, however the invocations
// interleave. Nothing for a shader that reads only its own particle: it stays a step in place.
std::optional<std::string> toPingPongCompute(std::string_view source);

}  // namespace velm
