// A non-blocking IPv4 UDP socket bound to one destination, for light packets sent every frame.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velm::net {

class UdpSender {
public:
    UdpSender() = default;
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;
    ~UdpSender();

    // (Re)targets the sender: closes an open socket, resolves host (blocking) and opens a new one.
    // False on an empty host, a failed lookup or socket creation; the sender then stays closed.
    bool open(const std::string& host, std::uint16_t port);

    // Sends the bytes as one datagram when open; never blocks, and a lost datagram is simply gone.
    void send(std::span<const std::uint8_t> bytes) const;

    std::int64_t socket = -1;  // -1 = not open
    std::string address;       // bytes of the resolved socket address
};

}  // namespace velm::net
