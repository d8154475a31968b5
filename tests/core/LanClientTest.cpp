/*
 * Runs net::lanRequest against a scripted HTTP server on the loopback interface and checks what is
 * sent, how the end of an answer is found, and that failures come back as status 0. A test gives
 * LoopbackServer a handler that turns a request into raw reply bytes, calls ask with the server's
 * port and compares status and body; some then read the requests or connections the server
 * recorded. The name lookup test needs a silent resolver and therefore runs in a forked child. The
 * table at the end feeds raw answers straight to net::parseLanAnswer, without a socket.
 */
#include "core/LanClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "support/LoopbackServer.h"
#include "support/Printable.h"

namespace velm {
namespace {

using test::LoopbackServer;
using test::ReceivedRequest;
using test::Reply;

// Long enough for a loopback exchange; tests that expect a stall pass a shorter limit so as not to
// wait this long.
constexpr int kTimeoutMs = 5000;

net::LanResponse ask(const LoopbackServer& device, const std::string& method, const std::string& path,
                     const std::string& body = {}, int timeoutMs = kTimeoutMs) {
    return net::lanRequest("127.0.0.1", device.port(), method, path, body, timeoutMs);
}

TEST(LanClientTest, ChunkedAnswerIsJoined) {
    // The answer spells the header name in lower case and the value as "Chunked", so both have to
    // be matched without regard to case. For /ext the first size line is "4;name=wert", where the
    // size ends at the semicolon.
    LoopbackServer device([](const ReceivedRequest& request) {
        const std::string extension = request.path == "/ext" ? ";name=wert" : "";
        return Reply{{"HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n4" + extension + "\r\nabcd\r\n3\r\nefg\r\n0\r\n\r\n"}};
    });
    for (const std::string path : {"/plain", "/ext"}) {
        const net::LanResponse response = ask(device, "GET", path);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, "abcdefg") << path;
    }
}

TEST(LanClientTest, ChunkedOnlyWhenTheTransferEncodingSaysSo) {
    // Looks like a chunked body but is announced by its length, 14 bytes, so it must come back
    // with its size lines. It is declared before device because the handler holds a reference to
    // it.
    const std::string body = "4\r\nabcd\r\n0\r\n\r\n";
    LoopbackServer device([&body](const ReceivedRequest&) {
        return Reply{{"HTTP/1.1 200 OK\r\nX-Note: chunked\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body}};
    });
    EXPECT_EQ(ask(device, "GET", "/").body, body);
}

TEST(LanClientTest, RequestHeadWithAndWithoutBody) {
    LoopbackServer device([](const ReceivedRequest&) { return test::answer(200, "application/json", "{\"on\":true}"); });
    const net::LanResponse got = ask(device, "GET", "/json/info");
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "{\"on\":true}");
    EXPECT_EQ(ask(device, "PUT", "/api/x/lights/1/state", "{\"on\":false}").status, 200);

    const auto requests = device.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Compared byte for byte, so any added, dropped or reordered header in a request without a
    // body fails here.
    EXPECT_EQ(requests[0].raw, "GET /json/info HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_FALSE(requests[0].hasHeader("Content-Length"));
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].header("Content-Length"), "12");
    EXPECT_EQ(requests[1].body, "{\"on\":false}");
}

TEST(LanClientTest, SilentDeviceEndsAtTheDeadline) {
    // The last member set to true keeps the connection open, so only the client's own deadline of
    // 300 ms can end this request.
    LoopbackServer device([](const ReceivedRequest&) { return Reply{{}, 0, true}; });
    const net::LanResponse got = ask(device, "GET", "/", {}, 300);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.body, "");
}

// Devices whose answer breaks off: each counts as failed, never as a 200 with part of a body.
TEST(LanClientTest, CutAnswersFail) {
    // 2 << 20 is 2 MiB, twice the cap on an answer.
    const std::string big(2 << 20, 'x');
    LoopbackServer device([&big](const ReceivedRequest& request) {
        if (request.path == "/in-head") return Reply{{"HTTP/1.1 204 No Content\r\nX-A: b"}};
        if (request.path == "/short") return Reply{{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"on\":"}};
        if (request.path == "/stalls") return Reply{{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"on\":"}, 0, true};
        // Without a Content-Length only the closing of the connection marks the end of the body,
        // so a stall here cannot pass for a complete answer.
        if (request.path == "/stalls-unannounced") return Reply{{"HTTP/1.1 200 OK\r\n\r\n{\"on\":"}, 0, true};
        return Reply{{"HTTP/1.1 200 OK\r\n\r\n" + big}};  // beyond the 1 MiB cap
    });
    for (const std::string path : {"/in-head", "/short", "/stalls", "/stalls-unannounced", "/big"}) {
        const net::LanResponse got = ask(device, "GET", path, {}, 500);
        EXPECT_EQ(got.status, 0) << path;
        EXPECT_EQ(got.body, "") << path;
    }
}

