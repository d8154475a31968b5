#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Json.h"
#include "core/Log.h"
#include "remote/AnsweredIds.h"
#include "remote/RelaySeal.h"
#include "remote/RemoteControl.h"
#include "remote/RemoteFixture.h"
#include "remote/RemoteRelay.h"
#include "support/TempDir.h"
#include "support/TinyValues.h"

namespace velm {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kToken = "kkkkmmmmnnnnpppp";
constexpr std::string_view kPath = "/control/relay.php";

relay::Key keyOf(std::uint8_t seed) {
    relay::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed * 7 + i);
    return key;
}

template <typename Predicate>
bool waitFor(Predicate done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// One poll as the fake relay saw it, opened with the room's key.
struct Poll {
    test::ReceivedRequest request;
    bool hasState = false;
    std::string state;                                      // opened state text
    std::vector<std::pair<std::string, std::string>> replies;  // id and opened reply ("?" when it did not open)
};

// The relay service: records and opens every poll and answers from a script, by default with
// {"phones":0,"requests":[]}.
class FakeRelay {
public:
    FakeRelay(std::string room, relay::Key key)
        : room_(std::move(room)), key_(key), server_([this](const test::ReceivedRequest& r) { return take(r); }) {}

    std::string url() const { return server_.url(kPath); }

    void script(test::Reply reply) {
        std::lock_guard lock(mutex_);
        script_.push_back(std::move(reply));
    }
    void scriptJson(const std::string& body) { script(test::answer(200, "application/json", body)); }

    std::vector<Poll> polls() const {
        std::lock_guard lock(mutex_);
        return polls_;
    }
    std::size_t pollCount() const {
        std::lock_guard lock(mutex_);
        return polls_.size();
    }
    std::size_t scripted() const {
        std::lock_guard lock(mutex_);
        return script_.size();
    }

    // A request element as a phone's page would make it.
    std::string request(const std::string& id, const std::string& http, const std::string& room = "",
                        const relay::Key* key = nullptr, const std::string& sealedId = "",
                        const std::string& phone = "") const {
        const std::string associated = (room.empty() ? room_ : room) + "|req|" + (sealedId.empty() ? id : sealedId);
        const std::string box = relay::seal(key ? *key : key_, associated, http, relay::randomNonce());
        std::string element = "{\"id\":\"" + id + "\",\"data\":\"" + relay::base64url(box) + "\"";
        if (!phone.empty()) element += ",\"phone\":\"" + phone + "\"";
        return element + "}";
    }

private:
    test::Reply take(const test::ReceivedRequest& received) {
        Poll poll;
        poll.request = received;
        if (const auto body = json::parse(received.body)) {
            if (const json::Value* state = body->find("state")) {
                poll.hasState = true;
                const auto box = relay::base64urlDecode(state->text);
                poll.state = box ? relay::open(key_, room_ + "|state", *box).value_or("?") : "?";
            }
            if (const json::Value* replies = body->find("replies"))
                for (const json::Value& reply : replies->items) {
                    const std::string id(reply.stringOr("id", ""));
                    const auto box = relay::base64urlDecode(reply.stringOr("data", ""));
                    poll.replies.emplace_back(id, box ? relay::open(key_, room_ + "|rep|" + id, *box).value_or("?") : "?");
                }
        }
        std::lock_guard lock(mutex_);
        polls_.push_back(std::move(poll));
        if (script_.empty()) return test::answer(200, "application/json", "{\"phones\":0,\"requests\":[]}");
        test::Reply next = std::move(script_.front());
        script_.pop_front();
        return next;
    }

    std::string room_;
    relay::Key key_;
    mutable std::mutex mutex_;
    std::deque<test::Reply> script_;
    std::vector<Poll> polls_;
    test::LoopbackServer server_;
};

class RemoteRelayTest : public ::testing::Test {
protected:
    RemoteRelayTest()
        : library(dir.path()), karaoke(dir / "karaoke.txt", dir / "lyrics"), control(&library, &karaoke), relay(&control) {
        control.clock = [this] { return now.load(); };
        relay.clock = [this] { return now.load(); };
        control.configure(true, false, test::testPortBase() + 3, std::string(kToken), false, true, true, true);
        config.url = fake.url();
        config.room = "roomroomroomroom";
        config.appToken = "appappappappappappappapp";
        config.phoneToken = "phonephonephonephonephon";
        config.key = keyOf(1);
    }
    ~RemoteRelayTest() override { relay.configure(false, {}); }

    void start() { relay.configure(true, config); }
    // Waits until the fake has seen `count` polls, and a little longer, so that the worker has read
    // the answer and begun its pause before the test moves the clock on.
    bool polled(std::size_t count, std::chrono::milliseconds limit = 10s) {
        const bool seen = waitFor([&] { return fake.pollCount() >= count; }, limit);
        std::this_thread::sleep_for(150ms);
        return seen;
    }
    // Moves the clock on in small steps until the fake has seen `count` polls, so the worker's pause
    // ends whenever it began; for tests that do not measure the pauses.
    bool pollsReach(std::size_t count, std::chrono::milliseconds limit = 20s) {
        return waitFor(
            [&] {
                if (fake.pollCount() >= count) return true;
                now = now.load() + 0.25;
                std::this_thread::sleep_for(10ms);
                return false;
            },
            limit);
    }
    // Moves the clock on and expects no further poll within a short real time.
    void expectQuiet(double seconds) {
        const std::size_t before = fake.pollCount();
        now = now.load() + seconds;
        std::this_thread::sleep_for(400ms);
        EXPECT_EQ(fake.pollCount(), before) << "poll after " << seconds << " s";
    }
    void setCover(std::size_t bytes) {
        RemoteState state;
        state.cover.assign(bytes, 0xAB);
        control.publish(std::move(state));
    }

    test::TempDir dir{"relay"};
    Library library;
    KaraokeIndex karaoke;
    std::atomic<double> now{5000};
    RemoteControl control;
    RemoteRelay::Config config;
    FakeRelay fake{"roomroomroomroom", keyOf(1)};
    RemoteRelay relay;
};

TEST_F(RemoteRelayTest, PollsCarryQueryHeadersAndTheSealedStateEveryTenSeconds) {
    fake.scriptJson("{\"phones\":2.9,\"requests\":[]}");
    start();
    EXPECT_EQ(relay.currentStatus(), RemoteRelay::kConnecting);
    ASSERT_TRUE(polled(1));
    ASSERT_TRUE(waitFor([&] { return relay.currentStatus() == RemoteRelay::kConnected; }));
    EXPECT_EQ(control.relayPhones.load(), 2);

    const Poll first = fake.polls()[0];
    EXPECT_EQ(first.request.method, "POST");
    EXPECT_EQ(first.request.target, std::string(kPath) + "?a=app");
    EXPECT_EQ(first.request.header("Content-Type"), "application/json");
    EXPECT_EQ(first.request.header("X-Room"), config.room);
    EXPECT_EQ(first.request.header("X-App-Token"), config.appToken);
    EXPECT_EQ(first.request.header("X-Phone-Token"), config.phoneToken);
    ASSERT_TRUE(first.hasState);
    EXPECT_EQ(first.state, control.stateJson());
    EXPECT_EQ(first.request.body.rfind("{\"state\":\"", 0), 0u);
    EXPECT_TRUE(first.request.body.ends_with(",\"replies\":[]}")) << first.request.body;

    // Phones were reported, so the next poll follows after 0.7 s, without the unchanged state.
    expectQuiet(0.6);
    now = now.load() + 0.2;
    ASSERT_TRUE(polled(2));
    EXPECT_FALSE(fake.polls()[1].hasState);
    EXPECT_EQ(fake.polls()[1].request.body, "{\"replies\":[]}");
    // Active for a minute after phones were reported: a poll every 0.7 s, the unchanged state again
    // in the first poll more than 10 s after it was sent.
    for (int i = 0; i < 12; ++i) {
        now = now.load() + 0.8;
        ASSERT_TRUE(polled(3 + i)) << i;
    }
    std::vector<Poll> polls = fake.polls();
    for (std::size_t i = 1; i < 13; ++i) EXPECT_FALSE(polls[i].hasState) << i;
    EXPECT_TRUE(polls[13].hasState);
    // Idle after that minute: every 2 s.
    now = now.load() + 60;
    ASSERT_TRUE(polled(15));
    expectQuiet(1.9);
    now = now.load() + 0.2;
    ASSERT_TRUE(polled(16));
}

TEST_F(RemoteRelayTest, FailureWaitsTenSecondsThenSendsTheStateAgainAndRecovers) {
    const std::filesystem::path logFile = dir / "relay.log";
    log::openFile(logFile);
    fake.script(test::answer(500, "text/plain", "down"));
    fake.script(test::answer(503, "text/plain", "down"));
    start();
    ASSERT_TRUE(polled(1));
    ASSERT_TRUE(waitFor([&] { return relay.currentStatus() == RemoteRelay::kError; }));
    EXPECT_EQ(relay.currentError(), "HTTP 500");
    EXPECT_EQ(control.relayPhones.load(), 0);
    expectQuiet(9.9);
    now = now.load() + 0.2;
    ASSERT_TRUE(polled(2));
    EXPECT_TRUE(fake.polls()[1].hasState);
    ASSERT_TRUE(waitFor([&] { return relay.currentError() == "HTTP 503"; }));
    now = now.load() + 10.1;
    ASSERT_TRUE(polled(3));
    EXPECT_TRUE(fake.polls()[2].hasState);
    ASSERT_TRUE(waitFor([&] { return relay.currentStatus() == RemoteRelay::kConnected; }));
    EXPECT_EQ(relay.currentError(), "");

    // An answer that is not JSON changes nothing but the phone count.
    fake.script(test::answer(200, "application/json", ""));
    now = now.load() + 2.1;
    ASSERT_TRUE(polled(4));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(relay.currentStatus(), RemoteRelay::kConnected);
    relay.configure(false, {});
    EXPECT_EQ(relay.currentStatus(), RemoteRelay::kOff);

    std::ifstream in(logFile);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    EXPECT_NE(log.find("Fernsteuerung übers Internet: HTTP 500"), std::string::npos) << log;
    EXPECT_EQ(log.find("HTTP 503"), std::string::npos) << "one warning per change into the error state";
    EXPECT_NE(log.find("Fernsteuerung übers Internet: verbunden"), std::string::npos) << log;
    for (const std::string& secret :
         {config.room, config.appToken, config.phoneToken, relay::base64url(config.key.data(), config.key.size())})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    log::openFile(dir / "after.log");
}

TEST_F(RemoteRelayTest, RequestsAreAnsweredOnceAndForeignOnesDropped) {
    const relay::Key otherKey = keyOf(9);
    const std::string get = "GET /api/state?k=wrong HTTP/1.1\r\nHost: relay\r\n\r\n";
    fake.scriptJson("{\"phones\":1,\"requests\":[" + fake.request("r1", get, "", nullptr, "", "Ann\\u0001s phone with a name far too long") + "," +
                    fake.request("r2", get, "otherroomotherro") + "," + fake.request("r3", get, "", &otherKey) + "," +
                    fake.request("r4", get, "", nullptr, "r5") + "," + fake.request("", get) + "," +
                    "{\"id\":\"r6\",\"data\":\"***\"}," + fake.request("r7", "not http") + "," +
                    fake.request("r8", "POST /api/cmd?a=play HTTP/1.1\r\nContent-Length: 0\r\n\r\n") + "]}");
    start();
    ASSERT_TRUE(polled(2));  // the replies wait, so the second poll follows at once
    const Poll second = fake.polls()[1];
    ASSERT_EQ(second.replies.size(), 2u);
    EXPECT_EQ(second.replies[0].first, "r1");
    EXPECT_EQ(second.replies[0].second, "200 application/json\n" + control.stateJson());
    EXPECT_EQ(second.replies[1].first, "r8");
    EXPECT_EQ(second.replies[1].second, "204 application/json\n");
    ASSERT_EQ(control.takeCommands().size(), 1u);
    {
        std::lock_guard lock(control.mutex);
        std::vector<std::string> remotes;
        for (const auto& client : control.clients) remotes.push_back(client.remote);
        EXPECT_NE(std::find(remotes.begin(), remotes.end(), "relay:Anns phone with a name far too l"), remotes.end());
        EXPECT_NE(std::find(remotes.begin(), remotes.end(), "relay:?"), remotes.end());
    }

    // The relay replays r8: the command is not carried out again, within ten minutes.
    fake.scriptJson("{\"phones\":1,\"requests\":[" +
                    fake.request("r8", "POST /api/cmd?a=play HTTP/1.1\r\nContent-Length: 0\r\n\r\n") + "]}");
    now = now.load() + 0.8;
    ASSERT_TRUE(polled(3));
    now = now.load() + 0.8;
    ASSERT_TRUE(polled(4));
    EXPECT_TRUE(fake.polls()[3].replies.empty());
    EXPECT_TRUE(control.takeCommands().empty());
}

TEST_F(RemoteRelayTest, AnsweredIdsOutliveARestartUntilTheRoomChanges) {
    const std::filesystem::path file = dir / "relay-answered.txt";
    relay.answeredFile = file;
    const std::string volume = "POST /api/cmd?a=vol&v=0.1 HTTP/1.1\r\nContent-Length: 0\r\n\r\n";
    auto volumeCommands = [this] {
        std::size_t count = 0;
        for (const RemoteCommand& command : control.takeCommands()) count += command.type == RemoteCommand::Volume;
        return count;
    };
    fake.scriptJson("{\"phones\":1,\"requests\":[" + fake.request("v1", volume) + "]}");
    start();
    ASSERT_TRUE(polled(2));
    EXPECT_EQ(volumeCommands(), 1u);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The program starts again, and the relay (or whoever recorded the request) sends it once more.
    relay.configure(false, config);
    fake.scriptJson("{\"phones\":1,\"requests\":[" + fake.request("v1", volume) + "," +
                    fake.request("v2", "GET /api/state HTTP/1.1\r\n\r\n") + "]}");
    start();
    ASSERT_TRUE(polled(4));
    EXPECT_EQ(volumeCommands(), 0u);
    const std::vector<Poll> polls = fake.polls();
    ASSERT_EQ(polls[3].replies.size(), 1u);
    EXPECT_EQ(polls[3].replies[0].first, "v2");

    // A new room keeps a list of its own: the same id there is a new request.
    relay.configure(false, config);
    config.room = "newroomnewroomne";
    fake.scriptJson("{\"phones\":1,\"requests\":[" + fake.request("v1", volume, config.room) + "]}");
    start();
    ASSERT_TRUE(polled(6));
    EXPECT_EQ(volumeCommands(), 1u);
}

// How many of the queued commands are of each of the two kinds these tests send.
struct CommandCount {
    std::size_t volume = 0;
    std::size_t next = 0;
};

CommandCount countCommands(RemoteControl& control) {
    CommandCount count;
    for (const RemoteCommand& command : control.takeCommands()) {
        count.volume += command.type == RemoteCommand::Volume;
        count.next += command.type == RemoteCommand::Next;
    }
    return count;
}

// The text with one bit of the byte at `at` changed (the case of a letter when mask is 0x20).
std::string flipped(std::string text, std::size_t at, char mask = 0x01) {
    if (at < text.size()) text[at] = static_cast<char>(text[at] ^ mask);
    return text;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The answered-ids file damaged, emptied, grown far too large or replaced by something else between
// two runs: the volume command answered in the first run is never carried out again. A command made
// in the second run, which carries the run's mark from the state, still is; in a folder nothing can
// be noted, so there it is refused as well. Each loss is logged once.
TEST_F(RemoteRelayTest, AnAnsweredRequestNeverRunsAgainWhateverBecameOfTheFile) {
    const std::filesystem::path logFile = dir / "replay.log";
    log::openFile(logFile);
    const std::string volume = "POST /api/cmd?a=vol&v=0.1 HTTP/1.1\r\nContent-Length: 0\r\n\r\n";
    auto flip = [](const std::filesystem::path& file, std::size_t line, std::size_t column) {
        const std::string text = test::readFile(file);
        std::size_t at = 0;
        for (std::size_t i = 0; i < line; ++i) at = text.find('\n', at) + 1;
        test::writeFile(file, flipped(text, at + column, 0x20));
    };
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> change;
        bool newCommandRuns;
        std::size_t lossWarnings;
        std::size_t writeWarnings;
    };
    std::vector<Case> cases = {
        {"untouched", [](const std::filesystem::path&) {}, true, 0, 0},
        {"a byte of the first line", [&](const std::filesystem::path& file) { flip(file, 0, 3); }, true, 1, 0},
        {"a byte of the request's own line", [&](const std::filesystem::path& file) { flip(file, 1, 0); }, true, 1, 0},
        {"emptied", [](const std::filesystem::path& file) { test::writeFile(file, ""); }, true, 1, 0},
        {"grown past 3.5 MB",
         [](const std::filesystem::path& file) {
             const std::string text = test::readFile(file);
             const std::size_t lineEnd = text.find('\n') + 1;
             std::string grown = text.substr(0, lineEnd);
             while (grown.size() < 3600000) grown += text.substr(lineEnd);
             test::writeFile(file, grown);
         },
         true, 1, 0},
        {"a FIFO in its place",
         [](const std::filesystem::path& file) {
             std::filesystem::remove(file);
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         },
         true, 1, 0},
        {"a folder in its place",
         [](const std::filesystem::path& file) {
             std::filesystem::remove(file);
             test::writeFile(file / "inside", "x");
         },
         false, 1, 1},
    };
    if (::geteuid() != 0)  // root reads it all the same
        cases.push_back({"unreadable", [](const std::filesystem::path& file) { ::chmod(file.c_str(), 0); }, true, 1, 0});

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        relay.answeredFile = dir / ("run" + std::to_string(i)) / "relay-answered.txt";
        std::filesystem::create_directories(relay.answeredFile.parent_path());
        const std::string replayed = fake.request("v" + std::to_string(i), volume);
        fake.scriptJson("{\"phones\":1,\"requests\":[" + replayed + "]}");
        std::size_t polls = fake.pollCount();
        start();
        ASSERT_TRUE(polled(polls += 2));  // the answer, then at once the poll with its reply
        EXPECT_EQ(countCommands(control).volume, 1u);
        relay.configure(false, config);
        const std::string logBefore = test::readFile(logFile);

        c.change(relay.answeredFile);
        start();
        ASSERT_TRUE(pollsReach(polls += 1));
        const std::optional<json::Value> state = json::parse(control.stateJson());
        ASSERT_TRUE(state.has_value());
        const std::string mark(state->stringOr("run", ""));
        fake.scriptJson("{\"phones\":1,\"requests\":[" + replayed + "," +
                        fake.request("n" + std::to_string(i), "POST /api/cmd?a=next&run=" + mark +
                                                                  " HTTP/1.1\r\nContent-Length: 0\r\n\r\n") +
                        "]}");
        ASSERT_TRUE(pollsReach(polls += 1));
        ASSERT_TRUE(pollsReach(polls += 1));  // the poll after it: the answer before has been handled whole
        const CommandCount after = countCommands(control);
        EXPECT_EQ(after.volume, 0u) << "the captured command ran again";
        EXPECT_EQ(after.next, c.newCommandRuns ? 1u : 0u);
        relay.configure(false, config);
        EXPECT_EQ(json::parse(control.stateJson())->find("run"), nullptr) << "the mark ends with the run";

        const std::string logged = test::readFile(logFile).substr(logBefore.size());
        EXPECT_EQ(occurrences(logged, "nicht alle beantworteten Anfragen sind bekannt"), c.lossWarnings) << logged;
        EXPECT_EQ(occurrences(logged, "nicht schreibbar"), c.writeWarnings) << logged;
    }
    log::openFile(dir / "after.log");
}

