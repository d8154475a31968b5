#include "core/LanClient.h"

#include <algorithm>
#include <cerrno>

#include <netinet/in.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include "core/HexDigit.h"
#include "core/HttpHead.h"
#include "core/Socket.h"
#include "core/Text.h"

namespace velm::net {
namespace {

constexpr size_t kMaxAnswerBytes = 1048576;
constexpr size_t kReceiveChunk = 4096;
constexpr size_t kMinStatusAnswer = 13;  // "HTTP/1.1 200 " is the shortest answer with a status
constexpr std::string_view kHeadEnd = "\r\n\r\n";

// Values that go into the request line or the Host header: a line break or NUL would let a device
// answer (where these texts come from) inject its own header lines or requests.
bool safeHeaderText(std::string_view text, bool allowBlanks) {
    return std::none_of(text.begin(), text.end(), [allowBlanks](char c) {
        return c == '\r' || c == '\n' || c == '\0' || (!allowBlanks && (c == ' ' || c == '\t'));
    });
}

// Reads the leading hexadecimal chunk size; stops at the first other character (chunk extensions).
size_t chunkSize(std::string_view line) {
    size_t size = 0;
    for (char c : line) {
        const int digit = hexDigit(c);
        if (digit < 0) break;
        if (size > (SIZE_MAX >> 4)) return SIZE_MAX;
        size = size * 16 + static_cast<size_t>(digit);
    }
    return size;
}

std::string dechunk(std::string_view body) {
    std::string joined;
    size_t position = 0;
    while (position < body.size()) {
        const size_t lineEnd = body.find("\r\n", position);
        if (lineEnd == std::string_view::npos) break;
        const size_t size = chunkSize(body.substr(position, lineEnd - position));
        const size_t dataStart = lineEnd + 2;
        if (size == 0 || size > body.size() - dataStart) break;
        joined.append(body.substr(dataStart, size));
        position = std::min(body.size(), dataStart + size + 2);
    }
    return joined;
}

bool isChunked(std::string_view head) {
    for (std::string_view value : headerValues(head, "transfer-encoding")) {
        // The codings are a comma-separated list; chunked must be among them.
        while (!value.empty()) {
            const size_t comma = value.find(',');
            if (equalsIgnoreCase(text::trim(value.substr(0, comma)), "chunked")) return true;
            value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        }
    }
    return false;
}

int parseStatus(std::string_view answer) {
    if (answer.size() < kMinStatusAnswer || answer.substr(0, 5) != "HTTP/") return 0;
    const size_t blank = answer.find(' ');
    if (blank == std::string_view::npos) return 0;
    int status = 0;
    for (size_t i = blank + 1; i < answer.size() && answer[i] >= '0' && answer[i] <= '9' && status < 100000; ++i) {
        status = status * 10 + (answer[i] - '0');
    }
    return status;
}

bool connectBefore(std::int64_t fd, const std::string& address, Clock::time_point deadline) {
    if (!setNonBlocking(fd, true)) return false;
    const int result = connect(static_cast<int>(fd), reinterpret_cast<const sockaddr*>(address.data()),
                               static_cast<socklen_t>(address.size()));
    if (result != 0 && errno != EINPROGRESS) return false;
    if (waitSocket(fd, WaitFor::Write, remainingMs(deadline)) != WaitResult::Ready) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

std::string receiveUntil(std::int64_t fd, Clock::time_point deadline) {
    std::string answer;
    char buffer[kReceiveChunk];
    while (answer.size() < kMaxAnswerBytes) {
        if (waitSocket(fd, WaitFor::Read, remainingMs(deadline)) != WaitResult::Ready) break;
        const size_t wanted = std::min(sizeof buffer, kMaxAnswerBytes - answer.size());
        const ssize_t received = recv(static_cast<int>(fd), buffer, wanted, 0);
        if (received < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (received <= 0) break;
        answer.append(buffer, static_cast<size_t>(received));
    }
    return answer;
}

}  // namespace

LanResponse parseLanAnswer(std::string_view answer) {
    LanResponse response;
    response.status = parseStatus(answer);
    const size_t headEnd = answer.find(kHeadEnd);
    if (headEnd == std::string_view::npos) return response;
    const std::string_view head = answer.substr(0, headEnd);
    const std::string_view body = answer.substr(headEnd + kHeadEnd.size());
    response.body = isChunked(head) ? dechunk(body) : std::string(body);
    return response;
}

LanResponse lanRequest(const std::string& host, std::uint16_t port, const std::string& method,
                       const std::string& path, const std::string& body, int timeoutMs) {
    if (!safeHeaderText(host, true) || !safeHeaderText(method, false) || !safeHeaderText(path, false)) return {};
    std::string address;
    if (!resolve(host, port, SocketKind::Stream, address)) return {};
    std::int64_t fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));

    std::string request = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\n", method, path, host);
    if (!body.empty()) {
        request += fmt::format("Content-Type: application/json\r\nContent-Length: {}\r\n", body.size());
    }
    request += "\r\n";
    request += body;

    if (!connectBefore(fd, address, deadline) || !sendAll(fd, request, deadline)) {
        closeSocket(fd);
        return {};
    }
    const std::string answer = receiveUntil(fd, deadline);
    closeSocket(fd);
    return parseLanAnswer(answer);
}

}  // namespace velm::net
