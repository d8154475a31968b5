/*
 * Runs the lyrics lookup against a test database whose routes each test can replace, and checks
 * three things: the outcome, the requests that arrived and the files left in the cache folder. The
 * expectations together fix the order of sources: a side-car file next to the audio, the cached
 * text, the "nothing found" marker, then /api/get and, if that gives no lyrics, /api/search.
 * Routes, files and the time limit must be set before the lookup starts. Much of the checking is
 * about the difference between a definite "nothing", which leaves a marker, and a failure, which
 * leaves no file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "online/LyricsLookup.h"
#include "online/LyricsService.h"
#include "online/StandIns.h"
#include "support/GzipBomb.h"
#include "support/TinyValues.h"
#include "support/TempDir.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using test::jsonAnswer;
using test::jsonArray;
using test::lyricsEntry;
using test::ReceivedRequest;
using test::writeFile;
using Outcome = LyricsLookup::Outcome;

// There is no line break after the last line, so a cached copy that ends in one shows that the
// text was parsed and written anew.
constexpr const char* kSynced = "[00:01.00]One\n[00:02.00]Two";

// Drops the times, so a comparison covers only the words and their order. Blank lines stay in the
// list as empty strings.
std::vector<std::string> texts(const Lyrics& lyrics) {
    std::vector<std::string> out;
    for (const LyricLine& line : lyrics.lines) out.push_back(line.text);
    return out;
}

// Keeps the order of arrival and leaves out the query, so "/api/get" matches whatever track was
// asked for.
std::vector<std::string> paths(const std::vector<ReceivedRequest>& requests) {
    std::vector<std::string> out;
    for (const ReceivedRequest& request : requests) out.push_back(request.path);
    return out;
}

// With the error code, a folder that does not exist gives an empty list instead of an exception.
// The names are sorted because directory iteration has no fixed order.
std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest builds a new fixture for each test, so no cache file, route or cancel flag carries
// over. The cache folder is deliberately not created here: some tests check that it is still
// absent, and those that place files in it create it first.
class LyricsLookupTest : public ::testing::Test {
protected:
    // The defaults name the track that cacheFile() stands for. A duration of 0 means unknown, and
    // an empty audio path means there is no side-car to look for. The endpoint is built on each
    // call, so a changed totalSeconds counts from the next lookup on.
    LyricsLookup find(const std::string& artist = "ABBA", const std::string& title = "Waterloo",
                      const std::string& album = "", double duration = 0, const fs::path& audio = {},
                      bool online = true) {
        return detail::findLyricsAt(database.endpoint(totalSeconds), cache, cancel, artist, title, album, duration,
                                    audio, online);
    }
    // Fits only the default track; a test that asks for another one has to build the path from its
    // own names. ".lrc" holds the text and ".none" the marker for "nothing found".
    fs::path cacheFile(const std::string& extension) const {
        return cache / (LyricsService::cacheName("ABBA", "Waterloo") + extension);
    }
    // The lookup's log lines (standard error) while it runs.
    LyricsLookup findLogged(std::string& log) {
        ::testing::internal::CaptureStderr();
        // The capture has to be open before the lookup starts and closed after it ends. GoogleTest
        // allows one capture of standard error at a time, so this must not be called while another
        // is open.
        LyricsLookup result = find();
        log = ::testing::internal::GetCapturedStderr();
        return result;
    }

    // Must stay above the cache path, which is initialised from it. As the first member it is also
    // destroyed last, after the database.
    test::TempDir folder{"lyrics"};
    fs::path cache = folder / "lyrics";
    // Atomic because the cancel test sets it from a second thread while the lookup is running.
    std::atomic<bool> cancel{false};
    // Total time limit in seconds that is handed to the endpoint.
    int totalSeconds = 60;
    test::LyricsDatabase database;
};

TEST(LyricsCacheName, FoldsAsciiCaseAndBlanksOnly) {
    // FNV-1a over "abba\nwaterloo" from the program's own start value.
    EXPECT_EQ(LyricsService::cacheName("ABBA", "Waterloo"), "8f1c14cc9f712276");
    // Empty names still give a full name of 16 digits, not an empty string.
    EXPECT_EQ(LyricsService::cacheName("", ""), "44bd31d473cd01cb");
    EXPECT_EQ(LyricsService::cacheName(" abba\t", "WATERLOO\r\n"), LyricsService::cacheName("ABBA", "Waterloo"));
    // The two artists are the UTF-8 forms of one word with a capital and a small umlaut. Folding
    // covers ASCII letters only, so they stay two different tracks.
    EXPECT_NE(LyricsService::cacheName("\xC3\x84rzte", "x"), LyricsService::cacheName("\xC3\xA4rzte", "x"));
    // The boundary between artist and title is part of the hashed text, so moving a word across it
    // gives another name.
    EXPECT_NE(LyricsService::cacheName("a b", "c"), LyricsService::cacheName("a", "b c"));
    // The name consists of lower-case hex digits only, so slashes and dots in a track's tags
    // cannot lead out of the cache folder.
    EXPECT_NE(LyricsService::cacheName("../../etc", "passwd").find_first_not_of("0123456789abcdef"), 0u);
    EXPECT_EQ(LyricsService::cacheName("../../etc", "passwd").find_first_not_of("0123456789abcdef"), std::string::npos);
}

// The limit is inclusive: 64 bytes pass a limit of 64, while a limit of 63 gives an empty string
// and not the first 63 bytes. A missing file and a folder give the same empty string, so a caller
// cannot tell these cases apart.
TEST(LyricsReadFile, LimitAndByteOrderMark) {
    test::TempDir folder{"readfile"};
    writeFile(folder / "bom.lrc", "\xEF\xBB\xBF[00:01.00]x");
    writeFile(folder / "limit.lrc", std::string(64, 'a'));
    EXPECT_EQ(readFile(folder / "bom.lrc", 100), "[00:01.00]x");
    EXPECT_EQ(readFile(folder / "limit.lrc", 64), std::string(64, 'a'));
    EXPECT_EQ(readFile(folder / "limit.lrc", 63), "");
    EXPECT_EQ(readFile(folder / "missing.lrc", 64), "");
    EXPECT_EQ(readFile(folder.path(), 64), "");
}

TEST(LyricsParseAnswer, SyncedPreferredThenPlainThenInstrumental) {
    EXPECT_TRUE(parseLrclib(lyricsEntry(kSynced, "One\nTwo")).synced);
    // Two blank lines in a row shrink to one: four lines go in and three come out.
    const Lyrics plain = parseLrclib(lyricsEntry("", "One\n\n\nTwo"));
    EXPECT_FALSE(plain.synced);
    EXPECT_EQ(texts(plain), (std::vector<std::string>{"One", "", "Two"}));
    EXPECT_EQ(texts(parseLrclib(R"({"syncedLyrics":"","plainLyrics":"Only plain"})")), std::vector<std::string>{"Only plain"});
    EXPECT_TRUE(parseLrclib(lyricsEntry("", "", 100, true)).instrumental);
    // The flag has to be a JSON boolean; the string "true" does not count.
    EXPECT_FALSE(parseLrclib(R"({"instrumental":"true"})").instrumental);
    // None of these may throw. Damaged JSON, the wrong top-level type, text after the object and a
    // number in place of the lyrics all give an empty result.
    for (const char* bad : {"", "[]", "\"text\"", "{\"syncedLyrics\":", "{} trailing", "{\"plainLyrics\":5}"}) {
        const Lyrics lyrics = parseLrclib(bad);
        EXPECT_TRUE(lyrics.lines.empty() && !lyrics.instrumental) << bad;
    }
}

TEST_F(LyricsLookupTest, SideCarFileWinsWithoutAsking) {
    const fs::path audio = folder / "song.mp3";
    // The literal is split because "F" is a hex digit: written in one piece, the escape would run
    // on into "First".
    writeFile(folder / "song.lrc", "\xEF\xBB\xBF" "First line\nSecond line\n");
    // The audio file itself is not created; its path is enough to find the side-car.
    const LyricsLookup result = find("ABBA", "Waterloo", "", 0, audio);
    EXPECT_EQ(result.outcome, Outcome::Found);
    EXPECT_FALSE(result.online);
    EXPECT_FALSE(result.lyrics.synced);
    EXPECT_EQ(texts(result.lyrics), (std::vector<std::string>{"First line", "Second line"}));
    EXPECT_TRUE(database.requests().empty());
    // Without an extension the side-car is the name with ".lrc" added.
    writeFile(folder / "noext.lrc", "[00:01.00]x");
    EXPECT_EQ(find("ABBA", "Waterloo", "", 0, folder / "noext").outcome, Outcome::Found);
}

TEST_F(LyricsLookupTest, UnusableSideCarFallsThroughToTheCache) {
    fs::create_directories(cache);
    writeFile(cacheFile(".lrc"), "[00:03.00]Cached");
    // The first content parses to no lines at all, the second is 524,289 bytes, one over the limit
    // of 512 KiB. Both must lead on to the cached text, not end the lookup.
    for (const std::string& content : {std::string("[ar:Only a tag]\n"), std::string(512 * 1024 + 1, 'x')}) {
        writeFile(folder / "song.lrc", content);
        const LyricsLookup result = find("ABBA", "Waterloo", "", 0, folder / "song.flac");
        EXPECT_EQ(result.outcome, Outcome::Found);
        EXPECT_EQ(texts(result.lyrics), std::vector<std::string>{"Cached"});
        EXPECT_FALSE(result.online);
    }
    EXPECT_TRUE(database.requests().empty());
}

TEST_F(LyricsLookupTest, OversizedOrEmptyCacheFileIsAskedAgain) {
    fs::create_directories(cache);
    for (const std::string& content : {std::string(), std::string(512 * 1024 + 1, 'x')}) {
        writeFile(cacheFile(".lrc"), content);
        // A lookup that finds nothing leaves a marker, which would keep the second round from
        // asking.
        fs::remove(cacheFile(".none"));
        EXPECT_TRUE(find().online);
    }
}

TEST_F(LyricsLookupTest, MarkerIsHonouredForSevenDays) {
    fs::create_directories(cache);
    const long long now = std::time(nullptr);
    struct Case {
        std::string content;
        bool asks;
    };
    // 86,400 is one day in seconds. The ages of six and eight days lie a full day on either side
    // of the limit, so the running time of the test cannot tip a case over. White space around the
    // number is accepted.
    const std::vector<Case> cases = {
        {std::to_string(now - 6 * 86400), false},
        {" " + std::to_string(now - 6 * 86400) + "\n", false},
        {std::to_string(now - 8 * 86400), true},
        {std::to_string(now + 30 * 86400), true},  // dated in the future: blocks no longer than one written now
        {"garbage", true},
        {std::string(65, '1'), true},  // over 64 bytes: unreadable, counts as no marker
    };
    for (const Case& c : cases) {
        // Also replaces the marker that the previous case may have written after asking.
        writeFile(cacheFile(".none"), c.content);
        // The list of requests grows over all cases, so only the difference shows whether this
        // lookup asked.
        const std::size_t before = database.requests().size();
        const LyricsLookup result = find();
        EXPECT_EQ(result.online, c.asks) << c.content;
        EXPECT_EQ(database.requests().size() > before, c.asks) << c.content;
        // The outcome is the same with and without asking, which is why the two checks above are
        // needed.
        EXPECT_EQ(result.outcome, Outcome::NothingFound) << c.content;
    }
}

TEST_F(LyricsLookupTest, OfflineFindsNothingWithoutAMarker) {
    const LyricsLookup result = find("ABBA", "Waterloo", "", 0, {}, false);
    EXPECT_EQ(result.outcome, Outcome::NothingFound);
    EXPECT_FALSE(result.online);
    EXPECT_TRUE(database.requests().empty());
    // A marker written while offline would block the track for days after the connection is back.
    EXPECT_FALSE(fs::exists(cache));
}

TEST_F(LyricsLookupTest, GetAnswerIsCachedWithItsQueryInOrder) {
    database.get = [](const ReceivedRequest&) { return jsonAnswer(lyricsEntry(kSynced, "One\nTwo", 212)); };
    std::string log;
    // findLogged() can only ask for the default track, so the capture is repeated here around a
    // lookup with its own arguments.
    const LyricsLookup result = [&] {
        ::testing::internal::CaptureStderr();
        LyricsLookup lookup = find("AC/DC & Friends", "Back in Black", "Back in Black (Remastered)", 211.6);
        log = ::testing::internal::GetCapturedStderr();
        return lookup;
    }();
    EXPECT_EQ(result.outcome, Outcome::Found);
    EXPECT_TRUE(result.online);
    EXPECT_TRUE(result.lyrics.synced);
    EXPECT_EQ(texts(result.lyrics), (std::vector<std::string>{"One", "Two"}));
    EXPECT_NE(log.find("Songtext gefunden (getaktet)"), std::string::npos) << log;

    const std::vector<ReceivedRequest> requests = database.requests();
    // One request means that a usable first answer ends the lookup without a search. The assertion
    // stops the test here because the next lines index the list.
    ASSERT_EQ(requests.size(), 1u);
    // The duration is rounded to whole seconds, 211.6 to 212. Spaces are sent as %20, and the "&"
    // in the artist has to be escaped or it would begin a new parameter.
    EXPECT_EQ(requests[0].target, "/api/get?artist_name=AC%2FDC%20%26%20Friends&track_name=Back%20in%20Black"
                                  "&album_name=Back%20in%20Black%20%28Remastered%29&duration=212");
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_TRUE(requests[0].header("User-Agent").starts_with("Velmoria/")) << requests[0].header("User-Agent");
    EXPECT_EQ(requests[0].header("Accept"), "application/json, audio/x-mpegurl, audio/x-scpls, */*");

    const fs::path file = cache / (LyricsService::cacheName("AC/DC & Friends", "Back in Black") + ".lrc");
    EXPECT_EQ(test::readFile(file), "[00:01.00]One\n[00:02.00]Two\n");
    // Exactly one file: neither a marker nor a temporary file is left beside the text.
    EXPECT_EQ(filesIn(cache), std::vector<std::string>{file.filename().string()});
}

