// The built-in German→English table behind `i18n::tr`: German source texts as keys, each with its
// English text, in read-only static storage.
#pragma once

#include <span>
#include <string_view>

namespace velm::i18n {

struct Pair {
    std::string_view german;  // key, exact bytes; "context|text" for a context-bound row
    const char* english;      // NUL-terminated, same placeholders as the German
};

// Every row in table order; the views point at NUL-terminated literals.
std::span<const Pair> englishPairs();

}  // namespace velm::i18n
