// The radio views of the library window in the program on the test display, in German and English:
// "--library stations" over a private data folder seeded with a stations file (favourites in groups,
// a recent list) and on a fresh start without favourites, and "--library radiosearch" against a
// loopback station directory given by VELMORIA_RADIO_API, whose request log fixes the search. The
// screenshots are written to the build folder for a person to look at (radio-*.png); the test checks
// regions only, above the media bar and whether or not the interface has faded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/ProgramRunner.h"
#include "render/Image.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

// The logos' colours, far from the interface's palette so a logo is told from text and frames.
constexpr std::uint8_t kRed[3] = {235, 40, 30};
constexpr std::uint8_t kGreen[3] = {30, 215, 60};

std::string solidPng(const fs::path& folder, const std::string& name, const std::uint8_t (&rgb)[3]) {
    std::vector<std::uint8_t> pixels(64 * 64 * 4, 255);
    for (std::size_t p = 0; p < pixels.size(); p += 4) std::copy(rgb, rgb + 3, pixels.begin() + static_cast<std::ptrdiff_t>(p));
    const fs::path file = folder / name;
    if (!writePng(file, 64, 64, pixels)) return {};
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A region of the screenshot and whether one pixel counts.
struct Region {
    int x0, y0, x1, y1;
};

template <typename Test>
double share(const DecodedImage& image, Region r, Test test) {
    int hits = 0;
    int total = 0;
    for (int y = std::max(r.y0, 0); y < r.y1 && y < image.height; ++y) {
        for (int x = std::max(r.x0, 0); x < r.x1 && x < image.width; ++x) {
            const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
            hits += test(p) ? 1 : 0;
            ++total;
        }
    }
    return total > 0 ? static_cast<double>(hits) / total : 0;
}

// Bright interface text (the palette's text colours).
bool text(const std::uint8_t* p) { return p[0] > 140 && p[1] > 140 && p[2] > 160; }
// A logo's pixel, rounded corners and the style's alpha allowed for.
bool red(const std::uint8_t* p) { return p[0] > 180 && p[1] < 90 && p[2] < 90; }
bool green(const std::uint8_t* p) { return p[1] > 160 && p[0] < 90 && p[2] < 110; }

class RadioRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new test::TempDir("radiorun");
        redLogo = new std::string(solidPng(folder->path(), "red.png", kRed));
        greenLogo = new std::string(solidPng(folder->path(), "green.png", kGreen));
    }
    static void TearDownTestSuite() {
        delete redLogo;
        delete greenLogo;
        delete folder;
        folder = nullptr;
    }

    // The station directory and the stations' logos: a PNG, an HTML page in place of a logo, a 404.
    test::Reply directory(const test::ReceivedRequest& request) const {
        if (request.path == "/logo/red.png") return test::answer(200, "image/png", *redLogo);
        if (request.path == "/logo/green.png") return test::answer(200, "image/png", *greenLogo);
        if (request.path == "/logo/page.html") {
            return test::answer(200, "text/html", "<html><body>Kein Bild</body></html>");
        }
        if (request.path == "/json/countries") {
            return test::answer(200, "application/json",
                                R"([{"name":"Germany","iso_3166_1":"DE","stationcount":4000},)"
                                R"({"name":"Austria","iso_3166_1":"AT","stationcount":600},)"
                                R"({"name":"France","iso_3166_1":"FR","stationcount":2000}])");
        }
        if (request.path == "/json/tags") {
            return test::answer(200, "application/json",
                                R"([{"name":"jazz","stationcount":900},{"name":"rock","stationcount":2000}])");
        }
        if (request.path == "/json/stations/search") {
            const std::string logo = server.url("/logo/");
            std::string stations = "[";
            for (int i = 0; i < 12; ++i) {
                const char* file = i % 4 == 0 ? "red.png" : i % 4 == 1 ? "green.png" : i % 4 == 2 ? "page.html" : "gone.png";
                if (i > 0) stations += ",";
                stations += R"({"name":"Sender )" + std::to_string(i + 1) + (i == 3 ? R"( %s ##x")" : R"(")") +
                            R"(,"url_resolved":"http://127.0.0.1:9/s)" + std::to_string(i) +
                            R"(","codec":"MP3","countrycode":"DE","bitrate":128,"tags":"pop,rock","favicon":")" +
                            logo + file + R"("})";
            }
            return test::answer(200, "application/json", stations + "]");
        }
        return test::answer(404, "text/plain", "none");
    }

    // The program on `view` in `language`, over the seeded data folder or a fresh start.
    DecodedImage shot(const std::string& name, const std::string& view, const std::string& language, bool seeded) {
        const fs::path root = folder->path() / ("run-" + name);
        test::ProgramRunner program(root);
        fs::create_directories(root / "tmp");
        program.environment["TMPDIR"] = (root / "tmp").string();
        program.environment["XDG_RUNTIME_DIR"] = (root / "tmp").string();
        program.environment["PULSE_SERVER"] = "unix:" + (folder->path() / "no-pulse").string();
        program.environment["VELMORIA_RADIO_API"] = server.url("");  // never the public directory
        std::vector<std::string> arguments;
        if (seeded) {
            fs::create_directories(program.configDir());
            std::ofstream(program.configDir() / "stations.tsv", std::ios::binary) << stationsFile();
        } else {
            arguments.push_back("--fresh");
        }
        const fs::path png = fs::path(velm::test::binaryDir()) / "tests" / "librarywindow" / ("radio-" + name + ".png");
        fs::remove(png);
        arguments.insert(arguments.end(), {"--lang", language, "--library", view, "--frames", "120", "--screenshot",
                                           png.string()});
        const test::Outcome outcome = program.run(arguments);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        const std::string bytes = test::readFile(png);
        return decodeImage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    }

    // Favourites in the groups b, A, a and none, known and unknown country codes, tags, play counts,
    // one never heard, a 700-byte address; two recently heard stations.
    std::string stationsFile() const {
        const std::string logo = server.url("/logo/");
        const std::string longAddress = "http://127.0.0.1:9/" + std::string(681, 'a');
        std::string file = "#Velmoria-Stations 2\n";
        auto line = [&file](char kind, const std::string& name, const std::string& url, const char* country,
                            const char* tags, int bitrate, const std::string& favicon, const char* group, int plays,
                            const char* last) {
            file += std::string(1, kind) + "\t" + name + "\t" + url + "\t" + country + "\t" + tags + "\t" +
                    std::to_string(bitrate) + "\t\t" + favicon + "\t\t" + group + "\t" + std::to_string(plays) +
                    "\t" + last + "\n";
        };
        line('S', "Jazz Welle", "http://127.0.0.1:9/jazz", "DE", "jazz, smooth", 128, logo + "red.png", "b", 12,
             "1765000000");
        line('S', "Nachrichten Nord", "http://127.0.0.1:9/news", "XY", "news", 64, logo + "page.html", "A", 3,
             "1764000000");
        line('S', "Klassik Eins", "http://127.0.0.1:9/klassik", "AT", "classical", 192, logo + "gone.png", "a", 0, "0");
        line('S', "Rock Antenne", "http://127.0.0.1:9/rock", "", "rock,pop", 0, "ftp://127.0.0.1/logo.png", "", 7,
             "1763000000");
        line('S', "Lange Adresse", longAddress, "FR", "", 320, logo + "green.png", "A", 1, "1762000000");
        line('R', "Jazz Welle", "http://127.0.0.1:9/jazz", "DE", "jazz, smooth", 128, logo + "red.png", "", 12,
             "1765000000");
        line('R', "Radio Eins", "http://127.0.0.1:9/eins", "DE", "pop", 128, "", "", 1, "1761000000");
        return file;
    }

    std::vector<std::string> searches() const {
        std::vector<std::string> targets;
        for (const test::ReceivedRequest& request : server.requests()) {
            if (request.path == "/json/stations/search") targets.push_back(request.target);
        }
        return targets;
    }

    bool requested(const std::string& path) const {
        for (const test::ReceivedRequest& request : server.requests()) {
            if (request.path == path) return true;
        }
        return false;
    }

    static test::TempDir* folder;
    static std::string* redLogo;
    static std::string* greenLogo;
    test::LoopbackServer server{[this](const test::ReceivedRequest& request) { return directory(request); }};
};

