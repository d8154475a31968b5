// The JSON reader on arbitrary bytes: answers of web services and devices are outside input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Json.h"

namespace {

size_t walk(const velm::json::Value& value) {
    size_t count = 1;
    for (const auto& item : value.items) count += walk(item);
    for (const auto& member : value.members) {
        count += walk(member.value);
        if (value.find(member.key) == nullptr) __builtin_trap();  // every key must be found again
        value.stringOr(member.key, "");
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const auto value = velm::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (value) walk(*value);
    return 0;
}
