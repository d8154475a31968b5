// The media bar in a headless GUI: titles cut at character boundaries, the fade with the height it
// covers, where the pointer counts as near, and a seek drag on the offline player (input through the
// GUI's queue, press and release in different frames).
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ImGuiFrame.h"
#include "core/I18n.h"
#include "core/Settings.h"
#include "playback/Fixtures.h"
#include "playback/MediaController.h"
#include "settingswindow/DrawnText.h"
#include "support/TempDir.h"
#include "ui/MediaBar.h"
#include "ui/NowPlayingTracker.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRate = 48000;
constexpr int kFailedState = 4;  // the player's state after a failure
const std::string kDots = "\xE2\x80\xA6";

float width(const std::string& text) { return std::ceil(ImGui::CalcTextSize(text.c_str()).x); }

TEST(MediaBarEllipsize, CutsWholeCharactersAndEndsWithTheEllipsis) {
    test::ImGuiFrame gui;
    struct Case {
        std::string text;
        std::string widthOf;  // the maximum width is this text's width
        float extra;          // plus this many pixels
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Song", "Song", 0, "Song"},                                                   // fits exactly
        {"", "", 0, ""},                                                               // nothing to cut
        {"Grüße aus Köln", "Grü" + kDots, 0, "Grü" + kDots},                           // after a 2-byte letter
        {"Grüße aus Köln", "Grü" + kDots, 0.5f, "Grü" + kDots},                        // a fraction more
        {"Grüße aus Köln", "Gr" + kDots, 0, "Gr" + kDots},                             // before it
        {"日本語のタイトル", "日本" + kDots, 0, "日本" + kDots},                       // 3-byte characters
        {"A\xF0\x9D\x84\x9E" "BCD", "A\xF0\x9D\x84\x9E" + kDots, 0, "A\xF0\x9D\x84\x9E" + kDots},  // 4 bytes
        {"Titel", "", 1, kDots},                                                       // narrower than "…"
        {"Titel", "", -5, kDots},                                                      // a negative column
    };
    gui.frame([&] {
        for (const Case& c : cases) {
            const float maxWidth = width(c.widthOf) + c.extra;
            EXPECT_EQ(ellipsize(c.text, maxWidth), c.expected) << c.text << " in " << maxWidth << " px";
        }
    });
}

TEST(MediaBarFade, QuickInSlowOut) {
    struct Case {
        float alpha, target, dt, expected;
    };
    const std::vector<Case> cases = {
        {0, 1, 0.08f, 1 - std::exp(-1.0f)},         // one time constant in
        {1, 0, 0.5f, std::exp(-1.0f)},              // one time constant out
        {0.5f, 1, 0, 0.5f},                         // no time, no change
        {0.5f, 0, 0.08f, 0.5f * std::exp(-0.16f)},  // out is the slow one
        {1, 1, 1, 1},
    };
    for (const Case& c : cases) EXPECT_NEAR(fadeMediaBar(c.alpha, c.target, c.dt), c.expected, 1e-5f);
}

TEST(MediaBarGeometry, CentredAboveTheBottomEdge) {
    const MediaBarGeometry files = mediaBarGeometry(800, 600, 1, false, 19);
    EXPECT_FLOAT_EQ(files.width, 680);
    EXPECT_FLOAT_EQ(files.height, 80);
    EXPECT_FLOAT_EQ(files.x, 60);
    EXPECT_FLOAT_EQ(files.y, 504);
    const MediaBarGeometry idle = mediaBarGeometry(800, 600, 1, true, 19);
    EXPECT_FLOAT_EQ(idle.height, 85);  // the source buttons' row is a framed line
    const MediaBarGeometry narrow = mediaBarGeometry(500, 400, 2, false, 38);
    EXPECT_FLOAT_EQ(narrow.width, 436);  // the display less 16 s each side
    EXPECT_FLOAT_EQ(narrow.height, 160);
    EXPECT_FLOAT_EQ(narrow.x, 32);
}