TEST_F(LyricsLookupTest, SearchFollowsAnUnknownTrackAndLeavesOutEmptyKeys) {
    database.search = [](const ReceivedRequest&) { return jsonAnswer(jsonArray({lyricsEntry("", "Plain words")})); };
    std::string log;
    const LyricsLookup result = findLogged(log);
    EXPECT_EQ(result.outcome, Outcome::Found);
    EXPECT_FALSE(result.lyrics.synced);
    EXPECT_NE(log.find("Songtext gefunden (ohne Zeiten)"), std::string::npos) << log;
    const std::vector<ReceivedRequest> requests = database.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Album and duration are unknown here, so their keys are missing altogether instead of being
    // sent empty. The search names the track before the artist, the other way round from this
    // request.
    EXPECT_EQ(requests[0].target, "/api/get?artist_name=ABBA&track_name=Waterloo");
    EXPECT_EQ(requests[1].target, "/api/search?track_name=Waterloo&artist_name=ABBA");
    EXPECT_EQ(test::queryPairs(requests[1].target),
              (test::Headers{{"track_name", "Waterloo"}, {"artist_name", "ABBA"}}));
    EXPECT_EQ(test::readFile(cacheFile(".lrc")), "Plain words\n");
}

TEST_F(LyricsLookupTest, InstrumentalWithoutTextIsCachedAsFound) {
    database.get = [](const ReceivedRequest&) { return jsonAnswer(lyricsEntry("", "", 180, true)); };
    const LyricsLookup result = find();
    EXPECT_EQ(result.outcome, Outcome::Found);
    EXPECT_TRUE(result.lyrics.instrumental);
    // An instrumental has no lines to store, and an empty cache file would be asked for again. The
    // tag keeps the result readable from the cache.
    EXPECT_EQ(test::readFile(cacheFile(".lrc")), "[instrumental]\n");
    EXPECT_EQ(find().online, false);  // now from the cache
}

