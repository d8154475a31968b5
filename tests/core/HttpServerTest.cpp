#include "core/HttpServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "core/Log.h"

#include "support/LoopbackServer.h"
#include "support/Printable.h"
#include "support/TempDir.h"

namespace velm {
namespace {

using net::HttpServer;
using Framing = HttpServer::Framing;
using test::RawClient;

// A client that never reads gets a receive buffer this small, so only the server's send buffer
// takes up the rest of a large answer.
constexpr int kStuckReceiveBuffer = 16 << 10;

// More than the largest send buffer the kernel grows a socket's to (the third value of tcp_wmem) and a
// stuck client's receive buffer hold together, so a client that never reads blocks the server's send.
// No larger than that: filling a much larger answer cost seconds under the thread sanitizer, and with
// several tests at once it held up the server thread beyond the other clients' waits.
size_t bigAnswerBytes() {
    static const size_t bytes = [] {
        size_t minimum = 0, initial = 0, largest = 4 << 20;
        std::ifstream("/proc/sys/net/ipv4/tcp_wmem") >> minimum >> initial >> largest;
        return largest + (1 << 20);
    }();
    return bytes;
}

TEST(HttpServerParseTest, RequestLineTargetAndQuery) {
    HttpServer::Request request;
    ASSERT_TRUE(HttpServer::parseRequest("GET /api/state?k=abc%20d&x HTTP/1.1\r\n\r\n", request));
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/api/state");
    EXPECT_EQ(request.query, (std::map<std::string, std::string>{{"k", "abc d"}, {"x", ""}}));
    EXPECT_EQ(request.body, "");

    ASSERT_TRUE(HttpServer::parseRequest("post /a+b%2Fc HTTP/1.1\r\nHost: x\r\n\r\nbody bytes", request));
    EXPECT_EQ(request.method, "post");
    EXPECT_EQ(request.path, "/a b/c");
    EXPECT_TRUE(request.query.empty());
    EXPECT_EQ(request.body, "body bytes");
}

TEST(HttpServerParseTest, HostIsReadOnlyWhenGivenOnce) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", "127.0.0.1:8080"},
        {"GET / HTTP/1.1\r\nhOST:\tparty-pc.local \r\nAccept: */*\r\n\r\n", "party-pc.local"},
        {"GET / HTTP/1.1\r\n\r\n", ""},
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", ""},
        {"GET / HTTP/1.1\r\nX-Host: a\r\n\r\nHost: b", ""},  // a body line is no header
    };
    for (const auto& [text, host] : cases) {
        HttpServer::Request request;
        request.host = "stale";
        ASSERT_TRUE(HttpServer::parseRequest(text, request)) << text;
        EXPECT_EQ(request.host, host) << text;
    }
}

TEST(HttpServerParseTest, RefusesBrokenRequests) {
    for (const std::string_view text : {"", "G", "GET / HTTP/1.1", "GET /\r\n\r\n", "GET api HTTP/1.1\r\n\r\n",
                                        " / HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\r\nHost: x\r\n", "GET  HTTP/1.1\r\n\r\n"}) {
        HttpServer::Request request;
        EXPECT_FALSE(HttpServer::parseRequest(text, request)) << text;
    }
}

TEST(HttpServerParseTest, QueryAndPercentDecoding) {
    EXPECT_EQ(HttpServer::parseQuery("k=1&k=2"), (std::map<std::string, std::string>{{"k", "2"}}));
    EXPECT_EQ(HttpServer::parseQuery("&&k=1&"), (std::map<std::string, std::string>{{"k", "1"}}));
    EXPECT_EQ(HttpServer::parseQuery("a=b=c&q=x+y"), (std::map<std::string, std::string>{{"a", "b=c"}, {"q", "x y"}}));
    EXPECT_EQ(HttpServer::urlDecode("50%"), "50%");
    EXPECT_EQ(HttpServer::urlDecode("a%4"), "a%4");
    EXPECT_EQ(HttpServer::urlDecode("%zz%4a%4A"), "%zzJJ");
    EXPECT_EQ(HttpServer::urlDecode("%C3%A4+%2B"), "\xC3\xA4 +");
}