TEST(MediaBarGeometry, PointerNearAboveAndBesideWhileFocused) {
    const MediaBarGeometry bar = mediaBarGeometry(800, 600, 1, false, 19);  // x 60..740, top 504
    struct Case {
        float x, y;
        bool focused, near;
    };
    const std::vector<Case> cases = {
        {60 - 39, 504 - 49, true, true},   // 49 above, 39 beside
        {60 - 39, 504 - 49, false, false}, // the same without focus
        {60 - 41, 504 - 10, true, false},  // too far beside
        {740 + 39, 504, true, true},
        {740 + 41, 504, true, false},
        {400, 504 - 51, true, false},      // too far above
        {400, 5000, true, true},           // no lower limit
        {-FLT_MAX, -FLT_MAX, true, false}, // no pointer
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pointerNearMediaBar(bar, c.x, c.y, 1, c.focused), c.near) << c.x << "," << c.y;
    }
}

// The bar drawn as the interface draws it, on an offline media controller.
class MediaBarFrames : public ::testing::Test {
protected:
    void SetUp() override {
        settings.normalize = 0;
        settings.transition = 0;
        settings.lyrics_online = false;
        media = std::make_unique<MediaController>(data.path(), PlayerOutput::Offline);
        context.settings = &settings;
        context.media = media.get();
    }

    UiActions frame(float dt = 1.0f / 60) {
        ImGui::GetIO().DeltaTime = dt;
        media->update();
        UiActions actions;
        gui.frame(
            [&] {
                const MediaBarFrame links{1,        controlsVisible, track,     0, musicPanelOpen, musicPanelRadio,
                                          toastText, toastTime};
                bar.draw(context, actions, links);
                frameHeight = ImGui::GetFrameHeight();
            },
            true);
        return actions;
    }

    static bool windowShown() {
        const ImGuiWindow* window = ImGui::FindWindowByName("##mediabar");
        return window != nullptr && window->Active;
    }

    test::TempDir data{"velm_mediabar"};
    test::TempDir files{"velm_mediabar_files"};
    test::ImGuiFrame gui;
    Settings settings;
    std::unique_ptr<MediaController> media;
    UiContext context;
    MediaBar bar;
    TrackDisplay track;
    bool controlsVisible = true;
    bool musicPanelOpen = false;
    bool musicPanelRadio = false;
    std::string toastText;
    float toastTime = 0;
    float frameHeight = 0;
};

TEST_F(MediaBarFrames, NothingWithoutAMediaController) {
    bar.mediaBarAlpha = 0.5f;
    bar.mediaBarHeight = 123;
    context.media = nullptr;
    frame(0.5f);
    EXPECT_EQ(bar.mediaBarAlpha, 0.5f);
    EXPECT_EQ(bar.mediaBarHeight, 123);
    EXPECT_FALSE(windowShown());
}

TEST_F(MediaBarFrames, FadesAndCoversTheBottomWhileShown) {
    struct Step {
        bool controls;
        float dt;
        bool covers;  // mediaBarHeight is the bar + 16, else 0
        bool shown;   // the window exists
    };
    const std::vector<Step> steps = {
        {true, 0.01f, true, true},    // 1 - e^(-1/8) = 0.118 in one short frame
        {true, 0.5f, true, true},     // fully in
        {false, 1.0f, true, true},    // 1 s out: e^-2 = 0.135
        {false, 0.5f, false, true},   // 0.05: at or below the cover limit, still drawn
        {false, 1.0f, false, false},  // 0.0067: gone
        {true, 1e-6f, false, false},  // (almost) no time: no change
    };
    for (const Step& step : steps) {
        controlsVisible = step.controls;
        frame(step.dt);
        const float expectedHeight = frameHeight + 66 + 16;  // idle: the framed source buttons
        EXPECT_EQ(bar.mediaBarHeight, step.covers ? expectedHeight : 0.0f) << bar.mediaBarAlpha;
        EXPECT_EQ(windowShown(), step.shown) << bar.mediaBarAlpha;
    }
    // Back: the pointer near the bar brings it while the window has the focus.
    controlsVisible = false;
    context.focused = true;
    gui.moveMouse(ImVec2(400, 600 - 100 - 40));
    frame(0.3f);
    EXPECT_GT(bar.mediaBarAlpha, 0.9f);
}

