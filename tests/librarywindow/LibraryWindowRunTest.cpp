// The program on the test display with a real library: about 20 files made by sox and lame, tagged by
// ffmpeg and metaflac (two discs, a compilation, an untagged file), opened in each library view with
// "--library". The screenshots are written to the build folder for a person to look at; the test
// checks regions only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ProgramRunner.h"
#include "app/ScreenshotRun.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

struct Song {
    const char* file;
    const char* title;
    const char* artist;
    const char* album;
    const char* albumArtist;
    const char* year;
    const char* genre;
    int track;
    int disc;
};

// MP3s tagged by ffmpeg with an embedded cover, FLACs by metaflac without one, one FLAC without tags.
// One ffmpeg process writes every tagged MP3 (an output per song): a start of ffmpeg costs more than
// the copy it makes.
bool makeLibrary(const fs::path& folder) {
    const Song songs[] = {
        {"Aurora/Northern/01.mp3", "Dawn Chorus", "Aurora Lane", "Northern Lights", "", "2001", "Rock", 1, 1},
        {"Aurora/Northern/02.mp3", "Cold Harbour", "Aurora Lane", "Northern Lights", "", "2001", "Rock", 2, 1},
        {"Aurora/Northern/03.mp3", "Pale Fire", "Aurora Lane", "Northern Lights", "", "2001", "Rock", 3, 1},
        {"Aurora/Northern/2-01.mp3", "Second Sun", "Aurora Lane", "Northern Lights", "", "2001", "Rock", 1, 2},
        {"Aurora/Northern/2-02.mp3", "Last Light", "Aurora Lane", "Northern Lights", "", "2001", "Rock", 2, 2},
        {"Aurora/Tides/01.mp3", "Undertow", "Aurora Lane", "Tides", "", "2004", "Rock", 1, 1},
        {"Aurora/Tides/02.mp3", "Salt", "Aurora Lane", "Tides", "", "2004", "Rock", 2, 1},
        {"Comp/01.mp3", "Summer Rain", "Bruno Sky", "Sunny Hits", "Various Artists", "2010", "Pop", 1, 1},
        {"Comp/02.mp3", "Paper Boats", "Clara Moon", "Sunny Hits", "Various Artists", "2010", "Pop", 2, 1},
        {"Comp/03.mp3", "Harbour Song", "Aurora Lane", "Sunny Hits", "Various Artists", "2010", "Pop", 3, 1},
        {"Comp/04.mp3", "Neon", "Dexter Ray", "Sunny Hits", "Various Artists", "2010", "Electronic", 4, 1},
        {"Clara/01.mp3", "Moonwalk", "Clara Moon", "Quiet Nights", "", "2015", "Jazz", 1, 1},
        {"Clara/02.mp3", "Velvet", "Clara Moon", "Quiet Nights", "", "2015", "Jazz", 2, 1},
        {"Clara/03.mp3", "Blue Hour", "Clara Moon", "Quiet Nights", "", "", "Jazz", 3, 1},
        {"Dexter/01.flac", "Circuit", "Dexter Ray", "Voltage", "", "2019", "Electronic", 1, 1},
        {"Dexter/02.flac", "Spark", "Dexter Ray", "Voltage", "", "2019", "Electronic", 2, 1},
        {"Dexter/03.flac", "Grid", "Dexter Ray", "Voltage", "", "2019", "Electronic", 3, 1},
        {"Dexter/04.flac", "Pulse", "Dexter Ray", "Voltage", "", "2019", "Electronic", 4, 1},
    };
    const fs::path wav = folder / "tone.wav";
    const fs::path cover = folder / "cover.png";
    if (!shell("ffmpeg -loglevel error -y -f lavfi -i color=c=0x3366aa:s=64x64 -frames:v 1 " + quoted(cover))) {
        return false;
    }
    std::string inputs = " -i " + quoted(cover);
    std::string outputs;
    int n = 0;
    int mp3s = 0;
    for (const Song& song : songs) {
        const fs::path target = folder / "music" / song.file;
        fs::create_directories(target.parent_path());
        const int seconds = 2 + n++ % 4;
        if (!shell("sox -n -r 44100 -c 2 " + quoted(wav) + " synth " + std::to_string(seconds) + " sine " +
                   std::to_string(220 + 20 * n) + " vol 0.1")) {
            return false;
        }
        if (target.extension() == ".flac") {
            if (!shell("sox " + quoted(wav) + " " + quoted(target)) ||
                !shell(std::string("metaflac --set-tag=TITLE='") + song.title + "' --set-tag=ARTIST='" + song.artist +
                       "' --set-tag=ALBUM='" + song.album + "' --set-tag=DATE=" + song.year + " --set-tag=GENRE=" +
                       song.genre + " --set-tag=TRACKNUMBER=" + std::to_string(song.track) + " " + quoted(target))) {
                return false;
            }
            continue;
        }
        const fs::path raw = folder / ("raw" + std::to_string(++mp3s) + ".mp3");
        if (!shell("lame --quiet " + quoted(wav) + " " + quoted(raw))) return false;
        inputs += " -i " + quoted(raw);
        outputs += " -map " + std::to_string(mp3s) + ":a -map 0:v -c copy -id3v2_version 3 -metadata title='" +
                   song.title + "' -metadata artist='" + song.artist + "' -metadata album='" + song.album +
                   "' -metadata album_artist='" + song.albumArtist + "' -metadata date='" + song.year +
                   "' -metadata genre='" + song.genre + "' -metadata track=" + std::to_string(song.track) +
                   " -metadata disc=" + std::to_string(song.disc) + " " + quoted(target);
    }
    return shell("ffmpeg -loglevel error -y" + inputs + outputs) &&
           shell("sox -n -r 44100 -c 2 " + quoted(folder / "music" / "untagged.flac") + " synth 3 sine 330 vol 0.1");
}

