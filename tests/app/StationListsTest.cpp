// The shell's side of the stations: importing and exporting station lists the way it carries out the
// dialogs' results (real M3U and PLS files, odd files in their place, the favourites written out and
// read back), and the playing station's tags as the director's genre.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "app/InterfaceRequests.h"
#include "app/ModeChange.h"
#include "app/StationLists.h"
#include "playback/MediaController.h"
#include "radio/StationPlaylist.h"
#include "support/TempDir.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Binary mode keeps the line ends as given, which matters for the CRLF lists. The temporary stream
// closes at the end of the statement, so the text is in the file before anything reads it.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class StationLists : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the controller is made, and to a loopback address, so that the cases do not
        // depend on a public service.
        setenv("VELMORIA_RADIO_API", "http://127.0.0.1:9", 1);
        media = std::make_unique<MediaController>(data.path(), PlayerOutput::Offline);
    }

    TempDir data{"velm_lists_data"};
    TempDir files{"velm_lists"};
    // Declared last and so destroyed first, while its data folder still exists.
    std::unique_ptr<MediaController> media;
};

TEST_F(StationLists, ImportCountsTheNewStationsOfEveryFile) {
    Station known;
    known.name = "Schon da";
    known.url = "http://127.0.0.1/known";
    known.group = "Alt";
    // The station is not a favourite yet, so the toggle adds it.
    media->toggleFavorite(known);

    // Four addresses, of which one is already a favourite: three new stations.
    write(files / "a.m3u",
          "#EXTM3U\r\n#EXTINF:-1,Eins\r\nhttp://127.0.0.1/1\r\n#EXTINF:-1,Zwei\r\nhttp://127.0.0.1/2\r\n"
          "http://127.0.0.1/known\r\nhttp://127.0.0.1/3\r\n");
    // Three addresses, of which /1 already came with the first list: two new ones, five in all.
    write(files / "b.pls",
          "[playlist]\nFile1=http://127.0.0.1/4\nTitle1=Vier\nFile2=http://127.0.0.1/1\nFile3=http://127.0.0.1/5\n"
          "NumberOfEntries=3\n");
    mkfifo((files / "fifo.m3u").c_str(), 0600);  // would block a plain read for ever
    fs::create_directory(files / "folder.m3u");
    {
        // The inner scope closes the stream before the import starts. The file holds a valid
        // address line and then 16 * 1024 * 1024 bytes of '#', so it ends up just above 16 MiB;
        // its station must not be counted.
        std::ofstream huge(files / "huge.m3u", std::ios::binary);
        huge << "http://127.0.0.1/huge\n";
        huge << std::string(16u << 20, '#');
    }

    const auto start = std::chrono::steady_clock::now();
    // The files that give nothing stand between the two good lists, so the import has to carry on
    // past each of them to reach b.pls.
    const std::string toast =
        importStationLists(*media,
                           {files / "a.m3u", files / "fifo.m3u", files / "missing.m3u", files / "folder.m3u",
                            files / "huge.m3u", files / "b.pls"},
                           "Urlaub");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(toast, "5 Sender importiert");
    // One known station, three from the first list and two from the second.
    ASSERT_EQ(media->stations.favourites.size(), 6u);
    // The known station is in the imported list too, but keeps its own group instead of taking
    // "Urlaub".
    EXPECT_EQ(media->stations.favourites[0].group, "Alt");
    EXPECT_EQ(media->stations.favourites[1].name, "Eins");
    EXPECT_EQ(media->stations.favourites[1].group, "Urlaub");
    // Stations are appended in file order: the known one at 0, the first list at 1 to 3, the
    // second from 4.
    EXPECT_EQ(media->stations.favourites[4].url, "http://127.0.0.1/4");
    EXPECT_EQ(media->stations.favourites[5].url, "http://127.0.0.1/5");
    EXPECT_FALSE(media->stationsDirty) << "the import is written at once";

    // All four addresses are favourites by now, so a repeated import adds nothing.
    EXPECT_EQ(importStationLists(*media, {files / "a.m3u"}, ""), "0 Sender importiert");
    EXPECT_EQ(importStationLists(*media, {}, "x"), "") << "a cancelled dialog shows nothing";
}

