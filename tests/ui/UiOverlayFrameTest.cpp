// The overlays inside the interface's frame on the test display: a tagged file with an LRC file beside
// it and a cover inside playing on the offline player brings the title card and the running lyrics, the clock is drawn
// where its setting puts it, a phone's wish appears as a toast at the top, and outside texts with line
// breaks stay on their one line everywhere they are shown.
#include <gtest/gtest.h>

#include "DrawnGlyphs.h"
#include "UiHarness.h"
#include "playback/Fixtures.h"
#include "playback/Process.h"
#include "support/TempDir.h"
#include "ui/CoverFixtures.h"

#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace velm {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 400;

// Vertices of the frame's background drawing (where the overlays paint) inside the rectangle.
int backgroundVerticesIn(float x0, float y0, float x1, float y1) {
    int count = 0;
    for (const ImDrawVert& v : ImGui::GetBackgroundDrawList()->VtxBuffer) {
        count += v.pos.x >= x0 && v.pos.x < x1 && v.pos.y >= y0 && v.pos.y < y1 ? 1 : 0;
    }
    return count;
}

class UiOverlayFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(harness.open(kWidth, kHeight)) << harness.error;
        harness.settings.lyrics_online = false;
        harness.settings.normalize = 0;
        harness.settings.transition = 0;
        harness.frame();
    }

    // One frame of the loop: the player's sound, the controller, then the interface.
    UiActions frame() {
        if (harness.media) {
            std::vector<float> block(2 * 800);
            harness.media->player.render(block.data(), 800);
            harness.media->applySettings(harness.settings);
            harness.media->update();
        }
        return harness.frame();
    }

    // Frames until `done` holds, for at most 20 s.
    bool framesUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    test::TempDir data;
    test::TempDir music;
    test::UiHarness harness;
};

TEST_F(UiOverlayFrameTest, APlayingFileWithLyricsShowsTheTitleCardAndItsLines) {
    const fs::path wav = music.path() / "song.wav";
    ASSERT_TRUE(test::writeWav16(wav, std::vector<float>(48000 * 20 * 2, 0.05f), 48000, 2));
    const fs::path flac = music.path() / "song.flac";
    ASSERT_TRUE(test::run({"flac", "-s", "-f", "--tag=TITLE=Morning Light", "--tag=ARTIST=The Testers",
                           "-o", flac.string(), wav.string()}));
    const fs::path jpeg = test::writeSolidJpeg(music.path() / "cover.jpg", 64, 64, "red");
    ASSERT_TRUE(test::run({"metaflac", "--import-picture-from=" + jpeg.string(), flac.string()}));
    std::ofstream(music.path() / "song.lrc") << "[00:00.00]First line sung\n[00:10.00]Second line\n";

    harness.addMedia(data.path());
    ASSERT_EQ(harness.media->addPaths({flac}, true), 1u);
    bool trackChanged = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline &&
           (harness.ui->lyricsOverlay.lyricsLine < 0 || harness.ui->titleCard.titleCardAge < 0.5f || !trackChanged)) {
        trackChanged = frame().trackChanged || trackChanged;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const Ui& ui = *harness.ui;
    EXPECT_EQ(ui.nowPlaying.trackDisplay.title, "Morning Light");
    EXPECT_EQ(ui.titleCard.titleCard.artist, "The Testers");
    EXPECT_EQ(ui.titleCard.titleCardCover, 1);
    EXPECT_GE(ui.titleCard.titleCardAge, 0.5f);
    EXPECT_EQ(ui.lyricsOverlay.lyricsLine, 0);
    EXPECT_GT(ui.lyricsOverlay.lyricsAlpha, 0.0f);
    EXPECT_TRUE(trackChanged);  // handed on once its cover came
    EXPECT_FALSE(harness.ui->nowPlaying.trackChanged);
    EXPECT_GT(backgroundVerticesIn(0, 0, kWidth, kHeight), 0);
}

TEST_F(UiOverlayFrameTest, TheClockSitsWhereItsSettingPutsIt) {
    harness.settings.clock_mode = 1;
    const struct {
        int position;
        float x0, y0, x1, y1;       // the quarter it must be in
        float ox0, oy0, ox1, oy1;   // the opposite quarter, which stays empty
    } places[] = {
        {0, 0, 0, kWidth / 2.0f, kHeight / 2.0f, kWidth / 2.0f, kHeight / 2.0f, kWidth, kHeight},
        {5, kWidth / 2.0f, kHeight / 2.0f, kWidth, kHeight, 0, 0, kWidth / 2.0f, kHeight / 2.0f},
    };
    for (const auto& place : places) {
        harness.settings.clock_position = place.position;
        frame();
        EXPECT_GT(backgroundVerticesIn(place.x0, place.y0, place.x1, place.y1), 0) << place.position;
        EXPECT_EQ(backgroundVerticesIn(place.ox0, place.oy0, place.ox1, place.oy1), 0) << place.position;
    }
    harness.settings.clock_mode = 0;
    frame();
    EXPECT_EQ(backgroundVerticesIn(0, 0, kWidth, kHeight), 0);
}

