// The radio views of the library window on their hot paths, printed as a small report:
//   velm_radiopage_bench [favourites|logos|check]... (all when none is named)
// favourites: one GUI frame of the favourites view on 5,000 favourites (12 groups, 40 country codes,
//       60 genres), unfiltered and under each filter and order (goal < 1 ms of CPU per frame), and
//       the lists behind it rebuilt on their own
// logos: one GUI frame of the directory results (120 stations, each with its own PNG logo from a
//       loopback server) while the logos arrive and after they all show, with the visible rows of a
//       900-pixel window and with all 120 rows on screen (needs a display: logos become textures;
//       the driver's first texture upload of the process is paid, and printed, before the frames)
// check: the reachability check of 50 loopback addresses, every second one silent after it has read
//       the request: the whole check's time and the frame times meanwhile
// Nothing leaves 127.0.0.1: the directory is a loopback stand-in given by VELMORIA_RADIO_API.
#include "BenchChoice.h"
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/I18n.h"
#include "librarywindow/LibraryWindow.h"
#include "librarywindow/RadioPage.h"
#include "playback/MediaController.h"
#include "render/GlContext.h"
#include "render/Image.h"
#include "support/LoopbackServer.h"
#include "ui/ImGuiFrame.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using velm::LibraryWindow;
using velm::Station;

