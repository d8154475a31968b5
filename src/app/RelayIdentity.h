// The program's identity on the internet relay: room, app token, phone token and sealing key, made
// from the system's random source when missing or malformed and kept in the settings, so that a phone
// paired by QR code stays paired across restarts. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "core/Settings.h"
#include "remote/RemoteRelay.h"

namespace velm {

inline constexpr std::size_t kRelayRoomLength = 16;
inline constexpr std::size_t kRelayTokenLength = 24;
inline constexpr std::size_t kRelayTokenMinimum = 16;  // a shorter token is replaced; one typed in stays

// Replaces every missing or malformed credential; true when a setting changed.
bool ensureRelayIdentity(Settings& settings);

// The relay configuration of the settings; nothing while the stored key does not decode to exactly
// 32 bytes, so that no made-up key ever reaches the relay or a phone link.
std::optional<RemoteRelay::Config> relayConfig(const Settings& settings);

// The phone link for the QR code: empty unless the relay is on and has a configuration.
std::string relayLink(const Settings& settings, bool relayOn);

}  // namespace velm
