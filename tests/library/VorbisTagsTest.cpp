/*
 * Builds FLAC blocks, Vorbis comment bodies and Ogg pages in memory and checks what the readers
 * and the comment builder make of them. Metadata tests go through parseVorbisComment directly or
 * through a FLAC block walk, and the builder's output is fed back into the same parser. The Ogg
 * tests cover both ends of a stream: packets from its start, and the duration from the last usable
 * page in its tail. Many inputs are cut short or carry wrong lengths, to fix what is kept and what
 * is dropped.
 */
#include <gtest/gtest.h>

#include "TagFixtures.h"
#include "library/VorbisTags.h"

namespace velm {
namespace {

using namespace fx;

// Only joins the blocks behind the signature, so the caller has to set the last-block flag on the
// right one through flacBlock.
Bytes flacWith(const std::vector<Bytes>& blocks) {
    Bytes out = bytes("fLaC");
    for (const auto& b : blocks) out += b;
    return out;
}

TEST(VorbisComment, FieldsKeysAndOrder) {
    TrackTags tags;
    // Later titles replace earlier ones, but the year keeps its first usable value: "unknown"
    // yields none, YEAR supplies 2018, and DATE=2019 no longer changes it. TRACKTOTAL=14 replaces
    // the 12 from "3/12". The lone byte E9 is not valid UTF-8 and is read as Latin-1, giving C3
    // A9. TITLE2 must not match as TITLE.
    parseVorbisComment(vorbisBody({"title=First", "TITLE=Second", "Album Artist=Band", "ARTIST=A\xE9",
                                   "ALBUM=Alb", "DATE=unknown", "YEAR=2018", "DATE=2019", "GENRE=(17)",
                                   "TRACKNUMBER=3/12", "TRACKTOTAL=14", "DISCNUMBER=1", "TOTALDISCS=2",
                                   "noequals", "", "REPLAYGAIN_TRACK_GAIN=-6.54 dB", "R128_ALBUM_GAIN=-512",
                                   "TITLE2= x"}),
                       tags);
    EXPECT_EQ(tags.title, "Second");
    EXPECT_EQ(tags.albumArtist, "Band");
    EXPECT_EQ(tags.artist, "A\xC3\xA9");
    EXPECT_EQ(tags.album, "Alb");
    EXPECT_EQ(tags.year, "2018");
    EXPECT_EQ(tags.genre, "Rock");
    EXPECT_EQ(tags.track, 3);
    EXPECT_EQ(tags.trackTotal, 14);
    EXPECT_EQ(tags.disc, 1);
    EXPECT_EQ(tags.discTotal, 2);
    EXPECT_FLOAT_EQ(*tags.trackGain, -6.54f);
    EXPECT_FLOAT_EQ(*tags.albumGain, 3.0f);

    TrackTags dateFirst;
    parseVorbisComment(vorbisBody({"DATE=2019-03-01", "YEAR=2018"}), dateFirst);
    EXPECT_EQ(dateFirst.year, "2019");
}

TEST(VorbisComment, TruncatedListsKeepWhatWasRead) {
    Bytes body = vorbisBody({"TITLE=Kept", "ARTIST=Lost"});
    // The last comment's declared length now runs past the end, so it is dropped whole instead of
    // being stored shortened.
    body.resize(body.size() - 3);
    TrackTags tags;
    parseVorbisComment(body, tags);
    EXPECT_EQ(tags.title, "Kept");
    EXPECT_EQ(tags.artist, "");
    TrackTags none;
    // The vendor length claims 100 bytes where six follow, so the comment list is never reached.
    parseVorbisComment(le32(100) + bytes("vendor"), none);
    EXPECT_EQ(none, TrackTags{});
}

TEST(Flac, CommentsDurationAndCover) {
    // The title block carries the last-block flag, so the ARTIST block behind it must be ignored.
    // The sample count is 154350, which at 44100 Hz is 3.5 seconds.
    Bytes head = flacWith({flacBlock(0, streamInfo(44100, 44100 * 3 + 22050)), flacBlock(1, filler(100)),
                           flacBlock(6, pictureBody(3, bytes("IMG"))),
                           flacBlock(4, vorbisBody({"TITLE=Song"}), true), flacBlock(4, vorbisBody({"ARTIST=After last"}))});
    TrackTags tags = parseFlacComments(head);
    EXPECT_EQ(tags.title, "Song");
    EXPECT_EQ(tags.artist, "");
    EXPECT_TRUE(tags.hasCover);
    EXPECT_DOUBLE_EQ(tags.duration, 3.5);
    // A block that ends beyond the bytes given ends the walk before it is used.
    Bytes cut = flacWith({flacBlock(6, pictureBody(3, filler(1000))), flacBlock(4, vorbisBody({"TITLE=Hidden"}), true)});
    cut.resize(500);
    EXPECT_EQ(parseFlacComments(cut).title, "");
    EXPECT_EQ(parseFlacComments(bytes("OggS") + Bytes(40, 0)), TrackTags{});
}

TEST(Flac, StreamInfoUses36BitSampleCounts) {
    // Bit 35 is the highest bit of the 36-bit sample count, so a reader that kept only the low 32
    // bits would report one second here.
    std::uint64_t samples = (std::uint64_t(1) << 35) + 96000;
    TrackTags tags = parseFlacComments(flacWith({flacBlock(0, streamInfo(96000, samples), true)}));
    EXPECT_DOUBLE_EQ(tags.duration, double(samples) / 96000.0);
    // A sample rate of zero must give a duration of 0 rather than a division by zero.
    EXPECT_DOUBLE_EQ(parseFlacComments(flacWith({flacBlock(0, streamInfo(0, 10), true)})).duration, 0.0);
}

TEST(Flac, PicturesPreferTheFrontCover) {
    auto picture = [](const std::vector<Bytes>& blocks) {
        Bytes p = parseFlacPicture(flacWith(blocks));
        return std::string(p.begin(), p.end());
    };
    // Picture type 3 is the front cover and wins even when it comes after another picture; without
    // one, the other picture is used.
    EXPECT_EQ(picture({flacBlock(6, pictureBody(4, bytes("BACK"))), flacBlock(6, pictureBody(3, bytes("FRONT")), true)}), "FRONT");
    EXPECT_EQ(picture({flacBlock(6, pictureBody(4, bytes("BACK")), true)}), "BACK");
    Bytes overrun = pictureBody(3, bytes("DATA"));
    // The data is four bytes long, so the fifth byte from the end is the low byte of the
    // big-endian data length.
    overrun[overrun.size() - 5] = 9;  // data length 9 with 4 bytes left
    EXPECT_EQ(picture({flacBlock(6, overrun, true)}), "");
    // A picture block has eight 32-bit fields besides its strings and data, 32 bytes in all, so 31
    // can never be enough.
    EXPECT_FALSE(parsePictureBlock(filler(31)));
    Bytes badMime = pictureBody(3, bytes("x"));
    // Bytes 4 to 7 hold the MIME length; 200 reaches beyond the block.
    badMime[7] = 200;
    EXPECT_FALSE(parsePictureBlock(badMime));
}

TEST(VorbisCommentBuilder, KeepsUnmanagedCommentsAndVendor) {
    Bytes old = vorbisBody({"REPLAYGAIN_TRACK_GAIN=-1.00 dB", "title=old", "Lyrics=la la", "=", "METADATA_BLOCK_PICTURE=QUJD"},
                           "libFLAC 1.4");
    TrackTags tags;
    tags.title = "New";
    tags.track = 7;
    // Unmanaged comments keep their order and spelling, even the bare "=". The old title is
    // removed regardless of case, and the new fields go at the end.
    Bytes expected = vorbisBody({"REPLAYGAIN_TRACK_GAIN=-1.00 dB", "Lyrics=la la", "=", "METADATA_BLOCK_PICTURE=QUJD",
                                 "TITLE=New", "TRACKNUMBER=7"},
                                "libFLAC 1.4");
    EXPECT_EQ(buildVorbisComment(old, tags), expected);
    EXPECT_EQ(buildVorbisComment({}, TrackTags{}), vorbisBody({}, "Velmoria"));
    // A vendor string that fits is kept even when the count after it is cut off.
    Bytes vendorOnly = le32(6) + bytes("vendor") + Bytes{1, 0};
    EXPECT_EQ(buildVorbisComment(vendorOnly, TrackTags{}), vorbisBody({}, "vendor"));
    // Here the vendor length is one more than the bytes present, so the default vendor is used.
    EXPECT_EQ(buildVorbisComment(le32(7) + bytes("vendor"), TrackTags{}), vorbisBody({}, "Velmoria"));
    // Round trip: a field that the builder writes but the parser does not read back the same way
    // breaks the equality.
    TrackTags all = everyWrittenField();
    TrackTags back;
    parseVorbisComment(buildVorbisComment({}, all), back);
    EXPECT_EQ(back, all);
}

TEST(VorbisCommentBuilder, BigEndianHelpers) {
    Bytes out;
    // Only the low 24 bits are written, so the top byte 0x12 disappears.
    putBe24(out, 0x12345678);
    putBe32(out, 0xA1B2C3D4);
    EXPECT_EQ(out, (Bytes{0x34, 0x56, 0x78, 0xA1, 0xB2, 0xC3, 0xD4}));
}

TEST(Ogg, PacketsRunAcrossPagesAndOtherStreamsAreSkipped) {
    // The long title makes the packet exceed 255 bytes, the most one Ogg lacing value can
    // describe, so it has to be joined from several segments. The third packet in the stream is
    // not returned.
    Bytes comment = Bytes{3} + bytes("vorbis") + vorbisBody({"TITLE=" + std::string(1000, 'x')});
    Bytes stream = oggStream(7, {vorbisId(44100), comment, filler(10)}, 0, 2);
    std::uint32_t serial = 0;
    std::vector<Bytes> packets = oggPackets(stream, &serial);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0], vorbisId(44100));
    EXPECT_EQ(packets[1], comment);
    EXPECT_EQ(serial, 7u);

