#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "online/CoverSearch.h"
#include "online/StandIns.h"
#include "support/TinyValues.h"

namespace velm {
namespace {

using test::jsonAnswer;
using test::ReceivedRequest;

// An empty artwork leaves the member out altogether instead of writing an empty address.
std::string hit(std::string_view artist, std::string_view artwork) {
    std::string members = "\"wrapperType\":\"track\",\"artistName\":" + test::quoted(artist);
    if (!artwork.empty()) members += ",\"artworkUrl100\":" + test::quoted(artwork);
    return "{" + members + "}";
}

// The hits are inserted as raw JSON, so a test can also pass elements that are not objects.
// Doubled braces are fmt's escape for literal ones.
std::string results(const std::vector<std::string>& hits) {
    return fmt::format(R"({{"resultCount":{},"results":{}}})", hits.size(), test::jsonArray(hits));
}

// GoogleTest builds a new fixture for each test, so routes, recorded requests and the cancel flag
// start afresh there. Within one test they carry over from fetch to fetch.
class CoverSearchTest : public ::testing::Test {
protected:
    std::vector<std::uint8_t> fetch(const std::string& artist, const std::string& title) {
        return detail::fetchCoverOnlineAt(service.endpoint(), artist, title, cancel);
    }
    std::string art(std::string_view name) const { return service.server.url("/image/thumb/Music/" + std::string(name)); }
    // Lists the targets of all requests so far that did not go to /search, oldest first. Nothing
    // is cleared between fetches, so loops must look at the last entry or compare counts.
    std::vector<std::string> pictureTargets() const {
        std::vector<std::string> targets;
        for (const ReceivedRequest& request : service.requests()) {
            if (request.path != "/search") targets.push_back(request.target);
        }
        return targets;
    }

    // Atomic because the cancel test sets it from a second thread while fetch is running.
    std::atomic<bool> cancel{false};
    test::CoverService service;
};

TEST_F(CoverSearchTest, FirstFittingHitIsEnlargedAndDelivered) {
    // The explicit length keeps the zero bytes; without it the string would end after the first
    // four. It also takes in the literal's own terminator as the fourteenth byte.
    const std::string picture("\xFF\xD8\xFF\xE0\0\0binary\0", 14);
    service.picture = [&picture](const ReceivedRequest&) { return test::answer(200, "image/jpeg", picture); };
    const std::string first = art("100x100/a1/100x100bb.jpg");
    // The third hit has to win: the first has the wrong artist and the second no artwork. The
    // fourth would fit too but must not be asked for. The handler refers to a local, so it may
    // only run while this test body does.
    service.search = [this, &first](const ReceivedRequest&) {
        return jsonAnswer(results({hit("Someone Else", art("x/100x100bb.jpg")), hit("The Beatles", ""),
                                   hit("The Beatles", first), hit("The Beatles", art("z/100x100bb.jpg"))}));
    };
    const std::vector<std::uint8_t> bytes = fetch("Beatles", "Let It Be");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), picture);

    const std::vector<ReceivedRequest> requests = service.requests();
    // Fatal on a mismatch, since the checks below index both requests.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/search?media=music&entity=song&limit=8&term=Beatles%20Let%20It%20Be");
    EXPECT_EQ(test::queryPairs(requests[0].target),
              (test::Headers{{"media", "music"}, {"entity", "song"}, {"limit", "8"}, {"term", "Beatles Let It Be"}}));
    EXPECT_TRUE(requests[0].header("User-Agent").starts_with("Velmoria/"));
    // Only the last "100x100" (the file name's) becomes "600x600".
    EXPECT_EQ(requests[1].target, "/image/thumb/Music/100x100/a1/600x600bb.jpg");
}

