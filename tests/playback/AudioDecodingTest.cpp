// Decoding of every played format: format, length and the signal itself, windows, seeks and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>

#include "playback/AacDecoder.h"
#include "playback/AudioDecoding.h"
#include "playback/Fixtures.h"

namespace velm {
namespace {

using test::putLe32;
using test::readBytes;
using test::TempDir;
using test::writeBytes;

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

// Silence with short clicks at known frames, a different one in each channel: a click lands where
// FFmpeg puts it only when encoder delay, padding and edit lists are handled as players do.
constexpr uint32_t kClickRate = 44100;
constexpr size_t kClickFrames = 44100;
constexpr size_t kClicks[2][2] = {{8820, 37485}, {17640, 30870}};  // per channel: 0.2 s, 0.85 s; 0.4 s, 0.7 s

std::vector<float> clickSignal() {
    std::vector<float> frames(kClickFrames * 2, 0.0f);
    constexpr int kWidth = 64;
    for (size_t channel = 0; channel < 2; ++channel) {
        for (size_t at : kClicks[channel]) {
            for (int i = 0; i < kWidth; ++i) {
                const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / kWidth);
                const double tone = std::sin(2.0 * M_PI * 3000.0 * i / kClickRate);
                frames[(at + i) * 2 + channel] = static_cast<float>(0.8 * window * tone);
            }
        }
    }
    return frames;
}

// Largest difference between two interleaved decodes over their common frames.
double worstDifference(const std::vector<float>& a, const std::vector<float>& b, size_t offsetInB = 0) {
    double worst = 0;
    for (size_t i = 0; i < a.size() && i + offsetInB < b.size(); ++i) {
        worst = std::max(worst, static_cast<double>(std::fabs(a[i] - b[i + offsetInB])));
    }
    return worst;
}

struct ClickCase {
    const char* format;
    double tolerance;  // decoders other than FFmpeg's round differently; one frame off is about 0.2
};

// Raw ADTS stays last: the window test takes every case before it.
constexpr ClickCase kClickCases[] = {{"wav", 1e-6}, {"flac", 1e-6}, {"ogg", 0.02}, {"opus", 0.05},
                                     {"mp3", 0.02}, {"m4a", 1e-5}, {"mp4", 1e-5}, {"aac", 1e-5}};

void PrintTo(const ClickCase& c, std::ostream* out) {
    *out << c.format;
}

class DecodeClicks : public ::testing::TestWithParam<ClickCase> {
protected:
    TempDir folder;
    std::filesystem::path path;
    std::vector<float> reference;

    void SetUp() override {
        const auto wav = folder / "clicks.wav";
        ASSERT_TRUE(test::writeWav16(wav, clickSignal(), kClickRate, 2));
        path = std::string(GetParam().format) == "wav" ? wav : test::encodeWav(wav, GetParam().format);
        ASSERT_FALSE(path.empty());
        reference = test::decodeWithFfmpeg(path);
        ASSERT_FALSE(reference.empty());
    }
};

TEST_P(DecodeClicks, EveryClickSitsWhereFfmpegPutsIt) {
    const Decoded d = decode(path);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.channels, 2u);
    // The length is the encoded one wherever the container tells it. FFmpeg is no help there: it keeps
    // the AAC padding that the MP4 edit list cuts and drops the last 128 frames of a Vorbis stream.
    const bool rawAac = std::string(GetParam().format) == "aac";
    EXPECT_EQ(d.frames.size() / 2, rawAac ? reference.size() / 2 : kClickFrames * d.rate / kClickRate);
    EXPECT_LT(worstDifference(d.frames, reference), GetParam().tolerance);
}

// Every format but raw ADTS, which cannot seek.
class DecodeClickWindow : public DecodeClicks {};

