/*
 * Keeps the relay credentials in the settings usable and derives the connection data from them.
 * ensureRelayIdentity repairs the settings and has to run first when they are empty; relayConfig
 * and relayLink only read them and give nothing without a valid key.
 */
#include "app/RelayIdentity.h"

#include <algorithm>

#include "remote/RelaySeal.h"

namespace velm {
namespace {

// Text that does not decode and a key of the wrong length are treated alike, so a partly filled
// key is not returned.
std::optional<relay::Key> decodeKey(const std::string& text) {
    const std::optional<std::string> bytes = relay::base64urlDecode(text);
    relay::Key key{};
    if (!bytes || bytes->size() != key.size()) return std::nullopt;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

// A token of 15 characters is replaced by one of 24, one of 16 is kept.
bool replaceShortToken(std::string& token) {
    if (token.size() >= kRelayTokenMinimum) return false;
    token = relay::randomId(kRelayTokenLength);
    return true;
}

}  // namespace

bool ensureRelayIdentity(Settings& settings) {
    bool changed = false;
    if (settings.remote_room.size() != kRelayRoomLength) {
        settings.remote_room = relay::randomId(kRelayRoomLength);
        changed = true;
    }
    // The call stands left of the ||. The other way round, an earlier change would short-circuit
    // it and leave a short token in place.
    changed = replaceShortToken(settings.remote_app_token) || changed;
    changed = replaceShortToken(settings.remote_phone_token) || changed;
    if (!decodeKey(settings.remote_key)) {
        // Takes the length from the key type, so decodeKey accepts the result next time.
        const std::vector<std::uint8_t> bytes = relay::randomBytes(relay::Key{}.size());
        settings.remote_key = relay::base64url(bytes.data(), bytes.size());
        changed = true;
    }
    return changed;
}

std::optional<RemoteRelay::Config> relayConfig(const Settings& settings) {
    const std::optional<relay::Key> key = decodeKey(settings.remote_key);
    if (!key) return std::nullopt;
    RemoteRelay::Config config;
    config.url = RemoteRelay::defaultUrl();
    config.room = settings.remote_room;
    config.appToken = settings.remote_app_token;
    config.phoneToken = settings.remote_phone_token;
    config.key = *key;
    return config;
}

std::string relayLink(const Settings& settings, bool relayOn) {
    if (!relayOn) return {};
    const std::optional<RemoteRelay::Config> config = relayConfig(settings);
    return config ? RemoteRelay::link(*config) : std::string();
}

}  // namespace velm
