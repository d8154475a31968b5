/*
 * Checks how MusicBrainz release searches and lookups become scored candidates and track lists,
 * first on JSON text and then over HTTP. ReleaseJson, track(), medium() and releaseAnswer() build
 * the answers, so that a case only states what differs from a well-formed one. The last two tests
 * let searchReleases and fetchReleaseDetails talk to a MusicServices object, which points the
 * service bases at its own server through environment variables. It must therefore exist before
 * the first request and outlive the last one. Throughout, an empty optional means failure, while
 * an empty list means that nothing was found.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "online/MusicBrainz.h"
#include "online/MusicServices.h"
#include "online/ReleaseSearch.h"
#include "online/UnusableAnswers.h"

namespace velm {
namespace {

using test::jsonAnswer;
using test::ReceivedRequest;

// The default id of the builders. It has to keep the valid form, since candidates with a malformed
// id are dropped and details with one are refused.
constexpr const char* kId = "0c1f2e3d-4b5a-6978-8a9b-0c1d2e3f4a5b";
constexpr const char* kOtherId = "ffffffff-0000-1111-2222-333333333333";

// One release of a search answer; an empty or negative value leaves its member out.
struct ReleaseJson {
    // The defaults fit the query "Album", "Band", 12 completely and score 100, so a case that
    // changes one member shows what that member is worth.
    std::string id = kId;
    std::string title = "Album";
    std::string artist = "Band";
    int trackCount = 12;
    std::string status = "Official";
    std::string primaryType = "Album";
    std::string secondaryTypes;  // JSON text of the member, empty: absent
    // Raw JSON text like secondaryTypes, which lets a case put a string where a number belongs.
    std::string relevance = "100";
    std::vector<std::string> formats = {"CD"};

    std::string text() const {
        std::vector<std::string> members;
        if (!id.empty()) members.push_back("\"id\":" + test::quoted(id));
        if (!title.empty()) members.push_back("\"title\":" + test::quoted(title));
        if (!artist.empty()) members.push_back(fmt::format(R"("artist-credit":[{{"name":{},"joinphrase":""}}])", test::quoted(artist)));
        if (trackCount >= 0) members.push_back(fmt::format("\"track-count\":{}", trackCount));
        if (!status.empty()) members.push_back("\"status\":" + test::quoted(status));
        // The primary type is written even when empty, unlike the members above.
        std::string group = "\"primary-type\":" + test::quoted(primaryType);
        if (!secondaryTypes.empty()) group += ",\"secondary-types\":" + secondaryTypes;
        members.push_back("\"release-group\":{" + group + "}");
        if (!relevance.empty()) members.push_back("\"score\":" + relevance);
        std::vector<std::string> media;
        // A format of "-" gives a medium without the member, whereas an empty string gives a
        // member with an empty value.
        for (const std::string& format : formats) media.push_back(format == "-" ? "{}" : "{\"format\":" + test::quoted(format) + "}");
        members.push_back("\"media\":" + test::jsonArray(media));
        members.push_back(R"("date":"2004-05-17","country":"DE")");
        return "{" + fmt::format("{}", fmt::join(members, ",")) + "}";
    }
};

// The count stays 1 however many releases are passed, so a parser relying on it instead of the
// array would fail the tests with several releases.
std::string searchAnswer(const std::vector<std::string>& releases) { return R"({"count":1,"releases":)" + test::jsonArray(releases) + "}"; }

// Scores a single release, so sorting plays no part. If the answer is refused or the release is
// dropped, the result is -1, which no case expects.
int scoreOf(const ReleaseJson& release, const AlbumQuery& query) {
    const std::optional<std::vector<ReleaseCandidate>> found = parseReleaseSearch(searchAnswer({release.text()}), query);
    return found && found->size() == 1 ? found->front().score : -1;
}

struct ScoreCase {
    const char* name;
    ReleaseJson release;
    AlbumQuery query;
    int expected;
};

// Takes a plain function pointer, so the lambdas passed in must not capture anything.
ReleaseJson with(void (*change)(ReleaseJson&)) {
    ReleaseJson release;
    change(release);
    return release;
}

TEST(ReleaseSearchTest, Scores) {
    const AlbumQuery twelve{"Album", "Band", 12};
    // Each row's distance from 100 is the price of its change. Relevance is worth up to 10 points,
    // and a missing or mistyped one counts as 50, giving 95. Another artist costs 20, and no
    // artist in the query costs 10. The track count is worth 20: 12 tracks for 10 files keep 16 of
    // them, 12 for 3 files keep none, and an unknown count on either side keeps 8. The row with
    // 2000000000 tracks also makes sure that the difference does not overflow.
    const std::vector<ScoreCase> cases = {
        {"everything fits", ReleaseJson{}, twelve, 100},
        {"no relevance", with([](ReleaseJson& r) { r.relevance = "0"; }), twelve, 90},
        {"default relevance 50", with([](ReleaseJson& r) { r.relevance.clear(); }), twelve, 95},
        {"relevance of another type", with([](ReleaseJson& r) { r.relevance = "\"100\""; }), twelve, 95},
        {"huge relevance saturates", with([](ReleaseJson& r) { r.relevance = "99999999999"; }), twelve, 100},
        {"12 tracks for 10 files: 16", ReleaseJson{}, {"Album", "Band", 10}, 96},
        {"12 tracks for 3 files: 0", ReleaseJson{}, {"Album", "Band", 3}, 80},
        {"no file count: 8", ReleaseJson{}, {"Album", "Band", 0}, 88},
        {"no track count: 8", with([](ReleaseJson& r) { r.trackCount = -1; }), twelve, 88},
        {"huge track count", with([](ReleaseJson& r) { r.trackCount = 2000000000; }), twelve, 80},
        {"no artist asked: 10", ReleaseJson{}, {"Album", "", 12}, 90},
        {"other artist", with([](ReleaseJson& r) { r.artist = "Somebody"; }), twelve, 80},
        {"secondary type", with([](ReleaseJson& r) { r.secondaryTypes = R"(["Live"])"; }), twelve, 93},
        {"empty secondary types", with([](ReleaseJson& r) { r.secondaryTypes = "[]"; }), twelve, 100},
        {"secondary types of another type", with([](ReleaseJson& r) { r.secondaryTypes = "\"Live\""; }), twelve, 100},
        {"a single", with([](ReleaseJson& r) { r.primaryType = "Single"; }), twelve, 93},
        {"a bootleg", with([](ReleaseJson& r) { r.status = "Bootleg"; }), twelve, 92},
        {"title contained", with([](ReleaseJson& r) { r.title = "Album (Deluxe Edition) Bonus"; }), twelve, 93},
    };
    for (const ScoreCase& c : cases) EXPECT_EQ(scoreOf(c.release, c.query), c.expected) << c.name;
}

TEST(ReleaseSearchTest, CandidatesAreReadAndSorted) {
    ReleaseJson low;
    low.id = kOtherId;
    low.relevance = "0";
    low.formats = {"CD", "CD", "DVD"};
    ReleaseJson high;
    high.formats = {"Vinyl", "-", "", "Vinyl"};
    ReleaseJson equal = high;
    equal.title = "Album";
    equal.formats = {};
    // Five of the eight entries are dropped: two are no objects, two have a malformed id and one
    // has no title.
    const std::vector<std::string> releases = {
        low.text(), "[]", "\"text\"", with([](ReleaseJson& r) { r.id = "0c1f2e3d"; }).text(),
        with([](ReleaseJson& r) { r.id = "../../admin?x=0c1f2e3d-4b5a-6978-8a9b-0c"; }).text(),
        with([](ReleaseJson& r) { r.title.clear(); }).text(), high.text(), equal.text(),
    };
    // The fallback to an empty list turns a refused answer into a failed size check instead of a
    // read from an empty optional.
    const std::vector<ReleaseCandidate> found = parseReleaseSearch(searchAnswer(releases), {"Album", "Band", 12}).value_or(std::vector<ReleaseCandidate>());
    ASSERT_EQ(found.size(), 3u);
    // Equal formats are grouped even when they are not neighbours, in the order of their first
    // appearance. A missing and an empty format both count as "?", so four media become two groups
    // of two.
    EXPECT_EQ(found[0].media, "2\u00D7Vinyl + 2\u00D7?");
    EXPECT_EQ(found[0].mediaCount, 4);
    EXPECT_EQ(found[1].media, "");  // equal score: answer order kept
    EXPECT_EQ(found[1].mediaCount, 0);
    // The first release of the answer comes last: its relevance of 0 leaves it at 90, behind the
    // two with 100.
    EXPECT_EQ(found[2].id, kOtherId);
    EXPECT_EQ(found[2].media, "2\u00D7CD + DVD");
    EXPECT_EQ(found[2].mediaCount, 3);
    EXPECT_EQ(found[2].title, "Album");
    EXPECT_EQ(found[2].artist, "Band");
    EXPECT_EQ(found[2].date, "2004-05-17");
    EXPECT_EQ(found[2].country, "DE");
    EXPECT_EQ(found[2].trackCount, 12);
    EXPECT_EQ(found[2].score, 90);

    // Answers that are broken, are no object or have no releases array give no value at all.
    for (const char* unusable : {"", "[]", "{}", R"({"releases":{}})", R"({"releases":[)"}) {
        EXPECT_FALSE(parseReleaseSearch(unusable, {"Album", "Band", 12})) << unusable;
    }
    // A well-formed answer without hits does give a value, an empty list, so a caller can tell it
    // from a failure.
    const std::optional<std::vector<ReleaseCandidate>> none = parseReleaseSearch(R"({"count":0,"releases":[]})", {"Album", "Band", 12});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// The length is in milliseconds, so 180500 is expected back as 180.5 seconds. The extra text is
// raw JSON and has to bring its own leading comma.
std::string track(const std::string& number, const std::string& title, int position, const std::string& extra = "") {
    std::string text = fmt::format(R"({{"position":{},"title":{},"length":180500)", position, test::quoted(title));
    if (!number.empty()) text += ",\"number\":" + test::quoted(number);
    return text + extra + "}";
}

// A medium at the position (empty: none given); "notracks" gives one without position and tracks.
std::string medium(const std::string& position, const std::vector<std::string>& tracks) {
    if (position == "notracks") return R"({"format":"CD"})";
    std::string text = "{\"format\":\"CD\"";
    if (!position.empty()) text += ",\"position\":" + position;
    return text + ",\"tracks\":" + test::jsonArray(tracks) + "}";
}

// The second credit has no join phrase, so the names join to "Band & Guests". Two genres share 5
// votes, and synth-pop wins because it stands first.
std::string releaseAnswer(const std::vector<std::string>& media, const std::string& id = kId) {
    return fmt::format(R"({{"id":{},"title":"Album","date":"2004-05-17","artist-credit":[{{"name":"Band","joinphrase":" & "}},{{"name":"Guests"}}],
        "genres":[{{"name":"pop","count":3}},{{"name":"synth-pop","count":5}},{{"name":"rock","count":5}}],"media":{}}})",
                       test::quoted(id), test::jsonArray(media));
}

TEST(ReleaseSearchTest, Details) {
    const std::vector<std::string> media = {
        medium("1", {track("1", "One", 1, R"(,"artist-credit":[{"name":"Soloist"}])"), track("A3", "Two", 2), track("B", "Side", 7),
                     track("4", "", 4)}),
        medium("3", {track("1", "Three", 1)}),
    };
    const std::optional<ReleaseDetails> details = parseReleaseDetails(releaseAnswer(media), "http://covers.test");
    ASSERT_TRUE(details);
    EXPECT_EQ(details->id, kId);
    EXPECT_EQ(details->title, "Album");
    EXPECT_EQ(details->artist, "Band & Guests");
    EXPECT_EQ(details->year, "2004");
    EXPECT_EQ(details->genre, "Synth-Pop");
    // The index is the disc number minus 1. Disc 1 was given four tracks but keeps three, as the
    // one without a title is left out. Disc 2 does not occur and holds a 0, so disc 3 stays in its
    // place and mediaCount is 3.
    EXPECT_EQ(details->tracksPerMedium, (std::vector<int>{3, 0, 1}));
    EXPECT_EQ(details->mediaCount, 3);
    // The address is put together from the base that was passed in and the release id; nothing is
    // requested here.
    EXPECT_EQ(details->coverUrl, std::string("http://covers.test/release/") + kId + "/front-500");
    ASSERT_EQ(details->tracks.size(), 4u);
    // A track's own credit goes before that of the release, which the tracks without one inherit.
    EXPECT_EQ(details->tracks[0].artist, "Soloist");
    EXPECT_EQ(details->tracks[1].artist, "Band & Guests");
    EXPECT_EQ(details->tracks[1].number, 3);  // "A3"
    // "B" has no digits, so the track's position, 7, serves as its number.
    EXPECT_EQ(details->tracks[2].number, 7);  // "B": the position
    EXPECT_EQ(details->tracks[3].disc, 3);
    EXPECT_EQ(details->tracks[3].title, "Three");
    EXPECT_DOUBLE_EQ(details->tracks[3].duration, 180.5);
}

struct DetailsCase {
    const char* name;
    std::string answer;
    std::vector<int> perMedium;  // empty: no details
    int mediaCount = 0;
};

TEST(ReleaseSearchTest, DetailsEdges) {
    const std::string one = track("1", "One", 1);
    // A medium without a position takes its place in the list, 1 and then 2. When two media claim
    // disc 1, the later count replaces the earlier one, so the result is 2 and not 3. Positions
    // are accepted up to 99. As tracksPerMedium reaches up to the highest disc, a position of
    // 2000000000 would otherwise ask for a vector of that size. If no medium has tracks, there are
    // no details.
    const std::vector<DetailsCase> cases = {
        {"one disc", releaseAnswer({medium("1", {one, one})}), {2}, 1},
        {"positions missing count the media", releaseAnswer({medium("", {one}), medium("", {one, one})}), {1, 2}, 2},
        {"a later medium of the same disc overwrites", releaseAnswer({medium("1", {one}), medium("1", {one, one})}), {2}, 1},
        {"a medium without tracks is left out", releaseAnswer({medium("notracks", {}), medium("2", {one})}), {0, 1}, 2},
        {"only media without tracks", releaseAnswer({medium("notracks", {})}), {}, 0},
        {"a huge position is ignored", releaseAnswer({medium("2000000000", {one}), medium("1", {one})}), {1}, 1},
        {"position 100 is ignored", releaseAnswer({medium("100", {one}), medium("2", {one})}), {0, 1}, 2},
        {"position 99 is taken", releaseAnswer({medium("99", {one})}), std::vector<int>(99, 0), 99},
        {"no media", releaseAnswer({}), {}, 0},
        {"an id that is no release id", releaseAnswer({medium("1", {one})}, "x/../../y"), {}, 0},
        {"an empty object", "{}", {}, 0},
        {"not an object", "[1]", {}, 0},
        {"broken", "{\"id\":", {}, 0},
    };
    // The case is copied because the next line changes it: the row for position 99 is set up with
    // 99 zeros, and its last entry, disc 99, has to be 1.
    for (DetailsCase c : cases) {
        if (c.name == std::string("position 99 is taken")) c.perMedium.back() = 1;
        const std::optional<ReleaseDetails> details = parseReleaseDetails(c.answer, "http://covers.test");
        // An empty list of counts stands for a refused answer, so there is nothing further to
        // compare.
        if (c.perMedium.empty()) {
            EXPECT_FALSE(details) << c.name;
            continue;
        }
        ASSERT_TRUE(details) << c.name;
        EXPECT_EQ(details->tracksPerMedium, c.perMedium) << c.name;
        EXPECT_EQ(details->mediaCount, c.mediaCount) << c.name;
    }
}

// Two MusicBrainz requests through the program-wide gate: the search and the lookup of its best hit.
TEST(ReleaseSearchTest, SearchAndLookupAgainstTheService) {
    test::MusicServices services;
    services.releaseSearch = [](const ReceivedRequest&) { return jsonAnswer(searchAnswer({ReleaseJson{}.text()})); };
    services.release = [](const ReceivedRequest&) { return jsonAnswer(releaseAnswer({medium("1", {track("1", "One", 1)})})); };
    std::atomic<bool> cancel{false};

    // Without an album title the search ends at once with an empty list. The fallback holds one
    // entry, so a failure in place of an empty list would be noticed.
    EXPECT_TRUE(searchReleases({"", "Band", 3}, cancel).value_or(std::vector<ReleaseCandidate>(1)).empty());
    // The malformed id is refused before it can become part of a path. The empty log below
    // confirms that neither call reached the server.
    EXPECT_FALSE(fetchReleaseDetails("../x", cancel));
    EXPECT_TRUE(services.log().empty());

    // Taken before the first call, as the spacing of the two requests is measured from here.
    const auto started = std::chrono::steady_clock::now();
    const std::vector<ReleaseCandidate> found =
        searchReleases({"Al\"bum\\", "The \"Band\"", 12}, cancel).value_or(std::vector<ReleaseCandidate>());
    ASSERT_EQ(found.size(), 1u);
    const std::optional<ReleaseDetails> details = fetchReleaseDetails(found[0].id, cancel);
    ASSERT_TRUE(details);
    // The cover base comes from the environment variable that MusicServices sets, which is why the
    // address points to "/caa" on the test server.
    EXPECT_EQ(details->coverUrl, services.server.url("/caa/release/") + kId + "/front-500");

    const std::vector<test::LoggedRequest> log = services.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].request.path, "/ws/2/release");
    EXPECT_EQ(test::queryValue(log[0].request, "fmt"), "json");
    EXPECT_EQ(test::queryValue(log[0].request, "limit"), "15");
    // The quotes and the backslash of the query are gone, so each value stays inside its own
    // quoted phrase.
    EXPECT_EQ(test::queryValue(log[0].request, "query"), "release:\"Album\" AND artist:\"The Band\"");
    EXPECT_EQ(log[1].request.target, std::string("/ws/2/release/") + kId + "?fmt=json&inc=recordings+artist-credits+genres");
    for (const test::LoggedRequest& entry : log) {
        EXPECT_EQ(entry.request.header("User-Agent"), "Velmoria/1.7.0 ( https://velmoria.app )");
    }
    // The gate spaces the client's starts; the server sees the first one late by however long a
    // loaded machine takes to connect, so the second is measured from before both.
    EXPECT_GE(log[1].start - started, std::chrono::milliseconds(1100));
    // The second request begins only after the first has been answered, so the two never overlap
    // at the server.
    EXPECT_GE(log[1].start, log[0].end);
}


// Only a well-formed answer can say "nothing found": whatever else the service sends is a failure,
// logged once without its bytes.
TEST(ReleaseSearchTest, UnusableAnswersAreFailuresNotNoHit) {
    test::MusicServices services;
    std::atomic<bool> cancel{false};
    std::string log;
    // Runs one call with stderr captured and leaves the output in log, replacing that of the call
    // before. The checks on log must therefore come before the next use. The capture ends before
    // the result is returned, as googletest allows only one at a time.
    const auto logged = [&log](auto ask) {
        ::testing::internal::CaptureStderr();
        auto result = ask();
        log = ::testing::internal::GetCapturedStderr();
        return result;
    };
    const auto search = [&] { return searchReleases({"Album", "Band", 3}, cancel); };
    const auto details = [&] { return fetchReleaseDetails(kId, cancel); };
    for (const test::UnusableAnswer& c : test::unusableObjectAnswers()) {
        SCOPED_TRACE(c.name);
        // The route holds a reference to c, which is enough because the search returns before the
        // loop moves on, and the route is replaced right after the loop.
        services.releaseSearch = [&c](const ReceivedRequest&) { return c.reply(); };
        EXPECT_FALSE(logged(search));
        // Both counts have to be 1: there is a single warning in total, and it is the one naming
        // MusicBrainz.
        EXPECT_EQ(test::occurrences(log, "[warn] "), 1u) << log;
        EXPECT_EQ(test::occurrences(log, "[warn] MusicBrainz"), 1u) << log;
        EXPECT_EQ(log.find("Wartung"), std::string::npos) << log;
    }
    // The counterpart to the loop: a complete answer without hits yields an empty list and no
    // warning.
    services.releaseSearch = [](const ReceivedRequest&) { return jsonAnswer(R"({"created":"2026","count":0,"offset":0,"releases":[]})"); };
    const std::optional<std::vector<ReleaseCandidate>> none = logged(search);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(log.find("[warn] "), std::string::npos) << log;

    // A release whose texts are no UTF-8 is no release at all.
    services.release = [](const ReceivedRequest&) { return jsonAnswer(releaseAnswer({medium("1", {track("1", "One", 1)})})); };
    // The same answer with a valid title is accepted first, so the refusal below can only come
    // from the byte FF, which never occurs in UTF-8.
    EXPECT_TRUE(logged(details));
    services.release = [](const ReceivedRequest&) { return jsonAnswer(releaseAnswer({medium("1", {track("1", "On\xff" "e", 1)})})); };
    EXPECT_FALSE(logged(details));
    EXPECT_EQ(test::occurrences(log, "[warn] MusicBrainz: unbrauchbare Antwort"), 1u) << log;
}

}  // namespace
}  // namespace velm