TEST_P(DecodeClickWindow, AWindowStartsAtFfmpegsFrame) {
    const double start = 0.3;
    const Decoded window = decode(path, start, 0.5);
    ASSERT_TRUE(window.ok);
    const size_t first = static_cast<size_t>(std::floor(start * window.rate));
    EXPECT_EQ(window.frames.size() / 2, static_cast<size_t>(std::floor(0.5 * window.rate)));
    // Opus needs a while to settle after a jump; the clicks at 0.4 s and 0.7 s lie behind that.
    const size_t settle = std::string(GetParam().format) == "opus" ? window.rate / 20 * 2 : 0;
    const std::vector<float> settled(window.frames.begin() + static_cast<std::ptrdiff_t>(settle), window.frames.end());
    EXPECT_LT(worstDifference(settled, reference, first * 2 + settle), GetParam().tolerance);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, DecodeClicks, ::testing::ValuesIn(kClickCases),
                         [](const auto& info) { return std::string(info.param.format); });
INSTANTIATE_TEST_SUITE_P(SeekableFormats, DecodeClickWindow,
                         ::testing::ValuesIn(std::begin(kClickCases), std::end(kClickCases) - 1),
                         [](const auto& info) { return std::string(info.param.format); });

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

// Crafted Ogg Vorbis comment headers that crashed or exhausted the old decoder: refused quickly, by
// the decoder and by the player.
TEST(DecodeAudioFile, CraftedVorbisCommentHeadersAreRefused) {
    TempDir folder;
    const auto ogg = test::makeTone(folder, "ogg", 44100, 2);
    ASSERT_FALSE(ogg.empty());
    struct Case {
        const char* name;
        test::VorbisCommentField field;
        uint32_t value;
    };
    for (const Case& c : {Case{"vendor-length.ogg", test::VorbisCommentField::VendorLength, 0x7FFFFFF7u},
                          Case{"comment-count.ogg", test::VorbisCommentField::CommentCount, 0x7FFFFFF0u}}) {
        ASSERT_TRUE(test::writeCraftedVorbis(ogg, c.field, c.value, folder / c.name)) << c.name;
        EXPECT_FALSE(decode(folder / c.name).ok) << c.name;
    }
}

// Chained Ogg streams (files put end to end): links in the first link's format play on; a link in
// another format ends the track there, since its frames would not fit the announced format.
TEST(DecodeAudioFile, ChainedVorbisPlaysOnlyLinksOfTheFirstFormat) {
    TempDir folder;
    const auto mono = test::makeTone(folder, "ogg", 22050, 1);
    const auto stereo = test::makeTone(folder, "ogg", 44100, 2);
    ASSERT_FALSE(mono.empty());
    ASSERT_FALSE(stereo.empty());
    // A second encode of the same tone: links need serial numbers of their own (encodeWav gives each one).
    std::filesystem::copy_file(folder / "tone-44100-2.wav", folder / "again.wav");
    const auto again = test::encodeWav(folder / "again.wav", "ogg");
    ASSERT_FALSE(again.empty());
    const auto chain = [&](const char* name, std::initializer_list<std::filesystem::path> links) {
        std::vector<uint8_t> bytes;
        for (const auto& link : links) {
            const std::vector<uint8_t> part = readBytes(link);
            bytes.insert(bytes.end(), part.begin(), part.end());
        }
        writeBytes(folder / name, bytes);
        return folder / name;
    };
    struct Case {
        std::filesystem::path path;
        uint32_t rate, channels;
        size_t frames;
    };
    const Case cases[] = {{chain("same.ogg", {stereo, again}), 44100, 2, 2 * 44100},
                          {chain("mono-then-stereo.ogg", {mono, stereo}), 22050, 1, 22050},
                          {chain("stereo-then-mono.ogg", {stereo, mono, again}), 44100, 2, 44100}};
    for (const Case& c : cases) {
        const Decoded d = decode(c.path);
        ASSERT_TRUE(d.ok) << c.path.filename();
        EXPECT_EQ(d.rate, c.rate) << c.path.filename();
        EXPECT_EQ(d.channels, c.channels) << c.path.filename();
        EXPECT_EQ(d.frames.size() / c.channels, c.frames) << c.path.filename();
    }
}

