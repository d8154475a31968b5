// A UDP socket bound where a light controller listens, for the packets a test's program sends it.
// Its receive buffer holds a few seconds of realtime frames, so a test that reads late loses none.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace velm::test {

class UdpListener {
public:
    UdpListener(const char* address, std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int buffer = 4 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        inet_pton(AF_INET, address, &where.sin_addr);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    }
    ~UdpListener() { close(fd_); }
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    bool bound() const { return bound_; }

    // The packets received so far, without waiting (loopback delivers at the send).
    std::vector<std::vector<std::uint8_t>> take() {
        std::vector<std::vector<std::uint8_t>> packets;
        std::vector<std::uint8_t> buffer(65536);
        while (true) {
            const ssize_t n = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < 0) break;
            packets.emplace_back(buffer.begin(), buffer.begin() + n);
        }
        return packets;
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

}  // namespace velm::test