TEST_F(LyricsLookupTest, DefiniteNothingLeavesAMarker) {
    const std::vector<test::Route> gets = {
        [](const ReceivedRequest&) { return jsonAnswer(R"({"code":404,"name":"TrackNotFound"})", 404); },
        [](const ReceivedRequest&) { return jsonAnswer(R"({"id":1,"instrumental":false,"syncedLyrics":null})"); },
    };
    const std::vector<test::Route> searches = {
        [](const ReceivedRequest&) { return jsonAnswer("[]"); },
        [](const ReceivedRequest&) { return jsonAnswer(jsonArray({"1", "\"x\"", "{}"})); },
    };
    // Four combinations, each of two well-formed answers without lyrics. A 404 from the first
    // route and a list without usable entries both count as definite.
    for (const test::Route& get : gets) {
        for (const test::Route& search : searches) {
            // The marker of the previous combination would otherwise stop this lookup before it
            // asks.
            fs::remove_all(cache);
            database.get = get;
            database.search = search;
            // The clock is read before and after the lookup, so the time in the marker is checked
            // without assuming how long the lookup took.
            const long long before = std::time(nullptr);
            const LyricsLookup result = find();
            EXPECT_EQ(result.outcome, Outcome::NothingFound);
            EXPECT_TRUE(result.online);
            const long long written = std::stoll(test::readFile(cacheFile(".none")));
            EXPECT_GE(written, before);
            EXPECT_LE(written, std::time(nullptr));
            EXPECT_EQ(filesIn(cache).size(), 1u);
        }
    }
    EXPECT_EQ(find().online, false);  // the marker stops the next call
}

