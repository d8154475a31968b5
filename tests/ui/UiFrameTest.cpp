// The interface object on the test display: keys and what they change, the mouse's view control,
// the idle fade, the corner buttons, the splash and the donation hint, driven through the GUI's input
// queue frame by frame; and pictures of the interface over a mode, written for a person to look at.
#include <gtest/gtest.h>

#include "UiHarness.h"
#include "playback/Fixtures.h"
#include "core/I18n.h"
#include "scenes/ModeCatalog.h"
#include "support/TempDir.h"
#include "ui/KeyRules.h"
#include "ui/Toasts.h"
#include "support/TestPaths.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace velm {
namespace {

// The tests' coordinates depend on this size. The point (400, 300) has to lie inside the display
// and outside the 200 x 200 window at the top left, and the corner buttons are reached by counting
// back from kWidth.
constexpr int kWidth = 640;
constexpr int kHeight = 400;

// Googletest builds a new fixture for each test, so the harness and the data directory are not
// shared between tests.
class UiFrameTest : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so the tests can use the harness
    // without checking it again. The one frame lets the interface run once before any input
    // arrives.
    void SetUp() override {
        ASSERT_TRUE(harness.open(kWidth, kHeight)) << harness.error;
        harness.frame();
    }

    // Media is opt-in. The rows of the key table that say "without media" rely on SetUp not adding
    // it.
    void withMedia() {
        harness.addMedia(dataDir.path());
        harness.frame();
    }

    // Holds the mouse over a window of the interface's kind at (0, 0), 200 x 200.
    void drawWindowAtTopLeft() {
        // Position and size are set again in each frame and the window has NoMove, so a drag that
        // starts on it cannot carry it along.
        harness.extra = [] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(200, 200));
            ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
            ImGui::TextUnformatted("panel");
            ImGui::End();
        };
        // ImGui finds the hovered window from the windows of the frame before, so the panel must
        // have been drawn once before a test points the mouse at it.
        harness.frame();
    }

    // Declared before the harness and therefore destroyed after it, so the directory outlives the
    // media controller that was given its path.
    test::TempDir dataDir;
    test::UiHarness harness;
};

// For sleepMinutes the idle value is -1, because 0 is a real request: it turns the timer off. A
// new field in UiActions is covered only once it is added here.
bool nothingRequested(const UiActions& actions) {
    return !actions.toggleFullscreen && !actions.screenshot && !actions.openFiles && !actions.openFolder &&
           !actions.trackChanged && !actions.addMusicFolder && !actions.importStations && !actions.exportStations &&
           !actions.installUpdate && actions.dialogText.empty() && actions.sleepMinutes == -1 &&
           !actions.snoozeAlarm && !actions.stopAlarm && !actions.startVideoExport && !actions.cancelVideoExport;
}

TEST_F(UiFrameTest, FramesWithoutInputRequestNothing) {
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(nothingRequested(harness.frame()));
}

// --- Keys --------------------------------------------------------------------------------------

struct KeyCase {
    const char* name;
    ImGuiKey key;
    std::vector<ImGuiKey> modifiers;
    // Runs after the restart's first frame and before the key. A nullptr in the table becomes an
    // empty std::function, which the loop skips.
    std::function<void(test::UiHarness&)> before;
    // Gets the harness as it is after the tap, and the actions which that tap returned.
    std::function<void(const test::UiHarness&, const UiActions&)> check;
};

