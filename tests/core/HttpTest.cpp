/*
 * Runs the HTTP client against a LoopbackServer whose handler, chosen by each test, turns a
 * received request into a Reply: answer builds ordinary responses, while a Reply written out in
 * braces sets the raw head and the pauses or stalls. Errors come back as strings, and an empty one
 * stands for success as well as for a stop the caller asked for. Tests of get mostly go through
 * runGet, which gathers the callback data in a Recorded; fetch and send fill a body string under a
 * size cap passed by the caller. The calls block, so a test that cancels midway needs a second
 * thread.
 */
#include "core/Http.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/LoopbackServer.h"

namespace velm {
namespace {

using test::answer;
using test::LoopbackServer;
using test::ReceivedRequest;
using test::Reply;

// Collects what http::get hands its callbacks.
struct Recorded {
    // Counts calls of the head callback, so that a redirect reported once per hop would show as 2
    // even though info only keeps the last head.
    int responses = 0;
    http::ResponseInfo info;
    std::string body;
    std::string error;
};

// Both callbacks return true, so nothing here ends the transfer early: it runs until the server is
// done, a limit strikes or cancel is set. A later head overwrites info, whereas chunks are
// appended, which makes the result independent of how the body was split.
Recorded runGet(const http::Request& request, const std::atomic<bool>& cancel) {
    Recorded recorded;
    recorded.error = http::get(
        request,
        [&recorded](const http::ResponseInfo& info) {
            ++recorded.responses;
            recorded.info = info;
            return true;
        },
        [&recorded](std::span<const std::uint8_t> chunk) {
            recorded.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            return true;
        },
        cancel);
    return recorded;
}

Recorded runGet(const std::string& url) {
    // Nobody sets this flag, so transfers through this overload end only by the server or by the
    // client's own limits.
    std::atomic<bool> cancel{false};
    http::Request request;
    request.url = url;
    return runGet(request, cancel);
}

TEST(HttpTest, RedirectDeliversOnlyTheFinalHead) {
    LoopbackServer server([](const ReceivedRequest& request) {
        if (request.path == "/old") {
            // The redirect carries its own icy values so that a leak from the first hop becomes
            // visible: it would show "Alt" and 99 where the checks below want an empty name and 0.
            return answer(301, "text/html", "moved", {{"Location", "/new"}, {"icy-name", "Alt"}, {"icy-metaint", "99"}});
        }
        return answer(200, "Audio/MPEG", "abc");
    });
    const Recorded got = runGet(server.url("/old"));
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.responses, 1);
    EXPECT_EQ(got.info.status, 200);
    EXPECT_EQ(got.info.contentType, "audio/mpeg");
    EXPECT_EQ(got.info.icyName, "");
    EXPECT_EQ(got.info.icyMetaint, 0);
    EXPECT_EQ(got.body, "abc");
}

TEST(HttpTest, IcyHeadOfARadioServer) {
    LoopbackServer server([](const ReceivedRequest&) {
        // The status line starts with ICY instead of an HTTP version and must still yield 200. The
        // blanks after the colon vary from none to three, the double blank inside the name has to
        // survive, and the content type is lowered as a whole, charset parameter included.
        return Reply{{"ICY 200 OK\r\nicy-name: Mein  Kleines Radio\r\nicy-metaint:8192\r\n"
                      "Content-Type:   audio/MPEG; Charset=UTF-8\r\n\r\n",
                      "stream bytes"}};
    });
    const Recorded got = runGet(server.url("/stream"));
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.info.status, 200);
    EXPECT_EQ(got.info.icyName, "Mein  Kleines Radio");
    EXPECT_EQ(got.info.icyMetaint, 8192);
    EXPECT_EQ(got.info.contentType, "audio/mpeg; charset=utf-8");
    EXPECT_EQ(got.body, "stream bytes");
}

TEST(HttpTest, HeaderValuesLoseLeadingBlanksAndTheLineEndOnly) {
    LoopbackServer server([](const ReceivedRequest&) {
        // The type loses the tab and blank in front but keeps its closing tab. The name ends in
        // blank, tab, blank, blank and comes out ending in blank, tab: trailing blanks are cut
        // only back to the tab.
        return Reply{{"HTTP/1.1 200 OK\r\nContent-Type:\t text/plain\t\r\nicy-name: \tSender Eins \t  \r\n"
                      "Content-Length: 2\r\n\r\n",
                      "ok"}};
    });
    const Recorded got = runGet(server.url("/"));
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.info.contentType, "text/plain\t");
    EXPECT_EQ(got.info.icyName, "Sender Eins \t");
}

