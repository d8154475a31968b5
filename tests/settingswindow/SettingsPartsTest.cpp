// The parts of the settings window and the update block that need no window: version codes for
// skipping, release titles, the director's line, the resolution line and the donation links.
#include <gtest/gtest.h>

#include "audio/AudioFrame.h"
#include "core/I18n.h"
#include "core/Settings.h"
#include "scenes/Director.h"
#include "settingswindow/Donation.h"
#include "settingswindow/Pages.h"
#include "ui/Widgets.h"
#include "update/UpdateView.h"

#include <cstring>

namespace velm {
namespace {

// A code is major x 1000000 + minor x 1000 + patch, so 1.8.0 becomes 1008000. Minor and patch must
// stay below 1000 to keep codes unique, and the largest code that fits is 2147483647.
TEST(SettingsPartsTest, SkipCodesAreUniqueAndNeverOverflow) {
    struct Case {
        const char* version;
        std::optional<int> code;
    };
    const Case cases[] = {
        {"1.8.0", 1008000},
        {"v2.0.3", 2000003},
        {"2147.483.647", 2147483647},
        {"2148.0.0", std::nullopt},  // beyond the setting's int
        {"1.1000.0", std::nullopt},  // would share 2.0.0's code
        {"1.0.1000", std::nullopt},  // would share 1.1.0's code
        {"0.0.0", std::nullopt},     // 0 is the setting's "none"
        {"later", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(update::skipCode(c.version), c.code) << c.version;
    // versionCode counts in a wider type and has no such limit: 2148.0.0 gives a proper number
    // here, while skipCode refuses it because the setting could not hold it.
    EXPECT_EQ(update::versionCode({2148, 0, 0}), 2148000000LL);
}

TEST(SettingsPartsTest, ProgressNeverBeyondFull) {
    update::UpdateStatus status;
    status.doneBytes = 500;
    // A total of 0 gives 0 instead of a division by zero.
    EXPECT_EQ(update::progressFraction(status), 0.0f);  // total not known yet
    status.totalBytes = 1000;
    EXPECT_FLOAT_EQ(update::progressFraction(status), 0.5f);
    status.doneBytes = 4000;
    // 4000 of 1000 bytes would be 4.0; the fraction is capped at exactly 1.
    EXPECT_EQ(update::progressFraction(status), 1.0f);
}

TEST(SettingsPartsTest, UpdateHostIsTheAddressesHost) {
    // Scheme, port and path are all dropped; a text with none of them comes back whole.
    EXPECT_EQ(update::hostOf("https://velmoria.app/update/manifest.json"), "velmoria.app");
    EXPECT_EQ(update::hostOf("http://127.0.0.1:8080/m.json"), "127.0.0.1");
    EXPECT_EQ(update::hostOf("host"), "host");
}

TEST(SettingsPartsTest, ReleaseTitlesFollowTheLanguage) {
    i18n::setGerman(true);
    // German turns a date written year-month-day around; a date in words, as in the next case, is
    // passed through as it is.
    EXPECT_EQ(settingswindow::releaseTitle({"Unreleased", "2025-03-07", {}}), "In Arbeit  ·  07.03.2025");
    EXPECT_EQ(settingswindow::releaseTitle({"1.6.0", "März 2025", {}}), "Version 1.6.0  ·  März 2025");
    EXPECT_EQ(settingswindow::releaseTitle({"1.7.0", "2026-12-16", {}}), "Version 1.7.0  ·  16.12.2026  ·  installiert");
    // Without a date the separator goes too, so no dot is left dangling.
    EXPECT_EQ(settingswindow::releaseTitle({"1.5.0", "", {}}), "Version 1.5.0");
    i18n::setGerman(false);
    EXPECT_EQ(settingswindow::releaseTitle({"Unreleased", "2025-03-07", {}}), "In progress  ·  2025-03-07");
    // The language is shared by the whole process, so it is put back for the tests that run after
    // this one.
    i18n::setGerman(true);
}

TEST(SettingsPartsTest, DirectorLineByMusicAndDirector) {
    i18n::setGerman(true);
    Settings settings;
    AudioFrame audio;
    Director director;
    UiContext context;
    // The context only points to these locals, so the changes made to them below are seen by the
    // next call without setting it up again.
    context.settings = &settings;
    context.audio = &audio;
    audio.silent = true;
    // Silence is answered first, and neither this line nor the build-up's needs a director:
    // context.director is not set yet.
    EXPECT_EQ(settingswindow::directorLine(context), "Stille – die Regie wartet, bis wieder Musik läuft.");
    audio.silent = false;
    audio.music.active = true;
    audio.music.section = 2;
    EXPECT_EQ(settingswindow::directorLine(context),
              "Ein Aufbau läuft – die Regie hält den Modus und schneidet auf dem Drop.");
    audio.music.section = 1;
    EXPECT_EQ(settingswindow::directorLine(context), "");  // no director
    context.director = &director;
    struct Case {
        int cycle;
        float timeInMode;
        int energy;
        const char* line;
    };
    // The rest is the cycle minus the time in the mode. A cycle of 10 counts as 15, the shortest;
    // 45 - 4.5 = 40.5 is shown as 41; 45 - 90 is negative and shown as 0. Energy 7 is beyond the
    // known classes and gets the strongest word.
    const Case cases[] = {
        {10, 0.0f, 0, "Stimmung ruhig · nächster Wechsel bei einem neuen Teil, beim Drop oder spätestens in 15 s"},
        {45, 4.5f, 2, "Stimmung kraftvoll · nächster Wechsel bei einem neuen Teil, beim Drop oder spätestens in 41 s"},
        {45, 90.0f, 7, "Stimmung kraftvoll · nächster Wechsel bei einem neuen Teil, beim Drop oder spätestens in 0 s"},
    };
    for (const Case& c : cases) {
        settings.cycle_seconds = c.cycle;
        director.timeInMode = c.timeInMode;
        director.energyClass = c.energy;
        EXPECT_EQ(settingswindow::directorLine(context), c.line);
    }
}

TEST(SettingsPartsTest, ResolutionPercent) {
    // The product 0.25 would be 25 %, but the result never goes below 40. The other two cases lie
    // above that and are the plain product.
    EXPECT_EQ(settingswindow::resolutionPercent(0.5f, 0.5f), 40);
    EXPECT_EQ(settingswindow::resolutionPercent(1.0f, 0.8f), 80);
    EXPECT_EQ(settingswindow::resolutionPercent(0.75f, 1.0f), 75);
}

TEST(SettingsPartsTest, DonationLinksNeedTheBuiltInPage) {
    // The page address is a constant of the build, so a given build runs just one of the branches.
    if (donation::kPageUrl.empty()) {
        EXPECT_EQ(donation::urlForAmount(5), "");  // never "/5EUR"
    } else {
        EXPECT_EQ(donation::urlForAmount(5), std::string(donation::kPageUrl) + "/5EUR");
    }
}

TEST(SettingsPartsTest, CutTextsEndAtACharacterBoundary) {
    // As a fixed buffer leaves a text cut after the first byte of "ä".
    char text[7] = {'a', 'b', 'c', 'd', 'e', '\xC3', '\0'};
    // 0xC3 opens a two-byte UTF-8 character whose second byte is missing, so it is removed and the
    // five letters stay.
    ui::trimBrokenCharacter(text);
    EXPECT_STREQ(text, "abcde");
    // Five bytes: two letters, both bytes of "ä" and the terminator. The last character is
    // complete now and must survive the trimming.
    std::memcpy(text, "ab\xC3\xA4", 5);
    ui::trimBrokenCharacter(text);
    EXPECT_STREQ(text, "abä");
}

}  // namespace
}  // namespace velm
