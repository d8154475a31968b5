#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "online/LyricsService.h"
#include "online/StandIns.h"
#include "support/TempDir.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using test::ReceivedRequest;

// The service asking a stand-in database instead of the built-in one.
class TestLyricsService : public LyricsService {
public:
    TestLyricsService(fs::path folder, WebEndpoint stand) : LyricsService(std::move(folder)) { database = std::move(stand); }
};

// Polls like the frame loop until a result is adopted or the time is up.
bool pollUntilAdopted(LyricsService& service, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (service.poll()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Polls until every request thread has been joined.
void pollUntilJoined(LyricsService& service) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!service.jobs.empty() && std::chrono::steady_clock::now() < deadline) {
        EXPECT_FALSE(service.poll());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(service.jobs.empty());
}

class LyricsServiceTest : public ::testing::Test {
protected:
    LyricsServiceTest() {
        // A slow database: every answer after a delay, with lyrics naming the asked track.
        database.get = [this](const ReceivedRequest& request) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
            const std::string track = test::queryPairs(request.target).at(1).second;
            if (track == "Unknown") return test::jsonAnswer("{}", 404);
            return test::jsonAnswer(test::lyricsEntry("[00:01.00]" + track, ""));
        };
    }

    test::TempDir folder{"service"};
    std::atomic<int> delayMs{300};
    test::LyricsDatabase database;
    TestLyricsService service{folder / "lyrics", database.endpoint()};
};

TEST_F(LyricsServiceTest, OneThreadPerTrackAndOneAdoption) {
    service.request("Artist", "Song", "Album", 200, {});
    EXPECT_EQ(service.status, 1);
    EXPECT_FALSE(service.poll());  // still waiting for the slow answer
    service.request("Artist", "Song", "Album", 200, {});
    service.request(" artist ", "SONG", "Other album", 100, {});  // the key is artist and title only
    EXPECT_EQ(service.jobs.size(), 1u);
    ASSERT_TRUE(pollUntilAdopted(service));
    EXPECT_EQ(service.status, 2);
    ASSERT_EQ(service.lyrics.lines.size(), 1u);
    EXPECT_EQ(service.lyrics.lines[0].text, "Song");
    EXPECT_FALSE(service.poll());
    pollUntilJoined(service);
    EXPECT_EQ(database.requests().size(), 1u);
    // Asking again for the same track after it was found starts nothing.
    service.request("Artist", "Song", "", 0, {});
    EXPECT_TRUE(service.jobs.empty());
    EXPECT_EQ(service.status, 2);
}

TEST_F(LyricsServiceTest, NothingFoundEndsInStatusThree) {
    service.request("Artist", "Unknown", "", 0, {});
    ASSERT_TRUE(pollUntilAdopted(service));
    EXPECT_EQ(service.status, 3);
    EXPECT_TRUE(service.lyrics.lines.empty());
}

TEST_F(LyricsServiceTest, OfflineServiceFindsOnlyWhatIsCached) {
    service.online = false;
    service.request("Artist", "Song", "", 0, {});
    ASSERT_TRUE(pollUntilAdopted(service));
    EXPECT_EQ(service.status, 3);
    EXPECT_TRUE(database.requests().empty());
}

TEST_F(LyricsServiceTest, QuickSwitchesKeepOnlyTheLastTrack) {
    for (const char* title : {"First", "Second", "Third"}) service.request("Artist", title, "", 0, {});
    EXPECT_EQ(service.jobs.size(), 3u);
    int adopted = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((adopted == 0 || !service.jobs.empty()) && std::chrono::steady_clock::now() < deadline) {
        if (service.poll()) ++adopted;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(adopted, 1);
    EXPECT_TRUE(service.jobs.empty());
    EXPECT_EQ(service.key, LyricsService::cacheName("Artist", "Third"));
    ASSERT_EQ(service.lyrics.lines.size(), 1u);
    EXPECT_EQ(service.lyrics.lines[0].text, "Third");
}

TEST_F(LyricsServiceTest, ClearDuringARequestNeverAdopts) {
    service.request("Artist", "Song", "", 0, {});
    service.clear();
    EXPECT_EQ(service.status, 0);
    EXPECT_TRUE(service.key.empty());
    pollUntilJoined(service);
    EXPECT_EQ(service.status, 0);
    EXPECT_TRUE(service.lyrics.lines.empty());
    // An empty title clears as well.
    service.request("Artist", "Song", "", 0, {});
    service.request("Artist", "", "", 0, {});
    EXPECT_EQ(service.status, 0);
    pollUntilJoined(service);
    EXPECT_EQ(service.status, 0);
}

// The destructor cancels and joins: it returns once the HTTP client has noticed the flag, and the
// cancelled lookup leaves nothing in the cache.
TEST_F(LyricsServiceTest, DestructorReturnsWhileTheDatabaseStalls) {
    database.get = [](const ReceivedRequest&) { return test::stall(); };
    {
        TestLyricsService stalled(folder / "stalled", database.endpoint());
        stalled.request("Artist", "Song", "", 0, {});
        while (database.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(fs::exists(folder / "stalled"));
}

}  // namespace
}  // namespace velm
