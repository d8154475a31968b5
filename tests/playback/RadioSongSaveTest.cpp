// Saving the heard radio song: real MP3 bytes encoded at test time, files in a temporary folder, the
// tag read back with the library's reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "library/TagReader.h"
#include "playback/RadioSongSave.h"
#include "radio/StationFixture.h"
#include "support/TempDir.h"

namespace velm {
namespace {

using test::TempDir;

// Six seconds of a 440 Hz tone as MP3, encoded once in a folder of its own.
RadioStream::Recording recording(const TempDir&, std::string title) {
    // The static local is encoded on the first call and shared by later ones in the process; each
    // caller gets its own copy of the bytes and may shorten or retitle it freely.
    static const std::string mp3 = [] {
        TempDir work("velm_song");
        return test::encodeSong(work, 44100, 128, 440, 6);
    }();
    RadioStream::Recording song;
    song.bytes.assign(mp3.begin(), mp3.end());
    song.title = std::move(title);
    song.startCaptured = true;
    return song;
}

TEST(RadioSongSave, TheFileHoldsTheTagAndThenTheStreamBytes) {
    TempDir dir;
    // Only the first " - " separates artist from title; the second stays in the title, which gives
    // "Artist" and "Song - Part" below.
    RadioStream::Recording song = recording(dir, "Artist - Song - Part");
    ASSERT_GE(song.bytes.size(), 65536u);
    // Neither folder exists yet, so the save has to create both levels.
    RadioSongSaveResult saved = saveRadioSong(song, "Testwelle", radio::firstStationTag("rock,pop"), dir / "a" / "b");
    ASSERT_TRUE(saved.ok) << saved.message;
    EXPECT_EQ(saved.path, (dir / "a" / "b" / "Artist - Song - Part.mp3").string());
    EXPECT_EQ(saved.message, "Gespeichert: Artist - Song - Part");
    TrackTags tags = readTags(saved.path);
    EXPECT_EQ(tags.artist, "Artist");
    EXPECT_EQ(tags.title, "Song - Part");
    EXPECT_EQ(tags.album, "Testwelle");
    EXPECT_EQ(tags.genre, "rock");
    std::string file = test::readFile(saved.path);
    ASSERT_GT(file.size(), song.bytes.size());
    // The tail of the file must equal the recording byte for byte; what comes before it is the
    // tag.
    EXPECT_EQ(file.substr(file.size() - song.bytes.size()), std::string(song.bytes.begin(), song.bytes.end()));
}

TEST(RadioSongSave, NamesAreSafeCappedAndNeverReplaceAFile) {
    struct Case {
        std::string artist, title, base;
    } cases[] = {
        {"AC/DC", "T.N.T.", "AC_DC - T.N.T"},
        {"", "...", "Radio"},
        {"", "a<b>c:d\"e\\f|g?h*i\tj", "a_b_c_d_e_f_g_h_i_j"},
        {"", std::string(199, 'x') + "ü", std::string(199, 'x')},
        {"", std::string(300, 'y'), std::string(200, 'y')},
    };
    // The base is capped at 200 bytes without splitting a character: 199 x plus the two-byte ü
    // make 201, so the whole ü goes and 199 remain. A slash becomes an underscore, trailing dots
    // go, and a title with nothing left falls back to "Radio".
    for (const Case& c : cases) EXPECT_EQ(radio::songFileBase(c.artist, c.title), c.base) << c.title;

    TempDir dir;
    RadioStream::Recording song = recording(dir, "X");
    song.startCaptured = false;
    RadioSongSaveResult first = saveRadioSong(song, "", "", dir.path());
    EXPECT_EQ(first.path, (dir / "X.mp3").string());
    EXPECT_EQ(first.message, "Gespeichert: X (Anfang fehlt – lief schon vor dem Einschalten)");
    EXPECT_EQ(saveRadioSong(song, "", "", dir.path()).path, (dir / "X (2).mp3").string());
    song.startCaptured = true;
    song.stillRunning = true;
    RadioSongSaveResult third = saveRadioSong(song, "", "", dir.path());
    EXPECT_EQ(third.path, (dir / "X (3).mp3").string());
    EXPECT_EQ(third.message, "Gespeichert: X (bis jetzt – der Titel läuft noch)");
    // X.mp3, X (2) and X (3) exist already; filling 4 to 99 uses up the numbers, so the next save
    // must fail rather than overwrite the last one.
    for (int n = 4; n <= 99; ++n) std::ofstream(dir / ("X (" + std::to_string(n) + ").mp3")) << "keep";
    RadioSongSaveResult full = saveRadioSong(song, "", "", dir.path());
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.message, "Speichern fehlgeschlagen");
    EXPECT_EQ(test::readFile(dir / "X (99).mp3"), "keep");

    RadioStream::Recording longTitle = recording(dir, std::string(400, 'z'));
    RadioSongSaveResult capped = saveRadioSong(longTitle, "", "", dir.path());
    ASSERT_TRUE(capped.ok);
    EXPECT_EQ(std::filesystem::path(capped.path).filename().string(), std::string(200, 'z') + ".mp3");
    EXPECT_LE(capped.message.size(), 255u);
}

TEST(RadioSongSave, RefusalsAndFailedWritesLeaveNoFile) {
    TempDir dir;
    RadioStream::Recording song = recording(dir, "");
    EXPECT_EQ(saveRadioSong(song, "", "", dir.path()).message, "Noch nichts zum Speichern – der Titel läuft gerade erst.");
    song.title = "Y";
    RadioStream::Recording tooShort = song;
    // One byte under the 65536 that the first test demands of its recording.
    tooShort.bytes.resize(65535);
    EXPECT_FALSE(saveRadioSong(tooShort, "", "", dir.path()).ok);
    std::ofstream(dir / "file") << "x";
    EXPECT_EQ(saveRadioSong(song, "", "", dir / "file").message, "Speichern fehlgeschlagen");
    // The one entry is the plain file made above, so neither the refusals nor the failed write
    // left anything behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace velm