TEST(HttpTest, ChunkedBodyArrivesJoined) {
    // The split falls inside the JSON text: five bytes, then two, joined to seven without any
    // trace of the chunk framing.
    LoopbackServer server([](const ReceivedRequest&) { return test::chunkedAnswer("application/json", {"{\"a\":", "1}"}); });
    std::atomic<bool> cancel{false};
    std::string body;
    EXPECT_EQ(http::fetch(server.url("/"), body, 100, cancel), "");
    EXPECT_EQ(body, "{\"a\":1}");
}

TEST(HttpTest, SendReportsStatusAlsoWithoutBody) {
    LoopbackServer server([](const ReceivedRequest& request) {
        if (request.path == "/empty") return answer(204, "", "");
        return answer(404, "text/html", "<h1>weg</h1>");
    });
    std::atomic<bool> cancel{false};
    http::Request request;
    request.url = server.url("/empty");
    // Neither -1 nor "old" can be a result of this request, so the checks prove that send writes
    // both even when no body arrives.
    int status = -1;
    std::string body = "old";
    EXPECT_EQ(http::send(request, status, body, 1000, cancel), "");
    EXPECT_EQ(status, 204);
    EXPECT_EQ(body, "");

    request.url = server.url("/missing");
    // A 404 is no error for send: the string stays empty, the status carries the news and the
    // error page is delivered as the body.
    EXPECT_EQ(http::send(request, status, body, 1000, cancel), "");
    EXPECT_EQ(status, 404);
    EXPECT_EQ(body, "<h1>weg</h1>");
}

TEST(HttpTest, FetchTreatsOtherStatusesAsEmptyDocuments) {
    LoopbackServer server([](const ReceivedRequest&) { return answer(404, "text/html", "<h1>nicht da</h1>"); });
    std::atomic<bool> cancel{false};
    // fetch has no status parameter, so the caller sees a 404 only as an empty body. The old
    // content must go, and the error page must not take its place.
    std::string body = "old";
    EXPECT_EQ(http::fetch(server.url("/x"), body, 1000, cancel), "");
    EXPECT_EQ(body, "");
}

TEST(HttpTest, FetchCapsTheBody) {
    LoopbackServer server([](const ReceivedRequest& request) {
        // With a cap of 10, the ten-byte document just fits and the eleven-byte one is refused, so
        // the cap itself is still allowed.
        return answer(200, "text/plain", request.path == "/ten" ? "0123456789" : "0123456789A");
    });
    std::atomic<bool> cancel{false};
    std::string body;
    EXPECT_EQ(http::fetch(server.url("/ten"), body, 10, cancel), "");
    EXPECT_EQ(body, "0123456789");
    EXPECT_EQ(http::fetch(server.url("/eleven"), body, 10, cancel), "Antwort zu groß");
    // How much was stored before the refusal is left open; only the cap is promised.
    EXPECT_LE(body.size(), 10u);

    int status = 0;
    http::Request request;
    request.url = server.url("/eleven");
    EXPECT_EQ(http::send(request, status, body, 10, cancel), "Antwort zu groß");
}

TEST(HttpTest, RequestCarriesMethodBodyHeadersAndUserAgent) {
    LoopbackServer server([](const ReceivedRequest&) { return answer(200, "application/json", "{}"); });
    std::atomic<bool> cancel{false};
    http::Request request;
    request.url = server.url("/api");
    request.method = "POST";
    // The explicit length keeps the zero byte; built from the literal alone, the string would end
    // after "a".
    request.body = std::string("a\0b", 3);
    request.headers = {{"X-Room", "abc"}, {"Content-Type", "application/json"}};
    int status = 0;
    std::string body;
    ASSERT_EQ(http::send(request, status, body, 100, cancel), "");
    request.method = "post";
    ASSERT_EQ(http::send(request, status, body, 100, cancel), "");
    ASSERT_EQ(http::fetch(server.url("/doc"), body, 100, cancel), "");

    const auto requests = server.requests();
    // The indexes below need all three entries. Their order is that of the calls, since each one
    // has finished before the next starts.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, std::string("a\0b", 3));
    EXPECT_EQ(requests[0].header("X-Room"), "abc");
    EXPECT_TRUE(requests[0].header("User-Agent").starts_with("Velmoria/1.7.0 ( "));
    EXPECT_EQ(requests[1].method, "GET");  // only the exact text POST posts
    EXPECT_EQ(requests[2].header("Accept"), "application/json, audio/x-mpegurl, audio/x-scpls, */*");
}

