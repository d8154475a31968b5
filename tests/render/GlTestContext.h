// The GL tests' shared hidden window and small read-back helpers.
#pragma once

#include "render/Gl.h"
#include "render/GlContext.h"
#include "render/Resources.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velm::test {

// Test-only shaders ("tests/<file>") with a stand-in frame header as "shaders/common.glsl".
extern const ResourceTable kTestEntries;

// The process's hidden 4.1 core context, opened on first use; null when no display answers.
GlContext* glTestContext();

// Restores the compute switch when a test changes it.
class ComputeSwitch {
public:
    explicit ComputeSwitch(bool on) { gl::computeAvailableFlag() = on; }
    ~ComputeSwitch() { gl::computeAvailableFlag() = saved_; }
    ComputeSwitch(const ComputeSwitch&) = delete;
    ComputeSwitch& operator=(const ComputeSwitch&) = delete;

private:
    bool saved_ = gl::computeAvailableFlag();  // value before the test
};

// A colour target (RGBA8 unless asked otherwise) to draw into and read back from.
struct ColorTarget {
    gl::Texture texture;
    gl::Framebuffer framebuffer;
    int width = 0;
    int height = 0;
};
ColorTarget makeColorTarget(int width, int height, GLenum format = GL_RGBA8);
// One draw of three vertices without attributes (the full-screen triangle) with program.
void drawFullScreenTriangle(GLuint program);
// Pixels of the bound read framebuffer's colour attachment 0, RGBA8, bottom row first.
std::vector<std::uint8_t> readPixels(GLuint framebuffer, int width, int height);
// Bytes of a buffer object.
std::vector<float> readBuffer(GLuint buffer, std::size_t floats);

class GlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(glTestContext(), nullptr) << "no OpenGL 4.1 context (is DISPLAY set?)";
    }
    void TearDown() override {
        if (glTestContext() != nullptr) {
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
    }
};

}  // namespace velm::test
