/*
 * Turns a host name into a dotted IPv4 address without making the caller wait. watch() sets the
 * host and resets the state; poll(), called repeatedly on the same clock, starts one lookup at a
 * time and collects it once its future is ready. When an address is known, poll() does nothing
 * until watch() gets a different host.
 */
#include "light/AddressWatch.h"

#include <algorithm>
#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "core/Socket.h"

namespace velm {

AddressWatch::AddressWatch() : AddressWatch(systemResolve) {}

AddressWatch::AddressWatch(Resolver resolver) : resolver_(std::move(resolver)) {}

AddressWatch::~AddressWatch() = default;

bool AddressWatch::isIpv4Literal(const std::string& host) {
    in_addr parsed{};
    return inet_pton(AF_INET, host.c_str(), &parsed) == 1;
}

std::optional<std::string> AddressWatch::systemResolve(const std::string& host) {
    std::string socketAddress;
    // The size is checked first because the copy below reads a full sockaddr_in.
    if (!net::resolve(host, 0, net::SocketKind::Datagram, socketAddress) || socketAddress.size() < sizeof(sockaddr_in)) {
        return std::nullopt;
    }
    sockaddr_in address{};
    std::copy_n(socketAddress.data(), sizeof address, reinterpret_cast<char*>(&address));
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr) return std::nullopt;
    return std::string(text);
}

void AddressWatch::watch(const std::string& host, double now) {
    if (host == host_) return;
    host_ = host;
    address_.clear();
    std::erase_if(abandoned_, [](const auto& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    // Destroying the future of a running std::async task waits for it, so the old lookup is parked
    // here and swept by a later host change once it has finished.
    if (lookup_.valid()) abandoned_.push_back(std::move(lookup_));
    nextTry_ = now;
    retry_ = kFirstRetrySeconds;
    reachable_ = true;
    if (isIpv4Literal(host_)) address_ = host_;
}

AddressWatch::Event AddressWatch::poll(double now) {
    if (host_.empty() || !address_.empty()) return Event::None;
    if (lookup_.valid()) {
        if (lookup_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return Event::None;
        const std::optional<std::string> found = lookup_.get();
        if (found && isIpv4Literal(*found)) {
            address_ = *found;
            reachable_ = true;
            return Event::Resolved;
        }
        // The wait counts from the failure: failures at 0, 5 and 15 s set the next tries at 5, 15
        // and 35 s.
        nextTry_ = now + retry_;
        retry_ = std::min(retry_ * 2.0, kLongestRetrySeconds);
        if (!reachable_) return Event::None;
        reachable_ = false;
        return Event::Unreachable;
    }
    if (now >= nextTry_) {
        lookup_ = std::async(std::launch::async, [resolver = resolver_, host = host_] { return resolver(host); });
    }
    return Event::None;
}

}  // namespace velm
