// The player on an engine without a device, pulled block by block: sample-exact switches, linear
// fades, pause and seek during a crossfade, ends, failures, gain, equalizer and the output tap.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "playback/AudioDecoding.h"
#include "playback/Fixtures.h"
#include "playback/Player.h"
#include "support/StderrCapture.h"

namespace velm {
namespace {

using test::TempDir;

constexpr uint32_t kRate = 48000;
constexpr size_t kBlock = 333;          // deliberately not a divisor of any scheduled time
constexpr float kMarker = 0.25f;        // file A: silent left, this value right
constexpr float kRampFrames = 480000;   // file B: left = frame / kRampFrames, silent right

float ramp(size_t frame) {
    return static_cast<float>(frame) / kRampFrames;
}

// A: constant marker on the right; B: a ramp that names every frame on the left.
std::string writeMarker(const TempDir& folder, double seconds) {
    const auto frames = static_cast<size_t>(seconds * kRate);
    std::vector<float> data(frames * 2, 0.0f);
    for (size_t i = 0; i < frames; ++i) data[i * 2 + 1] = kMarker;
    const auto path = folder / ("marker-" + std::to_string(frames) + ".wav");
    EXPECT_TRUE(test::writeWav(path, data, kRate, 2));
    return path.string();
}

std::string writeRamp(const TempDir& folder, double seconds) {
    const auto frames = static_cast<size_t>(seconds * kRate);
    std::vector<float> data(frames * 2, 0.0f);
    for (size_t i = 0; i < frames; ++i) data[i * 2] = ramp(i);
    const auto path = folder / ("ramp-" + std::to_string(frames) + ".wav");
    EXPECT_TRUE(test::writeWav(path, data, kRate, 2));
    return path.string();
}

// Output of the engine, indexed by engine frame from where the recording began.
struct Recording {
    uint64_t start = 0;
    std::vector<float> samples;
    float left(uint64_t t) const { return samples[(t - start) * 2]; }
    float right(uint64_t t) const { return samples[(t - start) * 2 + 1]; }
    uint64_t end() const { return start + samples.size() / 2; }
};

// Pulls frames in small blocks and runs the frame-loop update after each, like the program does.
void pull(Player& player, Recording& rec, size_t frames) {
    if (rec.samples.empty()) rec.start = player.engineTime();
    std::vector<float> block(kBlock * 2);
    while (frames > 0) {
        const size_t n = std::min(frames, kBlock);
        ASSERT_EQ(player.render(block.data(), n), n);
        rec.samples.insert(rec.samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n * 2));
        player.update();
        frames -= n;
    }
}

void pullUntil(Player& player, Recording& rec, uint64_t engineFrame) {
    const uint64_t now = player.engineTime();
    if (engineFrame > now) pull(player, rec, static_cast<size_t>(engineFrame - now));
}

NowPlaying named(const std::string& title) {
    NowPlaying np;
    np.title = title;
    return np;
}

class PlayerOffline : public ::testing::Test {
protected:
    TempDir folder;
    Player player{PlayerOutput::Offline};
    std::string a = writeMarker(folder, 2.0);
    std::string b = writeRamp(folder, 3.0);

