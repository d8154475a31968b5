// The LAN server's request handling on arbitrary bytes: framing by Content-Length, then parsing of
// the request line, path and query, as the server does with what a client sent.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/HttpServer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using velm::net::HttpServer;
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    const HttpServer::Framing framing = HttpServer::frameRequest(received);
    HttpServer::Request request;
    if (framing.state == HttpServer::Framing::State::Complete) {
        if (framing.size > received.size() || framing.size > 65535) __builtin_trap();
        const std::string_view whole = received.substr(0, framing.size);
        if (HttpServer::parseRequest(whole, request)) {
            // The handler gets exactly the announced body: everything after the head of the framed bytes.
            if (request.body.size() != framing.size - (whole.find("\r\n\r\n") + 4)) __builtin_trap();
            if (request.path.empty() || request.path.front() != '/') __builtin_trap();
        }
    } else {
        HttpServer::parseRequest(received, request);
    }
    HttpServer::Response response;
    response.body = request.body;
    response.status = static_cast<int>(size);
    HttpServer::buildHead(response);
    return 0;
}
