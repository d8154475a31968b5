// The overlays and audio analysis pages on the test display, driven through the GUI's input queue:
// what greys out and what is left out follows the settings, the media controller and the capture
// states; the spectrum preview's bars and colours are read from the page's draw list.
#include <gtest/gtest.h>

#include "DrawnText.h"
#include "UiHarness.h"
#include "WindowProbe.h"
#include "audio/CaptureShared.h"
#include "audio/MicCapture.h"
#include "audio/PulseServer.h"
#include "audio/SystemTap.h"
#include "core/I18n.h"
#include "render/Renderer.h"
#include "settingswindow/Pages.h"
#include "support/TempDir.h"

#include <imgui_internal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <memory>
#include <vector>

namespace velm {
namespace {

// Page numbers as ui->settingsPage takes them. The tests set the page directly, so no click on the
// sidebar is involved.
constexpr int kOverlaysPage = 1;
constexpr int kAudioPage = 3;

// Each test gets a fresh harness with the settings window open and picks its own page. dir is
// declared before harness, so it is destroyed after it: the directory handed to addMedia outlives
// the harness.
class OverlaysAudioPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here keeps gtest from running the test body, so the tests can count
        // on an open display.
        ASSERT_TRUE(harness.open(1280, 1024)) << harness.error;
        // The expected texts and the labels passed to findItem are the German ones. A test that
        // switches the language has to switch it back before it goes on with them.
        i18n::setGerman(true);
        harness.ui->settingsOpen = true;
    }

    // Looked up anew on each call. The result can be null, which contentHeight and findItem check
    // before they use it.
    ImGuiWindow* page() { return test::windowStartingWith("##settings/##page"); }

    // The height of the page's content once the settings have settled.
    float contentHeight() {
        // ImGui works out ContentSize when a window begins, from what the frame before laid out.
        // After a single frame a changed setting would still show the old height, so several are
        // drawn before measuring.
        harness.frame();
        harness.frame();
        harness.frame();
        ImGuiWindow* window = page();
        EXPECT_NE(window, nullptr);
        // A missing page is reported as a failure but not a fatal one; the caller goes on with a
        // height of 0.
        return window != nullptr ? window->ContentSize.y : 0.0f;
    }

    // Where the item with this label of the page lies under the mouse, found by hovering.
    ImVec2 findItem(const char* label) {
        ImGuiWindow* window = page();
        if (window == nullptr) return {-1, -1};
        // The ID is a hash of the label and the window's current ID seed. It matches only items
        // submitted under that seed, not ones inside a further PushID, and only with the label in
        // the language being drawn.
        const ImGuiID id = window->GetID(label);
        // Scans the top 200 pixels of the page in a grid of 3 by 12 pixels, at most 67 x 25 = 1675
        // frames. An item further down or further right is not found.
        for (float y = window->Pos.y; y < window->Pos.y + 200; y += 3) {
            for (float x = window->Pos.x + 4; x < window->Pos.x + 300; x += 12) {
                harness.mouseTo(x, y);
                // HoveredId is set while the items are submitted, so every probed point needs a
                // frame of its own.
                harness.frame();
                if (GImGui->HoveredId == id) return {x, y};
            }
        }
        // Both coordinates negative mean "not found"; callers assert x >= 0 before they click.
        return {-1, -1};
    }

    test::TempDir dir;
    test::UiHarness harness;
};

TEST_F(OverlaysAudioPageTest, KaraokeGreysTheLyricsRow) {
    harness.ui->settingsPage = kOverlaysPage;
    harness.settings.karaoke = false;
    harness.settings.lyrics_mode = 0;
    harness.frame();
    // The point is found while the row is enabled and then used for both clicks. The second click
    // proves that it hits the radio button, so the first one can only have failed because of the
    // greying.
    const ImVec2 always = findItem("Immer");
    ASSERT_GE(always.x, 0.0f) << "lyrics radio row not found";

    harness.settings.karaoke = true;
    harness.frame();
    harness.click(always.x, always.y);
    harness.frame();
    EXPECT_EQ(harness.settings.lyrics_mode, 0);

    harness.settings.karaoke = false;
    harness.frame();
    harness.click(always.x, always.y);
    EXPECT_EQ(harness.settings.lyrics_mode, 1);
}