TEST_F(UiFrameTest, KeysChangeSettingsAndRequestActions) {
    // The checks compare with a fresh Settings object instead of literal values, so most rows
    // survive a change of a default.
    const Settings defaults;
    const std::vector<KeyCase> cases = {
        {"S opens the settings", ImGuiKey_S, {}, nullptr,
         [](auto& h, auto&) { EXPECT_TRUE(h.ui->settingsOpen); }},
        {"F1 closes open settings", ImGuiKey_F1, {}, [](auto& h) { h.ui->settingsOpen = true; },
         [](auto& h, auto&) { EXPECT_FALSE(h.ui->settingsOpen); }},
        {"V opens the mode menu", ImGuiKey_V, {}, nullptr, [](auto& h, auto&) { EXPECT_TRUE(h.ui->modeMenuOpen); }},
        {"F11 toggles full screen", ImGuiKey_F11, {}, nullptr,
         [](auto&, auto& a) { EXPECT_TRUE(a.toggleFullscreen); }},
        {"F12 takes a screenshot", ImGuiKey_F12, {}, nullptr, [](auto&, auto& a) { EXPECT_TRUE(a.screenshot); }},
        {"Ctrl+Shift+S takes a screenshot and nothing else", ImGuiKey_S, {ImGuiMod_Ctrl, ImGuiMod_Shift}, nullptr,
         [](auto& h, auto& a) {
             EXPECT_TRUE(a.screenshot);
             // S alone opens the settings, so this catches a chord that also sets off the plain
             // key's shortcut.
             EXPECT_FALSE(h.ui->settingsOpen);
         }},
        {"Ctrl with another key does nothing", ImGuiKey_P, {ImGuiMod_Ctrl}, nullptr,
         [&](auto& h, auto& a) {
             // P alone steps the palette; with Ctrl held it must stay where it was.
             EXPECT_EQ(h.settings.palette, defaults.palette);
             EXPECT_TRUE(nothingRequested(a));
         }},
        {"Super belongs to the desktop", ImGuiKey_F11, {ImGuiMod_Super}, nullptr,
         [](auto&, auto& a) { EXPECT_TRUE(nothingRequested(a)); }},
        {"Super+Shift+S is no screenshot", ImGuiKey_S, {ImGuiMod_Super, ImGuiMod_Shift}, nullptr,
         [](auto&, auto& a) { EXPECT_FALSE(a.screenshot); }},
        {"P wraps the palette after 7", ImGuiKey_P, {}, [](auto& h) { h.settings.palette = 6; },
         [](auto& h, auto&) { EXPECT_EQ(h.settings.palette, 0); }},
        {"C colour cycle", ImGuiKey_C, {}, nullptr, [&](auto& h, auto&) {
             EXPECT_NE(h.settings.color_cycle, defaults.color_cycle);
         }},
        {"H heads-up display", ImGuiKey_H, {}, nullptr,
         [&](auto& h, auto&) { EXPECT_NE(h.settings.show_hud, defaults.show_hud); }},
        {"T always on top", ImGuiKey_T, {}, nullptr,
         [&](auto& h, auto&) { EXPECT_NE(h.settings.always_on_top, defaults.always_on_top); }},
        {"Space steps the mode", ImGuiKey_Space, {}, nullptr,
         [&](auto& h, auto&) { EXPECT_EQ(h.settings.mode, stepMode(defaults.mode, +1)); }},
        {"Right steps the mode", ImGuiKey_RightArrow, {}, nullptr,
         [&](auto& h, auto&) { EXPECT_EQ(h.settings.mode, stepMode(defaults.mode, +1)); }},
        {"Shift+Left without media steps the mode back", ImGuiKey_LeftArrow, {ImGuiMod_Shift}, nullptr,
         [&](auto& h, auto&) { EXPECT_EQ(h.settings.mode, stepMode(defaults.mode, -1)); }},
        {"Down steps the category", ImGuiKey_DownArrow, {}, nullptr,
         [&](auto& h, auto&) { EXPECT_EQ(h.settings.mode, stepCategory(defaults.mode, +1)); }},
        {"Up steps the category back", ImGuiKey_UpArrow, {}, nullptr,
         [&](auto& h, auto&) { EXPECT_EQ(h.settings.mode, stepCategory(defaults.mode, -1)); }},
        {"U turns the clock off and remembers its mode", ImGuiKey_U, {}, [](auto& h) { h.settings.clock_mode = 2; },
         [](auto& h, auto&) {
             EXPECT_EQ(h.settings.clock_mode, 0);
             // The mode that was on is kept here so that the next U can restore it, as the
             // following row checks.
             EXPECT_EQ(h.ui->lastClockMode, 2);
             EXPECT_EQ(h.ui->toastText, i18n::tr("Uhr aus"));
         }},
        {"U brings the clock back", ImGuiKey_U, {}, [](auto& h) { h.ui->lastClockMode = 2; },
         [](auto& h, auto&) {
             // This row does not set clock_mode, so it depends on the clock being off by default;
             // otherwise U would turn it off instead of bringing back mode 2.
             EXPECT_EQ(h.settings.clock_mode, 2);
             EXPECT_EQ(h.ui->toastText, i18n::tr("Uhr an"));
         }},
        {"Y turns the lyrics off", ImGuiKey_Y, {}, [](auto& h) { h.settings.lyrics_mode = 2; },
         [](auto& h, auto&) {
             EXPECT_EQ(h.settings.lyrics_mode, 0);
             EXPECT_EQ(h.ui->toastText, i18n::tr("Songtexte aus"));
             // A lower bound instead of an exact time, which leaves room for what the frames of
             // the tap take off the toast.
             EXPECT_GT(h.ui->toastTime, 2.9f);
         }},
        {"Y with karaoke keeps the lyrics", ImGuiKey_Y, {}, [](auto& h) { h.settings.karaoke = true; },
         [&](auto& h, auto&) {
             // Karaoke needs the lyrics, so the key leaves the setting alone and the toast gives
             // the reason.
             EXPECT_EQ(h.settings.lyrics_mode, defaults.lyrics_mode);
             EXPECT_EQ(h.ui->toastText, i18n::tr("Im Karaoke-Modus bleiben die Songtexte an"));
         }},
        {"M without media does nothing", ImGuiKey_M, {}, nullptr,
         [](auto& h, auto&) { EXPECT_FALSE(h.ui->musicPanelOpen); }},
        {"L without media does nothing", ImGuiKey_L, {}, [](auto& h) { h.ui->modeMenuOpen = true; },
         [](auto& h, auto&) {
             EXPECT_FALSE(h.ui->library.open);
             // With media, L closes the mode menu. Without it the key must do nothing at all, so
             // the open menu has to stay open.
             EXPECT_TRUE(h.ui->modeMenuOpen);
         }},
        {"= without media leaves the volume", ImGuiKey_Equal, {}, nullptr,
         [&](auto& h, auto&) { EXPECT_FLOAT_EQ(h.settings.volume, defaults.volume); }},
        {"R resets the view", ImGuiKey_R, {},
         [](auto& h) {
             h.view.targetYaw = 1.0f;
             // A mode change resets the view by itself. Marking the current mode as already seen
             // rules that out, so only R can have brought the yaw back to 0.
             h.ui->lastMode = h.settings.mode;
         },
         [](auto& h, auto&) { EXPECT_FLOAT_EQ(h.view.targetYaw, 0.0f); }},
    };
    for (const KeyCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Restarting for each row keeps rows independent: they can be added or reordered without
        // regard to what an earlier one changed.
        ASSERT_TRUE(harness.restart());
        harness.frame();
        // The preparation has to follow the first frame, so that it changes an interface that has
        // already run, and come before the tap whose effect is checked.
        if (row.before) row.before(harness);
        const UiActions actions = harness.tap(row.key, row.modifiers);
        row.check(harness, actions);
    }
}

