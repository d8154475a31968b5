// Test stand-ins for peers on the network, reachable only on 127.0.0.1: a small HTTP server with
// scripted answers (fake web services, devices and radio streams) and a raw TCP client.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace velm::test {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request as the loopback server received it.
struct ReceivedRequest {
    std::string method;
    std::string target;  // as sent, query included
    std::string path;    // target before '?'
    Headers headers;
    std::string body;    // Content-Length bytes
    std::string raw;     // head and body as received

    // The first header of that name (ASCII case ignored), or an empty text.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
};

// What the server does on one connection after reading the request: writes the pieces in order
// (waiting pauseMs before every piece after the first), then closes, or with `hold` keeps the
// connection open without a word until the server is destroyed.
struct Reply {
    std::vector<std::string> pieces;
    int pauseMs = 0;
    bool hold = false;
    // After the pieces, the bytes this callback hands out, piece by piece, until it returns false
    // (an empty piece: nothing to send yet). Sent as fast as the client reads, or at bytesPerSecond
    // when that is above 0 (a radio station's bit rate) after a first burst of burstBytes.
    std::function<bool(std::string& piece)> stream = nullptr;
    int bytesPerSecond = 0;
    uint64_t burstBytes = 0;
    int sliceBytes = 0;  // size of each paced send; 0 = a twentieth of a second's bytes
};

// A complete HTTP/1.1 answer with Content-Length and "Connection: close".
std::string httpResponse(int status, std::string_view contentType, std::string_view body, const Headers& headers = {});
// The same answer as one reply.
Reply answer(int status, std::string_view contentType, std::string_view body, const Headers& headers = {});
// A 200 answer with "Transfer-Encoding: chunked" and one chunk per part.
Reply chunkedAnswer(std::string_view contentType, const std::vector<std::string>& parts);

// The key and value pairs of a request target's query, in order, percent-decoded ("+" stays).
Headers queryPairs(std::string_view target);
// An answer whose head goes out at once and whose body follows one byte every pauseMs.
Reply trickledAnswer(int status, std::string_view contentType, std::string_view body, int pauseMs);
// Reads the request and then says nothing, keeping the connection open until the server ends.
Reply stall();

class LoopbackServer {
public:
    using Handler = std::function<Reply(const ReceivedRequest&)>;

    // Listens on 127.0.0.1 at a port the system chooses; every connection runs on its own thread.
    explicit LoopbackServer(Handler handler);
    // Listens on the given loopback address and port, for devices with a fixed port (a light controller
    // on 127.0.0.2:80); port() stays 0 when that cannot be bound (another test holds it).
    LoopbackServer(Handler handler, const std::string& address, std::uint16_t port);
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer();

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string url(std::string_view path) const;
    std::vector<ReceivedRequest> requests() const;
    int connections() const { return connections_.load(); }

private:
    void acceptLoop();
    void serve(int fd);
    bool pause(std::chrono::milliseconds time);
    void sendStream(int fd, const Reply& reply);
    bool sendWhileRunning(int fd, std::string_view data);

    Handler handler_;
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::vector<ReceivedRequest> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// A raw TCP client of 127.0.0.1 for driving a server byte by byte.
class RawClient {
public:
    // A `receiveBuffer` above 0 asks the kernel for that small a receive buffer before connecting, so
    // that a client that never reads stops a large answer after a few kilobytes.
    explicit RawClient(std::uint16_t port, int receiveBuffer = 0);
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient();

    bool connected() const { return fd_ >= 0; }
    bool send(std::string_view data);
    // Reads until the peer closes or the time is up; `closedByPeer` tells which.
    std::string readAll(std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool closedByPeer() const { return closedByPeer_; }
    // What has arrived by now, without waiting; `closedByPeer` tells whether the peer has closed.
    std::string readAvailable();

private:
    int fd_ = -1;
    bool closedByPeer_ = false;
};

}  // namespace velm::test