// The answered-ids file as a symbolic link to a good file elsewhere, as the other stores may be:
// every request is answered, the ids go into that file, the link stays, and after a restart a
// replay is refused. A link into a folder that does not exist refuses requests, with the true
// reason, logged once.
TEST_F(RemoteRelayTest, TheAnsweredFileMayBeASymbolicLink) {
    const std::filesystem::path logFile = dir / "link.log";
    log::openFile(logFile);
    const std::filesystem::path real = dir / "elsewhere" / "answered.txt";
    std::filesystem::create_directories(real.parent_path());
    {
        AnsweredIds earlier;
        earlier.open(real, config.room);
        ASSERT_TRUE(earlier.add("before"));
    }
    relay.answeredFile = dir / "relay-answered.txt";
    std::filesystem::create_symlink(std::filesystem::path("elsewhere") / "answered.txt", relay.answeredFile);
    const std::string get = "GET /api/state HTTP/1.1\r\n\r\n";
    const std::string volume = "POST /api/cmd?a=vol&v=0.1 HTTP/1.1\r\nContent-Length: 0\r\n\r\n";
    std::string many = "{\"phones\":1,\"requests\":[" + fake.request("v", volume);
    for (int i = 0; i < 24; ++i) many += "," + fake.request("s" + std::to_string(i), get);
    fake.scriptJson(many + "]}");
    start();
    ASSERT_TRUE(polled(2));
    EXPECT_EQ(fake.polls()[1].replies.size(), 25u);
    EXPECT_EQ(countCommands(control).volume, 1u);
    relay.configure(false, config);
    EXPECT_TRUE(std::filesystem::is_symlink(relay.answeredFile));
    EXPECT_GE(occurrences(test::readFile(real), "\n"), 26u);  // the header and every id

    fake.scriptJson("{\"phones\":1,\"requests\":[" + fake.request("v", volume) + "," + fake.request("after", get) + "]}");
    start();
    ASSERT_TRUE(polled(4));
    ASSERT_EQ(fake.polls()[3].replies.size(), 1u);
    EXPECT_EQ(fake.polls()[3].replies[0].first, "after");
    EXPECT_EQ(countCommands(control).volume, 0u);
    relay.configure(false, config);
    EXPECT_EQ(occurrences(test::readFile(logFile), "Fernsteuerung übers Internet: " + relay.answeredFile.string()), 0u)
        << test::readFile(logFile);

    std::filesystem::remove(relay.answeredFile);
    std::filesystem::create_symlink(dir / "missing" / "answered.txt", relay.answeredFile);
    fake.scriptJson("{\"phones\":1,\"requests\":[" + fake.request("m1", get) + "," + fake.request("m2", volume) + "]}");
    start();
    ASSERT_TRUE(pollsReach(6));
    EXPECT_TRUE(fake.polls()[5].replies.empty());
    EXPECT_EQ(countCommands(control).volume, 0u);
    relay.configure(false, config);
    const std::string logged = test::readFile(logFile);
    EXPECT_EQ(occurrences(logged, "nicht schreibbar"), 1u) << logged;
    EXPECT_EQ(occurrences(logged, "nicht schreibbar (No such file or directory)"), 1u) << logged;
    log::openFile(dir / "after.log");
}

