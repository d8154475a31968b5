// The JSON reader on arbitrary bytes: answers of web services and devices are outside input. Every
// decoded string is UTF-8 without NUL bytes, and no tree holds more values than its limits allow.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Json.h"
#include "core/Text.h"

namespace {

void checkText(std::string_view text) {
    if (!velm::text::isValidUtf8(text) || text.find('\0') != std::string_view::npos) __builtin_trap();
}

size_t walk(const velm::json::Value& value) {
    size_t count = 1;
    checkText(value.text);
    for (const auto& item : value.items) count += walk(item);
    for (const auto& member : value.members) {
        checkText(member.key);
        count += walk(member.value);
        if (value.find(member.key) == nullptr) __builtin_trap();  // every key must be found again
        value.stringOr(member.key, "");
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const velm::json::Limits limits;
    if (const auto value = velm::json::parse(text, limits)) {
        if (walk(*value) > limits.maxValues) __builtin_trap();
    }
    const velm::json::Limits small{.maxValues = 64, .maxDepth = 8};
    if (const auto value = velm::json::parseAnswer(text, small)) {
        if (walk(*value) > small.maxValues || !velm::text::isValidUtf8(text)) __builtin_trap();
    }
    return 0;
}