// The replacement works on text, not on whole numbers: "100x1000" contains "100x100" and so
// becomes "600x6000". An address without the size is fetched unchanged.
TEST_F(CoverSearchTest, OnlyTheLastSmallSizeIsReplaced) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a/100x100/b100x100bb.jpg", "/a/100x100/b600x600bb.jpg"},
        {"/x/100x100bb.jpg", "/x/600x600bb.jpg"},
        {"/art/cover.jpg", "/art/cover.jpg"},
        {"/art/100x1000.jpg", "/art/600x6000.jpg"},
    };
    for (const auto& [address, expected] : cases) {
        const std::string artwork = service.server.url(address);
        service.search = [&artwork](const ReceivedRequest&) { return jsonAnswer(results({hit("Artist", artwork)})); };
        EXPECT_FALSE(fetch("Artist", "Title").empty()) << address;
        // Earlier passes have left their targets in the list, so only the newest belongs to this
        // address.
        EXPECT_EQ(pictureTargets().back(), expected);
    }
}

struct FitCase {
    const char* artist;
    const char* found;
    bool fits;
};

// Case and punctuation do not count, and either name may be the longer one: "The Beatles feat.
// Someone" fits "The Beatles", and "Queen" fits "Queens of the Stone Age". A name of punctuation
// alone leaves an empty key, which is why even "!!!" does not fit itself.
TEST_F(CoverSearchTest, ArtistFit) {
    const std::vector<FitCase> cases = {
        {"Beatles", "The Beatles", true},
        {"The Beatles feat. Someone", "The Beatles", true},
        {"the-beatles", "The Beatles", true},
        {"AC/DC", "acdc", true},
        {"Queen", "Queens of the Stone Age", true},
        {"Bj\xC3\xB6rk", "bj\xC3\xB6rk", true},
        {"Bj\xC3\xB6rk", "BJ\xC3\x96RK", false},  // non-ASCII letters are not folded
        {"ABBA", "Abbacadabra", true},
        {"Adele", "Madonna", false},
        {"!!!", "!!!", false},  // an empty key fits nothing
        {"Prince", "...", false},
    };
    for (const FitCase& c : cases) {
        const std::string found = c.found;
        service.search = [this, found](const ReceivedRequest&) { return jsonAnswer(results({hit(found, art("100x100bb.jpg"))})); };
        // Requests pile up over the cases, so a picture request shows only as growth. A misfit
        // must not merely return nothing, it must not ask for the picture either.
        const std::size_t before = pictureTargets().size();
        const std::vector<std::uint8_t> bytes = fetch(c.artist, "Title");
        EXPECT_EQ(!bytes.empty(), c.fits) << c.artist << " / " << c.found;
        EXPECT_EQ(pictureTargets().size() > before, c.fits) << c.artist << " / " << c.found;
    }
}

// Neither half of the search term may be missing; the check is made before any request, so not
// even /search is reached.
TEST_F(CoverSearchTest, EmptyArtistOrTitleAsksNothing) {
    EXPECT_TRUE(fetch("", "Title").empty());
    EXPECT_TRUE(fetch("Artist", "").empty());
    EXPECT_TRUE(service.requests().empty());
}

// Covers error statuses, broken JSON, a wrong type for the root or for "results", unusable hits
// and an overlong body. The file and ftp addresses come with a fitting artist, so it is the
// address that has to rule them out.
TEST_F(CoverSearchTest, UnusableAnswersGiveNothing) {
    const std::vector<test::Route> searches = {
        [](const ReceivedRequest&) { return jsonAnswer("{}", 503); },
        [](const ReceivedRequest&) { return jsonAnswer("{}", 429); },
        [](const ReceivedRequest&) { return jsonAnswer("{\"results\": [ broken"); },
        [](const ReceivedRequest&) { return jsonAnswer("[]"); },
        [](const ReceivedRequest&) { return jsonAnswer("{\"results\": {}}"); },
        [](const ReceivedRequest&) { return jsonAnswer(results({hit("Artist", "file:///etc/passwd")})); },
        [](const ReceivedRequest&) { return jsonAnswer(results({hit("Artist", "ftp://127.0.0.1/100x100bb.jpg")})); },
        [](const ReceivedRequest&) { return jsonAnswer(results({"[]", "\"Artist\"", hit("Other", "")})); },
        [](const ReceivedRequest&) {
            return jsonAnswer(std::string(R"({"results":[],"pad":")") + std::string(512 * 1024, 'x') + "\"}");
        },
    };
    for (std::size_t i = 0; i < searches.size(); ++i) {
        service.search = searches[i];
        EXPECT_TRUE(fetch("Artist", "Title").empty()) << i;
    }
    // One check after the loop covers all the cases, because the requests are never cleared.
    EXPECT_TRUE(pictureTargets().empty());
}

