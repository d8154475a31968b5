// Loading the OpenGL entry points, with and without the imitation of a 4.1 driver, on the test
// display's context (which offers more than 4.3).
#include "app/GlLoader.h"

#include <gtest/gtest.h>

#include "render/GlContext.h"

#include <glad/gl.h>

#include <string>

namespace velm {
namespace {

std::string versionText() {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return text != nullptr ? text : "";
}

TEST(GlLoaderTest, Gl41ImitationLeavesTheNewerEntryPointsUnloaded) {
    GlContext context;  // loads every entry point the driver offers
    ASSERT_TRUE(context.open(64, 64, "Velmoria GL loader test")) << context.error;
    ASSERT_TRUE(context.hasCompute()) << "the test needs a driver with OpenGL 4.3";
    ASSERT_NE(glad_glDispatchCompute, nullptr);

    const int version = loadGlEntryPoints(true);
    EXPECT_EQ(GLAD_VERSION_MAJOR(version), 4);
    EXPECT_EQ(GLAD_VERSION_MINOR(version), 1);
    EXPECT_TRUE(versionText().starts_with("4.1 (--gl41, Treiber: ")) << versionText();
    EXPECT_FALSE(GLAD_GL_VERSION_4_2);
    EXPECT_FALSE(GLAD_GL_VERSION_4_3);
    // A path that calls a newer function by mistake must fail here as on a real 4.1 driver.
    EXPECT_EQ(glad_glDispatchCompute, nullptr);
    EXPECT_EQ(glad_glBindImageTexture, nullptr);
    EXPECT_EQ(glad_glTexStorage2D, nullptr);
    EXPECT_NE(glad_glDrawArraysInstanced, nullptr) << "the 4.1 entry points are there";
    EXPECT_NE(glad_glProgramUniform1f, nullptr);

    const int full = loadGlEntryPoints(false);
    EXPECT_GE(GLAD_VERSION_MAJOR(full) * 10 + GLAD_VERSION_MINOR(full), 43);
    EXPECT_NE(glad_glDispatchCompute, nullptr);
}

}  // namespace
}  // namespace velm