TEST(AnsweredIdsTest, KeepsTheNewestTenThousandOfItsRoomPrivately) {
    test::TempDir dir{"answered"};
    const std::filesystem::path file = dir / "answered.txt";
    test::writeFile(file, "left from somewhere else\n");
    ::chmod(file.c_str(), 0644);
    const std::string room = "roomroomroomroom";
    {
        AnsweredIds ids;
        ids.open(file, room);
        EXPECT_EQ(ids.size(), 0u);
        // Ids are any bytes the phone chose, line breaks included.
        for (std::size_t i = 0; i < 3 * AnsweredIds::kKept; ++i) ASSERT_TRUE(ids.add("id\n" + std::to_string(i)));
        EXPECT_EQ(ids.size(), AnsweredIds::kKept);
        EXPECT_FALSE(ids.contains("id\n0"));
        EXPECT_TRUE(ids.contains("id\n29999"));
    }
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_LT(info.st_size, 2 * 10000 * 16 + 100);  // written anew now and then, not grown without end
    {
        AnsweredIds ids;
        ids.open(file, room);
        EXPECT_EQ(ids.size(), AnsweredIds::kKept);
        EXPECT_FALSE(ids.contains("id\n19999"));
        EXPECT_TRUE(ids.contains("id\n20000"));
        EXPECT_TRUE(ids.contains("id\n29999"));
    }
    {
        AnsweredIds ids;
        ids.open(file, "otherroomotherro");
        EXPECT_EQ(ids.size(), 0u);
        ASSERT_TRUE(ids.add("x"));
    }
    AnsweredIds ids;
    ids.open(file, "otherroomotherro");
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_TRUE(ids.contains("x"));
    ids.open(file, room);  // the first room's list went with the room change
    EXPECT_EQ(ids.size(), 0u);
}