test::TempDir* RadioRun::folder = nullptr;
std::string* RadioRun::redLogo = nullptr;
std::string* RadioRun::greenLogo = nullptr;

TEST_F(RadioRun, FavouritesOfASeededDataFolderAndAFreshStart) {
    const DecodedImage german = shot("stations-de", "stations", "de", true);
    const DecodedImage english = shot("stations-en", "stations", "en", true);
    const DecodedImage empty = shot("stations-fresh", "stations", "de", false);
    EXPECT_TRUE(searches().empty()) << "the favourites view does not search the directory";
    EXPECT_TRUE(requested("/logo/red.png"));
    EXPECT_TRUE(requested("/logo/green.png"));
    EXPECT_TRUE(requested("/logo/page.html"));
    EXPECT_TRUE(requested("/logo/gone.png"));
    // The table of five favourites right of the sidebar, above the status line and the media bar:
    // names in the station column, the two logos that decode in the logo column (the HTML page, the
    // 404 and the ftp address leave the placeholder).
    const Region names{310, 245, 600, 392};
    const Region logos{268, 240, 296, 400};
    for (const DecodedImage* image : {&german, &english}) {
        ASSERT_GT(image->width, 900);
        ASSERT_GT(image->height, 600);
        EXPECT_GT(share(*image, names, text), 0.006);  // about 1.6 %
        EXPECT_GT(share(*image, logos, red), 0.05);     // about 15 %
        EXPECT_GT(share(*image, logos, green), 0.05);
    }
    // The run leaves the seeded lists as they were, the 700-byte address whole.
    const std::string kept = test::readFile(folder->path() / "run-stations-de" / "home" / ".config" / "Velmoria" /
                                            "stations.tsv");
    EXPECT_EQ(kept, stationsFile());

    // Without favourites: the one line pointing to the search where the table's second line is.
    EXPECT_LT(share(empty, names, text), share(german, names, text) / 4);
    EXPECT_EQ(share(empty, logos, red), 0.0);
    EXPECT_GT(share(empty, {268, 185, 950, 200}, text), 0.01);  // about 3 %
}

