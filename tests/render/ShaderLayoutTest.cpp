// The layout rewriter and the transform-feedback converter on the cases shader authors rely on.
#include "render/ShaderLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velm {

// Checks two text transformations of GLSL source by comparing whole strings. extractShaderLayout()
// takes binding and location numbers out of uniform declarations and returns them as a list beside
// the cleaned source; toTransformFeedback() and toPingPongCompute() rewrite access to the particle
// array. The printer lets a failed comparison show readable bindings, and it stands outside the
// unnamed namespace so that argument-dependent lookup finds it next to ShaderBinding.
void PrintTo(const ShaderBinding& b, std::ostream* os) {
    *os << "{" << b.kind << ", " << b.name << ", " << b.value << "}";
}

namespace {

// One source text with the exact text and the bindings expected from it. In the cases, kind 0
// stands for a uniform's location, 1 for a sampler's binding and 2 for a uniform block's binding.
struct LayoutCase {
    std::string input;
    std::string output;
    std::vector<ShaderBinding> bindings;
};

TEST(ShaderLayout, RewritesUniformQualifiersAndRecordsTheirBindings) {
    // Both qualifiers are removed even when nothing can be recorded, as with a value that is no
    // plain number, a negative one or a missing name. Other qualifiers such as std140 stay, and an
    // emptied layout() disappears together with its brackets. If location and binding both occur,
    // the location is recorded; if binding occurs twice, the last value counts, so 1 and 5 give 5.
    const std::vector<LayoutCase> cases = {
        {"layout(std140, binding = 0) uniform FrameBlock {", "layout(std140) uniform FrameBlock {",
         {{2, "FrameBlock", 0}}},
        {"layout(binding = 11) uniform sampler2D uCoverArt;", "uniform sampler2D uCoverArt;", {{1, "uCoverArt", 11}}},
        {"layout(binding = 7) uniform samplerBuffer uParticleSource;", "uniform samplerBuffer uParticleSource;",
         {{1, "uParticleSource", 7}}},
        {"layout(binding = 3) uniform usampler2D uIds;", "uniform usampler2D uIds;", {{1, "uIds", 3}}},
        {"layout(location = 3) uniform vec4 uBellA[12];", "uniform vec4 uBellA[12];", {{0, "uBellA", 3}}},
        {"layout ( binding=2 , std140 ) uniform Blk{", "layout(std140) uniform Blk{", {{2, "Blk", 2}}},
        {"layout(binding = x) uniform sampler2D uTex;", "uniform sampler2D uTex;", {}},
        {"layout(binding = 2) uniform sampler2D;", "uniform sampler2D;", {}},
        {"layout(location = 1, binding = 4) uniform float uBoth;", "uniform float uBoth;", {{0, "uBoth", 1}}},
        {"layout(location=2)\tuniform  float uTab;", "uniform  float uTab;", {{0, "uTab", 2}}},
        {"layout(std140, binding = 1, row_major) uniform B {", "layout(std140, row_major) uniform B {", {{2, "B", 1}}},
        {"layout(binding = 1, binding = 5) uniform sampler1D uTwice;", "uniform sampler1D uTwice;", {{1, "uTwice", 5}}},
        {"layout(binding = -1) uniform sampler1D uNeg;", "uniform sampler1D uNeg;", {}},
        // Not uniform declarations, or not at a token boundary: unchanged.
        {"layout(location = 0) in vec4 aPos;", "layout(location = 0) in vec4 aPos;", {}},
        {"layout(std430, binding = 0) buffer ParticleBlock {", "layout(std430, binding = 0) buffer ParticleBlock {", {}},
        {"layout(local_size_x = 256) in;", "layout(local_size_x = 256) in;", {}},
        {"mylayout(binding = 1) uniform sampler2D a;", "mylayout(binding = 1) uniform sampler2D a;", {}},
        {"layout(binding = 1) uniformity x;", "layout(binding = 1) uniformity x;", {}},
        {"// layout(location = 3) uniform float a;", "// layout(location = 3) uniform float a;", {}},
        {"/* layout(binding = 2) uniform sampler2D b; */ float c;",
         "/* layout(binding = 2) uniform sampler2D b; */ float c;", {}},
        {"/* open comment layout(binding = 2) uniform sampler2D b;",
         "/* open comment layout(binding = 2) uniform sampler2D b;", {}},
        {"layout(binding = 1", "layout(binding = 1", {}},
        {"", "", {}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.input);
        const ShaderLayout layout = extractShaderLayout(c.input);
        EXPECT_EQ(layout.source, c.output);
        // Compares the complete list, so an extra entry or a different order fails as well.
        EXPECT_EQ(layout.bindings, c.bindings);
    }
}

TEST(ShaderLayout, KeepsLineNumbersAndDeclarationOrder) {
    // The declarations stand inside an #ifdef whose macro is not defined here, and they are still
    // recorded: conditions are not evaluated. The number 9 in the trailing comment must not appear
    // in the list.
    const std::string source =
        "#ifdef VELM_FRAGMENT // comment with layout(binding = 9) uniform sampler2D no;\n"
        "layout(binding = 3) uniform sampler2D uA;\n"
        "layout(location = 0) uniform float uB;\n"
        "layout(std140, binding = 1) uniform Sim {\n"
        "  vec4 x;\n"
        "};\n"
        "#endif\n";
    const ShaderLayout layout = extractShaderLayout(source);
    // As many newlines must come out as went in, or line numbers in compiler messages would no
    // longer match the source.
    EXPECT_EQ(std::count(layout.source.begin(), layout.source.end(), '\n'), 7);
    EXPECT_EQ(layout.bindings,
              (std::vector<ShaderBinding>{{1, "uA", 3}, {0, "uB", 0}, {2, "Sim", 1}}));
}

TEST(ShaderLayout, ConvertsComputeShadersForTransformFeedback) {
    // The index i alone means the invocation's own particle and becomes gParticle; another index
    // becomes a call of particleAt(). Brackets are matched, so the inner ] of idx[k] does not end
    // the index, and an unclosed one leaves the text alone. The match is textual: "void main"
    // needs exactly one space, and comments are converted too, unlike in the layout rewriter.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"uint i = gl_GlobalInvocationID.x;", "uint i = uint(gl_VertexID);"},
        {"void main() {", "void simMain() {"},
        {"void  main() {", "void  main() {"},
        {"p = particles [ i ];", "p = gParticle;"},
        {"particles[i].pos = v;", "gParticle.pos = v;"},
        {"q = particles[j].pos;", "q = particleAt(j).pos;"},
        {"q = particles[ idx[k] + 1 ];", "q = particleAt(idx[k] + 1);"},
        {"q = my_particles[i];", "q = my_particles[i];"},
        {"q = particlesB[i];", "q = particlesB[i];"},
        {"q = particles[i", "q = particles[i"},
        {"q = particles;", "q = particles;"},
        {"// particles[i] in a comment", "// gParticle in a comment"},
        {"", ""},
    };
    for (const auto& [input, output] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(toTransformFeedback(input), output);
    }
}

// Only a simulation that reads other particles than its own steps from one buffer into another; its
// index stays the compute invocation's.
TEST(ShaderLayout, ConvertsComputeShadersThatReadOtherParticlesForPingPong) {
    // Both accesses use i, so no other particle is read and there is nothing to convert.
    const std::string own = "void main() { uint i = gl_GlobalInvocationID.x; particles[i].pos = particles[i].vel; }";
    EXPECT_EQ(toPingPongCompute(own), std::nullopt);
    // The access at (i + 1u) % n reads a neighbour, which another invocation may be overwriting in
    // the same pass; that is why reading and writing need separate buffers.
    const std::string reading = "void main() {\n    uint i = gl_GlobalInvocationID.x;\n    Particle p = particles[i];\n"
                                "    p.pos = particles[(i + 1u) % n].pos;\n    particles[i] = p;\n}\n";
    const std::string stepping = "void simMain() {\n    uint i = gl_GlobalInvocationID.x;\n"
                                 "    Particle p = gParticle;\n"
                                 "    p.pos = particleAt((i + 1u) % n).pos;\n    gParticle = p;\n}\n";
    EXPECT_EQ(toPingPongCompute(reading), stepping);
}

}  // namespace
}  // namespace velm