// Only a well-formed answer can say "nothing found": whatever else a server sends with status 200
// (an error page, a damaged, foreign or compressed body) is a failure, logged and never remembered.
TEST_F(LyricsLookupTest, UnusableAnswersFailAndAreNeverCached) {
    // Correctly balanced brackets, so only the depth is unusual. A parser that recursed without a
    // limit could run out of stack here.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string bomb = test::gzipBomb(16u << 20);
    // These bodies must be refused for their content: the log line expected below is the one for
    // unusable answers, not the one for answers that are too large.
    const std::vector<test::TinyValueAnswer> objectsOfTinyValues = test::tinyValueAnswers(900 * 1024, true);
    const std::vector<test::TinyValueAnswer> arraysOfTinyValues = test::tinyValueAnswers(900 * 1024, false);
    struct Case {
        const char* name;
        std::string get;     // the answer of the first route (an object when well formed)
        std::string search;  // the answer of the second route (an array when well formed)
        test::Headers headers;
    };
    const std::vector<Case> cases = {
        {"an error page", "<html>Wartung</html>", "<html>Wartung</html>", {}},
        {"cut off", "{\"syncedLyrics\": oops", "[{\"broken\":", {}},
        {"empty", "", "", {}},
        {"the other kind", "[]", "{\"not\":\"an array\"}", {}},
        {"nesting 100,000 deep", deep, deep, {}},
        {"invalid UTF-8", "{\"id\":1,\"trackName\":\"\xff\xfe\"}", "[{\"trackName\":\"\xc3\"}]", {}},
        {"a gzip bomb", bomb, bomb, {{"Content-Encoding", "gzip"}}},
        {"tiny values", objectsOfTinyValues[0].body, arraysOfTinyValues[0].body, {}},
        {"empty members", objectsOfTinyValues.back().body, arraysOfTinyValues.back().body, {}},
    };
    // The other route gives a well-formed "nothing", so a failure can only come from the route
    // under test.
    const auto fine404 = [](const ReceivedRequest&) { return jsonAnswer(R"({"code":404})", 404); };
    const auto fineEmpty = [](const ReceivedRequest&) { return jsonAnswer("[]"); };
    for (const Case& c : cases) {
        for (const bool inGet : {true, false}) {
            SCOPED_TRACE(fmt::format("{} from {}", c.name, inGet ? "/api/get" : "/api/search"));
            fs::remove_all(cache);
            const std::string& body = inGet ? c.get : c.search;
            // Holds references to the body and the case of this pass, so it is valid for this pass
            // only; the next one sets both routes again.
            const test::Route unusable = [&](const ReceivedRequest&) {
                return test::answer(200, "application/json", body, c.headers);
            };
            database.get = inGet ? unusable : test::Route(fine404);
            database.search = inGet ? test::Route(fineEmpty) : unusable;
            std::string log;
            const LyricsLookup result = findLogged(log);
            EXPECT_EQ(result.outcome, Outcome::Failed);
            EXPECT_TRUE(result.online);
            EXPECT_NE(log.find("[warn] Songtext: unbrauchbare Antwort"), std::string::npos) << log;
            // Passes if the folder was never created and also if it exists but is empty.
            EXPECT_FALSE(fs::exists(cache) && !filesIn(cache).empty());
        }
    }
}

