// A small HTTP/1.1 server for the local network: listens on all IPv4 interfaces on the first free
// port of ten and answers with "Connection: close". One thread reads and writes all connections at
// once (non-blocking sockets under poll) and calls the handler for each request once it is complete,
// so a slow or stuck client holds up nobody but itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/Socket.h"

namespace velm::net {

class HttpServer {
public:
    struct Request {
        std::string method;                       // exactly as sent
        std::string path;                         // target before '?', percent-decoded
        std::map<std::string, std::string> query;  // decoded keys and values
        std::string body;                         // the body bytes (exactly Content-Length on the server)
        std::string remote;                       // peer IPv4 address in dotted form
        std::string host;                         // the Host header; empty when missing or repeated
    };

    struct Response {
        int status = 200;
        std::string contentType = "application/json; charset=utf-8";
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;  // sent after the fixed ones
    };

    using Handler = std::function<Response(const Request&)>;

    // How far the bytes received on a connection make up one request.
    struct Framing {
        enum class State { Incomplete, Complete, TooLarge, Bad };
        State state = State::Incomplete;
        size_t size = 0;  // bytes of the whole request (head, blank line, body) when Complete
    };

    HttpServer() = default;
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    ~HttpServer() { stop(); }

    // Binds the first free port of port .. port + 9 and starts serving; a running server is stopped
    // first. Port 0 lets the system choose one.
    bool start(std::uint16_t port, Handler handler);

    // Ends the thread (within about 200 ms when idle) and frees the port; no handler runs afterwards.
    void stop() {
        if (!running.load()) return;
        stopping.exchange(true);
        if (thread.joinable()) thread.join();
        closeSocket(listenSocket);
        running.exchange(false);
    }

    // Parses a whole raw request; the body is every byte after the head.
    static bool parseRequest(std::string_view text, Request& request);
    static std::map<std::string, std::string> parseQuery(std::string_view text);
    static std::string urlDecode(std::string_view text);

    // Decides from the bytes received so far whether one request is complete, using the request's
    // Content-Length header line; requests of 65536 bytes or more are too large.
    static Framing frameRequest(std::string_view received);

    // The response head as sent, ending with the blank line.
    static std::string buildHead(const Response& response);

    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};
    std::uint16_t port = 0;         // the port actually bound
    std::int64_t listenSocket = -1;

private:
    void serve();

    Handler handler;
    std::thread thread;
};

}  // namespace velm::net
