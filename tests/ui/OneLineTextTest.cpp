// Texts from outside that the interface shows on one line (a title, an artist, a station's name, a
// lyrics line, a guest's name, a toast, a library row) keep all their words on that line: line breaks
// and other control characters in them show as a space, read back from the glyphs drawn.
#include <gtest/gtest.h>

#include "DrawnGlyphs.h"
#include "UiHarness.h"
#include "playback/Fixtures.h"
#include "playback/Process.h"
#include "support/TempDir.h"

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

constexpr int kWidth = 1000;
constexpr int kHeight = 700;

class OneLineTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VELMORIA_RADIO_API", "http://127.0.0.1:9", 1);  // nothing answers: no search results
        ASSERT_TRUE(harness.open(kWidth, kHeight)) << harness.error;
        harness.settings.lyrics_online = false;
        harness.settings.normalize = 0;
        harness.settings.transition = 0;
        harness.settings.remote_party = true;
        harness.frame();
    }

    // One frame of the loop: the player's sound, the controller, then the interface.
    void frame() {
        std::vector<float> block(2 * 800);
        harness.media->player.render(block.data(), 800);
        harness.media->applySettings(harness.settings);
        harness.media->update();
        harness.frame();
    }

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

TEST_F(OneLineTextTest, OutsideTextsKeepTheirWordsOnOneLine) {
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
        for (const Place& place : places) EXPECT_TRUE(drawn.showsIn(place.owner, place.text)) << place.what << "\n" << drawn.text();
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
    ASSERT_TRUE(framesUntil([&] { return !harness.media->library->scanning.load() && harness.media->library->generation > 0; }));
    for (int i = 0; i < 5; ++i) frame();
    {
        const test::DrawnGlyphs drawn;
        EXPECT_TRUE(drawn.showsIn("##librarywindow", "Erste Zeile Zweite Zeile")) << drawn.text();
        EXPECT_TRUE(drawn.showsIn("##librarywindow", "Band Name")) << drawn.text();
    }
}

}  // namespace
}  // namespace velm
