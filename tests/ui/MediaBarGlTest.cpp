// The media bar in the interface harness over a mode at 1280 x 720, with the frame loop's calls in
// between: a FLAC file with an embedded cover on the offline player (picture read back, the renderer
// handed the cover by the application's rule), another player on a private session bus, and a station
// on 127.0.0.1 live and 20 s behind.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "UiHarness.h"
#include "app/InterfaceCover.h"
#include "playback/Fixtures.h"
#include "playback/FakeMprisPlayer.h"
#include "playback/Process.h"
#include "playback/RadioBarControls.h"
#include "radio/RadioStream.h"
#include "radio/StationFixture.h"
#include "support/TempDir.h"
#include "ui/CoverFixtures.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 480;

// The bar at scale 1 on 1280 x 720 with a second row of 14 px: x 300..980, top 624, content from 314.
constexpr float kRowTop = 634;
constexpr float kPlayCentreX = 368;
constexpr float kPrevCentreX = 330;
constexpr float kNextCentreX = 406;
constexpr float kRowCentreY = 654;
constexpr float kColumn = 434;         // the cover, then the title lines 50 px further right
constexpr int kColumnRight = 796;      // of the title column: the right-hand controls follow
constexpr int kRadioColumnRight = 760; // the same with the save button

// A 10-second FLAC file with title and artist and a cover of the colour.
fs::path flacWithCover(const test::TempDir& folder, const std::string& title, const std::string& color) {
    const fs::path wav = folder / "song.wav";
    EXPECT_TRUE(test::writeWav16(wav, std::vector<float>(kRate * 10 * 2, 0.05f), kRate, 2));
    const fs::path flac = folder / "song.flac";
    EXPECT_TRUE(test::run({"flac", "-s", "-f", "--tag=TITLE=" + title, "--tag=ARTIST=Artist", "-o", flac.string(),
                           wav.string()}));
    const fs::path jpeg = test::writeSolidJpeg(folder / "cover.jpg", 64, 64, color);
    EXPECT_TRUE(test::run({"metaflac", "--import-picture-from=" + jpeg.string(), flac.string()}));
    return flac;
}

struct Ink {
    int left = -1;  // first and last column holding text of the colour; -1 when none
    int right = -1;
};

class MediaBarGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(harness.open(kWidth, kHeight)) << harness.error;
        ASSERT_TRUE(harness.showPicture()) << harness.error;
        harness.settings.normalize = 0;
        harness.settings.transition = 0;
        harness.settings.lyrics_online = false;
        harness.settings.online_covers = false;
        harness.ui->nowPlaying.coverSearch = [](const std::string&, const std::string&, const std::atomic<bool>&) {
            return std::vector<std::uint8_t>{};  // no web service from a test
        };
        harness.context.focused = false;
        for (const char* text : {"0:03 / 0:10", "Song A", "Artist", "Fremd", "Band  \xC2\xB7  Anderer", "LIVE", "-0:20"}) {
            widths[text] = 0;
        }
        harness.extra = [this] {
            fontSize = ImGui::GetFontSize();
            for (auto& [text, width] : widths) width = std::ceil(ImGui::CalcTextSize(text.c_str()).x);
            const RadioStream* stream = harness.media ? harness.media->player.radio() : nullptr;
            if (stream != nullptr) {
                drawnBadge = radioBarControls(stream->delaySeconds(), stream->rewindableSeconds(),
                                              harness.media->player.state)
                                 .badgeText;
            }
        };
    }

    void addMedia() {
        harness.addMedia(data.path());
        harness.media->applySettings(harness.settings);
    }

    // One frame of the application's loop: sound for dt, the controller, the cover handed to the
    // renderer, then the interface over the picture.
    void step(float dt = 1.0f / 60) {
        MediaController& media = *harness.media;
        std::vector<float> block(kBlock * 2);
        // A station is heard at the pace of the clock, as a device would take it; a file by the step.
        const auto now = std::chrono::steady_clock::now();
        const double heard = media.player.nowPlaying.kind == 2 ? std::chrono::duration<double>(now - lastStep).count() : dt;
        lastStep = now;
        for (std::size_t done = 0; done < static_cast<std::size_t>(heard * kRate); done += kBlock) {
            if (media.player.nowPlaying.kind == 2 &&
                (media.player.radio() == nullptr || media.player.radio()->bufferedSeconds() < 0.3)) {
                break;  // a device never asks a stream for more than it has
            }
            media.player.render(block.data(), kBlock);
        }
        media.applySettings(harness.settings);
        media.update();
        RenderInput input;
        handOverInterfaceCover(input, *harness.ui, trackChanged);
        test::RenderHarness& picture = *harness.renderPicture();
        picture.coverTexture = input.coverTexture;
        picture.coverAspect = input.coverAspect;
        picture.coverColors = input.coverColors;
        picture.coverChanged = input.coverChanged;
        const UiActions actions = harness.frame(dt);
        trackChanged = actions.trackChanged;
        rises += actions.trackChanged ? 1 : 0;
    }

    bool stepUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
        return test::waitFor(
            [&] {
                step();
                std::this_thread::sleep_for(2ms);
                return done();
            },
            limit);
    }

    // The picture's pixel at window coordinates (the read-back is bottom row first).
    const std::uint8_t* pixel(const std::vector<std::uint8_t>& pixels, int x, int y) const {
        return &pixels[(static_cast<std::size_t>(kHeight - 1 - y) * kWidth + x) * 4];
    }

    // Columns in [x0, x1) of the rows [y0, y1) holding a pixel that `is` accepts.
    Ink ink(int x0, int x1, float y0, float y1, const std::function<bool(const std::uint8_t*)>& is) const {
        const std::vector<std::uint8_t> pixels = harness.pixels();
        Ink found;
        for (int x = x0; x < x1; ++x) {
            for (int y = static_cast<int>(y0); y < static_cast<int>(std::ceil(y1)); ++y) {
                if (!is(pixel(pixels, x, y))) continue;
                if (found.left < 0) found.left = x;
                found.right = x;
                break;
            }
        }
        return found;
    }

    float line1() const { return kRowTop + (40 - 2 * fontSize - 2) / 2; }
    float line2() const { return line1() + fontSize + 2; }
    float widthOf(const std::string& text) const { return widths.at(text); }

    // Whether the title lines show these texts: ink of the text colours spanning their widths.
    void expectText(int x, float y, const std::string& text, const std::function<bool(const std::uint8_t*)>& is,
                    int x1) {
        const Ink found = ink(x, x1, y, y + fontSize, is);
        EXPECT_GE(found.left, x - 1) << text;
        EXPECT_LE(found.left, x + 4) << text;
        EXPECT_NEAR(found.right - x + 1, widthOf(text), 4) << text;
    }

    // The play button's icon: the centre of the triangle is filled, the pause bars leave it empty.
    bool playIconShown() const {
        const std::vector<std::uint8_t> pixels = harness.pixels();
        int bright = 0;
        for (int dy = -2; dy <= 2; ++dy) {
            const std::uint8_t* p = pixel(pixels, static_cast<int>(kPlayCentreX), static_cast<int>(kRowCentreY) + dy);
            bright += (p[0] + p[1] + p[2]) / 3 > 100 ? 1 : 0;
        }
        return bright >= 4;
    }

    static bool textBright(const std::uint8_t* p) { return p[0] > 150 && p[1] > 150 && p[2] > 170; }
    static bool textDim(const std::uint8_t* p) { return p[2] > 110 && p[2] >= p[0] && p[0] > 70; }

    test::TempDir data{"velm_mediabar_gl"};
    test::TempDir files{"velm_mediabar_gl_files"};
    fs::path shots = files.path();  // the pictures stay with the files while the test runs
    test::UiHarness harness;
    float fontSize = 0;
    std::map<std::string, float> widths;  // of the texts the tests look for, in the interface font
    bool trackChanged = false;
    int rises = 0;
    std::chrono::steady_clock::time_point lastStep = std::chrono::steady_clock::now();
    std::string drawnBadge;  // the radio badge of the last frame, worked out as the bar drew it
};