// Writes a 16-bit PCM WAV header claiming any rate and channel count, with `frames` silent frames.
void writeClaimingWav(const std::filesystem::path& path, uint32_t rate, uint16_t channels, uint32_t frames) {
    const uint32_t data = frames * channels * 2;
    std::vector<uint8_t> bytes(44 + data, 0);
    std::memcpy(bytes.data(), "RIFF", 4);
    putLe32(bytes, 4, 36 + data);
    std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
    putLe32(bytes, 16, 16);
    bytes[20] = 1;  // PCM
    bytes[22] = static_cast<uint8_t>(channels);
    bytes[23] = static_cast<uint8_t>(channels >> 8);
    putLe32(bytes, 24, rate);
    putLe32(bytes, 28, static_cast<uint32_t>(static_cast<uint64_t>(rate) * channels * 2));
    bytes[32] = static_cast<uint8_t>(channels * 2);
    bytes[34] = 16;
    std::memcpy(bytes.data() + 36, "data", 4);
    putLe32(bytes, 40, data);
    writeBytes(path, bytes);
}

TEST(DecodeAudioFile, RatesAndChannelCountsOutsideTheUsableRangeAreRefused) {
    struct Case {
        uint32_t rate;
        uint16_t channels;
        bool accepted;
    };
    constexpr Case kCases[] = {{1, 2, false},      {7999, 1, false},     {8000, 1, true},  {384000, 8, true},
                               {384001, 2, false}, {0x80000000u, 2, false}, {48000, 9, false}};
    TempDir folder;
    for (const Case& c : kCases) {
        const auto path = folder / ("claim-" + std::to_string(c.rate) + "-" + std::to_string(c.channels) + ".wav");
        writeClaimingWav(path, c.rate, c.channels, 1000);
        for (const uint32_t requested : {0u, 48000u}) {
            SCOPED_TRACE(path.filename().string() + " requested " + std::to_string(requested));
            uint32_t rate = 0, channels = 0;
            const bool ok = decodeAudioFile(path, rate, channels, nullptr, [](const float*, size_t) { return true; },
                                            0, 0, requested, requested == 0 ? 0 : 2);
            EXPECT_EQ(ok, c.accepted);
            if (!c.accepted) {
                EXPECT_EQ(rate, 0u);
            }
        }
    }

    // A FLAC whose stream header claims 1,048,575 Hz (the largest its field holds).
    const auto flac = test::makeTone(folder, "flac", 44100, 2);
    ASSERT_FALSE(flac.empty());
    std::vector<uint8_t> bytes = readBytes(flac);
    ASSERT_GT(bytes.size(), 21u);
    bytes[18] = 0xFF;
    bytes[19] = 0xFF;
    bytes[20] = static_cast<uint8_t>(0xF0 | (bytes[20] & 0x0F));
    writeBytes(folder / "fast.flac", bytes);
    EXPECT_FALSE(decode(folder / "fast.flac").ok);
}

TEST(DecodeAudioFile, NonFiniteSamplesComeAsSilence) {
    TempDir folder;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> frames(10000 * 2, 0.25f);
    for (size_t i = 0; i < frames.size(); i += 3) frames[i] = (i % 2 == 0) ? nan : (i % 5 == 0 ? -inf : inf);
    const auto path = folder / "nonfinite.wav";
    ASSERT_TRUE(test::writeWav(path, frames, 48000, 2));
    const Decoded d = decode(path);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.frames.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(d.frames[i], i % 3 == 0 ? 0.0f : 0.25f) << i;
    }
}

