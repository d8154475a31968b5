// Short, single-line renderings of test inputs for the names of parameterised cases.
#pragma once

#include <string>
#include <string_view>

namespace velm::test {

// At most `limit` bytes of the text (its end when fromEnd), every byte outside printable ASCII as
// '.', followed by the full length, so that cases with the same visible part still differ.
inline std::string printable(std::string_view text, size_t limit = 40, bool fromEnd = false) {
    const std::string_view part = text.size() <= limit ? text : fromEnd ? text.substr(text.size() - limit) : text.substr(0, limit);
    std::string shown;
    for (char c : part) shown.push_back(c >= 0x20 && c < 0x7F ? c : '.');
    return shown + " (" + std::to_string(text.size()) + ")";
}

}  // namespace velm::test