TEST_F(MediaBarGlTest, FileWithItsCoverTitleArtistTimeAndThePictureInItsColours) {
    addMedia();
    const fs::path song = flacWithCover(files, "Song A", "red");
    ASSERT_EQ(harness.media->addPaths({song}, true), 1u);
    ASSERT_TRUE(stepUntil([&] { return harness.ui->nowPlaying.coverArt.current.texture.get() != 0; }));
    // On to 3.2 s of the 10 s and paused there, the bar's second row a seek bar.
    std::vector<float> block(kBlock * 2);
    while (harness.media->player.position() < 3.2) harness.media->player.render(block.data(), kBlock);
    harness.media->player.togglePause();
    for (int i = 0; i < 40; ++i) step(0.25f);  // the palette follows the cover (time constant 0.9 s)
    const double position = harness.media->player.position();
    ASSERT_GE(position, 3.0);
    ASSERT_LT(position, 4.0);
    ASSERT_TRUE(harness.writePng(shots / "bar-file.png"));

    EXPECT_EQ(rises, 1);
    const std::vector<std::uint8_t> pixels = harness.pixels();
    const std::uint8_t* cover = pixel(pixels, static_cast<int>(kColumn) + 20, static_cast<int>(kRowTop) + 20);
    EXPECT_GT(cover[0], 200) << "the cover";
    EXPECT_LT(cover[1], 60);
    EXPECT_LT(cover[2], 60);

    // The time ends at the column's right edge, line 1 and 2 start after the cover.
    const float columnRight = kColumnRight;
    const std::string time = "0:03 / 0:10";
    expectText(static_cast<int>(columnRight - widthOf(time)), line1() + fontSize / 2, time, textDim, kColumnRight + 2);
    const int text = static_cast<int>(kColumn + 50);
    expectText(text, line1(), "Song A", textBright, static_cast<int>(columnRight - widthOf(time) - 12));
    expectText(text, line2(), "Artist", textDim, static_cast<int>(columnRight - widthOf(time) - 12));

    // The picture took the cover's colours.
    const auto& palette = harness.renderPicture()->renderer.palette;
    const auto& colors = harness.ui->nowPlaying.coverArt.colors;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        EXPECT_NEAR(palette[i].r, colors[i].r, 0.02f) << i;
        EXPECT_NEAR(palette[i].g, colors[i].g, 0.02f) << i;
        EXPECT_NEAR(palette[i].b, colors[i].b, 0.02f) << i;
    }
    EXPECT_GT(colors[2].r, 0.5f);
    EXPECT_LT(colors[2].b, 0.3f);
}

