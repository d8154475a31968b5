// Files made by the real tagging tools, read by Velmoria and by TagLib. Fields both define alike must
// agree; where Velmoria defines a field differently on purpose, the difference is listed, not hidden.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iostream>

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

#include "TagFixtures.h"
#include "support/TempDir.h"
#include "library/CoverImage.h"
#include "library/TagReader.h"

namespace velm {
namespace {

using namespace fx;

// Used against TagLib's lengths; the comparisons with FFmpeg's decoded length allow just 0.0005 s.
constexpr double kDurationTolerance = 0.05;  // seconds
// The literal is split after \x9F because the "e" that follows is a hex digit and would be taken
// into the escape.
const std::string kTitle = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln";

// trackNumber and discNumber hold the property text, such as "3/12", while track is the number
// alone. If TagLib cannot open a file, the fields stay empty or 0.
struct Reference {
    std::string title, artist, album, albumArtist, genre, trackNumber, discNumber;
    unsigned year = 0;
    unsigned track = 0;
    double duration = 0;
};

Reference readWithTagLib(const std::filesystem::path& path) {
    Reference ref;
    // Accurate asks TagLib for its most thorough length reading, since the durations are compared.
    TagLib::FileRef file(path.c_str(), true, TagLib::AudioProperties::Accurate);
    if (file.isNull()) return ref;
    if (TagLib::Tag* tag = file.tag()) {
        ref.title = tag->title().to8Bit(true);
        ref.artist = tag->artist().to8Bit(true);
        ref.album = tag->album().to8Bit(true);
        ref.genre = tag->genre().to8Bit(true);
        ref.year = tag->year();
        ref.track = tag->track();
        TagLib::PropertyMap props = file.file()->properties();
        // Gives the first value of a property, or an empty string if the key is missing or has no
        // values.
        auto first = [&](const char* key) {
            return props.contains(key) && !props[key].isEmpty() ? props[key].front().to8Bit(true) : std::string();
        };
        ref.albumArtist = first("ALBUMARTIST");
        ref.trackNumber = first("TRACKNUMBER");
        ref.discNumber = first("DISCNUMBER");
    }
    // The union tag of a WAVE file hides its INFO list behind an empty ID3v2 tag.
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file.file()); wav && wav->hasInfoTag()) {
        // Replaces just the title, the one INFO field that a test here looks at.
        ref.title = wav->InfoTag()->title().to8Bit(true);
    }
    if (file.audioProperties()) ref.duration = file.audioProperties()->lengthInMilliseconds() / 1000.0;
    return ref;
}

// The length FFmpeg decodes, from the count of its samples in a mono 16-bit WAVE file.
double decodedSeconds(const std::string& file) {
    // The WAVE file is written next to the input. Any failure returns 0, so callers first assert a
    // length above 2.9 s before they compare with it.
    std::string wav = file + ".decoded.wav";
    if (!runQuiet({"ffmpeg", "-nostdin", "-y", "-i", file, "-ac", "1", "-c:a", "pcm_s16le", "-bitexact", wav})) return 0;
    std::string data = test::readFile(wav);
    // The data chunk is searched for because other chunks may stand before it; the sample rate is
    // read at its fixed place, byte 24, in a header that starts with the fmt chunk.
    std::size_t at = data.find("data");
    // 44 bytes cover the rate at 24 to 27, and the check on at + 8 covers the chunk size at at + 4
    // to at + 7.
    if (data.size() < 44 || at == std::string::npos || at + 8 > data.size()) return 0;
    auto le32At = [&](std::size_t i) {
        // Going through uint8_t first keeps a char above 0x7F from being sign-extended and filling
        // the higher bytes with ones.
        return std::uint32_t(std::uint8_t(data[i])) | std::uint32_t(std::uint8_t(data[i + 1])) << 8 |
               std::uint32_t(std::uint8_t(data[i + 2])) << 16 | std::uint32_t(std::uint8_t(data[i + 3])) << 24;
    };
    std::uint32_t rate = le32At(24);
    // A mono 16-bit sample takes two bytes: 264600 bytes are 132300 samples, which at 44100 Hz
    // make 3 s.
    return rate == 0 ? 0 : double(le32At(at + 4) / 2) / rate;
}

