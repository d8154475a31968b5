// The playback and extras pages on the test display, driven through the GUI's input queue: presets,
// band changes (drag, Ctrl, double-click), the inert equalizer, the sleep buttons, the alarm fields, the
// day buttons, the alarm music combo with favourites and the export button against what plays.
#include <gtest/gtest.h>

#include "DrawnText.h"
#include "UiHarness.h"
#include "WindowProbe.h"
#include "core/I18n.h"
#include "core/Settings.h"
#include "playback/MediaController.h"
#include "settingswindow/Donation.h"
#include "settingswindow/SettingsWindow.h"
#include "support/TempDir.h"

#include <algorithm>
#include <functional>
#include <vector>
#include <optional>

namespace velm {
namespace {

constexpr int kPlaybackPage = 2;
constexpr int kExtrasPage = 4;
constexpr int kSupportPage = 9;
constexpr float kColumn = 52.0f;   // a band's column at scale 1 in the default window
constexpr float kRowColumn = 150.0f;

class SoundExtrasPagesTest : public ::testing::Test {
protected:
    // Opens the window on `page` after `prepare` set the settings and context the test starts from.
    void open(int page, const std::function<void()>& prepare) {
        ASSERT_TRUE(harness.open(1280, 720)) << harness.error;
        i18n::setGerman(true);
        prepare();
        harness.ui->settingsOpen = true;
        harness.ui->settingsPage = page;
        harness.frame();
        harness.frame();
        ASSERT_NE(pageWindow(), nullptr);
    }

    static ImGuiWindow* pageWindow() { return test::windowStartingWith("##settings/##page"); }
    static float left() { return pageWindow()->DC.CursorStartPos.x; }
    static float top() { return pageWindow()->DC.CursorStartPos.y; }

    // The first height from `from` towards `to` at x where an item takes the mouse.
    std::optional<float> scan(float x, float from, float to) {
        const float step = from < to ? 2.0f : -2.0f;
        for (float y = from; step > 0 ? y < to : y > to; y += step) {
            harness.mouseTo(x, y);
            harness.frame();
            harness.frame();
            if (GImGui->HoveredId != 0) return y;
        }
        return std::nullopt;
    }

    // Press and release; the actions of both frames merged (buttons act on release).
    UiActions press(float x, float y) {
        harness.mouseTo(x, y);
        harness.frame();
        harness.mouseButton(0, true);
        UiActions down = harness.frame();
        harness.mouseButton(0, false);
        const UiActions up = harness.frame();
        if (up.sleepMinutes != -1) down.sleepMinutes = up.sleepMinutes;
        down.startVideoExport = down.startVideoExport || up.startVideoExport;
        return down;
    }

    void doubleClick(float x, float y) {
        harness.mouseTo(x, y);
        harness.frame();
        for (int i = 0; i < 2; ++i) {
            harness.mouseButton(0, true);
            harness.frame();
            harness.mouseButton(0, false);
            harness.frame();
        }
    }

    void drag(float x, float y, float dx) {
        harness.mouseTo(x, y);
        harness.frame();
        harness.mouseButton(0, true);
        harness.frame();
        for (int i = 1; i <= 20; ++i) {
            harness.mouseTo(x + dx * i / 20, y);
            harness.frame();
        }
        harness.mouseButton(0, false);
        harness.frame();
    }

    // Opens the combo at (x, y) and chooses its item `index`.
    void choose(float x, float y, int index) {
        harness.click(x, y);
        harness.frame();
        const ImGuiWindow* popup = test::windowStartingWith("##Combo_");
        ASSERT_NE(popup, nullptr) << "no list at " << x << "," << y;
        const float line = ImGui::GetStyle().FontSizeBase + ImGui::GetStyle().ItemSpacing.y;
        harness.click(popup->Pos.x + 30, popup->Pos.y + popup->WindowPadding.y + (index + 0.5f) * line);
        harness.frame();
    }

