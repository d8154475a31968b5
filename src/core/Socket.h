// Socket helpers shared by the LAN server, the LAN client and the UDP sender: IPv4 name lookup and
// waits and sends bounded by a deadline. Sockets are signed 64-bit handles, -1 = closed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace velm::net {

using Clock = std::chrono::steady_clock;

enum class SocketKind { Stream, Datagram };
enum class WaitFor { Read, Write };
enum class WaitResult { Ready, Timeout, Failed };

// Asks the system resolver for the first IPv4 address of host for the given socket kind; on success
// `address` holds the bytes of the socket address (its length is the address length).
bool resolve(const std::string& host, std::uint16_t port, SocketKind kind, std::string& address);

// Closes an open socket and sets the handle to -1; a closed handle is left alone.
void closeSocket(std::int64_t& socket);

bool setNonBlocking(std::int64_t socket, bool nonBlocking);

// Milliseconds left until the deadline, never negative.
int remainingMs(Clock::time_point deadline);

// Waits up to timeoutMs for the socket to become readable or writable.
WaitResult waitSocket(std::int64_t socket, WaitFor what, int timeoutMs);

// Sends all of data on a non-blocking socket before the deadline, without a broken-pipe signal.
// Gives up (false) at the deadline, on a send error, or when stop is set while it has to wait for
// the peer (checked every 100 ms); what fits into the socket at once is sent also when stopping.
bool sendAll(std::int64_t socket, std::string_view data, Clock::time_point deadline,
             const std::atomic<bool>* stop = nullptr);

}  // namespace velm::net