// Builds the text form TagLib returns: 3 and 12 give "3/12", 3 with no total gives "3". The result
// is never empty, so a file without a disc number would not match TagLib's empty text.
std::string pair(std::int32_t n, std::int32_t m) {
    return m > 0 ? std::to_string(n) + "/" + std::to_string(m) : std::to_string(n);
}

// The source tone and cover are made once and shared by the tests. The tests also share one
// folder, so a new test needs output names that no other test uses.
class RealFilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        sine_ = (*dir_ / "sine.wav").string();
        cover_ = (*dir_ / "art.png").string();
        // The result is stored and asserted in SetUp, so a missing tool fails each test with a
        // clear message instead of leading to confusing errors later. The tone lasts 3 s, which is
        // where the 2.9 s bounds come from.
        ready_ = runQuiet({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=3:sample_rate=44100",
                      "-ac", "2", sine_}) &&
                 runQuiet({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=64x64", "-frames:v", "1", cover_});
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(ready_) << "ffmpeg could not make the source files"; }

    // Dereferences dir_, so it works only between the set-up and tear-down of the suite.
    static std::string path(std::string_view name) { return (*dir_ / name).string(); }

    // Fields that both define alike; durations within the tolerance.
    static void expectAgreement(const std::string& file, bool withTrackTotal = true) {
        // Pass false for withTrackTotal when the file keeps the total in a field of its own:
        // TagLib's track text is then "3" where pair() gives "3/12".
        TrackTags ours = readTags(file);
        Reference ref = readWithTagLib(file);
        SCOPED_TRACE(file);
        EXPECT_EQ(ours.title, ref.title);
        EXPECT_EQ(ours.artist, ref.artist);
        EXPECT_EQ(ours.album, ref.album);
        EXPECT_EQ(ours.albumArtist, ref.albumArtist);
        EXPECT_EQ(ours.genre, ref.genre);
        // Compared as text, so the file needs a year: without one TagLib's 0 becomes "0", which an
        // empty year would not match.
        EXPECT_EQ(ours.year, std::to_string(ref.year));
        EXPECT_EQ(unsigned(ours.track), ref.track);
        if (withTrackTotal) {
            EXPECT_EQ(pair(ours.track, ours.trackTotal), ref.trackNumber);
        }
        EXPECT_EQ(pair(ours.disc, ours.discTotal), ref.discNumber);
        EXPECT_NEAR(ours.duration, ref.duration, kDurationTolerance);
        // Two readers that both found no length would agree at 0, so the length also needs a lower
        // bound.
        EXPECT_GT(ours.duration, 2.9);
    }

    static void expectCover(const std::string& file) {
        EXPECT_TRUE(readTags(file).hasCover) << file;
        // Compares byte for byte with the source PNG, so the tool under test must embed the
        // picture without encoding it again.
        EXPECT_EQ(readCoverImage(file), bytes(test::readFile(cover_))) << file;
    }

    // A field Velmoria defines differently on purpose: checks our value and lists TagLib's.
    static void listDifference(const std::string& what, const std::string& ours, const std::string& expected,
                               const std::string& taglib) {
        // Only our value is checked. TagLib's is printed, so a change in TagLib cannot fail the
        // test.
        EXPECT_EQ(ours, expected) << what;
        std::cout << "[difference] " << what << ": Velmoria \"" << ours << "\", TagLib \"" << taglib << "\"\n";
    }

    // Static because gtest creates a new fixture object for each test, while these must last for
    // the whole suite.
    static inline test::TempDir* dir_ = nullptr;
    static inline std::string sine_;
    static inline std::string cover_;
    static inline bool ready_ = false;
};

// Options and values alternate, in the form FFmpeg takes them. The values match those the other
// tools are given, and the track and disc carry their totals.
std::vector<std::string> ffmpegMetadata() {
    return {"-metadata", "title=" + kTitle, "-metadata", "artist=Die Interpreten", "-metadata", "album=Das Album",
            "-metadata", "album_artist=Die Band", "-metadata", "date=2001", "-metadata", "genre=Rock",
            "-metadata", "track=3/12", "-metadata", "disc=1/2"};
}