struct FramingCase {
    std::string received;
    Framing::State state;
    size_t size;
};

void PrintTo(const FramingCase& c, std::ostream* out) { *out << test::printable(c.received, 40, true); }

class HttpServerFramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(HttpServerFramingTest, ReadsTheContentLengthHeaderLine) {
    const Framing framing = HttpServer::frameRequest(GetParam().received);
    EXPECT_EQ(framing.state, GetParam().state) << GetParam().received;
    EXPECT_EQ(framing.size, GetParam().size) << GetParam().received;
}

const std::string kHead = "POST /api/cmd HTTP/1.1\r\nHost: x\r\n";  // 33 bytes

INSTANTIATE_TEST_SUITE_P(
    Requests, HttpServerFramingTest,
    ::testing::Values(
        FramingCase{"GET / HTTP/1.1\r\n", Framing::State::Incomplete, 0},
        FramingCase{"GET / HTTP/1.1\r\n\r\n", Framing::State::Complete, 18},
        FramingCase{kHead + "Content-Length: 10\r\n\r\n01234", Framing::State::Incomplete, 0},
        FramingCase{kHead + "Content-Length: 10\r\n\r\n0123456789", Framing::State::Complete, 65},
        FramingCase{kHead + "content-LENGTH:10 \r\n\r\n0123456789 and more", Framing::State::Complete, 65},
        // Only the header line itself counts, not a name that merely ends in it.
        FramingCase{kHead + "X-Content-Length: 10\r\n\r\n", Framing::State::Complete, 57},
        FramingCase{kHead + "Content-Length: 1x\r\n\r\n", Framing::State::Bad, 0},
        FramingCase{kHead + "Content-Length: -1\r\n\r\n", Framing::State::Bad, 0},
        FramingCase{kHead + "Content-Length:\r\n\r\n", Framing::State::Bad, 0},
        FramingCase{kHead + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nabc", Framing::State::Bad, 0},
        FramingCase{kHead + "Content-Length: 3\r\nContent-Length: 3\r\n\r\nabc", Framing::State::Complete, 76},
        FramingCase{kHead + "Content-Length: 100000\r\n\r\n", Framing::State::TooLarge, 0},
        FramingCase{kHead + "Content-Length: 99999999999999999999999\r\n\r\n", Framing::State::TooLarge, 0},
        FramingCase{"GET /" + std::string(65530, 'a'), Framing::State::Incomplete, 0},
        FramingCase{"GET /" + std::string(65531, 'a'), Framing::State::TooLarge, 0}));

TEST(HttpServerParseTest, ResponseHead) {
    HttpServer::Response response;
    response.body = "{\"a\":1}";
    response.headers = {{"X-Eins", "1"}};
    EXPECT_EQ(HttpServer::buildHead(response),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 7\r\n"
              "Connection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nX-Eins: 1\r\n\r\n");
    response.status = 418;
    EXPECT_TRUE(HttpServer::buildHead(response).starts_with("HTTP/1.1 418 Error\r\n"));
}

// A live server on a system-chosen port whose handler echoes what it received.
class HttpServerLiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start(0, [this](const HttpServer::Request& request) { return handle(request); }));
        ASSERT_TRUE(server.running);
    }

    HttpServer::Response handle(const HttpServer::Request& request) {
        if (request.path == "/throw") throw std::runtime_error("kaputt");
        HttpServer::Response response;
        if (request.path == "/big") {
            response.contentType = "application/octet-stream";
            response.body.assign(bigAnswerBytes(), 'b');
            return response;
        }
        response.body = request.method + "|" + request.path + "|" + request.body + "|" + request.remote;
        return response;
    }

    std::string exchange(std::string_view request, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        RawClient client(server.port);
        EXPECT_TRUE(client.send(request));
        return client.readAll(limit);
    }

    HttpServer server;
};