// Share of the pixels in the rectangle that are bright interface text (the palette's text colours).
double textShare(const DecodedImage& image, int x0, int y0, int x1, int y1) {
    return test::sharePixels(image, {x0, y0, x1, y1}, [](int r, int g, int b) { return r > 140 && g > 140 && b > 160; });
}

class LibraryWindowRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new test::TempDir("libwinrun");
        made = makeLibrary(folder->path());
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }

    DecodedImage shot(const std::string& view, std::vector<std::string> extra = {}, std::string name = {}) {
        if (name.empty()) name = view;
        test::ProgramRunner program(folder->path() / ("run-" + name));
        program.isolate();
        program.environment["LANG"] = "de_DE.UTF-8";
        const fs::path png = fs::path(velm::test::binaryDir()) / "tests" / "librarywindow" / ("library-" + name + ".png");
        std::vector<std::string> arguments = {"--fresh", "--lang", "de", "--music-folder", (folder->path() / "music").string(),
                                              "--library", view, "--frames", "30"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return test::runForScreenshot(program, arguments, png);
    }

    static test::TempDir* folder;
    static bool made;
};

test::TempDir* LibraryWindowRun::folder = nullptr;
bool LibraryWindowRun::made = false;

TEST_F(LibraryWindowRun, EveryViewDrawsItsPage) {
    ASSERT_TRUE(made) << "sox, lame, ffmpeg or metaflac failed";
    const DecodedImage full = shot("full");
    ASSERT_GT(full.width, 900);
    ASSERT_GT(full.height, 600);
    // Table area right of the sidebar: rows of text; the sidebar: its view names.
    const double fullTable = textShare(full, 270, 190, full.width - 80, 600);
    EXPECT_GT(fullTable, 0.01);
    EXPECT_GT(textShare(full, 60, 150, 250, 450), 0.005);

    const DecodedImage artists = shot("artists");
    EXPECT_GT(textShare(artists, 270, 190, 490, 400), 0.005);  // the artist list

    // An empty queue shows one line of text where the full view has a table.
    const DecodedImage emptyQueue = shot("queue");
    EXPECT_LT(textShare(emptyQueue, 270, 220, emptyQueue.width - 80, 600), fullTable / 4);
    const fs::path music = folder->path() / "music";
    const DecodedImage queue = shot("queue", {"--play", (music / "Clara").string()});
    EXPECT_GT(textShare(queue, 270, 190, queue.width - 80, 300), textShare(emptyQueue, 270, 190, queue.width - 80, 300));

    // Incomplete: the FLACs (no cover), the track without a year and the untagged file; rows end early.
    const DecodedImage incomplete = shot("incomplete");
    EXPECT_GT(textShare(incomplete, 270, 190, incomplete.width - 80, 260), 0.005);
    EXPECT_LT(textShare(incomplete, 270, 380, incomplete.width - 80, 600), textShare(full, 270, 380, full.width - 80, 600) / 4);
    shot("albums");
}

