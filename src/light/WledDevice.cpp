/*
 * Talks to a WLED controller through its JSON interface over HTTP. The reading and composing
 * functions work on text already at hand, while the query functions, nativeSetup and postState
 * wait for the network and belong on a background task. Answers count as outside input: failed
 * requests, wrong types and missing members end in defaults, and the LED count and effect list are
 * capped. nativeSetup joins the pieces into one sequence and reports a status word that decides
 * whether native mode may send states.
 */
#include "light/WledDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "core/Json.h"
#include "core/Log.h"
#include "core/Text.h"
#include "light/JsonNumber.h"

namespace velm::wled {
namespace {

// Limits per request, not per task: nativeSetup makes up to five requests in a row, and TaskSlot's
// destructor waits for a setup still running.
constexpr int kInfoTimeoutMs = 2000;
constexpr int kCfgTimeoutMs = 3000;
constexpr int kEffectsTimeoutMs = 3000;
constexpr int kStateTimeoutMs = 1500;
constexpr size_t kMaxEffects = 512;
// The largest of a controller's answers, its configuration, holds some hundreds of values; the
// effect lists about 200 each.
constexpr json::Limits kAnswerLimits{.maxValues = 8192};

// Accepts a null parent, so lookups can be nested and checked once at the end. A member that is
// not an object counts as absent.
const json::Value* objectMember(const json::Value* parent, std::string_view key) {
    if (parent == nullptr) return nullptr;
    const json::Value* value = parent->find(key);
    return value != nullptr && value->type == json::Type::Object ? value : nullptr;
}

// Names go on screen: bytes that are not UTF-8 are read as Latin-1, so they stay text.
std::string stringMember(const json::Value& parent, std::string_view key) {
    return text::ensureUtf8(parent.stringOr(key, {}));
}

// The fourth ';'-separated field of an fxdata entry: the effect's flags.
std::string_view effectFlags(const json::Value& entry) {
    if (entry.type != json::Type::String) return {};
    std::string_view rest = entry.text;
    // Each round cuts one field: "a;b;c;1v;d" leaves "1v;d", and the final cut gives "1v". With
    // fewer than three semicolons there are no flags.
    for (int field = 0; field < 3; ++field) {
        const size_t semicolon = rest.find(';');
        if (semicolon == std::string_view::npos) return {};
        rest.remove_prefix(semicolon + 1);
    }
    return rest.substr(0, rest.find(';'));
}

// In WLED's flags 1 stands for strips, v for volume and f for frequency. "1v" and "12f" pass; "2f"
// and "1" do not.
bool audioOneDimensional(std::string_view flags) {
    return flags.find('1') != std::string_view::npos &&
           (flags.find('v') != std::string_view::npos || flags.find('f') != std::string_view::npos);
}

// Limited before the cast, since converting a double outside int's range is undefined. 0.5 gives
// 128, 1.2 gives 255.
int channelByte(float value) {
    return static_cast<int>(std::clamp(std::round(static_cast<double>(value) * 255.0), 0.0, 255.0));
}

// A status other than 200 looks like an unreadable body, so callers have one case to test.
std::optional<json::Value> jsonAnswer(const net::LanResponse& answer) {
    if (answer.status != 200) return std::nullopt;
    return json::parse(answer.body, kAnswerLimits);
}

}  // namespace

WledInfo readInfo(const net::LanResponse& answer) {
    WledInfo info;
    const std::optional<json::Value> root = jsonAnswer(answer);
    if (!root) return info;
    const json::Value* leds = objectMember(&*root, "leds");
    const std::optional<int> count = light::intOf(leds != nullptr ? leds->find("count") : nullptr);
    // A reported count is outside input: two billion LEDs would be allocated every frame.
    info.leds = std::clamp(count.value_or(0), 0, kMaxLeds);
    info.name = stringMember(*root, "name");
    info.version = stringMember(*root, "ver");
    // A device that answers without a positive LED count is not reported as found.
    info.found = info.leds > 0;
    return info;
}

// present stays false both for an unreadable body and for a missing module; a caller that must
// tell them apart has to parse the body itself, as nativeSetup does.
AudioSyncConfig readSyncConfig(std::string_view cfgBody) {
    AudioSyncConfig config;
    const std::optional<json::Value> root = json::parse(cfgBody, kAnswerLimits);
    if (!root) return config;
    const json::Value* module = objectMember(objectMember(&*root, "um"), "AudioReactive");
    if (module == nullptr) return config;
    config.present = true;
    const json::Value* enabled = module->find("enabled");
    // A missing "enabled" counts as on, one that is not a boolean as off.
    const bool isEnabled = enabled == nullptr || (enabled->type == json::Type::Bool && enabled->boolean);
    const json::Value* sync = objectMember(module, "sync");
    const int mode = light::intOf(sync != nullptr ? sync->find("mode") : nullptr).value_or(0);
    // Either receiving mode is accepted whatever the version, so a working configuration is not
    // rewritten. A missing mode reads as 0 and does not count.
    config.alreadyReceiving = !module->members.empty() && isEnabled && (mode == 2 || mode == 6);
    return config;
}

// "0.14.4" gives 2, "0.15.0" and "1.0" give 6. An unreadable version, or the empty one of a failed
// info request, is taken as 0.0 and gives 2.
int wantedSyncMode(std::string_view version) {
    // sscanf needs a terminated string, which a view does not promise.
    const std::string text(version);
    int major = 0;
    int minor = 0;
    if (std::sscanf(text.c_str(), "%d.%d", &major, &minor) != 2) major = minor = 0;
    return major > 0 || minor >= 15 ? 6 : 2;
}

// The two lists belong together by index, and that index is the effect's id in a state body.
// Skipped entries therefore still count, and the shorter list sets the length.
std::vector<WledEffect> parseEffects(std::string_view effects, std::string_view fxdata) {
    std::vector<WledEffect> list;
    const std::optional<json::Value> names = json::parse(effects, kAnswerLimits);
    const std::optional<json::Value> data = json::parse(fxdata, kAnswerLimits);
    if (!names || !data || names->type != json::Type::Array || data->type != json::Type::Array) return list;
    // WLED has about two hundred effects; a device listing more is not taken at its word, as the
    // list is offered in a menu.
    const size_t count = std::min({names->items.size(), data->items.size(), kMaxEffects});
    for (size_t i = 0; i < count; ++i) {
        if (!audioOneDimensional(effectFlags(data->items[i]))) continue;
        const json::Value& name = names->items[i];
        // "-" and "RSVD" mark unused places in WLED's numbering.
        if (name.type != json::Type::String || name.text.empty() || name.text == "-" || name.text == "RSVD") continue;
        list.push_back(WledEffect{static_cast<int>(i), text::ensureUtf8(name.text)});
    }
    // Sorted after the ids are fixed, so a position in the list is not an effect id. The order is
    // by bytes: capitals come before small letters.
    std::sort(list.begin(), list.end(), [](const WledEffect& a, const WledEffect& b) { return a.name < b.name; });
    return list;
}

// At least 1, because the body also switches the light on: 0 gives 1, 0.8 gives 204.
int brightnessByte(float brightness) {
    return static_cast<int>(std::clamp(std::round(static_cast<double>(brightness) * 255.0), 1.0, 255.0));
}

// A negative effect or null colours leave their fields out, so the controller keeps its own.
// Brightness 0.8, effect 9 and no colours give {"on":true,"bri":204,"seg":{"fx":9}}.
std::string stateBody(float brightness, int effect, const std::array<Color3, 3>* colours) {
    std::string segment;
    if (effect >= 0) segment = fmt::format("\"fx\":{}", effect);
    if (colours != nullptr) {
        // The comma is needed only after an effect; leading the segment, it would make the JSON
        // invalid.
        if (!segment.empty()) segment += ',';
        segment += "\"pal\":4,\"col\":[";
        for (size_t i = 0; i < colours->size(); ++i) {
            const Color3& c = (*colours)[i];
            segment += fmt::format("{}[{},{},{}]", i > 0 ? "," : "", channelByte(c.r), channelByte(c.g), channelByte(c.b));
        }
        segment += ']';
    }
    // fmt writes one brace for each doubled one; the middle pair of the last five is the
    // placeholder for the segment.
    return fmt::format("{{\"on\":true,\"bri\":{},\"seg\":{{{}}}}}", brightnessByte(brightness), segment);
}

WledInfo queryInfo(const std::string& host) {
    return readInfo(net::lanRequest(host, kHttpPort, "GET", "/json/info", {}, kInfoTimeoutMs));
}

int queryLedCount(const std::string& host) { return queryInfo(host).leds; }

// The order matters: the configuration shows whether there is an audio module at all, and the
// version, asked next, decides the mode to write. A failed info request does not end the setup.
SetupResult nativeSetup(const std::string& host) {
    const net::LanResponse cfg = net::lanRequest(host, kHttpPort, "GET", "/json/cfg", {}, kCfgTimeoutMs);
    // Parsed here as well, because an unreadable configuration would otherwise be reported as
    // "noaudio".
    if (cfg.status != 200 || !json::parse(cfg.body, kAnswerLimits)) return {"unreachable", {}};
    const AudioSyncConfig sync = readSyncConfig(cfg.body);
    if (!sync.present) return {"noaudio", {}};

    const WledInfo info = readInfo(net::lanRequest(host, kHttpPort, "GET", "/json/info", {}, kInfoTimeoutMs));
    const int mode = wantedSyncMode(info.version);
    if (!sync.alreadyReceiving) {
        // Names only the two values to change, not the whole configuration read before.
        const std::string body = fmt::format("{{\"um\":{{\"AudioReactive\":{{\"enabled\":true,\"sync\":{{\"mode\":{}}}}}}}}}", mode);
        if (net::lanRequest(host, kHttpPort, "POST", "/json/cfg", body, kCfgTimeoutMs).status != 200) {
            return {"unreachable", {}};
        }
        log::info("WLED: Audio-Sync auf Empfang gestellt (Modus {})", mode);
    }

    const net::LanResponse effects = net::lanRequest(host, kHttpPort, "GET", "/json/eff", {}, kEffectsTimeoutMs);
    const net::LanResponse fxdata = net::lanRequest(host, kHttpPort, "GET", "/json/fxdata", {}, kEffectsTimeoutMs);
    // Still "ready": the controller receives audio, only the choice of effects is missing, and
    // RoomLight then keeps the list it has.
    if (effects.status != 200 || fxdata.status != 200) return {"ready", {}};
    return {"ready", parseEffects(effects.body, fxdata.body)};
}

bool postState(const std::string& host, const std::string& body) {
    return net::lanRequest(host, kHttpPort, "POST", "/json/state", body, kStateTimeoutMs).status == 200;
}

}  // namespace velm::wled