// Compares page heights instead of texts: a line that appears makes the content taller, one that
// is left out gives exactly the earlier height. StatusAndKaraokeLinesAsDrawn checks the wording.
TEST_F(OverlaysAudioPageTest, StatusAndKaraokeLinesNeedTheMediaController) {
    harness.ui->settingsPage = kOverlaysPage;
    Settings& s = harness.settings;
    s.karaoke = true;
    // Has to be measured before addMedia, as the baseline without a controller.
    const float withoutMedia = contentHeight();

    harness.addMedia(dir.path());
    harness.media->lyrics.status = 1;
    const float withMedia = contentHeight();
    EXPECT_GT(withMedia, withoutMedia);  // the lyrics status and the karaoke check

    // Lyrics off and karaoke off: no status line even with media.
    s.karaoke = false;
    s.lyrics_mode = 0;
    // Taken with lyrics status 1 and compared below with status 0: with both features off the
    // status must make no difference.
    const float off = contentHeight();
    harness.media->lyrics.status = 0;
    EXPECT_EQ(contentHeight(), off);

    // A party that wishes karaoke only shows the check line with karaoke off.
    s.remote_enabled = s.remote_party = s.remote_karaoke_only = true;
    EXPECT_GT(contentHeight(), off);
    // Dropping the party alone is enough to lose the line, though the karaoke wish itself is still
    // set.
    s.remote_party = false;
    EXPECT_EQ(contentHeight(), off);
}

TEST_F(OverlaysAudioPageTest, LinesOfTheOverlaysPage) {
    struct Case {
        int status;
        bool synced;
        bool instrumental;
        const char* line;
    };
    const Case cases[] = {
        {0, true, false, nullptr},
        {1, false, false, "Songtext wird gesucht …"},
        {3, true, false, "Kein Songtext zum laufenden Titel"},
        {2, true, true, "Instrumental – kein Text"},
        {2, true, false, "Songtext zum laufenden Titel gefunden"},
        {2, false, false, "Nur ungetakteter Text gefunden – er wird nicht eingeblendet"},
    };
    // Instrumental outranks synced: {2, true, true} gives the instrumental line although synced
    // text was found. Status 0 gives a null pointer, not an empty text, hence the separate branch.
    for (const Case& c : cases) {
        const char* line = settingswindow::lyricsStatusLine(c.status, c.synced, c.instrumental);
        if (c.line == nullptr) {
            EXPECT_EQ(line, nullptr);
        } else {
            EXPECT_STREQ(line, c.line) << c.status;
        }
    }
    EXPECT_EQ(settingswindow::karaokeProgressLine({3, 10, 2, false}),
              "Songtexte werden geprüft: 3 von 10 Titeln – 2 mit Karaoke-Text");
    // The last member keeps the "being checked" wording even when all 10 of 10 are counted; only
    // with it false and the count full does the closing line come.
    EXPECT_EQ(settingswindow::karaokeProgressLine({10, 10, 2, true}),
              "Songtexte werden geprüft: 10 von 10 Titeln – 2 mit Karaoke-Text");
    EXPECT_EQ(settingswindow::karaokeProgressLine({10, 10, 4, false}), "4 von 10 Titeln haben einen Karaoke-Text");
    EXPECT_EQ(settingswindow::titleSecondsFormat(0), std::string("Aus"));
    // The result is a format for the slider, so %d stays in it. At 0 the format is a plain word
    // without any conversion.
    EXPECT_EQ(settingswindow::titleSecondsFormat(6), std::string("%d Sekunden"));
    i18n::setGerman(false);
    EXPECT_EQ(settingswindow::titleSecondsFormat(0), std::string("Off"));
    i18n::setGerman(true);
}

