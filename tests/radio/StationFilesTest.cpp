// The stations file, station lists, tags and the directory's answers, on real files and texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "radio/DirectoryServers.h"
#include "radio/RadioDirectory.h"
#include "radio/StationPlaylist.h"
#include "radio/StationSearch.h"
#include "radio/StationsFile.h"
#include "support/TempDir.h"
#include "support/TinyValues.h"

namespace velm {
namespace {

using test::TempDir;

// Binary mode writes the bytes as given, which the cases with carriage returns and non-UTF-8 text
// rely on. The stream is a temporary, so it is closed when the statement ends and the file is
// complete before the next call reads it.
void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

Station named(std::string name, std::string url) {
    Station station;
    station.name = std::move(name);
    station.url = std::move(url);
    return station;
}

// Name, country and tag are strings and the last two values are both ints, so swapped arguments
// still compile. Keep the order when adding cases.
StationQuery query(std::string name, std::string country, std::string tag, int minBitrate, int order) {
    StationQuery q;
    q.name = std::move(name);
    q.countryCode = std::move(country);
    q.tag = std::move(tag);
    q.minBitrate = minBitrate;
    q.order = order;
    return q;
}

// Builds one line in the current twelve-cell form. Kind, name, url, country and tag fill cells one
// to five, so numbers has to bring the other seven, joined by six tabs: bitrate is cell 6,
// playCount cell 11 and lastPlayed cell 12. One tab fewer and the reader skips the line.
std::string line12(const std::string& kind, const std::string& url, const std::string& numbers = "0\t\t\t\t\t0\t0") {
    return kind + "\tName\t" + url + "\tDE\trock\t" + numbers + "\n";
}

// The round trip is not exact by design. Tab and backslash are written as two-character escapes
// and come back unchanged, while carriage return and line feed become spaces for good, because a
// raw line break would split the record. The time is stored as a whole number, so 100.6 returns as
// 101.
TEST(StationsFile, EscapedTextSurvivesSaveAndLoad) {
    TempDir dir;
    StationStore store;
    Station s;
    s.name = "A\tB\\C\rD\nE";
    s.url = "http://x/\\";
    s.lastPlayed = 100.6;
    s.bitrate = -1;
    store.favourites = {s};
    ASSERT_TRUE(saveStations(store, dir / "stations.tsv"));
    std::string text = test::readFile(dir / "stations.tsv");
    // Comparing the whole text pins the header, the column order and the empty cells. A change to
    // any of them makes files already saved read differently, even if save and load still agree
    // with each other.
    EXPECT_EQ(text, "#Velmoria-Stations 2\nS\tA\\tB\\\\C D E\thttp://x/\\\\\t\t\t-1\t\t\t\t\t0\t101\n");
    StationStore back = loadStations(dir / "stations.tsv");
    ASSERT_EQ(back.favourites.size(), 1u);
    EXPECT_EQ(back.favourites[0].name, "A\tB\\C D E");
    EXPECT_EQ(back.favourites[0].url, "http://x/\\");
    EXPECT_EQ(back.favourites[0].bitrate, -1);
    EXPECT_EQ(back.favourites[0].lastPlayed, 101);
}

TEST(StationsFile, LinesAreKeptOrSkippedAsTheirFormSays) {
    struct Case {
        std::string text;
        size_t favourites;
        size_t recent;
    } cases[] = {
        {"#Velmoria-Stations 2\n", 0, 0},
        {line12("S", "http://a"), 1, 0},
        {line12("R", "https://a"), 0, 1},
        {line12("S", "HTTP://a"), 0, 0},
        {line12("S", "ftp://a"), 0, 0},
        {line12("S", "http:/"), 0, 0},
        {line12("X", "http://a"), 0, 0},
        {line12("S ", "http://a"), 0, 0},
        {"S\tName\thttp://a\tDE\trock\t0\t\t\t\t\t0\n", 0, 0},  // 11 cells
        {"S\tName\thttp://a\tDE\trock\t0\t\t\t\t\t0\t0\textra\n", 1, 0},
        {line12("S", "http://a").insert(0, "\r\n") + "\r\n", 1, 0},
        {"  Old Name \t http://old \n", 1, 0},
        {std::string(line12("S", "http://a")).replace(line12("S", "http://a").size() - 1, 1, "\r\n"), 1, 0},
    };
    for (const Case& c : cases) {
        StationStore store = radio::readStations(c.text);
        EXPECT_EQ(store.favourites.size(), c.favourites) << c.text;
        EXPECT_EQ(store.recent.size(), c.recent) << c.text;
    }
    // The older form has its outer spaces trimmed from both cells, while the space inside the name
    // stays.
    StationStore old = radio::readStations("  Old Name \t http://old \n");
    EXPECT_EQ(old.favourites[0].name, "Old Name");
    EXPECT_EQ(old.favourites[0].url, "http://old");
    // The name cell ends in a single backslash followed by a real tab. Cells must be split at tabs
    // before escapes are resolved, otherwise the backslash would swallow the separator and the
    // line would come out one cell short. A backslash with nothing after it stays as it is.
    EXPECT_EQ(radio::readStations("S\tN\\\thttp://a\t\t\t0\t\t\t\t\t0\t0\n").favourites.at(0).name, "N\\");
}

// Number cells are read leniently: leading space, a plus sign and trailing text are accepted, so "
// +64kbit" gives 64, and text without digits or an empty cell gives 0. Integers too large for int
// stop at INT_MAX or INT_MIN instead of wrapping. Negative play counts are kept.
TEST(StationsFile, NumberCellsSaturateAndNonFiniteTimesReadZero) {
    struct Case {
        std::string numbers;  // bitrate ... playCount, lastPlayed
        int bitrate;
        int playCount;
        double lastPlayed;
    } cases[] = {
        {"128\t\t\t\t\t3\t1700000000", 128, 3, 1700000000},
        {" +64kbit\t\t\t\t\t-2\t12.5x", 64, -2, 12.5},
        {"99999999999999\t\t\t\t\t-99999999999999\tnan", INT_MAX, INT_MIN, 0},
        {"abc\t\t\t\t\t\tinf", 0, 0, 0},
        {"0\t\t\t\t\t0\t1e999", 0, 0, 0},
    };
    for (const Case& c : cases) {
        StationStore store = radio::readStations(line12("S", "http://a", c.numbers));
        ASSERT_EQ(store.favourites.size(), 1u) << c.numbers;
        EXPECT_EQ(store.favourites[0].bitrate, c.bitrate) << c.numbers;
        EXPECT_EQ(store.favourites[0].playCount, c.playCount) << c.numbers;
        // Exact comparison of doubles works here because 1700000000, 12.5 and 0 have exact binary
        // forms. The 12.5 also shows that reading keeps a fraction, although saving rounds it
        // away.
        EXPECT_EQ(store.favourites[0].lastPlayed, c.lastPlayed) << c.numbers;
    }
}

TEST(StationsFile, RecentListIsCutToTwenty) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 25; ++i) text += line12("R", "http://r/" + std::to_string(i));
    writeText(dir / "stations.tsv", text);
    StationStore store = loadStations(dir / "stations.tsv");
    ASSERT_EQ(store.recent.size(), 20u);
    EXPECT_EQ(store.recent[19].url, "http://r/19");
    ASSERT_TRUE(saveStations(store, dir / "stations.tsv"));
    EXPECT_EQ(loadStations(dir / "stations.tsv").recent.size(), 20u);
}