TEST_F(RadioRun, DirectorySearchPresetsGermanyOnlyInGerman) {
    const std::string popular = "/json/stations/search?codec=MP3&hidebroken=true&limit=120&order=clickcount&reverse=true";
    const DecodedImage german = shot("search-de", "radiosearch", "de", false);
    EXPECT_EQ(searches(), (std::vector<std::string>{popular + "&countrycode=DE"}));
    const DecodedImage english = shot("search-en", "radiosearch", "en", false);
    EXPECT_EQ(searches(), (std::vector<std::string>{popular + "&countrycode=DE", popular}));
    EXPECT_TRUE(requested("/json/countries"));
    EXPECT_TRUE(requested("/json/tags"));
    // The results with their names and the logos that decode, in both languages.
    const Region names{310, 205, 450, 545};
    const Region logos{268, 205, 296, 545};
    for (const DecodedImage* image : {&german, &english}) {
        ASSERT_GT(image->width, 900);
        ASSERT_GT(image->height, 600);
        EXPECT_GT(share(*image, names, text), 0.008);  // about 2.2 %
        EXPECT_GT(share(*image, logos, red), 0.05);  // about 20 %
        EXPECT_GT(share(*image, logos, green), 0.05);
    }
}

}  // namespace
}  // namespace velm
