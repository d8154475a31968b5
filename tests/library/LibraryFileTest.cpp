/*
 * Checks the text form of the library file in both directions: the escaping of cells, the
 * formatting of numbers, and parsing and writing whole files. The text starts with a header naming
 * the format, followed by F lines for folders, T lines for tracks and G lines for the gains of the
 * track just before. The helpers build T lines that a test then shortens, lengthens or fills with
 * bad numbers. A damaged line or number costs only itself, never the rest of the file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/LibraryFile.h"

namespace velm {
namespace {

constexpr const char* kHeader = "#Velmoria-Library 2\n";

// A T line with the given cells after "T" (path first), joined by TABs.
std::string trackLine(const std::vector<std::string>& cells) {
    // The cells are joined as given, without escaping, so a test can write exactly the bytes it
    // wants parsed.
    std::string line = "T";
    for (const std::string& cell : cells) line += "\t" + cell;
    return line + "\n";
}

// Eighteen cells, which with the leading "T" make the 19 a valid line needs. After the path come
// mtime, size, added, playCount, lastPlayed, duration, hasCover, the track and disc numbers with
// their totals, year, genre, title, artist, album and album artist.
std::vector<std::string> fullCells(const std::string& path) {
    return {path, "1700000000123456789", "4096", "1700000000.5", "3", "1700000100.25", "215.5", "1",
            "2", "12", "1", "2", "1999", "Pop", "Title", "Artist", "Album", "Album Artist"};
}

TEST(LibraryFile, EscapeAndUnescape) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"}, {"a\tb", "a\\tb"}, {"line\nbreak", "line\\nbreak"}, {"cr\r", "cr\\r"}, {"back\\slash", "back\\\\slash"},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(escapeCell(text), escaped);
        EXPECT_EQ(unescapeCell(escaped), text);
    }
    // A backslash at the very end has nothing to escape and stays.
    EXPECT_EQ(unescapeCell("end\\"), "end\\");
    // An unknown escape loses its backslash and keeps the letter, so \x becomes x; the doubled
    // backslash after it becomes one.
    EXPECT_EQ(unescapeCell("\\x\\\\"), "x\\");
}

TEST(LibraryFile, FormatDouble) {
    // Fifteen significant digits: 1700000000.123456 has ten before the point, which leaves five
    // after it, rounded to .12346. The float -7.3f shows its true value as a double.
    const std::vector<std::pair<double, std::string>> cases = {
        {2.5, "2.5"}, {0, "0"}, {1e16, "1e+16"}, {static_cast<double>(-7.3f), "-7.30000019073486"},
        {1700000000.123456, "1700000000.12346"}, {215.0, "215"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(formatDouble(value), text);
}

TEST(LibraryFile, ReadsTracksGainsAndFolders) {
    // A G line holds track gain, album gain and measured gain. An empty cell means no value, which
    // is different from a gain of 0.
    const std::string text = std::string(kHeader) + "F\t/music\\twith tab\n" + trackLine(fullCells("/music/a.mp3")) +
                             "G\t\t\t-6.5\n" + trackLine(fullCells("/music/b.mp3")) + "G\t-7.3\t-8\t\n";
    const LibraryFileContent content = parseLibraryFile(text);
    ASSERT_EQ(content.folders.size(), 1u);
    EXPECT_EQ(content.folders[0], "/music\twith tab");
    ASSERT_EQ(content.tracks.size(), 2u);
    const LibraryTrack& a = content.tracks[0];
    EXPECT_EQ(a.path, "/music/a.mp3");
    // Nanoseconds at this size exceed what a double holds exactly, so the cell has to be parsed as
    // an integer.
    EXPECT_EQ(a.mtime, 1700000000123456789);
    EXPECT_EQ(a.size, 4096u);
    EXPECT_DOUBLE_EQ(a.added, 1700000000.5);
    EXPECT_EQ(a.playCount, 3);
    EXPECT_DOUBLE_EQ(a.lastPlayed, 1700000100.25);
    EXPECT_DOUBLE_EQ(a.tags.duration, 215.5);
    EXPECT_TRUE(a.tags.hasCover);
    EXPECT_EQ(a.tags.track, 2);
    EXPECT_EQ(a.tags.trackTotal, 12);
    EXPECT_EQ(a.tags.disc, 1);
    EXPECT_EQ(a.tags.discTotal, 2);
    EXPECT_EQ(a.tags.year, "1999");
    EXPECT_EQ(a.tags.genre, "Pop");
    EXPECT_EQ(a.tags.title, "Title");
    EXPECT_EQ(a.tags.artist, "Artist");
    EXPECT_EQ(a.tags.album, "Album");
    EXPECT_EQ(a.tags.albumArtist, "Album Artist");
    EXPECT_FALSE(a.tags.trackGain);
    EXPECT_FALSE(a.tags.albumGain);
    EXPECT_EQ(a.measuredGain, -6.5f);
    const LibraryTrack& b = content.tracks[1];
    EXPECT_EQ(b.tags.trackGain, -7.3f);
    EXPECT_EQ(b.tags.albumGain, -8.0f);
    EXPECT_FALSE(b.measuredGain);
}

// A G line belongs to the T line right before it: after a skipped one it changes nothing.
TEST(LibraryFile, DamagedLinesAreSkippedOneByOne) {
    // One cell too few and one too many; the names count the leading "T" as well.
    std::vector<std::string> short18 = fullCells("/m/short.mp3");
    short18.pop_back();
    std::vector<std::string> long20 = fullCells("/m/long.mp3");
    long20.push_back("extra");
    const std::string text = std::string(kHeader) + trackLine(fullCells("/m/good.mp3")) + "G\t-1\t-2\t-3\n" +
                             trackLine(short18) + "G\t-9\t-9\t-9\n" + trackLine(long20) + "G\t-9\t-9\t-9\n" +
                             "F\n" + "F\t/a\t/b\n" + "X\tsomething\n" + "G\t1\t2\n" + "\n" + "t\t/m/lower.mp3\n";
    const LibraryFileContent content = parseLibraryFile(text);
    ASSERT_EQ(content.tracks.size(), 1u);
    // Had the skipped T lines left the good track current, the -9 gains after them would have
    // replaced these values.
    EXPECT_EQ(content.tracks[0].tags.trackGain, -1.0f);
    EXPECT_EQ(content.tracks[0].tags.albumGain, -2.0f);
    EXPECT_EQ(content.tracks[0].measuredGain, -3.0f);
    // An F line needs exactly one path: neither the one without a path nor the one with two adds a
    // folder.
    EXPECT_TRUE(content.folders.empty());
    // A G line before any track is ignored too.
    EXPECT_TRUE(parseLibraryFile(std::string(kHeader) + "G\t1\t2\t3\n").tracks.empty());
}

TEST(LibraryFile, NumbersNeverOverflow) {
    std::vector<std::string> cells = fullCells("/m/x.mp3");
    cells[1] = "99999999999999999999999";   // mtime
    // Must become 0 instead of wrapping round to a huge unsigned size.
    cells[2] = "-5";                        // size
    cells[3] = "1e999";                     // added
    // One more than a 32-bit signed integer can hold.
    cells[4] = "2147483648";                // playCount
    cells[5] = "nan";                       // lastPlayed
    cells[6] = " +12.5abc";                 // duration: a leading number
    cells[7] = "true";                      // hasCover
    cells[8] = "7/12";                      // track
    cells[9] = "x";
    const LibraryFileContent content =
        parseLibraryFile(std::string(kHeader) + trackLine(cells) + "G\t1e300\tjunk\t-inf\n");
    ASSERT_EQ(content.tracks.size(), 1u);
    const LibraryTrack& t = content.tracks[0];
    EXPECT_EQ(t.mtime, 0);
    EXPECT_EQ(t.size, 0u);
    EXPECT_EQ(t.added, 0);
    EXPECT_EQ(t.playCount, 0);
    EXPECT_EQ(t.lastPlayed, 0);
    EXPECT_DOUBLE_EQ(t.tags.duration, 12.5);
    EXPECT_FALSE(t.tags.hasCover);
    EXPECT_EQ(t.tags.track, 7);
    // The total comes from its own cell, here "x", and not from the 12 in "7/12".
    EXPECT_EQ(t.tags.trackTotal, 0);
    // 1e300 fits a double but not a float and counts as no gain, while "junk" and "-inf" below
    // read as a gain of 0.
    EXPECT_FALSE(t.tags.trackGain);
    EXPECT_EQ(t.tags.albumGain, 0.0f);
    EXPECT_EQ(t.measuredGain, 0.0f);
}

TEST(LibraryFile, OlderFormatForcesARereadButKeepsTheRest) {
    const std::string text = "#Velmoria-Library 1\nF\t/music\n" + trackLine(fullCells("/music/a.mp3")) + "G\t\t\t-4\n";
    const LibraryFileContent content = parseLibraryFile(text);
    ASSERT_EQ(content.tracks.size(), 1u);
    // An mtime of 0 does not match the file's real time, so the next scan reads its tags again.
    // Play count, gain and folders are kept.
    EXPECT_EQ(content.tracks[0].mtime, 0);
    EXPECT_EQ(content.tracks[0].playCount, 3);
    EXPECT_EQ(content.tracks[0].measuredGain, -4.0f);
    EXPECT_EQ(content.folders.size(), 1u);
    EXPECT_EQ(parseLibraryFile(trackLine(fullCells("/a.mp3"))).tracks.at(0).mtime, 0);  // no header at all
}

TEST(LibraryFile, WrittenTextReadsBackTheSame) {
    // Filled with the hard cases: separators and backslashes in the text, a negative time, the
    // largest size and play count, and a gain with no exact decimal form.
    LibraryTrack track;
    track.path = "/music/line\nbreak\\and\ttab.flac";
    track.tags.title = "Tab\there, line\nthere, back\\slash, cr\r";
    track.tags.artist = "Artist";
    track.tags.year = "2001";
    track.tags.duration = 201.25;
    track.tags.hasCover = true;
    track.tags.track = 3;
    track.tags.trackGain = -7.3f;
    track.mtime = -5;
    track.size = 18446744073709551615ULL;
    track.added = 1700000000.25;
    track.playCount = 2147483647;
    track.measuredGain = 1.5f;
    LibraryTrack plain;
    plain.path = "/music/plain.mp3";
    const std::vector<std::filesystem::path> folders = {"/music", "/other\tfolder"};
    const std::string text = formatLibraryFile(folders, {plain, track});
    // Cuts the text after the line of the plain track: eleven zeros for its number cells and six
    // empty text cells. The tracks keep the order they were passed in.
    EXPECT_EQ(text.substr(0, text.find('\n', text.find("plain.mp3"))),
              "#Velmoria-Library 2\nF\t/music\nF\t/other\\tfolder\nT\t/music/plain.mp3\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0"
              "\t\t\t\t\t\t");
    EXPECT_NE(text.find("\nG\t\t\t\n"), std::string::npos);  // a G line also with three empty cells
    const LibraryFileContent content = parseLibraryFile(text);
    EXPECT_EQ(content.folders, folders);
    ASSERT_EQ(content.tracks.size(), 2u);
    EXPECT_EQ(content.tracks[0], plain);
    EXPECT_EQ(content.tracks[1], track);
    // Writing the parsed content again gives the same bytes, so repeated loading and saving does
    // not make values drift.
    EXPECT_EQ(formatLibraryFile(content.folders, content.tracks), text);
}

}  // namespace
}  // namespace velm