// A damaged byte, a lost or an added line break, a cut last line: only the lines touched are lost.
// The list then knows it is incomplete, and says so in its file for later runs; only a new room
// starts complete again.
TEST(AnsweredIdsTest, DamageCostsOnlyTheLinesItTouchesAndIsRemembered) {
    const std::string room = "roomroomroomroom";
    // Line i of the file: the header at 0, then the ids id0 to id9.
    auto lineStart = [](const std::string& text, std::size_t line) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < line; ++i) at = text.find('\n', at) + 1;
        return at;
    };
    struct Case {
        std::string name;
        std::function<std::string(std::string)> damage;
        std::vector<int> lost;
        bool complete;
    };
    const std::vector<Case> cases = {
        {"untouched", [](std::string text) { return text; }, {}, true},
        {"a byte of the first line", [&](const std::string& text) { return flipped(text, lineStart(text, 0) + 30); }, {}, false},
        {"a byte of the third id", [&](const std::string& text) { return flipped(text, lineStart(text, 3) + 1); }, {2}, false},
        {"a byte of a check", [&](const std::string& text) { return flipped(text, lineStart(text, 5) - 3); }, {3}, false},
        {"a line break lost", [&](std::string text) { return text.erase(lineStart(text, 6) - 1, 1); }, {4, 5}, false},
        {"a line added", [&](std::string text) { return text.insert(lineStart(text, 2), "Zm9v\n"); }, {}, false},
        {"the last line cut short", [](std::string text) { return text.substr(0, text.size() - 3); }, {9}, false},
        {"emptied", [](std::string) { return std::string(); }, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir{"answered"};
        const std::filesystem::path file = dir / "answered.txt";
        {
            AnsweredIds ids;
            ids.open(file, room);
            for (int i = 0; i < 10; ++i) ASSERT_TRUE(ids.add("id" + std::to_string(i)));
        }
        test::writeFile(file, c.damage(test::readFile(file)));
        for (int run = 0; run < 2; ++run) {  // as read after the damage, and again in the next run
            AnsweredIds ids;
            ids.open(file, room);
            EXPECT_EQ(ids.complete(), c.complete) << "run " << run;
            for (int i = 0; i < 10; ++i) {
                const bool lost = std::find(c.lost.begin(), c.lost.end(), i) != c.lost.end();
                EXPECT_EQ(ids.contains("id" + std::to_string(i)), !lost) << "id" << i << ", run " << run;
            }
            ASSERT_TRUE(ids.add("after" + std::to_string(run)));
            EXPECT_TRUE(ids.contains("after0"));
        }
        AnsweredIds next;
        next.open(file, "newroomnewroomne");
        EXPECT_TRUE(next.complete());
        EXPECT_EQ(next.size(), 0u);
    }
}

