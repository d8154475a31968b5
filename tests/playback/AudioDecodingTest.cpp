// Decoding of every played format: format, length and the signal itself, windows, seeks and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "playback/AacDecoder.h"
#include "playback/AudioDecoding.h"
#include "playback/Fixtures.h"

namespace velm {
namespace {

using test::TempDir;

struct Decoded {
    bool ok = false;
    uint32_t rate = 0;
    uint32_t channels = 0;
    int formatCalls = 0;
    size_t chunks = 0;
    std::vector<float> frames;
};

Decoded decode(const std::filesystem::path& path, double start = 0, double length = 0, uint32_t rate = 0,
               uint32_t channels = 0) {
    Decoded d;
    d.ok = decodeAudioFile(
        path, d.rate, d.channels, [&](unsigned, unsigned) { ++d.formatCalls; },
        [&](const float* frames, size_t count) {
            ++d.chunks;
            EXPECT_LE(count, 4096u);
            d.frames.insert(d.frames.end(), frames, frames + count * d.channels);
            return true;
        },
        start, length, rate, channels);
    return d;
}

// Format, how many frames the decoder may deliver beyond the one second (raw AAC keeps the encoder's
// priming and padding: nothing in the stream says how long it is), whether the codec is lossless.
struct FormatCase {
    const char* format;
    size_t extraFrames;   // encoder delay or padding the container does not remove
    bool lossless;
};

constexpr FormatCase kFormats[] = {
    {"wav", 0, true},  {"flac", 0, true}, {"ogg", 0, false}, {"opus", 0, false},
    {"mp3", 0, false}, {"m4a", 0, false}, {"mp4", 0, false}, {"aac", 3072, false},
};

void PrintTo(const FormatCase& fc, std::ostream* out) {
    *out << fc.format;
}

class DecodeFormat : public ::testing::TestWithParam<std::tuple<FormatCase, uint32_t, uint32_t>> {};

TEST_P(DecodeFormat, DeliversTheToneAtItsRateAndLength) {
    const auto [fc, rate, channels] = GetParam();
    TempDir folder;
    const auto path = test::makeTone(folder, fc.format, rate, channels);
    ASSERT_FALSE(path.empty()) << "encoder for " << fc.format << " failed";

    const Decoded d = decode(path);
    ASSERT_TRUE(d.ok);
    const uint32_t expectedRate = std::string(fc.format) == "opus" ? 48000 : rate;
    EXPECT_EQ(d.rate, expectedRate);
    EXPECT_EQ(d.channels, channels);
    EXPECT_EQ(d.formatCalls, 1);
    const size_t frames = d.frames.size() / channels;
    EXPECT_GE(frames, expectedRate) << fc.format;
    EXPECT_LE(frames, expectedRate + fc.extraFrames) << fc.format;

    const double tolerance = fc.lossless ? 0.001 : 0.03;
    const test::ToneFit left = test::fitTone(d.frames, channels, 0, test::kToneHz, d.rate, 4096);
    EXPECT_NEAR(left.amplitude, test::kToneAmp, tolerance) << fc.format;
    EXPECT_LT(left.residual, fc.lossless ? 0.001 : 0.02) << fc.format;
    if (channels == 2) {
        const test::ToneFit right = test::fitTone(d.frames, channels, 1, test::kToneHz2, d.rate, 4096);
        EXPECT_NEAR(right.amplitude, test::kToneAmp, tolerance) << fc.format;
        EXPECT_LT(right.residual, fc.lossless ? 0.001 : 0.02) << fc.format;
    }
}

TEST_P(DecodeFormat, StartBeyondTheEndDeliversNothing) {
    const auto [fc, rate, channels] = GetParam();
    TempDir folder;
    const auto path = test::makeTone(folder, fc.format, rate, channels);
    ASSERT_FALSE(path.empty());
    const Decoded d = decode(path, 5.0);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.chunks, 0u) << fc.format;
}

std::string caseName(const ::testing::TestParamInfo<DecodeFormat::ParamType>& info) {
    const auto [fc, rate, channels] = info.param;
    return std::string(fc.format) + "_" + std::to_string(rate) + "_" + (channels == 1 ? "mono" : "stereo");
}

INSTANTIATE_TEST_SUITE_P(AllFormats, DecodeFormat,
                         ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::Values(44100u, 48000u),
                                            ::testing::Values(1u, 2u)),
                         caseName);