TEST(StationsFile, MissingOrOddFilesGiveAnEmptyStoreAndFailedSavesKeepTheOld) {
    TempDir dir;
    EXPECT_TRUE(loadStations(dir / "none.tsv").favourites.empty());
    EXPECT_TRUE(loadStations(dir.path()).favourites.empty());
    // Nothing opens the write end of this FIFO, so a plain blocking open for reading would wait
    // forever and the test would hang instead of failing.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_TRUE(loadStations(dir / "fifo").favourites.empty());  // a FIFO must not block the reader

    StationStore store;
    store.favourites.push_back(named("A", "http://a"));
    writeText(dir / "blocker", "x");  // a file where the folder should be
    EXPECT_FALSE(saveStations(store, dir / "blocker" / "stations.tsv"));

    ASSERT_TRUE(saveStations(store, dir / "stations.tsv"));
    // Without write permission on the folder no file can be created, renamed or removed in it, but
    // the existing file can still be read. The good save has to come first, so that there is an
    // old file to keep.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    store.favourites.clear();
    bool saved = saveStations(store, dir / "stations.tsv");
    // Permission is given back before the checks, because nothing in the folder could be deleted
    // without it and an assertion may leave the test early.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    // Root is not held back by permission bits, so the save may succeed there and failure is
    // demanded just of other users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(saved);
    }
    // The store is empty by now, so one favourite in the file proves that the failed save left the
    // earlier content untouched. After a successful save the file would rightly hold none.
    if (!saved) {
        EXPECT_EQ(loadStations(dir / "stations.tsv").favourites.size(), 1u);
    }
    // The three entries are the FIFO, blocker and stations.tsv.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);  // no temporary left
}

