// Exchanges with a Hue bridge's REST API on port 80 (pairing, lamp list, lamp state) and with the
// public bridge-discovery service, plus the colour point of a lamp. The task functions block, bounded
// by their time-outs: run them off the main thread. The readers are pure and take any bytes.
// The bridge's user name is a credential: it goes into request paths only, never into the log.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Color3.h"
#include "core/LanClient.h"

namespace velm::hue {

inline constexpr std::uint16_t kBridgePort = 80;
inline constexpr const char* kDiscoveryUrl = "https://discovery.meethue.com/";
inline constexpr std::size_t kDiscoveryMaxBytes = 65536;
inline constexpr int kDiscoveryTotalSeconds = 20;  // a service that trickles its answer ends here

// The pairing's error when the bridge answered with a user name of another form than bridges use.
inline constexpr const char* kInvalidUser = "invalid user";

struct HueLight {
    std::string id;    // key in the bridge's lights object, used in lamp paths
    std::string name;  // empty when missing
};

// Which room-light task gave a result, so its failure text fits what was asked.
enum class HueTask { search, pair, lights };

struct HueResult {
    std::vector<std::string> bridges;  // discovery: bridge addresses in the service's order
    std::string user;                  // pairing: the user name the bridge created
    std::string error;                 // empty, "button", "unreachable", kInvalidUser, the bridge's or HTTP client's text
    std::vector<HueLight> lights;      // lamp list, in the bridge's order
    HueTask task = HueTask::search;    // set by the room light
    std::string bridge;                // the bridge address the task used (pairing, lamp list)
};

struct HueTarget {
    float x = 0.3f;   // CIE 1931 chromaticity
    float y = 0.3f;
    int bri = 128;    // 1..254
};

// --- checks on what goes into request paths ------------------------------------------------------
// 1 to 64 letters, digits and '-': what bridges hand out; anything else never enters a path.
bool validUser(std::string_view user);
// 1 to 16 decimal digits.
bool validLampId(std::string_view id);
// The setting's comma-separated lamp ids: empty pieces dropped (not trimmed), invalid ids skipped.
std::vector<std::string> lampIds(std::string_view setting);
// True for dotted IPv4 literals in 10/8, 172.16/12, 192.168/16 and 169.254/16.
bool privateIpv4(std::string_view address);

// --- readers -------------------------------------------------------------------------------------
// Discovery answer: "internalipaddress" of each element, kept only when a private or link-local
// IPv4 literal (the answer comes from the internet and picks where the program connects); at most 16.
HueResult readDiscovery(std::string_view body);
// Pairing answer: the user name only when `validUser` takes it, else the error kInvalidUser.
HueResult readPairing(const net::LanResponse& answer);
// Lamp list: lamps with a valid id, at most 64 (a bridge holds 63); a name longer than a bridge
// allows is left empty.
HueResult readLampList(const net::LanResponse& answer);

// Colour point and brightness for a lamp colour, its level 0..1 and the light brightness 0..1.
HueTarget targetFor(Color3 colour, float level, float brightness);
// The lamp state body of a target.
std::string lampBody(const HueTarget& target);
// "/api/<user>/lights/<id>/state"; empty unless user and id pass their checks.
std::string lampPath(std::string_view user, std::string_view id);

// --- tasks (blocking, any thread) ----------------------------------------------------------------
// GET of the discovery service at url, at most kDiscoveryMaxBytes, ended by cancel or after
// totalSeconds.
HueResult discover(const std::string& url, const std::atomic<bool>& cancel, int totalSeconds);
HueResult pair(const std::string& bridge);
HueResult listLights(const std::string& bridge, const std::string& user);

}  // namespace velm::hue
