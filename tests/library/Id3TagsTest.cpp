/*
 * Checks the reading of ID3v2 and ID3v1 tags and the building of version 2.4 tags. The fixtures
 * assemble frames and tags in memory, and the tests pass them to the parsers or to buildId3v24.
 * Text and numbers come back in a TrackTags, while picture bytes come from the separate call
 * parseId3v2Picture. Built tags are compared byte for byte with a tag from the same fixtures or
 * are read back through the parser, so frame order and flags count as well as content.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "TagFixtures.h"
#include "library/Id3Tags.h"

namespace velm {
namespace {

using namespace fx;

TEST(Id3v2, TextFramesAcrossVersions) {
    // Frame identifiers of one tag version. Version 2.2 uses three characters instead of four, and
    // the usual year frame changes from TYER in 2.3 to TDRC in 2.4.
    struct Case {
        int version;
        const char* title;
        const char* artist;
        const char* album;
        const char* albumArtist;
        const char* year;
        const char* genre;
        const char* track;
        const char* disc;
    };
    const Case cases[] = {
        {2, "TT2", "TP1", "TAL", "TP2", "TYE", "TCO", "TRK", "TPA"},
        {3, "TIT2", "TPE1", "TALB", "TPE2", "TYER", "TCON", "TRCK", "TPOS"},
        {4, "TIT2", "TPE1", "TALB", "TPE2", "TDRC", "TCON", "TRCK", "TPOS"},
        {5, "TIT2", "TPE1", "TALB", "TPE2", "TDRC", "TCON", "TRCK", "TPOS"},  // read like 2.3
    };
    for (const auto& c : cases) {
        int v = c.version;
        // The values carry clutter that the parser has to remove: space around the artist, a
        // second album value after a zero byte, and words before the year. "(17)" is a number in
        // the ID3v1 genre list and becomes "Rock"; "4/12" splits into track and total.
        Bytes body = id3Frame(v, c.title, id3Text("Title")) + id3Frame(v, c.artist, id3Text(" Artist \n")) +
                     id3Frame(v, c.album, Bytes{0} + bytes("Album") + Bytes{0} + bytes("second value")) +
                     id3Frame(v, c.albumArtist, id3Text("Band")) + id3Frame(v, c.year, id3Text("May 1999-05-01")) +
                     id3Frame(v, c.genre, id3Text("(17)")) + id3Frame(v, c.track, id3Text("4/12")) +
                     id3Frame(v, c.disc, id3Text("1/2")) + Bytes(300, 0);  // padding
        TrackTags tags = parseId3v2(id3Tag(v == 5 ? 5 : v, body));
        EXPECT_EQ(tags.title, "Title") << v;
        EXPECT_EQ(tags.artist, "Artist") << v;
        EXPECT_EQ(tags.album, "Album") << v;
        EXPECT_EQ(tags.albumArtist, "Band") << v;
        EXPECT_EQ(tags.year, "1999") << v;
        EXPECT_EQ(tags.genre, "Rock") << v;
        EXPECT_EQ(tags.track, 4) << v;
        EXPECT_EQ(tags.trackTotal, 12) << v;
        EXPECT_EQ(tags.disc, 1) << v;
        EXPECT_EQ(tags.discTotal, 2) << v;
    }
}

TEST(Id3v2, Encodings) {
    // The note sign lies above U+FFFF, so it takes a surrogate pair in UTF-16 and four bytes in
    // UTF-8. The other special letters take two bytes in UTF-8.
    const std::u16string text = u"Gr\u00FC\u00DFe \U0001F3B5";
    // The literal is split before "e" because a hex escape takes in every hex digit that follows
    // it.
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x8E\xB5";
    // The first byte of data names the encoding: 0 for Latin-1, 1 for UTF-16 with a byte order
    // mark, 2 for big-endian UTF-16 without one, 3 for UTF-8. The name is only printed when a case
    // fails.
    struct Case {
        const char* name;
        Bytes data;
        std::string expected;
    };
    // A byte order mark wins over the encoding byte, as the case with encoding 2 and a
    // little-endian mark shows. The expected bytes EF BF BD are U+FFFD, which stands in for a lone
    // surrogate; the character after it is kept.
    const Case cases[] = {
        {"latin1", Bytes{0} + bytes("Gr\xFC\xDF" "e"), "Gr\xC3\xBC\xC3\x9F" "e"},
        {"utf8", Bytes{3} + bytes(utf8), utf8},
        {"utf8 invalid read as latin1", Bytes{3} + bytes("\xE4"), "\xC3\xA4"},
        {"utf16 bom le", Bytes{1, 0xFF, 0xFE} + utf16(text, false), utf8},
        {"utf16 bom be", Bytes{1, 0xFE, 0xFF} + utf16(text, true), utf8},
        {"utf16 no bom is le", Bytes{1} + utf16(text, false), utf8},
        {"utf16be no bom", Bytes{2} + utf16(text, true), utf8},
        {"utf16be with le bom", Bytes{2, 0xFF, 0xFE} + utf16(text, false), utf8},
        {"utf16 stops at zero unit", Bytes{1} + utf16(u"ab", false) + Bytes{0, 0} + utf16(u"cd", false), "ab"},
        {"utf16 odd byte ignored", Bytes{1} + utf16(u"ab", false) + Bytes{0x41}, "ab"},
        // A surrogate without its partner is no character: UTF-8 has no form for it.
        {"utf16 lone high surrogate", Bytes{1} + utf16(u"a", false) + le16(0xD800) + utf16(u"b", false), "a\xEF\xBF\xBD" "b"},
        {"utf16 lone low surrogate", Bytes{1} + utf16(u"a", false) + le16(0xDC00), "a\xEF\xBF\xBD"},
        {"utf16 high surrogate at the end", Bytes{1} + utf16(u"a", false) + le16(0xDBFF), "a\xEF\xBF\xBD"},
        {"utf16 only bom", Bytes{1, 0xFF, 0xFE, 0x41}, ""},
        {"unknown encoding as latin1", Bytes{9} + bytes("x\xE9"), "x\xC3\xA9"},
        {"empty frame", Bytes{}, ""},
        {"trimmed", Bytes{0} + bytes(" \t x \r\n"), "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(id3::decodeTextFrame(c.data), c.expected) << c.name;
}

TEST(Id3v2, ExtendedHeaderAndUnsynchronisationFlag) {
    Bytes frames = id3Frame(3, "TIT2", id3Text("After ext"));
    // Version 2.3: size field excludes itself (6 + 4 bytes of extended header here).
    Bytes ext23 = be32(6) + Bytes{0, 0} + be32(0);
    // Flag 0x40 announces the extended header. Were the size taken to include itself, the walk
    // would start at offset 6, inside the zero bytes of the extended header, and find no frame.
    EXPECT_EQ(parseId3v2(id3Tag(3, ext23 + frames, 0x40)).title, "After ext");
    // Version 2.4: syncsafe size including itself.
    Bytes ext24 = syncsafe(6) + Bytes{1, 0};
    // Six covers the four size bytes, the flag count and one flag byte. Read the 2.3 way, the walk
    // would start at offset 10, behind the identifier TIT2.
    EXPECT_EQ(parseId3v2(id3Tag(4, ext24 + id3Frame(4, "TIT2", id3Text("After ext")), 0x40)).title, "After ext");
    // An extended header longer than the body ends the tag.
    EXPECT_EQ(parseId3v2(id3Tag(3, be32(9999) + frames, 0x40)).title, "");
    // A version 2.4 header flag unsynchronises every frame; text without 0xFF reads the same.
    EXPECT_EQ(parseId3v2(id3Tag(4, id3Frame(4, "TIT2", id3Text("Plain")), 0x80)).title, "Plain");
}

// Latin-1 text and picture bytes that need unsynchronisation: 0xFF before 0xE0 or more, and before 0.
const Bytes kSyncTitle = bytes("\xFF\xE9t\xE9 \xFF");
// The same title as the parser returns it: FF becomes C3 BF and E9 becomes C3 A9.
const std::string kSyncTitleUtf8 = "\xC3\xBF\xC3\xA9t\xC3\xA9 \xC3\xBF";
// FF E0 and FF 00 each gain a zero byte in between when encoded, while FF D8 stays as it is
// because D8 is below E0. The final FF tests the edge of the data.
const Bytes kSyncPicture = Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0xFF, 0x00, 0xFF};

TEST(Id3v2, WholeTagUnsynchronisationIsUndoneBeforeVersion4) {
    for (int version : {2, 3}) {
        SCOPED_TRACE(version);
        bool v2 = version == 2;
        // A PIC frame holds the encoding, a three-character format, the picture type and a
        // description, which is empty here and so just its zero byte.
        Bytes pictureData = v2 ? Bytes{0} + bytes("JPG") + Bytes{3, 0} + kSyncPicture : apic(3, kSyncPicture);
        Bytes frames = id3Frame(version, v2 ? "TT2" : "TIT2", Bytes{0} + kSyncTitle) +
                       id3Frame(version, v2 ? "PIC" : "APIC", pictureData) +
                       id3Frame(version, v2 ? "TP1" : "TPE1", id3Text("After the picture"));
        // The frames are encoded after their headers were made, so the frame sizes count the
        // original bytes. The parser has to decode the whole body before it walks the frames;
        // otherwise it would lose its place and miss the artist behind the picture.
        Bytes tag = id3Tag(version, unsynchronise(frames), 0x80);
        // Makes sure that encoding changed something, since the checks below would otherwise pass
        // without any decoding.
        ASSERT_NE(tag, id3Tag(version, frames, 0x80));
        TrackTags tags = parseId3v2(tag);
        EXPECT_EQ(tags.title, kSyncTitleUtf8);
        EXPECT_EQ(tags.artist, "After the picture");
        EXPECT_TRUE(tags.hasCover);
        EXPECT_EQ(parseId3v2Picture(tag), kSyncPicture);
    }
}

TEST(Id3v2, Version4FrameFormatFlags) {
    // Puts the four-byte data length in front of the content, where flag 0x01 announces it.
    auto withLength = [](const Bytes& data) { return syncsafe(std::uint32_t(data.size())) + data; };
    Bytes title = id3Text("Titel");
    Bytes artist = Bytes{0} + kSyncTitle;
    // The flags add up: 0x03 is a data length (0x01) plus unsynchronisation (0x02), and 0x09 is a
    // data length plus compression (0x08). Additions such as the length or the grouping byte must
    // be dropped before decoding, or their first byte would be read as the text encoding.
    Bytes frames = id3Frame(4, "TIT2", withLength(title), 0, 0x01) +                            // data-length indicator
                   id3Frame(4, "TPE1", withLength(unsynchronise(artist)), 0, 0x03) +           // and unsynchronised
                   id3Frame(4, "TALB", Bytes{7} + id3Text("Album"), 0, 0x40) +                  // grouping byte
                   id3Frame(4, "TPE2", withLength(bytes("x\x9c\x01\x02")), 0, 0x09) +          // compressed: skipped
                   id3Frame(4, "TCON", Bytes{1} + id3Text("Rock"), 0, 0x04) +                   // encrypted: skipped
                   id3Frame(4, "APIC", withLength(unsynchronise(apic(3, kSyncPicture))), 0, 0x03);
    Bytes tag = id3Tag(4, frames);
    TrackTags tags = parseId3v2(tag);
    EXPECT_EQ(tags.title, "Titel");
    EXPECT_EQ(tags.artist, kSyncTitleUtf8);
    EXPECT_EQ(tags.album, "Album");
    EXPECT_EQ(tags.albumArtist, "");
    EXPECT_EQ(tags.genre, "");
    EXPECT_TRUE(tags.hasCover);
    EXPECT_EQ(parseId3v2Picture(tag), kSyncPicture);
    // The header flag of version 2.4 unsynchronises every frame, flagged or not.
    Bytes all = id3Tag(4, id3Frame(4, "TIT2", unsynchronise(Bytes{0} + kSyncTitle)), 0x80);
    EXPECT_EQ(parseId3v2(all).title, kSyncTitleUtf8);
    // A frame too short for the additions its flags announce is skipped, the walk goes on.
    Bytes shortFrame = id3Tag(4, id3Frame(4, "TIT2", Bytes{0, 1}, 0, 0x01) + id3Frame(4, "TPE1", id3Text("Next")));
    EXPECT_EQ(parseId3v2(shortFrame).title, "");
    EXPECT_EQ(parseId3v2(shortFrame).artist, "Next");
}

TEST(Id3v2, Version3FrameFormatFlags) {
    // The bits mean other things than in version 2.4: 0x40 marks encryption here but a grouping
    // byte there, so the parser has to choose by version.
    Bytes frames = id3Frame(3, "TIT2", Bytes{0, 0, 0, 9} + bytes("x\x9c\x01"), 0, 0x80) +  // compressed: skipped
                   id3Frame(3, "TPE1", Bytes{1} + id3Text("Artist"), 0, 0x40) +             // encrypted: skipped
                   id3Frame(3, "TALB", Bytes{5} + id3Text("Album"), 0, 0x20);               // grouping byte
    TrackTags tags = parseId3v2(id3Tag(3, frames));
    EXPECT_EQ(tags.title, "");
    EXPECT_EQ(tags.artist, "");
    EXPECT_EQ(tags.album, "Album");
}

TEST(Id3v2, YearTakesTheFirstFrameWithFourDigits) {
    auto year = [](const Bytes& frames) { return parseId3v2(id3Tag(3, frames)).year; };
    // The order in the tag decides, not the identifier. "n/a" has no four digits and leaves the
    // year open for the next frame.
    EXPECT_EQ(year(id3Frame(3, "TYER", id3Text("1999")) + id3Frame(3, "TDRC", id3Text("2001-05-01"))), "1999");
    EXPECT_EQ(year(id3Frame(3, "TDRC", id3Text("2001-05-01")) + id3Frame(3, "TYER", id3Text("1999"))), "2001");
    EXPECT_EQ(year(id3Frame(3, "TYER", id3Text("n/a")) + id3Frame(3, "TDRC", id3Text("c. 1987"))), "1987");
}

TEST(Id3v2, UserTextGainsAndNumberUpdates) {
    Bytes key = utf16(u"replaygain_track_gain", false);
    Bytes value = utf16(u"-7.20 dB", false);
    // A TXXX frame holds a description, a terminator and a value. In UTF-16 the terminator is two
    // zero bytes, and both strings have their own byte order mark.
    Bytes txxx = Bytes{1, 0xFF, 0xFE} + key + Bytes{0, 0} + Bytes{0xFF, 0xFE} + value;
    Bytes album = Bytes{0} + bytes("REPLAYGAIN_ALBUM_GAIN") + Bytes{0} + bytes("-3.10 dB");
    // With no terminator there is no value, so this frame must not disturb the album gain read
    // before it. The R128 gain that follows must not replace it either.
    Bytes noTerminator = Bytes{0} + bytes("REPLAYGAIN_ALBUM_GAIN");
    Bytes r128 = Bytes{3} + bytes("R128_ALBUM_GAIN") + Bytes{0} + bytes("-512");
    TrackTags tags = parseId3v2(id3Tag(4, id3Frame(4, "TXXX", txxx) + id3Frame(4, "TXXX", album) +
                                              id3Frame(4, "TXXX", noTerminator) + id3Frame(4, "TXXX", r128) +
                                              id3Frame(4, "TRCK", id3Text("4/12")) + id3Frame(4, "TRCK", id3Text("5"))));
    ASSERT_TRUE(tags.trackGain);
    EXPECT_FLOAT_EQ(*tags.trackGain, -7.2f);
    ASSERT_TRUE(tags.albumGain);
    EXPECT_FLOAT_EQ(*tags.albumGain, -3.1f);
    // The second TRCK frame names no total, so it changes the track from 4 to 5 and leaves the
    // total at 12.
    EXPECT_EQ(tags.track, 5);
    EXPECT_EQ(tags.trackTotal, 12);
}

TEST(Id3v2, DamagedTagsKeepWhatCameBefore) {
    Bytes good = id3Frame(3, "TIT2", id3Text("Kept"));
    // The header claims 1000 bytes, far more than follow. The frame is dropped whole, not cut to
    // what is there.
    Bytes tooLong = bytes("TPE1") + be32(1000) + Bytes{0, 0} + id3Text("x");
    EXPECT_EQ(parseId3v2(id3Tag(3, good + tooLong)).title, "Kept");
    EXPECT_EQ(parseId3v2(id3Tag(3, good + tooLong)).artist, "");
    // A header size beyond the span: the span decides.
    Bytes cut = id3Tag(3, good);
    // Byte 9 is the lowest of the four syncsafe size bytes, so the header now claims 127 bytes,
    // more than the single short frame holds.
    cut[9] = 0x7F;
    EXPECT_EQ(parseId3v2(cut).title, "Kept");
    // Three bytes are too few for the ten-byte header; the next input is long enough but has the
    // wrong signature.
    EXPECT_EQ(parseId3v2(bytes("ID3")).title, "");
    EXPECT_EQ(parseId3v2(bytes("XYZ") + Bytes(20, 0)).title, "");
}

TEST(Id3v2, PicturesPreferTheFrontCover) {
    Bytes back = bytes("BACK");
    Bytes front = bytes("FRONT");
    // Returns the picture as a string, so that no picture compares equal to "" and a failure
    // prints readable text.
    auto picture = [](const Bytes& frames, int version = 3) {
        Bytes p = parseId3v2Picture(id3Tag(version, frames));
        return std::string(p.begin(), p.end());
    };
    EXPECT_EQ(picture(id3Frame(3, "APIC", apic(4, back)) + id3Frame(3, "APIC", apic(3, front))), "FRONT");
    EXPECT_EQ(picture(id3Frame(3, "APIC", apic(4, back))), "BACK");
    // Version 2.2 PIC frames: format of three characters.
    Bytes pic = Bytes{0} + bytes("PNG") + Bytes{3} + bytes("d") + Bytes{0} + front;
    EXPECT_EQ(picture(id3Frame(2, "PIC", pic), 2), "FRONT");
    // UTF-16 description ends at a double zero at an even distance.
    Bytes utf16Apic = Bytes{1} + bytes("image/png") + Bytes{0, 3} + Bytes{0x41, 0x00, 0x00, 0x00} + front;
    // The description bytes are 41 00 00 00. The first two zeros in a row start at offset 1,
    // across two units; stopping there would leave a stray zero in front of the picture. The real
    // terminator starts at offset 2.
    EXPECT_EQ(picture(id3Frame(4, "APIC", utf16Apic), 4), "FRONT");
    // Without a MIME terminator, or without picture bytes, there is no picture.
    EXPECT_EQ(picture(id3Frame(3, "APIC", Bytes{0} + bytes("image/png"))), "");
    EXPECT_EQ(picture(id3Frame(3, "APIC", apic(3, {}))), "");
    // The flag only says that a picture frame exists. This one has a single byte, so a set
    // hasCover does not promise that parseId3v2Picture returns anything.
    EXPECT_TRUE(parseId3v2(id3Tag(3, id3Frame(3, "APIC", Bytes{0}))).hasCover);
}

TEST(Id3v1, FieldsTrackAndGenre) {
    Bytes tail = bytes("TAG");
    // Pads a text with zeros to the fixed width of its field; a longer text would be cut.
    auto field = [](std::string_view text, std::size_t size) {
        Bytes b = bytes(text);
        b.resize(size, 0);
        return b;
    };
    // The parts add up to the fixed 128 bytes: 3 + 30 + 30 + 30 + 4 + 28 + 3. The last three are a
    // zero at 125, the track at 126 and the genre at 127.
    tail += field("Caf\xE9 ", 30) + field("Artist", 30) + field("Album", 30) + bytes("1987") + field("comment", 28) +
            Bytes{0, 7, 17};
    TrackTags tags = parseId3v1(tail);
    EXPECT_EQ(tags.title, "Caf\xC3\xA9");
    EXPECT_EQ(tags.artist, "Artist");
    EXPECT_EQ(tags.album, "Album");
    EXPECT_EQ(tags.year, "1987");
    EXPECT_EQ(tags.track, 7);
    EXPECT_EQ(tags.genre, "Rock");
    // Byte 126 is a track number only while byte 125 is zero; otherwise both belong to the
    // comment. Genre 255 means none.
    tail[125] = 'x';
    tail[127] = 255;
    tags = parseId3v1(tail);
    EXPECT_EQ(tags.track, 0);
    EXPECT_EQ(tags.genre, "");
}

TEST(Id3v24Builder, KeepsUnmanagedFramesOfAVersion23Tag) {
    Bytes comm = Bytes{0} + bytes("eng") + Bytes{0} + bytes("note");
    Bytes picture = apic(3, bytes("PICTURE"));
    // Four fates in one tag: COMM is kept but loses its 2.3 flags, TIT2 gives way to the new
    // title, APIC stays because no cover is passed, and the compressed GEOB frame is left out.
    Bytes old = id3Tag(3, id3Frame(3, "COMM", comm, 0x40, 0x00) + id3Frame(3, "TIT2", id3Text("Old")) +
                              id3Frame(3, "APIC", picture) + id3Frame(3, "GEOB", bytes("zip"), 0, 0x80));
    TrackTags tags;
    tags.title = "New";
    tags.track = 3;
    Bytes built = buildId3v24(old, tags, std::nullopt);
    // Kept frames come first in their old order, then the newly written ones. The comparison is
    // exact, so a change of this order fails here.
    Bytes expected = id3Tag(4, id3Frame(4, "COMM", comm) + id3Frame(4, "APIC", picture) +
                                   id3Frame(4, "TIT2", Bytes{3} + bytes("New")) + id3Frame(4, "TRCK", Bytes{3} + bytes("3")));
    EXPECT_EQ(built, expected);
    EXPECT_EQ(parseId3v2(built).title, "New");
}

TEST(Id3v24Builder, CoverHandling) {
    Bytes old = id3Tag(4, id3Frame(4, "APIC", apic(3, bytes("OLD"))) + id3Frame(4, "PRIV", bytes("p"), 0x00, 0x01));
    TrackTags none;
    // An engaged empty cover removes every picture and adds none; frame flags of 2.4 stay.
    EXPECT_EQ(buildId3v24(old, none, Bytes{}), id3Tag(4, id3Frame(4, "PRIV", bytes("p"), 0x00, 0x01)));
    // A new PNG cover replaces the old picture.
    Bytes png = Bytes{0x89} + bytes("PNG\r\n\x1a\n") + bytes("data");
    Bytes built = buildId3v24(old, none, png);
    EXPECT_EQ(parseId3v2Picture(built), png);
    // The picture must appear as one unbroken run, which shows that it is stored without
    // unsynchronisation.
    EXPECT_NE(std::search(built.begin(), built.end(), png.begin(), png.end()), built.end());
    Bytes oldPicture = bytes("OLD");
    EXPECT_EQ(std::search(built.begin(), built.end(), oldPicture.begin(), oldPicture.end()), built.end());
    // Data without the PNG signature is labelled image/jpeg. The bytes 0, 3, 0 end the MIME type,
    // mark a front cover and end an empty description.
    Bytes jpegFrame = id3Frame(4, "APIC", Bytes{0} + bytes("image/jpeg") + Bytes{0, 3, 0} + bytes("JPG"));
    EXPECT_EQ(buildId3v24({}, none, bytes("JPG")), id3Tag(4, jpegFrame));
}

TEST(Id3v24Builder, UnsynchronisedOrOtherVersionCarriesOnlyThePicture) {
    // Only the header flag says unsynchronised; the content has no 0xFF and reads the same either
    // way. COMM is lost, and the picture is written anew, so its type changes from 4 to 3.
    Bytes unsync = id3Tag(3, id3Frame(3, "COMM", bytes("c")) + id3Frame(3, "APIC", apic(4, bytes("PIC"))), 0x80);
    TrackTags tags;
    tags.artist = "A";
    Bytes expected = id3Tag(4, id3Frame(4, "APIC", Bytes{0} + bytes("image/jpeg") + Bytes{0, 3, 0} + bytes("PIC")) +
                                   id3Frame(4, "TPE1", Bytes{3} + bytes("A")));
    EXPECT_EQ(buildId3v24(unsync, tags, std::nullopt), expected);
    // This tag has no picture, so nothing is carried over. Its title goes too, because the text
    // fields come from tags alone.
    Bytes v22 = id3Tag(2, id3Frame(2, "TT2", id3Text("x")));
    EXPECT_EQ(buildId3v24(v22, tags, std::nullopt), id3Tag(4, id3Frame(4, "TPE1", Bytes{3} + bytes("A"))));
}

TEST(Id3v24Builder, NumberPairsAndAllFields) {
    // Without a number the total is dropped as well, since a total cannot stand alone.
    EXPECT_EQ(id3::numberPair(0, 5), "");
    EXPECT_EQ(id3::numberPair(3, 0), "3");
    EXPECT_EQ(id3::numberPair(3, 12), "3/12");
    TrackTags tags = everyWrittenField();
    TrackTags back = parseId3v2(buildId3v24({}, tags, std::nullopt));
    // Compares the whole struct. A field left at its default by the fixture would match even if
    // the builder never wrote it, so a newly written field needs a value there.
    EXPECT_EQ(back, tags);
}

}  // namespace
}  // namespace velm