TEST_F(RealFilesTest, Mp3Id3v23And24FromFfmpeg) {
    for (std::string version : {"3", "4"}) {
        std::string out = path("id3v2" + version + ".mp3");
        // The maps take the sound from the first input and the picture from the second. Copying
        // the video stream keeps the PNG bytes intact for expectCover.
        std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-i", sine_, "-i", cover_, "-map", "0:a", "-map", "1",
                                         "-c:a", "libmp3lame", "-b:a", "128k", "-c:v", "copy", "-id3v2_version", version,
                                         "-metadata:s:v", "comment=Cover (front)"};
        // FFmpeg applies options to the next file named, so the metadata must come before the
        // output path.
        for (auto& a : ffmpegMetadata()) args.push_back(a);
        args.push_back(out);
        ASSERT_TRUE(runQuiet(args));
        expectAgreement(out);
        expectCover(out);
    }
}

TEST_F(RealFilesTest, Mp3WithId3v1Only) {
    std::string out = path("v1.mp3");
    ASSERT_TRUE(runQuiet({"lame", "--quiet", "--id3v1-only", "--tt", "Nur v1", "--ta", "Artist", "--tl", "Album", "--ty", "1999",
                     "--tn", "7", "--tg", "Jazz", sine_, out}));
    // The fields are compared one by one because ID3v1 has no album artist or disc number, which
    // expectAgreement would also compare.
    TrackTags ours = readTags(out);
    Reference ref = readWithTagLib(out);
    EXPECT_EQ(ours.title, "Nur v1");
    EXPECT_EQ(ours.title, ref.title);
    EXPECT_EQ(ours.genre, ref.genre);
    EXPECT_EQ(unsigned(ours.track), ref.track);
    EXPECT_EQ(ours.year, std::to_string(ref.year));
    EXPECT_NEAR(ours.duration, ref.duration, kDurationTolerance);
}

TEST_F(RealFilesTest, FlacFromMetaflac) {
    std::string out = path("a.flac");
    ASSERT_TRUE(runQuiet({"flac", "-s", "-f", "-o", out, sine_}));
    ASSERT_TRUE(runQuiet({"metaflac", "--set-tag=TITLE=" + kTitle, "--set-tag=ARTIST=Die Interpreten", "--set-tag=ALBUM=Das Album",
                     "--set-tag=ALBUMARTIST=Die Band", "--set-tag=DATE=2001", "--set-tag=GENRE=Rock",
                     "--set-tag=TRACKNUMBER=3", "--set-tag=TRACKTOTAL=12", "--set-tag=DISCNUMBER=1/2",
                     "--set-tag=REPLAYGAIN_TRACK_GAIN=-4.25 dB", "--import-picture-from=" + cover_, out}));
    // The total sits in TRACKTOTAL, so TagLib's TRACKNUMBER is just "3"; our total is checked
    // separately below.
    expectAgreement(out, false);
    expectCover(out);
    TrackTags ours = readTags(out);
    EXPECT_EQ(ours.trackTotal, 12);
    EXPECT_FLOAT_EQ(*ours.trackGain, -4.25f);
}

TEST_F(RealFilesTest, OggVorbisFromVorbiscomment) {
    std::string out = path("a.ogg");
    ASSERT_TRUE(runQuiet({"oggenc", "-Q", "-o", out, sine_}));
    // Here the track total is part of TRACKNUMBER, so the full comparison works. No picture is
    // embedded and no cover is checked.
    ASSERT_TRUE(runQuiet({"vorbiscomment", "-w", "-t", "TITLE=" + kTitle, "-t", "ARTIST=Die Interpreten", "-t", "ALBUM=Das Album",
                     "-t", "ALBUMARTIST=Die Band", "-t", "DATE=2001", "-t", "GENRE=Rock", "-t", "TRACKNUMBER=3/12",
                     "-t", "DISCNUMBER=1/2", out}));
    expectAgreement(out);
}