// The result keeps fractions of a millisecond, and a steady clock leaves it unaffected when the
// system time is set during a run.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Samples of one measurement. median and percentile sort the values in place, so the order of
// arrival is lost after the first call to either; code that wants the first sample must read
// values.front() before that.
struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    // For an even count this is the upper of the two middle values: 200 samples give index 100,
    // the 101st smallest. No samples give 0.
    double median() {
        if (values.empty()) return 0;
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
    // p is a share from 0 to 1. With 200 samples and p = 0.95 the index is 190, so 9 samples lie
    // above it in the sorted list. The min keeps p = 1 on the last value instead of one past the
    // end.
    double percentile(double p) {
        if (values.empty()) return 0;
        std::sort(values.begin(), values.end());
        return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
    }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// Counts strictly greater values, so a frame of exactly the limit is not over it.
int over(const Figures& figures, double limit) {
    return static_cast<int>(std::count_if(figures.values.begin(), figures.values.end(), [&](double v) { return v > limit; }));
}

// The process id in the name keeps two runs at the same time out of each other's data. The folder
// is created here, but the caller has to remove it.
fs::path privateFolder(const char* name) {
    fs::path folder = fs::temp_directory_path() / (std::string(name) + "_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder;
}

// The window drawn the way the interface draws it, on a headless GUI.
struct Harness {
    // GetIO needs a current ImGui context, and this body runs after gui has been constructed. A
    // caller that wants another window size sets it after construction and before its first frame.
    explicit Harness(const fs::path& data) : media(data, velm::PlayerOutput::Offline) {
        window.open = true;
        ImGui::GetIO().DisplaySize = ImVec2(1280, 900);
    }
    // The destructor body runs before the members go, so the workers end while window and media
    // still exist.
    ~Harness() { window.stopWorkers(); }
    // The time covers the whole GUI frame around the window, not just draw. The requests start
    // fresh in each frame and are dropped with it, so nothing the window asks for is carried out
    // here.
    double frame() {
        const auto start = Clock::now();
        gui.frame([&] {
            velm::LibraryRequests requests;
            window.draw(media, 1.0f, 0, requests);
        }, true);
        return msSince(start);
    }
    // The member order matters: destruction runs backwards, so window goes before the media it
    // draws from, and gui goes last.
    velm::test::ImGuiFrame gui;
    velm::MediaController media;
    LibraryWindow window;
};

// manyFavourites indexes this list with i % 40, so it must keep at least 40 entries.
const char* const kCountries[] = {"DE", "AT", "CH", "FR", "GB", "US", "IT", "ES", "NL", "BE", "DK", "SE", "NO", "FI",
                                  "PL", "CZ", "HU", "PT", "IE", "GR", "TR", "JP", "BR", "CA", "AU", "MX", "AR", "RU",
                                  "UA", "RO", "HR", "SI", "SK", "LU", "IS", "EE", "LV", "LT", "XK", "QQ"};

// Everything is derived from the index, so each run measures the same data.
std::vector<Station> manyFavourites(int count) {
    std::vector<Station> list(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Station& s = list[static_cast<std::size_t>(i)];
        // 7919 is prime, so for a count it does not divide, the numbers are a shuffle without
        // repeats: with 5,000, i = 1 gives 2919 and i = 2 gives 838. The names therefore start out
        // of order and sorting by name has work to do. The product fits an int up to a count of
        // about 271,000.
        s.name = "Sender " + std::to_string((i * 7919) % count) + (i % 3 == 0 ? " Jazz Radio" : " FM");
        s.url = "http://127.0.0.1:9/stream/" + std::to_string(i) + ".mp3";
        s.countryCode = kCountries[i % 40];
        // Spacing and letter case differ on purpose of variety: i = 7 gives "genre7, Genre2,jazz".
        // Some stations name one genre in both spellings, such as i = 0 with genre0 and Genre0,
        // and jazz is on all of them.
        s.tags = "genre" + std::to_string(i % 60) + ", Genre" + std::to_string((i / 3) % 60) + ",jazz";
        s.bitrate = 64 << (i % 3);
        // Every fifth station has no group, and that wins over the number: i = 15 would be Gruppe
        // 3 but stays without one, while i = 3 gets it.
        s.group = i % 5 == 0 ? "" : "Gruppe " + std::to_string(i % 12);
        s.playCount = i % 17;
        // Every fourth station shares the value 0 and the others have distinct, rising ones, so an
        // order by this field meets both ties and clear differences.
        s.lastPlayed = i % 4 == 0 ? 0 : 1.7e9 + i;
        s.uuid = "uuid-" + std::to_string(i);
        s.homepage = "http://127.0.0.1:9/home/" + std::to_string(i);
    }
    return list;
}

// The directory stand-in: 404 for its lists (the built-in ones stay), a search answer by `search`.
velm::test::LoopbackServer directory(std::function<velm::test::Reply(const velm::test::ReceivedRequest&)> search) {
    // The handler keeps its own copy of search. A nullptr argument becomes an empty function,
    // which must be tested before the call, so such a server answers 404 to searches too.
    return velm::test::LoopbackServer([search](const velm::test::ReceivedRequest& request) {
        if (request.path == "/json/stations/search" && search) return search(request);
        return velm::test::answer(404, "text/plain", "none");
    });
}

void benchFavourites() {
    const fs::path folder = privateFolder("velm_radiopage_fav");
    // The server comes first because its address goes into the environment variable, and that is
    // set before the harness exists.
    velm::test::LoopbackServer server = directory(nullptr);
    ::setenv("VELMORIA_RADIO_API", server.url("").c_str(), 1);
    {
        // The inner scope ends the harness, and with it the workers, while the server is still up
        // and before the folder is removed.
        Harness harness(folder / "data");
        harness.media.directory.load(true);  // the built-in country names, as after the search view
        harness.media.stations.favourites = manyFavourites(5000);
        harness.window.view = LibraryWindow::Favorites;
        struct Case {
            const char* name;
            const char* group;
            const char* country;
            const char* genre;
            const char* search;
        };
        // The combined case is chosen so that stations really carry all three values: i = 41 has i
        // % 12 = 5 and i % 40 = 1, and so has every 120th after it, 42 in all. With DE there would
        // be none, since i % 40 = 0 also means i % 5 = 0 and thus no group.
        const Case cases[] = {
            {"no filter", "", "", "", ""},
            {"group", "Gruppe 3", "", "", ""},
            {"country", "", "DE", "", ""},
            {"genre", "", "", "genre7", ""},
            {"search text", "", "", "", "jazz radio"},
            {"group+country+genre", "Gruppe 5", "AT", "jazz", ""},
        };
        // The position is the number given to favSort and orderStations, so these labels must stay
        // in step with it.
        const char* orders[] = {"own", "name", "last heard", "most heard"};
        std::printf("favourites view on 5,000 favourites, median GUI frame (goal < 1 ms), p95, and the lists alone:\n");
        for (const Case& c : cases) {
            for (int order = 0; order < 4; ++order) {
                // All four filters and the order are set in each round, so nothing carries over
                // from the case before.
                harness.window.groupFilter = c.group;
                harness.window.favCountry = c.country;
                harness.window.favGenre = c.genre;
                harness.window.search = c.search;
                harness.window.favSort = order;
                // The frames right after a filter change carry the rebuilding of the lists; these
                // five take it up unmeasured, so the 200 that follow show the steady cost.
                for (int i = 0; i < 5; ++i) harness.frame();
                Figures frames;
                for (int i = 0; i < 200; ++i) frames.add(harness.frame());
                // What the page rebuilds when something changed: both filter lists and the shown copy.
                Figures lists;
                std::size_t shown = 0;
                std::size_t entries = 0;
                for (int i = 0; i < 20; ++i) {
                    const auto start = Clock::now();
                    const auto& favourites = harness.media.stations.favourites;
                    const auto countries = velm::favouriteCountries(favourites, harness.media.directory.countries());
                    const auto genres = velm::favouriteGenres(favourites);
                    // Sorting works on kept, the filtered result, so the favourites stay in their
                    // own order for the next round.
                    auto kept = velm::filterFavourites(favourites, {c.group, c.country, c.genre, c.search});
                    velm::orderStations(kept, order);
                    lists.add(msSince(start));
                    shown = kept.size();
                    entries = countries.size() + genres.size();
                }
                std::printf("  %-20s %-11s %7.3f ms  p95 %7.3f ms   lists %7.3f ms  (%zu shown, %zu combo entries)\n",
                            c.name, orders[order], frames.median(), frames.percentile(0.95), lists.median(), shown,
                            entries);
            }
        }
        // A change of the stations shows in the frame that follows it; this is what that frame costs.
        harness.window.groupFilter.clear();
        harness.window.favCountry.clear();
        harness.window.favGenre.clear();
        harness.window.search.clear();
        harness.window.favSort = 1;
        Figures changed;
        // A different station changes before each timed frame, so each of the 50 samples follows a
        // change, unlike the steady frames above.
        for (int i = 0; i < 50; ++i) {
            harness.media.stations.favourites[static_cast<std::size_t>(i)].playCount += 1;
            changed.add(harness.frame());
        }
        std::printf("  frame after a favourite changed (name order): median %.3f ms, max %.3f ms\n", changed.median(),
                    changed.max());
    }
    ::unsetenv("VELMORIA_RADIO_API");
    // With an error code a failed removal does not throw and is passed over.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// A 96 x 96 PNG in a colour of its own per index.
std::string logoPng(const fs::path& folder, int index) {
    std::vector<std::uint8_t> pixels(96 * 96 * 4);
    for (std::size_t p = 0; p < pixels.size(); p += 4) {
        // The cast wraps at 256: index 7 gives 259, stored as 3. As 37 is odd, no two indexes
        // below 256 share a red value.
        pixels[p] = static_cast<std::uint8_t>(index * 37);
        // The value rises about every 24 pixels and wraps too. A row is 384 bytes, no multiple of
        // 97, so the steps shift from row to row and the picture is not one flat colour.
        pixels[p + 1] = static_cast<std::uint8_t>(p / 97);
        pixels[p + 2] = static_cast<std::uint8_t>(255 - index);
        pixels[p + 3] = 255;
    }
    const fs::path file = folder / ("logo" + std::to_string(index) + ".png");
    if (!velm::writePng(file, 96, 96, pixels)) return {};
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void benchLogos() {
    // Declared first so that it outlives every texture made below. Without a context the function
    // returns before it has created a folder or set the environment, so there is nothing to undo.
    velm::GlContext context;
    if (!context.open(64, 64, "radiopage bench")) {
        std::printf("logos: no OpenGL context (%s)\n", context.error.c_str());
        return;
    }
    const fs::path folder = privateFolder("velm_radiopage_logos");
    std::vector<std::string> logos;
    for (int i = 0; i < 120; ++i) logos.push_back(logoPng(folder, i));
    std::string answer = "[";
    for (int i = 0; i < 120; ++i) {
        if (i > 0) answer += ",";
        // The logo server's address is not known yet, so each favicon holds a mark such as @LOGO7@
        // that is replaced once the server runs.
        answer += R"({"name":"Sender )" + std::to_string(i) + R"(","url_resolved":"http://127.0.0.1:9/s)" +
                  std::to_string(i) + R"(","codec":"MP3","countrycode":"DE","bitrate":128,"tags":"pop,rock",)" +
                  R"("favicon":"@LOGO)" + std::to_string(i) + R"(@"})";
    }
    answer += "]";
    velm::test::LoopbackServer logoServer([&logos](const velm::test::ReceivedRequest& request) {
        const int index = std::atoi(request.path.c_str() + std::strlen("/logo/"));
        if (!request.path.starts_with("/logo/") || index < 0 || index >= 120) {
            return velm::test::answer(404, "text/plain", "none");
        }
        // The index is within 0 to 119 here. atoi stops at the dot, so /logo/17.png gives 17.
        return velm::test::answer(200, "image/png", logos[static_cast<std::size_t>(index)]);
    });
    for (int i = 0; i < 120; ++i) {
        // The closing @ keeps the mark for logo 1 from matching the start of the one for logo 10.
        const std::string mark = "@LOGO" + std::to_string(i) + "@";
        answer.replace(answer.find(mark), mark.size(), logoServer.url("/logo/" + std::to_string(i) + ".png"));
    }
    // The driver's first texture upload costs far more than any later one: pay it before the frames.
    const auto warm = Clock::now();
    {
        // The timed span holds the decoding, the upload and the end of the texture's life at the
        // closing brace.
        const std::string& png = logos.front();
        const velm::ImageTexture first =
            velm::uploadImage(velm::decodeImage({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()}));
    }
    std::printf("first texture upload of the process: %.1f ms\n", msSince(warm));
    // The handler refers to answer instead of copying it, so the text must be complete by now and
    // outlive the server.
    velm::test::LoopbackServer server = directory(
        [&answer](const velm::test::ReceivedRequest&) { return velm::test::answer(200, "application/json", answer); });
    ::setenv("VELMORIA_RADIO_API", server.url("").c_str(), 1);
    velm::i18n::setGerman(true);
    for (const float height : {900.0f, 4200.0f}) {
        // A data folder for each height, data900 and data4200, keeps the second window from
        // finding anything the first one stored on disk.
        Harness harness(folder / ("data" + std::to_string(static_cast<int>(height))));
        ImGui::GetIO().DisplaySize = ImVec2(1280, height);
        harness.window.view = LibraryWindow::SearchStations;
        // One limit of 20 seconds covers both the search and the wait for the logos.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        // These values are never sorted, so the report can take the first one as the cost of the
        // very first frame.
        Figures searching;
        while (harness.window.searchStateSeen != 2 && Clock::now() < deadline) searching.add(harness.frame());
        // Frames at 60 Hz until every logo on screen is a texture.
        auto shown = [&] {
            std::size_t count = 0;
            for (const Station& s : harness.window.searchResults) {
                // A logo may have no entry yet, or an entry without a texture; neither counts as
                // shown. The count is taken between frames and stays out of their times.
                const velm::CoverCache::Entry* e = harness.window.covers.entry(velm::CoverCache::urlKey(s.favicon));
                if (e != nullptr && e->image.texture.get() != 0) ++count;
            }
            return count;
        };
        Figures loading;
        const auto start = Clock::now();
        std::size_t last = 0;
        int still = 0;
        while (Clock::now() < deadline && still < 30) {
            loading.add(harness.frame());
            const std::size_t now = shown();
            // The wait ends after 30 frames in a row with an unchanged count, because the small
            // window need not show all 120 logos. Requiring a count above 0 keeps the time before
            // the first logo from passing for the end: counts of 0, 0, 5, 9, 9 leave still at 0,
            // 0, 0, 0, 1.
            still = now == last && now > 0 ? still + 1 : 0;
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        // The 30 unchanged frames are taken off again at 16.7 ms each, about 501 ms, so a loop of
        // 1,300 ms is reported as 799.
        const double arrival = msSince(start) - 30 * 16.7;
        Figures steady;
        // These frames run back to back, without the pause used while the logos arrive.
        for (int i = 0; i < 200; ++i) steady.add(harness.frame());
        std::printf("results table, 120 stations, window height %.0f: first frame %.1f ms; %zu logos shown after "
                    "about %.0f ms; GUI frame while they arrive median %.3f ms max %.3f ms (%d of %zu over 5 ms); "
                    "afterwards median %.3f ms p95 %.3f ms\n",
                    height, searching.values.empty() ? 0 : searching.values.front(), last, arrival, loading.median(),
                    loading.max(), over(loading, 5), loading.values.size(), steady.median(), steady.percentile(0.95));
    }
    ::unsetenv("VELMORIA_RADIO_API");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

void benchCheck() {
    const fs::path folder = privateFolder("velm_radiopage_check");
    velm::test::LoopbackServer streams([](const velm::test::ReceivedRequest& request) {
        if (request.path.starts_with("/silent/")) return velm::test::stall();
        return velm::test::answer(200, "audio/mpeg", std::string(4096, '\xff'));
    });
    velm::test::LoopbackServer server = directory(nullptr);
    ::setenv("VELMORIA_RADIO_API", server.url("").c_str(), 1);
    {
        Harness harness(folder / "data");
        for (int i = 0; i < 50; ++i) {
            Station s;
            s.name = "Sender " + std::to_string(i);
            // Odd numbers get the silent path and even ones the live path, 25 of each.
            s.url = streams.url((i % 2 == 1 ? "/silent/" : "/live/") + std::to_string(i));
            harness.media.stations.favourites.push_back(s);
        }
        harness.window.view = LibraryWindow::Favorites;
        for (int i = 0; i < 5; ++i) harness.frame();
        Figures idle;  // paced like the frames during the check, so both see the same cold caches
        for (int i = 0; i < 100; ++i) {
            idle.add(harness.frame());
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        std::vector<std::string> addresses;
        for (const Station& s : harness.media.stations.favourites) addresses.push_back(s.url);
        const auto start = Clock::now();
        harness.window.stationCheck.start(addresses);  // what "Erreichbarkeit prüfen" does
        Figures during;
        // The loop ends when the check stops running, or after 25 * 16 + 60 = 460 seconds, so a
        // check that hangs cannot hold the bench forever.
        const auto deadline = start + std::chrono::seconds(25 * 16 + 60);
        while (harness.window.stationCheck.running && Clock::now() < deadline) {
            during.add(harness.frame());
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        // The end is noticed between frames, so the total can run over by about one frame and its
        // pause.
        const double total = msSince(start);
        int reachable = 0;
        int unreachable = 0;
        {
            // The lock is needed even after the loop, which may have ended at the deadline with
            // the check still running.
            std::lock_guard lock(harness.window.stationCheck.mutex);
            for (const auto& [url, result] : harness.window.stationCheck.results) {
                // Each comparison adds 0 or 1. A result that is neither of the two states counts
                // in neither sum, so they can add up to less than 50.
                reachable += result == velm::StationCheck::Reachable;
                unreachable += result == velm::StationCheck::Unreachable;
            }
        }
        std::printf("reachability check of 50 loopback addresses (25 silent after reading the request): %.1f s, "
                    "%d reachable, %d unreachable; %zu frames meanwhile, GUI frame median %.3f ms, p99 %.3f ms, "
                    "max %.3f ms (idle: median %.3f ms, max %.3f ms)\n",
                    total / 1000, reachable, unreachable, during.values.size(), during.median(),
                    during.percentile(0.99), during.max(), idle.median(), idle.max());
    }
    ::unsetenv("VELMORIA_RADIO_API");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace

int main(int argc, char** argv) {
    // The benches run in this fixed order, whatever the order of the arguments. The exit code is 0
    // even when the logos were skipped for want of a display.
    auto wanted = [&](const char* name) { return velm::bench::wanted(argc, argv, name); };
    if (wanted("favourites")) benchFavourites();
    if (wanted("logos")) benchLogos();
    if (wanted("check")) benchCheck();
    return 0;
}
