/*
 * Runs a small scripted HTTP server and a raw TCP client over loopback sockets. One accepting
 * thread starts a worker per connection; the worker parses one request, records it, asks the
 * handler for a Reply and writes out its pieces, then its stream, then holds or closes. The free
 * functions build replies as ready bytes, so the sending code knows nothing of HTTP. The mutex
 * guards the recorded requests and also pairs with the condition variable that wakes waiting
 * workers at shutdown. Accepting and stream sending poll in 50 ms steps, so that they notice the
 * stop flag.
 */
#include "support/LoopbackServer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

namespace velm::test {
namespace {

constexpr auto kRequestTime = std::chrono::seconds(5);
constexpr int kPollMs = 50;

// The size check comes first because this form of std::equal reads as many characters from b as a
// has.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: tolower is undefined for negative values, which a plain char
               // above 0x7F can be.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A code outside this list still gets a complete status line: 500 gives "HTTP/1.1 500 Status".
std::string_view reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 404: return "Not Found";
        default: return "Status";
    }
}

// True also when the peer has closed or the socket failed, so that the following recv or accept
// reports it. A timeout and an interrupted poll both give false, and callers simply go round
// again.
bool waitReadable(int fd, int ms) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, ms) > 0;
}

bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error return; without it SIGPIPE would end the test process.
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// Reads one request: the head up to the blank line, then Content-Length bytes of body.
bool readRequest(int fd, ReceivedRequest& request) {
    // One deadline covers the whole request, so a client that sends a byte now and then cannot
    // extend it.
    const auto deadline = std::chrono::steady_clock::now() + kRequestTime;
    std::string data;
    size_t headEnd = std::string::npos;
    size_t wanted = std::string::npos;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        // The head is parsed once, when its closing blank line has arrived; after that headEnd is
        // set and further passes only wait for the body.
        if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
            std::string_view head(data.data(), headEnd);
            size_t lineEnd = head.find("\r\n");
            const std::string_view line = head.substr(0, lineEnd);
            const size_t blank = line.find(' ');
            // For "GET /a?x=1 HTTP/1.1" the blanks are at 3 and 10, so the target is the 6
            // characters from 4, "/a?x=1", and the path is "/a".
            const size_t blank2 = line.find(' ', blank + 1);
            request.method = std::string(line.substr(0, blank));
            request.target = std::string(line.substr(blank + 1, blank2 - blank - 1));
            request.path = request.target.substr(0, request.target.find('?'));
            // lineEnd stands on the line break before the next header. The head was cut before the
            // blank line, so the last header has no break after it and runs to the end.
            while (lineEnd != std::string_view::npos) {
                const size_t next = head.find("\r\n", lineEnd + 2);
                const std::string_view header = head.substr(lineEnd + 2, next == head.npos ? head.npos : next - lineEnd - 2);
                const size_t colon = header.find(':');
                if (colon != std::string_view::npos) {
                    std::string_view value = header.substr(colon + 1);
                    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
                    request.headers.emplace_back(std::string(header.substr(0, colon)), std::string(value));
                }
                lineEnd = next;
            }
            const std::string length = request.header("Content-Length");
            // Total bytes needed, counted from the start of data: a head of 50 bytes, 4 for the
            // blank line and a Content-Length of 10 make 64. Without that header the request ends
            // with its head.
            wanted = headEnd + 4 + (length.empty() ? 0 : std::stoul(length));
        }
        // Checked before the next read, since head and body often arrive together and waiting for
        // more would then only run into the deadline.
        if (wanted != std::string::npos && data.size() >= wanted) {
            request.body = data.substr(headEnd + 4, wanted - headEnd - 4);
            request.raw = data;
            return true;
        }
        if (!waitReadable(fd, kPollMs)) continue;
        const ssize_t received = recv(fd, buffer, sizeof buffer, 0);
        // A peer that closes early leaves the request incomplete; serve then neither records it
        // nor calls the handler.
        if (received <= 0) return false;
        data.append(buffer, static_cast<size_t>(received));
    }
    return false;
}

}  // namespace

// An absent header and one with an empty value look the same here; hasHeader tells them apart.
std::string ReceivedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameIgnoringCase(key, name)) return value;
    }
    return {};
}

bool ReceivedRequest::hasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [name](const auto& entry) { return sameIgnoringCase(entry.first, name); });
}