TEST_F(OverlaysAudioPageTest, TitleSliderAtZeroDrawsAndKeepsItsValue) {
    harness.ui->settingsPage = kOverlaysPage;
    harness.settings.title_seconds = 0;
    test::DrawnText drawn;
    // Moves the mouse down the page in steps of 40 pixels without pressing, so widgets are drawn
    // hovered as well. The format for 0 holds no number, and drawing with it must not change the
    // stored value.
    for (float y = 100; y < 1000; y += 40) {
        harness.mouseTo(700, y);
        harness.frame();
    }
    EXPECT_EQ(harness.settings.title_seconds, 0);
    EXPECT_EQ(drawn.valueAfter("\nTitel einblenden"), "Aus");
    harness.settings.title_seconds = 6;
    harness.frame();
    EXPECT_EQ(drawn.valueAfter("\nTitel einblenden"), "6 Sekunden");
}

TEST_F(OverlaysAudioPageTest, StatusAndKaraokeLinesAsDrawn) {
    harness.ui->settingsPage = kOverlaysPage;
    Settings& s = harness.settings;
    s.karaoke = true;
    test::DrawnText drawn;
    harness.frame();
    harness.frame();
    // Karaoke is on here, so the missing controller is the only reason for the missing line.
    EXPECT_FALSE(drawn.shows("Songtext wird gesucht")) << "no media controller, no status line";
    EXPECT_FALSE(drawn.shows("Karaoke-Text"));
    // The karaoke hint depends on the setting alone and is there without a controller.
    EXPECT_TRUE(drawn.shows("Der Karaoke-Modus ist an"));

    harness.addMedia(dir.path());
    harness.media->lyrics.status = 1;
    harness.frame();
    EXPECT_TRUE(drawn.shows("Songtext wird gesucht …"));
    EXPECT_TRUE(drawn.shows("Karaoke-Text"));

    // Karaoke off, a party that wishes only karaoke songs: the check line stays, the status goes.
    s.karaoke = false;
    s.lyrics_mode = 0;
    s.remote_enabled = s.remote_party = s.remote_karaoke_only = true;
    harness.frame();
    EXPECT_FALSE(drawn.shows("Songtext wird gesucht …"));
    EXPECT_TRUE(drawn.shows("Karaoke-Text"));
    // Only the wish is withdrawn; remote and party stay on, so the line must hang on this flag
    // too.
    s.remote_karaoke_only = false;
    harness.frame();
    EXPECT_FALSE(drawn.shows("Karaoke-Text"));
}

