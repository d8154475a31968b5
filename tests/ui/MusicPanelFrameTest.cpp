// The music panel inside the interface object on the test display: key M opens and closes it, it is
// drawn only while the controls are visible, and fading out leaves its open flag and tab as they were.
#include <gtest/gtest.h>

#include "UiHarness.h"
#include "playback/Fixtures.h"
#include "settingswindow/DrawnText.h"
#include "support/TempDir.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>

namespace velm {
namespace {

bool panelDrawn() {
    ImGuiWindow* window = ImGui::FindWindowByName("##library");
    return window != nullptr && window->Active;
}

TEST(MusicPanelFrame, KeyMTogglesThePanelAndTheFadeHidesItWithoutClosingIt) {
    setenv("VELMORIA_RADIO_API", "http://127.0.0.1:9", 1);
    test::TempDir data;
    test::UiHarness harness;
    ASSERT_TRUE(harness.open(640, 400)) << harness.error;
    harness.addMedia(data.path());
    harness.mouseTo(50, 150);  // over the picture, away from the panel and the media bar
    harness.frame();
    EXPECT_FALSE(panelDrawn());

    harness.tap(ImGuiKey_M);
    harness.frame();
    EXPECT_TRUE(harness.ui->musicPanelOpen);
    EXPECT_TRUE(panelDrawn());

    harness.ui->musicPanelRadio = true;
    harness.context.idleSeconds = 100;
    for (int i = 0; i < 60 && harness.ui->controlsAlpha > 0.01f; ++i) harness.frame(0.1f);
    ASSERT_LE(harness.ui->controlsAlpha, 0.01f);
    harness.frame(0.1f);
    EXPECT_FALSE(panelDrawn());
    EXPECT_TRUE(harness.ui->musicPanelOpen);
    EXPECT_TRUE(harness.ui->musicPanelRadio);

    harness.context.idleSeconds = 0;
    harness.tap(ImGuiKey_M);
    harness.frame();
    EXPECT_FALSE(harness.ui->musicPanelOpen);
    EXPECT_FALSE(panelDrawn());
}

// Titles and names come from outside: a "##" in one is drawn like any other characters, not taken as
// the end of a label.
TEST(MusicPanelFrame, QueueRowsShowTitlesWithHashesWhole) {
    setenv("VELMORIA_RADIO_API", "http://127.0.0.1:9", 1);
    test::TempDir data;
    test::TempDir music;
    test::UiHarness harness;
    ASSERT_TRUE(harness.open(640, 400)) << harness.error;
    harness.addMedia(data.path());
    const std::vector<float> silence(48000 * 2, 0.0f);
    for (const char* name : {"Intro ## Reprise.wav", "Take ### Two.wav"}) {
        ASSERT_TRUE(test::writeWav(music.path() / name, silence, 48000, 2));
    }
    ASSERT_EQ(harness.media->addPaths({music.path() / "Intro ## Reprise.wav", music.path() / "Take ### Two.wav"}, false),
              2u);
    harness.mouseTo(50, 150);
    harness.tap(ImGuiKey_M);
    test::DrawnText drawn;
    harness.frame();
    harness.frame();
    ASSERT_TRUE(harness.ui->musicPanelOpen);
    EXPECT_TRUE(drawn.shows("  1   Intro ## Reprise")) << drawn.text();
    EXPECT_TRUE(drawn.shows("  2   Take ### Two")) << drawn.text();
}

}  // namespace
}  // namespace velm