class DecodeWindow : public ::testing::TestWithParam<const char*> {};

// A window starts at the right frame and holds exactly floor(rate x length) frames.
TEST_P(DecodeWindow, MatchesTheFullDecodeFromItsStart) {
    TempDir folder;
    const auto path = test::makeTone(folder, GetParam(), 44100, 2);
    ASSERT_FALSE(path.empty());
    const Decoded full = decode(path);
    const Decoded window = decode(path, 0.25, 0.5);
    ASSERT_TRUE(full.ok);
    ASSERT_TRUE(window.ok);
    const size_t start = static_cast<size_t>(0.25 * full.rate);
    ASSERT_EQ(window.frames.size() / 2, static_cast<size_t>(0.5 * full.rate));
    ASSERT_GE(full.frames.size(), (start * 2) + window.frames.size());
    // The Opus decoder's state needs a while to settle after a jump (the library's pre-roll is shorter):
    // the first 0.1 s of its window differ slightly, though at the right sample.
    const bool opus = std::string(GetParam()) == "opus";
    const size_t settle = opus ? static_cast<size_t>(0.1 * full.rate) * 2 : 0;
    double worst = 0;
    for (size_t i = settle; i < window.frames.size(); ++i) {
        worst = std::max(worst, static_cast<double>(std::fabs(window.frames[i] - full.frames[start * 2 + i])));
    }
    EXPECT_LT(worst, opus ? 5e-3 : 1e-3) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(SeekableFormats, DecodeWindow,
                         ::testing::Values("wav", "flac", "ogg", "opus", "mp3", "m4a", "mp4"));

TEST(DecodeAudioFile, EdgesOfTheBudgetAndTheCallback) {
    TempDir folder;
    const auto path = test::makeTone(folder, "wav", 48000, 2);
    ASSERT_FALSE(path.empty());

    const Decoded tiny = decode(path, 0, 1e-6);
    EXPECT_TRUE(tiny.ok);
    EXPECT_EQ(tiny.chunks, 0u);

    const Decoded odd = decode(path, 0, 5000.5 / 48000.0);
    EXPECT_EQ(odd.frames.size() / 2, 5000u);
    EXPECT_EQ(odd.chunks, 2u);

    uint32_t rate = 0, channels = 0;
    int chunks = 0;
    EXPECT_FALSE(decodeAudioFile(path, rate, channels, nullptr, [&](const float*, size_t) { return ++chunks > 1; },
                                 0, 0, 0, 0));
    EXPECT_EQ(chunks, 1);
}

TEST(DecodeAudioFile, RequestedFormatAppliesOnlyOutsideTheAacPath) {
    TempDir folder;
    const auto wav = test::makeTone(folder, "wav", 44100, 1);
    const auto m4a = test::makeTone(folder, "m4a", 44100, 1);
    ASSERT_FALSE(wav.empty());
    ASSERT_FALSE(m4a.empty());

    const Decoded converted = decode(wav, 0, 0, 48000, 2);
    EXPECT_EQ(converted.rate, 48000u);
    EXPECT_EQ(converted.channels, 2u);
    EXPECT_NEAR(static_cast<double>(converted.frames.size() / 2), 48000.0, 64.0);
    EXPECT_NEAR(test::fitTone(converted.frames, 2, 1, test::kToneHz, 48000, 4096).amplitude, test::kToneAmp, 0.01);

    const Decoded own = decode(m4a, 0, 0, 48000, 2);
    EXPECT_EQ(own.rate, 44100u);
    EXPECT_EQ(own.channels, 1u);
}

TEST(DecodeAudioFile, UnreadableFilesFailAndLeaveTheFormatAlone) {
    TempDir folder;
    for (const char* name : {"missing.wav", "garbage.mp3", "garbage.m4a", "garbage.flac"}) {
        const auto path = folder / name;
        if (std::string(name) != "missing.wav") std::ofstream(path) << std::string(4000, 'x');
        uint32_t rate = 7, channels = 9;
        bool called = false;
        EXPECT_FALSE(decodeAudioFile(path, rate, channels, [&](unsigned, unsigned) { called = true; },
                                     [](const float*, size_t) { return true; }, 0, 0, 0, 0))
            << name;
        EXPECT_EQ(rate, 7u);
        EXPECT_EQ(channels, 9u);
        EXPECT_FALSE(called);
    }
}

TEST(AacDecoder, HandlesTheAacExtensionsInAnyCase) {
    struct Case {
        const char* path;
        bool handled;
    };
    constexpr Case kCases[] = {{"a.m4a", true},     {"b.M4A", true},   {"c.Mp4", true},   {"d.aac", true},
                               {"e.m4b", false},    {"f.aac.bak", false}, {"g.mp3", false}, {"aac", false},
                               {"dir.m4a/x.ogg", false}};
    for (const Case& c : kCases) EXPECT_EQ(AacDecoder::handles(c.path), c.handled) << c.path;
}

// Reads every frame of a data source from where it stands.
std::vector<float> readAll(ma_data_source* source, uint32_t channels) {
    std::vector<float> all;
    std::vector<float> block(1000 * channels);
    for (;;) {
        ma_uint64 got = 0;
        ma_data_source_read_pcm_frames(source, block.data(), 1000, &got);
        if (got == 0) return all;
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got * channels));
    }
}