TEST(StationPlaylist, M3uAndPlsGiveStationsOnceInOrder) {
    // A name from #EXTINF waits for the next entry line: other comments leave it pending, but an
    // entry uses it up even when that entry is a local path. An empty or missing name falls back
    // to the url. #EXTINF is case-sensitive, File and Title keys are not. Stations follow the
    // order of their File lines, not their numbers, and a repeated Title overwrites the earlier
    // one. For a repeated url the first station wins, across both formats. Latin-1 names are
    // turned into UTF-8.
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, std::string>> stations;  // name, url
    } cases[] = {
        {"#EXTM3U\r\n#EXTINF:-1, Eins \r\nhttp://a\r\n", {{"Eins", "http://a"}}},
        {"#EXTINF:-1,\nhttp://a\n#EXTINF:-1\nhttp://b\n", {{"http://a", "http://a"}, {"http://b", "http://b"}}},
        {"#EXTINF:-1,N\n#comment\nhttp://a\n", {{"N", "http://a"}}},
        {"#EXTINF:-1,N\nlocal.mp3\nhttp://a\n", {{"http://a", "http://a"}}},
        {"#EXTINF:-1,N\nhttp://a\nhttp://b\n", {{"N", "http://a"}, {"http://b", "http://b"}}},
        {"#extinf:-1,N\nhttp://a\n", {{"http://a", "http://a"}}},
        {"#EXTINF:-1,N\nhttp://a\n#EXTINF:-1,M\nhttp://a\nFile1=http://a\n", {{"N", "http://a"}}},
        {"[playlist]\nFile2=http://b\nTitle2=Zwei\nfile1=http://a\nTITLE1=Eins\nNumberOfEntries=2\n",
         {{"Zwei", "http://b"}, {"Eins", "http://a"}}},
        {"File1=http://a\nTitle1=X\nTitle1=Y\nFile2=http://b\nFile3=rel/x\nFile4=rtsp://c\n",
         {{"Y", "http://a"}, {"http://b", "http://b"}}},
        {"#EXTINF:-1,Gr\xfc\xdf\nhttp://a\n", {{"Gr\xc3\xbc\xc3\x9f", "http://a"}}},
        {"\xef\xbb\xbfhttp://a\n", {}},
    };
    for (const Case& c : cases) {
        std::vector<Station> got = parseStationPlaylist(c.text);
        // The size has to be asserted before the loop, which would otherwise index past the end of
        // the expected list.
        ASSERT_EQ(got.size(), c.stations.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, c.stations[i].first) << c.text;
            EXPECT_EQ(got[i].url, c.stations[i].second) << c.text;
        }
    }
}

