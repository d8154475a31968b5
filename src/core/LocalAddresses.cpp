/*
 * Collects the machine's private IPv4 addresses in order of preference and keeps them, with the
 * host name, in a cache. Addresses pass the filter as host-order integers and become dotted text
 * before they are ranked. The cache never edits a published snapshot: it swaps a shared pointer
 * under its mutex, so a caller can keep reading an old one after a refresh.
 */
#include "core/LocalAddresses.h"

#include <algorithm>
#include <array>
#include <chrono>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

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
    // The stable sort keeps the system's order within a rank; unique then drops neighbours only,
    // so the same address with another of its rank in between stays twice.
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
        // sin_addr is in network byte order, while the filter's shifts need the first octet on
        // top.
        addresses.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr));
    }
    freeifaddrs(list);
    return orderLocalIPv4Addresses(addresses);
}

std::string localHostName() {
    // The last byte is never offered to gethostname, so the text stays terminated even when a long
    // name is cut.
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) return {};
    return name.data();
}

LocalNameCache::LocalNameCache()
    : lister([] { return Names{localIPv4Addresses(), localHostName()}; }),
      clock([] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }) {}

std::shared_ptr<const LocalNameCache::Names> LocalNameCache::listNow(double now) {
    names_ = std::make_shared<const Names>(lister());
    listedAt_ = now;
    return names_;
}

std::shared_ptr<const LocalNameCache::Names> LocalNameCache::current() {
    const double now = clock();
    std::lock_guard lock(mutex_);
    if (!names_ || now - listedAt_ >= kMaxAge) return listNow(now);
    return names_;
}

std::shared_ptr<const LocalNameCache::Names> LocalNameCache::afterMiss() {
    const double now = clock();
    std::lock_guard lock(mutex_);
    if (names_ && now - listedAt_ < kMissInterval) return nullptr;
    return listNow(now);
}

// Before the first listing there is no host name to pair the addresses with, so they are dropped.
// listedAt_ stays as it is, so the host name still gets refreshed on time.
void LocalNameCache::takeAddresses(const std::vector<std::string>& addresses) {
    std::lock_guard lock(mutex_);
    if (!names_ || names_->addresses == addresses) return;
    names_ = std::make_shared<const Names>(Names{addresses, names_->hostName});
}

}  // namespace velm::net
