/*
 * Builds GL programs from shader texts in a resource table. Assembling finds the text, converts it
 * for the simulation path in use and collects the bindings its headers and body declare; compiling
 * puts a version prefix and the headers in front; linking joins the stages and only then applies
 * the bindings, since they need a finished program. Simulations run as compute where that is
 * available and otherwise as a vertex stage with transform feedback, so the compute flag must be
 * set before the first build or check. Failures are logged and come back as an empty optional or
 * false.
 */
#include "render/ShaderAssembly.h"

#include "core/Log.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace velm {
namespace {

constexpr std::string_view kCommonPath = "shaders/common.glsl";
constexpr std::string_view kParticleSimPath = "shaders/particle_sim.glsl";
// The leading line break closes a header that ends without one; the directive makes compile errors
// count from the first line of the stage's own text.
constexpr std::string_view kLineReset = "\n#line 1\n";

// Compute asks for 4.30 only: compute is switched on for any OpenGL 4.3 context, and the sources
// use nothing newer (their 4.50-style qualifiers are rewritten anyway).
constexpr std::string_view kVertexPrefix = "#version 410 core\n#define VELM_VERTEX\n";
constexpr std::string_view kFragmentPrefix = "#version 410 core\n#define VELM_FRAGMENT\n";
constexpr std::string_view kComputePrefix = "#version 430 core\n#define VELM_COMPUTE\n";
constexpr std::string_view kPingPongPrefix = "#version 430 core\n#define VELM_COMPUTE\n#define VELM_PING_PONG\n";
constexpr std::string_view kTransformPrefix = "#version 410 core\n#define VELM_VERTEX\n#define VELM_TRANSFORM\n";

// The capture is interleaved, so this order is also the order of the values in each vertex record
// of the feedback buffer.
constexpr std::array<const char*, 3> kFeedbackVaryings = {"tfPos", "tfVel", "tfColor"};

std::string_view prefixOf(Stage stage) {
    switch (stage) {
        case Stage::Vertex: return kVertexPrefix;
        case Stage::Fragment: return kFragmentPrefix;
        case Stage::Compute: return kComputePrefix;
        case Stage::Transform: return kTransformPrefix;
    }
    return kVertexPrefix;
}

// Transform lands in the default case because transform feedback captures the output of an
// ordinary vertex shader.
GLenum shaderTypeOf(Stage stage) {
    switch (stage) {
        case Stage::Fragment: return GL_FRAGMENT_SHADER;
        case Stage::Compute: return GL_COMPUTE_SHADER;
        default: return GL_VERTEX_SHADER;
    }
}

// A view without a copy: the resource bytes must outlive it, and no terminator is promised.
std::string_view asText(std::span<const std::uint8_t> data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// Rewrites one header (absent = empty) and adds its bindings to the compiled stage.
std::string rewriteInto(std::string_view text, std::vector<ShaderBinding>& bindings) {
    ShaderLayout layout = extractShaderLayout(text);
    bindings.insert(bindings.end(), layout.bindings.begin(), layout.bindings.end());
    return std::move(layout.source);
}

// The info log of a shader or program, read with the matching pair of GL calls.
std::string infoLog(GLuint object, PFNGLGETSHADERIVPROC getParameter, PFNGLGETSHADERINFOLOGPROC getLog) {
    GLint length = 0;
    getParameter(object, GL_INFO_LOG_LENGTH, &length);
    // At least one byte, so the log call has room for its terminator even when the reported length
    // is 0.
    std::string text(static_cast<std::size_t>(std::max(length, 1)), '\0');
    getLog(object, static_cast<GLsizei>(text.size()), nullptr, text.data());
    // The reported length includes the terminator; cutting at the first zero keeps it out of the
    // log message.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Kind 2 ties a uniform block to a binding point and kind 1 stores a fixed integer in a uniform.
// Other kinds note the uniform's location under its declared number. Names the linker dropped as
// inactive are no error.
void applyBinding(GLuint program, const ShaderBinding& binding, std::vector<GLint>& locations) {
    switch (binding.kind) {
        case 2: {
            const GLuint index = glGetUniformBlockIndex(program, binding.name.c_str());
            if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, static_cast<GLuint>(binding.value));
            break;
        }
        case 1: {
            const GLint location = glGetUniformLocation(program, binding.name.c_str());
            // Sets the value on the named program directly, so the program bound at the moment
            // stays as it is.
            if (location >= 0) glProgramUniform1i(program, location, binding.value);
            break;
        }
        default: {
            const auto slot = static_cast<std::size_t>(binding.value);
            // Gaps hold -1, a location that GL's uniform calls silently ignore: number 5 on an
            // empty table makes six entries, 0 to 4 of them -1.
            if (locations.size() <= slot) locations.resize(slot + 1, -1);
            locations[slot] = glGetUniformLocation(program, binding.name.c_str());
            break;
        }
    }
}

std::optional<gl::Program> buildPair(ResourceTable table, std::string_view vertexPath,
                                     std::string_view fragmentPath) {
    const std::optional<detail::Compiled> vertex = detail::compile(table, Stage::Vertex, vertexPath);
    const std::optional<detail::Compiled> fragment = detail::compile(table, Stage::Fragment, fragmentPath);
    // Tested only after both stages were compiled, so one build logs the errors of both.
    if (!vertex || !fragment) return std::nullopt;
    const std::array<const detail::Compiled*, 2> shaders = {&*vertex, &*fragment};
    return detail::link(shaders, fragmentPath, false);
}

// One source serves both paths: the flag picks the stage to compile and, in step with it, whether
// linking sets up the feedback capture.
std::optional<gl::Program> buildSimulation(ResourceTable table, std::string_view path) {
    const bool compute = gl::computeAvailableFlag();
    const std::optional<detail::Compiled> stage =
        detail::compile(table, compute ? Stage::Compute : Stage::Transform, path);
    if (!stage) return std::nullopt;
    const std::array<const detail::Compiled*, 1> shaders = {&*stage};
    return detail::link(shaders, path, !compute);
}

}  // namespace

namespace detail {

void ShaderDeleter::operator()(GLuint name) const {
    glDeleteShader(name);
}

// Fails only when the stage's own text is missing or empty; an absent header just adds nothing.
// The bindings are gathered in the order common header, particle header, body.
std::optional<Assembled> assemble(ResourceTable table, Stage stage, std::string_view path) {
    const std::span<const std::uint8_t> data = findResource(table, path);
    if (data.empty()) {
        log::error("Shader-Ressource fehlt: {}", path);
        return std::nullopt;
    }
    Assembled assembled;
    assembled.common = rewriteInto(asText(findResource(table, kCommonPath)), assembled.bindings);
    const bool simulation = stage == Stage::Compute || stage == Stage::Transform;
    assembled.particle =
        simulation ? rewriteInto(asText(findResource(table, kParticleSimPath)), assembled.bindings) : std::string();
    // Empty when the conversion does not apply; the compute text is then used unchanged, and
    // without the ping-pong define.
    const std::optional<std::string> pingPong =
        stage == Stage::Compute ? toPingPongCompute(asText(data)) : std::nullopt;
    const std::string body = stage == Stage::Transform ? toTransformFeedback(asText(data))
                             : pingPong               ? *pingPong
                                                      : std::string(asText(data));
    // Runs after the conversion, so the bindings are taken from the text that is really compiled.
    assembled.source = rewriteInto(body, assembled.bindings);
    assembled.pingPong = pingPong.has_value();
    return assembled;
}

std::optional<Compiled> compile(ResourceTable table, Stage stage, std::string_view path) {
    std::optional<Assembled> assembled = assemble(table, stage, path);
    if (!assembled) return std::nullopt;
    Compiled compiled;
    compiled.bindings = std::move(assembled->bindings);
    const std::string_view prefix = assembled->pingPong ? kPingPongPrefix : prefixOf(stage);
    // The prefix has to come first because GLSL allows nothing but comments and white space before
    // the version line. Its defines are thereby visible to both headers and the body.
    const std::array<std::string_view, 6> pieces = {prefix, assembled->common, "\n", assembled->particle,
                                                    kLineReset, assembled->source};
    std::array<const GLchar*, 6> strings{};
    std::array<GLint, 6> lengths{};
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        // An empty view may carry a null pointer, so GL gets a valid empty string instead, with
        // length 0.
        strings[k] = pieces[k].empty() ? "" : pieces[k].data();
        // Explicit lengths are needed because the pieces are views and need not end in a zero.
        lengths[k] = static_cast<GLint>(pieces[k].size());
    }
    compiled.shader = gl::Handle<ShaderDeleter>(glCreateShader(shaderTypeOf(stage)));
    const GLuint shader = compiled.shader.get();
    glShaderSource(shader, static_cast<GLsizei>(strings.size()), strings.data(), lengths.data());
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        log::error("Shader {} kompiliert nicht:\n{}", path, infoLog(shader, glGetShaderiv, glGetShaderInfoLog));
        return std::nullopt;
    }
    return compiled;
}

