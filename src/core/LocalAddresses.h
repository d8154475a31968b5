// The computer's private IPv4 addresses in the order they are offered to phones.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace velm::net {

// The private addresses (10/8, 172.16/12, 192.168/16) of the system's interface list, 192.168 ones
// first, then 10, then 172; otherwise in the system's order, a repeat in a row listed once.
std::vector<std::string> localIPv4Addresses();

// The same filter and order over a given list of IPv4 addresses (host byte order).
std::vector<std::string> orderLocalIPv4Addresses(std::span<const std::uint32_t> addresses);

// The addresses and the computer's own name as a check of each request needs them, kept between
// requests: listing the interfaces costs tens of microseconds, far more than the check. They are
// listed again when older than kMaxAge, after a name that did not match (at most every
// kMissInterval, so a flood of foreign names cannot make every request list them), and taken over
// whenever the link for phones listed the addresses anyway. Thread-safe.
class LocalNameCache {
public:
    struct Names {
        std::vector<std::string> addresses;  // as localIPv4Addresses lists them
        std::string hostName;
    };

    static constexpr double kMaxAge = 5.0;        // seconds
    static constexpr double kMissInterval = 1.0;  // seconds

    // How the names are found and what time it is (seconds of a steady clock); tests put in their own
    // before the first use. By default the system's interfaces and name.
    std::function<Names()> lister;
    std::function<double()> clock;

    LocalNameCache();

    // The kept names, listed first when they are older than kMaxAge.
    std::shared_ptr<const Names> current();
    // After a name that did not match: the names listed afresh, or nothing when that was done less
    // than kMissInterval ago.
    std::shared_ptr<const Names> afterMiss();
    // Addresses someone has just listed: kept in place of the older ones.
    void takeAddresses(const std::vector<std::string>& addresses);

private:
    std::shared_ptr<const Names> listNow(double now);  // caller holds mutex_

    std::mutex mutex_;
    std::shared_ptr<const Names> names_;
    double listedAt_ = 0;
};

// The computer's own host name, or an empty text when the system gives none.
std::string localHostName();

}  // namespace velm::net
