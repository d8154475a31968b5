// Numbers in text files: read strictly and written in the shortest exact form, always with a point as
// decimal separator and no grouping, whatever the process or global C++ locale is. Any thread.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace velm {

// Parses the whole text as one finite decimal number (classic locale; a leading "+" is allowed, blanks,
// trailing characters, inf and nan are not). Writes `out` only on success.
template <typename T>
    requires std::same_as<T, float> || std::same_as<T, double>
bool parseNumber(std::string_view text, T& out);

extern template bool parseNumber<float>(std::string_view, float&);
extern template bool parseNumber<double>(std::string_view, double&);

// The shortest text that parseNumber reads back to exactly this value (fixed or exponent notation,
// whichever is shorter): 1 gives "1", 0.55f gives "0.55".
std::string formatNumber(float value);
std::string formatNumber(double value);

}  // namespace velm