TEST(StationPlaylist, ExportReimportsWithoutExtraStations) {
    std::vector<Station> stations = {named("Eins", "http://a"),
                                     named("Zwei\r\n#EXTINF:-1,Evil\nhttp://evil", "http://b"),
                                     named("Drei", "http://c\nhttp://evil")};
    // Line breaks in a name become spaces, one per character, so \r\n leaves two and the rest of
    // the name stays on its #EXTINF line. A url with a line break cannot be repaired that way, so
    // its station is left out entirely.
    std::string m3u = writeStationM3u(stations);
    EXPECT_EQ(m3u, "#EXTM3U\n#EXTINF:-1,Eins\nhttp://a\n#EXTINF:-1,Zwei  #EXTINF:-1,Evil http://evil\nhttp://b\n");
    std::vector<Station> back = parseStationPlaylist(m3u);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].url, "http://b");
    EXPECT_EQ(writeStationM3u({}), "#EXTM3U\n");
}

TEST(StationPlaylist, OnlyRegularFilesOfAtMost16MiBAreImported) {
    TempDir dir;
    writeText(dir / "list.m3u", "http://a\n");
    ASSERT_TRUE(readStationPlaylistFile(dir / "list.m3u"));
    EXPECT_EQ(readStationPlaylistFile(dir / "list.m3u")->size(), 1u);
    ASSERT_EQ(::mkfifo((dir / "fifo.m3u").c_str(), 0600), 0);
    EXPECT_FALSE(readStationPlaylistFile(dir / "fifo.m3u"));
    EXPECT_FALSE(readStationPlaylistFile(dir.path()));
    // Growing the file fills it with zero bytes and leaves the playlist line at its start, so the
    // size alone causes the refusal. One byte above the limit is enough, and the file is refused
    // whole rather than read in part.
    std::filesystem::resize_file(dir / "list.m3u", kStationPlaylistLimit + 1);
    EXPECT_FALSE(readStationPlaylistFile(dir / "list.m3u"));
}

TEST(StationPlaylist, TagsAreTrimmedLoweredAndUnique) {
    // Duplicates are compared after lowering, so ROCK falls to the earlier Rock, and the order of
    // first appearance stays. Lowering covers ASCII letters, which is why Ä keeps its case.
    EXPECT_EQ(splitStationTags(" Rock , pop,,ROCK,Ärger "), (std::vector<std::string>{"rock", "pop", "Ärger"}));
    EXPECT_TRUE(splitStationTags("").empty());
}

// A null pointer and an empty text differ: both give the built-in servers, but clicks are reported
// just for null. A non-empty value replaces the whole list, is taken unchanged with its trailing
// slash, and switches click reports off.
TEST(DirectoryServers, TheVariableDecidesTheServersAndClicks) {
    radio::DirectoryServers unset = radio::directoryServersFor(nullptr);
    EXPECT_EQ(unset.bases, radio::kDirectoryServers);
    EXPECT_TRUE(unset.reportClicks);
    radio::DirectoryServers empty = radio::directoryServersFor("");
    EXPECT_EQ(empty.bases, radio::kDirectoryServers);
    EXPECT_FALSE(empty.reportClicks);
    radio::DirectoryServers own = radio::directoryServersFor("http://127.0.0.1:9/");
    EXPECT_EQ(own.bases, std::vector<std::string>{"http://127.0.0.1:9/"});
    EXPECT_FALSE(own.reportClicks);
    ASSERT_EQ(radio::kDirectoryServers.size(), 4u);
    for (const std::string& base : radio::kDirectoryServers) EXPECT_TRUE(base.starts_with("https://")) << base;
}