// Files written before the lines had checks (the room's hash alone in the first line, an id per
// line) are read whole and complete, and written again in the checked form.
TEST(AnsweredIdsTest, ReadsTheFormerUncheckedForm) {
    test::TempDir dir{"answered"};
    const std::filesystem::path file = dir / "answered.txt";
    const std::string room = "roomroomroomroom";
    std::array<unsigned char, 16> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(room.data()), room.size(),
                       nullptr, 0);
    const std::string header = "velmoria relay answers " + relay::base64url(digest.data(), digest.size()) + "\n";
    test::writeFile(file, header + relay::base64url("older") + "\n" + relay::base64url("old") + "\n");
    for (int run = 0; run < 2; ++run) {
        AnsweredIds ids;
        ids.open(file, room);
        EXPECT_TRUE(ids.complete()) << run;
        EXPECT_TRUE(ids.contains("older")) << run;
        EXPECT_TRUE(ids.contains("old")) << run;
        EXPECT_EQ(test::readFile(file).rfind(header, 0), std::string::npos) << "written again in the checked form";
    }
    AnsweredIds other;
    test::writeFile(file, header + relay::base64url("old") + "\n");
    other.open(file, "otherroomotherro");
    EXPECT_TRUE(other.complete());
    EXPECT_EQ(other.size(), 0u);
}

