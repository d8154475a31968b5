/*
 * Finds Hue bridges, pairs with one to get a user name, lists its lamps, and builds the path and
 * JSON body that set a single lamp. discover(), pair() and listLights() send a request and hand
 * the answer to readDiscovery(), readPairing() and readLampList(), which do no network work
 * themselves. User names and lamp ids pass validUser() and validLampId() before they go into a
 * request path. Nothing is remembered between calls; the caller keeps the user name and the lamp
 * ids.
 */
#include "light/HueBridge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <arpa/inet.h>

#include "core/Http.h"
#include "core/Json.h"
#include "core/Text.h"

namespace velm::hue {
namespace {

constexpr int kPairTimeoutMs = 3000;
constexpr int kListTimeoutMs = 3000;
constexpr std::size_t kMaxUserLength = 64;
constexpr std::size_t kMaxLampIdLength = 16;
// A bridge holds at most 63 lamps and names them in at most 32 characters; an answer beyond that is
// not a bridge's, and every listed lamp is drawn each frame.
constexpr std::size_t kMaxLamps = 64;
// Four bytes is the longest UTF-8 form of one character.
constexpr std::size_t kMaxLampNameBytes = 32 * 4;
constexpr std::size_t kMaxBridges = 16;
constexpr const char* kPairBody = "{\"devicetype\":\"velmoria#pc\"}";
// The largest answer, the lamp list, holds up to 63 lamps of some 70 values each.
constexpr json::Limits kAnswerLimits{.maxValues = 8192};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// sRGB transfer function to linear light.
float linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

}  // namespace

bool validUser(std::string_view user) {
    return !user.empty() && user.size() <= kMaxUserLength &&
           std::all_of(user.begin(), user.end(), [](char c) { return isLetter(c) || isDigit(c) || c == '-'; });
}

bool validLampId(std::string_view id) {
    return !id.empty() && id.size() <= kMaxLampIdLength && std::all_of(id.begin(), id.end(), isDigit);
}

std::vector<std::string> lampIds(std::string_view setting) {
    std::vector<std::string> ids;
    while (!setting.empty()) {
        // "3,,x7,12" gives "3" and "12": empty and non-numeric pieces are dropped without notice,
        // and so is " 4" for its space. When no comma is left, substr takes the rest.
        const size_t comma = setting.find(',');
        const std::string_view piece = setting.substr(0, comma);
        if (validLampId(piece)) ids.emplace_back(piece);
        setting = comma == std::string_view::npos ? std::string_view() : setting.substr(comma + 1);
    }
    return ids;
}

bool privateIpv4(std::string_view address) {
    const std::string text(address);
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
    const std::uint32_t a = ntohl(parsed.s_addr);
    // ntohl has put the first byte on top, so each shift leaves the leading bits of a range. The
    // second test keeps 12 bits: the byte 172 and the upper half of the next one, where 1 covers
    // 16 to 31.
    return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1u) || (a >> 16) == ((192u << 8) | 168u) ||
           (a >> 16) == ((169u << 8) | 254u);
}

HueResult readDiscovery(std::string_view body) {
    HueResult result;
    const std::optional<json::Value> root = json::parse(body, kAnswerLimits);
    // An unreadable answer looks like one without bridges: an empty list and no error.
    if (!root || root->type != json::Type::Array) return result;
    for (const json::Value& element : root->items) {
        const std::string_view address = element.stringOr("internalipaddress", {});
        if (!address.empty() && privateIpv4(address)) result.bridges.emplace_back(address);
        if (result.bridges.size() == kMaxBridges) break;
    }
    return result;
}

HueResult readPairing(const net::LanResponse& answer) {
    HueResult result;
    // Any other status goes on to the body, because success or refusal is read from the JSON.
    if (answer.status == 0) {
        result.error = "unreachable";
        return result;
    }
    const std::optional<json::Value> root = json::parse(answer.body, kAnswerLimits);
    if (!root || root->type != json::Type::Array || root->items.empty()) return result;
    const json::Value& first = root->items.front();
    if (const json::Value* success = first.find("success"); success != nullptr) {
        // The name is a credential that goes into request paths and the settings: only one of the form
        // bridges hand out is taken.
        const std::string_view user = success->stringOr("username", {});
        if (validUser(user)) {
            result.user = std::string(user);
        } else {
            result.error = kInvalidUser;
        }
    }
    if (const json::Value* error = first.find("error"); error != nullptr) {
        const json::Value* type = error->find("type");
        // Type 101 gets the fixed word "button"; other errors carry the bridge's own description,
        // which may be empty. This runs after the success branch, so an error in the same element
        // replaces what that left in `error`.
        if (type != nullptr && type->type == json::Type::Number && type->number == 101) {
            result.error = "button";
        } else {
            result.error = std::string(error->stringOr("description", {}));
        }
    }
    return result;
}