    // Plays A, runs 0.1 s, prepares B and schedules it at 0.5 s of A.
    uint64_t scheduleB(Recording& rec, double fade, double nextOffset = 0) {
        EXPECT_TRUE(player.playFile(a, "A", "Artist", "Album", 2.0));
        pull(player, rec, 4800);
        EXPECT_TRUE(player.prepareNext(b, named("B"), 3.0, 0.0f));
        player.scheduleNext(0.5, nextOffset, fade);
        return player.switchFrame;
    }
};

TEST_F(PlayerOffline, HardCutHappensAtExactlyTheScheduledFrame) {
    Recording rec;
    const uint64_t at = scheduleB(rec, 0.0);
    EXPECT_NEAR(static_cast<double>(at), 24000.0, 1024.0);
    pullUntil(player, rec, at + 4800);
    for (uint64_t t = rec.start; t < at; ++t) {
        ASSERT_EQ(rec.right(t), kMarker) << t;
        ASSERT_EQ(rec.left(t), 0.0f) << t;
    }
    for (uint64_t t = at; t < rec.end(); ++t) {
        ASSERT_EQ(rec.right(t), 0.0f) << t;
        ASSERT_EQ(rec.left(t), ramp(t - at)) << t;
    }
    EXPECT_TRUE(player.advanced);
    EXPECT_EQ(player.nowPlaying.title, "B");
    EXPECT_EQ(player.nowPlaying.path, b);
    EXPECT_EQ(player.nowPlaying.kind, 1);
    EXPECT_EQ(player.duration, 3.0);
    EXPECT_EQ(player.switchFrame, 0u);
    EXPECT_EQ(player.state, 1);
}

TEST_F(PlayerOffline, CrossfadeIsLinearInBothDirections) {
    Recording rec;
    const uint64_t fade = 12000;
    const uint64_t at = scheduleB(rec, 0.25);
    pullUntil(player, rec, at + fade + 2400);
    for (uint64_t t = rec.start; t < at; ++t) ASSERT_EQ(rec.right(t), kMarker) << t;
    for (uint64_t t = at; t < at + fade; ++t) {
        const float x = static_cast<float>(t - at) / fade;
        ASSERT_NEAR(rec.right(t), kMarker * (1.0f - x), 1e-4f) << t;
        ASSERT_NEAR(rec.left(t), ramp(t - at) * x, 1e-4f) << t;
    }
    for (uint64_t t = at + fade; t < rec.end(); ++t) {
        ASSERT_EQ(rec.right(t), 0.0f) << t;
        ASSERT_NEAR(rec.left(t), ramp(t - at), 1e-6f) << t;
    }
    EXPECT_EQ(player.nowPlaying.title, "B");
}

TEST_F(PlayerOffline, PauseDuringACrossfadeKeepsOnlyTheIncomingTrackAtFullVolume) {
    Recording rec;
    const uint64_t at = scheduleB(rec, 0.5);
    pullUntil(player, rec, at + 4800);
    ASSERT_TRUE(player.advanced);
    player.togglePause();
    EXPECT_EQ(player.state, 2);
    EXPECT_EQ(player.switchFrame, 0u);

    Recording paused;
    pull(player, paused, 4800);
    for (float s : paused.samples) ASSERT_EQ(s, 0.0f);

    player.togglePause();
    EXPECT_EQ(player.state, 1);
    Recording resumed;
    pull(player, resumed, 4800);
    // B resumes where it stopped, at full volume, and A is gone.
    EXPECT_NEAR(resumed.left(resumed.start), ramp(4800), ramp(kBlock));
    for (uint64_t t = resumed.start + 1; t < resumed.end(); ++t) {
        ASSERT_EQ(resumed.right(t), 0.0f) << t;
        ASSERT_NEAR(resumed.left(t) - resumed.left(t - 1), ramp(1), 1e-6f) << t;
    }
    EXPECT_EQ(player.nowPlaying.title, "B");
}

TEST_F(PlayerOffline, SeekDuringACrossfadeMovesOnlyTheIncomingTrack) {
    Recording rec;
    const uint64_t fade = 24000;
    const uint64_t at = scheduleB(rec, 0.5);
    pullUntil(player, rec, at + 4800);
    ASSERT_TRUE(player.advanced);
    player.seek(1.0);
    EXPECT_DOUBLE_EQ(player.position(), 1.0);
    const uint64_t seekAt = player.engineTime();
    pullUntil(player, rec, at + fade + 4800);

    // The outgoing track keeps its fade as scheduled.
    for (uint64_t t = seekAt; t < at + fade; ++t) {
        ASSERT_NEAR(rec.right(t), kMarker * (1.0f - static_cast<float>(t - at) / fade), 1e-4f) << t;
    }
    // The incoming one continues from its new place with the first block after the seek.
    uint64_t first = seekAt;
    while (first < rec.end() && rec.left(first) < ramp(40000) * 0.2f) ++first;
    ASSERT_EQ(first, seekAt);
    // Its fade goes on (it does not advance while the source was jumping, so it may lag by that gap).
    for (uint64_t t = first; t < rec.end(); ++t) {
        const float gainB = std::min(1.0f, static_cast<float>(t - at) / fade);
        ASSERT_NEAR(rec.left(t) / ramp(48000 + (t - first)), gainB, 0.01f) << t;
    }
    for (uint64_t t = at + fade + 2 * kBlock; t < rec.end(); ++t) {
        ASSERT_NEAR(rec.left(t), ramp(48000 + (t - first)), 1e-6f) << t;
    }
}

TEST_F(PlayerOffline, TheNextTrackCanStartInsideItself) {
    Recording rec;
    const uint64_t at = scheduleB(rec, 0.0, 0.5);
    pullUntil(player, rec, at + 960);
    EXPECT_EQ(rec.left(at - 1), 0.0f);
    for (uint64_t t = at; t < rec.end(); ++t) ASSERT_EQ(rec.left(t), ramp(24000 + t - at)) << t;
}

TEST_F(PlayerOffline, AStartAlreadyBehindSwitchesTwentyMillisecondsFromNow) {
    Recording rec;
    ASSERT_TRUE(player.playFile(a, "A", "", "", 2.0));
    pull(player, rec, 24000);
    ASSERT_TRUE(player.prepareNext(b, named("B"), 3.0, 0.0f));
    const uint64_t now = player.engineTime();
    player.scheduleNext(0.1, 0, 0);
    EXPECT_EQ(player.switchFrame, now + 960);
}

TEST_F(PlayerOffline, AFileEndingBeforeTheSwitchHandsOverAtItsEnd) {
    const std::string shortA = writeMarker(folder, 0.3);
    Recording rec;
    ASSERT_TRUE(player.playFile(shortA, "A", "", "", 0.3));
    pull(player, rec, 4800);
    ASSERT_TRUE(player.prepareNext(b, named("B"), 3.0, 0.0f));
    player.scheduleNext(1.0, 0, 0);
    const uint64_t at = player.switchFrame;
    pullUntil(player, rec, 14400 + 2 * kBlock);
    ASSERT_LT(player.engineTime(), at);
    EXPECT_TRUE(player.advanced);
    EXPECT_EQ(player.nowPlaying.title, "B");
    pullUntil(player, rec, at + 2400);
    for (uint64_t t = 14400; t < at; ++t) ASSERT_EQ(rec.left(t), 0.0f) << t;
    for (uint64_t t = at; t < rec.end(); ++t) ASSERT_EQ(rec.left(t), ramp(t - at)) << t;
    EXPECT_EQ(player.state, 1);
}

TEST_F(PlayerOffline, TheLastTrackEndsWithFinishedAndKeepsItsTexts) {
    const std::string shortA = writeMarker(folder, 0.2);
    Recording rec;
    ASSERT_TRUE(player.playFile(shortA, "A", "Artist", "Album", 0.2));
    pull(player, rec, 14400);
    EXPECT_EQ(player.state, 0);
    EXPECT_TRUE(player.finished);
    EXPECT_EQ(player.nowPlaying.title, "A");
    EXPECT_EQ(player.nowPlaying.path, shortA);
    for (uint64_t t = 9600 + kBlock; t < rec.end(); ++t) ASSERT_EQ(rec.right(t), 0.0f) << t;
}

TEST_F(PlayerOffline, PauseResumeSeekPositionAndLength) {
    Recording rec;
    player.togglePause();
    EXPECT_EQ(player.state, 0);
    ASSERT_TRUE(player.playFile(b, "B", "", "", 2.5));
    EXPECT_DOUBLE_EQ(player.lengthSeconds(), 3.0);
    EXPECT_TRUE(player.durationExact());
    pull(player, rec, 4800);
    EXPECT_NEAR(player.position(), 0.1, 0.01);

    player.togglePause();
    Recording paused;
    pull(player, paused, 960);
    for (float s : paused.samples) ASSERT_EQ(s, 0.0f);
    player.togglePause();

    player.seek(2.0);
    EXPECT_DOUBLE_EQ(player.position(), 2.0);
    Recording after;
    pull(player, after, 4800);
    uint64_t first = after.start;
    while (after.left(first) < ramp(90000)) ++first;
    EXPECT_EQ(first, after.start);
    EXPECT_EQ(after.left(first), ramp(96000));
    EXPECT_NEAR(player.position(), 2.0 + static_cast<double>(after.end() - first) / kRate, 0.01);

    player.stop();
    EXPECT_EQ(player.state, 0);
    EXPECT_EQ(player.nowPlaying.kind, 0);
    EXPECT_TRUE(player.nowPlaying.title.empty());
    EXPECT_EQ(player.position(), 0.0);
    EXPECT_EQ(player.lengthSeconds(), 0.0);
}

// A seek target far past the end, as a phone may send it, ends the track like any target past the end.
TEST_F(PlayerOffline, ASeekFarPastTheEndEndsTheTrack) {
    const auto m4a = test::makeTone(folder, "m4a", 44100, 2);
    ASSERT_FALSE(m4a.empty());
    for (const std::string& path : {a, m4a.string()}) {
        for (const double target : {1e6, 1e15, 1e300}) {
            SCOPED_TRACE(path + " " + std::to_string(target));
            Recording rec;
            ASSERT_TRUE(player.playFile(path, "A", "", "", 2.0));
            pull(player, rec, 4800);
            player.seek(target);
            EXPECT_GT(player.position(), 2.0);
            pull(player, rec, 4800);
            EXPECT_EQ(player.state, 0);
            EXPECT_TRUE(player.finished);
            for (uint64_t t = rec.end() - 2400; t < rec.end(); ++t) {
                ASSERT_EQ(rec.left(t), 0.0f) << t;
                ASSERT_EQ(rec.right(t), 0.0f) << t;
            }
        }
    }
}

TEST_F(PlayerOffline, GainVolumeAndTheOutputTap) {
    Recording rec;
    ASSERT_TRUE(player.playFile(a, "A", "", "", 2.0));
    pull(player, rec, 960);
    EXPECT_EQ(rec.right(rec.end() - 1), kMarker);
    player.setGain(0.5f);
    player.setVolume(0.5f);
    Recording quiet;
    pull(player, quiet, 960);
    EXPECT_FLOAT_EQ(quiet.right(quiet.end() - 1), kMarker * 0.5f * 0.25f);

    CaptureShared& tap = player.tap();
    EXPECT_EQ(tap.sampleRate.load(), kRate);
    EXPECT_EQ(tap.status.load(), kStatusRunning);
    EXPECT_EQ(tap.currentSourceName(), "Velmoria-Player");
    EXPECT_TRUE(tap.stereo.load());
    std::vector<float> left(960), right(960), mono(960);
    tap.left.readLatest(left);
    tap.right.readLatest(right);
    tap.mono.readLatest(mono);
    for (size_t i = 0; i < 960; ++i) {
        ASSERT_EQ(left[i], quiet.samples[i * 2]);
        ASSERT_EQ(right[i], quiet.samples[i * 2 + 1]);
        ASSERT_FLOAT_EQ(mono[i], (left[i] + right[i]) * 0.5f);
    }
}

TEST_F(PlayerOffline, PreparedGainIsClampedDecibels) {
    ASSERT_TRUE(player.playFile(a, "A", "", "", 2.0));
    ASSERT_TRUE(player.prepareNext(b, named("B"), 3.0, 40.0f));
    EXPECT_FLOAT_EQ(player.nextGain, std::pow(10.0f, 12.0f / 20.0f));
    ASSERT_TRUE(player.prepareNext(b, named("B"), 3.0, -6.0f));
    EXPECT_FLOAT_EQ(player.nextGain, std::pow(10.0f, -6.0f / 20.0f));
    EXPECT_EQ(player.nextPlaying.kind, 1);
    EXPECT_EQ(player.nextPlaying.path, b);
    player.cancelNext();
    Recording rec;
    pull(player, rec, 24000);
    EXPECT_FALSE(player.advanced);
    EXPECT_EQ(player.nowPlaying.title, "A");
}

TEST_F(PlayerOffline, TheEqualizerSitsInTheOutputPath) {
    const auto tone = test::makeTone(folder, "wav", kRate, 2);
    ASSERT_FALSE(tone.empty());
    std::array<float, Equalizer::kBands> gains{};
    gains[5] = -12.0f;  // 1 kHz, the tone's left channel
    player.equalizer().setGains(gains, true);
    ASSERT_TRUE(player.playFile(tone.string(), "Ton", "", "", 1.0));
    Recording rec;
    pull(player, rec, 24000);
    const test::ToneFit left = test::fitTone(rec.samples, 2, 0, test::kToneHz, kRate, 4800);
    EXPECT_NEAR(left.amplitude, test::kToneAmp * std::pow(10.0, -12.0 / 20.0), 0.02);
}

// AAC decks go through the FFmpeg decoder; an unreadable one is an error state.
TEST_F(PlayerOffline, AacFilesPlayAndBrokenOnesFail) {
    const auto m4a = test::makeTone(folder, "m4a", 44100, 2);
    const auto aac = test::makeTone(folder, "aac", 44100, 2);
    ASSERT_FALSE(m4a.empty());
    ASSERT_FALSE(aac.empty());
    ASSERT_TRUE(player.playFile(m4a.string(), "M4A", "", "", 0.9));
    EXPECT_TRUE(player.durationExact());
    EXPECT_DOUBLE_EQ(player.lengthSeconds(), 1.0);
    Recording rec;
    pull(player, rec, 24000);
    EXPECT_NEAR(test::fitTone(rec.samples, 2, 0, test::kToneHz, kRate, 4800).amplitude, test::kToneAmp, 0.03);
    EXPECT_NEAR(test::fitTone(rec.samples, 2, 1, test::kToneHz2, kRate, 4800).amplitude, test::kToneAmp, 0.03);

    ASSERT_TRUE(player.playFile(aac.string(), "AAC", "", "", 0.9));
    EXPECT_FALSE(player.durationExact());
    EXPECT_DOUBLE_EQ(player.lengthSeconds(), 0.9);

    const auto broken = folder / "broken.m4a";
    std::ofstream(broken) << std::string(2000, 'x');
    // A FIFO would block the open for good: no writer ever comes.
    const auto pipe = folder / "pipe.flac";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {broken.string(), (folder / "missing.flac").string(), pipe.string()}) {
        EXPECT_FALSE(player.playFile(path, "T", "", "", 1.0));
        EXPECT_EQ(player.state, 4);
        EXPECT_EQ(player.error, "Datei kann nicht abgespielt werden");
        EXPECT_EQ(player.nowPlaying.title, "T");
    }
}