TEST(DirectoryAnswers, CountriesAreMergedRenamedAndSorted) {
    // Entries are merged by code, so DE counts 700 + 3 + 10 = 710. The code fr is accepted in
    // lower case, the three-letter DEU and the bare number 3 are skipped. With true, known codes
    // get German names, while QQ keeps its own name, trimmed. Sorting goes by name: Q has the
    // largest count, capped at INT_MAX, and still comes last.
    auto list = radio::readCountryAnswer(
        R"([{"iso_3166_1":"fr","name":"France","stationcount":10},{"iso_3166_1":"DE","name":"Germany","stationcount":700},
            {"iso_3166_1":"DE","name":"X","stationcount":3},{"iso_3166_1":"DE","name":"Y","stationcount":10},
            {"iso_3166_1":"QQ","name":" Q ","stationcount":1e300},{"iso_3166_1":"DEU","name":"Z","stationcount":9},3])",
        true);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].code, "DE");
    EXPECT_EQ((*list)[0].name, "Deutschland");
    EXPECT_EQ((*list)[0].count, 710);
    EXPECT_EQ((*list)[1].name, "Frankreich");
    EXPECT_EQ((*list)[2].name, "Q");
    EXPECT_EQ((*list)[2].count, INT_MAX);
    EXPECT_EQ(radio::readCountryAnswer(R"([{"iso_3166_1":"FR","name":"France","stationcount":10}])", false)->at(0).name,
              "France");
    EXPECT_FALSE(radio::readCountryAnswer("{}", true));
    // Bytes that are no UTF-8: no answer of the directory, the lists stay as they are.
    EXPECT_FALSE(radio::readCountryAnswer("[{\"iso_3166_1\":\"FR\",\"name\":\"Fran\xe7" "e\",\"stationcount\":10}]",
                                          false));
    EXPECT_FALSE(radio::readGenreAnswer("[{\"name\":\"Gem\xfctlich\",\"stationcount\":40}]"));

    // DE, AT and CH lead the list, ahead of the alphabetical part. Ägypten ends it because the
    // first UTF-8 byte of Ä is greater than that of an ASCII letter, which fits a comparison by
    // bytes.
    std::vector<DirectoryEntry> builtIn = radio::builtInCountries();
    ASSERT_EQ(builtIn.size(), 50u);
    EXPECT_EQ(builtIn[0].code, "DE");
    EXPECT_EQ(builtIn[1].code, "AT");
    EXPECT_EQ(builtIn[2].code, "CH");
    EXPECT_EQ(builtIn[3].name, "Argentinien");
    EXPECT_EQ(builtIn.back().name, "Ägypten");
}

TEST(DirectoryAnswers, GenresAreFilteredCutAndSorted) {
    // Thirty stations are the minimum, so few with 29 goes and ok30 stays. The entries radio, pp
    // and the 25-letter name are dropped in spite of high counts. The code is the lower-case form,
    // the name the one with a capital.
    auto list = radio::readGenreAnswer(
        R"([{"name":"Jazz","stationcount":40},{"name":"jazz","stationcount":40},{"name":"radio","stationcount":9000},
            {"name":"pp","stationcount":900},{"name":"abcdefghijklmnopqrstuvwxy","stationcount":900},
            {"name":"few","stationcount":29},{"name":"ok30","stationcount":30}])");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].code, "jazz");
    EXPECT_EQ((*list)[0].name, "Jazz");
    EXPECT_EQ((*list)[1].code, "jazz");
    EXPECT_EQ((*list)[2].code, "ok30");
    std::string many = "[";
    for (int i = 0; i < 400; ++i) many += (i ? "," : "") + std::string("{\"name\":\"tag") + std::to_string(1000 + i) +
                                          "\",\"stationcount\":" + std::to_string(100 + i) + "}";
    // Counts run from 100 to 499, rising with the tag number. The 150 largest belong to tag1250 to
    // tag1399, and those are then sorted by name. Sorting by name before the cut would put tag1000
    // in front.
    list = radio::readGenreAnswer(many + "]");
    ASSERT_EQ(list->size(), 150u);
    EXPECT_EQ(list->front().code, "tag1250");
    EXPECT_EQ(list->back().code, "tag1399");
    std::vector<DirectoryEntry> genres = radio::builtInGenres();
    ASSERT_EQ(genres.size(), 29u);
    EXPECT_EQ(genres[0].name, "80s");
    EXPECT_EQ(genres[10].name, "Hip-hop");
}