HueResult readLampList(const net::LanResponse& answer) {
    HueResult result;
    if (answer.status != 200) {
        result.error = "unreachable";
        return result;
    }
    const std::optional<json::Value> root = json::parse(answer.body, kAnswerLimits);
    // An answer of another shape, such as the array readPairing() expects, ends as an empty list
    // without an error.
    if (!root || root->type != json::Type::Object) return result;
    for (const json::Member& member : root->members) {
        if (!validLampId(member.key)) continue;  // never a lamp the program could address
        if (result.lights.size() == kMaxLamps) break;
        // Names go on screen: bytes that are not UTF-8 are read as Latin-1, so they stay text.
        const std::string_view name = member.value.stringOr("name", {});
        // A lamp with an overlong name is still listed, but with an empty name.
        result.lights.push_back(HueLight{member.key, name.size() <= kMaxLampNameBytes ? text::ensureUtf8(name) : std::string()});
    }
    return result;
}

// Converts the colour to CIE xy through linear light, with the matrix for sRGB primaries and D65
// white. Dividing by the sum removes the colour's own intensity, so a dark red and a full red give
// the same xy, and only level and brightness decide `bri`.
HueTarget targetFor(Color3 colour, float level, float brightness) {
    const float r = linear(colour.r);
    const float g = linear(colour.g);
    const float b = linear(colour.b);
    const float x = 0.4124f * r + 0.3576f * g + 0.1805f * b;
    const float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    const float z = 0.0193f * r + 0.1192f * g + 0.9505f * b;
    const float sum = x + y + z;
    HueTarget target;
    if (sum > 0.000001f) {
        target.x = x / sum;
        target.y = y / sum;
    } else {
        target.x = 0.3127f;  // black: the D65 white point
        target.y = 0.3290f;
    }
    const float v = std::trunc(level * brightness * 253.0f);
    // Lands in 1 to 254: level 0.5 at brightness 1 gives 126.5, cut to 126, so 127, and level 0
    // gives 1. Limiting before the cast keeps a huge float out of the int conversion.
    target.bri = v < 0.0f ? 1 : static_cast<int>(std::min(v, 253.0f)) + 1;
    return target;
}

std::string lampBody(const HueTarget& target) {
    char buffer[128];
    // The lamp is sent as on even at level 0; the darkest state is bri 1.
    std::snprintf(buffer, sizeof buffer, "{\"on\":true,\"xy\":[%.4f,%.4f],\"bri\":%d,\"transitiontime\":1}",
                  static_cast<double>(target.x), static_cast<double>(target.y), target.bri);
    return buffer;
}

std::string lampPath(std::string_view user, std::string_view id) {
    // An empty path is the only sign that the name or id was refused.
    if (!validUser(user) || !validLampId(id)) return {};
    std::string path = "/api/";
    path.append(user).append("/lights/").append(id).append("/state");
    return path;
}

HueResult discover(const std::string& url, const std::atomic<bool>& cancel, int totalSeconds) {
    http::Request request;
    request.url = url;
    request.totalTimeout = std::max(totalSeconds, 1);
    int status = 0;
    std::string body;
    HueResult result;
    result.error = http::send(request, status, body, kDiscoveryMaxBytes, cancel);
    // When send reports no error, a cancel or a status outside 200 to 299 still returns with
    // `error` empty and no bridges, just like a search that found none.
    if (!result.error.empty() || cancel.load() || status < 200 || status > 299) return result;
    return readDiscovery(body);
}

HueResult pair(const std::string& bridge) {
    return readPairing(net::lanRequest(bridge, kBridgePort, "POST", "/api", kPairBody, kPairTimeoutMs));
}

HueResult listLights(const std::string& bridge, const std::string& user) {
    if (!validUser(user)) {
        // An unchecked name would put its own path (or worse) into the request line.
        HueResult result;
        result.error = "unreachable";
        return result;
    }
    return readLampList(net::lanRequest(bridge, kBridgePort, "GET", "/api/" + user + "/lights", {}, kListTimeoutMs));
}

}  // namespace velm::hue