TEST(LanClientTest, AnswerIsCompleteAtItsContentLengthOrAtTheCap) {
    const std::string atCap(1048576 - 38, 'x');  // with its 38-byte head exactly 1 MiB
    LoopbackServer device([&atCap](const ReceivedRequest& request) {
        // An answer to HEAD announces the length of a body that is not sent. The connection stays
        // open, so a client that waited for those 11 bytes would run into its deadline and give
        // status 0.
        if (request.method == "HEAD") return Reply{{"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n"}, 0, true};
        if (request.path == "/cap") return Reply{{"HTTP/1.1 200 OK\r\nX-Fill: 1234567\r\n\r\n" + atCap}};
        // A device that leaves the connection open after an answer of the announced length.
        return Reply{{"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"on\":true}"}, 0, true};
    });
    const net::LanResponse held = ask(device, "GET", "/held");
    EXPECT_EQ(held.status, 200);
    EXPECT_EQ(held.body, "{\"on\":true}");
    const net::LanResponse head = ask(device, "HEAD", "/held");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    const net::LanResponse cap = ask(device, "GET", "/cap");
    EXPECT_EQ(cap.status, 200);
    EXPECT_EQ(cap.body, atCap);
}

TEST(LanClientTest, RefusesLineBreaksAndBlanksInRequestParts) {
    LoopbackServer device([](const ReceivedRequest&) { return test::answer(200, "text/plain", "x"); });
    // The strings with a NUL carry an explicit length, since the literal alone would end there and
    // the case would test a harmless value. Line breaks matter because host, method and path are
    // written into the request head, where one would start a header of the caller's making.
    const struct {
        std::string host, method, path;
    } cases[] = {{"127.0.0.1\r\nX-Evil: 1", "GET", "/"},
                 {"127.0.0.1", "GET", "/a\r\nX-Evil: 1"},
                 {"127.0.0.1", "GET", "/a b"},
                 {"127.0.0.1", "GET / HTTP/1.1\r\n", "/"},
                 {"127.0.0.1", "GE T", "/"},
                 {"127.0.0.1", "GET", std::string("/a\0b", 4)},
                 {std::string("127.0.0.1\0x", 11), "GET", "/"}};
    for (const auto& c : cases) {
        const net::LanResponse got = net::lanRequest(c.host, device.port(), c.method, c.path, {}, kTimeoutMs);
        EXPECT_EQ(got.status, 0) << c.host << " " << c.method << " " << c.path;
    }
    // Status 0 alone would also fit a request that was sent and failed; no connection shows that
    // the parts are refused before anything goes out.
    EXPECT_EQ(device.connections(), 0);
}

TEST(LanClientTest, UnreachableDeviceGivesStatusZero) {
    // The port is taken from a server that is destroyed at the end of the block, so it was just
    // free to use and nothing listens on it any more.
    std::uint16_t port = 0;
    {
        LoopbackServer closed([](const ReceivedRequest&) { return Reply{}; });
        port = closed.port();
    }
    EXPECT_EQ(net::lanRequest("127.0.0.1", port, "GET", "/", {}, kTimeoutMs).status, 0);
    EXPECT_EQ(net::lanRequest("", port, "GET", "/", {}, kTimeoutMs).status, 0);
}

// Exit code of the child for a skipped test; it must differ from the results a check returns, here
// 0, 1 and 2.
constexpr int kCannotSetUp = 77;