TEST_F(RealFilesTest, OpusFromOpusenc) {
    std::string out = path("a.opus");
    ASSERT_TRUE(runQuiet({"opusenc", "--quiet", "--title", kTitle, "--artist", "Die Interpreten", "--album", "Das Album",
                     "--date", "2001", "--genre", "Rock", "--comment", "ALBUMARTIST=Die Band", "--comment",
                     "TRACKNUMBER=3/12", "--comment", "DISCNUMBER=1/2", "--picture", cover_, sine_, out}));
    // Opus counts time at 48 kHz whatever the input rate, so the 44100 Hz source must still come
    // out at 3 s.
    expectAgreement(out);
    expectCover(out);
}

TEST_F(RealFilesTest, M4aFromAtomicParsley) {
    std::string out = path("a.m4a");
    // Two steps: FFmpeg encodes the sound, then AtomicParsley writes the tags and the cover into
    // the finished file.
    ASSERT_TRUE(runQuiet({"ffmpeg", "-nostdin", "-y", "-i", sine_, "-c:a", "aac", "-b:a", "96k", out}));
    ASSERT_TRUE(runQuiet({"AtomicParsley", out, "--overWrite", "--title", kTitle, "--artist", "Die Interpreten", "--album",
                     "Das Album", "--albumArtist", "Die Band", "--year", "2001", "--genre", "Rock", "--tracknum", "3/12",
                     "--disk", "1/2", "--artwork", cover_}));
    expectAgreement(out);
    expectCover(out);
}

TEST_F(RealFilesTest, ListedDifferences) {
    // WAVE files give only their duration, even with an INFO list.
    std::string wav = path("info.wav");
    ASSERT_TRUE(runQuiet({"ffmpeg", "-nostdin", "-y", "-i", sine_, "-metadata", "title=Wave title", wav}));
    TrackTags ours = readTags(wav);
    Reference ref = readWithTagLib(wav);
    // The title is in the file and TagLib finds it; ours is expected to stay empty.
    listDifference("WAVE title", ours.title, "", ref.title);
    EXPECT_NEAR(ours.duration, ref.duration, kDurationTolerance);

    // The year is the first run of four digits of the date text.
    std::string flac = path("date.flac");
    ASSERT_TRUE(runQuiet({"flac", "-s", "-f", "-o", flac, sine_}));
    // R128 gains count in steps of 1/256 dB, so -512 means -2 dB. That differs from the ReplayGain
    // value of -1 dB, so the result shows which key won.
    ASSERT_TRUE(runQuiet({"metaflac", "--set-tag=DATE=ca. 1999", "--set-tag=GENRE=17", "--set-tag=R128_TRACK_GAIN=-512",
                     "--set-tag=REPLAYGAIN_TRACK_GAIN=-1.00 dB", flac}));
    // One read serves the three checks that follow. A missing gain would show as 99 and fail the
    // last of them.
    ours = readTags(flac);
    ref = readWithTagLib(flac);
    listDifference("year of DATE=ca. 1999", ours.year, "1999", std::to_string(ref.year));
    // Numeric genres go through the genre table.
    listDifference("GENRE=17", ours.genre, "Rock", ref.genre);
    // A ReplayGain value beats an R128 value; TagLib has no gain field at all.
    listDifference("track gain with both keys", std::to_string(ours.trackGain.value_or(99)), std::to_string(-1.0f), "none");

    // MP3 without Xing header: no header tells the length, so it is estimated from the file's size
    // and the mean bit rate of its first frames (3 s); TagLib takes the first frame's rate alone,
    // which this VBR file writes far below the rest.
    std::string vbr = path("vbr-noxing.mp3");
    // The -t switch keeps lame from writing the Xing header, which would otherwise give the
    // length.
    ASSERT_TRUE(runQuiet({"lame", "--quiet", "-V", "2", "-t", sine_, vbr}));
    ours = readTags(vbr);
    ref = readWithTagLib(vbr);
    EXPECT_NEAR(ours.duration, 3.0, 0.03);
    char shown[32];
    // Rounding to one decimal gives a stable text: whatever lies within 0.03 of 3.0 prints as
    // "3.0".
    std::snprintf(shown, sizeof shown, "%.1f", ours.duration);
    listDifference("duration of a VBR MP3 without Xing header", shown, "3.0", std::to_string(ref.duration));

    // A 2 s M4A with a cover of 33 MiB: its moov is over the limit, so nothing is read, and no
    // duration is made up from false MPEG frames in the AAC data.
    std::string big = path("bigcover.m4a");
    std::string bigCover = path("big.jpg");
    // Covers are stored inside the moov box, so 33 MiB of noise behind a JPEG start pushes that
    // box over the limit.
    fx::writeFile(bigCover, Bytes{0xFF, 0xD8, 0xFF, 0xE0} + noise(33 << 20));
    ASSERT_TRUE(runQuiet({"ffmpeg", "-nostdin", "-y", "-i", sine_, "-t", "2", "-c:a", "aac", "-b:a", "96k", big}));
    ASSERT_TRUE(runQuiet({"AtomicParsley", big, "--overWrite", "--title", "Zwei", "--artwork", bigCover}));
    ours = readTags(big);
    ref = readWithTagLib(big);
    listDifference("duration of an M4A with a 33 MiB cover", std::to_string(ours.duration), std::to_string(0.0),
                   std::to_string(ref.duration));
    // All fields must keep their defaults, so the title "Zwei" may not appear either.
    EXPECT_EQ(ours, TrackTags{});
}

