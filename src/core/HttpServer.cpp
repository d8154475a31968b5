#include "core/HttpServer.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <fmt/format.h>

#include "core/HexDigit.h"
#include "core/HttpHead.h"
#include "core/Log.h"

namespace velm::net {
namespace {

constexpr int kPortCandidates = 10;
// Room for a burst of phones (and a browser's parallel requests): a short queue made connects wait
// for SYN retries of 1, 3 and 7 s. The kernel caps it at net.core.somaxconn.
constexpr int kListenBacklog = SOMAXCONN;
constexpr int kAcceptWaitMs = 200;                  // how often an idle server looks at `stopping`
constexpr int kBusyWaitMs = 100;                    // the same while connections are open
constexpr size_t kMaxRequestBytes = 65535;          // a request of more bytes is answered with 413
constexpr size_t kReceiveChunk = 4096;
constexpr auto kReadTime = std::chrono::seconds(3);  // a client has this long to send its request
// A client that does not take the answer in this time is cut off, so that its answer does not stay
// in memory for ever.
constexpr auto kSendTime = std::chrono::seconds(5);
constexpr auto kDrainTime = std::chrono::milliseconds(250);
constexpr size_t kDrainBytes = 65536;
// Open connections beyond this wait in the listen queue: far more than a party's phones need, and
// well below the usual limit of 1024 descriptors per process.
constexpr size_t kMaxConnections = 512;
// When the process runs out of descriptors, accepting pauses this long instead of spinning.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
constexpr std::string_view kHeadEnd = "\r\n\r\n";

std::string_view reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 413: return "Payload Too Large";
        case 421: return "Misdirected Request";
        default: return "Error";
    }
}

HttpServer::Response errorResponse(int status) {
    HttpServer::Response response;
    response.status = status;
    response.body = "{}";
    return response;
}

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// One client connection: first its request is read, then the answer written; after an early answer
// (413) the rest of the request is drained for a moment, so that the kernel does not reset the
// connection before the client has read the answer.
struct Connection {
    enum class Phase { Reading, Writing, Draining, Closed };

    std::int64_t fd = -1;
    std::string remote;            // peer IPv4 address in dotted form
    Phase phase = Phase::Reading;
    Clock::time_point deadline;    // end of the current phase
    std::string received;          // request bytes so far
    std::string head;              // the answer, sent head first, without copying the body
    std::string body;
    size_t sent = 0;               // bytes of head and body already sent
    size_t drained = 0;            // bytes read and dropped after an early answer
    bool drainAfterAnswer = false;
};

void closeConnection(Connection& connection) {
    closeSocket(connection.fd);
    connection.phase = Connection::Phase::Closed;
    connection.received = {};
    connection.head = {};
    connection.body = {};
}

