#include "core/LocalAddresses.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace velm {
namespace {

constexpr std::uint32_t ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

struct OrderCase {
    std::vector<std::uint32_t> interfaces;
    std::vector<std::string> offered;
};

void PrintTo(const OrderCase& c, std::ostream* out) {
    for (std::uint32_t address : c.interfaces) *out << (address >> 24) << '.' << ((address >> 16) & 0xFF) << '.' << ((address >> 8) & 0xFF) << '.' << (address & 0xFF) << ' ';
    *out << c.interfaces.size();
}

class LocalAddressesTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(LocalAddressesTest, PrivateAddressesIn192Then10Then172Order) {
    EXPECT_EQ(net::orderLocalIPv4Addresses(GetParam().interfaces), GetParam().offered);
}

INSTANTIATE_TEST_SUITE_P(
    Interfaces, LocalAddressesTest,
    ::testing::Values(
        OrderCase{{ip(172, 20, 1, 5), ip(10, 0, 0, 7), ip(192, 168, 1, 20), ip(127, 0, 0, 1)},
                  {"192.168.1.20", "10.0.0.7", "172.20.1.5"}},
        OrderCase{{ip(10, 0, 0, 9), ip(192, 168, 0, 2), ip(10, 0, 0, 1), ip(192, 168, 0, 1)},
                  {"192.168.0.2", "192.168.0.1", "10.0.0.9", "10.0.0.1"}},
        OrderCase{{ip(192, 168, 1, 2), ip(192, 168, 1, 2), ip(10, 1, 1, 1)}, {"192.168.1.2", "10.1.1.1"}},
        OrderCase{{ip(172, 15, 0, 1), ip(172, 16, 0, 1), ip(172, 31, 255, 1), ip(172, 32, 0, 1)},
                  {"172.16.0.1", "172.31.255.1"}},
        OrderCase{{ip(169, 254, 3, 4), ip(8, 8, 4, 4), ip(192, 169, 0, 1), ip(11, 0, 0, 1), ip(127, 0, 0, 1)}, {}},
        OrderCase{{}, {}}));

// The kept names: listed once, again only when older than kMaxAge or after a miss at most every
// kMissInterval; addresses taken from the link for phones replace the kept ones at once.
TEST(LocalNameCacheTest, ListsOnlyWhenOldOrAfterAMissAtMostEverySecond) {
    net::LocalNameCache cache;
    double now = 100;
    int listings = 0;
    std::vector<std::string> system = {"192.168.1.2"};
    cache.clock = [&now] { return now; };
    cache.lister = [&] {
        ++listings;
        return net::LocalNameCache::Names{system, "party-pc"};
    };
    struct Step {
        double advance;
        bool miss;
        std::string system;  // the system's address from now on
        int listings;        // after the step
        std::string seen;    // the address the step's answer holds; "-" for no answer
    };
    const Step steps[] = {
        {0, false, "192.168.1.2", 1, "192.168.1.2"},  // first use lists
        {4.9, false, "192.168.1.3", 1, "192.168.1.2"},  // kept: the change is not seen yet
        {0, true, "192.168.1.3", 2, "192.168.1.3"},     // a miss lists again
        {0.5, true, "192.168.1.4", 2, "-"},             // a second miss within a second does not
        {0.6, true, "192.168.1.4", 3, "192.168.1.4"},   // a second later it does
        {5.0, false, "192.168.1.4", 4, "192.168.1.4"},  // old: listed again
    };
    for (const Step& step : steps) {
        now += step.advance;
        system = {step.system};
        const auto names = step.miss ? cache.afterMiss() : cache.current();
        EXPECT_EQ(listings, step.listings) << now;
        EXPECT_EQ(names ? names->addresses.front() : "-", step.seen) << now;
        EXPECT_EQ(names ? names->hostName : "party-pc", "party-pc");
    }
    cache.takeAddresses({"10.0.0.9"});
    EXPECT_EQ(cache.current()->addresses, std::vector<std::string>{"10.0.0.9"});
    EXPECT_EQ(cache.current()->hostName, "party-pc");
    EXPECT_EQ(listings, 4);
}

// Gives the loopback interface of the calling process's own network namespace an extra address.
bool addLoopbackAlias(int socketFd, int index, const char* address) {
    ifreq request{};
    std::snprintf(request.ifr_name, IFNAMSIZ, "lo:%d", index);
    auto* in = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
    in->sin_family = AF_INET;
    return ::inet_pton(AF_INET, address, &in->sin_addr) == 1 && ::ioctl(socketFd, SIOCSIFADDR, &request) == 0;
}

// In a child process with a network namespace of its own (so the host's network stays untouched):
// the interface list gets known addresses, and the child reports what localIPv4Addresses offers,
// or "skip: <reason>" when the system does not allow such a namespace.
std::string offeredInPrivateNamespace(const std::vector<const char*>& aliases) {
    int fds[2];
    if (::pipe(fds) != 0) return "skip: no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string answer;
        if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            answer = std::string("skip: no network namespace (") + std::strerror(errno) + ")";
        } else {
            const int socketFd = ::socket(AF_INET, SOCK_DGRAM, 0);
            bool added = socketFd >= 0;
            for (std::size_t i = 0; added && i < aliases.size(); ++i) {
                added = addLoopbackAlias(socketFd, static_cast<int>(i) + 1, aliases[i]);
            }
            if (!added) answer = std::string("skip: no address added (") + std::strerror(errno) + ")";
            for (const std::string& address : added ? net::localIPv4Addresses() : std::vector<std::string>{}) {
                answer += address + " ";
            }
        }
        const ssize_t written = ::write(fds[1], answer.data(), answer.size());
        ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    return answer;
}

TEST(LocalAddressesSystemTest, OffersThePrivateAddressesOfTheRealInterfaceList) {
    // 8.8.4.4 and 169.254.3.4 stand for a public and a link-local address; nothing is sent anywhere.
    const std::string offered =
        offeredInPrivateNamespace({"172.20.1.5", "8.8.4.4", "10.0.0.7", "169.254.3.4", "192.168.1.20"});
    if (offered.starts_with("skip: ")) GTEST_SKIP() << offered.substr(6) << "; the filter is tested on given lists above";
    EXPECT_EQ(offered, "192.168.1.20 10.0.0.7 172.20.1.5 ");
}

TEST(LocalAddressesSystemTest, OffersOnlyPrivateAddresses) {
    const std::vector<std::string> offered = net::localIPv4Addresses();
    if (offered.empty()) GTEST_SKIP() << "this host has no private IPv4 address";
    for (const std::string& address : offered) {
        EXPECT_TRUE(address.starts_with("10.") || address.starts_with("172.") || address.starts_with("192.168."))
            << address;
    }
}

}  // namespace
}  // namespace velm
