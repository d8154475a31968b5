// The WLED address as the senders need it: an IPv4 literal is known at once, a name is looked up on a
// task (a ".local" name can take seconds), again after 5 s, then 10, 20 and every 30 s while it does
// not resolve, so the frame loop never waits on the resolver and the log gets one warning per loss.
#pragma once

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace velm {

class AddressWatch {
public:
    // Returns the dotted IPv4 address of a host name, or nothing. Blocking; runs on a task.
    using Resolver = std::function<std::optional<std::string>(const std::string& host)>;

    static constexpr double kFirstRetrySeconds = 5.0;
    static constexpr double kLongestRetrySeconds = 30.0;

    enum class Event { None, Resolved, Unreachable };

    AddressWatch();
    explicit AddressWatch(Resolver resolver);
    AddressWatch(const AddressWatch&) = delete;
    AddressWatch& operator=(const AddressWatch&) = delete;
    ~AddressWatch();  // waits for a lookup still running

    // Replaces the resolver for the lookups started from now on.
    void setResolver(Resolver resolver) { resolver_ = std::move(resolver); }

    // Follows host from now on (empty: nothing); an unchanged host keeps its state.
    void watch(const std::string& host, double now);
    // Every frame: starts a lookup when one is due and reports its outcome. Unreachable comes once
    // per change from reachable (or new) to not; later failures only push the next try out.
    Event poll(double now);

    // The dotted IPv4 address, empty while unknown.
    const std::string& address() const { return address_; }
    const std::string& host() const { return host_; }
    double nextTry() const { return nextTry_; }
    bool looking() const { return lookup_.valid(); }

    static std::optional<std::string> systemResolve(const std::string& host);
    static bool isIpv4Literal(const std::string& host);

private:
    Resolver resolver_;
    std::string host_;
    std::string address_;
    std::future<std::optional<std::string>> lookup_;
    std::vector<std::future<std::optional<std::string>>> abandoned_;  // lookups of an earlier host
    double nextTry_ = 0;
    double retry_ = kFirstRetrySeconds;
    bool reachable_ = true;
};

}  // namespace velm