TEST_F(UiOverlayFrameTest, AWishShowsItsToastAtTheTopInPartyMode) {
    harness.settings.remote_party = true;
    harness.ui->showWish("Mia", "Slow Rain", "Day", music.path() / "rain.flac", 2);
    ASSERT_EQ(harness.ui->wishToasts.wishToasts.size(), 1u);
    for (int i = 0; i < 20; ++i) frame();  // past its fade-in
    EXPECT_GT(backgroundVerticesIn(0, 0, kWidth, kHeight / 3.0f), 0);
    EXPECT_EQ(backgroundVerticesIn(0, kHeight / 2.0f, kWidth, kHeight), 0);
    EXPECT_EQ(harness.ui->wishToasts.wishToasts.size(), 1u);
}

// Texts from outside that the interface shows on one line (a title, an artist, a station's name, a
// lyrics line, a guest's name, a toast, a library row) keep all their words on that line: line breaks
// and other control characters in them show as a space, read back from the glyphs drawn.
TEST_F(UiOverlayFrameTest, OutsideTextsKeepTheirWordsOnOneLine) {
    setenv("VELMORIA_RADIO_API", "http://127.0.0.1:9", 1);  // nothing answers: no search results
    ASSERT_TRUE(harness.open(1000, 700)) << harness.error;      // room for the panel's lists and the library
    harness.settings.lyrics_online = false;
    harness.settings.normalize = 0;
    harness.settings.transition = 0;
    harness.settings.remote_party = true;
    const fs::path wav = music.path() / "song.wav";
    ASSERT_TRUE(test::writeWav16(wav, std::vector<float>(48000 * 20 * 2, 0.05f), 48000, 2));
    const fs::path flac = music.path() / "song.flac";
    ASSERT_TRUE(test::run({"flac", "-s", "-f", "--tag=TITLE=Erste Zeile\nZweite Zeile", "--tag=ARTIST=Band\r\nName",
                           "--tag=ALBUM=Album\vTeil", "-o", flac.string(), wav.string()}));
    // A lyrics line with the Unicode "next line" control (U+0085) inside.
    std::ofstream(music.path() / "song.lrc") << "[00:00.00]Singe\xC2\x85mit\n[00:10.00]Weiter\n";
    harness.addMedia(data.path());
    harness.media->library->addFolder(music.path());
    ASSERT_EQ(harness.media->addPaths({flac}, true), 1u);
    harness.ui->musicPanelOpen = true;
    ASSERT_TRUE(framesUntil([&] {
        return harness.ui->lyricsOverlay.lyricsLine >= 0 && harness.ui->titleCard.titleCardAge > 0.8f;
    }));
    harness.ui->showToast("Video gespeichert: Erste Zeile\nZweite Zeile.mp4");
    harness.ui->showWish("Gast\nName", "Wunsch\nTitel", "Band", {}, 2);
    for (int i = 0; i < 20; ++i) frame();  // the wish past its fade-in
    struct Place {
        const char* what;
        const char* owner;  // the draw list it is drawn into
        const char* text;   // as its glyphs read
    };
    const Place places[] = {
        {"queue row", "##library/##tracks", "1 Band Name – Erste Zeile Zweite Zeile"},
        {"media bar title", "##mediabar", "Erste Zeile Zweite Zeile"},
        {"media bar artist", "##mediabar", "Band Name"},
        {"title card title", "##Background", "Erste Zeile Zweite Zeile"},
        {"title card artist", "##Background", "Band Name"},
        {"title card album", "##Background", "Album Teil"},
        {"lyrics line", "##Background", "Singe mit"},
        {"wish toast", "##Background", "Gast Name"},
        {"wished title", "##Background", "„Wunsch Titel“"},
        {"status toast", "##Foreground", "Video gespeichert: Erste Zeile Zweite Zeile.mp4"},
    };
    {
        const test::DrawnGlyphs drawn;
        for (const Place& place : places) {
            EXPECT_TRUE(drawn.showsIn(place.owner, place.text)) << place.what << "\n" << drawn.text();
        }
    }

    // A favourite station on the radio tab.
    Station station;
    station.name = "Sender\nEins";
    station.url = "http://127.0.0.1:9/eins";
    harness.media->toggleFavorite(station);
    harness.ui->musicPanelRadio = true;
    for (int i = 0; i < 3; ++i) frame();
    {
        const test::DrawnGlyphs drawn;
        EXPECT_TRUE(drawn.showsIn("##library/##stations", "Sender Eins")) << drawn.text();
    }

    // The library window's track table, once the folder is scanned.
    harness.ui->musicPanelOpen = false;
    harness.ui->library.open = true;
    ASSERT_TRUE(framesUntil([&] { return !harness.media->library->scanning && harness.media->library->generation > 0; }));
    for (int i = 0; i < 5; ++i) frame();
    {
        const test::DrawnGlyphs drawn;
        EXPECT_TRUE(drawn.showsIn("##librarywindow", "Erste Zeile Zweite Zeile")) << drawn.text();
        EXPECT_TRUE(drawn.showsIn("##librarywindow", "Band Name")) << drawn.text();
    }
}

}  // namespace
}  // namespace velm