TEST_F(OverlaysAudioPageTest, SystemSoundAndMicrophoneNameTheirSoundServerDevices) {
    const char* display = std::getenv("DISPLAY");
    // Copied into a string because the pointer from getenv may no longer hold once the environment
    // changes. The value is put back at the end of the test.
    const std::string shownOn = display != nullptr ? display : "";
    test::PulseServer server;  // points this process's sound clients at a private server
    ASSERT_TRUE(server.start()) << "private PulseAudio server did not start";
    // Both defaults are set before the captures are created, so that these start on the devices
    // whose names are expected below.
    ASSERT_EQ(server.run({"pactl", "set-default-source", "mic"}), 0);
    // The sound server's names are drawn as they are, never as a format or a widget label.
    ASSERT_EQ(server.run({"pactl", "load-module", "module-null-sink", "sink_name=odd",
                          "sink_properties=device.description=Ausgang##1%s"}),
              0);
    ASSERT_EQ(server.run({"pactl", "set-default-sink", "odd"}), 0);
    std::unique_ptr<AudioSource> source = createSystemCapture();
    auto mic = std::make_unique<MicCapture>(48000, false);
    // Waits for both captures, at most 1000 x 20 ms = 20 s. The loop also ends on a timeout, so
    // both states are asserted afterwards.
    for (int i = 0; i < 1000 && (source->shared.status != kStatusRunning || mic->shared.status != kStatusRunning); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(source->shared.status.load(), kStatusRunning);
    ASSERT_EQ(mic->shared.status.load(), kStatusRunning);

    harness.ui->settingsPage = kAudioPage;
    harness.settings.audio_source = 0;
    harness.settings.listen_mic = true;
    // The context gets plain pointers; source and mic stay owned by this test and must outlive
    // each frame drawn with them.
    harness.context.capture = &source->shared;
    harness.context.mic = mic.get();
    test::DrawnText drawn;
    harness.frame();
    harness.frame();
    // In an ImGui label "##1%s" would be hidden, and in a format "%s" would ask for an argument.
    // Both must show up literally.
    EXPECT_TRUE(drawn.shows("Hört mit: Ausgang##1%s")) << drawn.text();
    EXPECT_TRUE(drawn.shows("Mikrofon: Testmikrofon")) << drawn.text();

    harness.settings.audio_source = 1;  // the demo signal: no capture line, no microphone
    harness.frame();
    EXPECT_FALSE(drawn.shows("Hört mit: "));
    EXPECT_FALSE(drawn.shows("Mikrofon: "));
    EXPECT_TRUE(drawn.shows("Ein kleiner Loop zum Ausprobieren"));
    // The pointers are cleared and one more frame drawn before the captures are destroyed, so the
    // page no longer reads them.
    harness.context.capture = nullptr;
    harness.context.mic = nullptr;
    harness.frame();
    mic.reset();
    source.reset();
    if (!shownOn.empty()) setenv("DISPLAY", shownOn.c_str(), 1);
}

TEST_F(OverlaysAudioPageTest, DemoHidesTheMicrophoneAndMonoShowsItsNote) {
    harness.ui->settingsPage = kAudioPage;
    auto capture = std::make_unique<CaptureShared>();
    harness.context.capture = capture.get();
    Settings& s = harness.settings;

    // A click on "Demo-Signal" through the queue; with it the microphone controls go.
    s.audio_source = 0;
    s.listen_mic = true;
    harness.frame();
    // Measured with the microphone controls showing, for comparison with the demo page.
    const float systemSound = contentHeight();
    const ImVec2 demo = findItem("Demo-Signal");
    ASSERT_GE(demo.x, 0.0f) << "source radio row not found";
    harness.click(demo.x, demo.y);
    EXPECT_EQ(s.audio_source, 1);
    const float demoWithMic = contentHeight();
    EXPECT_LT(demoWithMic, systemSound);
    // With the demo signal the microphone setting must not matter at all: the height stays exactly
    // the same.
    s.listen_mic = false;
    EXPECT_EQ(contentHeight(), demoWithMic);

    // The one-channel note only while a mono source runs with stereo on.
    const float starting = contentHeight();
    capture->status = kStatusRunning;
    capture->stereo = true;
    EXPECT_EQ(contentHeight(), starting);
    capture->stereo = false;
    const float mono = contentHeight();
    EXPECT_GT(mono, starting);
    s.stereo = false;
    EXPECT_EQ(contentHeight(), starting);
    harness.context.capture = nullptr;
}

TEST_F(OverlaysAudioPageTest, SourceNamesAreDrawnAsText) {
    harness.ui->settingsPage = kAudioPage;
    auto capture = std::make_unique<CaptureShared>();
    capture->status = kStatusRunning;
    // Used as a format, this name would read arguments that do not exist, and %n would even write
    // through one. The page has to get through its frames with it.
    capture->setSourceName("Monitor %s%s%n ##x");
    harness.context.capture = capture.get();
    harness.settings.audio_source = 0;
    const float height = contentHeight();
    EXPECT_GT(height, 0.0f);
    harness.context.capture = nullptr;
}

// The vertices of the page's draw list in one colour.
std::vector<ImDrawVert> verticesOf(const ImGuiWindow& window, ImU32 color) {
    // Compares the packed colour exactly, so the colour asked for must not be used by anything
    // else on the page.
    std::vector<ImDrawVert> found;
    for (const ImDrawVert& v : window.DrawList->VtxBuffer) {
        if (v.col == color) found.push_back(v);
    }
    return found;
}

// GetColorU32 also applies the style's alpha, so the result matches what the page draws only under
// the same style.
ImU32 opaque(const Color3& c) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, 1.0f)); }