TEST_F(UiFrameTest, MediaKeysNeedTheMediaController) {
    withMedia();
    // Close to the top on purpose. One step is 0.05, so the later press of = would reach 1.03 and
    // has to stop at 1.0.
    harness.settings.volume = 0.98f;
    harness.tap(ImGuiKey_M);
    EXPECT_TRUE(harness.ui->musicPanelOpen);
    // L opens the library in place of the music panel and the mode menu, and closes it again.
    harness.ui->modeMenuOpen = true;
    harness.tap(ImGuiKey_L);
    EXPECT_TRUE(harness.ui->library.open);
    EXPECT_FALSE(harness.ui->musicPanelOpen);
    EXPECT_FALSE(harness.ui->modeMenuOpen);
    harness.tap(ImGuiKey_L);
    EXPECT_FALSE(harness.ui->library.open);
    EXPECT_FALSE(harness.ui->musicPanelOpen);
    EXPECT_FALSE(harness.ui->modeMenuOpen);
    // Raising the volume must also end the mute, or the key would seem to have no effect.
    harness.settings.muted = true;
    harness.tap(ImGuiKey_Equal);
    EXPECT_FLOAT_EQ(harness.settings.volume, 1.0f);
    EXPECT_FALSE(harness.settings.muted);
    harness.tap(ImGuiKey_KeypadSubtract);
    // One step down from 1.0. The keypad's minus and the one in the main row, used below, do the
    // same.
    EXPECT_NEAR(harness.settings.volume, 0.95f, 1e-6);
    // Less than one step above zero: 0.02 - 0.05 would be negative and has to stop at 0.
    harness.settings.volume = 0.02f;
    harness.tap(ImGuiKey_Minus);
    EXPECT_FLOAT_EQ(harness.settings.volume, 0.0f);
}

// Renders a little of the offline player's output and lets the media controller follow it.
void pullPlayer(MediaController& media, const Settings& settings) {
    // Room for 1024 frames of two interleaved channels, about 21 ms at the 48000 Hz of the test
    // files. The tests call this after key presses and before they read the position, the track or
    // the state.
    std::vector<float> block(2 * 1024);
    media.player.render(block.data(), 1024);
    media.applySettings(settings);
    media.update();
}