TEST_F(MediaBarGlTest, AnotherPlayersTrackItsStateAndItsButtons) {
    test::PrivateBus bus(data.path());
    ASSERT_FALSE(bus.address.empty());
    test::FakeMprisPlayer other(bus.address, "other", "Anderer");
    const fs::path art = test::writeSolidPng(files / "art.png", 32, 32, {0, 0, 255});
    test::FakeMprisPlayer::Track track;
    track.title = "Fremd";
    track.artists = {"Band"};
    track.artUrl = "file://" + art.string();
    track.lengthUs = 200'000'000;
    other.set(track);
    addMedia();
    ASSERT_TRUE(stepUntil([&] {
        return harness.media->info.title == "Fremd" && harness.ui->nowPlaying.coverArt.current.texture.get() != 0;
    }));
    for (int i = 0; i < 30; ++i) step();
    ASSERT_TRUE(harness.writePng(shots / "bar-other.png"));
    const std::vector<std::uint8_t> pixels = harness.pixels();
    const std::uint8_t* cover = pixel(pixels, static_cast<int>(kColumn) + 20, static_cast<int>(kRowTop) + 20);
    EXPECT_GT(cover[2], 200) << "the other player's cover";
    EXPECT_LT(cover[0], 60);
    const int text = static_cast<int>(kColumn + 50);
    expectText(text, line1(), "Fremd", textBright, kColumnRight);
    expectText(text, line2(), "Band  \xC2\xB7  Anderer", textDim, kColumnRight);
    EXPECT_FALSE(playIconShown()) << "playing: the pause icon";

    track.status = "Paused";
    other.set(track);
    ASSERT_TRUE(stepUntil([&] { return !harness.media->info.playing; }));
    step();
    EXPECT_TRUE(playIconShown());

    harness.click(kPlayCentreX, kRowCentreY);
    harness.click(kNextCentreX, kRowCentreY);
    harness.click(kPrevCentreX, kRowCentreY);
    EXPECT_TRUE(test::waitFor([&] { return other.playPause + other.nexts + other.previouses == 3; }, 5s));
    EXPECT_EQ(other.playPause.load(), 1);
    EXPECT_EQ(other.nexts.load(), 1);
    EXPECT_EQ(other.previouses.load(), 1);
}

TEST_F(MediaBarGlTest, StationLiveAndTwentySecondsBehind) {
    const test::TempDir songsFolder{"velm_mediabar_songs"};
    test::Station station{test::makeSongs(songsFolder, 44100, 128, {440, 660, 880, 550}, 4), 8192};
    for (const test::Song& song : station.songs) ASSERT_GT(song.bytes.size(), 10000u) << "sox or lame failed";
    station.loop = true;
    station.bytesPerSecond = 16000;
    station.burstBytes = 480000;  // 30 s of archive at once
    test::LoopbackServer server([&](const test::ReceivedRequest&) { return test::stationReply(station); });
    addMedia();
    Player& player = harness.media->player;
    player.playRadio(server.url("/live"), "Testwelle");
    ASSERT_TRUE(stepUntil([&] { return player.state == 1 && player.radio()->bytesPerSecond.load() > 0; }));
    player.radioGoLive();
    ASSERT_TRUE(stepUntil([&] { return player.state == 1; }));
    ASSERT_GT(player.radio()->rewindableSeconds(), 22);
    for (int i = 0; i < 30; ++i) step();
    ASSERT_TRUE(harness.writePng(shots / "bar-live.png"));
    const float column = kColumn;  // no cover
    const auto heart = [](const std::uint8_t* p) { return p[0] > 150 && p[0] > p[1] + 40 && p[0] > p[2] + 30; };
    expectText(static_cast<int>(column + 12), line2(), "LIVE", heart, kRadioColumnRight);

    player.radioSeek(-16);
    ASSERT_TRUE(stepUntil([&] { return player.state == 1; }));
    ASSERT_LT(player.radio()->delaySeconds(), 19.5);
    // Paused, the live edge runs away at the clock's pace: on to the frame drawn 20 s behind.
    player.togglePause();
    ASSERT_TRUE(stepUntil([&] { return player.state == 2 && drawnBadge == "-0:20"; }, 10s)) << drawnBadge;
    ASSERT_TRUE(harness.writePng(shots / "bar-behind.png"));
    const auto accent = [](const std::uint8_t* p) { return p[2] > 180 && p[2] > p[0] + 60; };
    expectText(static_cast<int>(column + 12), line2(), "-0:20", accent, kRadioColumnRight);

    // A click on the badge goes back to live.
    harness.click(column + 20, line2() + fontSize / 2);
    EXPECT_TRUE(stepUntil([&] { return player.radio() != nullptr && player.radio()->delaySeconds() < 1; }));
}

}  // namespace
}  // namespace velm
