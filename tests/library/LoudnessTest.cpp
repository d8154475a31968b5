/*
 * Checks the loudness meter against libebur128 and fixed numbers, the lowering of a thread's
 * priority, and the library's pass that stores a gain for each track lacking one. Synthetic
 * signals go either straight into the meter or through a WAVE file that the library scans, decodes
 * and measures. The library tests share one order of calls: set the folders, rescan, wait until
 * idle, switch measuring on, start it, wait again. The wait matters because scanning, measuring
 * and saving go on in the background, and results are read only after they settle.
 */
#include <gtest/gtest.h>

#include <ebur128.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "library/BackgroundPriority.h"
#include "library/Library.h"
#include "library/LibraryFile.h"
#include "library/LoudnessMeter.h"
#include "library/TagFixtures.h"
#include "support/PinkFilter.h"
#include "support/TempDir.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

// Interleaved test signals.
std::vector<float> sine(double rate, std::size_t channels, double seconds, double dbfs, double frequency = 1000) {
    // The product is cut to whole frames, so 0.3 s at 48000 gives 14400. The block tests below
    // depend on such exact counts.
    const auto frames = static_cast<std::size_t>(rate * seconds);
    // The level is that of the sine's peak, not its RMS: -20 dBFS gives an amplitude of 0.1.
    const double amplitude = std::pow(10.0, dbfs / 20);
    std::vector<float> out(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
        for (std::size_t c = 0; c < channels; ++c) out[i * channels + c] = value;
    }
    return out;
}

// Pink noise, a fixed seed per channel.
std::vector<float> pinkNoise(double rate, std::size_t channels, double seconds, double scale) {
    const auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<float> out(frames * channels);
    for (std::size_t c = 0; c < channels; ++c) {
        // Seeding by channel makes the sides differ from each other while each run still gets the
        // same samples, so the tolerances below stay meaningful.
        std::mt19937 random(static_cast<unsigned>(17 + c));
        std::uniform_real_distribution<double> white(-1, 1);
        test::PinkFilter filter;
        for (std::size_t i = 0; i < frames; ++i) {
            const double pink = filter.next(white(random));
            out[i * channels + c] = static_cast<float>(pink * scale);
        }
    }
    return out;
}

// Music-like: a quiet passage, a loud one with two tones and noise, and silence, different per side.
std::vector<float> mixed(double rate, std::size_t channels) {
    std::vector<float> out = sine(rate, channels, 12, -30, 220);
    const std::vector<float> loud = sine(rate, channels, 12, -12, 3000);
    const std::vector<float> noise = pinkNoise(rate, channels, 12, 0.1);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t frame = i / channels;
        // The base signal is overwritten in place by time. At 48000, frames up to 192000 keep the
        // quiet tone, those up to 432000 get the loud tone plus noise, and the rest of the 576000
        // are zeroed. This leaves quiet and silent stretches next to loud ones, which the gating
        // of integrated loudness has to handle.
        if (frame > static_cast<std::size_t>(rate * 4)) out[i] = loud[i] + noise[i] * (i % channels == 1 ? 0.5f : 1.0f);
        if (frame > static_cast<std::size_t>(rate * 9)) out[i] = 0;
    }
    return out;
}

// Gives the expected value from libebur128. The signal is first repacked to its leading measured
// channels, because the library would otherwise weigh the further channels into the result.
double referenceLoudness(const std::vector<float>& samples, unsigned rate, unsigned channels, unsigned measured) {
    // The reference measures only the first channels, as the meter does; a single one counts twice.
    std::vector<float> firstChannels;
    const std::size_t frames = samples.size() / channels;
    for (std::size_t i = 0; i < frames; ++i) {
        for (unsigned c = 0; c < measured; ++c) firstChannels.push_back(samples[i * channels + c]);
    }
    ebur128_state* state = ebur128_init(measured, rate, EBUR128_MODE_I);
    // Without dual mono a single channel would come out about 3 dB lower than the meter's value.
    if (measured == 1) ebur128_set_channel(state, 0, EBUR128_DUAL_MONO);
    ebur128_add_frames_float(state, firstChannels.data(), frames);
    double loudness = 0;
    ebur128_loudness_global(state, &loudness);
    ebur128_destroy(&state);
    return loudness;
}

