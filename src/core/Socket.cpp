/*
 * Resolves IPv4 names and moves bytes through sockets without waiting past a deadline. sendAll
 * ties the helpers together: it sends until the socket takes no more, asks remainingMs for the
 * time left, then lets waitSocket wait for room in short slices. No state is kept between calls,
 * so the caller owns the handle, the deadline and the stop flag.
 */
#include "core/Socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velm::net {
namespace {

constexpr int kStopCheckMs = 100;  // how often a blocked send looks at its stop flag

}  // namespace

bool resolve(const std::string& host, std::uint16_t port, SocketKind kind, std::string& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = kind == SocketKind::Stream ? SOCK_STREAM : SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) return false;
    // Copied before freeaddrinfo releases the list that holds it.
    address.assign(reinterpret_cast<const char*>(found->ai_addr), found->ai_addrlen);
    freeaddrinfo(found);
    return true;
}

void closeSocket(std::int64_t& socket) {
    if (socket < 0) return;
    ::close(static_cast<int>(socket));
    socket = -1;
}

bool setNonBlocking(std::int64_t socket, bool nonBlocking) {
    const int fd = static_cast<int>(socket);
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    // Changes just the one flag; the other status flags are written back as read.
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(fd, F_SETFL, wanted) == 0;
}

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Fractions of a millisecond are cut off, so 0.9 ms left gives 0. The one-day cap, 86,400,000
    // ms, keeps the cast within int.
    return static_cast<int>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
}

WaitResult waitSocket(std::int64_t socket, WaitFor what, int timeoutMs) {
    pollfd entry{};
    entry.fd = static_cast<int>(socket);
    entry.events = what == WaitFor::Read ? POLLIN : POLLOUT;
    // poll takes a negative timeout as "wait forever", hence the floor of 0.
    const int result = poll(&entry, 1, std::max(timeoutMs, 0));
    if (result == 0) return WaitResult::Timeout;
    // An interrupted wait counts as a timeout, so sendAll loops and checks stop flag and deadline
    // again.
    if (result < 0) return errno == EINTR ? WaitResult::Timeout : WaitResult::Failed;
    // A peer that hung up or reset still counts as ready: the next receive or send reports it.
    return WaitResult::Ready;
}

bool sendAll(std::int64_t socket, std::string_view data, Clock::time_point deadline,
             const std::atomic<bool>* stop) {
    while (!data.empty()) {
        const ssize_t sent = ::send(static_cast<int>(socket), data.data(), data.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            data.remove_prefix(static_cast<size_t>(sent));
            continue;
        }
        if (sent == 0) return false;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // Only a send that has to wait gives up on stop, so a short answer still goes out.
        if (stop != nullptr && stop->load()) return false;
        const int left = remainingMs(deadline);
        if (left == 0) return false;
        // With 250 ms left and no room, the waits are about 100, 100 and 50 ms. Ready and Timeout
        // both lead back to send.
        if (waitSocket(socket, WaitFor::Write, std::min(left, kStopCheckMs)) == WaitResult::Failed) return false;
    }
    return true;
}

}  // namespace velm::net
