/*
 * Resolves the destination once in open and reuses those address bytes for each send, so sending
 * needs no lookup.
 */
#include "core/UdpSender.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include "core/Socket.h"

namespace velm::net {

UdpSender::~UdpSender() { closeSocket(socket); }

bool UdpSender::open(const std::string& host, std::uint16_t port) {
    closeSocket(socket);
    if (host.empty()) return false;
    std::string resolved;
    if (!resolve(host, port, SocketKind::Datagram, resolved)) return false;
    // Held in a local until it is non-blocking; the new descriptor and its address reach the
    // members together, after the last step that can fail.
    std::int64_t fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (!setNonBlocking(fd, true)) {
        closeSocket(fd);
        return false;
    }
    socket = fd;
    address = std::move(resolved);
    return true;
}

void UdpSender::send(std::span<const std::uint8_t> bytes) const {
    if (socket < 0) return;
    ::sendto(static_cast<int>(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(address.data()), static_cast<socklen_t>(address.size()));
}

}  // namespace velm::net