// An answer of far more values than a real one holds is no answer, even with a fitting hit in it:
// it costs only as many values as a real answer has, and is logged once.
TEST_F(CoverSearchTest, AnswersOfTinyValuesAreRefusedAndLogged) {
    // The picture route would deliver, so an empty result shows that the search answer itself was
    // refused.
    service.picture = [](const ReceivedRequest&) { return test::answer(200, "image/jpeg", "\xFF\xD8\xFF\xE0picture"); };
    // Ends with the object still open. The bodies go on from here, one with an array of zeros, the
    // other with a run of empty objects as members, and close it themselves.
    const std::string open = R"({"resultCount":1,"results":[)" + hit("Artist", art("100x100bb.jpg")) + "],";
    const std::vector<std::string> bodies = {test::repeated(open + "\"x\":[", "0", "]}", 500 * 1024),
                                             test::repeated(open, "\"\":{}", "}", 500 * 1024)};
    for (const std::string& body : bodies) {
        service.search = [&body](const ReceivedRequest&) { return jsonAnswer(body); };
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(fetch("Artist", "Title").empty());
        const std::string log = ::testing::internal::GetCapturedStderr();
        // Compares the whole captured output, so a second line or any other message during the
        // fetch would fail the test too.
        EXPECT_EQ(log, fmt::format("[warn] iTunes: unbrauchbare Antwort ({} Bytes)\n", body.size()));
    }
    EXPECT_TRUE(pictureTargets().empty());
}

// Here the search succeeds each time and only the picture goes wrong: an error status, one byte
// too many, or no bytes at all.
TEST_F(CoverSearchTest, PictureFailuresGiveNothing) {
    service.search = [this](const ReceivedRequest&) { return jsonAnswer(results({hit("Artist", art("100x100bb.jpg"))})); };
    const std::vector<test::Route> pictures = {
        [](const ReceivedRequest&) { return test::answer(404, "text/html", "not found"); },
        [](const ReceivedRequest&) { return test::answer(503, "text/html", "later"); },
        [](const ReceivedRequest&) { return test::answer(200, "image/jpeg", std::string(4 * 1024 * 1024 + 1, 'p')); },
        [](const ReceivedRequest&) { return test::answer(200, "image/jpeg", ""); },
    };
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        service.picture = pictures[i];
        EXPECT_TRUE(fetch("Artist", "Title").empty()) << i;
    }
    // The size limit is inclusive: exactly 4 MiB, 4194304 bytes, is delivered, while the 4194305
    // above were refused.
    service.picture = [](const ReceivedRequest&) { return test::answer(200, "image/jpeg", std::string(4 * 1024 * 1024, 'p')); };
    EXPECT_EQ(fetch("Artist", "Title").size(), 4u * 1024 * 1024);
}

TEST_F(CoverSearchTest, CancelDuringTheSearchSkipsThePicture) {
    service.search = [](const ReceivedRequest&) { return test::stall(); };
    // Waits until the service has recorded the search, so that the cancel falls into the running
    // request and not before it. The loop ends only when a request arrives, and join below relies
    // on that.
    std::thread canceller([this] {
        while (service.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cancel = true;
    });
    // Not a fatal check: returning here before join would destroy a running thread, which ends the
    // whole program.
    EXPECT_TRUE(fetch("Artist", "Title").empty());
    canceller.join();
    // The one request is the search; a second would mean the picture was still asked for after the
    // cancel.
    EXPECT_EQ(service.requests().size(), 1u);
}

}  // namespace
}  // namespace velm
