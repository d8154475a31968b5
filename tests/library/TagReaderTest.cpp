#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "TagFixtures.h"
#include "support/TempDir.h"
#include "library/CoverImage.h"
#include "library/Id3Tags.h"
#include "library/TagReader.h"

namespace velm {
namespace {

using namespace fx;

constexpr std::size_t kBig = 700 * 1024;  // beyond the 512 KiB a bounded read takes at once

Bytes id3v1(std::string_view title, std::string_view year) {
    Bytes tail = bytes("TAG") + bytes(title);
    tail.resize(93, 0);
    tail += bytes(year);
    tail.resize(127, 0);
    tail.push_back(255);
    return tail;
}

Bytes base64(const Bytes& data) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        std::uint32_t v = std::uint32_t(data[i]) << 16 | std::uint32_t(data[i + 1]) << 8 | data[i + 2];
        for (int k = 3; k >= 0; --k) out += digits[(v >> (6 * k)) & 63];
        if (out.size() % 77 == 76) out += "\n";  // line-wrapped like some taggers write it
    }
    if (i < data.size()) {
        std::uint32_t v = std::uint32_t(data[i]) << 16 | (i + 1 < data.size() ? std::uint32_t(data[i + 1]) << 8 : 0);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < data.size() ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return bytes(out);
}

// Bytes this process has read through system calls so far.
std::uint64_t bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return 0;
}

// An ADTS frame of AAC-LC at 44.1 kHz, stereo, with `blocks` raw data blocks of 1024 samples each.
Bytes adtsFrame(const Bytes& payload, int blocks = 1) {
    std::size_t length = 7 + payload.size();
    return Bytes{0xFF, 0xF1, std::uint8_t(1 << 6 | 4 << 2), std::uint8_t(2 << 6 | ((length >> 11) & 3)),
                 std::uint8_t(length >> 3), std::uint8_t((length & 7) << 5 | 0x1F), std::uint8_t(0xFC | (blocks - 1))} +
           payload;
}

Bytes mp4Head() {
    return box("ftyp", bytes("M4A ") + be32(0) + bytes("isomM4A "));
}