TEST(DirectoryAnswers, SearchResultsKeepPlayableMp3StationsOnce) {
    // The url comes from url_resolved, or from url when the former is empty or not a string, as
    // for Zwei and Sechs. Other codecs, relative urls, blank names, repeated urls and non-objects
    // are dropped, which leaves three. The codec is compared without regard to case. Bitrates lose
    // their fraction and are capped at INT_MAX, and one sent as text reads as 0.
    std::vector<Station> got = *radio::readStationAnswer(R"([
        {"name":" Eins ","url_resolved":"http://a","codec":"mp3","bitrate":128.9,"countrycode":"DE","tags":"rock",
         "stationuuid":"u1","favicon":"f","homepage":"h"},
        {"name":"Zwei","url_resolved":"","url":"https://b","codec":"MP3","bitrate":1e12},
        {"name":"Drei","url_resolved":"http://c","codec":"AAC"},
        {"name":"Vier","url_resolved":"/rel","codec":"MP3"},
        {"name":"   ","url_resolved":"http://d","codec":"MP3"},
        {"name":"Fünf","url_resolved":"http://a","codec":"MP3"},
        {"name":"Sechs","url_resolved":7,"url":"http://e","codec":"MP3","bitrate":"128"},
        "text"])");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].name, "Eins");
    EXPECT_EQ(got[0].bitrate, 128);
    EXPECT_EQ(got[0].uuid, "u1");
    EXPECT_EQ(got[0].homepage, "h");
    EXPECT_EQ(got[1].url, "https://b");
    EXPECT_EQ(got[1].bitrate, INT_MAX);
    EXPECT_EQ(got[2].url, "http://e");
    EXPECT_EQ(got[2].bitrate, 0);
    EXPECT_FALSE(radio::readStationAnswer("{\"a\":1}"));
    EXPECT_FALSE(radio::readStationAnswer("[{\"name\":\"Caf\xe9\",\"url\":\"http://c\",\"codec\":\"MP3\"}]"));
    // An empty array is a valid answer without stations. Callers can tell it from an unusable
    // answer, which gives no value at all.
    ASSERT_TRUE(radio::readStationAnswer("[]"));
    EXPECT_TRUE(radio::readStationAnswer("[]")->empty());
}

// A station object as the directory sends it, with all of its members.
std::string directoryStation(int i) {
    // Doubled braces stand for literal ones, and {0} reuses the single argument throughout.
    // {0:012x} pads the index to twelve hex digits, so 26 ends an id with 00000000001a and the ids
    // differ from station to station.
    return fmt::format(
        R"({{"changeuuid":"0c1f2e3d-4b5a-6978-8a9b-{0:012x}","stationuuid":"7e1f2e3d-4b5a-6978-8a9b-{0:012x}",)"
        R"("serveruuid":null,"name":"Station {0} Radio","url":"http://stream.example/{0}",)"
        R"("url_resolved":"http://stream.example/{0}/live.mp3","homepage":"https://station{0}.example/",)"
        R"("favicon":"https://station{0}.example/favicon.png","tags":"pop,rock,80s,news","country":"Germany",)"
        R"("countrycode":"DE","iso_3166_2":null,"state":"Berlin","language":"german","languagecodes":"de",)"
        R"("votes":{0},"lastchangetime":"2024-01-01 00:00:00","lastchangetime_iso8601":"2024-01-01T00:00:00Z",)"
        R"("codec":"MP3","bitrate":128,"hls":0,"lastcheckok":1,"lastchecktime":"2024-01-01 00:00:00",)"
        R"("lastchecktime_iso8601":"2024-01-01T00:00:00Z","lastcheckoktime":"2024-01-01 00:00:00",)"
        R"("lastcheckoktime_iso8601":"2024-01-01T00:00:00Z","lastlocalchecktime":"2024-01-01 00:00:00",)"
        R"("lastlocalchecktime_iso8601":"2024-01-01T00:00:00Z","clicktimestamp":"2024-01-01 00:00:00",)"
        R"("clicktimestamp_iso8601":"2024-01-01T00:00:00Z","clickcount":{0},"clicktrend":3,"ssl_error":0,)"
        R"("geo_lat":52.52,"geo_long":13.4,"geo_distance":null,"has_extended_info":false}})",
        i);
}