// Ids of 128 bytes, the longest a relay may send, fill the file fastest: it never holds more than its
// bound. One grown far beyond it by other means (a second writer) keeps its newest ids, complete while
// its end holds the newest ten thousand.
TEST(AnsweredIdsTest, TheFileStaysBoundedAndAnOversizedOneKeepsItsNewest) {
    test::TempDir dir{"answered"};
    const std::filesystem::path file = dir / "answered.txt";
    const std::string room = "roomroomroomroom";
    auto longId = [](int i) { return std::to_string(i) + std::string(120, 'x'); };
    std::uintmax_t largest = 0;
    {
        AnsweredIds ids;
        ids.open(file, room);
        for (int i = 0; i < 25000; ++i) {
            ASSERT_TRUE(ids.add(longId(i)));
            if (i % 250 == 0) largest = std::max(largest, std::filesystem::file_size(file));
        }
    }
    EXPECT_LE(largest, AnsweredIds::kMaxFileBytes);
    EXPECT_GT(largest, AnsweredIds::kMaxFileBytes * 3 / 4);  // it was measured near its bound

    const std::string text = test::readFile(file);
    const std::size_t body = text.find('\n') + 1;
    test::writeFile(file, text + text.substr(body));
    ASSERT_GT(std::filesystem::file_size(file), 3500000u);
    AnsweredIds ids;
    ids.open(file, room);
    EXPECT_TRUE(ids.complete());
    EXPECT_EQ(ids.size(), AnsweredIds::kKept);
    EXPECT_TRUE(ids.contains(longId(24999)));
    EXPECT_TRUE(ids.contains(longId(15000)));
    EXPECT_FALSE(ids.contains(longId(14999)));
    EXPECT_LE(std::filesystem::file_size(file), AnsweredIds::kMaxFileBytes);
}

TEST_F(RemoteRelayTest, RepliesOverTheSizeLimitBecomeA404AndLargeOnesGoOnePerPoll) {
    // "200 image/jpeg\n" and the picture: exactly 1,400,000 bytes goes out as it is.
    setCover(1400000 - 15);
    const std::string cover = "GET /api/cover HTTP/1.1\r\n\r\n";
    fake.scriptJson("{\"phones\":0,\"requests\":[" + fake.request("a", cover) + "]}");
    start();
    ASSERT_TRUE(polled(2));
    ASSERT_EQ(fake.polls()[1].replies.size(), 1u);
    const std::string exact = fake.polls()[1].replies[0].second;
    EXPECT_EQ(exact.size(), 1400000u);
    EXPECT_EQ(exact.substr(0, 15), "200 image/jpeg\n");

    setCover(1400000 - 14);
    fake.scriptJson("{\"phones\":0,\"requests\":[" + fake.request("b", cover) + "]}");
    now = now.load() + 2.1;
    ASSERT_TRUE(polled(4));
    ASSERT_EQ(fake.polls()[3].replies.size(), 1u);
    EXPECT_EQ(fake.polls()[3].replies[0].second, "404 text/plain\n");

    // Two replies of about 800,000 characters each: one per poll, the second without a pause.
    setCover(600000);
    fake.scriptJson("{\"phones\":0,\"requests\":[" + fake.request("c", cover) + "," + fake.request("d", cover) + "]}");
    now = now.load() + 2.1;
    ASSERT_TRUE(polled(7));
    const std::vector<Poll> polls = fake.polls();
    ASSERT_EQ(polls[5].replies.size(), 1u);
    EXPECT_EQ(polls[5].replies[0].first, "c");
    ASSERT_EQ(polls[6].replies.size(), 1u);
    EXPECT_EQ(polls[6].replies[0].first, "d");
    EXPECT_GT(polls[5].request.body.size(), 800000u);
}