std::string bodyOf(const std::string& answer) {
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

TEST_F(HttpServerLiveTest, AnswersWithTheHandlersResponse) {
    const std::string answer = exchange("GET /api/state?k=1 HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos);
    EXPECT_EQ(bodyOf(answer), "GET|/api/state||127.0.0.1");
}

TEST_F(HttpServerLiveTest, WaitsForABodyInTwoSegmentsAndHandsOverExactlyItsLength) {
    RawClient client(server.port);
    ASSERT_TRUE(client.send("POST /api/cmd HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(client.send("456789EXTRA"));
    EXPECT_EQ(bodyOf(client.readAll()), "POST|/api/cmd|0123456789|127.0.0.1");
}

TEST_F(HttpServerLiveTest, SilentClientGetsBadRequestAfterItsDeadline) {
    RawClient client(server.port);
    const std::string answer = client.readAll(std::chrono::seconds(20));
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_EQ(bodyOf(answer), "{}");
}

TEST_F(HttpServerLiveTest, OversizedBodyIsRefusedAtOnce) {
    RawClient client(server.port);
    ASSERT_TRUE(client.send("POST /api/cmd HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'x')));
    const std::string answer = client.readAll();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413 Payload Too Large\r\n"));
    EXPECT_EQ(bodyOf(answer), "{}");
}

TEST_F(HttpServerLiveTest, HeadRequestGetsTheLengthButNoBody) {
    const std::string answer = exchange("HEAD /x HTTP/1.1\r\n\r\n");
    EXPECT_NE(answer.find("Content-Length: 18\r\n"), std::string::npos);  // "HEAD|/x||127.0.0.1"
    EXPECT_TRUE(answer.ends_with("\r\n\r\n"));
}

TEST_F(HttpServerLiveTest, ThrowingHandlerGivesBadRequestAndTheServerGoesOn) {
    const std::string answer = exchange("GET /throw HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_EQ(bodyOf(answer), "{}");
    EXPECT_TRUE(exchange("GET /next HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 200 OK"));
}

TEST_F(HttpServerLiveTest, BrokenRequestsGetBadRequest) {
    for (const std::string_view request : {"GET /x\r\n\r\n", "GET x HTTP/1.1\r\n\r\n",
                                           "POST / HTTP/1.1\r\nContent-Length: zehn\r\n\r\n"}) {
        const std::string answer = exchange(request);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << request;
        EXPECT_EQ(bodyOf(answer), "{}");
    }
}

TEST_F(HttpServerLiveTest, ClientThatNeverReadsIsCutOffAndTheNextOneServed) {
    RawClient stuck(server.port, kStuckReceiveBuffer);
    ASSERT_TRUE(stuck.send("GET /big HTTP/1.1\r\n\r\n"));
    // The answer is far larger than the socket buffers, so its send waits on this client until the
    // send deadline (5 s) cuts it off; the next client is served meanwhile.
    EXPECT_EQ(bodyOf(exchange("GET /next HTTP/1.1\r\n\r\n")), "GET|/next||127.0.0.1");
    std::this_thread::sleep_for(std::chrono::seconds(7));  // still without reading
    const std::string partial = stuck.readAll();
    EXPECT_TRUE(stuck.closedByPeer());
    EXPECT_LT(partial.size(), bigAnswerBytes());
}

TEST_F(HttpServerLiveTest, SlowAndStuckClientsDoNotHoldUpOthers) {
    // Clients that stop in the middle of their request, and clients that never read a large answer.
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 50; ++i) {
        slow.push_back(std::make_unique<RawClient>(server.port));
        ASSERT_TRUE(slow.back()->send("GET /slow HTTP/1.1\r\nHo"));
    }
    std::vector<std::unique_ptr<RawClient>> stuck;
    for (int i = 0; i < 3; ++i) {
        stuck.push_back(std::make_unique<RawClient>(server.port, kStuckReceiveBuffer));
        ASSERT_TRUE(stuck.back()->send("GET /big HTTP/1.1\r\n\r\n"));
    }
    // A server that waited for the slow clients one after another would need 50 times their 3 s; within
    // that, a loaded machine may take its time.
    constexpr auto kBound = std::chrono::seconds(30);
    EXPECT_EQ(bodyOf(exchange("GET /next HTTP/1.1\r\n\r\n", kBound)), "GET|/next||127.0.0.1");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, kBound);
    // Answered while every slow client is still within its own time to send, unless a loaded machine
    // took that long just to open the connections.
    if (took < std::chrono::milliseconds(2500)) {
        for (const auto& client : slow) {
            EXPECT_EQ(client->readAvailable(), "");
            EXPECT_FALSE(client->closedByPeer());
        }
    }
    // Each slow client still gets its own answer at its own deadline.
    for (const auto& client : slow) {
        const std::string answer = client->readAll(kBound);
        EXPECT_TRUE(client->closedByPeer());
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << answer;
    }
}

TEST_F(HttpServerLiveTest, ListenQueueHoldsABurstOfConnects) {
    // For a listening socket the kernel reports the queue length it accepted in tcpi_sacked.
    tcp_info info{};
    socklen_t length = sizeof info;
    ASSERT_EQ(getsockopt(static_cast<int>(server.listenSocket), IPPROTO_TCP, TCP_INFO, &info, &length), 0);
    EXPECT_GE(info.tcpi_sacked, 128u);
}

TEST_F(HttpServerLiveTest, StopEndsAServerWhileAClientIsSilent) {
    RawClient silent(server.port);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server.stop();
    EXPECT_FALSE(server.running);
    EXPECT_EQ(server.listenSocket, -1);
    const std::string answer = silent.readAll(std::chrono::seconds(5));
    EXPECT_TRUE(silent.closedByPeer());
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << answer;
    EXPECT_EQ(bodyOf(answer), "{}");
}

// Holds a listening socket on 127.0.0.1, so the server cannot bind that port on any address.
struct TakenPort {
    explicit TakenPort(std::uint16_t wanted) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(wanted);
        socklen_t length = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 1) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    ~TakenPort() { close(fd); }
    int fd = -1;
    std::uint16_t port = 0;
};

// The log lines written during the action.
std::string logAfter(const std::function<void()>& action) {
    const test::TempDir folder("velm_server_log");
    log::openFile(folder / "velmoria.log");
    action();
    const std::string logged = test::readFile(folder / "velmoria.log");
    log::openFile(folder / "closed" / "velmoria.log");  // a path that cannot open: the log file closes
    return logged;
}

TEST(HttpServerPortTest, TakesTheFirstFreePortOfTheRange) {
    // Two neighbouring ports taken by "other programs": retry until the kernel gives such a pair.
    for (int attempt = 0; attempt < 50; ++attempt) {
        TakenPort first(0);
        if (first.port == 0 || first.port > 65000) continue;
        TakenPort second(static_cast<std::uint16_t>(first.port + 1));
        if (second.port == 0) continue;
        HttpServer server;
        const std::string logged = logAfter([&] {
            ASSERT_TRUE(server.start(first.port, [](const HttpServer::Request&) { return HttpServer::Response{}; }));
        });
        EXPECT_GE(server.port, first.port + 2);
        EXPECT_LE(server.port, first.port + 9);
        EXPECT_EQ(logged, fmt::format("[info] Fernbedienung: lauscht auf Port {}\n", server.port));
        server.stop();
        return;
    }
    FAIL() << "no pair of neighbouring free ports";
}

TEST(HttpServerPortTest, FailsWhenAllTenPortsAreTaken) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::vector<std::unique_ptr<TakenPort>> taken;
        taken.push_back(std::make_unique<TakenPort>(0));
        const std::uint16_t base = taken[0]->port;
        if (base == 0 || base > 65000) continue;
        for (int i = 1; i < 10 && taken.back()->port != 0; ++i) {
            taken.push_back(std::make_unique<TakenPort>(static_cast<std::uint16_t>(base + i)));
        }
        if (taken.back()->port == 0) continue;
        HttpServer server;
        const std::string logged = logAfter([&] {
            EXPECT_FALSE(server.start(base, [](const HttpServer::Request&) { return HttpServer::Response{}; }));
        });
        EXPECT_FALSE(server.running);
        EXPECT_EQ(logged, fmt::format("[warn] Fernbedienung: kein freier Port ab {}\n", base));
        return;
    }
    FAIL() << "no run of ten free ports";
}

}  // namespace
}  // namespace velm
