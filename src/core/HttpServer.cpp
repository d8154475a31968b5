#include "core/HttpServer.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include "core/HexDigit.h"
#include "core/HttpHead.h"
#include "core/Log.h"

namespace velm::net {
namespace {

constexpr int kPortCandidates = 10;
constexpr int kListenBacklog = 8;
constexpr int kAcceptWaitMs = 200;                  // how often an idle server looks at `stopping`
constexpr int kReadWaitMs = 100;                    // how often a reading connection looks at `stopping`
constexpr size_t kMaxRequestBytes = 65535;          // a request of more bytes is answered with 413
constexpr size_t kReceiveChunk = 4096;
constexpr auto kReadTime = std::chrono::seconds(3);  // a client has this long to send its request
// A client that does not take the answer in this time is cut off, so that it cannot hold the only
// server thread (and with it the remote control and shutdown).
constexpr auto kSendTime = std::chrono::seconds(5);
constexpr auto kDrainTime = std::chrono::milliseconds(250);
constexpr size_t kDrainBytes = 65536;
constexpr std::string_view kHeadEnd = "\r\n\r\n";

std::string_view reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 413: return "Payload Too Large";
        default: return "Error";
    }
}

HttpServer::Response errorResponse(int status) {
    HttpServer::Response response;
    response.status = status;
    response.body = "{}";
    return response;
}

// Parses a Content-Length value: decimal digits only. Values beyond the request cap are clamped to
// just above it, which is all the caller needs to know.
std::optional<size_t> parseLength(std::string_view text) {
    if (text.empty()) return std::nullopt;
    size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = std::min<size_t>(value * 10 + static_cast<size_t>(c - '0'), kMaxRequestBytes + 1);
    }
    return value;
}

// After an early answer (413) the client may still be sending; reading a little of it before the
// close keeps the kernel from resetting the connection before the client has read the answer.
void drainBeforeClose(std::int64_t connection) {
    shutdown(static_cast<int>(connection), SHUT_WR);
    const auto deadline = Clock::now() + kDrainTime;
    size_t drained = 0;
    char buffer[kReceiveChunk];
    while (drained < kDrainBytes) {
        if (waitSocket(connection, WaitFor::Read, remainingMs(deadline)) != WaitResult::Ready) return;
        const ssize_t received = recv(static_cast<int>(connection), buffer, sizeof buffer, 0);
        if (received <= 0) return;
        drained += static_cast<size_t>(received);
    }
}

}  // namespace

bool HttpServer::start(std::uint16_t firstPort, Handler newHandler) {
    if (running.load()) stop();
    for (int offset = 0; offset < kPortCandidates; ++offset) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        std::int64_t candidate = fd;
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<std::uint16_t>(firstPort + offset));
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, kListenBacklog) != 0) {
            closeSocket(candidate);
            continue;
        }
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        listenSocket = candidate;
        port = ntohs(address.sin_port);
        handler = std::move(newHandler);
        stopping.store(false);
        running.store(true);
        thread = std::thread([this] { serve(); });
        log::info("Fernbedienung: lauscht auf Port {}", port);
        return true;
    }
    log::warn("Fernbedienung: kein freier Port ab {}", firstPort);
    return false;
}