// The body goes last and unchanged, which trickledAnswer relies on to find where the head ends. An
// empty contentType leaves that header out.
std::string httpResponse(int status, std::string_view contentType, std::string_view body, const Headers& headers) {
    std::string text = fmt::format("HTTP/1.1 {} {}\r\n", status, reason(status));
    if (!contentType.empty()) text += fmt::format("Content-Type: {}\r\n", contentType);
    for (const auto& [name, value] : headers) text += fmt::format("{}: {}\r\n", name, value);
    text += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", body.size());
    text += body;
    return text;
}

Reply answer(int status, std::string_view contentType, std::string_view body, const Headers& headers) {
    return Reply{{httpResponse(status, contentType, body, headers)}};
}

Reply chunkedAnswer(std::string_view contentType, const std::vector<std::string>& parts) {
    std::string text = fmt::format("HTTP/1.1 200 OK\r\nContent-Type: {}\r\nTransfer-Encoding: chunked\r\n"
                                   "Connection: close\r\n\r\n", contentType);
    // Chunk sizes are written in hexadecimal: a part of 26 bytes starts with "1a". Parts must not
    // be empty, because a chunk of size 0 marks the end of the body.
    for (const std::string& part : parts) text += fmt::format("{:x}\r\n{}\r\n", part.size(), part);
    text += "0\r\n\r\n";
    return Reply{{text}};
}

// "/s?a=1&b&c=%41" gives (a, 1), (b, empty) and (c, A). Pairs are split before decoding, so an
// encoded "&" or "=" stays part of its key or value.
Headers queryPairs(std::string_view target) {
    Headers pairs;
    const size_t mark = target.find('?');
    if (mark == std::string_view::npos) return pairs;
    const auto decode = [](std::string_view text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            // A percent sign without two hex digits after it is copied as it stands.
            if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    std::string_view query = target.substr(mark + 1);
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const size_t equals = pair.find('=');
        pairs.emplace_back(decode(pair.substr(0, equals)),
                           equals == std::string_view::npos ? std::string() : decode(pair.substr(equals + 1)));
        query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
    }
    return pairs;
}

Reply trickledAnswer(int status, std::string_view contentType, std::string_view body, int pauseMs) {
    const std::string whole = httpResponse(status, contentType, body);
    Reply reply;
    // The head is what remains of the whole answer without its trailing body; it is the first
    // piece and so goes out without a pause.
    reply.pieces.push_back(whole.substr(0, whole.size() - body.size()));
    for (const char byte : body) reply.pieces.emplace_back(1, byte);
    reply.pauseMs = pauseMs;
    return reply;
}

Reply stall() {
    Reply reply;
    reply.hold = true;
    return reply;
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one it took.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_, 64) != 0 || getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // On failure port_ stays 0 and no thread starts; the destructor copes with that and closes
        // the socket if there is one.
        return;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::LoopbackServer(Handler handler, const std::string& address, std::uint16_t port)
    : handler_(std::move(handler)) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(port);
    const int reuse = 1;  // the previous test's connections may still linger in TIME_WAIT on this port
    if (listen_ < 0 || inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1 ||
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        bind(listen_, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 || ::listen(listen_, 64) != 0) {
        return;
    }
    // Set only once the socket is listening, so a port other than 0 means that clients can
    // connect.
    port_ = port;
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    {
        // The flag is set under the mutex so that a worker cannot check it, miss the notification
        // and then sleep on.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    stopped_.notify_all();
    // The acceptor is joined first because it is the one adding to workers_; only afterwards is it
    // sound to walk that list. The listening socket stays open until nothing polls it.
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& worker : workers_) worker.join();
    if (listen_ >= 0) close(listen_);
}

std::string LoopbackServer::url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