TEST(HttpTest, CallbacksCanStopTheTransferWithoutError) {
    LoopbackServer server([](const ReceivedRequest&) { return answer(200, "text/plain", std::string(100000, 'x')); });
    std::atomic<bool> cancel{false};
    http::Request request;
    request.url = server.url("/");
    int chunks = 0;
    // The expression ++chunks < 1 is already false for the first chunk, so the count must stay at
    // 1 although the body is 100000 bytes long.
    EXPECT_EQ(http::get(
                  request, [](const http::ResponseInfo&) { return true; },
                  [&chunks](std::span<const std::uint8_t>) { return ++chunks < 1; }, cancel),
              "");
    EXPECT_EQ(chunks, 1);
    int bodies = 0;
    // This time the head callback refuses. The body callback would return true, so a count of 0
    // can only come from the refused head.
    EXPECT_EQ(http::get(
                  request, [](const http::ResponseInfo&) { return false; },
                  [&bodies](std::span<const std::uint8_t>) { return ++bodies > 0; }, cancel),
              "");
    EXPECT_EQ(bodies, 0);
}

TEST(HttpTest, CancelEndsAStalledTransferWithoutError) {
    // No pieces and a connection held open: the client waits for a head that does not come.
    LoopbackServer server([](const ReceivedRequest&) { return Reply{{}, 0, true}; });
    std::atomic<bool> cancel{false};
    http::Request request;
    request.url = server.url("/silent");
    request.lowSpeedTime = 120;  // only the cancel flag can end this one in time
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    const Recorded got = runGet(request, cancel);
    // Joined before the scope ends, because the thread holds cancel by reference and destroying a
    // joinable std::thread terminates the program.
    canceller.join();
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.body, "");
}

TEST(HttpTest, LowSpeedLimitEndsAStalledStreamWithAnError) {
    LoopbackServer server([](const ReceivedRequest&) {
        // Head and first bytes come in one piece, then silence. What arrived before the limit
        // struck must still have reached the callbacks, next to the error.
        return Reply{{"HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\nfirst bytes"}, 0, true};
    });
    std::atomic<bool> cancel{false};
    http::Request request;
    request.url = server.url("/stream");
    request.lowSpeedTime = 1;
    const Recorded got = runGet(request, cancel);
    EXPECT_NE(got.error, "");
    EXPECT_EQ(got.info.status, 200);
    EXPECT_EQ(got.body, "first bytes");
}

TEST(HttpTest, TotalTimeoutBoundsATricklingDownload) {
    LoopbackServer server([](const ReceivedRequest&) {
        Reply reply{{"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n"}, 100};
        // The whole body would take 600 times 100 ms, so a one-second limit leaves room for about
        // ten bytes. Data never stops flowing, which is why this needs the total limit and not the
        // low speed one.
        for (int i = 0; i < 600; ++i) reply.pieces.push_back("x");  // a byte every 100 ms for a minute
        return reply;
    });
    std::atomic<bool> cancel{false};
    http::Request request;
    request.url = server.url("/trickle");
    request.totalTimeout = 1;
    const Recorded got = runGet(request, cancel);
    EXPECT_NE(got.error, "");
    EXPECT_LT(got.body.size(), 600u);
}