void HttpServer::serve() {
    while (!stopping.load()) {
        if (waitSocket(listenSocket, WaitFor::Read, kAcceptWaitMs) != WaitResult::Ready) continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(static_cast<int>(listenSocket), reinterpret_cast<sockaddr*>(&peer), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        serveConnection(fd, text);
    }
}

void HttpServer::serveConnection(std::int64_t connection, const std::string& remote) {
    const auto readDeadline = Clock::now() + kReadTime;
    std::string data;
    Framing framing;
    char buffer[kReceiveChunk];
    while (data.size() <= kMaxRequestBytes && Clock::now() < readDeadline && !stopping.load()) {
        const WaitResult ready = waitSocket(connection, WaitFor::Read, std::min(kReadWaitMs, remainingMs(readDeadline)));
        if (ready == WaitResult::Timeout) continue;
        if (ready == WaitResult::Failed) break;
        const ssize_t received = recv(static_cast<int>(connection), buffer, sizeof buffer, 0);
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (received <= 0) break;
        data.append(buffer, static_cast<size_t>(received));
        framing = frameRequest(data);
        if (framing.state != Framing::State::Incomplete) break;
    }

    Request request;
    Response response;
    if (framing.state == Framing::State::Complete &&
        parseRequest(std::string_view(data).substr(0, framing.size), request)) {
        request.remote = remote;
        try {
            response = handler(request);
        } catch (...) {
            response = errorResponse(400);
        }
    } else {
        const bool tooLarge = framing.state == Framing::State::TooLarge || data.size() > kMaxRequestBytes;
        response = errorResponse(tooLarge ? 413 : 400);
    }

    const auto sendDeadline = Clock::now() + kSendTime;
    if (sendAll(connection, buildHead(response), sendDeadline, &stopping) && request.method != "HEAD") {
        sendAll(connection, response.body, sendDeadline, &stopping);
    }
    if (response.status == 413) drainBeforeClose(connection);
    closeSocket(connection);
}

HttpServer::Framing HttpServer::frameRequest(std::string_view received) {
    Framing framing;
    const size_t headLength = received.find(kHeadEnd);
    if (headLength == std::string_view::npos) {
        if (received.size() > kMaxRequestBytes) framing.state = Framing::State::TooLarge;
        return framing;
    }
    size_t bodyLength = 0;
    bool seen = false;
    for (std::string_view value : headerValues(received.substr(0, headLength), "content-length")) {
        const std::optional<size_t> length = parseLength(value);
        // An unreadable or contradicting length leaves no safe way to find the body's end.
        if (!length || (seen && *length != bodyLength)) {
            framing.state = Framing::State::Bad;
            return framing;
        }
        bodyLength = *length;
        seen = true;
    }
    const size_t total = headLength + kHeadEnd.size() + bodyLength;
    if (total > kMaxRequestBytes) {
        framing.state = Framing::State::TooLarge;
    } else if (received.size() >= total) {
        framing.state = Framing::State::Complete;
        framing.size = total;
    }
    return framing;
}

bool HttpServer::parseRequest(std::string_view text, Request& request) {
    if (text.size() < 2) return false;
    const size_t lineEnd = text.find("\r\n");
    if (lineEnd == std::string_view::npos) return false;
    const std::string_view line = text.substr(0, lineEnd);
    const size_t firstBlank = line.find(' ');
    if (firstBlank == std::string_view::npos) return false;
    const size_t secondBlank = line.find(' ', firstBlank + 1);
    if (secondBlank == std::string_view::npos) return false;
    request.method = std::string(line.substr(0, firstBlank));
    const std::string_view target = line.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    const size_t question = target.find('?');
    request.path = urlDecode(target.substr(0, question));
    request.query.clear();
    if (question != std::string_view::npos) request.query = parseQuery(target.substr(question + 1));
    const size_t headEnd = text.find(kHeadEnd);
    if (headEnd == std::string_view::npos) return false;
    request.body = std::string(text.substr(headEnd + kHeadEnd.size()));
    return !request.method.empty() && !request.path.empty() && request.path.front() == '/';
}

std::map<std::string, std::string> HttpServer::parseQuery(std::string_view text) {
    std::map<std::string, std::string> query;
    while (!text.empty()) {
        const size_t amp = text.find('&');
        const std::string_view piece = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (piece.empty()) continue;
        const size_t equals = piece.find('=');
        if (equals == std::string_view::npos) {
            query[urlDecode(piece)] = std::string();
        } else {
            query[urlDecode(piece.substr(0, equals))] = urlDecode(piece.substr(equals + 1));
        }
    }
    return query;
}

std::string HttpServer::urlDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            decoded.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            decoded.push_back(static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
            i += 2;
        } else {
            decoded.push_back(c);
        }
    }
    return decoded;
}

std::string HttpServer::buildHead(const Response& response) {
    std::string head = fmt::format(
        "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n"
        "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n",
        response.status, reasonPhrase(response.status), response.contentType, response.body.size());
    for (const auto& [name, value] : response.headers) head += fmt::format("{}: {}\r\n", name, value);
    head += "\r\n";
    return head;
}

}  // namespace velm::net