// A second of two changing tones with a click in each channel, encoded into every streamed format at the
// engine's rate, so the deck's output can be held frame by frame against the file's decode.
std::vector<float> tonesWithClicks() {
    std::vector<float> frames(kRate * 2);
    for (size_t i = 0; i < kRate; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // A sweep and a swelling tone: no two stretches of the file look alike.
        frames[i * 2] = static_cast<float>(0.3 * std::sin(2 * M_PI * (200 * t + 900 * t * t)));
        frames[i * 2 + 1] = static_cast<float>((0.1 + 0.3 * t) * std::sin(2 * M_PI * 660 * t));
    }
    for (size_t i = 0; i < 32; ++i) {
        frames[(12000 + i) * 2] += 0.5f;
        frames[(30000 + i) * 2 + 1] -= 0.5f;
    }
    return frames;
}

struct DeckCase {
    const char* format;
    double tolerance;     // a jump may decode the frames after it a little differently
    uint64_t settleFrames;  // Opus needs a while after a jump before it matches the straight decode
};

class PlayerDeck : public ::testing::TestWithParam<DeckCase> {
protected:
    TempDir folder;
    Player player{PlayerOutput::Offline};
    std::string path;
    std::vector<float> decoded;  // the whole file through decodeAudioFile, checked against FFmpeg there