// Rate limits and outages are no answer: nothing may be remembered for a week.
TEST_F(LyricsLookupTest, StatusWithoutAnAnswerFailsAndIsNeverCached) {
    struct Case {
        int getStatus;
        int searchStatus;
        const char* logged;
    };
    // Only the first route may say "nothing" with a 404; from the search it is a failure, as in
    // 404/404. After a 429 even an empty search result proves nothing, so 429/200 fails too. If
    // both routes fail, the status of the search must be logged: 503/500 expects 500.
    const std::vector<Case> cases = {
        {429, 200, "HTTP-Status 429"}, {500, 200, "HTTP-Status 500"}, {503, 200, "HTTP-Status 503"},
        {404, 429, "HTTP-Status 429"}, {404, 503, "HTTP-Status 503"}, {404, 404, "HTTP-Status 404"},
        {503, 500, "HTTP-Status 500"}, {200, 502, "HTTP-Status 502"},
    };
    // The cache needs no clearing between cases. A marker left by one of them would make the next
    // lookup stay offline and fail the check on online.
    for (const Case& c : cases) {
        database.get = [&c](const ReceivedRequest&) { return jsonAnswer(c.getStatus == 200 ? "{}" : "{\"code\":1}", c.getStatus); };
        database.search = [&c](const ReceivedRequest&) { return jsonAnswer("[]", c.searchStatus); };
        std::string log;
        const LyricsLookup result = findLogged(log);
        EXPECT_EQ(result.outcome, Outcome::Failed) << c.getStatus << "/" << c.searchStatus;
        EXPECT_TRUE(result.online);
        EXPECT_NE(log.find(std::string("[warn] Songtext: ") + c.logged), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(cache) && !filesIn(cache).empty()) << c.getStatus << "/" << c.searchStatus;
    }
}