// Feeds the whole signal through a new meter and returns its integrated loudness. The meter has to
// carry its filter state and partly filled sub-blocks from one call to the next for the result to
// match the reference.
double meterLoudness(const std::vector<float>& samples, unsigned rate, unsigned channels) {
    LoudnessMeter meter(rate, channels);
    // In uneven chunks, as a decoder delivers them.
    const std::size_t frames = samples.size() / channels;
    for (std::size_t at = 0; at < frames;) {
        // Chunk sizes run from 1000 to 4000 frames and depend on the position: at 0 it is 1000, at
        // 1000 it is 2000, at 3000 it is 4000, at 7000 it is 1998. They do not line up with the
        // sub-blocks. The minimum cuts the last chunk to what is left.
        const std::size_t count = std::min<std::size_t>(frames - at, 1000 + at % 3001);
        meter.add(samples.data() + at * channels, count);
        at += count;
    }
    return meter.integratedLoudness();
}

TEST(LoudnessMeter, AgreesWithLibebur128) {
    for (const unsigned rate : {8000u, 44100u, 48000u, 96000u}) {
        struct Case {
            const char* name;
            std::vector<float> samples;
            unsigned channels;
            unsigned measured;
        };
        // The last field is how many leading channels count. The six-channel case passes only if
        // the meter leaves out channels three to six, since those carry signal too.
        const std::vector<Case> cases = {
            {"sine -20 dBFS stereo", sine(rate, 2, 10, -20), 2, 2},
            {"sine -20 dBFS mono", sine(rate, 1, 10, -20), 1, 1},
            {"pink noise", pinkNoise(rate, 2, 10, 0.05), 2, 2},
            {"mixed", mixed(rate, 2), 2, 2},
            {"six channels", mixed(rate, 6), 6, 2},
        };
        for (const Case& c : cases) {
            const double expected = referenceLoudness(c.samples, rate, c.channels, c.measured);
            EXPECT_NEAR(meterLoudness(c.samples, rate, c.channels), expected, 0.1) << c.name << " at " << rate;
        }
    }
}

// The 48 kHz coefficients published with BS.1770.
TEST(LoudnessMeter, KFilterAt48kHz) {
    const LoudnessMeter meter(48000, 2);
    const double tolerance = 1e-8;
    EXPECT_NEAR(meter.shelf[0].b0, 1.53512485958697, tolerance);
    EXPECT_NEAR(meter.shelf[0].b1, -2.69169618940638, tolerance);
    EXPECT_NEAR(meter.shelf[0].b2, 1.19839281085285, tolerance);
    EXPECT_NEAR(meter.shelf[0].a1, -1.69065929318241, tolerance);
    EXPECT_NEAR(meter.shelf[0].a2, 0.73248077421585, tolerance);
    // The high-pass numerator is exactly 1, -2, 1, so it is compared without a tolerance, unlike
    // the computed coefficients around it.
    EXPECT_EQ(meter.highPass[1].b0, 1.0);
    EXPECT_EQ(meter.highPass[1].b1, -2.0);
    EXPECT_EQ(meter.highPass[1].b2, 1.0);
    EXPECT_NEAR(meter.highPass[1].a1, -1.99004745483398, tolerance);
    EXPECT_NEAR(meter.highPass[1].a2, 0.99007225036621, tolerance);
    // A sub-block is a tenth of a second: 48000 / 10 = 4800 frames.
    EXPECT_EQ(meter.subBlockFrames, 4800u);
    // Below 8 kHz the filters are those of 8 kHz.
    const LoudnessMeter slow(4000, 1);
    const LoudnessMeter design(8000, 1);
    EXPECT_EQ(slow.shelf[0].b0, design.shelf[0].b0);
    EXPECT_EQ(slow.highPass[0].a2, design.highPass[0].a2);
    // Only the filter design is held at 8 kHz. The sub-block still follows the real rate, 4000 /
    // 10 = 400 frames.
    EXPECT_EQ(slow.subBlockFrames, 400u);
    // Degenerate input is raised to one: a tenth of 5 Hz would be a sub-block of zero frames, and
    // zero channels would leave nothing to divide the samples by.
    EXPECT_EQ(LoudnessMeter(5, 0).subBlockFrames, 1u);
    EXPECT_EQ(LoudnessMeter(5, 0).inputChannels, 1u);
}

