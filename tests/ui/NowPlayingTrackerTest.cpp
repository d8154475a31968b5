// The now-playing tracker on the media controller's offline player: FLAC files with embedded covers
// made by the command-line tools, played one after the other, with the frame loop's calls in between.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Settings.h"
#include "playback/Fixtures.h"
#include "playback/MediaController.h"
#include "playback/Process.h"
#include "support/TempDir.h"
#include "ui/CoverFixtures.h"
#include "ui/NowPlayingTracker.h"
#include "ui/UiContext.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 480;
constexpr float kFrame = 1.0f / 60.0f;

// A 10-second FLAC file with title and artist, and a cover of the colour embedded unless it is empty.
fs::path flacWithCover(const TempDir& folder, const std::string& name, const std::string& title,
                       const std::string& color) {
    const fs::path wav = folder / (name + ".wav");
    EXPECT_TRUE(test::writeWav16(wav, std::vector<float>(kRate * 10 * 2, 0.05f), kRate, 2));
    const fs::path flac = folder / (name + ".flac");
    EXPECT_TRUE(test::run({"flac", "-s", "-f", "--tag=TITLE=" + title, "--tag=ARTIST=Artist", "--tag=ALBUM=Album",
                           "-o", flac.string(), wav.string()}));
    if (!color.empty()) {
        const fs::path jpeg = test::writeSolidJpeg(folder / (name + ".jpg"), 64, 64, color);
        EXPECT_TRUE(test::run({"metaflac", "--import-picture-from=" + jpeg.string(), flac.string()}));
    }
    return flac;
}

class NowPlayingTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(test::coverGlContext(), nullptr) << "no OpenGL context (is DISPLAY set?)";
        settings.normalize = 0;
        settings.transition = 0;
        settings.lyrics_online = false;
        media = std::make_unique<MediaController>(data.path(), PlayerOutput::Offline);
        context.settings = &settings;
        context.media = media.get();
    }

    // One frame of the loop: a block of sound, the controller, then the tracker with `seconds`.
    bool frame(float seconds = kFrame) {
        std::vector<float> block(kBlock * 2);
        media->player.render(block.data(), kBlock);
        media->applySettings(settings);
        media->update();
        const bool changed = tracker.update(context, seconds);
        rises += tracker.trackChanged ? 1 : 0;
        tracker.trackChanged = false;  // what the interface does after handing it on
        return changed;
    }

    // Frames until the tracker shows a cover texture; false when none came within the limit.
    bool frameUntilCover(std::chrono::milliseconds limit = 10s) {
        return test::waitFor(
            [&] {
                frame();
                return tracker.coverArt.current.texture.get() != 0;
            },
            limit);
    }

    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            frame();
            std::this_thread::sleep_for(1ms);
        }
    }

    TempDir data{"velm_tracker_data"};
    TempDir files{"velm_tracker_files"};
    Settings settings;
    std::unique_ptr<MediaController> media;
    UiContext context;
    NowPlayingTracker tracker;
    int rises = 0;
};

TEST_F(NowPlayingTrackerTest, TrackChangedRisesOncePerTrackWhenItsCoverCameInTime) {
    const std::vector<fs::path> paths = {
        flacWithCover(files, "a", "Song A", "red"),   flacWithCover(files, "b", "Song B", "blue"),
        flacWithCover(files, "b2", "Song B", "lime"), flacWithCover(files, "c", "Song C", ""),
        flacWithCover(files, "d", "Song D", "yellow"),
    };
    ASSERT_EQ(media->addPaths(paths, true), paths.size());

    // A: the cover arrives, the picture takes its colours, the flag rises once.
    EXPECT_TRUE(frame());
    ASSERT_TRUE(frameUntilCover());
    frames(30);
    EXPECT_EQ(rises, 1);
    const TrackDisplay& shown = tracker.trackDisplay;
    EXPECT_EQ(shown.title, "Song A");
    EXPECT_EQ(shown.artist, "Artist");
    EXPECT_EQ(shown.album, "Album");
    EXPECT_EQ(shown.path, paths[0]);
    EXPECT_TRUE(shown.playing);
    EXPECT_FALSE(shown.radio || shown.known);
    EXPECT_GT(shown.position, 0.2);
    EXPECT_NEAR(shown.duration, 10.0, 0.05);
    EXPECT_EQ(tracker.coverArt.current.width, 64);
    EXPECT_GT(tracker.coverArt.colors[2].r, 0.5f);
    EXPECT_LT(tracker.coverArt.colors[2].b, 0.3f);

    // B: a new key, a new cover, the flag rises again.
    media->next();
    EXPECT_TRUE(frame());
    ASSERT_TRUE(frameUntilCover());
    frames(10);
    EXPECT_EQ(rises, 2);
    EXPECT_GT(tracker.coverArt.colors[2].b, 0.5f);

    // The same title and artist from another file: the key stays, the new cover loads, no flag.
    media->next();
    EXPECT_FALSE(frame());
    ASSERT_TRUE(frameUntilCover());
    frames(10);
    EXPECT_EQ(rises, 2);
    EXPECT_EQ(tracker.trackDisplay.path, paths[2]);
    EXPECT_GT(tracker.coverArt.colors[2].g, 0.5f);
    EXPECT_LT(tracker.coverArt.colors[2].b, 0.3f);

    // C has no cover: nothing shows, the colours stay, no flag.
    media->next();
    EXPECT_TRUE(frame());
    frames(100);
    EXPECT_EQ(tracker.coverArt.current.texture.get(), 0u);
    EXPECT_EQ(rises, 2);
    EXPECT_EQ(tracker.trackDisplay.title, "Song C");

    // D's cover comes later than ten seconds after the change: it shows, but no flag.
    media->next();
    EXPECT_TRUE(frame(11.0f));
    ASSERT_TRUE(frameUntilCover());
    frames(10);
    EXPECT_EQ(rises, 2);
    EXPECT_EQ(tracker.trackDisplay.title, "Song D");
}

TEST_F(NowPlayingTrackerTest, NothingPlayingGivesTheEmptyRecordAndNoCover) {
    frames(3);
    EXPECT_EQ(tracker.trackKey, "\n");
    EXPECT_TRUE(tracker.trackDisplay.title.empty());
    EXPECT_DOUBLE_EQ(tracker.trackDisplay.position, -1);
    EXPECT_TRUE(tracker.coverArt.key.empty());
    EXPECT_EQ(rises, 0);

    // Without a controller the record stays empty as well.
    UiContext bare;
    NowPlayingTracker alone;
    EXPECT_TRUE(alone.update(bare, kFrame));
    EXPECT_FALSE(alone.update(bare, kFrame));
    EXPECT_EQ(alone.trackKey, "\n");
}

}  // namespace
}  // namespace velm
