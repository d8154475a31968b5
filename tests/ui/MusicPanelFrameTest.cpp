// The music panel inside the interface object on the test display: key M opens and closes it, it is
// drawn only while the controls are visible, and fading out leaves its open flag and tab as they were.
#include <gtest/gtest.h>

#include "UiHarness.h"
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

}  // namespace
}  // namespace velm