TEST(AacDecoder, SeeksToTheExactFrameAndTellsItsLength) {
    TempDir folder;
    const auto path = test::makeTone(folder, "m4a", 48000, 2);
    ASSERT_FALSE(path.empty());
    auto decoder = AacDecoder::open(path);
    ASSERT_TRUE(decoder);
    ma_data_source* source = decoder->dataSource();
    ma_uint64 length = 0;
    ASSERT_EQ(ma_data_source_get_length_in_pcm_frames(source, &length), MA_SUCCESS);
    EXPECT_EQ(length, 48000u);
    const std::vector<float> all = readAll(source, 2);
    ASSERT_EQ(all.size(), 2u * 48000u);

    for (ma_uint64 target : {ma_uint64{12345}, ma_uint64{47000}, ma_uint64{4000}, ma_uint64{5000}, ma_uint64{0}}) {
        ASSERT_EQ(ma_data_source_seek_to_pcm_frame(source, target), MA_SUCCESS);
        ma_uint64 cursor = 0;
        ma_data_source_get_cursor_in_pcm_frames(source, &cursor);
        EXPECT_EQ(cursor, target);
        std::vector<float> block(2 * 512);
        ma_uint64 got = 0;
        ma_data_source_read_pcm_frames(source, block.data(), 512, &got);
        ASSERT_GT(got, 0u);
        for (size_t i = 0; i < got * 2; ++i) {
            ASSERT_NEAR(block[i], all[target * 2 + i], 1e-5) << "target " << target << " sample " << i;
        }
    }
}

TEST(AacDecoder, RawAacPlaysWithAnUnknownLength) {
    TempDir folder;
    const auto path = test::makeTone(folder, "aac", 44100, 2);
    ASSERT_FALSE(path.empty());
    auto decoder = AacDecoder::open(path);
    ASSERT_TRUE(decoder);
    ma_uint64 length = 0;
    EXPECT_EQ(ma_data_source_get_length_in_pcm_frames(decoder->dataSource(), &length), MA_NOT_IMPLEMENTED);
    EXPECT_GE(readAll(decoder->dataSource(), 2).size(), 2u * 44100u);
}

TEST(AacDecoder, FileNamesAreNeverTakenForOtherInputs) {
    TempDir folder;
    const auto tone = test::makeTone(folder, "m4a", 44100, 1);
    ASSERT_FALSE(tone.empty());
    // A name that FFmpeg would read as its concatenation protocol must stay a plain (missing) file.
    const auto tricky = folder / ("concat:" + tone.string() + "|" + tone.string() + ".m4a");
    EXPECT_FALSE(AacDecoder::open(tricky));
    EXPECT_FALSE(AacDecoder::open(folder / "missing.m4a"));
}

}  // namespace
}  // namespace velm