std::vector<ReceivedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackServer::acceptLoop() {
    while (!stop_) {
        if (!waitReadable(listen_, kPollMs)) continue;
        const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        // Finished threads stay in the list until the destructor joins them.
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

// Waits for the given time; false when the server is being destroyed meanwhile.
bool LoopbackServer::pause(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, so other workers can record requests meanwhile. The predicate
    // keeps a spurious wakeup from cutting the pause short.
    return !stopped_.wait_for(lock, time, [this] { return stop_.load(); });
}

void LoopbackServer::serve(int fd) {
    ReceivedRequest request;
    if (readRequest(fd, request)) {
        {
            // Recorded before the handler runs, so a test that has its answer finds the request in
            // requests(). The handler is called without the lock and may run on several connection
            // threads at once.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        const Reply reply = handler_(request);
        for (size_t i = 0; i < reply.pieces.size(); ++i) {
            if (i > 0 && reply.pauseMs > 0 && !pause(std::chrono::milliseconds(reply.pauseMs))) break;
            if (!sendAll(fd, reply.pieces[i])) break;
        }
        if (reply.stream) sendStream(fd, reply);
        if (reply.hold) {
            std::unique_lock lock(mutex_);
            stopped_.wait(lock, [this] { return stop_.load(); });
        }
    }
    close(fd);
}

// Sends without blocking past the server's end: a client that stops reading cannot hold it.
bool LoopbackServer::sendWhileRunning(int fd, std::string_view data) {
    while (!data.empty()) {
        if (stop_) return false;
        pollfd entry{fd, POLLOUT, 0};
        if (poll(&entry, 1, kPollMs) <= 0) continue;
        // Writable means room for some bytes, not for all of them; MSG_DONTWAIT sends what fits,
        // where a blocking send could wait for the client.
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (sent <= 0) return false;
        data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

void LoopbackServer::sendStream(int fd, const Reply& reply) {
    constexpr auto kIdle = std::chrono::milliseconds(10);
    // Pacing counts from this moment and from the total sent, so one late send does not delay
    // those after it.
    const auto start = std::chrono::steady_clock::now();
    uint64_t sent = 0;
    std::string piece;
    while (!stop_) {
        piece.clear();
        if (!reply.stream(piece)) return;
        if (piece.empty()) {
            // An idle source is asked again after 10 ms, which avoids a busy loop.
            if (!pause(kIdle)) return;
            continue;
        }
        std::string_view rest = piece;
        while (!rest.empty()) {
            size_t slice = rest.size();
            if (reply.bytesPerSecond > 0 && sent >= reply.burstBytes) {
                // Pieces of a twentieth of a second (or of the size asked for), each sent once its time has come.
                const int sliceBytes = reply.sliceBytes > 0 ? reply.sliceBytes : reply.bytesPerSecond / 20;
                slice = std::min(slice, static_cast<size_t>(std::max(1, sliceBytes)));
                // With 16000 bytes per second and a burst of 32000, a slice is 800 bytes; the
                // first one after the burst is due 50 ms after the start, the next at 100 ms.
                const uint64_t paced = sent + slice - reply.burstBytes;
                const auto due = start + std::chrono::microseconds(paced * 1000000 / reply.bytesPerSecond);
                const auto now = std::chrono::steady_clock::now();
                // The cast drops fractions of a millisecond; the added one keeps the slice from
                // leaving early.
                if (due > now && !pause(std::chrono::duration_cast<std::chrono::milliseconds>(due - now) +
                                        std::chrono::milliseconds(1))) {
                    return;
                }
            }
            if (!sendWhileRunning(fd, rest.substr(0, slice))) return;
            sent += slice;
            rest.remove_prefix(slice);
        }
    }
}

RawClient::RawClient(std::uint16_t port, int receiveBuffer) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        // Marks the client as not connected, which send and the read methods check before they
        // touch the socket.
        fd_ = -1;
    }
}

RawClient::~RawClient() {
    if (fd_ >= 0) close(fd_);
}

bool RawClient::send(std::string_view data) { return fd_ >= 0 && sendAll(fd_, data); }

std::string RawClient::readAll(std::chrono::milliseconds limit) {
    std::string data;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
        if (!waitReadable(fd_, kPollMs)) continue;
        const ssize_t received = recv(fd_, buffer, sizeof buffer, 0);
        if (received <= 0) {
            // Any end of reading other than the deadline counts as closed, a reset connection
            // included.
            closedByPeer_ = true;
            break;
        }
        data.append(buffer, static_cast<size_t>(received));
    }
    return data;
}

std::string RawClient::readAvailable() {
    std::string data;
    char buffer[4096];
    while (fd_ >= 0) {
        const ssize_t received = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        // Nothing more to read for now, which says nothing about the peer; only a zero or another
        // error counts as its close.
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        if (received <= 0) {
            closedByPeer_ = true;
            break;
        }
        data.append(buffer, static_cast<size_t>(received));
    }
    return data;
}

}  // namespace velm::test
