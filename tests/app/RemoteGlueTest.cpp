// The phone remote's glue on real parts: a media controller on the offline player with a queue of
// generated files, a library snapshot of them, and the hub's LAN server on 127.0.0.1, which the test
// reaches like a phone. The frame clock is set by the test, so the publish rate is counted, not timed.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/RemoteGlue.h"
#include "core/I18n.h"
#include "playback/Fixtures.h"
#include "playback/MediaController.h"
#include "remote/RemoteControl.h"
#include "remote/RemoteFixture.h"
#include "scenes/ModeCatalog.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr std::uint32_t kRate = 48000;
// Only letters, digits and hyphens, since phone() puts it into the address without encoding it.
constexpr const char* kToken = "glue-token-0123456789";

// Encodes byte by byte, so a UTF-8 character becomes several groups. The unsigned type keeps
// isalnum defined and the table index within 0 to 15. Example: "Anna %s" becomes "Anna%20%25s".
std::string percentEncoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Wires the parts as the program does: phone() puts a command into the hub's queue over HTTP, and
// the next frame() lets the glue carry it out on the media controller. The remote holds pointers
// into the media controller, so it is declared after it and destroyed before it; the folders
// outlive both.
class RemoteGlueTest : public ::testing::Test {
protected:
    void SetUp() override {
        media = std::make_unique<MediaController>(data.path(), PlayerOutput::Offline);
        for (int i = 0; i < 3; ++i) {
            const fs::path path = files / ("t" + std::to_string(i) + ".wav");
            // Two seconds of stereo sound: 48000 frames x 2 channels x 2 s = 192000 samples, with
            // a different level for each file.
            ASSERT_TRUE(test::writeWav(path, std::vector<float>(kRate * 2 * 2, 0.1f * static_cast<float>(i + 1)),
                                       kRate, 2));
            paths.push_back(path);
        }
        // Lies in the data folder, which is not given to the library, so wishes for it can be
        // tested as unknown files.
        outside = data / "outside.wav";
        ASSERT_TRUE(test::writeWav(outside, std::vector<float>(kRate * 2, 0.1f), kRate, 2));
        media->library->addFolder(files.path());
        // The library reads its folders in the background, so the test polls for up to 1000 x 10
        // ms = 10 s. Wishes need the finished snapshot.
        for (int wait = 0; wait < 1000 && librarySize() < 3; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(librarySize(), 3u);
        remote = std::make_unique<RemoteControl>(media->library.get(), media->karaoke.get());
        // These settings must stand before the first frame(), because the server starts in the
        // glue's step and not in the constructor of the remote.
        settings.remote_enabled = true;
        settings.remote_party = true;
        settings.remote_port = test::testPortBase();
        settings.remote_token = kToken;
        settings.remote_wish_limit = 0;
        glue.showWish = [this](const WishNotice& wish) { shown.push_back(wish); };
        ASSERT_EQ(media->addPaths(paths, true), 3u);
        frame();
        ASSERT_TRUE(remote->server.running.load());
    }

    // The snapshot can be null, which counts as an empty library.
    std::size_t librarySize() const {
        const Library::Snapshot snapshot = media->library->snapshot();
        return snapshot ? snapshot->size() : 0;
    }

    // One frame of the program in its order: settings, media, then the glue. The clock moves on by
    // 0.02 s before the step sees it, so 50 frames make a second.
    void frame() {
        media->applySettings(settings);
        media->update();
        glue.step(settings, *media, remote.get(), nullptr, false, now += 0.02);
    }

    // Returns only the HTTP status. 204 means that the hub accepted the request; the effect shows
    // after the next frame().
    int phone(const std::string& query, const std::string& guest = "guest0001") {
        return test::fetch(remote->server.port, "POST",
                           "/api/cmd?k=" + std::string(kToken) + "&g=" + guest + "&" + query)
            .status;
    }

    std::string wishQuery(const char* action, const fs::path& path, const std::string& name = "Gast") {
        return std::string("a=") + action + "&f=" + percentEncoded(path.string()) + "&n=" + percentEncoded(name);
    }

    TempDir data{"velm_glue_data"};
    TempDir files{"velm_glue_files"};
    std::vector<fs::path> paths;
    fs::path outside;
    Settings settings;
    std::unique_ptr<MediaController> media;
    std::unique_ptr<RemoteControl> remote;
    RemoteGlue glue;
    std::vector<WishNotice> shown;
    double now = 0;
};

TEST_F(RemoteGlueTest, PhoneCommandsReachTheMediaController) {
    ASSERT_EQ(media->player.nowPlaying.path, paths[0].string());
    settings.mode = 5;
    const auto track = [this](int index) { return [this, index] { EXPECT_EQ(media->player.nowPlaying.path, paths[index].string()); }; };
    const auto volume = [this](float value) { return [this, value] {
        EXPECT_FLOAT_EQ(settings.volume, value);
        EXPECT_FALSE(settings.muted);
    }; };
    const auto mode = [this](int value) { return [this, value] { EXPECT_EQ(settings.mode, value); }; };
    const auto state = [this](int value) { return [this, value] { EXPECT_EQ(media->player.state, value); }; };
    // Menu order need not follow the mode numbers, so the expected mode is computed instead of
    // written as 6.
    const int up = stepMode(5, +1);
    struct Row {
        const char* query;
        std::function<void()> check;
    };
    // The rows build on each other: next and prev lead from the first track to the second and
    // back, modeprev undoes modenext, and the second play undoes the first. Volumes outside the
    // range are limited: 1.5 becomes 1 and -0.2 becomes 0.
    const Row rows[] = {
        {"a=next", track(1)},
        {"a=prev", track(0)},
        {"a=vol&v=1.5", volume(1.0f)},
        {"a=vol&v=-0.2", volume(0.0f)},
        {"a=modenext", mode(up)},
        {"a=modeprev", mode(5)},
        {"a=seek&v=1.5", [this] {
             // The offline player moves on only when it is asked for sound: 480 frames at 48000 Hz
             // are 0.01 s, hence 1.51 after the seek to 1.5.
             std::vector<float> block(480 * 2);
             media->player.render(block.data(), 480);
             EXPECT_NEAR(media->player.position(), 1.51, 0.05);
         }},
        {"a=live", track(0)},  // no station: nothing changes
        {"a=play", state(2)},
        {"a=play", state(1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.query);
        // Muted again before every row, so that the volume rows prove that setting a volume also
        // ends the muting.
        settings.muted = true;
        ASSERT_EQ(phone(row.query), 204);
        frame();
        row.check();
    }
    EXPECT_EQ(phone("a=vol&v=nan"), 400);  // the hub refuses it before it is queued
}

TEST_F(RemoteGlueTest, NonFiniteValuesAndUnknownTypesChangeNothing) {
    settings.volume = 0.4f;
    settings.muted = true;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double value : {nan, inf}) {
        // Calls the glue directly, because the hub already refuses such a value with 400 and it
        // would never arrive through phone().
        glue.carryOut(RemoteCommand{RemoteCommand::Volume, value, {}, {}, {}}, settings, *media);
        glue.carryOut(RemoteCommand{RemoteCommand::Seek, value, {}, {}, {}}, settings, *media);
    }
    glue.carryOut(RemoteCommand{42, 1, {}, {}, {}}, settings, *media);
    EXPECT_FLOAT_EQ(settings.volume, 0.4f);
    EXPECT_TRUE(settings.muted);
    EXPECT_LT(media->player.position(), 0.1);
    EXPECT_EQ(media->player.nowPlaying.path, paths[0].string());
}

TEST_F(RemoteGlueTest, WishesRespectTheLimitAndReachTheToastAsData) {
    settings.remote_wish_limit = 1;
    media->removeTracks({2});  // t2 leaves the queue, so that a guest may wish it
    // Makes the next frame publish at once instead of after the usual 0.3 s, so that the hub knows
    // the queue without the third track before the wish for it arrives.
    glue.lastStatePublish = -1;
    frame();
    // The %s in the name must come out unchanged at the toast; used as a format text it would be
    // replaced.
    ASSERT_EQ(phone(wishQuery("enqueue", paths[2], "Anna %s")), 204);
    EXPECT_EQ(phone(wishQuery("enqueue", paths[1], "Anna %s"), "guest0004"), 204);  // waits already: no copy
    // The first wish of this guest is accepted but not yet carried out, as no frame has run since,
    // so it still counts against the limit of 1.
    EXPECT_EQ(phone(wishQuery("enqueue", outside)), 429);  // one open wish per guest
    frame();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].wisher, "Anna %s");
    EXPECT_EQ(shown[0].title, "t2");  // no title tag: the file name
    EXPECT_EQ(shown[0].artist, "");
    EXPECT_EQ(shown[0].cover, paths[2]);
    EXPECT_EQ(shown[0].place, 2);  // appended after t1
    // The first two tracks and the one wished for; the accepted repeat of guest0004 added nothing.
    ASSERT_EQ(media->playlist.tracks.size(), 3u);

    // The playing track wished again lands right after itself.
    ASSERT_EQ(phone(wishQuery("playnext", paths[0], ""), "guest0002"), 204);
    frame();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].wisher, "");
    EXPECT_EQ(shown[1].place, 1);     // right after the current track
    EXPECT_EQ(media->playlist.tracks[1].path, paths[0]);

    // Outside the library: nothing is queued and no toast is shown.
    ASSERT_EQ(phone(wishQuery("enqueue", outside), "guest0003"), 204);
    // The hub answered 204 for this file too, so it is this frame that must drop the wish.
    frame();
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(media->playlist.tracks.size(), 4u);
}