    void SetUp() override {
        const auto wav = folder / "deck.wav";
        ASSERT_TRUE(test::writeWav16(wav, tonesWithClicks(), kRate, 2));
        const auto encoded = test::encodeWav(wav, GetParam().format);
        ASSERT_FALSE(encoded.empty());
        path = encoded.string();
        uint32_t rate = 0, channels = 0;
        ASSERT_TRUE(decodeAudioFile(
            encoded, rate, channels, nullptr,
            [&](const float* f, size_t n) {
                decoded.insert(decoded.end(), f, f + n * 2);
                return true;
            },
            0, 0, 0, 0));
        ASSERT_EQ(rate, kRate);
        ASSERT_EQ(channels, 2u);
        ASSERT_EQ(decoded.size(), kRate * 2u);
    }
};

TEST_P(PlayerDeck, PlaysEveryFrameAndEndsAtTheLast) {
    ASSERT_TRUE(player.playFile(path, "T", "", "", 0.5));
    EXPECT_TRUE(player.durationExact());
    EXPECT_DOUBLE_EQ(player.lengthSeconds(), 1.0);
    Recording rec;
    pull(player, rec, kRate + 4800);
    EXPECT_EQ(player.state, 0);
    EXPECT_TRUE(player.finished);
    for (uint64_t t = 0; t < kRate; ++t) {
        ASSERT_NEAR(rec.left(rec.start + t), decoded[t * 2], 1e-6f) << t;
        ASSERT_NEAR(rec.right(rec.start + t), decoded[t * 2 + 1], 1e-6f) << t;
    }
    for (uint64_t t = rec.start + kRate; t < rec.end(); ++t) {
        ASSERT_EQ(rec.left(t), 0.0f) << t;
        ASSERT_EQ(rec.right(t), 0.0f) << t;
    }
}

