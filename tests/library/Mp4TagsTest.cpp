/*
 * Feeds hand-built MP4 boxes to the tag reader and checks the fields and durations that come out.
 * Most tests join items with the fixture builders and pass them through itemsOf, which applies
 * them to fresh tags; others call the box helpers directly. The last test writes files to disk and
 * goes through readTags, so finding the moov box behind other boxes is covered too.
 */
#include <gtest/gtest.h>

#include "TagFixtures.h"
#include "support/TempDir.h"
#include "library/Mp4Tags.h"
#include "library/TagReader.h"

namespace velm {
namespace {

using namespace fx;

TrackTags itemsOf(ByteSpan ilst) {
    TrackTags tags;
    mp4::applyItems(ilst, tags);
    return tags;
}

TEST(Mp4, ItemMapping) {
    // A hex escape swallows the hex digits after it, so the literals split before "ART", "alb" and
    // "day" but not before "nam". The track number lies in bytes 2 and 3 and the total in bytes 4
    // and 5, giving 5 and 12; the disk item has the same layout, two bytes shorter.
    Bytes ilst = mp4Item("\xA9nam", bytes(" Title ")) + mp4Item("\xA9" "ART", bytes("Artist")) +
                 mp4Item("aART", bytes("Band")) + mp4Item("\xA9" "alb", bytes("Album")) +
                 mp4Item("\xA9" "day", bytes("2003-04-05T00:00:00Z")) + mp4Item("trkn", Bytes{0, 0, 0, 5, 0, 12, 0, 0}, 0) +
                 mp4Item("disk", Bytes{0, 0, 0, 1, 0, 2}, 0) + mp4Item("covr", bytes("JPEGDATA"), 13) +
                 mp4Item("xxxx", bytes("ignored"));
    TrackTags tags = itemsOf(ilst);
    EXPECT_EQ(tags.title, "Title");
    EXPECT_EQ(tags.artist, "Artist");
    EXPECT_EQ(tags.albumArtist, "Band");
    EXPECT_EQ(tags.album, "Album");
    EXPECT_EQ(tags.year, "2003");
    EXPECT_EQ(tags.track, 5);
    EXPECT_EQ(tags.trackTotal, 12);
    EXPECT_EQ(tags.disc, 1);
    EXPECT_EQ(tags.discTotal, 2);
    EXPECT_TRUE(tags.hasCover);
}

TEST(Mp4, GenreItems) {
    // gnre counts from one, so 18 picks genre 17, Rock. A text genre wins whichever item comes
    // first; 0 and 256 (bytes 1, 0) name no genre.
    EXPECT_EQ(itemsOf(mp4Item("gnre", Bytes{0, 18}, 0)).genre, "Rock");
    EXPECT_EQ(itemsOf(mp4Item("gnre", Bytes{0, 18}, 0) + mp4Item("\xA9gen", bytes("Indie"))).genre, "Indie");
    EXPECT_EQ(itemsOf(mp4Item("\xA9gen", bytes("Indie")) + mp4Item("gnre", Bytes{0, 18}, 0)).genre, "Indie");
    EXPECT_EQ(itemsOf(mp4Item("gnre", Bytes{0, 0}, 0)).genre, "");
    EXPECT_EQ(itemsOf(mp4Item("gnre", Bytes{1, 0}, 0)).genre, "");
}

TEST(Mp4, FreeformGainAndDataChoice) {
    Bytes freeform = box("----", box("mean", Bytes{0, 0, 0, 0} + bytes("com.apple.iTunes")) +
                                     box("name", Bytes{0, 0, 0, 0} + bytes("replaygain_album_gain")) +
                                     box("data", be32(1) + be32(0) + bytes("-3.5 dB")));
    TrackTags tags = itemsOf(freeform);
    ASSERT_TRUE(tags.albumGain);
    EXPECT_FLOAT_EQ(*tags.albumGain, -3.5f);
    // The first non-empty data box wins; a short one is passed over.
    Bytes item = box("data", be32(1)) + box("data", be32(1) + be32(0)) + box("data", be32(1) + be32(0) + bytes("second"));
    // The payloads are 4, 8 and 14 bytes long and the value starts after 8, so the third box is
    // the first with content. Both calls must view the same bytes of item, or the two iterators
    // form no range.
    Bytes value(mp4Data(item).begin(), mp4Data(item).end());
    EXPECT_EQ(value, bytes("second"));
    EXPECT_FALSE(itemsOf(mp4Item("covr", {})).hasCover);
    EXPECT_TRUE(itemsOf(mp4Item("covr", bytes("JPEG")) + mp4Item("covr", {})).hasCover);
}

TEST(Mp4, TheLastItemListWins) {
    Bytes meta1 = box("meta", Bytes{0, 0, 0, 0} + box("ilst", mp4Item("\xA9nam", bytes("first"))));
    Bytes meta2 = box("meta", Bytes{0, 0, 0, 0} + box("ilst", mp4Item("\xA9nam", bytes("second"))));
    Bytes moov = box("udta", meta1 + meta2);
    EXPECT_EQ(itemsOf(mp4Ilst(moov)).title, "second");
    // Three bytes cannot hold the four that precede the boxes inside meta.
    EXPECT_TRUE(mp4Ilst(box("udta", box("meta", Bytes{0, 0, 0}))).empty());
}

TEST(Mp4, BoxWalkEndsAtDamage) {
    // A box size includes its 8-byte header, so 4 is impossible: the walk stops and keeps what it
    // has read.
    Bytes ilst = mp4Item("\xA9nam", bytes("kept")) + be32(4) + bytes("\xA9" "ART");
    EXPECT_EQ(itemsOf(ilst).title, "kept");
    // Size 1 announces a 64-bit size, here one that would overflow when added to an offset.
    Bytes huge = mp4Item("\xA9nam", bytes("kept")) + be32(1) + bytes("\xA9" "ART") + be64(~0ull);
    EXPECT_EQ(itemsOf(huge).artist, "");
    // Size 0 runs to the end of the container.
    Bytes open = be32(0) + bytes("\xA9nam") + box("data", be32(1) + be32(0) + bytes("open"));
    EXPECT_EQ(itemsOf(open).title, "open");
}

TEST(Mp4, MovieHeaderDurations) {
    // Version 1 has 64-bit times and duration: 54000 units at 600 per second make 90 s.
    Bytes v1 = box("mvhd", Bytes{1, 0, 0, 0} + be64(0) + be64(0) + be32(600) + be64(600 * 90) + filler(80, 0));
    EXPECT_DOUBLE_EQ(mp4::mvhdDuration(v1, 0.0), 90.0);
    EXPECT_DOUBLE_EQ(mp4::mvhdDuration(mvhd(1000, 2500), 0.0), 2.5);
    EXPECT_DOUBLE_EQ(mp4::mvhdDuration(mvhd(0, 2500), 0.0), 0.0);
    // The later header wins: 50 / 100 = 0.5, not 2.5.
    EXPECT_DOUBLE_EQ(mp4::mvhdDuration(mvhd(1000, 2500) + mvhd(100, 50), 0.0), 0.5);
}

TEST(Mp4, MoovAfterA64BitMediaBox) {
    test::TempDir dir;
    Bytes ftyp = box("ftyp", bytes("M4A ") + be32(0) + bytes("isom"));
    Bytes mdat = box64("mdat", filler(70000, 0));
    Bytes moov = box("moov", mvhd(1000, 4000) + box("udta", box("meta", Bytes{0, 0, 0, 0} +
                                                                          box("ilst", mp4Item("\xA9nam", bytes("late"))))));
    auto path = writeFile(dir / "late.m4a", ftyp + mdat + moov);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(readMp4Moov(in, mp4::kTagMoovLimit).size(), moov.size() - 8);
    EXPECT_TRUE(readMp4Moov(in, 100).empty());
    TrackTags tags = readTags(path);
    EXPECT_EQ(tags.title, "late");
    EXPECT_DOUBLE_EQ(tags.duration, 4.0);

    // A moov box above the limit is not read, and the file is read no further.
    Bytes huge = be32((33u << 20) + 8) + bytes("moov") + Bytes(moov.begin() + 8, moov.end());
    // Just the size field claims 33 MiB; the file itself stays small. Comparing with default tags
    // also rules out a duration taken from the mvhd inside.
    EXPECT_EQ(readTags(writeFile(dir / "huge.m4a", ftyp + huge)), TrackTags{});
}

}  // namespace
}  // namespace velm