TEST(LoudnessMeter, MonoCountsTwiceAndShortOrSilentGivesTheFloor) {
    const std::vector<float> mono = sine(48000, 1, 5, -20);
    // The same tone on the left with a silent right side has the power of one channel. Mono counts
    // double, so it must read 10 * log10(2), about 3.01 dB, higher.
    std::vector<float> oneSide(mono.size() * 2, 0.0f);
    for (std::size_t i = 0; i < mono.size(); ++i) oneSide[i * 2] = mono[i];
    EXPECT_NEAR(meterLoudness(mono, 48000, 1) - meterLoudness(oneSide, 48000, 2), 10 * std::log10(2.0), 1e-3);

    LoudnessMeter shortFile(48000, 2);
    // 0.3 s is 14400 frames, three sub-blocks of 4800. A block needs four, so none is formed and
    // the loudness stays at the floor of -70.
    const std::vector<float> short300 = sine(48000, 2, 0.3, -20);
    shortFile.add(short300.data(), short300.size() / 2);
    EXPECT_TRUE(shortFile.blockPowers.empty());
    EXPECT_EQ(shortFile.integratedLoudness(), -70);
    EXPECT_EQ(meterLoudness(std::vector<float>(48000 * 2 * 2, 0.0f), 48000, 2), -70);
    LoudnessMeter fourSubBlocks(48000, 1);
    // 0.4 s is 19200 frames, exactly four sub-blocks. The first block must appear as soon as the
    // fourth is full, without waiting for a further sample.
    const std::vector<float> exact = sine(48000, 1, 0.4, -20);
    fourSubBlocks.add(exact.data(), exact.size());
    EXPECT_EQ(fourSubBlocks.blockPowers.size(), 1u);
}

TEST(BackgroundPriority, TheThreadGoesIdle) {
    int policy = -1;
    int nice = 0;
    // The priority is changed and read back inside a thread of its own, so the test's thread is
    // left as it was. The join makes both results visible before they are checked.
    std::thread worker([&] {
        lowerThreadPriority();
        sched_param param{};
        pthread_getschedparam(pthread_self(), &policy, &param);
        // On Linux the nice value belongs to a thread, so passing the thread id reads the worker's
        // value rather than the main thread's.
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    });
    worker.join();
    // Either outcome is accepted: the idle scheduling class, or the weakest nice value.
    EXPECT_TRUE(policy == SCHED_IDLE || nice == 19) << policy << " " << nice;
    EXPECT_NE(sched_getscheduler(0), SCHED_IDLE);  // the calling thread keeps its class
}