// "--album-lookup" on a folder of two MP3s and a FLAC against a loopback MusicBrainz and Cover Art
// Archive: the dialog alone, at "Ausgabe wählen, Zuordnung prüfen, speichern." (library-album-lookup.png).
TEST_F(LibraryWindowRun, AlbumLookupOfAFolderReachesTheMatchedRelease) {
    ASSERT_TRUE(made) << "sox, lame, ffmpeg or metaflac failed";
    const fs::path album = folder->path() / "lookup";
    fs::create_directories(album);
    fs::copy_file(folder->path() / "music" / "Aurora" / "Tides" / "01.mp3", album / "01 Undertow.mp3");
    fs::copy_file(folder->path() / "music" / "Aurora" / "Tides" / "02.mp3", album / "02 Salt.mp3");
    fs::copy_file(folder->path() / "music" / "Dexter" / "01.flac", album / "03 Extra.flac");
    const std::string id = "0c1f2e3d-4b5a-6978-8a9b-0c1d2e3f4a5b";
    test::LoopbackServer server([&id](const test::ReceivedRequest& request) {
        if (request.path == "/ws/2/release") {
            return test::answer(200, "application/json", R"({"releases":[{"id":")" + id +
                R"(","title":"Tides","artist-credit":[{"name":"Aurora Lane"}],"track-count":2,"score":100,
                "date":"2004-03-01","country":"DE","media":[{"format":"CD"}]}]})");
        }
        if (request.path.starts_with("/ws/2/release/")) {
            return test::answer(200, "application/json", R"({"id":")" + id +
                R"(","title":"Tides","date":"2004","artist-credit":[{"name":"Aurora Lane"}],"media":[{"position":1,
                "tracks":[{"position":1,"title":"Undertow","length":2000},{"position":2,"title":"Salt","length":3000}]}]})");
        }
        return test::answer(404, "text/plain", "none");
    });
    test::ProgramRunner program(folder->path() / "run-album-lookup");
    program.isolate();
    program.environment["VELMORIA_MUSICBRAINZ_API"] = server.url("");
    program.environment["VELMORIA_COVERART_API"] = server.url("/caa");
    const fs::path png = fs::path(velm::test::binaryDir()) / "tests" / "librarywindow" / "library-album-lookup.png";
    const test::Outcome outcome = program.run(
        {"--fresh", "--lang", "de", "--album-lookup", album.string(), "--frames", "150", "--screenshot", png.string()});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    std::vector<std::string> paths;
    for (const test::ReceivedRequest& request : server.requests()) paths.push_back(request.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/ws/2/release", "/ws/2/release/" + id}));
    const DecodedImage image = test::readPicture(png);
    ASSERT_GT(image.width, 900);
    // The table's rows right of the dialog's centre: the files beside their release tracks.
    EXPECT_GT(textShare(image, image.width / 2 - 100, image.height / 2 - 200, image.width / 2 + 460,
                        image.height / 2 - 110), 0.005);
}

// "--edit-tags FILE" opens the tag editor on that file in front of the library window.
TEST_F(LibraryWindowRun, EditTagsOpensTheEditorOnTheFile) {
    ASSERT_TRUE(made) << "sox, lame, ffmpeg or metaflac failed";
    const DecodedImage full = shot("full");
    const DecodedImage edit = shot("full", {"--edit-tags", (folder->path() / "music" / "Clara" / "01.mp3").string()}, "edit-tags");
    ASSERT_EQ(edit.width, full.width);
    // The editor's labels column, left in the centred dialog: text where the library shows its sidebar's edge.
    const int left = (edit.width - 860) / 2;
    const int top = (edit.height - 640) / 2;
    EXPECT_GT(textShare(edit, left + 16, top + 60, left + 130, top + 330), 0.01);
    EXPECT_NE(textShare(edit, left + 16, top + 60, left + 130, top + 330), textShare(full, left + 16, top + 60, left + 130, top + 330));
}

}  // namespace
}  // namespace velm