TEST_F(RemoteRelayTest, FailedPollKeepsItsRepliesForAMinute) {
    const std::string get = "GET /api/state HTTP/1.1\r\n\r\n";
    fake.scriptJson("{\"phones\":0,\"requests\":[" + fake.request("x", get) + "," + fake.request("y", get) + "]}");
    fake.script(test::answer(502, "text/plain", ""));
    fake.script(test::answer(502, "text/plain", ""));
    start();
    ASSERT_TRUE(polled(2));
    EXPECT_EQ(fake.polls()[1].replies.size(), 2u);
    // The failed poll's replies wait for the 10-s pause, then go out again in their order.
    expectQuiet(9.9);
    now = now.load() + 0.2;
    ASSERT_TRUE(polled(3));
    ASSERT_EQ(fake.polls()[2].replies.size(), 2u);
    EXPECT_EQ(fake.polls()[2].replies[0].first, "x");
    EXPECT_EQ(fake.polls()[2].replies[1].first, "y");
    // Failed again; a minute later nobody waits for them any more.
    now = now.load() + 60.5;
    ASSERT_TRUE(polled(4));
    EXPECT_TRUE(fake.polls()[3].replies.empty());
}

TEST_F(RemoteRelayTest, AnswersAreBoundedInRequestsIdsAndQueuedBytes) {
    const std::string get = "GET /api/state HTTP/1.1\r\n\r\n";
    std::string many = "{\"phones\":0,\"requests\":[";
    for (int i = 0; i < 65; ++i) many += (i ? "," : "") + fake.request("m" + std::to_string(i), get);
    fake.scriptJson(many + "]}");
    fake.scriptJson("{\"requests\":[" + fake.request(std::string(129, 'l'), get) + "," +
                    fake.request(std::string(128, 'o'), get) + "]}");
    start();
    ASSERT_TRUE(polled(3));
    std::vector<Poll> polls = fake.polls();
    ASSERT_EQ(polls[1].replies.size(), 64u);
    EXPECT_EQ(polls[1].replies.back().first, "m63");
    ASSERT_EQ(polls[2].replies.size(), 1u);
    EXPECT_EQ(polls[2].replies[0].first, std::string(128, 'o'));

    // Ten replies of about 1.73 million characters exceed 16 MiB: the oldest goes.
    setCover(1300000);
    const std::string cover = "GET /api/cover HTTP/1.1\r\n\r\n";
    std::string large = "{\"phones\":0,\"requests\":[";
    for (int i = 0; i < 10; ++i) large += (i ? "," : "") + fake.request("c" + std::to_string(i), cover);
    fake.scriptJson(large + "]}");
    now = now.load() + 2.1;
    ASSERT_TRUE(polled(4));
    ASSERT_TRUE(polled(13, 120s));  // sanitizer builds seal 13 MB slowly
    polls = fake.polls();
    std::vector<std::string> ids;
    for (std::size_t i = 4; i < polls.size(); ++i)
        for (const auto& reply : polls[i].replies) ids.push_back(reply.first);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.front(), "c1");
    EXPECT_EQ(ids.size(), 9u);
}

// A relay (or whoever answers in its place) that sends JSON of tiny values costs the parse only as
// many values as a real answer has; such an answer is no answer, and it is logged once, not on every
// poll, until a usable answer comes again.
TEST_F(RemoteRelayTest, AnswersOfTinyValuesAreNoAnswersAndLoggedOnce) {
    const std::size_t bytes = RemoteRelay::kMaxAnswerBytes;
    const std::string zeros = test::repeated("[", "0", "]", bytes);
    const std::string objects = test::repeated("{\"phones\":3,\"requests\":[", "{}", "]}", bytes);
    const std::string members = test::repeated("{\"phones\":3,", "\"\":0", "}", bytes);
    for (const std::string* body : {&zeros, &objects, &members}) ASSERT_TRUE(json::parse(*body, {.maxValues = 1u << 20}));
    RemoteRelay::Session session;
    ::testing::internal::CaptureStderr();
    for (const std::string* body : {&zeros, &objects, &members}) {
        const RemoteRelay::Outcome outcome = relay.readAnswer(config, session, *body, now);
        EXPECT_FALSE(outcome.json);
        EXPECT_EQ(outcome.phones, 0);
    }
    EXPECT_TRUE(relay.readAnswer(config, session, "{\"phones\":1,\"requests\":[]}", now).json);
    EXPECT_FALSE(relay.readAnswer(config, session, zeros, now).json);
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string_view warning = "[warn] Fernsteuerung übers Internet: unbrauchbare Antwort";
    std::size_t warnings = 0;
    for (std::size_t at = log.find(warning); at != std::string::npos; at = log.find(warning, at + 1)) ++warnings;
    EXPECT_EQ(warnings, 2u) << log;
}