// Sends what the socket takes now; moves on when the answer is out, closes on failure.
void writeSome(Connection& connection) {
    const size_t total = connection.head.size() + connection.body.size();
    while (connection.sent < total) {
        const size_t inHead = std::min(connection.sent, connection.head.size());
        const size_t inBody = connection.sent - inHead;
        iovec parts[2] = {{connection.head.data() + inHead, connection.head.size() - inHead},
                          {connection.body.data() + inBody, connection.body.size() - inBody}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = 2;
        const ssize_t sent = sendmsg(static_cast<int>(connection.fd), &message, MSG_NOSIGNAL);
        if (sent > 0) {
            connection.sent += static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && wouldBlock(errno)) return;
        closeConnection(connection);
        return;
    }
    if (!connection.drainAfterAnswer) {
        closeConnection(connection);
        return;
    }
    shutdown(static_cast<int>(connection.fd), SHUT_WR);
    connection.head = {};
    connection.body = {};
    connection.phase = Connection::Phase::Draining;
    connection.deadline = Clock::now() + kDrainTime;
}

void drainSome(Connection& connection) {
    char buffer[kReceiveChunk];
    while (connection.drained < kDrainBytes) {
        const ssize_t received = recv(static_cast<int>(connection.fd), buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR) continue;
        if (received < 0 && wouldBlock(errno)) return;
        if (received <= 0) break;
        connection.drained += static_cast<size_t>(received);
    }
    closeConnection(connection);
}

// Switches the connection to writing the answer and sends what fits at once.
void startAnswer(Connection& connection, HttpServer::Response response, bool withBody) {
    connection.received = {};
    connection.head = HttpServer::buildHead(response);
    if (withBody) connection.body = std::move(response.body);
    connection.drainAfterAnswer = response.status == 413;
    connection.phase = Connection::Phase::Writing;
    connection.deadline = Clock::now() + kSendTime;
    writeSome(connection);
}

// Answers a request that ended before it was complete (timed out, peer closed, server stopping).
void answerUnfinished(Connection& connection) {
    startAnswer(connection, errorResponse(connection.received.size() > kMaxRequestBytes ? 413 : 400), true);
}

// The time poll may sleep: until the nearest deadline, at most one look-at-`stopping` period.
int pollWaitMs(const std::vector<Connection>& connections, Clock::time_point acceptPausedUntil) {
    if (connections.empty() && acceptPausedUntil <= Clock::now()) return kAcceptWaitMs;
    Clock::time_point nearest = Clock::now() + std::chrono::milliseconds(kBusyWaitMs);
    if (acceptPausedUntil > Clock::now()) nearest = std::min(nearest, acceptPausedUntil);
    for (const Connection& connection : connections) nearest = std::min(nearest, connection.deadline);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

}  // namespace

bool HttpServer::start(std::uint16_t firstPort, Handler newHandler) {
    if (running.load()) stop();
    for (int offset = 0; offset < kPortCandidates; ++offset) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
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

namespace {

// The connections of one running server and what happens to them; lives on the server thread.
class ConnectionSet {
public:
    explicit ConnectionSet(const HttpServer::Handler& handler) : handler_(handler) {}
    ConnectionSet(const ConnectionSet&) = delete;
    ConnectionSet& operator=(const ConnectionSet&) = delete;
    ~ConnectionSet() {
        for (Connection& connection : connections_) closeSocket(connection.fd);
    }

    // Waits for the sockets (up to the nearest deadline) and moves every ready connection on.
    void pass(std::int64_t listenSocket) {
        const bool accepting = connections_.size() < kMaxConnections && Clock::now() >= acceptPausedUntil_;
        polled_.clear();
        polled_.push_back(pollfd{accepting ? static_cast<int>(listenSocket) : -1, POLLIN, 0});
        for (const Connection& connection : connections_) {
            const short events = connection.phase == Connection::Phase::Writing ? POLLOUT : POLLIN;
            polled_.push_back(pollfd{static_cast<int>(connection.fd), events, 0});
        }
        if (poll(polled_.data(), polled_.size(), pollWaitMs(connections_, acceptPausedUntil_)) < 0 && errno != EINTR) {
            return;
        }
        // Accepted connections are appended behind the polled ones, so the indexes stay valid.
        const size_t polledCount = connections_.size();
        for (size_t i = 0; i < polledCount; ++i) {
            if (polled_[i + 1].revents != 0) advance(connections_[i]);
        }
        if (polled_[0].revents != 0) acceptPending(listenSocket);
        expire();
        std::erase_if(connections_, [](const Connection& c) { return c.phase == Connection::Phase::Closed; });
    }

    // On stop: requests still being read get their 400, answers what the sockets take at once.
    void closeAll() {
        for (Connection& connection : connections_) {
            if (connection.phase == Connection::Phase::Reading) answerUnfinished(connection);
            closeConnection(connection);
        }
        connections_.clear();
    }

private:
    void acceptPending(std::int64_t listenSocket) {
        while (connections_.size() < kMaxConnections) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const int fd = accept4(static_cast<int>(listenSocket), reinterpret_cast<sockaddr*>(&peer), &length,
                                   SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    acceptPausedUntil_ = Clock::now() + kAcceptPause;
                }
                return;
            }
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
            Connection& connection = connections_.emplace_back();
            connection.fd = fd;
            connection.remote = text;
            connection.deadline = Clock::now() + kReadTime;
            readSome(connection);  // the request is often there already
        }
    }

    void advance(Connection& connection) {
        switch (connection.phase) {
            case Connection::Phase::Reading: readSome(connection); break;
            case Connection::Phase::Writing: writeSome(connection); break;
            case Connection::Phase::Draining: drainSome(connection); break;
            case Connection::Phase::Closed: break;
        }
    }

    void readSome(Connection& connection) {
        char buffer[kReceiveChunk];
        while (true) {
            const ssize_t received = recv(static_cast<int>(connection.fd), buffer, sizeof buffer, 0);
            if (received < 0 && errno == EINTR) continue;
            if (received < 0 && wouldBlock(errno)) return;
            if (received <= 0) {  // closed early or failed
                answerUnfinished(connection);
                return;
            }
            connection.received.append(buffer, static_cast<size_t>(received));
            const HttpServer::Framing framing = HttpServer::frameRequest(connection.received);
            if (framing.state != HttpServer::Framing::State::Incomplete) {
                respond(connection, framing);
                return;
            }
        }
    }

    void respond(Connection& connection, const HttpServer::Framing& framing) {
        HttpServer::Request request;
        HttpServer::Response response;
        if (framing.state == HttpServer::Framing::State::Complete &&
            HttpServer::parseRequest(std::string_view(connection.received).substr(0, framing.size), request)) {
            request.remote = connection.remote;
            try {
                response = handler_(request);
            } catch (...) {
                response = errorResponse(400);
            }
        } else {
            response = errorResponse(framing.state == HttpServer::Framing::State::TooLarge ? 413 : 400);
        }
        startAnswer(connection, std::move(response), request.method != "HEAD");
    }

    void expire() {
        const auto now = Clock::now();
        for (Connection& connection : connections_) {
            if (connection.phase == Connection::Phase::Closed || now < connection.deadline) continue;
            if (connection.phase == Connection::Phase::Reading) {
                answerUnfinished(connection);
            } else {
                closeConnection(connection);
            }
        }
    }

    const HttpServer::Handler& handler_;
    std::vector<Connection> connections_;
    std::vector<pollfd> polled_;
    Clock::time_point acceptPausedUntil_{};
};

}  // namespace

void HttpServer::serve() {
    ConnectionSet connections(handler);
    while (!stopping.load()) connections.pass(listenSocket);
    connections.closeAll();
}

HttpServer::Framing HttpServer::frameRequest(std::string_view received) {
    Framing framing;
    const size_t headLength = received.find(kHeadEnd);
    if (headLength == std::string_view::npos) {
        if (received.size() > kMaxRequestBytes) framing.state = Framing::State::TooLarge;
        return framing;
    }
    const BodyLength announced = announcedLength(received.substr(0, headLength), kMaxRequestBytes);
    if (announced.kind == BodyLength::Kind::Bad) {
        framing.state = Framing::State::Bad;
        return framing;
    }
    const size_t bodyLength = announced.bytes;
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
    const std::vector<std::string_view> hosts = headerValues(text.substr(0, headEnd), "Host");
    request.host = hosts.size() == 1 ? std::string(hosts.front()) : std::string();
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
