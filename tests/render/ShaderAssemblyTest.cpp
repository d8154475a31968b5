// Shader assembly on a real driver: every shader of the program's table and of the test table
// compiles on both simulation paths, bindings and locations reach the linked program, and failures
// are logged with their German messages and leave nothing behind.
#include "GlTestContext.h"

#include "render/ShaderAssembly.h"

#include <array>
#include <string>
#include <vector>

namespace velm::test {
namespace {

using ::testing::HasSubstr;

class ShaderAssemblyTest : public GlTest {};

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Compiles every .vert, .frag and .comp of a table; simulations as compute and as transform feedback.
void compileEveryShader(ResourceTable table, std::string_view folder, bool compute) {
    for (const ResourceEntry& entry : table) {
        const std::string_view name(entry.name, entry.nameLength);
        if (!name.starts_with(folder) || name.find("broken") != std::string_view::npos) continue;
        SCOPED_TRACE(std::string(name));
        std::vector<Stage> stages;
        if (endsWith(name, ".vert")) stages = {Stage::Vertex};
        if (endsWith(name, ".frag")) stages = {Stage::Fragment};
        if (endsWith(name, ".comp")) stages = {compute ? Stage::Compute : Stage::Transform};
        for (const Stage stage : stages) EXPECT_TRUE(detail::compile(table, stage, name).has_value());
    }
}

TEST_F(ShaderAssemblyTest, EveryShaderCompilesOnTheComputePath) {
    ASSERT_TRUE(glTestContext()->hasCompute());
    compileEveryShader(kEntries, "shaders/", true);
    compileEveryShader(kTestEntries, "tests/", true);
}

TEST_F(ShaderAssemblyTest, EveryShaderCompilesOnTheTransformFeedbackPath) {
    compileEveryShader(kEntries, "shaders/", false);
    compileEveryShader(kTestEntries, "tests/", false);
}

TEST_F(ShaderAssemblyTest, BindingsAndDeclaredLocationsReachTheProgram) {
    std::optional<gl::Program> program = buildProgram(kTestEntries, "tests/texture.vert", "tests/texture.frag");
    ASSERT_TRUE(program.has_value());
    const GLuint id = program->get();
    EXPECT_GE(gl::uniformLocation(id, 2), 0);   // uTint
    EXPECT_EQ(gl::uniformLocation(id, 5), -1);  // declared but unused, so removed by the linker
    EXPECT_EQ(gl::uniformLocation(id, 6), -1);
    EXPECT_EQ(gl::uniformLocation(id, 3), -1);  // never declared
    GLint unit = -1;
    glGetUniformiv(id, glGetUniformLocation(id, "uPicture"), &unit);
    EXPECT_EQ(unit, 3);

    // The frame block of the header is bound to point 0 in every program that uses it.
    std::optional<gl::Program> sim = [] {
        ComputeSwitch tf(false);
        return buildComputeProgram(kTestEntries, "tests/step.comp");
    }();
    ASSERT_TRUE(sim.has_value());
    GLint point = -1;
    glGetActiveUniformBlockiv(sim->get(), glGetUniformBlockIndex(sim->get(), "FrameBlock"), GL_UNIFORM_BLOCK_BINDING,
                              &point);
    EXPECT_EQ(point, 0);
    glGetActiveUniformBlockiv(sim->get(), glGetUniformBlockIndex(sim->get(), "SimBlock"), GL_UNIFORM_BLOCK_BINDING,
                              &point);
    EXPECT_EQ(point, 1);

    const GLuint name = program->get();
    program.reset();
    EXPECT_EQ(gl::detail::uniformTables().count(name), 0u);
}

TEST_F(ShaderAssemblyTest, TransformFeedbackProgramCapturesThreeOutputsInOrder) {
    ComputeSwitch tf(false);
    std::optional<gl::Program> program = buildComputeProgram(kTestEntries, "tests/step.comp");
    ASSERT_TRUE(program.has_value());
    GLint count = 0;
    glGetProgramiv(program->get(), GL_TRANSFORM_FEEDBACK_VARYINGS, &count);
    ASSERT_EQ(count, 3);
    const std::array<std::string, 3> expected = {"tfPos", "tfVel", "tfColor"};
    for (GLuint k = 0; k < 3; ++k) {
        char name[32] = {};
        GLsizei size = 0;
        GLenum type = 0;
        glGetTransformFeedbackVarying(program->get(), k, sizeof name, nullptr, &size, &type, name);
        EXPECT_EQ(name, expected[k]);
        EXPECT_EQ(type, static_cast<GLenum>(GL_FLOAT_VEC4));
    }
    GLint mode = 0;
    glGetProgramiv(program->get(), GL_TRANSFORM_FEEDBACK_BUFFER_MODE, &mode);
    EXPECT_EQ(mode, GL_INTERLEAVED_ATTRIBS);
}

TEST_F(ShaderAssemblyTest, MissingSourceAndCompileErrorAreBothLogged) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(buildProgram(kTestEntries, "tests/missing.vert", "tests/broken.frag").has_value());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr("[fehler] Shader-Ressource fehlt: tests/missing.vert\n"));
    EXPECT_THAT(log, HasSubstr("[fehler] Shader tests/broken.frag kompiliert nicht:\n"));
    // Line numbers count from the source file's own first line, whatever the headers hold.
    EXPECT_THAT(log, HasSubstr("0:12("));
}

TEST_F(ShaderAssemblyTest, NamesAreMatchedExactly) {
    for (const char* path : {"./tests/texture.vert", "tests/Texture.vert", "tests/texture.vert "}) {
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(detail::compile(kTestEntries, Stage::Vertex, path).has_value());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string("[fehler] Shader-Ressource fehlt: ") + path + "\n");
    }
}

TEST_F(ShaderAssemblyTest, LinkErrorIsLoggedAndLeavesNoProgram) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(buildProgram(kTestEntries, "tests/texture.vert", "tests/unresolved.frag").has_value());
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("[fehler] Programm tests/unresolved.frag linkt nicht:\n"));
}

}  // namespace
}  // namespace velm::test