// A 32-bit float WAVE file.
void writeWave(const fs::path& path, const std::vector<float>& samples, unsigned rate, unsigned channels) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    // Numbers are written in the machine's byte order, which must be little-endian for a RIFF
    // file.
    const auto put32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 4);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own eight-byte header: 4 for WAVE, 24 for the format chunk and
    // 8 for the data header make 36, plus the samples.
    put32(36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    // Format 3 is IEEE float, so the samples go out unconverted and the decoder gives back what
    // the test computed.
    put16(3);
    put16(static_cast<std::uint16_t>(channels));
    put32(rate);
    // Bytes per second, then below it bytes per frame: 48000 Hz stereo gives 384000 and 8.
    put32(rate * channels * 4);
    put16(static_cast<std::uint16_t>(channels * 4));
    put16(32);
    out.write("data", 4);
    put32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// Waits until scanning, measuring and saving are over, polling for at most 60 seconds so that a
// hang becomes a failure. An assertion here ends only this function; the calling test goes on.
void waitIdle(Library& library) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((library.scanning || library.toMeasure != 0) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(library.scanning);
    ASSERT_EQ(library.toMeasure.load(), 0);
    // The counter reaching zero does not mean the thread has ended. Joining it first ensures that
    // the save it requests is already pending when the saves are waited for, and leaves the thread
    // unjoinable, which later checks rely on.
    if (library.measureThread.joinable()) library.measureThread.join();
    ASSERT_TRUE(library.waitForSaves(std::chrono::seconds(60)));  // the saves they asked the worker for
}

// A missing path records a failure without stopping the test and yields a default entry, static so
// that the returned reference outlives the call.
const LibraryTrack& entryOf(const Library& library, const fs::path& path) {
    for (const LibraryTrack& track : *library.snapshot()) {
        if (track.path == path) return track;
    }
    static const LibraryTrack none;
    ADD_FAILURE() << "no entry " << path;
    return none;
}

TEST(LibraryMeasuring, GainsTowardsMinus18AndNoneForUnmeasurableFiles) {
    test::TempDir folder{"measure"};
    const fs::path music = folder / "music";
    const std::vector<float> normal = mixed(48000, 2);
    // A tone this faint would need far more gain than allowed: even at the floor of -70 it would
    // be -18 + 70 = 52 dB, so it shows the upper limit of 20.
    const std::vector<float> quiet = sine(44100, 1, 3, -75);
    writeWave(music / "normal.wav", normal, 48000, 2);
    writeWave(music / "quiet.wav", quiet, 44100, 1);
    writeWave(music / "short.wav", sine(48000, 2, 0.3, -20), 48000, 2);
    std::ofstream(music / "broken.mp3") << "not audio at all";
    writeWave(music / "tagged.wav", normal, 48000, 2);

    Library library(folder / "data");
    library.folders = {music};
    library.rescan();
    waitIdle(library);
    {
        // A track with a gain tag is never measured.
        std::lock_guard lock(library.mutex);
        // The published list is const and may be held by other readers, so it is copied, changed
        // and swapped in as a whole. Existing snapshots keep the old contents.
        std::vector<LibraryTrack> next = *library.tracks;
        for (LibraryTrack& track : next) {
            if (track.path.filename() == "tagged.wav") track.tags.trackGain = -4.0f;
        }
        library.tracks = std::make_shared<const std::vector<LibraryTrack>>(std::move(next));
    }
    library.startMeasuring();  // off: nothing happens
    EXPECT_FALSE(library.measureThread.joinable());
    library.setMeasureLoudness(true);
    ::testing::internal::CaptureStderr();
    library.startMeasuring();
    // At most the four untagged files are counted. The bound is not an equality because the thread
    // may already have finished some of them.
    EXPECT_LE(library.toMeasure.load(), 4);
    waitIdle(library);
    // The output is fetched only after the wait, since the summary is written by the measuring
    // pass. It counts the two files that got a gain, normal and quiet, not the four that were
    // tried.
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Lautst\xC3\xA4rke-Ausgleich: 2 Titel gemessen"), std::string::npos) << log;

    // The same rule as the library's: the distance to -18, held between -30 and 20 dB.
    const float normalGain = static_cast<float>(std::clamp(-18 - meterLoudness(normal, 48000, 2), -30.0, 20.0));
    ASSERT_TRUE(entryOf(library, music / "normal.wav").measuredGain);
    EXPECT_NEAR(*entryOf(library, music / "normal.wav").measuredGain, normalGain, 1e-3);
    EXPECT_EQ(entryOf(library, music / "quiet.wav").measuredGain, 20.0f);  // limited
    EXPECT_FALSE(entryOf(library, music / "short.wav").measuredGain);
    EXPECT_FALSE(entryOf(library, music / "broken.mp3").measuredGain);
    EXPECT_FALSE(entryOf(library, music / "tagged.wav").measuredGain);
    // A batch of measurements is on disk when it is done, not only when the program ends.
    const LibraryFileContent onDisk = parseLibraryFile(test::readFile(folder / "data" / "library.tsv"));
    const auto saved = std::find_if(onDisk.tracks.begin(), onDisk.tracks.end(),
                                    [&](const LibraryTrack& track) { return track.path == music / "normal.wav"; });
    // The iterator is dereferenced below, so a missing entry has to end the test here.
    ASSERT_NE(saved, onDisk.tracks.end());
    ASSERT_TRUE(saved->measuredGain);
    EXPECT_NEAR(*saved->measuredGain, normalGain, 1e-3);

    // The unmeasurable files are not counted or tried again in this run...
    library.startMeasuring();
    EXPECT_EQ(library.toMeasure.load(), 0);
    EXPECT_FALSE(library.measureThread.joinable());
    // ...until they change.
    writeWave(music / "short.wav", sine(48000, 2, 1, -18), 48000, 2);
    library.rescan();
    waitIdle(library);
    library.startMeasuring();
    // Only short.wav is due again; broken.mp3 has not changed and stays excluded.
    EXPECT_EQ(library.toMeasure.load(), 1);
    waitIdle(library);
    EXPECT_TRUE(entryOf(library, music / "short.wav").measuredGain);
}

// Files made by the real encoders and taggers: the scan reads their tags, measuring decodes each format.
TEST(LibraryMeasuring, RealEncodedFiles) {
    using fx::runQuiet;
    test::TempDir folder{"encoded"};
    const fs::path music = folder / "music";
    fs::create_directories(music / "nested" / "deeper");
    // The source lies outside the scanned folder, so it does not turn up as a seventh track.
    const std::string wav = (folder / "source.wav").string();
    // The signal matches sine(44100, 2, 4, -20), which gives the expected gain further down. Each
    // tool has to be installed, or the test stops at its assertion.
    ASSERT_TRUE(runQuiet({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "4", "sine", "1000", "vol", "-20", "dB"}));
    ASSERT_TRUE(runQuiet({"lame", "--quiet", "-b", "192", "--tt", "Lame Title", "--ta", "Lame Artist", wav,
                          (music / "a.mp3").string()}));
    ASSERT_TRUE(runQuiet({"flac", "-s", "-f", "-T", "TITLE=Flac Title", "-T", "ARTIST=Flac Artist", "-o",
                          (music / "nested" / "b.flac").string(), wav}));
    // The album is added afterwards by a second tool, so the scan must read tags written in two
    // steps.
    ASSERT_TRUE(runQuiet({"metaflac", "--set-tag=ALBUM=Flac Album", (music / "nested" / "b.flac").string()}));
    ASSERT_TRUE(runQuiet({"oggenc", "-Q", "-t", "Ogg Title", "-a", "Ogg Artist", "-o",
                          (music / "nested" / "deeper" / "c.ogg").string(), wav}));
    ASSERT_TRUE(runQuiet({"opusenc", "--quiet", "--title", "Opus Title", "--artist", "Opus Artist", wav,
                          (music / "d.opus").string()}));
    ASSERT_TRUE(runQuiet({"ffmpeg", "-nostdin", "-y", "-loglevel", "quiet", "-i", wav, "-c:a", "aac", "-b:a", "160k",
                          "-metadata", "title=M4a Title", (music / "e.m4a").string()}));
    fs::copy_file(wav, music / "f.wav");

    Library library(folder / "data");
    library.folders = {music};
    library.rescan();
    waitIdle(library);
    // Listed in the order the library keeps its tracks, by path, since the loop compares by index.
    // The plain WAVE copy was given no title, so an empty one is expected.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a.mp3", "Lame Title"}, {"d.opus", "Opus Title"}, {"e.m4a", "M4a Title"}, {"f.wav", ""},
        {"nested/b.flac", "Flac Title"}, {"nested/deeper/c.ogg", "Ogg Title"}};
    const Library::Snapshot tracks = library.snapshot();
    // Must hold before the loop, which indexes the snapshot by the expected count.
    ASSERT_EQ(tracks->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*tracks)[i].path.lexically_relative(music).string(), expected[i].first);
        EXPECT_EQ((*tracks)[i].tags.title, expected[i].second) << expected[i].first;
        // The tolerance leaves room for the padding that lossy encoders add.
        EXPECT_NEAR((*tracks)[i].tags.duration, 4.0, 0.2) << expected[i].first;
    }
    EXPECT_EQ((*tracks)[4].tags.album, "Flac Album");

    library.setMeasureLoudness(true);
    library.startMeasuring();
    waitIdle(library);
    // Every format measures like the source (the lossy ones within a little).
    const double source = -18 - meterLoudness(sine(44100, 2, 4, -20), 44100, 2);
    for (const LibraryTrack& track : *library.snapshot()) {
        ASSERT_TRUE(track.measuredGain) << track.path;
        EXPECT_NEAR(*track.measuredGain, source, 0.5) << track.path;
    }
}

TEST(LibraryMeasuring, SwitchingOffStopsThePass) {
    test::TempDir folder{"measure"};
    const fs::path music = folder / "music";
    // Twelve files of 20 seconds each give the pass enough work that it is still running when it
    // is switched off.
    const std::vector<float> signal = pinkNoise(48000, 2, 20, 0.05);
    for (int i = 0; i < 12; ++i) writeWave(music / ("f" + std::to_string(i) + ".wav"), signal, 48000, 2);
    Library library(folder / "data");
    library.folders = {music};
    library.rescan();
    waitIdle(library);
    library.setMeasureLoudness(true);
    library.startMeasuring();
    EXPECT_EQ(library.toMeasure.load(), 12);
    // Nothing waits between this call and the checks, so it must itself stop and join the thread
    // and reset the counter before it returns.
    library.setMeasureLoudness(false);
    EXPECT_FALSE(library.measureThread.joinable());
    EXPECT_EQ(library.toMeasure.load(), 0);
    int measured = 0;
    for (const LibraryTrack& track : *library.snapshot()) measured += track.measuredGain ? 1 : 0;
    // Some files may have been finished before the stop, so any number below twelve passes.
    EXPECT_LT(measured, 12);
}

}  // namespace
}  // namespace velm
