// The readers of light-device answers on arbitrary bytes: WLED info, configuration and effect lists,
// Hue pairing, lamp list and the discovery answer, and the checks on names that enter request paths.
// The first byte picks the reader; an effect list is split into its two texts at the first NUL.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "light/HueBridge.h"
#include "light/WledDevice.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace velm;
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const net::LanResponse answer{200, std::string(text)};
    switch (data[0] % 7) {
        case 0: {
            const wled::WledInfo info = wled::readInfo(answer);
            check(info.leds >= 0 && info.leds <= wled::kMaxLeds && info.found == (info.leds > 0));
            break;
        }
        case 1:
            wled::readSyncConfig(text);
            check(wled::wantedSyncMode(text) == 2 || wled::wantedSyncMode(text) == 6);
            break;
        case 2: {
            const size_t split = text.find('\0');
            const std::string_view effects = text.substr(0, split);
            const std::string_view fxdata = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
            for (const wled::WledEffect& effect : wled::parseEffects(effects, fxdata)) {
                check(effect.id >= 0 && !effect.name.empty());
            }
            break;
        }
        case 3:
            hue::readPairing(answer);
            break;
        case 4:
            hue::readLampList(answer);
            break;
        case 5:
            for (const std::string& bridge : hue::readDiscovery(text).bridges) check(hue::privateIpv4(bridge));
            break;
        default:
            for (const std::string& id : hue::lampIds(text)) check(!hue::lampPath("user-1", id).empty());
            if (hue::validUser(text)) check(!hue::lampPath(text, "1").empty());
            break;
    }
    return 0;
}