TEST_F(UiFrameTest, PlaybackKeysSeekSkipAndPause) {
    withMedia();
    test::TempDir music;
    // 30 seconds of stereo silence, 2,880,000 samples, long enough for a jump of 10 seconds to
    // stay inside the track.
    const std::vector<float> silence(static_cast<std::size_t>(48000 * 30) * 2, 0.0f);
    const std::filesystem::path first = music.path() / "a.wav";
    const std::filesystem::path second = music.path() / "b.wav";
    ASSERT_TRUE(test::writeWav(first, silence, 48000, 2));
    ASSERT_TRUE(test::writeWav(second, silence, 48000, 2));
    MediaController& media = *harness.media;
    ASSERT_EQ(media.addPaths({first, second}, true), 2u);
    pullPlayer(media, harness.settings);
    // The rest needs a playing track: without media, Shift with an arrow steps the mode instead of
    // seeking.
    ASSERT_EQ(media.player.nowPlaying.kind, 1);

    const int mode = harness.settings.mode;
    harness.tap(ImGuiKey_RightArrow, {ImGuiMod_Shift});
    pullPlayer(media, harness.settings);
    EXPECT_NEAR(media.player.position(), 10.0, 0.5);
    EXPECT_EQ(harness.settings.mode, mode);  // seeking, not stepping
    // Two jumps back from about 10 s would end near -10 s, so the position has to stop at the
    // start of the track.
    harness.tap(ImGuiKey_LeftArrow, {ImGuiMod_Shift});
    harness.tap(ImGuiKey_LeftArrow, {ImGuiMod_Shift});
    pullPlayer(media, harness.settings);
    EXPECT_LT(media.player.position(), 0.5);  // not below the start

    harness.tap(ImGuiKey_Period);
    pullPlayer(media, harness.settings);
    // The playlist counts from 0, so this is b.wav; the comma then goes back to a.wav.
    EXPECT_EQ(media.playlist.current, 1u);
    harness.tap(ImGuiKey_Comma);
    pullPlayer(media, harness.settings);
    EXPECT_EQ(media.playlist.current, 0u);
    harness.tap(ImGuiKey_K);
    pullPlayer(media, harness.settings);
    EXPECT_EQ(media.player.state, 2);  // paused
}

TEST_F(UiFrameTest, KeyZCyclesTheSleepTimer) {
    // Each row gives the seconds left and the minutes the key must request next; -1 means that no
    // timer runs. With 900 s left the request is 30 minutes, and after 90 the cycle ends with 0,
    // which is off.
    const struct {
        double remaining;
        int minutes;
    } steps[] = {{-1, 15}, {15 * 60, 30}, {30 * 60, 60}, {60 * 60, 90}, {90 * 60, 0}};
    for (const auto& step : steps) {
        // The remaining time is put into the context by hand, because the key only returns a
        // request and the test starts no timer.
        harness.context.sleepRemaining = step.remaining;
        const UiActions actions = harness.tap(ImGuiKey_Z);
        EXPECT_EQ(actions.sleepMinutes, step.minutes) << step.remaining;
        // The text with minutes is written out in German while the other goes through i18n::tr, so
        // these rows expect the German interface.
        EXPECT_EQ(harness.ui->toastText, step.minutes > 0 ? "Schlaf-Timer: " + std::to_string(step.minutes) +
                                                                 " Minuten"
                                                           : std::string(i18n::tr("Schlaf-Timer aus")));
    }
}

TEST_F(UiFrameTest, EscapeClosesOneThingAtATimeThenLeavesFullScreen) {
    withMedia();
    harness.ui->modeMenuOpen = true;
    harness.ui->settingsOpen = true;
    harness.ui->library.open = true;
    harness.context.fullscreen = true;
    // Three things are open, and the presses must close them in the order library, mode menu,
    // settings. Only the fourth press may ask to leave full screen.
    EXPECT_FALSE(harness.tap(ImGuiKey_Escape).toggleFullscreen);
    EXPECT_FALSE(harness.ui->library.open);
    EXPECT_TRUE(harness.ui->modeMenuOpen);
    EXPECT_TRUE(harness.ui->settingsOpen);
    EXPECT_FALSE(harness.tap(ImGuiKey_Escape).toggleFullscreen);
    EXPECT_FALSE(harness.ui->modeMenuOpen);
    EXPECT_TRUE(harness.ui->settingsOpen);
    EXPECT_FALSE(harness.tap(ImGuiKey_Escape).toggleFullscreen);
    EXPECT_FALSE(harness.ui->settingsOpen);
    EXPECT_TRUE(harness.tap(ImGuiKey_Escape).toggleFullscreen);
    // toggleFullscreen is only a request and does not change the context, so the test plays the
    // shell's part. With nothing open and no full screen, Escape then has nothing to do.
    harness.context.fullscreen = false;
    EXPECT_TRUE(nothingRequested(harness.tap(ImGuiKey_Escape)));
}

