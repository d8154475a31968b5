#include "core/I18n.h"

#include "core/I18nTable.h"

#include <atomic>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velm::i18n {
namespace {

constexpr char kContextSeparator = '|';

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

void setGerman(bool german) { g_german.store(german); }

bool isGerman() { return g_german.load(); }

}  // namespace velm::i18n
