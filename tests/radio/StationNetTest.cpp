// The station directory, the search and the reachability check against HTTP servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "core/Log.h"
#include "radio/RadioDirectory.h"
#include "radio/StationCheck.h"
#include "radio/StationSearch.h"
#include "support/GzipBomb.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/TinyValues.h"

namespace velm {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::ReceivedRequest;
using test::Reply;

// Polls every 10 ms and gives up after the limit. The condition is tested before the clock, so it
// runs at least once, and it should be cheap and free of side effects.
template <typename Done>
bool waitFor(Done done, std::chrono::seconds limit = 40s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A base where nothing listens: the port of a server that has ended.
std::string refusedBase() {
    // The server is destroyed on return, after its address has been copied into the string, so
    // connecting to that port is then refused.
    auto server = std::make_unique<LoopbackServer>([](const ReceivedRequest&) { return test::answer(200, "", ""); });
    std::string base = server->url("");
    return base;
}

// Both entries have to come out as results: one gives its address in url_resolved and the other in
// url, and the codec's letter case differs.
constexpr const char* kSearchAnswer =
    R"([{"name":"Eins","url_resolved":"http://a","codec":"MP3"},{"name":"Zwei","url":"http://b","codec":"mp3"}])";

TEST(StationDirectory, ListsAreReplacedByTheDirectorysAndClicksReported) {
    LoopbackServer server([](const ReceivedRequest& request) {
        if (request.path == "/json/countries")
            return test::answer(200, "application/json", R"([{"iso_3166_1":"fr","name":"France","stationcount":10}])");
        if (request.path == "/json/tags")
            return test::answer(200, "application/json", R"([{"name":"Jazz","stationcount":40}])");
        return test::answer(200, "application/json", "{}");
    });
    {
        // The flag permits click reports; the tests that pass false expect none to be sent.
        RadioDirectory directory(radio::DirectoryServers{{server.url("")}, true});
        EXPECT_TRUE(directory.countries().empty());
        directory.load(true);
        // The second load must change nothing. Fetching again would add requests to the exact
        // count below, and taking over its language would turn the German country name into an
        // English one.
        directory.load(false);
        // The tags are requested after the countries, so once the single genre is there the
        // country list can be checked without another wait.
        ASSERT_TRUE(waitFor([&] { return directory.genres().size() == 1; }));
        ASSERT_EQ(directory.countries().size(), 1u);
        // The server said "France", so the name shown comes from the country code and the
        // interface language, not from the answer.
        EXPECT_EQ(directory.countries()[0].name, "Frankreich");
        directory.reportStationClick("a b/c");
        // An empty id must not cause a request; the total stays at two lists and one click.
        directory.reportStationClick("");
        ASSERT_TRUE(waitFor([&] { return server.requests().size() == 3; }));
    }
    // The directory has been destroyed by now, so the list of requests is read after its work has
    // ended.
    std::vector<ReceivedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/json/countries?hidebroken=true");
    EXPECT_EQ(requests[1].target, "/json/tags?order=stationcount&reverse=true&limit=400&hidebroken=true");
    // The space and the slash are percent-encoded, which keeps the id a single path segment.
    EXPECT_EQ(requests[2].target, "/json/url/a%20b%2Fc");
}

// Without the directory (no server, or none answering) the built-in countries are all the filter
// offers: named in the interface's language, the three nearest first, the rest by name.
TEST(StationDirectory, BuiltInCountriesAreNamedInTheInterfaceLanguage) {
    struct Case {
        bool german;
        std::vector<std::string> first;  // the first four names
        std::string last;
    };
    // "Ägypten" comes last because the names are ordered by their bytes: in UTF-8 the Ä starts
    // with 0xC3, above every ASCII letter. A dictionary order would put it near the front.
    const Case cases[] = {{true, {"Deutschland", "Österreich", "Schweiz", "Argentinien"}, "Ägypten"},
                          {false, {"Germany", "Austria", "Switzerland", "Argentina"}, "USA"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.german ? "German" : "English");
        RadioDirectory directory(radio::DirectoryServers{{}, false});
        directory.load(c.german);
        // Read straight after load() without waiting, so the built-in names must be in place when
        // load() returns.
        const std::vector<DirectoryEntry> countries = directory.countries();
        ASSERT_EQ(countries.size(), 50u);
        for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(countries[i].name, c.first[i]);
        EXPECT_EQ(countries.back().name, c.last);
    }
}

TEST(StationDirectory, FailedDownloadsKeepTheBuiltInListsAndClicksNeedPermission) {
    LoopbackServer server([](const ReceivedRequest&) { return test::answer(503, "text/plain", "busy"); });
    RadioDirectory directory(radio::DirectoryServers{{server.url("/")}, false});
    directory.load(true);
    // Both list requests have to be in before the click, so that a third request could only come
    // from the click or from a repeated download.
    ASSERT_TRUE(waitFor([&] { return server.requests().size() == 2; }));
    directory.reportStationClick("u1");
    // A request that must not happen can't be waited for, so this gives a forbidden click time to
    // arrive before the count is checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].target, "//json/countries?hidebroken=true");  // the base's slash stays
    EXPECT_EQ(directory.countries().size(), 50u);
    EXPECT_EQ(directory.genres().size(), 29u);
}

// A directory that answers its lists with JSON of tiny values or an error page is logged once per
// list, without its bytes; the built-in lists stay.
TEST(StationDirectory, UnusableListAnswersAreLoggedAndKeepTheBuiltInLists) {
    // Valid JSON of the wrong kind: it parses, but its elements are numbers and not country
    // objects. It must count as unusable just like the HTML page.
    const std::string zeros = test::repeated("[", "0", "]", 2u << 20);
    LoopbackServer server([&zeros](const ReceivedRequest& request) {
        if (request.path == "/json/countries") return test::answer(200, "application/json", zeros);
        return test::answer(200, "text/html", "<html>Wartung</html>");
    });
    test::TempDir dir{"directory"};
    log::openFile(dir / "log.txt");
    // Reads the whole file afresh on each call, so it can serve as a condition to poll.
    const auto logged = [&] {
        std::ifstream in(dir / "log.txt");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string warning = "[warn] Senderdatenbank: unbrauchbare Antwort";
    {
        RadioDirectory directory(radio::DirectoryServers{{server.url("")}, false});
        directory.load(true);
        // "<html>Wartung</html>" is 6 + 7 + 7 = 20 bytes. This is the answer to the second list,
        // so its warning also tells that the first list has been dealt with.
        ASSERT_TRUE(waitFor([&] { return logged().find(warning + " (20 Bytes)") != std::string::npos; })) << logged();
        EXPECT_EQ(directory.countries().size(), 50u);
        EXPECT_EQ(directory.genres().size(), 29u);
    }
    // Moves the log to another file once the directory is gone; logged() goes on reading log.txt,
    // which then gets no more lines.
    log::openFile(dir / "after.txt");
    const std::string text = logged();
    EXPECT_NE(text.find(warning + " (" + std::to_string(zeros.size()) + " Bytes)"), std::string::npos) << text;
    // The warning may give the size of an answer but must not quote its text.
    EXPECT_EQ(text.find("Wartung"), std::string::npos);
}

// The server accepts requests and never answers, so the destructor has to break off running
// transfers and discard the waiting clicks.
TEST(StationDirectory, DestructionEndsHeldDownloadsAndQueuedClicks) {
    LoopbackServer server([](const ReceivedRequest&) { return test::stall(); });
    auto begin = std::chrono::steady_clock::now();
    {
        RadioDirectory directory(radio::DirectoryServers{{server.url("")}, true});
        directory.load(false);
        for (int i = 0; i < 100; ++i) directory.reportStationClick("u" + std::to_string(i));
        // Waits for two connections, so that destruction meets transfers already under way and not
        // just queued work.
        ASSERT_TRUE(waitFor([&] { return server.connections() >= 2; }));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
    // With 100 clicks queued, a destructor that still worked through them would open far more
    // connections than this.
    EXPECT_LE(server.connections(), 3);
}

// Each case runs a new search over its servers in order. State 2 is a finished search, even one
// with no results, and state 3 a failed one with its message.
TEST(StationSearchTest, AnswersFailuresAndFailover) {
    LoopbackServer good([](const ReceivedRequest&) { return test::answer(200, "application/json", kSearchAnswer); });
    LoopbackServer empty([](const ReceivedRequest&) { return test::answer(200, "application/json", ""); });
    LoopbackServer busy([](const ReceivedRequest&) { return test::answer(503, "text/plain", "busy"); });
    LoopbackServer noArray([](const ReceivedRequest&) { return test::answer(200, "application/json", "{}"); });
    LoopbackServer none([](const ReceivedRequest&) { return test::answer(200, "application/json", "[]"); });
    // Answers of status 200 that are no answer of the directory: the next server must be asked.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string bomb = test::gzipBomb(16u << 20);
    LoopbackServer garbage([](const ReceivedRequest&) { return test::answer(200, "text/html", "<h1>Wartung</h1>"); });
    LoopbackServer nested([&deep](const ReceivedRequest&) { return test::answer(200, "application/json", deep); });
    LoopbackServer latin1([](const ReceivedRequest&) {
        // The byte 0xE9 is é in Latin-1. Followed by a quote it is not valid UTF-8, so the whole
        // answer is rejected although its structure is fine.
        return test::answer(200, "application/json", "[{\"name\":\"Caf\xe9\",\"url\":\"http://c\",\"codec\":\"MP3\"}]");
    });
    LoopbackServer gzipped([&bomb](const ReceivedRequest&) {
        return test::answer(200, "application/json", bomb, {{"Content-Encoding", "gzip"}});
    });
    LoopbackServer huge([](const ReceivedRequest&) {
        // Blanks between the brackets keep this a valid empty list of 4 MiB + 12 bytes, so nothing
        // but its size can make it fail.
        return test::answer(200, "application/json", "[" + std::string((4u << 20) + 10, ' ') + "]");
    });
    // When all servers fail, the message keeps the more telling reason: an unusable or oversized
    // answer from the first server is not replaced by the connection error of a busy one after it.
    struct Case {
        std::vector<std::string> bases;
        int state;
        size_t results;
        std::string error;
    } cases[] = {
        {{refusedBase(), good.url("")}, 2, 2, ""},
        {{busy.url("")}, 3, 0, "Keine Verbindung zur Senderdatenbank"},
        {{empty.url(""), none.url("")}, 2, 0, ""},
        {{noArray.url(""), good.url("")}, 2, 2, ""},
        {{garbage.url(""), good.url("")}, 2, 2, ""},
        {{nested.url(""), good.url("")}, 2, 2, ""},
        {{latin1.url(""), good.url("")}, 2, 2, ""},
        {{gzipped.url(""), good.url("")}, 2, 2, ""},
        {{noArray.url(""), garbage.url(""), nested.url(""), latin1.url(""), gzipped.url("")}, 3, 0,
         "Unbrauchbare Antwort der Senderdatenbank"},
        {{garbage.url(""), busy.url("")}, 3, 0, "Unbrauchbare Antwort der Senderdatenbank"},
        {{huge.url("")}, 3, 0, "Antwort zu groß"},
        {{huge.url(""), busy.url("")}, 3, 0, "Antwort zu groß"},
    };
    for (const Case& c : cases) {
        StationSearch search(c.bases);
        search.start(StationQuery{});
        ASSERT_TRUE(waitFor([&] { return search.state >= 2; }));
        // The results and the error are read under the search's mutex. The lock is declared after
        // the search, so it is released before the search is destroyed.
        std::lock_guard<std::mutex> lock(search.mutex);
        EXPECT_EQ(search.state, c.state) << c.bases[0];
        EXPECT_EQ(search.results.size(), c.results) << c.bases[0];
        EXPECT_EQ(search.error, c.error) << c.bases[0];
    }
    std::vector<ReceivedRequest> requests = good.requests();
    // Six cases list this server, each behind one that fails, so the count shows that the search
    // moved on exactly once in each of them.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].target, "/json/stations/search?codec=MP3&hidebroken=true&limit=120&order=clickcount&reverse=true");
    // Asked in three cases: once alone, once after the garbage and once after the oversized
    // answer. One request for each means that a 503 is not retried.
    EXPECT_EQ(busy.requests().size(), 3u);
}

TEST(StationSearchTest, ANewSearchCancelsTheHeldOneAndFailureEmptiesResults) {
    LoopbackServer held([](const ReceivedRequest&) { return test::stall(); });
    LoopbackServer good([](const ReceivedRequest&) { return test::answer(200, "application/json", kSearchAnswer); });
    // Declared after the servers and so destroyed before them, while its second request is still
    // held.
    StationSearch search({held.url(""), good.url("")});
    search.start(StationQuery{});
    // The first request must really be hanging before the next search starts, or there would be
    // nothing to cancel.
    ASSERT_TRUE(waitFor([&] { return held.connections() == 1; }));
    auto begin = std::chrono::steady_clock::now();
    StationQuery second;
    second.name = "x";
    search.start(second);
    // Starting again must not wait for the held transfer to time out.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    // A second connection to the same server shows that the new search begins at the front of the
    // list and does not carry on with the server after it.
    ASSERT_TRUE(waitFor([&] { return held.connections() == 2; }));
    // The second search is still held; destruction must end it at once too.
}

TEST(StationCheckTest, StatusesRedirectsAndIcyHeads) {
    LoopbackServer server([](const ReceivedRequest& request) -> Reply {
        if (request.path == "/ok") return test::answer(200, "audio/mpeg", "data");
        if (request.path == "/empty") return test::answer(200, "audio/mpeg", "");
        if (request.path == "/404") return test::answer(404, "text/plain", "no");
        if (request.path == "/500") return test::answer(500, "text/plain", "no");
        // The target is a relative path, so the check has to resolve it against the server's
        // address and follow it to /ok.
        if (request.path == "/moved") return test::answer(302, "text/plain", "", {{"Location", "/ok"}});
        // This status line is not HTTP, yet a station that answers this way counts as reachable.
        if (request.path == "/icy") return Reply{{"ICY 200 OK\r\ncontent-type: audio/mpeg\r\n\r\nxxxx"}};
        return test::answer(200, "", "");
    });
    // /ok is listed twice because duplicates must keep results of their own, and /empty shows that
    // a finished reply without a body is enough.
    std::vector<std::string> addresses = {server.url("/ok"),    server.url("/404"), server.url("/500"),
                                          server.url("/moved"), server.url("/icy"), server.url("/ok"),
                                          refusedBase() + "/x", server.url("/empty")};
    StationCheck check;
    // An empty list must come to an end too and leave the check ready for another start.
    check.start({});
    EXPECT_TRUE(waitFor([&] { return !check.running; }));
    // The wait below relies on running being set before start() returns; otherwise it could pass
    // before any address was checked.
    check.start(addresses);
    // If this call took effect, there would be a single result in place of eight.
    check.start({server.url("/404")});  // ignored while running
    ASSERT_TRUE(waitFor([&] { return !check.running; }));
    using R = StationCheck::Result;
    std::vector<R> expected = {R::Reachable, R::Unreachable, R::Unreachable, R::Reachable,
                               R::Reachable, R::Reachable,   R::Unreachable, R::Reachable};
    std::lock_guard<std::mutex> lock(check.mutex);
    // Ends the test on a wrong count, since the loop below indexes the results by the expected
    // length.
    ASSERT_EQ(check.results.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(check.results[i].second, expected[i]) << addresses[i];
}

TEST(StationCheckTest, SilenceAfterAcceptOrAfterTheHeadIsUnreachable) {
    LoopbackServer silent([](const ReceivedRequest&) { return test::stall(); });
    LoopbackServer headOnly([](const ReceivedRequest&) {
        Reply reply{{"HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n"}};
        // Keeps the connection open after the head. That is the difference from /empty in the test
        // above, whose reply ends and which counts as reachable.
        reply.hold = true;
        return reply;
    });
    // Both wait out the 6-s limit, so they run side by side.
    StationCheck first;
    StationCheck second;
    first.start({silent.url("/")});
    second.start({headOnly.url("/")});
    // Both checks have stopped by the time this passes, so the results are read without taking
    // their locks.
    ASSERT_TRUE(waitFor([&] { return !first.running && !second.running; }));
    // at() throws if there is no result, where an index would read past the end.
    EXPECT_EQ(first.results.at(0).second, StationCheck::Unreachable);
    EXPECT_EQ(second.results.at(0).second, StationCheck::Unreachable);
}

}  // namespace
}  // namespace velm
