#include "core/I18n.h"

#include "core/I18nTable.h"

#include <atomic>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velm::i18n {
namespace {

constexpr char kContextSeparator = '|';
constexpr std::string_view kReasonSeparator = ": ";

std::atomic<bool> g_german{true};

using Map = std::unordered_map<std::string_view, const char*>;

// Built on the first English lookup and only read afterwards, so lookups need no lock. Keys view
// the static table; the first row of a German text wins.
const Map& table() {
    static const Map map = [] {
        const std::span<const Pair> pairs = englishPairs();
        Map built;
        built.reserve(pairs.size());
        for (const Pair& pair : pairs) built.emplace(pair.german, pair.english);
        return built;
    }();
    return map;
}

const char* lookup(std::string_view key) {
    const Map& map = table();
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second;
}

// A row with placeholders as a pattern: the fixed parts around them and what each placeholder takes.
struct Pattern {
    std::vector<std::string> fixed;  // one more than `numbers`
    std::vector<bool> numbers;       // true: the placeholder holds a number, false: any text
    const char* english = nullptr;
};

// One printf conversion at `at` (just after '%'): its length and whether it takes a number; nothing
// for "%%" or a malformed one.
std::optional<std::pair<std::size_t, bool>> conversionAt(std::string_view text, std::size_t at) {
    std::size_t pos = at;
    while (pos < text.size() && std::string_view("-+ #0").find(text[pos]) != std::string_view::npos) ++pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
    }
    while (pos < text.size() && std::string_view("hlzjtL").find(text[pos]) != std::string_view::npos) ++pos;
    if (pos >= text.size()) return std::nullopt;
    const char kind = text[pos];
    if (kind == 's' || kind == 'c') return std::make_pair(pos + 1 - at, false);
    if (std::string_view("diouxXeEfFgG").find(kind) != std::string_view::npos) return std::make_pair(pos + 1 - at, true);
    return std::nullopt;
}

// The fixed parts and placeholders of a row's German text; nothing for a row without placeholders,
// a context row, or one whose placeholders stand side by side.
std::optional<Pattern> patternOf(std::string_view german, const char* english) {
    if (german.find('%') == std::string_view::npos || german.find(kContextSeparator) != std::string_view::npos) {
        return std::nullopt;
    }
    Pattern pattern;
    pattern.english = english;
    pattern.fixed.emplace_back();
    for (std::size_t pos = 0; pos < german.size();) {
        if (german[pos] != '%') {
            pattern.fixed.back() += german[pos++];
        } else if (pos + 1 < german.size() && german[pos + 1] == '%') {
            pattern.fixed.back() += '%';
            pos += 2;
        } else if (const auto conversion = conversionAt(german, pos + 1)) {
            if (!pattern.numbers.empty() && pattern.fixed.back().empty()) return std::nullopt;
            pattern.numbers.push_back(conversion->second);
            pattern.fixed.emplace_back();
            pos += 1 + conversion->first;
        } else {
            return std::nullopt;
        }
    }
    std::size_t fixedBytes = 0;
    for (const std::string& part : pattern.fixed) fixedBytes += part.size();
    if (pattern.numbers.empty() || fixedBytes == 0) return std::nullopt;
    return pattern;
}

const std::vector<Pattern>& patterns() {
    static const std::vector<Pattern> built = [] {
        std::vector<Pattern> list;
        for (const Pair& pair : englishPairs()) {
            if (auto pattern = patternOf(pair.german, pair.english)) list.push_back(std::move(*pattern));
        }
        return list;
    }();
    return built;
}

bool isNumber(std::string_view text) {
    return !text.empty() && text.find_first_not_of("+-.0123456789") == std::string_view::npos;
}

// The parts of `text` in the pattern's placeholders, when its fixed parts stand there in order.
std::optional<std::vector<std::string_view>> match(const Pattern& pattern, std::string_view text) {
    if (!text.starts_with(pattern.fixed.front())) return std::nullopt;
    std::size_t pos = pattern.fixed.front().size();
    std::vector<std::string_view> parts;
    for (std::size_t i = 0; i < pattern.numbers.size(); ++i) {
        const std::string& next = pattern.fixed[i + 1];
        std::size_t end = 0;
        if (i + 1 == pattern.numbers.size()) {
            if (!text.ends_with(next) || text.size() < pos + next.size() + 1) return std::nullopt;
            end = text.size() - next.size();
        } else {
            end = text.find(next, pos + 1);
            if (end == std::string_view::npos) return std::nullopt;
        }
        const std::string_view part = text.substr(pos, end - pos);
        if (pattern.numbers[i] && !isNumber(part)) return std::nullopt;
        parts.push_back(part);
        pos = end + next.size();
    }
    return parts;
}

// The English of a matched pattern: its placeholders in order replaced by the parts.
std::string fill(const Pattern& pattern, const std::vector<std::string_view>& parts) {
    const std::string_view english = pattern.english;
    std::string out;
    std::size_t next = 0;
    for (std::size_t pos = 0; pos < english.size();) {
        if (english[pos] == '%' && pos + 1 < english.size() && english[pos + 1] == '%') {
            out += '%';
            pos += 2;
        } else if (english[pos] == '%' && next < parts.size()) {
            const auto conversion = conversionAt(english, pos + 1);
            const std::size_t length = conversion ? conversion->first : 0;
            out += pattern.numbers[next] ? std::string(parts[next]) : trText(parts[next]);
            ++next;
            pos += 1 + length;
        } else {
            out += english[pos++];
        }
    }
    return out;
}

}  // namespace

const char* tr(const char* german) {
    if (g_german.load()) return german;
    const char* english = lookup(german);
    return english ? english : german;
}

const char* trc(const char* context, const char* german) {
    if (g_german.load()) return german;
    std::string key(context);
    key += kContextSeparator;
    key += german;
    if (const char* english = lookup(key)) return english;
    return tr(german);
}

std::string trText(std::string_view german) {
    if (g_german.load()) return std::string(german);
    if (const char* english = lookup(german)) return english;
    for (const Pattern& pattern : patterns()) {
        if (const auto parts = match(pattern, german)) return fill(pattern, *parts);
    }
    // "what: why", as reasons are passed on: each side on its own.
    if (const std::size_t colon = german.find(kReasonSeparator); colon != std::string_view::npos) {
        return trText(german.substr(0, colon)) + std::string(kReasonSeparator) +
               trText(german.substr(colon + kReasonSeparator.size()));
    }
    return std::string(german);
}

void setGerman(bool german) { g_german.store(german); }

bool isGerman() { return g_german.load(); }

}  // namespace velm::i18n