// A text file named .m4a holding an HLS playlist: FFmpeg would guess the playlist demuxer from the
// content, wait for a live list to grow forever, and decode whatever file a finished list names.
TEST(DecodeAudioFile, PlaylistsNamedM4aAreNotFollowed) {
    TempDir folder;
    const auto target = test::makeTone(folder, "m4a", 44100, 1);
    ASSERT_FALSE(target.empty());
    const std::string live = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:1\n#EXTINF:10,\n" +
                             target.filename().string() + "\n";
    std::ofstream(folder / "live.m4a") << live;
    std::ofstream(folder / "ended.m4a") << live << "#EXT-X-ENDLIST\n";
    for (const char* name : {"live.m4a", "ended.m4a"}) {
        int chunks = 0;
        uint32_t rate = 0, channels = 0;
        EXPECT_FALSE(decodeAudioFile(folder / name, rate, channels, nullptr,
                                     [&](const float*, size_t) { return ++chunks > 0; }, 0, 0, 0, 0))
            << name;
        EXPECT_EQ(chunks, 0) << name;
        EXPECT_FALSE(AacDecoder::open(folder / name)) << name;
    }
}

// Damaged files of every format: whatever the decoders make of them, decoding ends, and every sample
// that comes out is finite. (Runs in the sanitizer pass too: the decoders' own integer overflows on
// such data are silenced there by tests/ubsan.supp, nothing else.)
TEST(DecodeAudioFile, DamagedFilesEndWithFiniteSamples) {
    TempDir folder;
    uint32_t state = 12345;
    const auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (const char* format : {"wav", "flac", "mp3", "ogg", "opus", "m4a", "aac"}) {
        const auto path = test::makeTone(folder, format, 44100, 2);
        ASSERT_FALSE(path.empty()) << format;
        const std::vector<uint8_t> original = readBytes(path);
        for (int variant = 0; variant < 12; ++variant) {
            std::vector<uint8_t> bytes = original;
            // Headers and the first frames take the most damage: that is where decoders trust the file.
            const size_t span = variant % 2 == 0 ? std::min<size_t>(bytes.size(), 600) : bytes.size();
            for (int hit = 0; hit < 1 + variant; ++hit) {
                bytes[(next() >> 8) % span] = static_cast<uint8_t>(next() >> 24);
            }
            const auto damaged = folder / ("damaged-" + std::to_string(variant) + "." + format);
            writeBytes(damaged, bytes);
            uint32_t rate = 0, channels = 0;
            size_t frames = 0;
            bool finite = true;
            decodeAudioFile(damaged, rate, channels, nullptr,
                            [&](const float* f, size_t n) {
                                for (size_t i = 0; i < n * channels; ++i) finite = finite && std::isfinite(f[i]);
                                frames += n;
                                return frames < 10u * 48000u;
                            },
                            0, 0, 0, 0);
            EXPECT_TRUE(finite) << damaged.filename();
        }
    }
}

// A FIFO under a music name would block the open forever (no writer ever comes).
TEST(DecodeAudioFile, FifosAreRefusedWithoutWaiting) {
    TempDir folder;
    for (const char* name : {"pipe.wav", "pipe.ogg", "pipe.m4a"}) {
        const auto path = folder / name;
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << name;
        EXPECT_FALSE(decode(path).ok) << name;
        EXPECT_FALSE(AacDecoder::open(path)) << name;
    }
}

TEST(DecodeAudioFile, ASetCancelFlagStopsEveryPath) {
    TempDir folder;
    const std::atomic<bool> cancel{true};
    for (const char* format : {"wav", "m4a"}) {
        const auto path = test::makeTone(folder, format, 44100, 1);
        ASSERT_FALSE(path.empty());
        int chunks = 0;
        uint32_t rate = 0, channels = 0;
        EXPECT_FALSE(decodeAudioFile(path, rate, channels, nullptr, [&](const float*, size_t) { return ++chunks > 0; },
                                     0, 0, 0, 0, &cancel))
            << format;
        EXPECT_EQ(chunks, 0) << format;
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
    // The straight read is FFmpeg's decode with the priming cut by the edit list, so each seek below
    // is held against FFmpeg, not against the decoder itself.
    const std::vector<float> reference = test::decodeWithFfmpeg(path);
    ASSERT_GE(reference.size(), all.size());
    EXPECT_LT(worstDifference(all, reference), 1e-5);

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
