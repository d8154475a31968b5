// Numbers in the station files and directory answers are outside input: they are read like atoi and
// atof but saturate at the int range instead of overflowing, and a non-finite value counts as 0.
#pragma once

#include <string>
#include <string_view>

namespace velm::radio {

// Leading blanks, an optional sign, then digits up to the first other byte; no digits give 0.
int leadingInt(std::string_view text);
// The same for a decimal number (fraction and exponent allowed); "nan", "inf" and overflow give 0.
double leadingDouble(std::string_view text);
// A JSON number cut toward zero, clamped to the int range; NaN gives 0.
int saturatingInt(double value);
// True when the text begins with "http://" or "https://" (lower case).
bool isHttpUrl(std::string_view url);
// ASCII letters turned to small or capital ones; other bytes unchanged.
std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);

}  // namespace velm::radio