TEST_F(OverlaysAudioPageTest, SpectrumPreviewWithNoneAndOneBand) {
    harness.ui->settingsPage = kAudioPage;
    Settings& s = harness.settings;
    // With palette 7 the preview uses the custom colours, here ones picked to be told apart from
    // the rest of the page.
    s.palette = 7;
    s.custom_colors = {Color3{0.2f, 0.9f, 0.1f}, Color3{0.5f, 0.5f, 0.5f}, Color3{0.9f, 0.1f, 0.3f}};
    const ImU32 a = opaque(s.custom_colors[0]);

    harness.audio.bands = {};
    contentHeight();
    // The page's vertex count without bars. A filled rectangle with square corners takes four
    // vertices, so one band must add exactly 4.
    const int emptyVertices = page()->DrawList->VtxBuffer.Size;
    EXPECT_TRUE(verticesOf(*page(), a).empty());

    const std::vector<float> one{0.5f};
    harness.audio.bands = one;
    contentHeight();
    const ImGuiWindow& window = *page();
    EXPECT_EQ(window.DrawList->VtxBuffer.Size, emptyVertices + 4);
    const std::vector<ImDrawVert> bar = verticesOf(window, a);
    ASSERT_EQ(bar.size(), 4u);
    float minX = 1e9f, maxX = -1e9f;
    for (const ImDrawVert& v : bar) {
        minX = std::min(minX, v.pos.x);
        maxX = std::max(maxX, v.pos.x);
    }
    const float width = window.ContentRegionRect.GetWidth();
    // A single band's slot is the whole width: 15 % gap, 70 % bar, 15 % gap. At a width of 400 the
    // bar is 280 wide and starts at 60.
    EXPECT_NEAR(maxX - minX, 0.7f * width, 1.0f);
    EXPECT_NEAR(minX - window.ContentRegionRect.Min.x, 0.15f * width, 1.0f);
    harness.audio.bands = {};
}

TEST_F(OverlaysAudioPageTest, PreviewColours) {
    Settings s;
    s.palette = 7;
    EXPECT_EQ(settingswindow::spectrumColors(s), s.custom_colors);
    s.palette = 6;
    EXPECT_EQ(settingswindow::spectrumColors(s), s.custom_colors);
    s.palette = 2;
    EXPECT_EQ(settingswindow::spectrumColors(s)[1], kPalettes[2].b);
    const std::array<Color3, 3> colors{Color3{0, 0, 0}, Color3{1, 1, 1}, Color3{0, 0, 1}};
    // A single band has no second end to blend towards, and a division by count - 1 would be by
    // zero; it takes the first colour.
    EXPECT_EQ(settingswindow::bandColor(colors, 0, 1), colors[0]);
    EXPECT_EQ(settingswindow::bandColor(colors, 2, 3), colors[2]);
    EXPECT_EQ(settingswindow::bandColor(colors, 1, 3), colors[1]);
    // Band 1 of 5 lies at 1 / 4 of the way. Across the two spans between three colours that is
    // 0.25 x 2 = 0.5, halfway from black to white, so r is 0.5.
    const Color3 quarter = settingswindow::bandColor(colors, 1, 5);
    EXPECT_FLOAT_EQ(quarter.r, 0.5f);
}

}  // namespace
}  // namespace velm