// Decoders drop the encoder delay and padding; the duration is what FFmpeg decodes.
TEST_F(RealFilesTest, Mp3DurationsMatchTheDecodedLength) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
    };
    // The commands lack their output file, which the loop appends as the last argument. They cover
    // constant and variable bit rate, a second encoder front end, and mono at 22.05 kHz, where
    // MPEG-2 frames hold 576 samples instead of 1152.
    const std::vector<Case> cases = {
        {"lame-cbr.mp3", {"lame", "--quiet", "-b", "128", sine_}},
        {"lame-vbr.mp3", {"lame", "--quiet", "-V", "2", sine_}},
        {"lame-mono-mpeg2.mp3", {"lame", "--quiet", "-m", "m", "--resample", "22.05", "-b", "32", sine_}},
        {"ffmpeg.mp3", {"ffmpeg", "-nostdin", "-y", "-i", sine_, "-c:a", "libmp3lame", "-b:a", "192k", "-metadata", "title=x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(path(c.name));
        ASSERT_TRUE(runQuiet(args));
        double decoded = decodedSeconds(path(c.name));
        // A failed decode returns 0; stopping here keeps that from being taken for a wrong
        // duration.
        ASSERT_GT(decoded, 2.9);
        // 0.0005 s is about 22 samples at 44100 Hz, while one MP3 frame lasts 26 ms, so a single
        // frame too many, or encoder delay left in, would fail.
        EXPECT_NEAR(readTags(path(c.name)).duration, decoded, 0.0005);
    }
}

// Raw AAC in ADTS frames, with an ID3v2 tag in front as FFmpeg writes it.
TEST_F(RealFilesTest, AdtsDurationMatchesTheDecodedLength) {
    std::string out = path("a.aac");
    ASSERT_TRUE(runQuiet({"ffmpeg", "-nostdin", "-y", "-i", sine_, "-c:a", "aac", "-b:a", "96k", "-write_id3v2", "1", "-metadata",
                          "title=" + kTitle, out}));
    double decoded = decodedSeconds(out);
    ASSERT_GT(decoded, 2.9);
    TrackTags tags = readTags(out);
    // The title shows that the tag in front was read, and the duration that its bytes were not
    // counted as sound.
    EXPECT_EQ(tags.title, kTitle);
    EXPECT_NEAR(tags.duration, decoded, 0.0005);
}

// Tags written byte by byte in the forms the tools here do not write, put in front of real MP3 audio;
// TagLib reads them too.
TEST_F(RealFilesTest, Id3UnsynchronisationAndFrameFlagsAgreeWithTagLib) {
    std::string audioFile = path("plain.mp3");
    // Written without an ID3v2 tag or Xing header, so the file starts directly with MPEG frames
    // and the tags built below are the only ones in front.
    ASSERT_TRUE(runQuiet({"ffmpeg", "-nostdin", "-y", "-i", sine_, "-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0",
                          "-write_xing", "0", audioFile}));
    Bytes audio = bytes(test::readFile(audioFile));
    Bytes picture = bytes(test::readFile(cover_));
    // 0xFF followed by 0xE9 looks like the start of an MPEG frame, because the top three bits of
    // the second byte are set. Unsynchronisation puts a zero byte between the two.
    Bytes latin1Title = bytes("\xFF\xE9t\xE9 \xFF");  // needs unsynchronisation
    auto withLength = [](const Bytes& data) { return syncsafe(std::uint32_t(data.size())) + data; };
    // The frames are built first and unsynchronised as a whole later, so their sizes count the
    // original bytes. A reader has to undo that before it steps from frame to frame.
    Bytes v23 = id3Frame(3, "TIT2", Bytes{0} + latin1Title) + id3Frame(3, "APIC", apic(3, picture, "image/png")) +
                id3Frame(3, "TPE1", id3Text("Die Interpreten")) + id3Frame(3, "TALB", id3Text("Das Album"));
    // Version 2.4 sets the flags frame by frame: 0x02 marks unsynchronised data and 0x01 a length
    // in front of it. The frames cover both flags together and each one alone.
    Bytes v24 = id3Frame(4, "TIT2", withLength(unsynchronise(Bytes{0} + latin1Title)), 0, 0x03) +
                id3Frame(4, "APIC", withLength(unsynchronise(apic(3, picture, "image/png"))), 0, 0x03) +
                id3Frame(4, "TPE1", withLength(id3Text("Die Interpreten")), 0, 0x01) +
                id3Frame(4, "TALB", unsynchronise(id3Text("Das Album")), 0, 0x02);
    // In version 2.3 the header flag 0x80 marks the whole tag as unsynchronised; the 2.4 tag
    // leaves this to its frames.
    const std::pair<std::string, Bytes> files[] = {{"unsync23.mp3", id3Tag(3, unsynchronise(v23), 0x80)},
                                                   {"flags24.mp3", id3Tag(4, v24)}};
    for (const auto& [name, tag] : files) {
        std::string file = path(name);
        fx::writeFile(file, tag + audio);
        SCOPED_TRACE(name);
        TrackTags ours = readTags(file);
        Reference ref = readWithTagLib(file);
        // The Latin-1 bytes as UTF-8: 0xFF becomes C3 BF and 0xE9 becomes C3 A9. A zero byte left
        // in, or a lost 0xFF at the end, would show here.
        EXPECT_EQ(ours.title, "\xC3\xBF\xC3\xA9t\xC3\xA9 \xC3\xBF");
        EXPECT_EQ(ours.title, ref.title);
        EXPECT_EQ(ours.artist, ref.artist);
        EXPECT_EQ(ours.album, ref.album);
        EXPECT_NEAR(ours.duration, ref.duration, kDurationTolerance);
        // The picture went through the same unsynchronisation, so a zero byte that was not removed
        // would break the match.
        expectCover(file);
    }
}

// A FLAC file with an ID3v2 tag in front: the FLAC stream's own tags count, as TagLib reads them.
TEST_F(RealFilesTest, FlacWithAnId3v2TagInFront) {
    std::string flac = path("plain.flac");
    ASSERT_TRUE(runQuiet({"flac", "-s", "-f", "-o", flac, sine_}));
    ASSERT_TRUE(runQuiet({"metaflac", "--set-tag=TITLE=" + kTitle, "--set-tag=ARTIST=Die Interpreten",
                          "--import-picture-from=" + cover_, flac}));
    std::string out = path("id3.flac");
    // "Alt" differs from the FLAC title, so a title taken from the wrong tag is noticed. The 100
    // zero bytes are padding that the reader must skip to reach the FLAC stream.
    Bytes tag = id3Tag(3, id3Frame(3, "TIT2", id3Text("Alt")) + id3Frame(3, "TALB", id3Text("Alt")) + Bytes(100, 0));
    fx::writeFile(out, tag + bytes(test::readFile(flac)));
    TrackTags ours = readTags(out);
    Reference ref = readWithTagLib(out);
    EXPECT_EQ(ours.title, kTitle);
    EXPECT_EQ(ours.title, ref.title);
    EXPECT_EQ(ours.artist, ref.artist);
    EXPECT_NEAR(ours.duration, ref.duration, kDurationTolerance);
    EXPECT_GT(ours.duration, 2.9);
    // The front tag holds no picture, so the cover can come only from the FLAC stream.
    expectCover(out);
}

}  // namespace
}  // namespace velm
