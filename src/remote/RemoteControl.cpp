#include "remote/RemoteControl.h"

#include <algorithm>
#include <chrono>
#include <random>

#include <arpa/inet.h>

#include "core/HttpHead.h"
#include "core/LocalAddresses.h"
#include "core/Text.h"

namespace velm {
namespace {

constexpr std::string_view kTokenAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";  // no i, l, o, 0 or 1
constexpr std::size_t kTokenLength = 16;
constexpr std::size_t kNameCharacters = 24;
constexpr double kActiveSeconds = 15;
constexpr double kWishGraceSeconds = 8;
constexpr std::string_view kRelayPrefix = "relay:";

double steadySeconds() {
    return static_cast<double>(std::chrono::steady_clock::now().time_since_epoch().count()) *
           std::chrono::steady_clock::period::num / std::chrono::steady_clock::period::den;
}

struct Range {
    char32_t first, last;
};

template <std::size_t N>
bool inRanges(char32_t code, const Range (&ranges)[N]) {
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [code](const Range& range) { return code >= range.first && code <= range.last; });
}

// Characters a name must not carry although they are valid UTF-8: the controls and the format
// characters (Unicode category Cf), which are invisible and reorder or hide the text around them,
// so that one guest's name could disguise itself or spill over what every other phone shows.
bool invisibleInName(char32_t code) {
    static constexpr Range kRanges[] = {
        {0x0080, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
        {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},
        {0x202A, 0x202E},   {0x2060, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    return code < 0x20 || code == 0x7F || inRanges(code, kRanges);
}

// Characters that show as empty space: the spaces of every width (Unicode category Zs), the line and
// paragraph separators, the Hangul fillers and the blank Braille pattern, which fonts draw empty. In a
// name each counts as a space, so that blanks of any kind become one and none stands at either end.
bool blankInName(char32_t code) {
    static constexpr Range kRanges[] = {
        {0x0020, 0x0020}, {0x00A0, 0x00A0}, {0x115F, 0x1160}, {0x1680, 0x1680}, {0x2000, 0x200A},
        {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x2800, 0x2800}, {0x3000, 0x3000},
        {0x3164, 0x3164}, {0xFFA0, 0xFFA0},
    };
    return inRanges(code, kRanges);
}

// Marks that show nothing by themselves (variation selectors, the combining grapheme joiner, the
// Khmer inherent vowels, the Mongolian selectors): they stay in a name, but a name of nothing else
// looks empty and is.
bool showsNothing(char32_t code) {
    static constexpr Range kRanges[] = {
        {0x034F, 0x034F}, {0x17B4, 0x17B5}, {0x180B, 0x180D}, {0x180F, 0x180F}, {0xFE00, 0xFE0F}, {0xE0100, 0xE01EF},
    };
    return inRanges(code, kRanges);
}

}  // namespace

RemoteControl::RemoteControl(Library* library, KaraokeIndex* karaoke)
    : library(library), karaoke(karaoke), clock(steadySeconds) {}

RemoteControl::~RemoteControl() { server.stop(); }

void RemoteControl::configure(bool enabledNow, bool partyNow, std::uint16_t portNow, const std::string& tokenNow,
                              bool karaokeOnlyNow, bool guestSkipNow, bool guestVolumeNow, bool guestModeNow) {
    std::string chosen;
    {
        std::lock_guard lock(mutex);
        party = partyNow;
        karaokeOnly = karaokeOnlyNow;
        guestSkip = guestSkipNow;
        guestVolume = guestVolumeNow;
        guestMode = guestModeNow;
        chosen = !tokenNow.empty() ? tokenNow : !token.empty() ? token : std::string();
    }
    if (chosen.empty()) chosen = newToken();
    {
        std::lock_guard lock(mutex);
        token = std::move(chosen);  // a new token takes effect with the next request
    }
    if (enabledNow == enabled && portNow == port) return;
    enabled = enabledNow;
    port = portNow;
    server.stop();
    if (!enabled) return;
    // The server listens on every interface; only loopback and the private networks reach the hub.
    server.start(port, [this](const net::HttpServer::Request& request) {
        if (!allowedPeer(request.remote)) {
            net::HttpServer::Response refused;
            refused.status = 403;
            refused.body = "{}";
            return refused;
        }
        // A page of another site whose name was made to point here (DNS rebinding) names that site
        // in Host; it is turned away before it can see or change anything.
        if (!namesThisComputer(request.host)) {
            net::HttpServer::Response misdirected;
            misdirected.status = 421;
            misdirected.body = "{}";
            return misdirected;
        }
        return handle(request);
    });
}

std::string RemoteControl::systemHostName() { return net::localHostName(); }

bool RemoteControl::namesThisComputer(std::string_view host) {
    std::shared_ptr<const net::LocalNameCache::Names> names = localNames.current();
    if (allowedHost(host, names->addresses, names->hostName)) return true;
    // The computer may have got an address or a name since they were listed.
    names = localNames.afterMiss();
    return names != nullptr && allowedHost(host, names->addresses, names->hostName);
}

bool RemoteControl::allowedHost(std::string_view host, const std::vector<std::string>& addresses,
                                std::string_view hostName) {
    // Drop the port; a name without one is just as good.
    const std::size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view port = host.substr(colon + 1);
        if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
            return false;
        host = host.substr(0, colon);
    }
    if (host.ends_with('.')) host.remove_suffix(1);  // the absolute form of a name
    if (host.empty()) return false;
    in_addr address{};
    const std::string literal(host);
    if (::inet_pton(AF_INET, literal.c_str(), &address) == 1) {
        if ((ntohl(address.s_addr) >> 24) == 127) return true;
        return std::find(addresses.begin(), addresses.end(), literal) != addresses.end();
    }
    if (hostName.ends_with('.')) hostName.remove_suffix(1);
    const std::string own(hostName);
    return net::equalsIgnoreCase(host, "localhost") || (!own.empty() && (net::equalsIgnoreCase(host, own) ||
                                                                         net::equalsIgnoreCase(host, own + ".local")));
}

bool RemoteControl::allowedPeer(std::string_view remote) {
    in_addr address{};
    const std::string text(remote);
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
    const std::uint32_t ip = ntohl(address.s_addr);
    auto within = [ip](std::uint32_t net, int bits) { return (ip >> (32 - bits)) == (net >> (32 - bits)); };
    return within(0x7F000000u, 8) || within(0x0A000000u, 8) || within(0xAC100000u, 12) || within(0xC0A80000u, 16);
}

void RemoteControl::setWishLimit(int limit) {
    std::lock_guard lock(mutex);
    wishLimit = std::max(limit, 0);
}

std::string RemoteControl::newToken() {
    std::random_device random("/dev/urandom");
    std::string fresh;
    for (std::size_t i = 0; i < kTokenLength; ++i) {
        const std::uint32_t draw = random();
        fresh.push_back(kTokenAlphabet[draw % kTokenAlphabet.size()]);
    }
    return fresh;
}

void RemoteControl::setRelayRunMark(std::string mark) {
    std::lock_guard lock(mutex);
    relayRunMark = std::move(mark);
}

std::string RemoteControl::accessToken() const {
    std::lock_guard lock(mutex);
    return token;
}

std::vector<std::string> RemoteControl::urls() const {
    if (!server.running.load()) return {};
    const std::vector<std::string> addresses = net::localIPv4Addresses();
    localNames.takeAddresses(addresses);  // the links shown are the ones a phone's Host names
    return urls(addresses);
}

std::vector<std::string> RemoteControl::urls(const std::vector<std::string>& addresses) const {
    if (!server.running.load()) return {};
    const std::string key = accessToken();
    std::vector<std::string> links;
    for (const std::string& address : addresses)
        links.push_back("http://" + address + ":" + std::to_string(server.port) + "/?k=" + key);
    return links;
}

int RemoteControl::activeClients() const {
    std::lock_guard lock(mutex);
    const double now = clock();
    const auto active = std::count_if(clients.begin(), clients.end(), [now](const Client& client) {
        return now - client.lastSeen < kActiveSeconds && !client.remote.starts_with(kRelayPrefix);
    });
    return static_cast<int>(active) + relayPhones.load();
}

void RemoteControl::publish(RemoteState next) {
    // Views of the upcoming paths' bytes, sorted outside the lock; swapping the states keeps the
    // strings where they are, so the views stay valid. The old state is freed after the lock.
    std::vector<std::string_view> waiting;
    waiting.reserve(next.upcoming.size());
    for (const std::filesystem::path& path : next.upcoming) waiting.push_back(path.native());
    std::sort(waiting.begin(), waiting.end());
    std::lock_guard lock(mutex);
    std::swap(state, next);
    const double now = clock();
    std::erase_if(wishes, [&](const Wish& wish) {
        return now - wish.time > kWishGraceSeconds &&
               !std::binary_search(waiting.begin(), waiting.end(), std::string_view(wish.path.native()));
    });
}

std::vector<RemoteCommand> RemoteControl::takeCommands() {
    std::lock_guard lock(mutex);
    std::vector<RemoteCommand> taken;
    taken.swap(commands);
    return taken;
}

std::string RemoteControl::wishedBy(const std::filesystem::path& path) const {
    std::lock_guard lock(mutex);
    const Wish* wish = findWish(path);
    return wish != nullptr ? wish->name : std::string();
}

const RemoteControl::Wish* RemoteControl::findWish(const std::filesystem::path& path) const {
    if (path.empty()) return nullptr;
    const auto found = std::find_if(wishes.begin(), wishes.end(), [&path](const Wish& wish) { return wish.path == path; });
    return found != wishes.end() ? &*found : nullptr;
}

void RemoteControl::noteClient(const std::string& remote) {
    std::lock_guard lock(mutex);
    const double now = clock();
    const auto found = std::find_if(clients.begin(), clients.end(), [&remote](const Client& client) { return client.remote == remote; });
    if (found != clients.end()) {
        found->lastSeen = now;
        return;
    }
    clients.push_back({remote, now});
    if (clients.size() > kMaxClients) clients.erase(clients.begin());
}

std::string RemoteControl::cleanName(std::string_view name) {
    std::string cleaned;
    bool visible = false;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < name.size() && characters < kNameCharacters;) {
        const std::optional<text::Utf8Char> character = text::utf8CharAt(name, at);
        if (!character) {
            ++at;  // a byte of no valid UTF-8 sequence
            continue;
        }
        const std::string_view bytes = name.substr(at, character->length);
        at += character->length;
        if (invisibleInName(character->code)) continue;
        ++characters;
        if (blankInName(character->code)) {
            if (!cleaned.empty() && cleaned.back() != ' ') cleaned.push_back(' ');
            continue;
        }
        visible = visible || !showsNothing(character->code);
        cleaned.append(bytes);
    }
    while (!cleaned.empty() && cleaned.back() == ' ') cleaned.pop_back();
    return visible ? cleaned : std::string();
}

}  // namespace velm