// CRC-16 (polynomial 0x8005, least significant bit first) as LAME checks its tag.
std::uint16_t lameCrc(const Bytes& bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = std::uint16_t((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

// The frame with the LAME tag at `tagAt` closed by its checksum over everything before it.
Bytes withLameChecksum(const Bytes& frame, std::size_t tagAt) {
    Bytes covered(frame.begin(), frame.begin() + std::ptrdiff_t(tagAt + 34));
    return covered + be16(lameCrc(covered));
}

// MPEG-1 Layer III frames at 44.1 kHz of the bitrate index, each a whole frame long.
Bytes mpegFrames(int count, std::uint8_t index) {
    static const int kKbits[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    Bytes out;
    for (int i = 0; i < count; ++i) out += mpegHeader(index) + Bytes(144 * kKbits[index] * 1000 / 44100 - 4, 0);
    return out;
}

class TagReaderTest : public ::testing::Test {
protected:
    // Runs an encoder whose last argument is the output file `name` in the test's folder: its path,
    // empty when the encoder failed.
    std::filesystem::path encoded(const std::string& name, std::vector<std::string> tool) const {
        const std::filesystem::path path = dir / name;
        tool.push_back(path.string());
        return runQuiet(tool) ? path : std::filesystem::path();
    }

    test::TempDir dir;
};

TEST_F(TagReaderTest, MissingAndUnknownFiles) {
    EXPECT_EQ(readTags(dir / "missing.mp3"), TrackTags{});
    EXPECT_EQ(readTags(writeFile(dir / "empty.mp3", {})), TrackTags{});
    EXPECT_EQ(readTags(writeFile(dir / "noise.bin", noise(5000))), TrackTags{});
    EXPECT_EQ(readTags(dir.path()), TrackTags{});
}

TEST_F(TagReaderTest, Mp3ConstantBitrateEstimateAndId3v1Merge) {
    Bytes frames = id3Frame(3, "TIT2", id3Text("From v2"));
    Bytes tag = id3Tag(3, frames + Bytes(1000 - 10 - frames.size(), 0));
    ASSERT_EQ(tag.size(), 1000u);
    Bytes audio = mpegHeader(9) + noise(1001128 - 1000 - 128 - 4);
    auto path = writeFile(dir / "cbr.mp3", tag + audio + id3v1("From v1", "1984"));
    ASSERT_EQ(std::filesystem::file_size(path), 1001128u);
    TrackTags tags = readTags(path);
    EXPECT_EQ(tags.title, "From v2");
    EXPECT_EQ(tags.year, "1984");
    EXPECT_DOUBLE_EQ(tags.duration, 62.5);
}

// Each file is long enough for its frame count: a count no file of its size can hold is not believed.
TEST_F(TagReaderTest, Mp3XingVbriAndFooter) {
    Bytes xing = mpegHeader(9) + Bytes(32, 0) + bytes("Xing") + be32(1) + be32(1000) + noise(100000);
    EXPECT_DOUBLE_EQ(readTags(writeFile(dir / "xing.mp3", xing)).duration, 1000.0 * 1152 / 44100);
    Bytes noFrames = mpegHeader(9) + Bytes(32, 0) + bytes("Xing") + be32(0) + be32(1000) + noise(3000);
    EXPECT_DOUBLE_EQ(readTags(writeFile(dir / "xing0.mp3", noFrames)).duration, double(noFrames.size()) * 8 / 128000);
    Bytes vbri = mpegHeader(9) + Bytes(32, 0) + bytes("VBRI") + Bytes(10, 0) + be32(500) + noise(100000);
    EXPECT_DOUBLE_EQ(readTags(writeFile(dir / "vbri.mp3", vbri)).duration, 500.0 * 1152 / 44100);
    // MPEG-2 mono: 576 samples, side information of 9 bytes.
    Bytes mpeg2 = Bytes{0xFF, 0xF3, 0x40, 0xC4} + Bytes(9, 0) + bytes("Info") + be32(1) + be32(100) + noise(2000);
    EXPECT_DOUBLE_EQ(readTags(writeFile(dir / "mpeg2.mp3", mpeg2)).duration, 100.0 * 576 / 22050);
    // A footer moves the audio start by ten more bytes; junk before the frame is scanned over.
    Bytes withFooter = id3Tag(4, id3Frame(4, "TIT2", id3Text("F")), 0x10) + bytes("3DI") + Bytes(7, 0) + bytes("junk") +
                       mpegHeader(9) + Bytes(32, 0) + bytes("Xing") + be32(1) + be32(10) + noise(1000);
    TrackTags tags = readTags(writeFile(dir / "footer.mp3", withFooter));
    EXPECT_EQ(tags.title, "F");
    EXPECT_DOUBLE_EQ(tags.duration, 10.0 * 1152 / 44100);
}

// Decoders drop the encoder delay and padding a LAME tag names, so the track is that much shorter.
TEST_F(TagReaderTest, Mp3LameTagDelayAndPadding) {
    Bytes delayAndPadding = {0x24, 0x01, 0x2C};  // 576 and 300 samples
    auto file = [&](std::string_view encoder, std::uint32_t flags) {
        Bytes fields = be32(1000);
        if (flags & 2) fields += be32(123456);
        if (flags & 4) fields += Bytes(100, 0);
        if (flags & 8) fields += be32(50);
        Bytes frame = mpegHeader(9) + Bytes(32, 0) + bytes("Info") + be32(flags) + fields;
        Bytes tag = bytes(encoder) + Bytes(12, 0) + delayAndPadding + Bytes(10, 0);
        return withLameChecksum(frame + tag, frame.size()) + noise(100000);
    };
    const double gapless = (1000.0 * 1152 - 576 - 300) / 44100;
    const double whole = 1000.0 * 1152 / 44100;
    struct Case {
        const char* encoder;
        std::uint32_t flags;
        double expected;
    };
    const Case cases[] = {{"LAME3.100", 1, gapless}, {"LAME3.99r", 15, gapless}, {"Lavc60.31", 5, gapless},
                          {"Lavf58.76", 3, gapless}, {"XYZ3.100 ", 15, whole}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.encoder) + " flags " + std::to_string(c.flags));
        EXPECT_DOUBLE_EQ(readTags(writeFile(dir / "lame.mp3", file(c.encoder, c.flags))).duration, c.expected);
    }
    // A LAME tag cut off by the end of the bytes read is not used.
    Bytes cut = mpegHeader(9) + Bytes(32, 0) + bytes("Info") + be32(1) + be32(1000) + bytes("LAME3.100");
    EXPECT_DOUBLE_EQ(mp3Duration(cut, 200000, 0, false), whole);
}

// The file's tags live in the FLAC stream behind the ID3v2 tag, not in the stale ID3 text.
TEST_F(TagReaderTest, FlacBehindAnId3v2Tag) {
    Bytes tag = id3Tag(3, id3Frame(3, "TIT2", id3Text("Stale")) + id3Frame(3, "TALB", id3Text("Old album")) + Bytes(50, 0));
    Bytes flac = bytes("fLaC") + flacBlock(0, streamInfo(44100, 441000)) + flacBlock(6, pictureBody(3, bytes("FLACPIC"))) +
                 flacBlock(4, vorbisBody({"TITLE=Fresh"}), true) + mpegHeader(9) + noise(3000);
    auto path = writeFile(dir / "tagged.flac", tag + flac);
    TrackTags tags = readTags(path);
    EXPECT_EQ(tags.title, "Fresh");
    EXPECT_EQ(tags.album, "");
    EXPECT_TRUE(tags.hasCover);
    EXPECT_DOUBLE_EQ(tags.duration, 10.0);
    EXPECT_EQ(readCoverImage(path), bytes("FLACPIC"));
}

// Media data of an MP4 file holds false MPEG frame headers: a file whose moov cannot be read gives no
// duration rather than one made up by the MPEG frame scan.
TEST_F(TagReaderTest, Mp4WhoseMovieBoxIsRejectedIsNotScannedForMpegFrames) {
    Bytes mdat = box("mdat", mpegHeader(9) + noise(20000));
    Bytes moov = box("moov", mvhd(1000, 2000));
    Bytes late = mp4Head() + mdat;
    for (int i = 0; i < 64; ++i) late += box("free", {});
    EXPECT_EQ(readTags(writeFile(dir / "late.m4a", late + moov)), TrackTags{});
    // A 2 s file with a cover of 33 MiB: moov is larger than the limit.
    Bytes meta = box("meta", Bytes{0, 0, 0, 0} + box("ilst", mp4Item("\xA9nam", bytes("Zwei")) +
                                                                mp4Item("covr", noise(33 << 20), 13)));
    Bytes big = mp4Head() + mdat + box("moov", mvhd(1000, 2000) + box("udta", meta));
    EXPECT_EQ(readTags(writeFile(dir / "big.m4a", big)), TrackTags{});
    // Not MP4 at all: the MPEG scan still runs.
    EXPECT_GT(readTags(writeFile(dir / "plain.mp3", mdat)).duration, 0.0);
}

// The moov walk skips picture values: a 20 MiB cover is not read, tags and duration are.
TEST_F(TagReaderTest, Mp4CoverValuesAreSkippedUnread) {
    Bytes ilst = mp4Item("covr", {}, 13) + mp4Item("covr", noise(20 << 20), 13) + mp4Item("\xA9nam", bytes("Titel")) +
                 mp4Item("trkn", Bytes{0, 0, 0, 5, 0, 12, 0, 0}, 0);
    auto path = writeFile(dir / "cover.m4a", mp4File(ilst, 1000, 2500));
    std::uint64_t before = bytesReadSoFar();
    TrackTags tags = readTags(path);
    std::uint64_t read = bytesReadSoFar() - before;
    EXPECT_EQ(tags.title, "Titel");
    EXPECT_EQ(tags.track, 5);
    EXPECT_TRUE(tags.hasCover);
    EXPECT_DOUBLE_EQ(tags.duration, 2.5);
    EXPECT_LT(read, 1u << 20);
    // Only empty picture values: no cover.
    EXPECT_FALSE(readTags(writeFile(dir / "empty.m4a", mp4File(mp4Item("covr", {}, 13)))).hasCover);
}

// Raw AAC: the duration counts the ADTS frames; the false MPEG frame header inside is not looked at.
TEST_F(TagReaderTest, AdtsDurationFromItsFrames) {
    Bytes frames;
    int samples = 0;
    for (int i = 0; i < 60; ++i) {
        Bytes payload = noise(100 + std::size_t(i * 37 % 300), unsigned(i));
        if (i == 0) payload = mpegHeader(9) + payload;
        int blocks = i == 30 ? 2 : 1;
        frames += adtsFrame(payload, blocks);
        samples += 1024 * blocks;
    }
    Bytes tag = id3Tag(4, id3Frame(4, "TIT2", id3Text("Roh")));
    TrackTags tags = readTags(writeFile(dir / "a.aac", tag + frames + id3v1("", "1999")));
    EXPECT_EQ(tags.title, "Roh");
    EXPECT_EQ(tags.year, "1999");
    EXPECT_DOUBLE_EQ(tags.duration, samples / 44100.0);
    EXPECT_DOUBLE_EQ(readTags(writeFile(dir / "b.aac", frames)).duration, samples / 44100.0);
    // A damaged frame ends the count; the frames before it stay counted.
    Bytes damaged = frames;
    damaged[adtsFrame(mpegHeader(9) + noise(100, 0)).size()] = 0;
    EXPECT_DOUBLE_EQ(readTags(writeFile(dir / "c.aac", damaged)).duration, 1024 / 44100.0);
}

// Files of the real encoders whose header length got damaged: an MP3 whose Info frame counts 2^32 - 1
// frames (3.56 years), a FLAC file whose STREAMINFO counts 2^36 - 1 samples (18 days) and an M4A file
// whose mvhd says 2^32 - 1 ms (49.7 days). No 2-second file can last that long: the length comes
// from the file itself. Undamaged, each keeps its header length.
TEST_F(TagReaderTest, ImplausibleHeaderLengthsGiveWayToTheFilesOwn) {
    const std::string wav = (dir / "sine.wav").string();
    ASSERT_TRUE(runQuiet({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=44100",
                          "-ac", "2", wav}));
    struct Case {
        std::string name;
        std::vector<std::string> tool;
        std::string marker;        // where the damaged field is found
        std::ptrdiff_t offset;     // from the marker to the field
        Bytes value;               // the damaged field
        double tolerance;          // of the length from the file beside the true 2 s
    };
    const Case cases[] = {
        {"cbr.mp3", {"lame", "--quiet", "-b", "128", wav}, "Info", 8, be32(0xFFFFFFFF), 0.1},
        {"sine.flac", {"flac", "-s", "-f", wav, "-o"}, "fLaC", 4 + 4 + 13, Bytes{0x2F, 0xFF, 0xFF, 0xFF, 0xFF}, 1e-6},
        {"aac.m4a", {"ffmpeg", "-nostdin", "-y", "-i", wav, "-c:a", "aac", "-b:a", "96k"}, "mvhd", 4 + 16,
         be32(0xFFFFFFFF), 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = encoded(c.name, c.tool);
        ASSERT_FALSE(path.empty());
        const double whole = readTags(path).duration;
        EXPECT_NEAR(whole, 2.0, c.tolerance) << "undamaged";
        const std::string text = test::readFile(path);
        const std::size_t at = text.find(c.marker);
        ASSERT_NE(at, std::string::npos);
        Bytes file(text.begin(), text.end());
        std::copy(c.value.begin(), c.value.end(), file.begin() + std::ptrdiff_t(at) + c.offset);
        if (c.name == "sine.flac") file[at + 4 + 4 + 13] = std::uint8_t((text[at + 4 + 4 + 13] & 0xF0) | 0x0F);
        writeFile(path, file);
        EXPECT_NEAR(readTags(path).duration, 2.0, c.tolerance) << "damaged";
    }
}

// Files of the real encoders with one header field damaged, each as a reader meets it: the length
// shown is the file's own (within `tolerance` of the 6 s the tone lasts, or of its cut length) or
// none, never what the damaged field claims.
TEST_F(TagReaderTest, DamagedHeadersGivePlausibleLengthsOrNone) {
    constexpr double kSeconds = 6.0;
    const std::string wav = (dir / "tone.wav").string();
    // A sweep with noise, so that VBR frames differ in size.
    ASSERT_TRUE(runQuiet({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "6", "sine", "110-3520",
                          "whitenoise", "vol", "0.4"}));
    using Damage = std::function<bool(Bytes&)>;
    // Writes `value` at `offset` from the first (or last) place `marker` stands.
    auto at = [](std::string marker, std::ptrdiff_t offset, Bytes value, bool last = false) -> Damage {
        return [=](Bytes& file) {
            std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
            std::size_t found = last ? text.rfind(marker) : text.find(marker);
            if (found == std::string_view::npos) return false;
            std::copy(value.begin(), value.end(), file.begin() + std::ptrdiff_t(found) + offset);
            return true;
        };
    };
    auto both = [](Damage a, Damage b) -> Damage { return [=](Bytes& file) { return a(file) && b(file); }; };
    // Half the samples gone, the header unchanged.
    auto cutInHalf = [](Bytes& file) {
        std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
        std::size_t data = text.find("data");
        if (data == std::string_view::npos) return false;
        file.resize(data + 8 + (file.size() - data - 8) / 2);
        return true;
    };
    struct Case {
        std::string name;
        std::vector<std::string> tool;  // the output path is appended
        Damage damage;
        double expected;   // seconds; 0: none
        double tolerance;
    };
    const std::vector<std::string> lameVbr = {"lame", "--quiet", "-V", "2", wav};
    const std::vector<std::string> lameCbr = {"lame", "--quiet", "-b", "128", wav};
    const std::vector<std::string> flac = {"flac", "-s", "-f", wav, "-o"};
    const std::vector<std::string> sox = {"sox", wav};
    const std::vector<std::string> m4a = {"ffmpeg", "-nostdin", "-y", "-i", wav, "-c:a", "aac", "-b:a", "96k"};
    // The frame count, 8 bytes after "Xing" or "Info"; STREAMINFO's sample count from body byte 13 on.
    const Bytes allSamples = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const Case cases[] = {
        {"vbr-count-all-ones.mp3", lameVbr, at("Xing", 8, be32(0xFFFFFFFF)), kSeconds, 0.3},
        {"vbr-count-zero.mp3", lameVbr, at("Xing", 8, be32(0)), kSeconds, 0.3},
        {"vbr-count-halved.mp3", lameVbr, at("Xing", 8, be32(115)), kSeconds, 0.3},
        {"cbr-count-low-byte.mp3", lameCbr, at("Info", 11, Bytes{0x05}), kSeconds, 0.1},
        {"ffmpeg-count-doubled.mp3",
         {"ffmpeg", "-nostdin", "-y", "-i", wav, "-c:a", "libmp3lame", "-b:a", "192k"},
         at("Info", 8, be32(460)), kSeconds, 0.1},
        {"samples-and-block-length.flac", flac, both(at("fLaC", 8 + 13, allSamples), at("fLaC", 42 + 1, be24(0xFFFFFF))),
         kSeconds, 1e-6},
        {"samples-zero.flac", flac, at("fLaC", 8 + 13, Bytes{0xF0, 0, 0, 0, 0}), kSeconds, 1e-6},
        {"samples-few.flac", flac, at("fLaC", 8 + 13, Bytes{0xF0, 0, 0, 0x10, 0}), kSeconds, 1e-6},
        {"last-granule.ogg", {"oggenc", "-Q", wav, "-o"}, at("OggS", 6, le64(0x7FFFFFFFFFFF), true), kSeconds, 2.0},
        {"last-granule-zero.opus", {"opusenc", "--quiet", wav}, at("OggS", 6, le64(0), true), kSeconds, 1.5},
        {"data-size-streamed.wav", sox, at("data", 4, le32(0xFFFFFFFF)), kSeconds, 1e-6},
        {"byte-rate.wav", sox, at("fmt ", 16, le32(1)), kSeconds, 1e-6},
        {"cut.wav", sox, cutInHalf, kSeconds / 2, 1e-6},
        {"movie-doubled.m4a", m4a, at("mvhd", 4 + 16, be32(12000)), kSeconds, 0.1},
        {"movie-zero.m4a", m4a, at("mvhd", 4 + 16, be32(0)), kSeconds, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = encoded(c.name, c.tool);
        ASSERT_FALSE(path.empty());
        if (c.name.ends_with(".m4a")) {
            // A time scale of 1000, so the damaged values above are milliseconds.
            const std::string text = test::readFile(path);
            ASSERT_EQ(be32(1000), Bytes(text.begin() + std::ptrdiff_t(text.find("mvhd") + 4 + 12),
                                        text.begin() + std::ptrdiff_t(text.find("mvhd") + 4 + 16)));
        }
        EXPECT_NEAR(readTags(path).duration, kSeconds, 0.1) << "undamaged";
        const std::string text = test::readFile(path);
        Bytes file(text.begin(), text.end());
        ASSERT_TRUE(c.damage(file));
        writeFile(path, file);
        EXPECT_NEAR(readTags(path).duration, c.expected, c.tolerance) << "damaged";
    }
}

// Byte-made MP3 files whose header frame (at a lower bit rate than the audio) counts frames no file
// of their size can hold: the estimate takes the bit rate of the frames after it.
TEST_F(TagReaderTest, Mp3EstimatesTakeTheAudioFramesBitRate) {
    const Bytes audio = mpegFrames(300, 9);  // 128 kbit/s
    const Bytes xing = mpegHeader(5) + Bytes(32, 0) + bytes("Xing") + be32(1) + be32(0xFFFFFF);
    const Bytes vbri = mpegHeader(5) + Bytes(32, 0) + bytes("VBRI") + Bytes(10, 0) + be32(0xFFFFFF);
    const Bytes noTag = mpegFrames(1, 5);
    struct Case {
        const char* name;
        Bytes first;  // the frame before the audio, 64 kbit/s
    };
    const Case cases[] = {{"xing", xing + Bytes(mpegFrames(1, 5).size() - xing.size(), 0)},
                          {"vbri", vbri + Bytes(noTag.size() - vbri.size(), 0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.first + audio;
        EXPECT_NEAR(readTags(writeFile(dir / "est.mp3", file)).duration, double(file.size()) * 8 / 128000, 1e-9);
    }
    // Without a header frame, the first frame is audio and counts with the rest.
    Bytes mixed = noTag + mpegFrames(20, 9);
    EXPECT_NEAR(readTags(writeFile(dir / "mixed.mp3", mixed)).duration, double(mixed.size()) * 8 / ((64.0 + 20 * 128) / 21 * 1000),
                1e-9);
}

TEST_F(TagReaderTest, Mp3DurationRules) {
    EXPECT_DOUBLE_EQ(mp3Duration(Bytes{0xFF, 0xFB}, 1000, 0, false), 0.0);
    EXPECT_DOUBLE_EQ(mp3Duration(noise(100), 1000, 0, false), 0.0);
    EXPECT_DOUBLE_EQ(mp3Duration(mpegHeader(9), 0, 0, false), 0.0);  // unknown size
    EXPECT_DOUBLE_EQ(mp3Duration(mpegHeader(15), 10000, 0, false), 0.0);
    EXPECT_DOUBLE_EQ(mp3Duration(mpegHeader(9), 100, 200, false), 0.0);
    EXPECT_DOUBLE_EQ(mp3Duration(mpegHeader(1), 4000 + 128, 0, true), 1.0);  // 32 kbit/s
}

TEST_F(TagReaderTest, OggOpusAndVorbis) {
    Bytes opusTags = bytes("OpusTags") + vorbisBody({"TITLE=Opus", "R128_TRACK_GAIN=-512"});
    Bytes opus = oggStream(11, {opusHead(312), opusTags}, 0) + oggPage(11, 48312, {3}, bytes("end"));
    TrackTags tags = readTags(writeFile(dir / "a.opus", opus));
    EXPECT_EQ(tags.title, "Opus");
    EXPECT_FLOAT_EQ(*tags.trackGain, 3.0f);
    EXPECT_DOUBLE_EQ(tags.duration, 1.0);

    Bytes comment = Bytes{3} + bytes("vorbis") + vorbisBody({"ARTIST=Vorbis"});
    Bytes vorbis = oggStream(12, {vorbisId(44100), comment}, 0, 1) + oggPage(99, 1, {1}, bytes("x")) +
                   oggPage(12, 88200, {3}, bytes("end")) + oggPage(12, ~0ull, {1}, bytes("y"));
    tags = readTags(writeFile(dir / "b.ogg", vorbis));
    EXPECT_EQ(tags.artist, "Vorbis");
    EXPECT_DOUBLE_EQ(tags.duration, 2.0);

    Bytes unknown = oggStream(13, {bytes("Speex   ") + filler(60), comment}, 1000);
    EXPECT_EQ(readTags(writeFile(dir / "c.ogg", unknown)), TrackTags{});
}

TEST_F(TagReaderTest, WaveGivesOnlyTheDuration) {
    auto chunk = [](std::string_view id, const Bytes& body) { return bytes(id) + le32(std::uint32_t(body.size())) + body; };
    Bytes format = le16(1) + le16(2) + le32(44100) + le32(176400) + le16(4) + le16(16);
    Bytes list = chunk("LIST", bytes("INFOINAM") + le32(5) + bytes("name") + Bytes{0, 0});
    Bytes odd = chunk("junk", bytes("abc")) + Bytes{0};
    Bytes good = bytes("RIFF") + le32(0) + bytes("WAVE") + list + odd + chunk("fmt ", format) + bytes("data") + le32(352800) + filler(352800);
    TrackTags tags = readTags(writeFile(dir / "a.wav", good));
    EXPECT_DOUBLE_EQ(tags.duration, 2.0);
    EXPECT_EQ(tags.title, "");
    Bytes dataFirst = bytes("RIFF") + le32(0) + bytes("WAVE") + bytes("data") + le32(352800) + chunk("fmt ", format);
    EXPECT_DOUBLE_EQ(readTags(writeFile(dir / "b.wav", dataFirst)).duration, 0.0);
    Bytes runaway = bytes("RIFF") + le32(0) + bytes("WAVE") + bytes("LIST") + le32(0xFFFFFFF0) + filler(40);
    EXPECT_DOUBLE_EQ(readTags(writeFile(dir / "c.wav", runaway)).duration, 0.0);
}

TEST_F(TagReaderTest, ContentDecidesNotTheExtension) {
    Bytes flac = bytes("fLaC") + flacBlock(0, streamInfo(8000, 16000)) + flacBlock(4, vorbisBody({"TITLE=Flac"}), true) + noise(100);
    TrackTags tags = readTags(writeFile(dir / "really-flac.mp3", flac));
    EXPECT_EQ(tags.title, "Flac");
    EXPECT_DOUBLE_EQ(tags.duration, 2.0);
}

// Large pictures are skipped unread, so tags and durations behind them are still found.
TEST_F(TagReaderTest, FlacPictureBeforeTheComments) {
    Bytes picture = noise(kBig);
    Bytes flac = bytes("fLaC") + flacBlock(0, streamInfo(44100, 441000)) + flacBlock(6, pictureBody(3, picture)) +
                 flacBlock(1, filler(20000, 0)) +
                 flacBlock(4, vorbisBody({"TITLE=Behind", "METADATA_BLOCK_PICTURE=" + std::string(kBig, 'A'), "ALBUM=Late"}), true) +
                 noise(5000, 2);
    auto path = writeFile(dir / "big.flac", flac);
    TrackTags tags = readTags(path);
    EXPECT_EQ(tags.title, "Behind");
    EXPECT_EQ(tags.album, "Late");
    EXPECT_TRUE(tags.hasCover);
    EXPECT_DOUBLE_EQ(tags.duration, 10.0);
    EXPECT_EQ(readCoverImage(path), picture);
}

TEST_F(TagReaderTest, Id3v2WithABigPictureBeforeTheText) {
    Bytes picture = noise(kBig);
    Bytes body = id3Frame(4, "APIC", apic(3, picture)) + id3Frame(4, "PRIV", noise(kBig, 3)) +
                 id3Frame(4, "TIT2", id3Text("Behind")) + id3Frame(4, "TYER", id3Text("2004")) +
                 id3Frame(4, "TXXX", Bytes{0} + bytes("REPLAYGAIN_TRACK_GAIN") + Bytes{0} + bytes("-1.5 dB"));
    Bytes ext = syncsafe(6) + Bytes{1, 0};
    Bytes file = id3Tag(4, ext + body, 0x40) + mpegHeader(9) + Bytes(32, 0) + bytes("Xing") + be32(1) + be32(100) + noise(10000);
    auto path = writeFile(dir / "big.mp3", file);
    TrackTags tags = readTags(path);
    EXPECT_EQ(tags.title, "Behind");
    EXPECT_EQ(tags.year, "2004");
    EXPECT_FLOAT_EQ(*tags.trackGain, -1.5f);
    EXPECT_TRUE(tags.hasCover);
    EXPECT_DOUBLE_EQ(tags.duration, 100.0 * 1152 / 44100);
    EXPECT_EQ(readCoverImage(path), picture);
}

TEST_F(TagReaderTest, OggCommentPacketThatEndsLate) {
    Bytes picture = noise(kBig);
    Bytes encoded = base64(pictureBody(3, picture));
    std::string pictureComment = "metadata_block_picture=" + std::string(encoded.begin(), encoded.end());
    Bytes comment = Bytes{3} + bytes("vorbis") + vorbisBody({pictureComment, "TITLE=Behind"});
    // Audio of 7 s, long enough for its bytes to last that at the lowest rate.
    Bytes ogg = oggStream(21, {vorbisId(48000), comment}, 0, 200) + oggPage(21, 0, Bytes(8, 250), noise(2000)) +
                oggPage(21, 48000 * 7, {3}, bytes("end"));
    auto path = writeFile(dir / "big.ogg", ogg);
    TrackTags tags = readTags(path);
    EXPECT_EQ(tags.title, "Behind");
    EXPECT_TRUE(tags.hasCover);
    EXPECT_DOUBLE_EQ(tags.duration, 7.0);
    EXPECT_EQ(readCoverImage(path), picture);
}

TEST_F(TagReaderTest, TruncatedFilesNeverOverRead) {
    Bytes flac = bytes("fLaC") + flacBlock(0, streamInfo(44100, 441000)) + flacBlock(4, vorbisBody({"TITLE=x"}), true);
    Bytes opus = oggStream(1, {opusHead(0), bytes("OpusTags") + vorbisBody({"TITLE=y"})}, 480000, 1);
    Bytes mp3 = id3Tag(3, id3Frame(3, "TIT2", id3Text("z"))) + mpegHeader(9) + noise(200);
    for (const Bytes* file : {&flac, &opus, &mp3}) {
        for (std::size_t cut = 0; cut < file->size(); cut += 3) {
            auto path = writeFile(dir / "cut", Bytes(file->begin(), file->begin() + std::ptrdiff_t(cut)));
            TrackTags tags = readTags(path);
            EXPECT_GE(tags.duration, 0.0);
        }
    }
}

}  // namespace
}  // namespace velm