// A failed first request counts only if the search finds nothing either. A hit in the search is a
// full result and is cached as usual.
TEST_F(LyricsLookupTest, SearchFindsWhatAFailedGetMissed) {
    database.get = [](const ReceivedRequest&) { return jsonAnswer("{}", 503); };
    database.search = [](const ReceivedRequest&) { return jsonAnswer(jsonArray({lyricsEntry(kSynced, "")})); };
    const LyricsLookup result = find();
    EXPECT_EQ(result.outcome, Outcome::Found);
    EXPECT_TRUE(fs::exists(cacheFile(".lrc")));
}

TEST_F(LyricsLookupTest, OversizedAnswersFail) {
    // The text alone is 1,048,576 bytes, and the JSON around it makes the body longer still.
    const std::string huge = lyricsEntry(std::string(1024 * 1024, 'x'), "");
    database.get = [&huge](const ReceivedRequest&) { return jsonAnswer(huge); };
    std::string log;
    EXPECT_EQ(findLogged(log).outcome, Outcome::Failed);  // the search then found nothing: no marker either
    EXPECT_NE(log.find("Songtext: Antwort zu gro\xC3\x9F"), std::string::npos) << log;
    // Now the first route gives a definite "nothing", so the second failure comes from the
    // oversized list alone.
    database.get = [](const ReceivedRequest&) { return jsonAnswer("{}", 404); };
    const std::string hugeList = jsonArray({lyricsEntry(std::string(2 * 1024 * 1024, 'y'), "")});
    database.search = [&hugeList](const ReceivedRequest&) { return jsonAnswer(hugeList); };
    EXPECT_EQ(findLogged(log).outcome, Outcome::Failed);
    EXPECT_FALSE(fs::exists(cache) && !filesIn(cache).empty());
}