TEST_F(RemoteGlueTest, QueueChangesOfPhonesReachTheFileAtMostOnceASecond) {
    const fs::path queueFile = data / "playlist.m3u8";
    ASSERT_TRUE(fs::exists(queueFile));
    const double start = now;
    std::vector<double> saves;
    // Three seconds of frames, each carrying out a wish; the file is taken away after every frame, so
    // each save shows as a new file.
    fs::remove(queueFile);
    for (int i = 0; i < 150; ++i) {
        {
            // The server's thread uses the same queue, hence the lock. Its block ends before
            // frame(), whose step needs the queue itself. Filling the queue directly also passes
            // by the hub's check for tracks that are already waiting.
            std::lock_guard lock(remote->mutex);
            remote->commands.push_back(RemoteCommand{RemoteCommand::Enqueue, 0, paths[i % 3], "guest0001", "Gast"});
        }
        frame();
        // remove returns true only if there was a file, which means that this frame has saved the
        // queue.
        if (fs::remove(queueFile)) saves.push_back(now - start);
    }
    ASSERT_EQ(media->playlist.tracks.size(), 153u);
    // 150 frames of 0.02 s cover 3 s. With at least a second between saves, that leaves room for
    // three, or four if one falls right at the start.
    ASSERT_GE(saves.size(), 3u);
    EXPECT_LE(saves.size(), 4u);
    // The small allowance takes up the rounding error of adding 0.02 many times.
    for (std::size_t i = 1; i < saves.size(); ++i) EXPECT_GE(saves[i] - saves[i - 1], 1.0 - 1e-9);
    // The last changes follow a second after the last save, without any further command.
    for (int i = 0; i < 60 && !fs::exists(queueFile); ++i) frame();
    ASSERT_TRUE(fs::exists(queueFile));
    // The save can come up to one frame of 0.02 s after the full second; the rest of the tolerance
    // is for rounding.
    EXPECT_NEAR(now - start - saves.back(), 1.0, 0.021);
    Playlist written;
    written.load(queueFile);
    EXPECT_EQ(written.tracks.size(), 153u);
    // What the user does on the computer is written at once, as before.
    fs::remove(queueFile);
    // The last of the 153 entries. No frame() follows, so the file must be written by this call
    // itself.
    media->removeTracks({152});
    EXPECT_TRUE(fs::exists(queueFile));
}

