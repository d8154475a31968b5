#include "core/LanClient.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <arpa/inet.h>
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
constexpr int kMaxLookupsRunning = 16;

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

// The status of an "HTTP/" status line: exactly three digits after the first blank, the first not 0,
// followed by a blank or the line end; anything else is no status (0).
int parseStatus(std::string_view answer) {
    if (answer.size() < kMinStatusAnswer || answer.substr(0, 5) != "HTTP/") return 0;
    const std::string_view line = answer.substr(0, answer.find("\r\n"));
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos || line.size() < blank + 4) return 0;
    const std::string_view code = line.substr(blank + 1, 3);
    if (code[0] < '1' || !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    if (line.size() > blank + 4 && line[blank + 4] != ' ') return 0;
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

// Answers to HEAD and these statuses carry no body, whatever their Content-Length says.
bool bodyless(int status, bool headRequest) {
    return headRequest || (status >= 100 && status < 200) || status == 204 || status == 304;
}

// The answer's size when its head announces a Content-Length (and no chunked transfer): with that
// many bytes the answer is complete, also when the device keeps the connection open.
std::optional<size_t> announcedSize(std::string_view answer, bool headRequest) {
    const size_t headEnd = answer.find(kHeadEnd);
    if (headEnd == std::string_view::npos) return std::nullopt;
    const std::string_view head = answer.substr(0, headEnd);
    if (isChunked(head)) return std::nullopt;
    const size_t headSize = headEnd + kHeadEnd.size();
    if (bodyless(parseStatus(answer), headRequest)) return headSize;
    const BodyLength length = announcedLength(head, kMaxAnswerBytes);
    if (length.kind != BodyLength::Kind::Given) return std::nullopt;
    return headSize + length.bytes;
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

// Reads the answer until the device closes the connection or the announced length has arrived.
// False when the answer was cut: by the deadline, an error, or the size cap.
bool receiveAnswer(std::int64_t fd, Clock::time_point deadline, bool headRequest, std::string& answer) {
    bool headRead = false;
    size_t searched = 0;  // bytes already searched for the head's end
    std::optional<size_t> expected;
    char buffer[kReceiveChunk];
    while (answer.size() <= kMaxAnswerBytes) {
        if (!headRead && answer.find(kHeadEnd, searched) != std::string::npos) {
            headRead = true;
            expected = announcedSize(answer, headRequest);
        }
        searched = answer.size() < kHeadEnd.size() ? 0 : answer.size() - kHeadEnd.size() + 1;
        if (expected && answer.size() >= *expected) return true;
        if (waitSocket(fd, WaitFor::Read, remainingMs(deadline)) != WaitResult::Ready) return false;
        const size_t wanted = std::min(sizeof buffer, kMaxAnswerBytes + 1 - answer.size());
        const ssize_t received = recv(static_cast<int>(fd), buffer, wanted, 0);
        if (received < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (received < 0) return false;
        if (received == 0) return true;
        answer.append(buffer, static_cast<size_t>(received));
    }
    return false;
}

// The state one name lookup shares between its helper thread and the caller, who may stop waiting
// at its deadline: whoever finishes last frees it.
struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool found = false;
    std::string address;
};

std::atomic<int> lookupsRunning{0};

// Resolves host before the deadline. A lookup runs on a helper thread, as the system resolver has no
// deadline of its own (a silent name server holds it for 10 s or more); IP literals need none.
bool resolveBefore(const std::string& host, std::uint16_t port, Clock::time_point deadline, std::string& address) {
    sockaddr_in literal{};
    if (inet_pton(AF_INET, host.c_str(), &literal.sin_addr) == 1) {
        literal.sin_family = AF_INET;
        literal.sin_port = htons(port);
        address.assign(reinterpret_cast<const char*>(&literal), sizeof literal);
        return true;
    }
    // Lookups that outlive their callers keep running; past this many, new ones fail at once.
    if (lookupsRunning.fetch_add(1) >= kMaxLookupsRunning) {
        --lookupsRunning;
        return false;
    }
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host, port] {
            std::string found;
            const bool ok = resolve(host, port, SocketKind::Stream, found);
            {
                std::lock_guard lock(lookup->mutex);
                lookup->found = ok;
                lookup->address = std::move(found);
                lookup->done = true;
            }
            lookup->finished.notify_all();
            --lookupsRunning;
        }).detach();
    } catch (const std::system_error&) {
        --lookupsRunning;
        return false;
    }
    std::unique_lock lock(lookup->mutex);
    if (!lookup->finished.wait_until(lock, deadline, [&lookup] { return lookup->done; }) || !lookup->found) return false;
    address = lookup->address;
    return true;
}

}  // namespace

LanResponse parseLanAnswer(std::string_view answer, bool headRequest) {
    const int status = parseStatus(answer);
    const size_t headEnd = answer.find(kHeadEnd);
    if (headEnd == std::string_view::npos) return {};  // closed inside the head
    const std::string_view head = answer.substr(0, headEnd);
    std::string_view body = answer.substr(headEnd + kHeadEnd.size());
    LanResponse response;
    response.status = status;
    if (isChunked(head)) {
        response.body = dechunk(body);
        return response;
    }
    if (bodyless(status, headRequest)) return response;
    const BodyLength length = announcedLength(head, kMaxAnswerBytes);
    if (length.kind == BodyLength::Kind::Bad) return {};
    if (length.kind == BodyLength::Kind::Given) {
        if (body.size() < length.bytes) return {};  // cut short
        body = body.substr(0, length.bytes);
    }
    response.body = std::string(body);
    return response;
}

LanResponse lanRequest(const std::string& host, std::uint16_t port, const std::string& method,
                       const std::string& path, const std::string& body, int timeoutMs) {
    if (!safeHeaderText(host, true) || !safeHeaderText(method, false) || !safeHeaderText(path, false)) return {};
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::string address;
    if (!resolveBefore(host, port, deadline, address)) return {};
    std::int64_t fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};

    std::string request = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\n", method, path, host);
    if (!body.empty()) {
        request += fmt::format("Content-Type: application/json\r\nContent-Length: {}\r\n", body.size());
    }
    request += "\r\n";
    request += body;

    const bool headRequest = method == "HEAD";
    std::string answer;
    const bool whole = connectBefore(fd, address, deadline) && sendAll(fd, request, deadline) &&
                       receiveAnswer(fd, deadline, headRequest, answer);
    closeSocket(fd);
    return whole ? parseLanAnswer(answer, headRequest) : LanResponse{};
}

}  // namespace velm::net