TEST_F(LyricsLookupTest, UnreachableDatabaseFails) {
    std::string address;
    {
        // Started only to obtain an address. The server is gone at the end of this block, so
        // nothing answers there afterwards.
        test::LoopbackServer gone([](const ReceivedRequest&) { return test::answer(200, "", ""); });
        address = gone.url("");
    }
    std::string log;
    ::testing::internal::CaptureStderr();
    // Calls the lookup directly because find() is tied to the running database.
    const LyricsLookup result = detail::findLyricsAt({address, 60}, cache, cancel, "A", "B", "", 0, {}, true);
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_TRUE(result.online);
    EXPECT_NE(log.find("[warn] Songtext: "), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(cache));
}

TEST_F(LyricsLookupTest, CancelDuringAStallWritesNothing) {
    database.get = [](const ReceivedRequest&) { return test::stall(); };
    // Waits for the first request to arrive, so the flag is set while the lookup is waiting for
    // its answer and not before it has begun.
    std::thread canceller([this] {
        while (database.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cancel = true;
    });
    std::string log;
    const LyricsLookup result = findLogged(log);
    canceller.join();
    // Cancelling counts as a failure, so no marker is written. Unlike other failures it logs
    // nothing, and the search is not tried afterwards.
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_TRUE(result.online);
    EXPECT_EQ(log.find("Songtext"), std::string::npos) << log;
    EXPECT_EQ(paths(database.requests()), std::vector<std::string>{"/api/get"});
    EXPECT_FALSE(fs::exists(cache));
}

// A peer that keeps the low-speed limit alive by trickling is ended by the total time limit.
TEST_F(LyricsLookupTest, TricklingAnswerIsCutByTheTotalTime) {
    // Has to be set before the lookup, which reads it when it builds the endpoint.
    totalSeconds = 2;
    const std::string body = lyricsEntry(kSynced, "");
    database.get = [&body](const ReceivedRequest&) { return test::trickledAnswer(200, "application/json", body, 250); };
    database.search = [&body](const ReceivedRequest&) {
        return test::trickledAnswer(200, "application/json", jsonArray({body}), 250);
    };
    const auto start = std::chrono::steady_clock::now();
    std::string log;
    EXPECT_EQ(findLogged(log).outcome, Outcome::Failed);
    // A loose bound: two requests cut after 2 s each take about 4 s, which leaves room for a slow
    // machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_NE(log.find("[warn] Songtext: "), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(cache));
}

struct PickCase {
    const char* name;
    double duration;
    // JSON texts in the order of the list, which decides between equal scores. They need not be
    // objects.
    std::vector<std::string> entries;
    const char* expected;  // the first line of the picked entry; null: nothing picked
};

// With a known duration the score is the distance in seconds, plus 5 if the entry is unsynced, and
// the lowest score wins. For 200 s, an unsynced 205 s scores 5 + 5 = 10 and a synced 196 s scores
// 4. Entries more than 8 s off are dropped, and a missing duration counts as a distance of 4. On a
// tie the earlier entry wins. With an unknown duration the first synced entry is taken, or else
// the first of all.
TEST_F(LyricsLookupTest, SearchPickFollowsTheDurationRule) {
    // The text doubles as a label by which the picked entry is recognised.
    const auto synced = [](const char* text, double duration) {
        return lyricsEntry(std::string("[00:01.00]") + text, text, duration);
    };
    const auto plain = [](const char* text, double duration) { return lyricsEntry("", text, duration); };
    const std::vector<PickCase> cases = {
        {"205 s and 195 s unsynced score 10 each: the earlier wins", 200, {plain("205", 205), plain("195", 195)}, "205"},
        {"a synced 195 s scores 5", 200, {plain("205", 205), synced("195 synced", 195), plain("200", 200)}, "195 synced"},
        {"210 s is more than 8 s off", 200, {synced("210", 210)}, nullptr},
        {"209 s skipped, 208 s kept", 200, {synced("209", 209), plain("208", 208)}, "208"},
        {"no duration but synced scores 4", 200, {plain("201", 201), synced("none", -1), plain("200", 200)}, "none"},
        {"exact unsynced (5) against synced 4 s off (4)", 200, {plain("200", 200), synced("196", 196)}, "196"},
        {"an element without members scores 9", 200, {"{}", plain("190", 191)}, nullptr},
        {"unknown duration: the first synced", 0, {plain("first", 100), synced("second", 300), synced("third", 1)}, "second"},
        {"unknown duration: all unsynced, the first", 0, {plain("first", 100), plain("second", 300)}, "first"},
        {"non-objects are passed over", 200, {"[]", "null", plain("obj", 200)}, "obj"},
    };
    database.get = [](const ReceivedRequest&) { return jsonAnswer("{}", 404); };
    for (const PickCase& c : cases) {
        // A text or marker from the previous case would answer this lookup without a search.
        fs::remove_all(cache);
        const std::string list = jsonArray(c.entries);
        database.search = [&list](const ReceivedRequest&) { return jsonAnswer(list); };
        const LyricsLookup result = find("ABBA", "Waterloo", "", c.duration);
        // This also covers the entry without members: it scores 4 + 5 = 9 and is picked, but has
        // no lyrics to give.
        if (c.expected == nullptr) {
            EXPECT_EQ(result.outcome, Outcome::NothingFound) << c.name;
            EXPECT_TRUE(fs::exists(cacheFile(".none"))) << c.name;
        } else {
            // Stops the test on a miss, before at(0) would throw on an empty list.
            ASSERT_EQ(result.outcome, Outcome::Found) << c.name;
            EXPECT_EQ(result.lyrics.lines.at(0).text, c.expected) << c.name;
        }
    }
}

// Two lookups of one track at once (the karaoke worker and a request thread) and readers between
// them: every reader sees no file or a whole one, and no temporary file stays behind.
TEST_F(LyricsLookupTest, ConcurrentLookupsLeaveWholeFiles) {
    std::string verse;
    for (int i = 0; i < 4000; ++i) verse += "[00:" + std::to_string(10 + i % 40) + ".00]line " + std::to_string(i) + "\n";
    database.get = [&verse](const ReceivedRequest&) { return jsonAnswer(lyricsEntry(verse, "")); };
    // The cache stores the parsed and newly formatted text, so the expected content takes the same
    // way instead of being the verse itself.
    const std::string expected = toLrc(parseLrc(verse));
    std::atomic<bool> writing{true};
    std::atomic<int> partial{0};
    std::thread reader([&] {
        while (writing) {
            // The limit is far above the size of the file. That matters because a file over the
            // limit would read as empty and be taken for no file.
            const std::string seen = readFile(cacheFile(".lrc"), 1 << 20);
            // Counted here and checked once after the threads have ended.
            if (!seen.empty() && seen != expected) ++partial;
        }
    });
    std::vector<std::thread> lookups;
    for (int t = 0; t < 4; ++t) {
        lookups.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                // Each lookup has its own flag, which stays false, so none of them can be
                // cancelled.
                std::atomic<bool> never{false};
                detail::findLyricsAt(database.endpoint(), cache, never, "ABBA", "Waterloo", "", 0, {}, true);
                std::error_code error;
                // Makes the next lookup ask and write again instead of reading the cache. Another
                // thread may have removed the file already; with the error code that cannot throw,
                // and an exception leaving a thread would end the program.
                fs::remove(cacheFile(".lrc"), error);
            }
        });
    }
    for (std::thread& lookup : lookups) lookup.join();
    // Cleared only after all lookups have joined, so the reader covers every write.
    writing = false;
    reader.join();
    EXPECT_EQ(partial.load(), 0);
    // Each thread removes the text after its last lookup, so whatever is still here would be a
    // leftover temporary file or a marker. The message is evaluated only on failure, when the list
    // has a first element.
    EXPECT_TRUE(filesIn(cache).empty()) << filesIn(cache).front();
}

}  // namespace
}  // namespace velm