TEST_F(StationLists, ExportWritesTheFavouritesOrReportsTheFailure) {
    Station a;
    // Written as it is, the second half of this name would stand on a line of its own and be read
    // back as another station.
    a.name = "Zeile\r\nhttp://127.0.0.1/eingeschmuggelt";
    a.url = "http://127.0.0.1/a";
    Station b;
    b.name = "B";
    b.url = "http://127.0.0.1/b\nhttp://127.0.0.1/c";  // an address with a line break is left out
    Station c;
    c.name = "C";
    c.url = "http://127.0.0.1/c";
    media->importStations({a, b, c}, "");

    write(files / "out.m3u", "old content that is replaced");
    // Only the first path is written, whatever else the dialog returns.
    EXPECT_EQ(exportStationList(*media, {files / "out.m3u", files / "second.m3u"}), "Senderliste gespeichert");
    EXPECT_FALSE(fs::exists(files / "second.m3u"));
    const std::optional<std::vector<Station>> back = readStationPlaylistFile(files / "out.m3u");
    // Stops here when the file cannot be read, as the checks below dereference the list.
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0].url, a.url);
    // Carriage return and line feed each became a space, hence the two spaces.
    EXPECT_EQ((*back)[0].name, "Zeile  http://127.0.0.1/eingeschmuggelt");
    EXPECT_EQ((*back)[1].url, c.url);

    // Exported and imported into another program's favourites: the same stations.
    TempDir otherData{"velm_lists_other"};
    // A data folder of its own, so this controller starts without favourites and both stations
    // count as new.
    MediaController other(otherData.path(), PlayerOutput::Offline);
    EXPECT_EQ(importStationLists(other, {files / "out.m3u"}, ""), "2 Sender importiert");

    write(files / "blocker", "x");
    // "blocker" is a regular file, so nothing can be created below it and the export has to report
    // the failure.
    EXPECT_EQ(exportStationList(*media, {files / "blocker" / "out.m3u"}), "Speichern fehlgeschlagen");
    EXPECT_EQ(exportStationList(*media, {}), "");
    // The two entries are out.m3u and blocker.
    EXPECT_EQ(std::distance(fs::directory_iterator(files.path()), {}), 2) << "no temporary file is left";
}

// The shell's dialog results by purpose: two lists into a group, then the favourites out.
TEST_F(StationLists, DialogResultsImportIntoTheGroupAndExportTheFavourites) {
    write(files / "one.m3u", "#EXTM3U\n#EXTINF:-1,Eins\nhttp://127.0.0.1/1\n#EXTINF:-1,Zwei\nhttp://127.0.0.1/2\n");
    // Four addresses, the last one already in the first list: 2 + 3 = 5 new stations.
    write(files / "two.m3u", "http://127.0.0.1/3\nhttp://127.0.0.1/4\nhttp://127.0.0.1/5\nhttp://127.0.0.1/1\n");
    EXPECT_EQ(carryOutStationDialog(DialogPurpose::ImportStations, *media, {files / "one.m3u", files / "two.m3u"},
                                    "Jazz"),
              "5 Sender importiert");
    ASSERT_EQ(media->stations.favourites.size(), 5u);
    // The last new station comes from the second file, so the group reaches beyond the first list.
    EXPECT_EQ(media->stations.favourites[4].group, "Jazz");

    // The group text only matters for an import; here it must not change what is written.
    EXPECT_EQ(carryOutStationDialog(DialogPurpose::ExportStations, *media, {files / "out.m3u"}, "ignored"),
              "Senderliste gespeichert");
    const std::optional<std::vector<Station>> back = readStationPlaylistFile(files / "out.m3u");
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 5u);
    EXPECT_EQ((*back)[1].name, "Zwei");
    EXPECT_EQ((*back)[4].url, "http://127.0.0.1/5");

    // A readable station list on purpose: only the purpose, not the content of the file, keeps it
    // from being imported.
    EXPECT_EQ(carryOutStationDialog(DialogPurpose::Queue, *media, {files / "one.m3u"}, ""), "");
    EXPECT_EQ(media->stations.favourites.size(), 5u) << "other purposes leave the stations alone";
}

TEST_F(StationLists, TheDirectorHearsThePlayingStationsTags) {
    EXPECT_EQ(playingGenre(*media), "");
    Station station;
    station.name = "Jazzwelle";
    station.url = "http://127.0.0.1:9/jazz";
    station.tags = "jazz,swing";
    // The stream need not connect for this: the genre is expected as soon as the station is the
    // current one.
    media->playStation(station);
    EXPECT_EQ(playingGenre(*media), "jazz,swing");
    // The genre is read from the current station at each call, so it is gone together with the
    // station.
    media->currentStation.reset();
    EXPECT_EQ(playingGenre(*media), "");
}

}  // namespace
}  // namespace velm
