/*
 * Checks which picture is returned for an audio file: one embedded in the file, or else an image
 * lying beside it in the folder. The tests write small files into a temporary folder, call
 * readCoverImage with the audio path and compare bytes. Each image holds a distinct word instead
 * of real picture data, so the result shows which candidate won. The last test covers the base64
 * decoder alone.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "TagFixtures.h"
#include "support/TempDir.h"
#include "library/CoverImage.h"

namespace velm {
namespace {

using namespace fx;

class CoverImageTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // The file has one metadata block and no picture, so a lookup has to go on to the sidecars.
    std::filesystem::path flac() {
        return writeFile(dir / "song.flac", bytes("fLaC") + flacBlock(0, streamInfo(44100, 10), true));
    }
};

TEST_F(CoverImageTest, SidecarNamesInTheirOrder) {
    auto audio = flac();
    writeFile(dir / "Folder.png", bytes("FOLDER"));
    writeFile(dir / "cover.jpg", bytes("COVER"));
    EXPECT_EQ(readCoverImage(audio), bytes("COVER"));
    std::filesystem::remove(dir / "cover.jpg");
    writeFile(dir / "front.jpeg", bytes("FRONT"));
    EXPECT_EQ(readCoverImage(audio), bytes("FOLDER"));  // "folder" comes before "front", any case
}

TEST_F(CoverImageTest, SidecarSizeLimits) {
    auto audio = flac();
    writeFile(dir / "cover.jpg", {});
    writeFile(dir / "cover.png", bytes("PNG"));
    EXPECT_EQ(readCoverImage(audio), bytes("PNG"));
    std::filesystem::remove(dir / "cover.png");
    // This replaces the empty file with 9 MiB, which is over the limit. cover.png had to go first,
    // or it would still win over folder.jpg.
    writeFile(dir / "cover.jpg", filler(9 * 1024 * 1024));
    writeFile(dir / "folder.jpg", bytes("FOLDER"));
    EXPECT_EQ(readCoverImage(audio), bytes("FOLDER"));
    std::filesystem::remove(dir / "folder.jpg");
    std::filesystem::create_directory(dir / "FRONT.JPG");  // a folder is no candidate
    EXPECT_TRUE(readCoverImage(audio).empty());
}

TEST_F(CoverImageTest, SidecarNamesIgnoreCase) {
    auto audio = flac();
    writeFile(dir / "ALBUMART.JPG", bytes("UPPER"));
    EXPECT_EQ(readCoverImage(audio), bytes("UPPER"));
    writeFile(dir / "Cover.Jpeg", bytes("MIXED"));
    EXPECT_EQ(readCoverImage(audio), bytes("MIXED"));
}

// The folder listing behind the case-insensitive names may be kept while the folder is unchanged; a
// change to the folder is seen at the next call.
TEST_F(CoverImageTest, SidecarListingFollowsFolderChanges) {
    auto audio = flac();
    auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    writeFile(dir / "FOLDER.JPG", bytes("ONE"));
    std::filesystem::last_write_time(dir.path(), old);
    EXPECT_EQ(readCoverImage(audio), bytes("ONE"));
    EXPECT_EQ(readCoverImage(audio), bytes("ONE"));
    std::filesystem::remove(dir / "FOLDER.JPG");
    writeFile(dir / "Front.JPEG", bytes("TWO"));
    // Removing and adding files set the folder time to now. The explicit time differs from the
    // first by a minute, however coarse the file system's clock is.
    std::filesystem::last_write_time(dir.path(), old + std::chrono::minutes(1));
    EXPECT_EQ(readCoverImage(audio), bytes("TWO"));
    writeFile(dir / "cover.jpg", bytes("THREE"));  // the first name, looked up directly
    // The folder time is the same as at the previous call, so a kept listing may lack cover.jpg.
    std::filesystem::last_write_time(dir.path(), old + std::chrono::minutes(1));
    EXPECT_EQ(readCoverImage(audio), bytes("THREE"));
}

TEST_F(CoverImageTest, EmbeddedPictures) {
    Bytes mp3 = id3Tag(3, id3Frame(3, "APIC", apic(4, bytes("BACK"))) + id3Frame(3, "APIC", apic(3, bytes("FRONT"))));
    writeFile(dir / "cover.jpg", bytes("SIDECAR"));
    EXPECT_EQ(readCoverImage(writeFile(dir / "a.mp3", mp3)), bytes("FRONT"));
    // The first covr item is empty and must not end the search.
    Bytes m4a = mp4File(mp4Item("covr", {}, 13) + mp4Item("covr", bytes("M4ACOVER"), 13));
    EXPECT_EQ(readCoverImage(writeFile(dir / "a.m4a", m4a)), bytes("M4ACOVER"));
    // Without an embedded picture (WAVE never has one) the sidecar is taken.
    Bytes wav = bytes("RIFF") + le32(4) + bytes("WAVE");
    EXPECT_EQ(readCoverImage(writeFile(dir / "a.wav", wav)), bytes("SIDECAR"));
    EXPECT_EQ(readCoverImage(dir / "missing.mp3"), bytes("SIDECAR"));
}

TEST_F(CoverImageTest, Id3PictureBeyondEightMebibytesFallsBackToTheSidecar) {
    // The PRIV frame alone fills 8 MiB, so the intact APIC frame starts beyond that mark.
    Bytes body = id3Frame(4, "PRIV", filler(8 * 1024 * 1024)) + id3Frame(4, "APIC", apic(3, bytes("LATE")));
    writeFile(dir / "cover.png", bytes("SIDECAR"));
    EXPECT_EQ(readCoverImage(writeFile(dir / "late.mp3", id3Tag(4, body))), bytes("SIDECAR"));
}

TEST_F(CoverImageTest, Base64SkipsEverythingButDigits) {
    // Seven digits carry 42 bits: five bytes, with two bits left over and dropped.
    EXPECT_EQ(decodeBase64("SGVs\nbG8=\r\n"), bytes("Hello"));
    EXPECT_EQ(decodeBase64("S G V s b G 8"), bytes("Hello"));
    EXPECT_TRUE(decodeBase64("====").empty());
}

}  // namespace
}  // namespace velm
