// The computer's private IPv4 addresses in the order they are offered to phones.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velm::net {

// The private addresses (10/8, 172.16/12, 192.168/16) of the system's interface list, 192.168 ones
// first, then 10, then 172; otherwise in the system's order, a repeat in a row listed once.
std::vector<std::string> localIPv4Addresses();

// The same filter and order over a given list of IPv4 addresses (host byte order).
std::vector<std::string> orderLocalIPv4Addresses(std::span<const std::uint32_t> addresses);

}  // namespace velm::net
