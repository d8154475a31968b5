#include "core/LocalAddresses.h"

#include <algorithm>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <fmt/format.h>

namespace velm::net {
namespace {

bool isPrivate(std::uint32_t address) {
    return (address >> 24) == 10 || (address >> 20) == 0xAC1 || (address >> 16) == 0xC0A8;
}

int rank(const std::string& text) {
    if (text.size() >= 8 && text.starts_with("192.168.")) return 0;
    if (text.size() >= 3 && text.starts_with("10.")) return 1;
    return 2;
}

std::string dotted(std::uint32_t address) {
    return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
}

}  // namespace

std::vector<std::string> orderLocalIPv4Addresses(std::span<const std::uint32_t> addresses) {
    std::vector<std::string> texts;
    for (std::uint32_t address : addresses) {
        if (isPrivate(address)) texts.push_back(dotted(address));
    }
    std::stable_sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    return texts;
}

std::vector<std::string> localIPv4Addresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::vector<std::uint32_t> addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        addresses.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr));
    }
    freeifaddrs(list);
    return orderLocalIPv4Addresses(addresses);
}

}  // namespace velm::net