TEST_F(MediaBarFrames, ButtonsOfTheIdleBar) {
    // 800 x 600, nothing loaded: the bar spans 60..740 from 499, row 1 at 509, row 2 at 555.
    float filesWidth = 0;
    float spacing = 0;
    gui.frame([&] {
        const ImGuiStyle& style = ImGui::GetStyle();
        filesWidth = 2 * style.FramePadding.x + 0.9f * ImGui::GetFontSize() + 6 + std::ceil(ImGui::CalcTextSize("Dateien").x);
        spacing = style.ItemSpacing.x;
    });
    const auto click = [&](float x, float y) {
        gui.moveMouse(ImVec2(x, y));
        UiActions any = frame();
        gui.mouseButton(true);
        any.openFiles |= frame().openFiles;
        gui.mouseButton(false);
        any.openFiles |= frame().openFiles;
        return any;
    };
    frame();
    EXPECT_TRUE(click(74 + filesWidth / 2, 570).openFiles);
    EXPECT_FALSE(musicPanelOpen);
    EXPECT_FALSE(click(74 + filesWidth + spacing + 10, 570).openFiles);
    EXPECT_TRUE(musicPanelOpen);
    EXPECT_TRUE(musicPanelRadio);
    click(710, 529);  // the library button closes the panel again
    EXPECT_FALSE(musicPanelOpen);
    click(580, 529);  // mute
    EXPECT_TRUE(settings.muted);
    click(580, 529);
    EXPECT_FALSE(settings.muted);
}

TEST_F(MediaBarFrames, SeekDragSeeksOnceAtTheRelease) {
    const fs::path wav = files / "ten.wav";
    ASSERT_TRUE(test::writeWav16(wav, std::vector<float>(kRate * 10 * 2, 0.1f), kRate, 2));
    ASSERT_EQ(media->addPaths({wav}, true), 1u);
    frame();
    ASSERT_EQ(media->player.nowPlaying.kind, 1);
    ASSERT_NEAR(media->player.lengthSeconds(), 10.0, 0.01);
    // 800 x 600, a seek row: the bar spans 60..740 at 504..584; the seek bar is 74..726 at 560..574.
    const float left = 74;
    const float seekWidth = 652;
    const float y = 567;
    gui.moveMouse(ImVec2(left + 0.25f * seekWidth, y));
    frame();
    gui.mouseButton(true);
    frame();
    EXPECT_TRUE(bar.seekDragging);
    EXPECT_NEAR(bar.seekTarget, 2.5, 0.02);
    for (const float at : {0.5f, 0.9f, 1.4f, 0.6f}) {  // past the end counts as the end
        gui.moveMouse(ImVec2(left + at * seekWidth, y));
        frame();
        EXPECT_NEAR(bar.seekTarget, std::min(at, 1.0f) * 10, 0.02);
        EXPECT_LT(media->player.position(), 0.5) << "seeked during the drag";
    }
    gui.mouseButton(false);
    frame();
    EXPECT_FALSE(bar.seekDragging);
    EXPECT_NEAR(media->player.position(), 6.0, 0.05);
    frame();
    EXPECT_NEAR(media->player.position(), 6.0, 0.05);  // nothing more at later frames
}

// A failure's reason is kept in German (the log has it) and shown in the interface's language, also
// when it carries a number or a name (a radio stream's answers).
TEST_F(MediaBarFrames, AFailureShowsItsReasonInTheInterfaceLanguage) {
    struct Case {
        const char* reason;
        const char* german;  // what the bar shows (the start of it when it is cut)
        const char* english;
    };
    const Case cases[] = {
        {"Server antwortet mit 404", "Server antwortet mit 404", "The server answered 404"},
        {"Dieses Stream-Format (audio/aacp) wird nicht unterstützt – bitte einen MP3-Stream wählen",
         "Dieses Stream-Format (audio/aacp)", "This stream format (audio/aacp)"},
        {"Der Stream wurde beendet", "Der Stream wurde beendet", "The stream has ended"},
        {"Couldn't resolve host name", "Couldn't resolve host name", "Couldn't resolve host name"},
    };
    for (const Case& c : cases) {
        for (const bool german : {true, false}) {
            SCOPED_TRACE(std::string(c.reason) + (german ? " (German)" : " (English)"));
            i18n::setGerman(german);
            media->player.state = kFailedState;
            media->player.error = c.reason;
            test::DrawnText drawn;
            frame();
            frame();
            EXPECT_TRUE(drawn.shows(german ? c.german : c.english)) << drawn.text();
        }
    }
    i18n::setGerman(true);
}

}  // namespace
}  // namespace velm