// The compiled stages stay owned by the caller and can be dropped once this returns. The name only
// serves the log.
std::optional<gl::Program> link(std::span<const Compiled* const> shaders, std::string_view name,
                                bool transformFeedback) {
    gl::Program program(glCreateProgram());
    const GLuint id = program.get();
    for (const Compiled* shader : shaders) glAttachShader(id, shader->shader.get());
    if (transformFeedback) {
        // Captured outputs take effect at the next link, so they must be named before it.
        glTransformFeedbackVaryings(id, static_cast<GLsizei>(kFeedbackVaryings.size()), kFeedbackVaryings.data(),
                                    GL_INTERLEAVED_ATTRIBS);
    }
    glLinkProgram(id);
    // Detached even when linking failed: a shader still attached would live on after its handle
    // deletes it.
    for (const Compiled* shader : shaders) glDetachShader(id, shader->shader.get());
    GLint ok = GL_FALSE;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        log::error("Programm {} linkt nicht:\n{}", name, infoLog(id, glGetProgramiv, glGetProgramInfoLog));
        return std::nullopt;  // the handle drops any registry entry and deletes the program
    }
    std::vector<GLint> locations;
    for (const Compiled* shader : shaders) {
        // Stages are applied in order, so where two declare the same number or name, the later one
        // decides.
        for (const ShaderBinding& binding : shader->bindings) applyBinding(id, binding, locations);
    }
    // Stored under the GL name only after a successful link, replacing whatever that name held
    // before.
    gl::detail::uniformTables()[id] = std::move(locations);
    return program;
}

}  // namespace detail

