// The interface's rules that need no display: the sleep timer's steps, the view's limits and easing,
// the fade's timing, the splash clock, the donation hint's stages and the library window's requests.
#include <gtest/gtest.h>

#include "core/I18n.h"
#include "core/Settings.h"
#include "scenes/ModeCatalog.h"
#include "ui/Fade.h"
#include "ui/KeyRules.h"
#include "ui/LibraryRequests.h"
#include "ui/Splash.h"
#include "ui/Toasts.h"
#include "ui/ViewMouse.h"

#include <cmath>

namespace velm::ui {
namespace {

// Remaining time is in seconds, the answer in minutes, and each limit belongs to the lower step:
// 15 * 60 = 900 s left still gives 30, 901 s gives 60. A negative value gives the first step of
// 15, and more than an hour left gives 0, which ends the series.
TEST(KeyRulesTest, SleepTimerSteps) {
    const struct {
        double remaining;
        int minutes;
    } rows[] = {{-1, 15}, {0, 30}, {15 * 60, 30}, {15 * 60 + 1, 60}, {30 * 60, 60}, {45 * 60, 90},
                {60 * 60, 90}, {60 * 60 + 1, 0}, {90 * 60, 0}};
    for (const auto& row : rows) EXPECT_EQ(nextSleepMinutes(row.remaining), row.minutes) << row.remaining;
}

TEST(KeyRulesTest, NthModeFollowsTheMenuOrderOfItsCategory) {
    int total = 0;
    for (int category = 0; category < kCategoryCount; ++category) {
        const int count = modesInCategory(category);
        total += count;
        for (int n = 1; n <= count; ++n) EXPECT_EQ(modeInfo(nthModeOfCategory(category, n)).category, category);
        // n counts from 1, so 0 and count + 1 both lie outside the category and must give -1
        // rather than a mode of another one.
        EXPECT_EQ(nthModeOfCategory(category, count + 1), -1);
        EXPECT_EQ(nthModeOfCategory(category, 0), -1);
    }
    EXPECT_EQ(total, kModeCount);
}

TEST(ViewMouseTest, DragAndWheelStayWithinLimits) {
    ViewControl view;
    dragView(view, 100, 1000, 1.0f);
    EXPECT_FLOAT_EQ(view.targetYaw, 0.6f);
    EXPECT_FLOAT_EQ(view.targetPitch, kViewMaxPitch);
    dragView(view, 0, -5000, 1.0f);
    EXPECT_FLOAT_EQ(view.targetPitch, -kViewMaxPitch);
    dragView(view, 100, 0, 0.25f);  // small scales drag like 0.5
    // The drag is divided by the scale, but by no less than 0.5: 100 * 0.006 / 0.5 = 1.2 on top of
    // the 0.6 already there. Scale 2 below adds 0.6 / 2 = 0.3.
    EXPECT_FLOAT_EQ(view.targetYaw, 0.6f + 1.2f);
    dragView(view, 100, 0, 2.0f);
    EXPECT_FLOAT_EQ(view.targetYaw, 1.8f + 0.3f);
    zoomView(view, 1);
    EXPECT_FLOAT_EQ(view.targetZoom, std::exp(0.12f));
    zoomView(view, 100);
    EXPECT_FLOAT_EQ(view.targetZoom, ViewControl::kMaxZoom);
    zoomView(view, -100);
    EXPECT_FLOAT_EQ(view.targetZoom, ViewControl::kMinZoom);
}

TEST(ViewMouseTest, ResetEaseAndMoved) {
    ViewControl view;
    EXPECT_FALSE(viewMoved(view));
    // viewMoved tolerates a small difference between the target and the resting view: a zoom off
    // by 0.0009 counts as unmoved, one off by 0.0011 as moved.
    view.targetZoom = 1.0009f;
    EXPECT_FALSE(viewMoved(view));
    view.targetZoom = 1.0011f;
    EXPECT_TRUE(viewMoved(view));
    view.targetYaw = 2;
    resetViewTarget(view);
    EXPECT_FALSE(viewMoved(view));
    restartView(view);
    // Restarting sets the shown zoom to 0 and leaves its target at 1, so easing lets it grow: 0.1
    // s at a time constant of 0.1 s covers 1 - exp(-1) = 0.632 of the way.
    EXPECT_FLOAT_EQ(view.zoom, 0.0f);
    easeView(view, 0.1f);
    EXPECT_NEAR(view.zoom, 1.0f - std::exp(-1.0f), 1e-6);
}

TEST(FadeTest, LimitsAndTimeConstants) {
    EXPECT_TRUE(controlsStayVisible(2.49f, 100, false));
    EXPECT_FALSE(controlsStayVisible(2.5f, 100, false));
    EXPECT_TRUE(controlsStayVisible(100, 2.0, false));  // the shorter idle time counts
    EXPECT_TRUE(controlsStayVisible(11.9f, 100, true));
    EXPECT_FALSE(controlsStayVisible(12.0f, 100, true));
    // After the time step come two time constants, one for rising and one for falling. Both calls
    // last exactly one constant, 0.08 s up and 0.4 s down, so exp(-1) = 0.368 of the way is left.
    EXPECT_NEAR(easeTowards(0, 1, 0.08f, 0.08f, 0.4f), 1 - std::exp(-1.0f), 1e-6);
    EXPECT_NEAR(easeTowards(1, 0, 0.4f, 0.08f, 0.4f), std::exp(-1.0f), 1e-6);
}

// advanceSplash moves the clock t through its reference. A negative t means that no splash runs,
// and the call that ends the splash returns false and sets t back to -1.
TEST(SplashTest, StepsSkipAndEnd) {
    float t = -1;
    EXPECT_FALSE(advanceSplash(t, 0.1f, true));  // no splash: nothing starts it
    EXPECT_FLOAT_EQ(t, -1.0f);
    t = 0;
    // A step counts for at most 0.05 s, so one long frame of 1 s can't swallow the splash.
    EXPECT_TRUE(advanceSplash(t, 1.0f, false));
    EXPECT_FLOAT_EQ(t, 0.05f);
    // A skip jumps to 2.0, where the fade-out begins, and then adds the step: 2.0 + 0.01 = 2.01.
    EXPECT_TRUE(advanceSplash(t, 0.01f, true));
    EXPECT_FLOAT_EQ(t, 2.01f);
    EXPECT_TRUE(advanceSplash(t, 0.01f, true));  // a skip during the fade-out changes nothing
    EXPECT_FLOAT_EQ(t, 2.02f);
    int frames = 0;
    while (advanceSplash(t, 0.05f, false)) ++frames;
    EXPECT_EQ(frames, 15);  // 2.02 + 15 x 0.05 = 2.77; the 16th step passes 2.8
    EXPECT_FLOAT_EQ(t, -1.0f);
}

// The checks up to the first choice break one condition at a time and restore it before the next,
// so each refusal has a single cause.
TEST(DonationHintTest, StagesAndConditions) {
    Settings settings;
    UiContext context;
    context.focused = true;
    context.idleSeconds = 0.5;
    settings.usage_seconds = 1.9 * 3600;
    EXPECT_FALSE(donationHintDue(settings, context, false));
    settings.usage_seconds = 2.5 * 3600;
    EXPECT_TRUE(donationHintDue(settings, context, false));
    EXPECT_FALSE(donationHintDue(settings, context, true));  // settings window open
    context.fullscreen = true;
    EXPECT_FALSE(donationHintDue(settings, context, false));
    context.fullscreen = false;
    context.idleSeconds = 1.0;
    EXPECT_FALSE(donationHintDue(settings, context, false));
    context.idleSeconds = 0.5;
    context.focused = false;
    EXPECT_FALSE(donationHintDue(settings, context, false));
    context.focused = true;

    bool shown = true;
    bool settingsOpen = false;
    int page = 0;
    applyDonationChoice(DonationChoice::Later, settings, shown, settingsOpen, page);
    EXPECT_FALSE(shown);
    EXPECT_EQ(settings.donation_hint_stage, 1);
    EXPECT_FALSE(donationHintDue(settings, context, false));  // stage 1 waits for 12 hours
    settings.usage_seconds = 12 * 3600;
    EXPECT_TRUE(donationHintDue(settings, context, false));
    shown = true;
    applyDonationChoice(DonationChoice::Coffee, settings, shown, settingsOpen, page);
    EXPECT_TRUE(settingsOpen);
    EXPECT_EQ(page, 9);
    EXPECT_EQ(settings.donation_hint_stage, 2);
    settings.usage_seconds = 1000 * 3600;
    EXPECT_FALSE(donationHintDue(settings, context, false));  // never a third time

    Settings declined;
    declined.usage_seconds = 3 * 3600;
    applyDonationChoice(DonationChoice::Never, declined, shown, settingsOpen, page);
    EXPECT_TRUE(declined.donation_hint_disabled);
    // 13 hours would satisfy the limits of both stages, so the refusal comes from
    // donation_hint_disabled alone.
    declined.usage_seconds = 13 * 3600;
    EXPECT_FALSE(donationHintDue(declined, context, false));
}

TEST(LibraryRequestsTest, HandOverCopiesDialogsAndTogglesKaraoke) {
    Settings settings;
    UiActions actions;
    EXPECT_EQ(handOverLibraryRequests(LibraryRequests{}, &settings, actions), "");
    EXPECT_FALSE(actions.addMusicFolder || actions.importStations || actions.exportStations);

    LibraryRequests requests;
    requests.addFolder = true;
    requests.importStations = true;
    requests.importGroup = "Jazz";
    requests.karaokeToggled = true;
    // The toggle flips the stored setting, here from off to on, and the returned text tells the
    // new state.
    EXPECT_EQ(handOverLibraryRequests(requests, &settings, actions),
              i18n::tr("Karaoke-Modus an: nur Titel mit mitlaufendem Text"));
    EXPECT_TRUE(settings.karaoke);
    EXPECT_TRUE(actions.addMusicFolder);
    EXPECT_TRUE(actions.importStations);
    EXPECT_EQ(actions.dialogText, "Jazz");
    requests.message = "Gespeichert";  // a message replaces the karaoke text of the same frame
    EXPECT_EQ(handOverLibraryRequests(requests, &settings, actions), "Gespeichert");
    // karaokeToggled is still set in the reused requests, so the second hand-over flips the
    // setting back to off although no karaoke text is returned.
    EXPECT_FALSE(settings.karaoke);
}

}  // namespace
}  // namespace velm::ui