// The longest real answers of the directory are read whole; answers of tiny values at the byte limit
// of the route are no answer, refused after a small multiple of the values a real one has.
TEST(DirectoryAnswers, FullAnswersAreReadAndTinyValuesRefused) {
    std::string stations = "[";
    // 120 is the limit that the search path asks for, so this is a full page of results. The urls
    // differ by index, otherwise the stations would be dropped as repeats.
    for (int i = 0; i < 120; ++i) stations += (i ? "," : "") + directoryStation(i);
    ASSERT_EQ(radio::readStationAnswer(stations + "]")->size(), 120u);
    std::string countries = "[";
    // The two letters count in base 26: 27 gives BB and 299 gives LN. The codes have to be
    // distinct, because countries with the same code are merged and the size would fall below 300.
    for (int i = 0; i < 300; ++i)
        countries += fmt::format(R"({}{{"name":"Land {}","iso_3166_1":"{}{}","iso_3166_2":"X","stationcount":{}}})",
                                 i ? "," : "", i, static_cast<char>('A' + i / 26 % 26), static_cast<char>('A' + i % 26), 10 + i);
    EXPECT_EQ(radio::readCountryAnswer(countries + "]", false)->size(), 300u);
    std::string tags = "[";
    for (int i = 0; i < 400; ++i) tags += fmt::format(R"({}{{"name":"tag{}","stationcount":{}}})", i ? "," : "", 1000 + i, 100 + i);
    EXPECT_EQ(radio::readGenreAnswer(tags + "]")->size(), 150u);

    for (const std::size_t bytes : {std::size_t{2} << 20, std::size_t{4} << 20}) {
        for (const test::TinyValueAnswer& hostile : test::tinyValueAnswers(bytes, false)) {
            // The trace adds the body's name and size to a failure message, which would otherwise
            // not tell which round of the loops failed.
            SCOPED_TRACE(hostile.name + " of " + std::to_string(bytes) + " bytes");
            EXPECT_FALSE(radio::readStationAnswer(hostile.body));
            EXPECT_FALSE(radio::readCountryAnswer(hostile.body, true));
            EXPECT_FALSE(radio::readGenreAnswer(hostile.body));
        }
    }
}

TEST(DirectoryAnswers, SearchPathsCarryTheQuery) {
    const std::string route = "/json/stations/search?codec=MP3&hidebroken=true&limit=120";
    // Order 0, 1 and 2 select clicks, name and bitrate, and name is the one not reversed. Order 5
    // is outside these and adds no order parameter, so the later cases show one filter by itself.
    // A bitrate of 0 and a blank name add nothing. Spaces and & inside values are percent-encoded,
    // as a raw & would start a new parameter.
    struct Case {
        StationQuery query;
        std::string suffix;
    } cases[] = {
        {query("", "", "", 0, 0), "&order=clickcount&reverse=true"},
        {query("", "", "", 0, 1), "&order=name"},
        {query("", "", "", 0, 2), "&order=bitrate&reverse=true"},
        {query("", "", "", 128, 5), "&bitrateMin=128"},
        {query(" A & B ", "", "", 0, 5), "&name=A%20%26%20B"},
        {query("   ", "", "", 0, 5), ""},
        {query("", " DE", " rock ", 0, 5), "&countrycode=%20DE&tag=rock"},
    };
    for (const Case& c : cases) EXPECT_EQ(radio::searchPath(c.query), route + c.suffix);
}

}  // namespace
}  // namespace velm
