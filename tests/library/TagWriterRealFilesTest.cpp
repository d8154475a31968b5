// Tags written into files made by lame, ffmpeg and flac, read back by TagLib, ffprobe and readTags.
// The decoded audio must not change: ffmpeg's MD5 of the MP3's samples, and for FLAC `flac -t` with
// the STREAMINFO MD5 unchanged. Differences by design: TagLib and ffprobe report the track as "3/12"
// where readTags splits number and total; ReplayGain is not among the fields the builders write, so
// a file written without gains reads back without them.
#include <gtest/gtest.h>

#include <cstdio>

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include "TagFixtures.h"
#include "library/CoverImage.h"
#include "library/TagReader.h"
#include "library/TagWriter.h"
#include "support/TempDir.h"

namespace velm {
namespace {

using namespace fx;
namespace fs = std::filesystem;

std::string decodedMd5(const fs::path& file) {
    return commandOutput("ffmpeg -nostdin -v quiet -i '" + file.string() + "' -map 0:a -f md5 - 2>/dev/null");
}

TrackTags newTags() {
    TrackTags tags;
    tags.title = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln";
    tags.artist = "Die Interpreten";
    tags.album = "Das Album";
    tags.albumArtist = "Alle";
    tags.year = "2021";
    tags.genre = "Jazz";
    tags.track = 3;
    tags.trackTotal = 12;
    tags.disc = 1;
    tags.discTotal = 2;
    tags.trackGain = -6.5f;
    tags.albumGain = -7.25f;
    return tags;
}

class TagWriterRealFilesTest : public ::testing::Test {
protected:
    static test::TempDir* dir_;
    static bool ready_;

    static void SetUpTestSuite() {
        dir_ = new test::TempDir("tagwrite_real");
        ready_ = runQuiet({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=44100",
                           "-ac", "2", (dir_->path() / "sine.wav").string()}) &&
                 runQuiet({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=64x64", "-frames:v", "1",
                           (dir_->path() / "cover.jpg").string()});
    }
    static void TearDownTestSuite() { delete dir_; }
    void SetUp() override { ASSERT_TRUE(ready_); }

    fs::path sine() const { return dir_->path() / "sine.wav"; }
    Bytes cover() const {
        const std::string text = test::readFile(dir_->path() / "cover.jpg");
        return Bytes(text.begin(), text.end());
    }
    fs::path in(const std::string& name) const { return dir_->path() / name; }
    // The bytes between the ID3v2 head and the ID3v1 tail.
    static Bytes mp3Audio(const Bytes& file) {
        std::size_t head = 0;
        if (file.size() >= 10 && file[0] == 'I' && file[1] == 'D' && file[2] == '3') {
            head = 10 + ((file[6] & 0x7f) << 21 | (file[7] & 0x7f) << 14 | (file[8] & 0x7f) << 7 | (file[9] & 0x7f));
        }
        std::size_t end = file.size();
        if (end >= head + 128 && file[end - 128] == 'T' && file[end - 127] == 'A' && file[end - 126] == 'G') end -= 128;
        return Bytes(file.begin() + std::ptrdiff_t(head), file.begin() + std::ptrdiff_t(end));
    }
    static Bytes readAllBytes(const fs::path& path) {
        const std::string text = test::readFile(path);
        return Bytes(text.begin(), text.end());
    }

