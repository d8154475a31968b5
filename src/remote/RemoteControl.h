// The meeting point between the phones and the application: the LAN server with its access token,
// the party rules, the last published state, the phones seen, the queued commands and the wishes.
// The application calls configure, setWishLimit, publish and takeCommands on its main thread and
// carries the commands out itself; phones reach `handle` from the LAN server thread and the relay.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/HttpServer.h"
#include "core/LocalAddresses.h"
#include "remote/RemoteState.h"

namespace velm {

class Library;
class KaraokeIndex;

class RemoteControl {
public:
    struct Client {
        std::string remote;  // dotted IPv4 address, or "relay:" and the phone's name
        double lastSeen = 0;
    };

    struct Wish {
        std::filesystem::path path;
        std::string wisherId;
        std::string name;
        double time = 0;
    };

    static constexpr std::size_t kMaxCommands = 64;
    static constexpr std::size_t kMaxClients = 32;
    static constexpr std::size_t kMaxWishes = 500;

    RemoteControl(Library* library, KaraokeIndex* karaoke);
    RemoteControl(const RemoteControl&) = delete;
    RemoteControl& operator=(const RemoteControl&) = delete;
    ~RemoteControl();

    // Adopts the settings; starts, stops or restarts the server only when enabled or port changed.
    void configure(bool enabled, bool party, std::uint16_t port, const std::string& token, bool karaokeOnly,
                   bool guestSkip, bool guestVolume, bool guestMode);
    void setWishLimit(int limit);
    static std::string newToken();
    std::string accessToken() const;
    // The phone links over the given private addresses (urls() asks the system for them).
    std::vector<std::string> urls() const;
    std::vector<std::string> urls(const std::vector<std::string>& addresses) const;
    int activeClients() const;
    void publish(RemoteState next);
    std::vector<RemoteCommand> takeCommands();
    std::string wishedBy(const std::filesystem::path& path) const;
    // The relay worker's mark of its current run (empty: none), shown to phones in the state as "run".
    void setRelayRunMark(std::string mark);
    static std::string cleanName(std::string_view name);

    // The phone API.
    net::HttpServer::Response handle(const net::HttpServer::Request& request);
    std::string stateJson() const;
    std::string searchJson(const std::string& q, const std::string& artist, const std::string& album) const;

    // Whether a LAN peer may talk to the server at all: loopback and the private ranges phones are
    // offered links in.
    static bool allowedPeer(std::string_view remote);
    // Whether a request's Host names this computer: localhost, a loopback address, one of `addresses`
    // (the private ones phones get links for) or the computer's own name, also with ".local"; with
    // or without a port. Anything else, also no Host at all, may come from a page of another site.
    static bool allowedHost(std::string_view host, const std::vector<std::string>& addresses,
                            std::string_view hostName);
    static std::string systemHostName();
    // allowedHost over this computer's kept addresses and name, listed again when a Host misses.
    bool namesThisComputer(std::string_view host);

    Library* library;
    KaraokeIndex* karaoke;
    bool karaokeOnly = false;
    bool guestSkip = true;
    bool guestVolume = true;
    bool guestMode = true;
    net::HttpServer server;
    std::string token;
    bool party = false;
    bool enabled = false;
    std::uint16_t port = 0;
    std::atomic<int> relayPhones{0};
    mutable std::mutex mutex;
    std::string relayRunMark;
    RemoteState state;
    std::vector<RemoteCommand> commands;
    std::vector<Client> clients;
    std::vector<Wish> wishes;
    int wishLimit = 0;
    // Seconds of the steady clock; tests put in their own clock before the first request.
    std::function<double()> clock;
    // The addresses and name a request's Host may give; the link for phones keeps them fresh too.
    mutable net::LocalNameCache localNames;

private:
    const Wish* findWish(const std::filesystem::path& path) const;
    // Whether the path waits in the published queue after the playing track, or in a wish command not
    // yet taken; caller holds `mutex`.
    bool alreadyQueued(const std::filesystem::path& path) const;
    std::string artistsJson() const;
    std::string albumsJson(const std::string& artist) const;
    net::HttpServer::Response command(const net::HttpServer::Request& request, bool partyMode);
    void noteClient(const std::string& remote);
};

}  // namespace velm