    // The first page belongs to another stream: its packets are returned, pages of others skipped.
    Bytes other = oggPage(9, 0, {5}, bytes("other"));
    Bytes first = oggPage(3, 0, {4}, bytes("one!"));
    Bytes between = oggPage(3, 0, {3}, bytes("xyz"));
    // Stream 9 comes first here, so the result is "other" and "skip", while both pages of stream 3
    // are passed over.
    Bytes mixed = other + first + oggPage(9, 0, {4}, bytes("skip")) + between;
    serial = 0;
    packets = oggPackets(mixed, &serial);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0], bytes("other"));
    EXPECT_EQ(serial, 9u);
    packets = oggPackets(first + other + between);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[1], bytes("xyz"));
}

TEST(Ogg, PageBeyondTheSpanEndsTheWalkWithoutSerial) {
    Bytes stream = oggStream(5, {bytes("packet one"), bytes("packet two")}, 0);
    stream.resize(stream.size() - 1);
    // The preset 42 shows that the serial is left untouched when no packets are returned.
    std::uint32_t serial = 42;
    EXPECT_TRUE(oggPackets(stream, &serial).empty());
    EXPECT_EQ(serial, 42u);
    EXPECT_TRUE(oggPackets(bytes("OggS")).empty());
}

TEST(Ogg, TailDurationTakesTheLastPageOfTheStream) {
    // An all-ones granule position means that no packet ends on that page, so the search falls
    // back to the earlier page of stream 1: (48312 - 312) / 48000 = 1 second. A start offset above
    // the granule, or a serial that does not occur, gives 0.
    Bytes tail = oggPage(1, 48312, {1}, bytes("a")) + oggPage(2, 999999, {1}, bytes("b")) +
                 oggPage(1, ~std::uint64_t(0), {1}, bytes("c"));
    EXPECT_DOUBLE_EQ(ogg::tailDuration(tail, 1, 312, 48000), 1.0);
    EXPECT_DOUBLE_EQ(ogg::tailDuration(tail, 1, 50000, 48000), 0.0);
    EXPECT_DOUBLE_EQ(ogg::tailDuration(tail, 3, 0, 48000), 0.0);
}