    // Written fields read back alike by TagLib, ffprobe and readTags.
    void expectReadBack(const fs::path& file) {
        const TrackTags want = newTags();
        const TrackTags ours = readTags(file);
        EXPECT_EQ(ours.title, want.title);
        EXPECT_EQ(ours.artist, want.artist);
        EXPECT_EQ(ours.album, want.album);
        EXPECT_EQ(ours.albumArtist, want.albumArtist);
        EXPECT_EQ(ours.year, want.year);
        EXPECT_EQ(ours.genre, want.genre);
        EXPECT_EQ(ours.track, 3);
        EXPECT_EQ(ours.trackTotal, 12);
        EXPECT_EQ(ours.discTotal, 2);
        EXPECT_FALSE(ours.trackGain);  // by design the builders leave ReplayGain to the loudness tools
        EXPECT_EQ(readCoverImage(file), cover());

        TagLib::FileRef ref(file.c_str());
        ASSERT_FALSE(ref.isNull());
        EXPECT_EQ(ref.tag()->title().to8Bit(true), want.title);
        EXPECT_EQ(ref.tag()->artist().to8Bit(true), want.artist);
        EXPECT_EQ(ref.tag()->album().to8Bit(true), want.album);
        EXPECT_EQ(ref.tag()->genre().to8Bit(true), want.genre);
        EXPECT_EQ(ref.tag()->year(), 2021u);
        EXPECT_EQ(ref.tag()->track(), 3u);
        const TagLib::PropertyMap props = ref.file()->properties();
        EXPECT_EQ(props["ALBUMARTIST"].toString().to8Bit(true), want.albumArtist);
        // ID3 keeps the total in the track frame, a Vorbis comment in a field of its own.
        const bool flac = file.extension() == ".flac";
        EXPECT_EQ(props["TRACKNUMBER"].toString().to8Bit(true), flac ? "3" : "3/12");
        if (flac) {
            EXPECT_EQ(props["TRACKTOTAL"].toString().to8Bit(true), "12");
        }

        const std::string embedded =
            commandOutput("ffmpeg -nostdin -v quiet -i '" + file.string() + "' -map 0:v -c copy -f image2pipe - 2>/dev/null");
        // The new front cover comes last, after pictures of other types that stay.
        const Bytes picture = cover();
        const std::string front(picture.begin(), picture.end());
        EXPECT_TRUE(embedded.ends_with(front)) << "the front cover as ffmpeg extracts it";
        EXPECT_EQ(ffprobeTag(file, "title"), want.title);
        EXPECT_EQ(ffprobeTag(file, "album_artist"), want.albumArtist);
        EXPECT_EQ(ffprobeTag(file, "track"), flac ? "3" : "3/12");
    }
};
test::TempDir* TagWriterRealFilesTest::dir_ = nullptr;
bool TagWriterRealFilesTest::ready_ = false;

TEST_F(TagWriterRealFilesTest, Mp3FromLameAndFfmpeg) {
    const std::string wav = sine().string();
    const struct {
        std::string name;
        std::vector<std::string> args;
    } cases[] = {
        {"none.mp3", {"lame", "--quiet", "-b", "128", wav}},
        {"v23.mp3", {"lame", "--quiet", "-b", "128", "--id3v2-only", "--tt", "Alt", "--pad-id3v2-size", "64", wav}},
        {"v24v1.mp3", {"lame", "--quiet", "-b", "128", "--add-id3v2", "--tt", "Alt", "--ta", "A", "--tg", "Rock", wav}},
        {"v1only.mp3", {"lame", "--quiet", "-b", "128", "--id3v1-only", "--tt", "Alt", wav}},
        {"ffmpeg.mp3", {"ffmpeg", "-nostdin", "-y", "-i", wav, "-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "4",
                        "-metadata", "title=Alt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(in(c.name).string());
        ASSERT_TRUE(runQuiet(args));
        const std::string md5 = decodedMd5(in(c.name));
        ASSERT_FALSE(md5.empty());
        const std::string original = test::readFile(in(c.name));
        ASSERT_EQ(writeTags(in(c.name), newTags(), cover(), in("backups")), "");
        EXPECT_EQ(decodedMd5(in(c.name)), md5);
        expectReadBack(in(c.name));
        EXPECT_EQ(mp3Audio(readAllBytes(in(c.name))), mp3Audio(Bytes(original.begin(), original.end())));
        const fs::path firstBackup = *latestTagBackup(in(c.name), in("backups"));
        // The same tags again fit in place; the first backup still brings the original back.
        const auto size = fs::file_size(in(c.name));
        ASSERT_EQ(writeTags(in(c.name), newTags(), cover(), in("backups")), "");
        EXPECT_EQ(fs::file_size(in(c.name)), size);
        ASSERT_EQ(restoreTags(in(c.name), *latestTagBackup(in(c.name), in("backups")), in("backups")), "");
        ASSERT_EQ(restoreTags(in(c.name), firstBackup, in("backups")), "");
        EXPECT_EQ(test::readFile(in(c.name)), original);
        EXPECT_EQ(decodedMd5(in(c.name)), md5);
    }
}

TEST_F(TagWriterRealFilesTest, FlacKeepsItsStreamMd5) {
    const std::string wav = sine().string();
    const fs::path picture = in("cover.jpg");
    const struct {
        std::string name;
        std::vector<std::vector<std::string>> tools;
    } cases[] = {
        {"padded.flac", {{"flac", "-s", "-f", "--padding=8192", "-T", "TITLE=Alt", wav, "-o"}}},
        {"nopad.flac", {{"flac", "-s", "-f", "--no-padding", wav, "-o"}}},
        {"pictures.flac",
         {{"flac", "-s", "-f", "--picture=4||||" + picture.string(), "--picture=3||||" + picture.string(), wav, "-o"}}},
        {"nocomment.flac", {{"flac", "-s", "-f", "--no-padding", wav, "-o"}, {"metaflac", "--remove", "--block-type=VORBIS_COMMENT"}}},
        {"twocomments.flac", {{"flac", "-s", "-f", "-T", "TITLE=Eins", wav, "-o"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::vector<std::string> args : c.tools) {
            args.push_back(in(c.name).string());
            ASSERT_TRUE(runQuiet(args));
        }
        if (c.name == "twocomments.flac") {
            // A second comment block after the first, as some taggers leave it.
            Bytes file = readAllBytes(in(c.name));
            const std::uint32_t infoEnd = 4 + 4 + 34;
            const Bytes extra = flacBlock(4, vorbisBody({"TITLE=Zwei"}));
            file.insert(file.begin() + infoEnd, extra.begin(), extra.end());
            writeFile(in(c.name), file);
        }
        const std::string md5 = commandOutput("metaflac --show-md5sum '" + in(c.name).string() + "'");
        ASSERT_EQ(writeTags(in(c.name), newTags(), cover(), in("backups")), "");
        EXPECT_TRUE(runQuiet({"flac", "-t", "-s", in(c.name).string()}));
        EXPECT_EQ(commandOutput("metaflac --show-md5sum '" + in(c.name).string() + "'"), md5);
        expectReadBack(in(c.name));
        if (c.name == "pictures.flac") {
            EXPECT_NE(commandOutput("metaflac --list --block-type=PICTURE '" + in(c.name).string() + "'").find("type: 4"),
                      std::string::npos);
        }
        ASSERT_EQ(restoreTags(in(c.name), *latestTagBackup(in(c.name), in("backups")), in("backups")), "");
        EXPECT_TRUE(runQuiet({"flac", "-t", "-s", in(c.name).string()}));
    }
}

// Some taggers put an ID3v2 tag in front of a FLAC stream. FLAC readers skip it, so the tags go
// into the stream's own Vorbis comment (in place into padding, and by a rewrite without padding);
// the ID3 tag in front stays as it was.
TEST_F(TagWriterRealFilesTest, FlacBehindAnId3TagGetsItsOwnComment) {
    const std::string wav = sine().string();
    const Bytes prefix = id3Tag(3, id3Frame(3, "TIT2", id3Text("Alt")) + id3Frame(3, "TPE1", id3Text("Alter")));
    const struct {
        std::string name;
        std::vector<std::string> args;
    } cases[] = {
        {"id3padded.flac", {"flac", "-s", "-f", "--padding=8192", "-T", "TITLE=Alt", wav, "-o"}},
        {"id3nopad.flac", {"flac", "-s", "-f", "--no-padding", "-T", "TITLE=Alt", wav, "-o"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = in(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(file.string());
        ASSERT_TRUE(runQuiet(args));
        writeFile(file, prefix + readAllBytes(file));
        const std::string quoted = "'" + file.string() + "'";
        const std::string md5 = commandOutput("metaflac --show-md5sum " + quoted);
        ASSERT_EQ(commandLine("metaflac --show-tag=TITLE " + quoted), "TITLE=Alt");
        const std::string original = test::readFile(file);

        ASSERT_EQ(writeTags(file, newTags(), cover(), in("backups")), "");
        EXPECT_EQ(commandLine("metaflac --show-tag=TITLE " + quoted), "TITLE=" + newTags().title);
        EXPECT_EQ(commandLine("metaflac --show-tag=ARTIST " + quoted), "ARTIST=" + newTags().artist);
        EXPECT_EQ(ffprobeTag(file, "title"), newTags().title);
        EXPECT_EQ(ffprobeTag(file, "artist"), newTags().artist);
        EXPECT_EQ(readTags(file).title, newTags().title);
        EXPECT_EQ(readCoverImage(file), cover());
        EXPECT_TRUE(runQuiet({"flac", "-t", "-s", file.string()}));
        EXPECT_EQ(commandOutput("metaflac --show-md5sum " + quoted), md5);
        const Bytes written = readAllBytes(file);
        ASSERT_GE(written.size(), prefix.size());
        EXPECT_EQ(Bytes(written.begin(), written.begin() + std::ptrdiff_t(prefix.size())), prefix);

        // A second write fits in place; the first backup brings the original bytes back.
        const fs::path firstBackup = *latestTagBackup(file, in("backups"));
        const auto size = fs::file_size(file);
        ASSERT_EQ(writeTags(file, newTags(), cover(), in("backups")), "");
        EXPECT_EQ(fs::file_size(file), size);
        ASSERT_EQ(restoreTags(file, firstBackup, in("backups")), "");
        EXPECT_EQ(test::readFile(file), original);
    }
}

}  // namespace
}  // namespace velm
