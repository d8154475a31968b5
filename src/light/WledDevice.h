// Request/answer exchanges with a WLED controller's JSON API on port 80: device info, LED count,
// the native-mode setup (AudioReactive sync on receive, the list of audio effects) and state bodies.
// The task functions block on the network, bounded by their time-outs: run them off the main thread.
// The readers are pure and take any bytes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Color3.h"
#include "core/LanClient.h"

namespace velm::wled {

inline constexpr std::uint16_t kHttpPort = 80;
inline constexpr int kMaxLeds = 4096;  // what the strip settings and the packets allow

struct WledInfo {
    bool found = false;   // leds > 0
    int leds = 0;         // LED count reported, limited to 0..kMaxLeds
    std::string name;
    std::string version;
    std::string host;     // the address this detection asked (the typed field may have changed since)
};

struct WledEffect {
    int id = 0;        // index in /json/eff, the number sent as "fx"
    std::string name;
};

struct SetupResult {
    std::string status;                // "ready", "unreachable" or "noaudio"
    std::vector<WledEffect> effects;   // audio effects sorted by name; only when "ready"
};

// What the AudioReactive block of /json/cfg says.
struct AudioSyncConfig {
    bool present = false;      // "um" holds an "AudioReactive" object
    bool alreadyReceiving = false;  // enabled, with members, and sync mode 2 or 6
};

// --- readers -------------------------------------------------------------------------------------
WledInfo readInfo(const net::LanResponse& answer);
AudioSyncConfig readSyncConfig(std::string_view cfgBody);
// The version's "major.minor" asks for sync mode 6 from 0.15 on, else 2.
int wantedSyncMode(std::string_view version);
// One-dimensional audio effects (fxdata flags with '1' and 'v' or 'f'), named, sorted by name.
std::vector<WledEffect> parseEffects(std::string_view effects, std::string_view fxdata);

// The state body of native mode; effect < 0 leaves "fx" out, no colours leave "pal" and "col" out.
std::string stateBody(float brightness, int effect, const std::array<Color3, 3>* colours);
// Brightness 0..1 as the controller's 1..255.
int brightnessByte(float brightness);

// --- tasks (blocking, any thread) ----------------------------------------------------------------
WledInfo queryInfo(const std::string& host);
int queryLedCount(const std::string& host);
SetupResult nativeSetup(const std::string& host);
bool postState(const std::string& host, const std::string& body);

}  // namespace velm::wled