TEST_F(UiFrameTest, DigitsPickFromTheMenuCategoryUntilAnArrowResetsIt) {
    const int current = modeInfo(harness.settings.mode).category;
    // The neighbouring category, wrapping to 0 after the last one, so it differs from the current
    // one as long as there are at least two.
    const int other = (current + 1) % kCategoryCount;
    harness.ui->modeMenuOpen = true;
    harness.ui->modeMenuCategory = other;
    harness.tap(ImGuiKey_3);
    // The position counts from 1 like the keys. The open menu's category decides here, not that of
    // the running mode.
    EXPECT_EQ(harness.settings.mode, ui::nthModeOfCategory(other, 3));

    // Starting from the first mode, Right moves to the second without leaving the category. The 3
    // must then pick the third mode of the current category and not of the one stored in the menu.
    harness.settings.mode = ui::nthModeOfCategory(current, 1);
    harness.ui->modeMenuCategory = other;
    harness.key(ImGuiKey_RightArrow, true);  // both in one frame: the arrow's row comes first
    harness.key(ImGuiKey_3, true);
    harness.frame();
    harness.key(ImGuiKey_RightArrow, false);
    harness.key(ImGuiKey_3, false);
    harness.frame();
    // Reset to -1 by the arrow, the open menu takes the current mode's category when it draws.
    EXPECT_EQ(harness.ui->modeMenuCategory, current);
    EXPECT_EQ(harness.settings.mode, ui::nthModeOfCategory(current, 3));  // Right stayed in the category
}

TEST_F(UiFrameTest, DigitsBeyondTheCategoryDoNothing) {
    // Looks for the first category with fewer than nine modes, because only there is a digit key
    // left over past the last mode.
    int small = -1;
    for (int c = 0; c < kCategoryCount && small < 0; ++c) {
        if (ui::modesInCategory(c) < 9) small = c;
    }
    // Still -1 if no category is that small; the test could not try a surplus key then and has to
    // stop.
    ASSERT_GE(small, 0);
    const int count = ui::modesInCategory(small);
    harness.settings.mode = ui::nthModeOfCategory(small, 1);
    // The digit keys follow one another in ImGuiKey: with 5 modes this is ImGuiKey_1 + 5, the key
    // 6.
    harness.tap(static_cast<ImGuiKey>(ImGuiKey_1 + count));  // key count + 1
    EXPECT_EQ(harness.settings.mode, ui::nthModeOfCategory(small, 1));
    // The counterpart: the last valid digit still works, which shows that the surplus key was
    // ignored and not the digits as a whole.
    harness.tap(static_cast<ImGuiKey>(ImGuiKey_1 + count - 1));
    EXPECT_EQ(harness.settings.mode, ui::nthModeOfCategory(small, count));
}

TEST_F(UiFrameTest, NoShortcutWhileATextFieldTakesInput) {
    static char text[32] = "";
    // The buffer is static, so its text would survive into a repeated run in the same process.
    text[0] = '\0';
    bool focus = true;
    harness.extra = [&focus] {
        ImGui::Begin("field");
        // exchange returns true only the first time, so the focus is requested once and not in
        // each frame. The callback refers to a local of this test and must not run after the test
        // ends.
        if (std::exchange(focus, false)) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##text", text, sizeof text);
        ImGui::End();
    };
    for (int i = 0; i < 3; ++i) harness.frame();  // focus, activation, then the GUI asks for text
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    const int mode = harness.settings.mode;
    // ImGui's text field takes its text from character events and the shortcuts look at keys, so a
    // typed blank has to be sent as both, as a real keyboard would.
    harness.key(ImGuiKey_Space, true);
    harness.character(' ');
    harness.key(ImGuiKey_F11, true);
    const UiActions actions = harness.frame();
    harness.key(ImGuiKey_Space, false);
    harness.key(ImGuiKey_F11, false);
    harness.frame();
    EXPECT_EQ(harness.settings.mode, mode);
    EXPECT_FALSE(actions.toggleFullscreen);
    // The blank arrived in the field, so the input was delivered and only the shortcuts were held
    // back.
    EXPECT_STREQ(text, " ");

    harness.extra = nullptr;  // no field: the same key steps the mode
    harness.frame();
    harness.tap(ImGuiKey_Space);
    EXPECT_EQ(harness.settings.mode, stepMode(mode, +1));
}

TEST_F(UiFrameTest, DoubleClickOnThePictureTogglesFullScreen) {
    harness.mouseTo(400, 300);
    harness.frame();
    // Collected over the four frames, so the test does not depend on which press or release brings
    // the request.
    bool toggled = false;
    for (int i = 0; i < 2; ++i) {
        harness.mouseButton(0, true);
        toggled |= harness.frame().toggleFullscreen;
        harness.mouseButton(0, false);
        toggled |= harness.frame().toggleFullscreen;
    }
    EXPECT_TRUE(toggled);
}

TEST_F(UiFrameTest, HeldArrowStepsTheModeOnce) {
    const int mode = harness.settings.mode;
    harness.key(ImGuiKey_RightArrow, true);
    for (int i = 0; i < 60; ++i) harness.frame();  // a second held: the GUI repeats the key meanwhile
    harness.key(ImGuiKey_RightArrow, false);
    harness.frame();
    // Compared after the release, so a reaction to the repeats or to letting go would show up as
    // further steps.
    EXPECT_EQ(harness.settings.mode, stepMode(mode, +1));
}