TEST_F(RemoteGlueTest, StateIsPublishedAtMostEveryThreeTenthsOfASecond) {
    struct Row {
        double now;
        bool published;
    };
    glue.lastStatePublish = -1;
    // The time counts from the last publication, not from the last attempt: after 10.3 the state
    // is due again at 10.6, so 10.45 is too early and 10.65 is not; from there 10.9 is 0.25 s and
    // 11.0 is 0.35 s.
    const Row rows[] = {{10.0, true},  {10.1, false}, {10.29, false}, {10.3, true},
                        {10.45, false}, {10.65, true}, {10.9, false},  {11.0, true}};
    float volume = 0.1f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.now);
        // A new volume in each row marks the state: the hub holds this value only if this very
        // step published it.
        volume += 0.05f;
        settings.volume = volume;
        media->update();
        glue.step(settings, *media, remote.get(), nullptr, false, row.now);
        std::lock_guard lock(remote->mutex);
        EXPECT_EQ(remote->state.volume == volume, row.published);
    }
    // With the server stopped and the relay off, queued commands stay unread and nothing is published.
    settings.remote_enabled = false;
    {
        std::lock_guard lock(remote->mutex);
        remote->commands.push_back(RemoteCommand{RemoteCommand::ModeNext, 0, {}, {}, {}});
    }
    const int mode = settings.mode;
    // Nine seconds after the last publication the interval cannot be what holds the step back,
    // only the switched-off remote.
    glue.step(settings, *media, remote.get(), nullptr, false, 20.0);
    EXPECT_EQ(settings.mode, mode);
    std::lock_guard lock(remote->mutex);
    EXPECT_EQ(remote->commands.size(), 1u);
}