// Runs `check` in a child process that sees a resolver configuration naming a name server on
// 127.0.0.0/8 that takes queries and never answers (a private mount namespace puts it over
// /etc/resolv.conf for the child alone). Gives the child's exit code: check's result, kCannotSetUp
// when the system allows no such namespace, -1 when the child had to be killed.
int withSilentNameServer(int lookupSeconds, const std::function<int()>& check) {
    const pid_t child = fork();
    if (child == 0) {
        // A loopback address of this process alone, so that parallel runs do not collide on port 53.
        const std::string server = fmt::format("127.53.{}.{}", (getpid() >> 8) & 0xFF, getpid() & 0xFF);
        // The process id keeps the files of parallel runs apart.
        const std::string config = fmt::format("/tmp/velm_resolv_{}.conf", getpid());
        // Bound but never read. Queries are queued and stay unanswered, whereas a port without a
        // socket would be reported as unreachable and could end the lookup early.
        const int silent = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        inet_pton(AF_INET, server.c_str(), &address.sin_addr);
        // With one attempt and one name server, the lookup gives up after about lookupSeconds.
        const std::string text = fmt::format("nameserver {}\noptions timeout:{} attempts:1\n", server, lookupSeconds);
        const int file = open(config.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The order counts, and && stops at the first step that fails. The file must be written
        // before it is mounted, and the mounts must be made private after unshare and before the
        // bind mount, or the new /etc/resolv.conf could spread to the host.
        const bool ready = silent >= 0 && bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           file >= 0 && write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                           unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                           mount(config.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
        // Removes the name whether or not the set-up worked; an existing bind mount still refers
        // to the file, so the child can go on reading it.
        unlink(config.c_str());
        // _exit ends the child here, without the exit handlers and stdio buffers inherited from
        // the parent and without running the rest of the test program a second time.
        _exit(ready ? check() : kCannotSetUp);
    }
    if (child < 0) return kCannotSetUp;
    int status = 0;
    for (int waited = 0; waited < 600; ++waited) {  // 60 s at most
        // WNOHANG makes this a poll, so the loop keeps its own time limit. A child ended by a
        // signal, such as a crash in check, gives -1 as well.
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(child, SIGKILL);
    // Collects the killed child, which would otherwise remain as a zombie.
    waitpid(child, &status, 0);
    return -1;
}

TEST(LanClientTest, DeadlineCoversTheNameLookup) {
    // Must stay well above the 2500 ms allowed below: the request has a deadline of 300 ms, so a
    // duration under 2.5 s proves it did not sit out the 4 s lookup, with room for a slow machine.
    constexpr int kLookupSeconds = 4;
    const int result = withSilentNameServer(kLookupSeconds, [] {
        const auto start = std::chrono::steady_clock::now();
        const net::LanResponse got = net::lanRequest("lampe.velm-test", 80, "GET", "/", {}, 300);
        const auto took = std::chrono::steady_clock::now() - start;
        // The codes returned here become the child's exit code, the one way its findings reach the
        // parent; a failed EXPECT in the child would not be counted there.
        if (got.status != 0) return 1;
        if (took > std::chrono::milliseconds(2500)) return 2;  // it waited for the lookup
        // The abandoned lookup ends later and must find its state still there (the sanitizer run
        // reports it otherwise).
        std::this_thread::sleep_for(std::chrono::seconds(kLookupSeconds + 1));
        return 0;
    });
    if (result == kCannotSetUp) GTEST_SKIP() << "no private mount namespace for the resolver configuration";
    EXPECT_EQ(result, 0) << "1: a status without a lookup, 2: the request waited for the silent name server";
}

struct AnswerCase {
    std::string answer;
    // 0 where the answer is refused. The body is compared in that case too and need not be empty,
    // as the ICY row shows.
    int status;
    std::string body;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << test::printable(c.answer, 60, true); }

class LanAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(LanAnswerTest, StatusAndBodyOfARawAnswer) {
    const net::LanResponse got = net::parseLanAnswer(GetParam().answer);
    EXPECT_EQ(got.status, GetParam().status);
    EXPECT_EQ(got.body, GetParam().body);
}

// A status has three digits and is at least 100, so 20, 2000, +200 and 099 give 0. A
// Content-Length of 3 cuts abcdef to abc, while 7 asks for more than is there and fails, as do 3x
// and a number too large to hold. A 204 has no body whatever its length says, and chunked encoding
// overrides Content-Length. In chunked bodies the whole chunks before a break are kept with the
// status: "abc" stays, and the "de" of an announced 4 bytes is dropped.
INSTANTIATE_TEST_SUITE_P(
    Answers, LanAnswerTest,
    ::testing::Values(AnswerCase{"HTTP/1.1 200 OK\r\n\r\nbody", 200, "body"}, AnswerCase{"HTTP/1.1 200", 0, ""},
                      AnswerCase{"HTTP/1.1 200\r\n\r\nbody", 200, "body"},
                      AnswerCase{"HTTP/1.1 2x0 OK\r\n\r\n", 0, ""}, AnswerCase{"HTTP/1.1 20 OK\r\n\r\n", 0, ""},
                      AnswerCase{"HTTP/1.1 2000 OK\r\n\r\n", 0, ""}, AnswerCase{"HTTP/1.1 +200 OK\r\n\r\n", 0, ""},
                      AnswerCase{"HTTP/1.1 099 OK\r\n\r\n", 0, ""},
                      AnswerCase{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", 200, "abc"},
                      AnswerCase{"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nabcdef", 0, ""},
                      AnswerCase{"HTTP/1.1 200 OK\r\nContent-Length: 3x\r\n\r\nabc", 0, ""},
                      AnswerCase{"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nabc", 0, ""},
                      AnswerCase{"HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", 204, ""},
                      AnswerCase{"HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n", 200, "ab"},
                      AnswerCase{"ICY 200 OK\r\n\r\nbody", 0, "body"}, AnswerCase{"", 0, ""},
                      AnswerCase{"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n4\r\nde", 200, "abc"},
                      AnswerCase{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\nabc", 200, ""},
                      AnswerCase{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab", 200, "ab"},
                      AnswerCase{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\nTrailer: x\r\n\r\n", 200, "ab"}));

}  // namespace
}  // namespace velm