// Starts as the built-in entries and is handed out by reference, so assigning to it redirects
// every later build and check that names no table of its own.
ResourceTable& programSources() {
    static ResourceTable table = kEntries;
    return table;
}

std::optional<gl::Program> buildProgram(std::string_view vertexPath, std::string_view fragmentPath) {
    return buildPair(programSources(), vertexPath, fragmentPath);
}

std::optional<gl::Program> buildComputeProgram(std::string_view path) {
    return buildSimulation(programSources(), path);
}

std::optional<gl::Program> buildProgram(ResourceTable table, std::string_view vertexPath,
                                        std::string_view fragmentPath) {
    return buildPair(table, vertexPath, fragmentPath);
}

std::optional<gl::Program> buildComputeProgram(ResourceTable table, std::string_view path) {
    return buildSimulation(table, path);
}

// Assembles without compiling, so true means the texts were found, not that they are valid GLSL.
bool checkProgramSources(std::string_view vertexPath, std::string_view fragmentPath) {
    // Both stages, so both missing sources reach the log.
    const bool vertex = detail::assemble(programSources(), Stage::Vertex, vertexPath).has_value();
    const bool fragment = detail::assemble(programSources(), Stage::Fragment, fragmentPath).has_value();
    return vertex && fragment;
}

bool checkComputeSources(std::string_view path) {
    // The same choice as in the real build, so the conversion that will be used is the one tried
    // here.
    const Stage stage = gl::computeAvailableFlag() ? Stage::Compute : Stage::Transform;
    return detail::assemble(programSources(), stage, path).has_value();
}

}  // namespace velm
