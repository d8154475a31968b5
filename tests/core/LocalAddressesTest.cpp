#include "core/LocalAddresses.h"

#include <gtest/gtest.h>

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

TEST(LocalAddressesSystemTest, OffersOnlyPrivateAddresses) {
    for (const std::string& address : net::localIPv4Addresses()) {
        EXPECT_TRUE(address.starts_with("10.") || address.starts_with("172.") || address.starts_with("192.168."))
            << address;
    }
}

}  // namespace
}  // namespace velm
