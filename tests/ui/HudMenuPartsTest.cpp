// The heads-up display, the hint line and the mode menu's rules, on a headless GUI: the hint line's
// order and its silence clock, the display's rows, text fitting at character boundaries and the
// menu's sizes and grid.
#include <gtest/gtest.h>

#include "ImGuiFrame.h"
#include "audio/AudioFrame.h"
#include "audio/CaptureShared.h"
#include "core/I18n.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "ui/HintLine.h"
#include "ui/Hud.h"
#include "ui/ModeMenu.h"
#include "ui/TextFit.h"
#include "ui/Theme.h"

#include <cfloat>
#include <string>
#include <vector>

namespace velm::ui {
namespace {

const char* const kStartHint =
    "V: Visualisierungen   ·   S: Einstellungen   ·   M: Musik   ·   Ziehen/Mausrad: Ansicht   ·   F11: Vollbild";
const char* const kNoDevice = "Kein Ausgabegerät gefunden. Velmoria verbindet sich automatisch, sobald eines da ist.";
const char* const kUnsupported =
    "System-Sound wird hier nicht unterstützt – in den Einstellungen das Demo-Signal wählen.";
const char* const kSilence = "Spiel Musik ab – Velmoria reagiert auf alles, was dein PC wiedergibt.";

// Text counts as valid when ensureUtf8 has nothing to change in it.
bool isValidUtf8(const std::string& text) { return text::ensureUtf8(text) == text; }

// --- Hint line ---------------------------------------------------------------------------------

struct HintCase {
    const char* name;
    HintInputs inputs;
    const char* expected;  // German source text, null = nothing
    // Compared only where a text is expected; rows with a null text skip it.
    float opacity;
};

TEST(HintLineTest, FirstApplicableCaseWins) {
    // Each row starts from default inputs and changes only what its name speaks of, so a new row
    // needs no more than its own difference.
    const auto at = [](double now, auto change) {
        HintInputs in;
        in.now = now;
        in.dt = 0.1f;
        change(in);
        return in;
    };
    // The table pairs competing reasons to show where one wins over the other: at second 2 a
    // failed capture still yields the start hint, at second 10 the same status yields the warning.
    // The demo signal (audioSource 1) mutes both the device warning and the silence hint.
    const std::vector<HintCase> cases = {
        {"the toast takes the line even at start-up", at(1, [](HintInputs& in) { in.toastShowing = true; }), nullptr, 0},
        {"start hint fades in from 0.8", at(1, [](HintInputs&) {}), kStartHint, 0.8f},
        {"start hint at its last second", at(8, [](HintInputs&) {}), kStartHint, 0.5f},
        {"start hint before any warning",
         at(2, [](HintInputs& in) { in.captureStatus = kStatusFailed; }), kStartHint, 0.8f},
        {"no start hint for an old hand",
         at(2, [](HintInputs& in) { in.usageSeconds = 1800; }), nullptr, 0},
        {"no start hint over the settings",
         at(2, [](HintInputs& in) { in.windowOpen = true; }), nullptr, 0},
        {"no output device", at(10, [](HintInputs& in) { in.captureStatus = kStatusFailed; }), kNoDevice, 0.85f},
        {"system sound unsupported", at(10, [](HintInputs& in) { in.captureStatus = 3; }), kUnsupported, 0.85f},
        {"no warning with the demo signal",
         at(10, [](HintInputs& in) { in.audioSource = 1; in.captureStatus = kStatusFailed; }), nullptr, 0},
        {"no silence hint with the demo signal",
         at(10, [](HintInputs& in) { in.audioSource = 1; in.silent = true; }), nullptr, 0},
        {"running capture with sound", at(10, [](HintInputs& in) { in.captureStatus = kStatusRunning; }), nullptr, 0},
        {"silence in the first three seconds", at(3, [](HintInputs& in) {
             in.silent = true;
             // The open window keeps the start hint away, so a null result here speaks for the
             // silence hint alone.
             in.windowOpen = true;
         }), nullptr, 0},
    };
    for (const HintCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh clock for each row. -1 means that no silent stretch is running, so no row
        // inherits time from the one before.
        float silence = -1.0f;
        const Hint hint = chooseHint(c.inputs, silence);
        if (c.expected == nullptr) {
            EXPECT_EQ(hint.text, nullptr);
            continue;
        }
        // An assertion, not an expectation, because the next lines read the text; it ends the
        // whole test at the first row without one.
        ASSERT_NE(hint.text, nullptr);
        EXPECT_STREQ(hint.text, i18n::tr(c.expected));
        EXPECT_NEAR(hint.opacity, c.opacity, 1e-4);
    }
}

TEST(HintLineTest, StartHintEndsAfterNineSecondsAndIsEnglishWithF11) {
    HintInputs in;
    float silence = -1.0f;
    in.now = 8.99;
    EXPECT_EQ(chooseHint(in, silence).text, nullptr);  // opacity 0.005: not drawn
    // The end is exclusive: at exactly 9.0 the start hint is already over.
    in.now = 9.0;
    EXPECT_EQ(chooseHint(in, silence).text, nullptr);
    i18n::setGerman(false);
    in.now = 1.0;
    const Hint english = chooseHint(in, silence);
    // The language is shared by the whole process, so German is restored before any assertion can
    // leave the test early. The English text is read after the switch back and must therefore
    // outlive it.
    i18n::setGerman(true);
    ASSERT_NE(english.text, nullptr);
    EXPECT_NE(std::string(english.text).find("F11: Fullscreen"), std::string::npos) << english.text;
}

// Counts the seconds the silence hint shows while frames of dt run for `seconds`.
float silenceShown(HintInputs& in, float& silence, bool silent, float seconds) {
    in.silent = silent;
    float shown = 0.0f;
    // Inputs and clock are the caller's and keep running between calls, so one call continues the
    // stretch of the previous one. At dt 0.05, 60 seconds make about 1200 frames.
    for (float t = 0.0f; t < seconds; t += in.dt) {
        const Hint hint = chooseHint(in, silence);
        if (hint.text != nullptr) {
            EXPECT_STREQ(hint.text, i18n::tr(kSilence));
            EXPECT_LE(hint.opacity, 0.55f + 1e-5f);
            // A frame counts in full or not at all; frames in which the hint is too faint to be
            // returned add nothing, which is why the totals stay a little below 8 seconds.
            shown += in.dt;
        }
        in.now += in.dt;
    }
    return shown;
}

TEST(HintLineTest, SilenceHintShowsOncePerSilentStretch) {
    HintInputs in;
    // Second 10 lies after the start hint's end at 9, and the usage is above the 1800 seconds that
    // already suppress it. Only the silence hint can appear, as silenceShown expects of every text
    // it gets.
    in.now = 10.0;
    in.usageSeconds = 5000;
    in.dt = 0.05f;
    float silence = -1.0f;
    // A minute of silence: the hint for its first 8 s (less the faded ends), never after.
    const float first = silenceShown(in, silence, true, 60.0f);
    EXPECT_GT(first, 7.0f);
    EXPECT_LE(first, 8.0f);
    // The clock runs on after the hint has gone. That is what keeps the hint from coming back
    // within the same stretch, as the next five silent seconds show.
    EXPECT_GT(silence, 8.0f);
    EXPECT_EQ(silenceShown(in, silence, true, 5.0f), 0.0f);
    // Sound returns: the clock resets, and the next silence is asked about again.
    EXPECT_EQ(silenceShown(in, silence, false, 1.0f), 0.0f);
    // Back at the idle value, not at 0, so the next silent frame begins a new stretch.
    EXPECT_EQ(silence, -1.0f);
    EXPECT_GT(silenceShown(in, silence, true, 20.0f), 7.0f);
}

TEST(HintLineTest, SilenceHintFadesInAndOut) {
    HintInputs in;
    in.now = 10.0;
    in.silent = true;
    // The clock advances by dt, not by the change of now, which stays at 10 for both calls.
    in.dt = 0.3f;
    float silence = -1.0f;
    EXPECT_NEAR(chooseHint(in, silence).opacity, 0.55f * 0.5f, 1e-4);  // 0.3 s of 0.6
    // Places the clock directly near the end. The call adds 0.3 first, leaving 0.7 of the 1.4
    // seconds of fading before the hint ends at 8, so half of 0.55 remains.
    silence = 7.0f;
    EXPECT_NEAR(chooseHint(in, silence).opacity, 0.55f * (0.7f / 1.4f), 1e-4);  // t = 7.3
}

TEST(HintLineTest, InputsFromTheContext) {
    Settings settings;
    settings.audio_source = 1;
    settings.usage_seconds = 42;
    AudioFrame audio;
    audio.silent = true;
    CaptureShared capture;
    capture.status = kStatusFailed;
    UiContext context;
    // The context takes addresses of the locals above, which must live as long as it is used.
    context.settings = &settings;
    context.audio = &audio;
    context.capture = &capture;
    context.now = 5;
    const HintInputs in = hintInputs(context, true, false, 0.25f);
    EXPECT_TRUE(in.toastShowing);
    EXPECT_EQ(in.audioSource, 1);
    EXPECT_EQ(in.usageSeconds, 42);
    EXPECT_EQ(in.captureStatus, kStatusFailed);
    EXPECT_TRUE(in.silent);
    EXPECT_EQ(in.dt, 0.25f);
    // Nothing set: the system sound, not silent, no status.
    const HintInputs empty = hintInputs(UiContext{}, false, false, 0.1f);
    EXPECT_EQ(empty.audioSource, 0);
    EXPECT_FALSE(empty.silent);
    EXPECT_EQ(empty.captureStatus, 0);
}

// --- Heads-up display --------------------------------------------------------------------------

TEST(HudTest, RowsShowTempoRateAndLevels) {
    AudioFrame audio;
    audio.bpm = 0;
    audio.bass = 1.7f;
    audio.mid = -0.25f;
    audio.treble = 0.333f;
    audio.level = 0;
    const auto rows = hudRows(&audio, 59.6f);
    const char* labels[] = {"BPM", "FPS", "BASS", "MID", "HIGH", "ENERGY"};
    // Tempo and rate are whole numbers (59.6 becomes 60), levels have two decimals (0.333 becomes
    // 0.33). A tempo of 0 reads as unknown, while a level of 0 is a real value.
    const char* values[] = {"--", "60", "1.70", "-0.25", "0.33", "0.00"};
    // Both arrays are indexed up to kHudRows, so a new row needs an entry in each of them.
    for (int i = 0; i < kHudRows; ++i) {
        EXPECT_STREQ(rows[i].label, labels[i]);
        EXPECT_EQ(rows[i].value, values[i]) << labels[i];
    }
    // A negative meter means that the row has no bar; tempo and rate are text only.
    EXPECT_LT(rows[0].meter, 0.0f);
    EXPECT_LT(rows[1].meter, 0.0f);
    // The row passes the level on unclamped, so limiting the bar to its full width is left to the
    // drawing.
    EXPECT_EQ(rows[2].meter, 1.7f);    // drawn full
    EXPECT_LT(rows[3].meter, 0.0f);    // below 0: no meter
    EXPECT_EQ(rows[5].meter, 0.0f);    // an empty meter is still drawn

    audio.bpm = 127.6f;
    EXPECT_EQ(hudRows(&audio, 0)[0].value, "128");
    audio.bpm = -3;
    // Zero, negative and absent audio all give the same placeholder.
    EXPECT_EQ(hudRows(&audio, 0)[0].value, "--");
    EXPECT_EQ(hudRows(nullptr, 0)[0].value, "--");
}

// The vertices the heads-up display put on the background list in one frame.
int hudVertices(const UiContext& context, float scale, float alpha, float& room) {
    // A new GUI for each call, so no vertices of an earlier measurement are counted. The count
    // covers the entire background list, hence nothing else may draw there in this frame.
    test::ImGuiFrame gui;
    int vertices = 0;
    gui.frame([&] {
        room = drawHud(context, scale, alpha);
        vertices = ImGui::GetBackgroundDrawList()->VtxBuffer.Size;
    });
    return vertices;
}

TEST(HudTest, RoomStaysWhileFadedAndMetersFollowTheValue) {
    Settings settings;
    AudioFrame audio;
    UiContext context;
    context.settings = &settings;
    context.audio = &audio;
    float room = -1;
    // The display is still switched off here: it draws nothing and claims no room, unlike the
    // faded display below.
    EXPECT_EQ(hudVertices(context, 1.0f, 1.0f, room), 0);
    EXPECT_EQ(room, 0.0f);
    settings.show_hud = true;
    EXPECT_EQ(hudVertices(context, 2.0f, 0.01f, room), 0);  // faded out: nothing drawn, the room kept
    // 260 at scale 1, times 2. Fading does not change the room, so whatever is laid out beside the
    // display does not jump.
    EXPECT_EQ(room, 520.0f);
    // Negative levels have no meter, which gives the count for everything but the bars.
    audio.bass = audio.mid = audio.treble = audio.level = -1.0f;
    const int withoutMeters = hudVertices(context, 1.0f, 1.0f, room);
    EXPECT_EQ(room, 260.0f);
    audio.bass = audio.mid = audio.treble = audio.level = 0.0f;
    const int emptyMeters = hudVertices(context, 1.0f, 1.0f, room);
    audio.bass = audio.mid = audio.treble = audio.level = 0.5f;
    const int filledMeters = hudVertices(context, 1.0f, 1.0f, room);
    EXPECT_GT(emptyMeters, withoutMeters);   // the tracks
    // "0.00" and "0.50" have equally many characters, so the text adds the same vertices to both
    // counts. The difference is the fill alone: 4 meters of 4 vertices, 16 in all.
    EXPECT_EQ(filledMeters, emptyMeters + 4 * 4);  // one gradient quad per meter
}

// --- Text fitting ------------------------------------------------------------------------------

TEST(TextFitTest, CutsAtCharacterBoundaries) {
    const std::string umlauts = "äöü";  // 2 bytes each
    EXPECT_EQ(cutToBytes(umlauts, 6), umlauts);
    // The fifth byte is the first half of the last letter, so the cut moves back to 4.
    EXPECT_EQ(cutToBytes(umlauts, 5), "äö");
    EXPECT_EQ(cutToBytes(umlauts, 3), "ä");
    EXPECT_EQ(cutToBytes(umlauts, 1), "");
    EXPECT_EQ(cutToBytes("a€b", 3), "a");  // the euro sign is 3 bytes
    EXPECT_EQ(cutToBytes("a€b", 4), "a€");

    // A label of a fixed buffer: a long station name of multibyte characters ends whole.
    std::string name;
    // 300 times 2 + 3 bytes makes 1500, longer than each buffer below, so every label has to be
    // cut.
    for (int i = 0; i < 300; ++i) name += "ß€";
    for (std::size_t buffer : {160u, 600u, 7u}) {
        // With a buffer of 7, 6 bytes are usable: the opening quote takes 3 and the first letter
        // 2. The euro sign needs 3 more and is left out, so the label has 5 bytes.
        const std::string label = formatLabel("„%s“ verwenden", name, buffer);
        EXPECT_LT(label.size(), buffer);
        // The 4 is added on the left instead of subtracted on the right, so that unsigned sizes
        // cannot wrap below zero.
        EXPECT_GE(label.size() + 4, buffer - 1);  // at most one character short
        EXPECT_TRUE(isValidUtf8(label)) << buffer;
    }
    EXPECT_EQ(formatLabel("%s  (%d)", "x", 160).substr(0, 1), "x");  // a pattern is used as given
    EXPECT_EQ(formatLabel("%s", "kurz", 160), "kurz");
}

TEST(TextFitTest, FitTextEndsInAnEllipsisWithoutSpaceBefore) {
    test::ImGuiFrame gui;
    gui.frame([] {
        const float size = ImGui::GetFontSize();
        const std::string text = "Neon Spektrum mit sehr langem Namen";
        const float full = ImGui::CalcTextSize(text.c_str()).x;
        // Exactly the full width still counts as fitting; no ellipsis is added.
        EXPECT_EQ(fitText(text, size, full), text);

        // Cut just after "Neon ": the space goes, not the ellipsis.
        const std::string expected = "Neon…";
        const float room = ImGui::CalcTextSize("Neon S").x;  // less than "Neon S…"
        const std::string fitted = fitText(text, size, room);
        EXPECT_EQ(fitted, expected);

        // Each cut of a text of wide characters stays valid UTF-8 and fits.
        const std::string wide = "ÄÖÜ€ßÄÖÜ€ß";
        // The loop stops short of the full width, so every pass forces a cut.
        for (float width = 0; width < ImGui::CalcTextSize(wide.c_str()).x; width += 3.0f) {
            const std::string cut = fitText(wide, size, width);
            EXPECT_TRUE(isValidUtf8(cut));
            // The ellipsis alone is the smallest result and may be wider than the room, as at
            // width 0.
            if (cut != "…") {
                EXPECT_LE(ImGui::CalcTextSize(cut.c_str()).x, width);
            }
        }
        EXPECT_EQ(fitText("Ä", size, 1.0f), "…");   // one wide character that does not fit
        // Empty text stays empty and gets no ellipsis, even without any room.
        EXPECT_EQ(fitText("", size, 0.0f), "");
        // The tagline size measures at its own size.
        const float half = ImGui::GetFont()->CalcTextSizeA(size * 0.5f, FLT_MAX, 0.0f, text.c_str()).x;
        EXPECT_EQ(fitText(text, size * 0.5f, half), text);
        // The same room is too small at the full size, which proves that the size argument takes
        // part in the measuring.
        EXPECT_NE(fitText(text, size, half), text);
    });
}

// --- Mode menu sizes ---------------------------------------------------------------------------

TEST(ModeMenuSizeTest, FirstSizeLimitsAndPlace) {
    struct Case {
        ImVec2 display;
        float scale;
        float mediaBar;
        ImVec2 first;
    };
    // The heights fit 620 per scale, limited to the display less the bar and 90 per scale: 720 -
    // 72 - 90 = 558, and 1080 - 180 = 900. In the fourth row 260 - 60 - 90 = 110 is raised to 220.
    // The narrow displays leave 32 of their width free.
    const Case cases[] = {
        {{1280, 720}, 1, 0, {820, 620}},
        {{1280, 720}, 1, 72, {820, 558}},
        {{640, 400}, 1, 0, {608, 310}},
        {{640, 260}, 1, 60, {608, 220}},   // never below 220
        {{1920, 1080}, 2, -5, {1640, 900}},  // a negative bar counts as none
        {{3840, 2400}, 2, 0, {1640, 1240}},
    };
    for (const Case& c : cases) {
        const ImVec2 first = modeMenuFirstSize(c.display, c.scale, c.mediaBar);
        EXPECT_FLOAT_EQ(first.x, c.first.x) << c.display.x << "x" << c.display.y;
        EXPECT_FLOAT_EQ(first.y, c.first.y) << c.display.x << "x" << c.display.y;
    }
    EXPECT_FLOAT_EQ(modeMenuMinSize({1280, 720}, 1).x, 440);
    EXPECT_FLOAT_EQ(modeMenuMinSize({1280, 720}, 1).y, 220);
    EXPECT_FLOAT_EQ(modeMenuMinSize({300, 200}, 1).x, 300);  // never above the display
    EXPECT_FLOAT_EQ(modeMenuMinSize({300, 200}, 1).y, 200);
    // A display without size still gives a maximum of 1, never 0.
    EXPECT_FLOAT_EQ(modeMenuMaxSize({0, 0}).x, 1);
    EXPECT_FLOAT_EQ(modeMenuMaxSize({800, 600}).y, 600);

    const ImVec2 display{800, 600};
    const ImVec2 size{400, 300};
    struct Place {
        ImVec2 at;
        ImVec2 expected;
    };
    // The top-left corner may lie from 0 to display minus size, here 400 by 300. Each axis is
    // limited separately, and the last row is one pixel too far on both.
    const Place places[] = {
        {{10, 20}, {10, 20}},
        {{-50, -1}, {0, 0}},
        {{700, 500}, {400, 300}},
        {{401, 301}, {400, 300}},
    };
    for (const Place& p : places) {
        const ImVec2 kept = keepOnDisplay(p.at, size, display);
        EXPECT_FLOAT_EQ(kept.x, p.expected.x);
        EXPECT_FLOAT_EQ(kept.y, p.expected.y);
    }
    // Display minus size is -100 on both axes, so the lower limit of 0 decides.
    const ImVec2 larger = keepOnDisplay({30, 30}, {900, 700}, display);  // the top-left wins
    EXPECT_FLOAT_EQ(larger.x, 0);
    EXPECT_FLOAT_EQ(larger.y, 0);
}

TEST(ModeMenuSizeTest, TwoOrThreeColumnsAndCardSizes) {
    // 509 and 510 are the widths left after the 14 is taken off, one on each side of the step to
    // three columns. Three cards have two gaps, hence the 16 in the wide case.
    const CardGrid narrow = cardGrid(509 + 14, 14, 8, 1, 16);
    EXPECT_EQ(narrow.columns, 2);
    EXPECT_FLOAT_EQ(narrow.cardWidth, 250);  // floor((509 - 8) / 2)
    EXPECT_FLOAT_EQ(narrow.thumbHeight, 140);  // floor(250 * 9 / 16)
    EXPECT_FLOAT_EQ(narrow.cardHeight, 140 + 16 + 20 + 0.86f * 16);
    const CardGrid wide = cardGrid(510 + 14, 14, 8, 1, 16);
    EXPECT_EQ(wide.columns, 3);
    EXPECT_FLOAT_EQ(wide.cardWidth, 164);  // floor((510 - 16) / 3)
    EXPECT_EQ(cardGrid(1000, 28, 16, 2, 32).columns, 2);  // 972 < 1020 at scale 2
}

}  // namespace
}  // namespace velm::ui