// An answer longer than the most requests the worker takes could need is refused by its size.
TEST_F(RemoteRelayTest, AnAnswerBeyondItsBoundIsTooLarge) {
    std::string padded = "{\"phones\":1,\"requests\":[],\"pad\":\"";
    padded += std::string(RemoteRelay::kMaxAnswerBytes + 1 - padded.size() - 2, 'x') + "\"}";
    ASSERT_EQ(padded.size(), RemoteRelay::kMaxAnswerBytes + 1);
    fake.scriptJson(padded);
    start();
    ASSERT_TRUE(waitFor([&] { return relay.currentStatus() == RemoteRelay::kError; }));
    EXPECT_EQ(relay.currentError(), "Antwort zu groß");
}

// The bound of an answer leaves room for the most requests the worker takes from one, each as long
// as a phone's page sends, with ids and phone names as long as they may be ...
TEST_F(RemoteRelayTest, AnAnswerOfTheMostAndLongestRequestsIsTakenWhole) {
    const std::string head = "GET /api/state?pad=";
    const std::string tail = " HTTP/1.1\r\nHost: relay\r\n\r\n";
    const std::string request = head + std::string(RemoteRelay::kMaxRequestBytes - head.size() - tail.size(), 'p') + tail;
    ASSERT_EQ(request.size(), RemoteRelay::kMaxRequestBytes);
    std::string answer = "{\"phones\":1000,\"requests\":[";
    for (std::size_t i = 0; i < RemoteRelay::kMaxRequestsPerAnswer; ++i) {
        const std::string number = std::to_string(i);
        const std::string id = std::string(RemoteRelay::kMaxIdBytes - number.size(), 'i') + number;
        answer += (i ? "," : "") + fake.request(id, request, "", nullptr, "", std::string(RemoteRelay::kMaxPhoneNameBytes, 'n'));
    }
    answer += "]}";
    ASSERT_LE(answer.size(), RemoteRelay::kMaxAnswerBytes);
    // ... and little more: every byte beyond what sealed requests need is room for a hostile answer.
    EXPECT_LE(RemoteRelay::kMaxAnswerBytes, answer.size() + answer.size() / 16);
    fake.scriptJson(answer);
    start();
    ASSERT_TRUE(waitFor([&] {
        std::size_t replies = 0;
        for (const Poll& poll : fake.polls()) replies += poll.replies.size();
        return replies == RemoteRelay::kMaxRequestsPerAnswer;
    }, 60s));
    EXPECT_EQ(relay.currentStatus(), RemoteRelay::kConnected);
}

TEST_F(RemoteRelayTest, PhoneCountIsRangeChecked) {
    const struct {
        std::string phones;
        int expected;
    } cases[] = {{"2.9", 2}, {"\"3\"", 0}, {"1e300", 1000}, {"-1e300", 0}, {"-5", 0}, {"1000", 1000}, {"null", 0}};
    start();
    ASSERT_TRUE(polled(1));
    std::size_t count = 1;
    for (const auto& c : cases) {
        fake.scriptJson("{\"phones\":" + c.phones + ",\"requests\":[]}");
        now = now.load() + 2.1;
        ASSERT_TRUE(polled(++count));
        ASSERT_TRUE(waitFor([&] { return fake.scripted() == 0 && control.relayPhones.load() == c.expected; }))
            << c.phones << " gave " << control.relayPhones.load();
    }
}

TEST_F(RemoteRelayTest, StopEndsAHangingPollAndConfigureRestartsOnlyOnChange) {
    start();
    ASSERT_TRUE(polled(1));
    relay.configure(true, config);  // unchanged: the worker stays in its pause
    expectQuiet(0);

    fake.script(test::stall());
    config.key = keyOf(2);
    relay.configure(true, config);  // a new worker, whose first poll hangs
    EXPECT_EQ(relay.currentStatus(), RemoteRelay::kConnecting);
    ASSERT_TRUE(polled(2));
    const auto before = std::chrono::steady_clock::now();
    relay.configure(false, config);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    EXPECT_FALSE(relay.worker.joinable());
    EXPECT_EQ(relay.currentStatus(), RemoteRelay::kOff);
}

TEST(RemoteRelayLinkTest, LinkAndDefaultEndpoint) {
    RemoteRelay::Config config;
    config.url = "https://relay.example/control/relay.php";
    config.room = "r";
    config.phoneToken = "t";
    config.key.fill(0xFF);
    EXPECT_EQ(RemoteRelay::link(config),
              "https://relay.example/control/#r=r&t=t&k=" + std::string(42, '_') + "8");
    config.url = "relay";
    EXPECT_EQ(RemoteRelay::link(config).substr(0, 9), "relay#r=r");

    ::setenv("VELMORIA_RELAY_URL", "", 1);
    const std::string builtIn = RemoteRelay::defaultUrl();
    EXPECT_EQ(builtIn.rfind("https://", 0), 0u);
    EXPECT_TRUE(builtIn.ends_with("/control/relay.php"));
    ::setenv("VELMORIA_RELAY_URL", "http://127.0.0.1:9/x.php", 1);
    EXPECT_EQ(RemoteRelay::defaultUrl(), "http://127.0.0.1:9/x.php");
    ::unsetenv("VELMORIA_RELAY_URL");
    EXPECT_EQ(RemoteRelay::defaultUrl(), builtIn);
}

}  // namespace
}  // namespace velm
