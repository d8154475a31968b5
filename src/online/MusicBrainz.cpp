/*
 * Sends requests to the service through one shared gate and turns loosely typed JSON answers into
 * plain values. The loading functions keep a cancel distinct from a failure, and the readers
 * replace an absent or wrongly typed member with a neutral value (empty text, 0, null or the
 * caller's fallback), so callers can chain them without checking types first. The remaining
 * helpers build query and address text or check ids. Nothing is kept between calls here.
 */
#include "online/MusicBrainz.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "core/Http.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/Text.h"
#include "online/RequestGate.h"

namespace velm {
namespace {

constexpr std::size_t kMaxAnswerBytes = 2 * 1024 * 1024;
constexpr int kLeadingNumberStop = 9999;
constexpr int kMaxTagNumber = 9999;
constexpr std::size_t kIdLength = 36;
constexpr std::size_t kYearLength = 4;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Title case for genre names: a letter after the start, a space, a hyphen or a slash is capitalised.
std::string titleCased(std::string_view name) {
    std::string result(name);
    for (std::size_t i = 0; i < result.size(); ++i) {
        const bool wordStart = i == 0 || result[i - 1] == ' ' || result[i - 1] == '-' || result[i - 1] == '/';
        // Only a to z change, so capitals and UTF-8 bytes stay as they are: "hip hop/R&B" becomes
        // "Hip Hop/R&B".
        if (wordStart && result[i] >= 'a' && result[i] <= 'z') result[i] = static_cast<char>(result[i] - 'a' + 'A');
    }
    return result;
}

// The whole part of a value from an answer, within low..high: a conversion of a value beyond the
// int range would be undefined.
int saturated(double value, int low, int high) {
    // NaN would pass through the clamp, since its comparisons are false, and reach the cast.
    if (std::isnan(value)) return low;
    // Clamping comes before the cast, which keeps the converted value in range. With limits 0 and
    // 9999, 12.9 gives 12, -3.7 gives 0 and 12000.5 gives 9999.
    return static_cast<int>(std::clamp(std::trunc(value), static_cast<double>(low), static_cast<double>(high)));
}

}  // namespace

std::string serviceBase(const char* variable, const char* builtIn) {
    return platform::environmentValue(variable).value_or(builtIn);
}

std::string mbFetch(const std::string& url, std::string& body, const std::atomic<bool>& cancel) {
    // Cleared first, so a request that never leaves the gate cannot show the text of an earlier
    // answer.
    body.clear();
    std::string error;
    musicBrainzGate().pass([&] { error = http::fetch(url, body, kMaxAnswerBytes, cancel); }, cancel);
    return error;
}

bool mbLoad(const std::string& url, std::string& body, const std::atomic<bool>& cancel) {
    const std::string error = mbFetch(url, body, cancel);
    // Tested before the error text: a cancel at the gate leaves that text empty, which would
    // otherwise pass for success.
    if (cancel.load()) return false;
    if (error.empty()) return true;
    log::warn("MusicBrainz nicht erreichbar: {}", error);
    return false;
}

std::string joinCredits(const json::Value* credits) {
    if (credits == nullptr || credits->type != json::Type::Array) return {};
    std::string joined;
    for (const json::Value& credit : credits->items) {
        joined += credit.stringOr("name", "");
        // The join phrase brings its own spaces: "A" with " feat. ", then "B", gives "A feat. B".
        // A phrase after the last name may leave a space at the end, which the trim removes.
        joined += credit.stringOr("joinphrase", "");
    }
    return std::string(text::trim(joined));
}

int leadingNumber(std::string_view text) {
    const auto first = std::find_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    int value = 0;
    for (auto it = first; it != text.end() && *it >= '0' && *it <= '9'; ++it) {
        value = value * 10 + (*it - '0');
        // Tested after each digit, so the value stays at 99999 or below and cannot overflow. The
        // result may exceed 9999: "20050301" stops at 20050.
        if (value > kLeadingNumberStop) break;
    }
    return value;
}

std::string votedGenre(const json::Value* tags) {
    if (tags == nullptr || tags->type != json::Type::Array) return {};
    const json::Value* best = nullptr;
    double bestCount = 0;
    for (const json::Value& tag : tags->items) {
        const json::Value* count = tag.find("count");
        // The strict comparison against a start of 0 skips counts of zero and below, and keeps the
        // earlier of equal ones: with 3, 5, 5 the second element wins. Written as a negation, it
        // also skips NaN.
        if (count == nullptr || count->type != json::Type::Number || !(count->number > bestCount)) continue;
        best = &tag;
        bestCount = count->number;
    }
    return best == nullptr ? std::string() : titleCased(best->stringOr("name", ""));
}

bool isMusicBrainzId(std::string_view id) {
    if (id.size() != kIdLength) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        // The condition is chosen by position: the four hyphen places must hold a hyphen, the
        // other 32 a hexadecimal digit of either case.
        if (hyphenPlace ? id[i] != '-' : !isHexDigit(id[i])) return false;
    }
    return true;
}

int tagNumber(const json::Value& object, std::string_view key) {
    const json::Value* value = object.find(key);
    if (value == nullptr || value->type != json::Type::Number) return 0;
    // Negative values become 0 and so look the same as a missing number.
    return saturated(value->number, 0, kMaxTagNumber);
}

int intMember(const json::Value& object, std::string_view key, int fallback) {
    const json::Value* value = object.find(key);
    if (value == nullptr || value->type != json::Type::Number) return fallback;
    return saturated(value->number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

double numberMember(const json::Value& object, std::string_view key) {
    const json::Value* value = object.find(key);
    return value != nullptr && value->type == json::Type::Number ? value->number : 0.0;
}

const json::Value* arrayMember(const json::Value& object, std::string_view key) {
    const json::Value* value = object.find(key);
    return value != nullptr && value->type == json::Type::Array ? value : nullptr;
}

std::string fieldQuery(std::string_view field, std::string_view text) {
    std::string query = std::string(field) + ":\"";
    // Dropping both characters keeps the closing quote the only one after the text: AC"DC becomes
    // ACDC. The result is not URL-encoded.
    std::copy_if(text.begin(), text.end(), std::back_inserter(query), [](char c) { return c != '"' && c != '\\'; });
    return query + "\"";
}

std::string coverArtAddress(std::string_view base, std::string_view releaseId) {
    // The id goes in unchanged, so it should have passed isMusicBrainzId.
    return std::string(base) + "/release/" + std::string(releaseId) + "/front-500";
}

// The length is tested first; the bytes are not checked for digits, so "2004" comes back whole and
// "199" gives an empty text.
std::string yearOf(std::string_view date) { return date.size() >= kYearLength ? std::string(date.substr(0, kYearLength)) : std::string(); }

}  // namespace velm