// A server that answers 200 and then trickles a byte every 100 ms for a minute.
Reply trickle(const ReceivedRequest&) {
    Reply reply{{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n"}, 100};
    for (int i = 0; i < 600; ++i) reply.pieces.push_back(" ");
    return reply;
}

TEST(HttpTest, FetchAndSendEndAtTheirTotalLimit) {
    LoopbackServer server(trickle);
    std::atomic<bool> cancel{false};
    std::string body;
    // The last argument is fetch's total limit. The cap of 100000 lies far above the 600 bytes on
    // offer, so the error cannot stem from the size.
    EXPECT_NE(http::fetch(server.url("/doc"), body, 100000, cancel, 1), "");
    EXPECT_LT(body.size(), 600u);

    http::Request request;
    request.url = server.url("/api");
    request.method = "POST";
    request.body = "{}";
    request.totalTimeout = 1;
    int status = 0;
    EXPECT_NE(http::send(request, status, body, 100000, cancel), "");
    // The head came in before the limit, so send reports its status even though the call fails.
    EXPECT_EQ(status, 200);
    EXPECT_LT(body.size(), 600u);
}

TEST(HttpTest, DocumentsAreLimitedToAMinuteUnlessAskedStreamsNot) {
    http::Request request;
    EXPECT_EQ(request.totalTimeout, 0);  // get: a radio stream runs as long as it delivers
    // A totalTimeout of 0 means not set: documentTimeout turns it into 60, while a set value such
    // as 5 passes unchanged.
    EXPECT_EQ(http::documentTimeout(request), 60);
    request.totalTimeout = 5;
    EXPECT_EQ(http::documentTimeout(request), 5);
}

TEST(HttpTest, IcyHeadValuesFromAHostileServer) {
    LoopbackServer server([](const ReceivedRequest& request) {
        // The path without its slash becomes the header value, so "/8192x" makes the server send
        // icy-metaint: 8192x and one handler serves every case.
        const std::string metaint = request.path.substr(1);
        return Reply{{"ICY 200 OK\r\nicy-name: \x01Radio\x1b[31m\tEins\x7f\x08!\r\nicy-metaint: " + metaint +
                      "\r\n\r\n", "x"}};
    });
    const struct {
        std::string metaint;
        int expected;
    } cases[] = {{"16777216", 16777216}, {"16777217", 0}, {"99999999", 0}, {"2147483647", 0},
                 {"99999999999999999999", 0}, {"8192x", 8192}};
    for (const auto& c : cases) {
        const Recorded got = runGet(server.url("/" + c.metaint));
        EXPECT_EQ(got.info.icyMetaint, c.expected) << c.metaint;
        // The control bytes 01, 1b, 7f and 08 are dropped, but the tab stays, and "[31m" remains
        // as plain text once its escape byte is gone.
        EXPECT_EQ(got.info.icyName, "Radio[31m\tEins!");
    }
}

TEST(HttpTest, OnlyWebAddressesAreFollowed) {
    LoopbackServer server([](const ReceivedRequest& request) {
        if (request.path == "/to-file") return answer(302, "text/plain", "", {{"Location", "file:///etc/hostname"}});
        return answer(302, "text/plain", "", {{"Location", "dict://127.0.0.1:1/d:x"}});
    });
    // The first entry is made a std::string because a braced list in a range for needs one common
    // element type. The dict and gopher addresses use the server's own port, so following them
    // would raise the connection count checked at the end.
    for (const std::string& url : {std::string("file:///etc/hostname"), "dict://127.0.0.1:" + std::to_string(server.port()) + "/d:x",
                                  "gopher://127.0.0.1:" + std::to_string(server.port()) + "/", server.url("/to-file"),
                                  server.url("/to-dict")}) {
        std::atomic<bool> cancel{false};
        std::string body;
        EXPECT_NE(http::fetch(url, body, 100000, cancel), "") << url;
        EXPECT_EQ(body, "") << url;
    }
    EXPECT_EQ(server.connections(), 2);  // only the two http requests reached the server
}

TEST(HttpTest, RefusedConnectionIsAnError) {
    std::uint16_t port = 0;
    {
        // The inner scope destroys the server before the fetch, which leaves a port number that
        // was just in use and has no listener now.
        LoopbackServer closed([](const ReceivedRequest&) { return Reply{}; });
        port = closed.port();
    }
    std::atomic<bool> cancel{false};
    std::string body;
    EXPECT_NE(http::fetch("http://127.0.0.1:" + std::to_string(port) + "/", body, 100, cancel), "");
}

}  // namespace
}  // namespace velm