// A seek plays the target frame from the first frame of the next block rendered after it: no frames
// from before the jump, no silence while a streamed source catches up.
TEST_P(PlayerDeck, ASeekLandsOnItsFrameInTheNextBlock) {
    ASSERT_TRUE(player.playFile(path, "T", "", "", 1.0));
    Recording rec;
    pull(player, rec, 4800);
    for (const double target : {0.5, 0.2, 0.75}) {
        player.seek(target);
        Recording after;
        pull(player, after, 4800);
        const auto first = static_cast<size_t>(target * kRate);
        for (uint64_t t = GetParam().settleFrames; t < 4800; ++t) {
            ASSERT_NEAR(after.left(after.start + t), decoded[(first + t) * 2], GetParam().tolerance)
                << "target " << target << " frame " << t;
            ASSERT_NEAR(after.right(after.start + t), decoded[(first + t) * 2 + 1], GetParam().tolerance)
                << "target " << target << " frame " << t;
        }
        // The position is the source's cursor: ahead of the output by what the sound has read but not
        // yet played (at most miniaudio's 512-frame cache).
        EXPECT_GE(player.position(), target + 0.1 - 1e-6);
        EXPECT_LE(player.position(), target + 0.1 + 512.0 / kRate);
    }
}

INSTANTIATE_TEST_SUITE_P(StreamedFormats, PlayerDeck,
                         ::testing::Values(DeckCase{"flac", 1e-6, 0}, DeckCase{"mp3", 1e-3, 0},
                                           DeckCase{"ogg", 1e-3, 0}, DeckCase{"opus", 0.02, 2400},
                                           DeckCase{"m4a", 1e-5, 0}),
                         [](const auto& info) { return std::string(info.param.format); });