TEST_F(RemoteGlueTest, ConfigurationTokenAndRelayIdentity) {
    settings.remote_token.clear();
    frame();
    EXPECT_EQ(settings.remote_token, remote->accessToken());  // the made-up token is saved with the settings
    EXPECT_FALSE(settings.remote_token.empty());
    // A negative limit must reach the hub as 0.
    settings.remote_wish_limit = -4;
    frame();
    {
        std::lock_guard lock(remote->mutex);
        EXPECT_EQ(remote->wishLimit, 0);
    }
    settings.remote_internet = true;
    // The fifth argument marks the fresh run: no identity is made and the server stops, although
    // the settings ask for both. The frame() below passes false and the identity appears with the
    // same settings.
    glue.step(settings, *media, remote.get(), nullptr, true, now += 1);  // a fresh run: no relay
    EXPECT_TRUE(settings.remote_room.empty());
    EXPECT_FALSE(remote->server.running.load());
    frame();
    EXPECT_EQ(settings.remote_room.size(), 16u);
    EXPECT_EQ(settings.remote_key.size(), 43u);
}

TEST_F(RemoteGlueTest, PublishedStateOfFileRadioAndAnotherPlayer) {
    media->lyrics.status = 2;
    media->lyrics.lyrics.synced = true;
    media->lyrics.lyrics.lines = {{0.1, "erste", {}}, {5.0, "zweite", {}}};
    settings.mode = 3;
    // Builds the state straight from the media controller, without the hub or the publish
    // interval. The last argument is the time, which matters only for another player's position
    // further down.
    RemoteState state = RemoteGlue::buildState(settings, *media, 0);
    EXPECT_TRUE(state.playing);
    EXPECT_EQ(state.current, paths[0]);
    EXPECT_EQ(state.coverPath, paths[0]);
    EXPECT_EQ(state.title, media->player.nowPlaying.title);
    // The key joins the file name and the length of the title, so a title "t0" gives "t0.wav2".
    EXPECT_EQ(state.coverKey, "t0.wav" + std::to_string(state.title.size()));
    EXPECT_NEAR(state.duration, 2.0, 0.01);
    EXPECT_EQ(state.lyric, "erste");  // 0.1 starts within the 0.12 s lead
    // The queue holds what comes after the current track, the second and third files; upcoming
    // also counts the current one and so has three.
    ASSERT_EQ(state.queue.size(), 2u);
    EXPECT_EQ(state.queue[0].title, media->playlist.tracks[1].displayName());
    EXPECT_EQ(state.upcoming.size(), 3u);
    EXPECT_EQ(state.mode, i18n::tr(modeInfo(3).name));
    EXPECT_EQ(state.german, i18n::isGerman());

    NowPlaying& playing = media->player.nowPlaying;
    // A station sends artist and title as one text. It is split at the first " - " only, so the
    // second one stays in the title; the station's name takes the place of the album.
    playing = NowPlaying{2, "Artist - Song - Remix", "Sender", "", ""};
    media->playlist.current.reset();
    state = RemoteGlue::buildState(settings, *media, 0);
    EXPECT_TRUE(state.radio);
    EXPECT_EQ(state.artist, "Artist");
    EXPECT_EQ(state.title, "Song - Remix");
    EXPECT_EQ(state.album, "Sender");
    EXPECT_EQ(state.radioDelay, 0);
    EXPECT_TRUE(state.queue.empty());
    EXPECT_EQ(state.upcoming.size(), 3u);  // from the first entry without a current one

    // With nothing playing in the program itself, the state comes from what the system reports
    // about another player.
    playing = NowPlaying{};
    media->info.title = "Fremd";
    media->info.source = "Anderer Player";
    media->info.playing = true;
    media->info.position = 10;
    media->info.stamp = 100;
    media->info.duration = 12;
    media->info.artwork = {1, 2, 3};
    state = RemoteGlue::buildState(settings, *media, 101.5);
    EXPECT_EQ(state.app, "Anderer Player");
    // The reported position is carried on from its time stamp: 10 + (101.5 - 100) = 11.5. At time
    // 200 this would give 110, beyond the length of 12.
    EXPECT_DOUBLE_EQ(state.position, 11.5);
    EXPECT_DOUBLE_EQ(RemoteGlue::buildState(settings, *media, 200).position, 12);  // capped at the length
    // "sys", the 3 bytes of the artwork and the title.
    EXPECT_EQ(state.coverKey, "sys3Fremd");
    EXPECT_TRUE(state.playing);
}

}  // namespace
}  // namespace velm