    test::TempDir dir;
    test::UiHarness harness;
};

TEST_F(SoundExtrasPagesTest, PresetsAndBandChangesOfThePlaybackPage) {
    open(kPlaybackPage, [&] {
        harness.settings.eq_enabled = true;
        harness.settings.eq_preset = 0;
    });
    const std::optional<float> comboY = scan(left() + kRowColumn + 200, top(), top() + 200);
    ASSERT_TRUE(comboY);
    choose(left() + kRowColumn + 100, *comboY, 1);
    EXPECT_EQ(harness.settings.eq_preset, 1);
    const std::array<float, 10> bass{6, 5, 4, 2, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(harness.settings.eq_gains, bass);

    const std::optional<float> sliderTop = scan(left() + kColumn / 2, *comboY + 20, *comboY + 200);
    ASSERT_TRUE(sliderTop);
    const auto bandX = [&](int band) { return left() + band * kColumn + kColumn / 2; };

    // A click near the top of band 3 moves it up and makes the setting the user's own.
    press(bandX(3), *sliderTop + 6);
    EXPECT_EQ(harness.settings.eq_preset, -1);
    EXPECT_GT(harness.settings.eq_gains[3], 9.0f);

    // A Ctrl change sets the band to 0 at once.
    harness.settings.eq_preset = 1;
    harness.key(ImGuiMod_Ctrl, true);
    press(bandX(0), *sliderTop + 6);
    harness.key(ImGuiMod_Ctrl, false);
    harness.frame();
    EXPECT_EQ(harness.settings.eq_gains[0], 0.0f);
    EXPECT_EQ(harness.settings.eq_preset, -1);

    // A double-click resets the band to 0 dB.
    harness.settings.eq_preset = 1;
    doubleClick(bandX(5), *sliderTop + 6);
    EXPECT_EQ(harness.settings.eq_gains[5], 0.0f);
    EXPECT_EQ(harness.settings.eq_preset, -1);

    // Off: the combo and the sliders take no input.
    harness.settings.eq_enabled = false;
    harness.settings.eq_preset = 1;
    harness.settings.eq_gains = bass;
    harness.frame();
    press(bandX(4), *sliderTop + 6);
    doubleClick(bandX(0), *sliderTop + 60);
    press(left() + kRowColumn + 100, *comboY);
    EXPECT_EQ(test::windowStartingWith("##Combo_"), nullptr);
    EXPECT_EQ(harness.settings.eq_gains, bass);
    EXPECT_EQ(harness.settings.eq_preset, 1);
}

// The curve's vertices (palette colours all pure green, so nothing else on the page matches) and the
// height of the panel's zero line.
struct CurveDrawing {
    std::vector<float> curveY;
    float zeroY = -1;
};

CurveDrawing curveDrawing(const ImGuiWindow& page) {
    CurveDrawing found;
    const ImU32 zeroLine = ImGui::GetColorU32(ImVec4(1, 1, 1, 0.08f));
    float zeroSum = 0;
    int zeroCount = 0;
    for (const ImDrawVert& v : page.DrawList->VtxBuffer) {
        const bool green = (v.col & 0x00FFFFFFu) == IM_COL32(0, 255, 0, 0) && (v.col >> IM_COL32_A_SHIFT) > 0;
        if (green) found.curveY.push_back(v.pos.y);
        if (v.col == zeroLine) {
            zeroSum += v.pos.y;
            ++zeroCount;
        }
    }
    if (zeroCount > 0) found.zeroY = zeroSum / static_cast<float>(zeroCount);
    return found;
}

TEST_F(SoundExtrasPagesTest, CurveIsClampedAtTheMarginAndFlatWhileTheEqualizerIsOff) {
    open(kPlaybackPage, [&] {
        harness.settings.eq_enabled = true;
        harness.settings.eq_gains = {12, 12, 12, 12, 0, 0, 0, 0, 0, 0};  // above +15 dB in the bass
        harness.settings.palette = 7;
        harness.settings.custom_colors = {Color3{0, 1, 0}, Color3{0, 1, 0}, Color3{0, 1, 0}};
    });
    const CurveDrawing on = curveDrawing(*pageWindow());
    ASSERT_GT(on.zeroY, 0.0f) << "zero line not found";
    ASSERT_FALSE(on.curveY.empty()) << "curve not found";
    const float top = on.zeroY - (54.0f / 2 - 4);  // the margin +-15 dB reach
    const float highest = *std::min_element(on.curveY.begin(), on.curveY.end());
    EXPECT_NEAR(highest, top, 2.5f);  // clamped (the 2-pixel line reaches 2 pixels out)
    // Several points stand on the margin, not just a peak touching it.
    const auto atMargin = std::count_if(on.curveY.begin(), on.curveY.end(), [&](float y) { return y < top + 2.5f; });
    EXPECT_GT(atMargin, 20);

    harness.settings.eq_enabled = false;
    harness.frame();
    const CurveDrawing off = curveDrawing(*pageWindow());
    ASSERT_FALSE(off.curveY.empty());
    for (float y : off.curveY) EXPECT_NEAR(y, on.zeroY, 2.5f);
    harness.settings.eq_enabled = true;  // on again: the stored curve at once
    harness.frame();
    const CurveDrawing again = curveDrawing(*pageWindow());
    ASSERT_FALSE(again.curveY.empty());
    EXPECT_NEAR(*std::min_element(again.curveY.begin(), again.curveY.end()), top, 2.5f);
}

// This build has no donation page: the page says plainly that there is nothing to give, in both
// languages, and never that the (disabled) buttons open a payment page.
TEST_F(SoundExtrasPagesTest, SupportPageWithoutADonationPageSaysSo) {
    if (!donation::kPageUrl.empty()) GTEST_SKIP() << "this build has a donation page";
    open(kSupportPage, [] {});
    test::DrawnText drawn;
    harness.frame();
    EXPECT_TRUE(drawn.shows("In dieser Ausgabe sind keine Spenden möglich.")) << drawn.text();
    EXPECT_FALSE(drawn.shows("Die Knöpfe öffnen")) << drawn.text();
    i18n::setGerman(false);
    harness.frame();
    EXPECT_TRUE(drawn.shows("Donations are not available in this build.")) << drawn.text();
    EXPECT_FALSE(drawn.shows("The buttons open")) << drawn.text();
    i18n::setGerman(true);
}

TEST_F(SoundExtrasPagesTest, SleepButtonsAlarmFieldsAndDays) {
    open(kExtrasPage, [&] {
        harness.settings.alarm_enabled = true;
        harness.settings.alarm_minutes = 420;
        harness.settings.alarm_days = 31;
        harness.context.sleepRemaining = 600;  // ten minutes run
    });
    test::DrawnText drawn;
    harness.frame();
    EXPECT_EQ(drawn.valueAfter("\nUhrzeit"), "07");  // 420 minutes: 07:00
    EXPECT_EQ(drawn.valueAfter("\nUhrzeit", 1), "00");
    EXPECT_TRUE(drawn.shows("Noch 10:00 – "));
    harness.context.sleepRemaining = 125.7;
    harness.frame();
    EXPECT_TRUE(drawn.shows("Noch 2:05 – ")) << drawn.text();
    harness.context.sleepRemaining = 600;
    const std::optional<float> buttonsY = scan(left() + 10, top(), top() + 100);
    ASSERT_TRUE(buttonsY);
    const std::vector<const char*> labels{"15 min", "30 min", "45 min", "60 min", "90 min", "Aus"};
    const ImVec2 fortyFive = test::buttonInRow(labels, 2, left(), *buttonsY);
    EXPECT_EQ(press(fortyFive.x, fortyFive.y).sleepMinutes, 45);
    const ImVec2 off = test::buttonInRow(labels, 5, left(), *buttonsY);
    EXPECT_EQ(press(off.x, off.y).sleepMinutes, 0);
    harness.context.sleepRemaining = -1;  // off: "Aus" is disabled
    harness.frame();
    EXPECT_EQ(press(off.x, off.y).sleepMinutes, -1);

    // The hour and minute fields; drawing alone stores nothing.
    const float fieldX = left() + kRowColumn + 35;
    const std::optional<float> timeY = scan(fieldX, *buttonsY + 30, *buttonsY + 200);
    ASSERT_TRUE(timeY);
    EXPECT_EQ(harness.settings.alarm_minutes, 420);
    drag(fieldX, *timeY, 400);
    EXPECT_EQ(harness.settings.alarm_minutes, 23 * 60);
    const float minuteX = fieldX + 35 + 4 + ImGui::CalcTextSize(":").x + 4 + 35;
    drag(minuteX, *timeY, 500);
    EXPECT_EQ(harness.settings.alarm_minutes, 1439);

    // Sunday is the seventh button and bit 6.
    const float rowPitch = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
    const float daysY = *timeY + rowPitch;
    const float sundayX = left() + kRowColumn + 6 * (34 + 3) + 17;
    press(sundayX, daysY);
    EXPECT_EQ(harness.settings.alarm_days, 31 | 64);
    press(sundayX, daysY);
    EXPECT_EQ(harness.settings.alarm_days, 31);

    // Alarm off: the fields are inert.
    harness.settings.alarm_enabled = false;
    harness.frame();
    press(sundayX, daysY);
    drag(fieldX, *timeY, -400);
    EXPECT_EQ(harness.settings.alarm_days, 31);
    EXPECT_EQ(harness.settings.alarm_minutes, 1439);
}

TEST_F(SoundExtrasPagesTest, AlarmMusicFromTheFavourites) {
    open(kExtrasPage, [&] {
        harness.addMedia(dir.path());
        harness.settings.alarm_enabled = true;
    });
    for (const auto& [name, url] : {std::pair{"Jazz ##1 %s%n", "http://127.0.0.1:9/jazz"},
                                    std::pair{"Zwei", "http://127.0.0.1:9/zwei"}}) {
        Station station;
        station.name = name;  // "##" and "%" show as typed
        station.url = url;
        harness.media->stations.favourites.push_back(station);
    }
    const float fieldX = left() + kRowColumn + 35;
    const std::optional<float> buttonsY = scan(left() + 10, top(), top() + 100);
    ASSERT_TRUE(buttonsY);
    const std::optional<float> timeY = scan(fieldX, *buttonsY + 30, *buttonsY + 200);
    ASSERT_TRUE(timeY);
    const float rowPitch = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
    const float musicY = *timeY + 2 * rowPitch;

    test::DrawnText drawn;
    choose(left() + kRowColumn + 100, musicY, 1);
    EXPECT_EQ(harness.settings.alarm_station_url, "http://127.0.0.1:9/jazz");
    EXPECT_EQ(harness.settings.alarm_station_name, "Jazz ##1 %s%n");
    EXPECT_TRUE(drawn.shows("\nMusik Jazz ##1 %s%n")) << drawn.text();
    choose(left() + kRowColumn + 100, musicY, 2);
    EXPECT_EQ(harness.settings.alarm_station_url, "http://127.0.0.1:9/zwei");
    EXPECT_EQ(harness.settings.alarm_station_name, "Zwei");

    // A station no longer among the favourites keeps working as stored.
    harness.settings.alarm_station_url = "http://127.0.0.1:9/gone";
    harness.settings.alarm_station_name = "Alt %d";
    press(left() + kRowColumn + 100, musicY);
    EXPECT_NE(test::windowStartingWith("##Combo_"), nullptr);
    press(left() + kRowColumn + 100, musicY);  // closes the list again
    EXPECT_EQ(harness.settings.alarm_station_url, "http://127.0.0.1:9/gone");
    EXPECT_EQ(harness.settings.alarm_station_name, "Alt %d");

    choose(left() + kRowColumn + 100, musicY, 0);  // "Playlist fortsetzen" empties both
    EXPECT_EQ(harness.settings.alarm_station_url, "");
    EXPECT_EQ(harness.settings.alarm_station_name, "");
}

TEST_F(SoundExtrasPagesTest, ExportButtonFollowsWhatPlays) {
    open(kExtrasPage, [&] {
        harness.addMedia(dir.path());
        harness.media->player.nowPlaying.kind = 1;
    });
    const ImGuiWindow* page = pageWindow();
    const std::optional<float> buttonY = scan(left() + 10, page->Pos.y + page->Size.y - 2, top());
    ASSERT_TRUE(buttonY);
    EXPECT_TRUE(press(left() + 10, *buttonY).startVideoExport);

    struct Case {
        int kind;
        float progress;
        bool enabled;
    };
    for (const Case& c : {Case{0, -1, false}, Case{2, -1, false}, Case{1, 0.4f, false}, Case{1, -1, true}}) {
        harness.media->player.nowPlaying.kind = c.kind;
        harness.context.exportProgress = c.progress;
        harness.frame();
        EXPECT_EQ(press(left() + 10, *buttonY).startVideoExport, c.enabled) << c.kind << " " << c.progress;
    }
}

}  // namespace
}  // namespace velm