TEST(Ogg, TailDurationSearchesTheWholeTailBackwards) {
    Bytes early = oggPage(1, 48000, {1}, bytes("a"));
    Bytes late = oggPage(1, 96000, {1}, bytes("b"));
    Bytes noGranule = oggPage(1, ~std::uint64_t(0), {1}, bytes("c"));
    Bytes otherStream = oggPage(2, 480000, {1}, bytes("d"));
    struct Case {
        const char* name;
        Bytes tail;
        double expected;
    };
    // Each expected 2.0 is granule 96000 at 48000 Hz. The fixed part of a page header is 27 bytes,
    // so a tail ending right after it still counts, while 26 bytes do not. The 65536-byte case
    // puts the page at offset 0, which a backward search must still reach.
    const Case cases[] = {
        {"the later of two pages", early + noise(9000) + late + noise(30), 2.0},
        {"far back behind pages that do not qualify", late + noise(20000) + otherStream + noise(7000) + noGranule + noise(100), 2.0},
        {"a header that just fits at the end", noise(5000) + Bytes(late.begin(), late.begin() + 27), 2.0},
        {"a header cut by the end", noise(5000) + Bytes(late.begin(), late.begin() + 26), 0.0},
        {"in the very first bytes", late + noise(65536 - late.size()), 2.0},
        {"only letters O", Bytes(40000, 'O'), 0.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(ogg::tailDuration(c.tail, 1, 0, 48000), c.expected) << c.name;
}

}  // namespace
}  // namespace velm
