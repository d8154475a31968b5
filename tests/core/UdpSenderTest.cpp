/*
 * Sends real datagrams over the loopback interface and reads them back, to check that a sender
 * reaches its target, can be moved to another and falls silent once opening fails. Sending and
 * receiving share one thread, which works because the system queues a datagram on the receiver's
 * bound socket until it is read.
 */
#include "core/UdpSender.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace velm {
namespace {

// A UDP socket on 127.0.0.1 that the test reads datagrams from.
struct UdpReceiver {
    UdpReceiver() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port is still 0 here, so the system picks a free one; getsockname then reports
        // which.
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~UdpReceiver() { close(fd); }

    // Gives an empty text on a timeout or error, so a test can also assert that nothing came.
    std::string receive(int timeoutMs = 5000) const {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, timeoutMs) <= 0) return {};
        char buffer[2048];
        const ssize_t received = recv(fd, buffer, sizeof buffer, 0);
        return received > 0 ? std::string(buffer, static_cast<size_t>(received)) : std::string();
    }

    int fd = -1;
    std::uint16_t port = 0;
};

TEST(UdpSenderTest, SendsDatagramsToItsTargetAndCanBeRetargeted) {
    UdpReceiver first;
    UdpReceiver second;
    net::UdpSender sender;
    ASSERT_TRUE(sender.open("127.0.0.1", first.port));
    const std::array<std::uint8_t, 4> packet = {2, 1, 0xFF, 0};
    sender.send(packet);
    EXPECT_EQ(first.receive(), std::string("\x02\x01\xFF\x00", 4));

    ASSERT_TRUE(sender.open("127.0.0.1", second.port));
    sender.send(std::span<const std::uint8_t>(packet).first(2));
    EXPECT_EQ(second.receive(), std::string("\x02\x01", 2));
    // Silence can only be shown by waiting out the timeout, hence a short one.
    EXPECT_EQ(first.receive(100), "");
}

TEST(UdpSenderTest, StaysClosedWithoutHostAndSendsNothing) {
    UdpReceiver receiver;
    net::UdpSender sender;
    ASSERT_TRUE(sender.open("127.0.0.1", receiver.port));
    // A failed open must also drop the earlier target, or the next send would still reach the
    // receiver.
    EXPECT_FALSE(sender.open("", receiver.port));
    EXPECT_EQ(sender.socket, -1);
    const std::array<std::uint8_t, 1> packet = {7};
    sender.send(packet);
    EXPECT_EQ(receiver.receive(200), "");
}

}  // namespace
}  // namespace velm
