/*
 * Checks how online tag candidates are scored, read from the services' JSON, merged and given a
 * cover. The first tests call the scoring, filling and reading functions directly with hand-built
 * JSON; the fixture tests then run whole lookups against loopback services whose routes each test
 * replaces beforehand. A lookup has three outcomes that the tests keep apart: no value when it
 * failed, an empty list when nothing was found or it was cancelled, and a list of hits. The
 * request log of the fixture shows what was asked and in which order, so it also proves that a
 * request was not made.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "online/MusicServices.h"
#include "online/TagLookup.h"
#include "online/UnusableAnswers.h"

namespace velm {
namespace {

using test::jsonAnswer;
using test::ReceivedRequest;

// Compared with the header of each logged request in the merge test, so a new program version has
// to be entered here as well.
constexpr const char* kUserAgent = "Velmoria/1.7.0 ( https://velmoria.app )";
// Has the 8-4-4-4-12 hexadecimal form of a release id, which the reader wants before it builds a
// cover address; the id "../../etc" below gets none.
constexpr const char* kReleaseId = "0c1f2e3d-4b5a-6978-8a9b-0c1d2e3f4a5b";

// Takes the title before the artist, while the braces of a LookupQuery start with the artist:
// tagsOf("Song", "Band") belongs to {"Band", "Song", "", 0}. Fields not named here keep the
// defaults of TrackTags.
TrackTags tagsOf(const std::string& title, const std::string& artist, const std::string& album = "") {
    TrackTags tags;
    tags.title = title;
    tags.artist = artist;
    tags.album = album;
    return tags;
}

// One row of the score table. `duration` is the candidate's length in seconds, passed beside its
// tags, and `source` is the relevance the service gave the hit; `query` holds artist, title, album
// and length in that order.
struct ScoreCase {
    const char* name;
    TrackTags proposal;
    LookupQuery query;
    double duration;
    int source;
    int expected;
};

TEST(TagLookupTest, ScoreCandidate) {
    // Rows differ in few inputs so that a changed weight shows up by name. With title and artist
    // equal, relevance 70 gives 96 and relevance 100 gives 100; a length that is 5 s off costs 7
    // points against the first row and 10 s off costs 22. The last row makes sure that a relevance
    // of two thousand million neither overflows nor lifts the score above 100.
    const std::vector<ScoreCase> cases = {
        {"exact iTunes hit", tagsOf("Song", "Band"), {"Band", "Song", "", 200}, 201.5, 70, 96},
        {"exact MusicBrainz hit", tagsOf("Song", "Band"), {"Band", "Song", "", 200}, 201.5, 100, 100},
        {"no artist asked, no lengths", tagsOf("Song", "Band"), {"", "Song", "", 0}, 0, 50, 76},
        {"length 5 s off", tagsOf("Song", "Band"), {"Band", "Song", "", 200}, 205, 70, 89},
        {"length 10 s off", tagsOf("Song", "Band"), {"Band", "Song", "", 200}, 210, 70, 74},
        {"same album", tagsOf("Song", "Band", "Album"), {"Band", "Song", "Album", 200}, 201, 70, 98},
        {"other album", tagsOf("Song", "Band", "Disc"), {"Band", "Song", "Album", 200}, 201, 70, 93},
        {"nothing alike", tagsOf("Other", "Someone"), {"Band", "Song", "", 200}, 300, 0, 0},
        {"huge relevance is limited", tagsOf("Song", "Band"), {"Band", "Song", "", 0}, 0, 2000000000, 100},
    };
    for (const ScoreCase& c : cases) {
        EXPECT_EQ(scoreCandidate(c.proposal, c.query, c.duration, c.source), c.expected) << c.name;
    }
}

// Filling works field by field: what the current tags hold stays, and an empty text or a zero
// number is taken from the proposal. One pair can therefore come from two places, as track 3 is
// kept here while the total 12 is proposed.
TEST(TagLookupTest, FillMissing) {
    TrackTags current = tagsOf("", "A");
    current.track = 3;
    current.hasCover = true;
    current.duration = 100;
    current.albumGain = -2.0F;
    TrackTags proposed = tagsOf("T", "B", "C");
    proposed.albumArtist = "AA";
    proposed.year = "2001";
    proposed.genre = "Pop";
    proposed.track = 7;
    proposed.trackTotal = 12;
    proposed.disc = 1;
    proposed.discTotal = 2;
    // Shorter than the current 100 s, so a fill that overwrites the length is noticed.
    proposed.duration = 50;

    const TrackTags filled = fillMissing(current, proposed);
    EXPECT_EQ(filled.title, "T");
    EXPECT_EQ(filled.artist, "A");
    EXPECT_EQ(filled.album, "C");
    EXPECT_EQ(filled.albumArtist, "AA");
    EXPECT_EQ(filled.year, "2001");
    EXPECT_EQ(filled.genre, "Pop");
    EXPECT_EQ(filled.track, 3);
    EXPECT_EQ(filled.trackTotal, 12);
    EXPECT_EQ(filled.disc, 1);
    EXPECT_EQ(filled.discTotal, 2);
    EXPECT_TRUE(filled.hasCover);
    EXPECT_DOUBLE_EQ(filled.duration, 100);
    // The proposal sets no gain, so this catches a fill that starts from the proposal and loses
    // values of the current tags.
    EXPECT_EQ(filled.albumGain, -2.0F);
}

// A release of a recording; `group` is the release group's JSON object.
std::string release(const std::string& id, const std::string& title, const std::string& status, const std::string& group,
                    const std::string& date, const std::string& extra = "") {
    // `group` and `extra` go in as raw JSON, the other arguments as quoted strings. A non-empty
    // `extra` must start with a comma, because it directly follows the release group.
    return fmt::format(R"({{"id":{},"title":{},"status":{},"date":{},"release-group":{}{}}})", test::quoted(id), test::quoted(title),
                       test::quoted(status), test::quoted(date), group, extra);
}

// An album without secondary types, the kind of group that the reader prefers to a single or a
// compilation.
constexpr const char* kAlbum = R"({"primary-type":"Album"})";

// Builds a recording whose credit joins to "Band feat. Guest" and whose length of 201000 ms must
// be read as 201 s. `releases` is a finished JSON array; `extra` must start with a comma when it
// is not empty.
std::string recording(const std::string& title, const std::string& releases, const std::string& extra = "") {
    return fmt::format(R"({{"title":{},"artist-credit":[{{"name":"Band","joinphrase":" feat. "}},{{"name":"Guest"}}],"length":201000,"releases":{}{}}})",
                       test::quoted(title), releases, extra);
}

// The count stays 1 whatever the number of items, so a test with more items also shows that the
// reader goes by the array itself.
std::string recordings(const std::vector<std::string>& items) { return R"({"count":1,"recordings":)" + test::jsonArray(items) + "}"; }

TEST(TagLookupTest, RecordingsAnswer) {
    // Inserted into the winning release: position 2 becomes the disc, the digits of "A7" become
    // track 7, and the credit becomes the album artist. The track count does not fit into 32 bits
    // and has to end at 9999 instead of wrapping.
    const std::string media = R"(,"media":[{"position":2,"track-count":99999999999,"track":[{"number":"A7"}]}],"artist-credit":[{"name":"Various"}])";
    const std::vector<std::string> items = {
        // The official album wins over a single and a compilation; its cover and numbers are taken.
        recording("Song",
                  test::jsonArray({release(kReleaseId, "Single", "Official", R"({"primary-type":"Single"})", "2004"),
                                   release("5c1f2e3d-4b5a-6978-8a9b-0c1d2e3f4a5b", "Best Of", "Official",
                                           R"({"primary-type":"Album","secondary-types":["Compilation"]})", "2004"),
                                   release(kReleaseId, "Album", "Official", kAlbum, "2009", media)}),
                  R"(,"first-release-date":"2004-03-01","score":100,"tags":[{"name":"synth-pop","count":2},{"name":"rock","count":2}])"),
        // Without releases: no album, numbers or cover; the year from the first release alone.
        recording("Bare", "[]", R"(,"first-release-date":"1999")"),
        // Equal releases: the first; an id that is no release id gives no cover address.
        recording("Twin", test::jsonArray({release("../../etc", "First", "Official", kAlbum, "2000"),
                                           release(kReleaseId, "Second", "Official", kAlbum, "2000")})),
        recording("", "[]"),
        "[1]",
    };
    const LookupQuery query{"Band", "Song", "", 0};
    const std::vector<TagCandidate> found = detail::readRecordings(recordings(items), query, "http://caa.test").value_or(std::vector<TagCandidate>());
    // Five items go in and three come out: the recording with an empty title and the item that is
    // an array are skipped, without making the whole answer unusable.
    ASSERT_EQ(found.size(), 3u);

    const TagCandidate& song = found[0];
    EXPECT_EQ(song.source, "MusicBrainz");
    EXPECT_EQ(song.tags.title, "Song");
    EXPECT_EQ(song.tags.artist, "Band feat. Guest");
    EXPECT_DOUBLE_EQ(song.tags.duration, 201);
    EXPECT_EQ(song.tags.album, "Album");
    EXPECT_EQ(song.tags.albumArtist, "Various");
    EXPECT_EQ(song.tags.disc, 2);
    EXPECT_EQ(song.tags.trackTotal, 9999);  // saturated
    EXPECT_EQ(song.tags.track, 7);
    // The recording's first release date, 2004, goes before the date of the chosen album, 2009.
    EXPECT_EQ(song.tags.year, "2004");
    // Both tags have count 2, so the first one listed wins; each part of the hyphenated name gets
    // a capital.
    EXPECT_EQ(song.tags.genre, "Synth-Pop");
    EXPECT_EQ(song.coverUrl, std::string("http://caa.test/release/") + kReleaseId + "/front-500");
    EXPECT_EQ(song.score, 92);

    const TagCandidate& bare = found[1];
    EXPECT_EQ(bare.tags.album, "");
    EXPECT_EQ(bare.tags.track, 0);
    EXPECT_EQ(bare.coverUrl, "");
    EXPECT_EQ(bare.tags.year, "1999");
    EXPECT_EQ(bare.score, 37);  // another title; the default relevance 50

    const TagCandidate& twin = found[2];
    EXPECT_EQ(twin.tags.album, "First");
    EXPECT_EQ(twin.tags.albumArtist, "Band feat. Guest");  // the release has no credit of its own
    EXPECT_EQ(twin.tags.year, "2000");                     // the release's date stands in
    EXPECT_EQ(twin.coverUrl, "");

    // No text, a missing member, a wrong top-level type, a member of the wrong type and a cut-off
    // document all give no value. The lookup relies on this to tell a failure from the valid empty
    // list checked next.
    for (const char* unusable : {"", "{}", "[]", R"({"recordings":{}})", R"({"recordings":[)"}) {
        EXPECT_FALSE(detail::readRecordings(unusable, query, "http://caa.test")) << unusable;
    }
    const std::optional<std::vector<TagCandidate>> none = detail::readRecordings(recordings({}), query, "http://caa.test");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(TagLookupTest, ItunesAnswer) {
    // The four results cover the filter: the second is a collection and the fourth has no track
    // name, so both are dropped, while the third stays although its wrapper type is a number. The
    // oversized track count must end at 9999 and the negative disc count at 0.
    const std::string answer = R"({"resultCount":4,"results":[
        {"wrapperType":"track","trackName":"Song","artistName":"Band","collectionName":"Album","primaryGenreName":"Pop",
         "releaseDate":"2004-03-01T08:00:00Z","trackNumber":3,"trackCount":99999999999,"discNumber":1,"discCount":-4,
         "trackTimeMillis":201000,"artworkUrl100":"http://art.test/100x100/a/100x100bb.jpg"},
        {"wrapperType":"collection","trackName":"Album"},
        {"trackName":"Other","artistName":"Band","collectionArtistName":"Various","wrapperType":7},
        {"wrapperType":"track","artistName":"Band"}]})";
    const std::vector<TagCandidate> found = detail::readItunesSongs(answer, {"Band", "Song", "", 200}).value_or(std::vector<TagCandidate>());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].source, "iTunes");
    EXPECT_EQ(found[0].tags.album, "Album");
    // Without a collection artist the track's artist stands in; the second hit has one and keeps
    // "Various".
    EXPECT_EQ(found[0].tags.albumArtist, "Band");
    EXPECT_EQ(found[0].tags.genre, "Pop");
    EXPECT_EQ(found[0].tags.year, "2004");
    EXPECT_EQ(found[0].tags.track, 3);
    EXPECT_EQ(found[0].tags.trackTotal, 9999);
    EXPECT_EQ(found[0].tags.disc, 1);
    EXPECT_EQ(found[0].tags.discTotal, 0);
    // The size is replaced in the last path part alone; the folder "100x100" must survive, or the
    // address would point elsewhere.
    EXPECT_EQ(found[0].coverUrl, "http://art.test/100x100/a/600x600bb.jpg");
    // The same 96 as the exact iTunes row of the score table, which uses relevance 70; the length
    // is 1 s off here.
    EXPECT_EQ(found[0].score, 96);
    EXPECT_EQ(found[1].tags.title, "Other");
    EXPECT_EQ(found[1].tags.albumArtist, "Various");
    EXPECT_EQ(found[1].coverUrl, "");
}

// Carries neither album nor length, so a test adds what it needs through `extra`, which must start
// with a comma when it is not empty.
std::string song(const std::string& title, const std::string& artist, const std::string& extra = "") {
    return fmt::format(R"({{"wrapperType":"track","trackName":{},"artistName":{}{}}})", test::quoted(title), test::quoted(artist), extra);
}

std::string songs(const std::vector<std::string>& items) { return R"({"resultCount":1,"results":)" + test::jsonArray(items) + "}"; }

// Runs the real lookup against loopback services. A test sets the routes `recordings`, `songs` or
// `picture` first, then calls lookup() and reads the log.
class TagLookupServiceTest : public ::testing::Test {
protected:
    // Passes the optional on unchanged, so that tests can tell a failed lookup (no value) from one
    // without hits (an empty list).
    std::optional<std::vector<TagCandidate>> lookup(const LookupQuery& query) {
        return detail::lookupTagsAt(services.services(), query, cancel);
    }

    // Atomic because a route may set it while the lookup is still waiting for that answer.
    // Declared before `services`, it is destroyed after them, so it outlives the routes that write
    // to it.
    std::atomic<bool> cancel{false};
    test::MusicServices services;
};

TEST_F(TagLookupServiceTest, AsksBothServicesAndMergesTheirHits) {
    services.recordings = [](const ReceivedRequest&) {
        return jsonAnswer(recordings({recording("Song", test::jsonArray({release(kReleaseId, "Album", "Official", kAlbum, "2004")}),
                                                R"(,"score":90)")}));
    };
    services.songs = [this](const ReceivedRequest&) {
        // The unrelated tune comes first on purpose: a merge that simply took the first iTunes hit
        // would bring in "Jazz" and the wrong picture.
        return jsonAnswer(songs({song("Another Tune", "Band", R"(,"primaryGenreName":"Jazz","artworkUrl100":"http://x.test/1.jpg")"),
                                 song("Song (Live)", "Band", R"(,"primaryGenreName":"Pop","artworkUrl100":")" +
                                                                 services.server.url("/art/100x100bb.jpg") + "\"")}));
    };
    const std::vector<TagCandidate> found = lookup({"Band \"The\" \\Best\\", "Song \"1\"", "", 0}).value_or(std::vector<TagCandidate>());
    // One MusicBrainz hit and two iTunes hits: the song that lent its genre and picture also stays
    // in the list as a hit of its own.
    ASSERT_EQ(found.size(), 3u);
    const TagCandidate& merged = found[0];
    EXPECT_EQ(merged.source, "MusicBrainz");
    // The MusicBrainz recording has no tags, so its genre is empty and is filled from "Song
    // (Live)", which counts as the same title by the same artist.
    EXPECT_EQ(merged.tags.genre, "Pop");
    EXPECT_EQ(merged.coverUrl, services.server.url("/caa/release/") + kReleaseId + "/front-500");
    // The iTunes picture does not replace the release's cover address; it is kept as second
    // choice, in the larger size.
    EXPECT_EQ(merged.fallbackCoverUrl, services.server.url("/art/600x600bb.jpg"));

    const std::vector<test::LoggedRequest> asked = services.log();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].request.path, "/ws/2/recording");
    EXPECT_EQ(test::queryValue(asked[0].request, "fmt"), "json");
    EXPECT_EQ(test::queryValue(asked[0].request, "limit"), "10");
    // Quotes and backslashes are removed here because they would end or escape the quoted phrases
    // of the search expression. The iTunes term below keeps them, since URL encoding is enough
    // there.
    EXPECT_EQ(test::queryValue(asked[0].request, "query"), "recording:\"Song 1\" AND artist:\"Band The Best\"");
    EXPECT_EQ(asked[1].request.path, "/search");
    EXPECT_EQ(test::queryPairs(asked[1].request.target),
              (test::Headers{{"media", "music"}, {"entity", "song"}, {"limit", "10"}, {"term", "Band \"The\" \\Best\\ Song \"1\""}}));
    for (const test::LoggedRequest& entry : asked) EXPECT_EQ(entry.request.header("User-Agent"), kUserAgent);
}

// Twenty equal hits go in, ten from each service, and twelve remain: all ten from MusicBrainz and
// the first two from iTunes. The order among equal scores must therefore be fixed, not left to the
// sort.
TEST_F(TagLookupServiceTest, KeepsTwelveWithMusicBrainzFirstOnTies) {
    services.recordings = [](const ReceivedRequest&) {
        std::vector<std::string> items;
        // Relevance 70 puts these level with the iTunes hits, and the query has no length, so the
        // 201 s that only these recordings carry make no difference.
        for (int i = 0; i < 10; ++i) items.push_back(recording("Song", "[]", R"(,"score":70)"));
        return jsonAnswer(recordings(items));
    };
    services.songs = [](const ReceivedRequest&) {
        std::vector<std::string> items;
        for (int i = 0; i < 10; ++i) items.push_back(song("Song", "Band feat. Guest"));
        return jsonAnswer(songs(items));
    };
    const std::vector<TagCandidate> found = lookup({"", "Song", "", 0}).value_or(std::vector<TagCandidate>());
    ASSERT_EQ(found.size(), 12u);
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].score, found[0].score) << i;
        EXPECT_EQ(found[i].source, i < 10 ? "MusicBrainz" : "iTunes") << i;
    }
}

TEST_F(TagLookupServiceTest, CancelDuringMusicBrainzGivesNothing) {
    // Cancels while the first service is answering, so the usable hit it returns must be discarded
    // and the second service left alone.
    services.recordings = [this](const ReceivedRequest&) {
        cancel = true;
        return jsonAnswer(recordings({recording("Song", "[]")}));
    };
    // The fallback holds one element, so a lookup without a value fails this check: cancelling has
    // to give an empty list, not a failure.
    EXPECT_TRUE(lookup({"Band", "Song", "", 0}).value_or(std::vector<TagCandidate>(1)).empty());
    EXPECT_TRUE(services.logOf("/search").empty());

    // Cleared so that the missing title, and not the old cancellation, is what stops the next
    // lookup.
    cancel = false;
    EXPECT_TRUE(lookup({"Band", "", "", 0}).value_or(std::vector<TagCandidate>(1)).empty());  // no title: nothing asked
    // The one entry is the recording request of the cancelled lookup.
    EXPECT_EQ(services.log().size(), 1u);
}

// Only a well-formed answer can say "nothing found": whatever else a service sends is a failure,
// logged once without its bytes; the other service's hits are still shown.
TEST_F(TagLookupServiceTest, UnusableAnswersFailUnlessTheOtherServiceHasHits) {
    // Without the iTunes gate: only MusicBrainz's own spacing between the many lookups.
    const detail::TagServices fast{{services.server.url(""), 60, nullptr}, services.server.url("/caa")};
    // The default routes send well-formed answers without hits. They are kept so that one service
    // can be made to fail while the other validly finds nothing.
    const test::Route noRecordings = services.recordings;
    const test::Route noSongs = services.songs;
    std::string log;
    // Captures standard error around a single lookup and replaces `log` each time, so the counts
    // below concern the latest call alone.
    const auto lookupLogged = [&](const LookupQuery& query) {
        ::testing::internal::CaptureStderr();
        std::optional<std::vector<TagCandidate>> found = detail::lookupTagsAt(fast, query, cancel);
        log = ::testing::internal::GetCapturedStderr();
        return found;
    };
    for (const test::UnusableAnswer& c : test::unusableObjectAnswers()) {
        SCOPED_TRACE(c.name);
        services.recordings = [&c](const ReceivedRequest&) { return c.reply(); };
        services.songs = noSongs;
        // The other service did answer, but with nothing: that is not enough to report "nothing
        // found" while this one failed.
        EXPECT_FALSE(lookupLogged({"Band", "Song", "", 0}));
        EXPECT_EQ(test::occurrences(log, "[warn] "), 1u) << log;
        EXPECT_EQ(test::occurrences(log, "[warn] MusicBrainz"), 1u) << log;
        EXPECT_EQ(log.find("Wartung"), std::string::npos) << log;

        services.recordings = noRecordings;
        services.songs = [&c](const ReceivedRequest&) { return c.reply(); };
        EXPECT_FALSE(lookupLogged({"Band", "Song", "", 0}));
        EXPECT_EQ(test::occurrences(log, "[warn] "), 1u) << log;
        EXPECT_EQ(test::occurrences(log, "[warn] iTunes"), 1u) << log;
        EXPECT_EQ(log.find("Wartung"), std::string::npos) << log;
    }
    const test::UnusableAnswer& broken = test::unusableObjectAnswers().front();
    services.recordings = [&broken](const ReceivedRequest&) { return broken.reply(); };
    // With a hit on this side the same broken answer no longer fails the lookup; the hit is
    // returned alone. The second half swaps the roles.
    services.songs = [](const ReceivedRequest&) { return jsonAnswer(songs({song("Song", "Band")})); };
    std::optional<std::vector<TagCandidate>> found = lookupLogged({"Band", "Song", "", 0});
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().source, "iTunes");

    services.recordings = [](const ReceivedRequest&) { return jsonAnswer(recordings({recording("Song", "[]")})); };
    services.songs = [&broken](const ReceivedRequest&) { return broken.reply(); };
    found = lookupLogged({"Band", "Song", "", 0});
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().source, "MusicBrainz");

    // Statuses without an answer fail too; two well-formed answers without hits are "nothing found".
    services.recordings = [](const ReceivedRequest&) { return jsonAnswer(R"({"error":"busy"})", 503); };
    // The body would give a hit if it were read, so the status alone has to rule it out.
    services.songs = [](const ReceivedRequest&) { return jsonAnswer(songs({song("Song", "Band")}), 403); };
    EXPECT_FALSE(lookupLogged({"Band", "Song", "", 0}));
    // Both services failed, and each one logs its own warning.
    EXPECT_EQ(test::occurrences(log, "[warn] "), 2u) << log;
    services.recordings = noRecordings;
    services.songs = noSongs;
    found = lookupLogged({"Band", "Song", "", 0});
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->empty());
    EXPECT_EQ(log.find("[warn] "), std::string::npos) << log;
}

class CoverTest : public TagLookupServiceTest {
protected:
    // Puts the two addresses into an otherwise default candidate; the fetch tries `first`, then
    // `fallback`, and gives no bytes when neither yields a picture.
    std::vector<std::uint8_t> cover(const std::string& first, const std::string& fallback) {
        TagCandidate candidate;
        candidate.coverUrl = first;
        candidate.fallbackCoverUrl = fallback;
        return fetchCandidateCover(candidate, cancel);
    }
    // Paths in the order asked, repeats included, so a comparison also shows when the fallback was
    // left alone.
    std::vector<std::string> coverPaths() const {
        std::vector<std::string> paths;
        for (const test::LoggedRequest& entry : services.log()) paths.push_back(entry.request.path);
        return paths;
    }
};

TEST_F(CoverTest, OnlyPicturesCount) {
    const std::string png = test::pngPicture(32);
    // Keeps the real picture clearly longer than the 80 bytes of "/short", which must be refused.
    ASSERT_GT(png.size(), 100u);
    services.picture = [&png](const ReceivedRequest& request) {
        // Each bad route fails for a different reason: this one is too short despite its JPEG
        // type, the page is long enough but is no picture, and "/missing" sends a real picture
        // with status 404.
        if (request.path == "/short") return test::answer(200, "image/jpeg", std::string(80, '\xFF'));
        if (request.path == "/html") {
            return test::answer(200, "text/html", "<!DOCTYPE html><html><head><title>Not Found</title></head><body>" + std::string(200, ' ') + "</body></html>");
        }
        if (request.path == "/missing") return test::answer(404, "image/jpeg", png);
        return test::answer(200, "image/png", png);
    };
    const std::string good = services.server.url("/good.png");
    const std::vector<std::uint8_t> served = cover(good, "");
    EXPECT_EQ(std::string(served.begin(), served.end()), png);
    EXPECT_EQ(cover(services.server.url("/short"), good).size(), png.size());
    EXPECT_EQ(cover(services.server.url("/html"), good).size(), png.size());
    EXPECT_EQ(cover(services.server.url("/missing"), good).size(), png.size());
    EXPECT_TRUE(cover(services.server.url("/html"), services.server.url("/short")).empty());
    EXPECT_TRUE(cover("", "").empty());
    // Traces the calls above: the good picture needs one request, each bad first address is
    // followed by the fallback, and the two empty addresses ask nothing.
    EXPECT_EQ(coverPaths(), (std::vector<std::string>{"/good.png", "/short", "/good.png", "/html", "/good.png", "/missing",
                                                      "/good.png", "/html", "/short"}));
}

TEST_F(CoverTest, OnlyWebAddressesAreFetched) {
    test::TempDir folder("velm_cover");
    const std::string png = test::pngPicture();
    {
        // Writes a real picture to disk, so that an empty result below comes from the refused
        // address and not from a missing file.
        std::ofstream out(folder / "cover.png", std::ios::binary);
        out << png;
    }
    const std::string local = "file://" + (folder / "cover.png").string();
    EXPECT_TRUE(cover(local, "").empty());
    // The scheme is refused in capitals too, and a fallback has to pass the same check as the
    // first address.
    EXPECT_TRUE(cover("FILE://" + (folder / "cover.png").string(), "ftp://127.0.0.1/x.png").empty());
    // A refused first address does not end the fetch; the fallback is still asked.
    EXPECT_EQ(cover(local, services.server.url("/fallback.png")).size(), png.size());
    EXPECT_EQ(coverPaths(), std::vector<std::string>{"/fallback.png"});

    cancel = true;
    EXPECT_TRUE(cover(services.server.url("/a.png"), services.server.url("/b.png")).empty());
    // Still the one request from before: once cancelled, neither address is asked.
    EXPECT_EQ(coverPaths().size(), 1u);
}

}  // namespace
}  // namespace velm