TEST_F(UiFrameTest, ADraggedWindowStaysInsideTheDisplay) {
    harness.extra = [] {
        // Placed only once. Setting the position in each frame would undo the drag.
        ImGui::SetNextWindowPos(ImVec2(100, 100), ImGuiCond_Once);
        ImGui::SetNextWindowSize(ImVec2(200, 100), ImGuiCond_Once);
        ImGui::Begin("movable", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::End();
    };
    harness.frame();
    harness.mouseTo(150, 108);  // on the title bar
    harness.frame();
    harness.mouseButton(0, true);
    harness.frame();
    // The window was grabbed 50 px right and 8 px below its corner, so without a limit the last
    // step would put it at (-450, -308).
    for (float x : {0.0f, -200.0f, -400.0f}) {
        harness.mouseTo(x, -300);
        harness.frame();
    }
    // Read while the button is still down: the limit has to hold during the drag and not just
    // after it.
    const ImVec2 position = ImGui::FindWindowByName("movable")->Pos;
    harness.mouseButton(0, false);
    harness.frame();
    EXPECT_FLOAT_EQ(position.x, 0.0f);
    EXPECT_FLOAT_EQ(position.y, 0.0f);
    EXPECT_FLOAT_EQ(harness.view.targetYaw, 0.0f);  // the drag began over a window
}

// --- Mouse view --------------------------------------------------------------------------------

TEST_F(UiFrameTest, DraggingOverThePictureTurnsTheView) {
    harness.mouseTo(400, 300);
    harness.frame();
    // The press gets a frame of its own before the mouse moves, so the whole way counts as
    // dragging.
    harness.mouseButton(0, true);
    harness.frame();
    harness.mouseTo(450, 320);
    harness.frame();
    harness.mouseButton(0, false);
    harness.frame();
    // The view turns by 0.006 rad per pixel: 50 px to the right give 0.30 and 20 px down give
    // 0.12.
    EXPECT_NEAR(harness.view.targetYaw, 50 * 0.006f, 1e-5);
    EXPECT_NEAR(harness.view.targetPitch, 20 * 0.006f, 1e-5);
    EXPECT_FALSE(harness.ui->viewDragging);
}

TEST_F(UiFrameTest, DragBegunOverAWindowNeverTurnsTheView) {
    drawWindowAtTopLeft();
    harness.mouseTo(100, 100);
    harness.frame();
    harness.mouseButton(0, true);
    harness.frame();
    for (float x : {150.0f, 300.0f, 500.0f}) {  // leaves the window while held
        harness.mouseTo(x, 300);
        harness.frame();
    }
    harness.mouseButton(0, false);
    harness.frame();
    // At y = 300 the mouse was below the window in all three steps, over the picture. What counts
    // is where the button went down.
    EXPECT_FLOAT_EQ(harness.view.targetYaw, 0.0f);
    EXPECT_FLOAT_EQ(harness.view.targetPitch, 0.0f);
}

TEST_F(UiFrameTest, PitchAndZoomStayInTheirLimits) {
    harness.mouseTo(300, 10);
    harness.frame();
    harness.mouseButton(0, true);
    harness.frame();
    harness.mouseTo(300, 390);  // 380 px down: 2.28 rad wanted
    harness.frame();
    harness.mouseButton(0, false);
    harness.frame();
    // The wanted 2.28 rad is cut to the limit of 1.35.
    EXPECT_FLOAT_EQ(harness.view.targetPitch, 1.35f);
    for (int i = 0; i < 30; ++i) {
        harness.wheel(10);
        harness.frame();
    }
    EXPECT_FLOAT_EQ(harness.view.targetZoom, ViewControl::kMaxZoom);
    // The way back starts at the maximum and has to cross the whole zoom range, so it gets twice
    // as many steps.
    for (int i = 0; i < 60; ++i) {
        harness.wheel(-10);
        harness.frame();
    }
    EXPECT_FLOAT_EQ(harness.view.targetZoom, ViewControl::kMinZoom);
    harness.click(300, 200, 2);  // the middle button resets
    EXPECT_FLOAT_EQ(harness.view.targetPitch, 0.0f);
    EXPECT_FLOAT_EQ(harness.view.targetZoom, 1.0f);
}

TEST_F(UiFrameTest, ANewModeRestartsTheViewFromZoomZero) {
    harness.view.targetYaw = 1;
    harness.view.yaw = 1;
    // The mode is changed directly in the settings, without a key, so the interface has to notice
    // the change by itself in the next frame.
    harness.settings.mode = stepMode(harness.settings.mode, +1);
    harness.frame(0.0f);  // the GUI makes that a step of 10 microseconds
    EXPECT_FLOAT_EQ(harness.view.yaw, 0.0f);
    EXPECT_NEAR(harness.view.zoom, 0.0f, 1e-3);
    EXPECT_FLOAT_EQ(harness.view.targetZoom, 1.0f);
    harness.frame(0.1f);
    // The zoom closes in on its target at a rate of 10 per second: after 0.1 s it has covered 1 -
    // exp(-1), about 0.632 of the way. The tolerance absorbs the tiny step before.
    EXPECT_NEAR(harness.view.zoom, 1.0f - std::exp(-1.0f), 1e-4);
}

// --- Idle fade and corner buttons --------------------------------------------------------------

TEST_F(UiFrameTest, ControlsFadeAfterTwoAndAHalfSecondsOverThePicture) {
    // A large idle time from the shell, so that only the interface's own count of quiet time
    // decides.
    harness.context.idleSeconds = 100;
    harness.mouseTo(400, 300);
    // -1 means not reached yet. If the controls never hide, the loop gives up after 60 frames, or
    // 6 s, and the checks below fail.
    float hiddenAt = -1;
    float goneAt = -1;
    for (int i = 1; i <= 60 && goneAt < 0; ++i) {
        harness.frame(0.1f);
        const float t = static_cast<float>(i) * 0.1f;
        if (hiddenAt < 0 && !harness.ui->controlsVisible) hiddenAt = t;
        if (goneAt < 0 && harness.ui->controlsAlpha <= 0.01f) goneAt = t;
    }
    EXPECT_NEAR(hiddenAt, 2.6f, 0.11f);  // idle reaches 2.5 s during the 26th frame of 0.1 s
    // Timed from the moment of hiding, with a tolerance a little wider than one frame of 0.1 s.
    EXPECT_NEAR(goneAt - hiddenAt, 1.8f, 0.15f);
}

TEST_F(UiFrameTest, ControlsStayTwelveSecondsOverAWindow) {
    drawWindowAtTopLeft();
    harness.context.idleSeconds = 100;
    harness.mouseTo(100, 100);
    // 115 frames make 11.5 s, just short of the twelve; the ten frames after them reach 12.5 s.
    for (int i = 0; i < 115; ++i) harness.frame(0.1f);
    EXPECT_TRUE(harness.ui->controlsVisible);
    for (int i = 0; i < 10; ++i) harness.frame(0.1f);
    EXPECT_FALSE(harness.ui->controlsVisible);
}

TEST_F(UiFrameTest, InputOrTheShellsIdleTimeKeepsTheControls) {
    harness.mouseTo(400, 300);
    harness.context.idleSeconds = 0.5;  // the shell saw the cursor move
    // 5 seconds, twice the time after which the controls would otherwise hide.
    for (int i = 0; i < 50; ++i) harness.frame(0.1f);
    EXPECT_TRUE(harness.ui->controlsVisible);
    // The shell now reports long idleness again, so only the held key can keep the controls
    // visible.
    harness.context.idleSeconds = 100;
    harness.key(ImGuiKey_A, true);  // a held key
    for (int i = 0; i < 50; ++i) harness.frame(0.1f);
    EXPECT_TRUE(harness.ui->controlsVisible);
    harness.key(ImGuiKey_A, false);
}

TEST_F(UiFrameTest, TheHeartStaysHalfVisibleDuringTheFirstFiveMinutes) {
    harness.context.idleSeconds = 100;
    harness.mouseTo(400, 300);
    // 200 s is inside the first five minutes (300 s) and the 400 further down is past them. The
    // time is set directly instead of being played through.
    harness.context.now = 200;
    for (int i = 0; i < 100; ++i) harness.frame(0.1f);
    // The heart comes to rest at 0.55 while the other corner buttons fade out completely, so the
    // two need separate alpha values.
    EXPECT_NEAR(harness.ui->heartAlpha, 0.55f, 0.01f);
    EXPECT_LT(harness.ui->cornerAlpha, 0.01f);
    harness.context.now = 400;
    for (int i = 0; i < 50; ++i) harness.frame(0.1f);
    EXPECT_LT(harness.ui->heartAlpha, 0.01f);
}

TEST_F(UiFrameTest, CornerButtonsOpenTheirWindows) {
    harness.click(18 + 22, 18 + 22);  // the heart
    EXPECT_TRUE(harness.ui->settingsOpen);
    EXPECT_EQ(harness.ui->settingsPage, 9);
    // 640 - 18 - 20 = 602. The neighbours follow to the left at a distance of 50, at 552 and 502.
    const float gearCentre = kWidth - 18 - 20;
    // The gear toggles: it closes the settings that the heart opened.
    harness.click(gearCentre, 18 + 20);
    EXPECT_FALSE(harness.ui->settingsOpen);
    harness.click(gearCentre - 50, 18 + 20);
    EXPECT_TRUE(harness.ui->modeMenuOpen);
    harness.view.targetYaw = 0.5f;  // the reset button shows once the view is turned
    // Without this a mode change could reset the yaw before the click does.
    harness.ui->lastMode = harness.settings.mode;
    // The reset button has to be drawn once before it can be clicked.
    harness.frame();
    harness.click(gearCentre - 100, 18 + 20);
    EXPECT_FLOAT_EQ(harness.view.targetYaw, 0.0f);
}

// --- Splash and donation hint ------------------------------------------------------------------

TEST_F(UiFrameTest, SpaceSkipsTheSplashAndStepsTheMode) {
    harness.ui->splashTime = 0.0f;
    harness.frame(0.5f);  // a long frame counts 0.05 s
    EXPECT_FLOAT_EQ(harness.ui->splashTime, 0.05f);
    const int mode = harness.settings.mode;
    harness.tap(ImGuiKey_Space);
    // Space moves the splash on to 2.0 s, and the two frames of the tap add 1/60 s each.
    EXPECT_NEAR(harness.ui->splashTime, 2.0f + 2.0f / 60.0f, 1e-4);
    EXPECT_EQ(harness.settings.mode, stepMode(mode, +1));
    // 3 s of frames at the longest step that counts carry the splash past its end, which is marked
    // by -1.
    for (int i = 0; i < 60; ++i) harness.frame(0.05f);
    EXPECT_FLOAT_EQ(harness.ui->splashTime, -1.0f);
}

TEST_F(UiFrameTest, DonationHintAppearsAfterTwoHoursOfUse) {
    // 9000 s, above the two hours. The hint is tried with the window in focus and recent input,
    // which the next two lines provide.
    harness.settings.usage_seconds = 2.5 * 3600;
    harness.context.focused = true;
    harness.context.idleSeconds = 0.5;
    harness.frame();
    EXPECT_TRUE(harness.ui->coffeeToastShown);
    harness.context.fullscreen = true;  // full screen later does not hide it
    harness.frame();
    EXPECT_TRUE(harness.ui->coffeeToastShown);
    // The flag alone would not show that the hint was drawn; ImGui knows the window only once it
    // has been begun.
    EXPECT_NE(ImGui::FindWindowByName("##coffee-toast"), nullptr);
}

// --- Pictures ----------------------------------------------------------------------------------

TEST_F(UiFrameTest, PicturesOfTheInterfaceOverAMode) {
    ASSERT_TRUE(harness.showPicture()) << harness.error;
    // The toast, the donation hint, the alarm and the export progress are brought up together, so
    // that one picture shows how they share the display.
    harness.ui->showToast("Screenshot gespeichert: Velmoria_2026-01-01_12-00-00.png");
    harness.settings.usage_seconds = 3 * 3600;
    harness.context.focused = true;
    harness.context.idleSeconds = 0.2;
    harness.context.alarmRinging = true;
    harness.context.exportProgress = 0.42f;
    harness.context.exportSpeed = 2.5;
    harness.mouseTo(kWidth - 38, 38);  // over the settings button
    // Several frames, so that fading and hovering can settle before the picture is taken.
    for (int i = 0; i < 20; ++i) harness.frame();
    const auto withInterface = harness.pixels();
    // The names are fixed, so a new run replaces the pictures. The test checks only that they
    // could be written; judging them is left to a person.
    ASSERT_TRUE(harness.writePng(std::filesystem::path(velm::test::binaryDir()) / "ui-frame.png"));

    harness.context.alarmRinging = false;
    // A negative progress means that no export is running.
    harness.context.exportProgress = -1;
    harness.ui->splashTime = 0.0f;
    for (int i = 0; i < 20; ++i) harness.frame();  // 1 s into the splash
    ASSERT_TRUE(harness.writePng(std::filesystem::path(velm::test::binaryDir()) / "ui-splash.png"));
    const auto splash = harness.pixels();
    // The splash covers the picture with its dark background: a corner far from the glow.
    const std::size_t corner = 4 * (static_cast<std::size_t>(kWidth) * 2 + 2);
    // Four bytes per pixel put the corner at x = 2, y = 2, byte 5128. Red may be 1 to 5 and blue,
    // two bytes on, 6 to 10.
    EXPECT_NEAR(splash[corner], 3, 2);
    EXPECT_NEAR(splash[corner + 2], 8, 2);
    EXPECT_NE(withInterface, splash);

    harness.ui->logoImage = ImageTexture{};  // a missing picture: the splash goes on without its logo
    harness.frame();
    // The pixels are read again after the new frame; the earlier copy would still show the splash
    // with its logo.
    EXPECT_NEAR(harness.pixels()[corner], 3, 2);
}

}  // namespace
}  // namespace velm