// Crafted Vorbis comment headers that crashed or exhausted the old Vorbis decoder: the deck is refused.
TEST_F(PlayerOffline, CraftedVorbisFilesAreRefused) {
    const auto ogg = test::makeTone(folder, "ogg", 44100, 2);
    ASSERT_FALSE(ogg.empty());
    const auto vendor = folder / "vendor.ogg";
    const auto comments = folder / "comments.ogg";
    ASSERT_TRUE(test::writeCraftedVorbis(ogg, test::VorbisCommentField::VendorLength, 0x7FFFFFF7u, vendor));
    ASSERT_TRUE(test::writeCraftedVorbis(ogg, test::VorbisCommentField::CommentCount, 0x7FFFFFF0u, comments));
    for (const auto& path : {vendor, comments}) {
        EXPECT_FALSE(player.playFile(path.string(), "T", "", "", 1.0)) << path.filename();
        EXPECT_EQ(player.state, 4);
        EXPECT_EQ(player.error, "Datei kann nicht abgespielt werden");
    }
    EXPECT_TRUE(player.playFile(ogg.string(), "T", "", "", 1.0));
}

// Without any sound system the player exists but refuses to play.
TEST(PlayerWithoutSound, EveryPlayRequestEndsInTheNoOutputState) {
    TempDir folder;
    std::ofstream(folder / "empty.conf") << "\n";
    setenv("PULSE_SERVER", ("unix:" + (folder / "no-such-socket").string()).c_str(), 1);
    setenv("ALSA_CONFIG_PATH", (folder / "empty.conf").c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_DEFAULT_SERVER", "velm-no-such-server", 1);
    Player player;
    EXPECT_EQ(player.tap().status.load(), kStatusFailed);
    EXPECT_EQ(player.tap().currentSourceName(), "Velmoria-Player");
    EXPECT_FALSE(player.playFile(writeRamp(folder, 0.1), "T", "", "", 0.1));
    EXPECT_EQ(player.state, 4);
    EXPECT_EQ(player.error, "Keine Audioausgabe verfügbar");
    EXPECT_EQ(player.nowPlaying.title, "T");
    player.setVolume(0.5f);
    player.togglePause();
    player.update();
    EXPECT_EQ(player.state, 4);
}

// Without a sound server the output is also looked for through ALSA, whose library prints about 35
// lines of its own on a machine without sound cards; only the program's own warning may be seen.
TEST(PlayerWithoutSound, LooksForAnOutputWithoutALSAMessages) {
    TempDir folder;
    setenv("PULSE_SERVER", ("unix:" + (folder / "no-such-socket").string()).c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_DEFAULT_SERVER", "velm-no-such-server", 1);
    test::StderrCapture capture(folder / "stderr.txt");
    ASSERT_TRUE(capture.active());
    bool failed = false;
    {
        Player player;
        failed = player.tap().status.load() == kStatusFailed;
    }
    const std::string written = capture.text();
    EXPECT_TRUE(failed) << "an output was found: the machine has a sound card";
    EXPECT_EQ(written.find("ALSA lib"), std::string::npos) << written;
    EXPECT_EQ(written, "[warn] Keine Audioausgabe verfügbar – der Player ist deaktiviert\n");
}

// miniaudio's null device plays in real time: the device thread runs the decks and fills the tap.
TEST(PlayerNullDevice, TheDeviceThreadPlaysTheFileIntoTheTap) {
    TempDir folder;
    Player player(PlayerOutput::Null);
    ASSERT_EQ(player.tap().status.load(), kStatusRunning);
    const uint32_t rate = player.sampleRate();
    ASSERT_GT(rate, 0u);
    EXPECT_EQ(player.tap().sampleRate.load(), rate);
    ASSERT_TRUE(player.playFile(writeMarker(folder, 0.3), "A", "", "", 0.3));
    std::vector<float> right(4800);
    bool heard = false;
    for (int i = 0; i < 500 && !player.finished; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        player.update();
        player.tap().right.readLatest(right);
        heard = heard || std::find(right.begin(), right.end(), kMarker) != right.end();
    }
    EXPECT_TRUE(player.finished);
    EXPECT_TRUE(heard);
    EXPECT_GE(player.tap().right.writePos.load(), static_cast<uint64_t>(0.3 * rate));
}

}  // namespace
}  // namespace velm
