// The ambilight on a real read-back: a frame drawn red on the left and blue on the right under Xvfb,
// captured by AmbientCapture, lights a frame strip's left LEDs red and its right LEDs blue.
#include <gtest/gtest.h>

#include "light/LightShow.h"
#include "render/AmbientCapture.h"
#include "render/GlTestContext.h"

namespace velm::test {
namespace {

constexpr int kSize = 64;

void drawHalves() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kSize, kSize);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, kSize / 2, kSize);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(kSize / 2, 0, kSize / 2, kSize);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

class LightGlTest : public GlTest {};

TEST_F(LightGlTest, CapturedFrameLightsTheSidesOfTheStrip) {
    StripLayout layout;
    layout.shape = 2;
    layout.sides = {10, 0, 10, 0};
    LightShow show;
    AmbientCapture capture;
    AudioFrame audio;
    int frames = 0;
    bool lit = false;
    // The read-back arrives a few frames late; until then the strip stays dark.
    for (; frames < 10 && !lit; ++frames) {
        drawHalves();
        capture.capture(kSize, kSize);
        glFinish();
        const std::vector<Rgb8>& leds = show.ambient(capture.latest, audio, 20, layout, 1.0f, 0.0f, 0.0f, 10.0f);
        if (capture.latest.width == 0) {
            for (const Rgb8& led : leds) EXPECT_EQ(led, (Rgb8{0, 0, 0}));
            continue;
        }
        lit = true;
        for (int i = 0; i < 10; ++i) EXPECT_EQ(leds[static_cast<size_t>(i)], (Rgb8{255, 0, 0})) << "left LED " << i;
        for (int i = 10; i < 20; ++i) EXPECT_EQ(leds[static_cast<size_t>(i)], (Rgb8{0, 0, 255})) << "right LED " << i;
    }
    EXPECT_TRUE(lit);
    EXPECT_GE(frames, 2) << "the capture has a latency";
    capture.release();
}

}  // namespace
}  // namespace velm::test
