/*
 * Reads numbers from the front of text and narrows doubles to int, giving a usable value for
 * empty, malformed or oversized input instead of an error. Blanks and letter case are decided by
 * comparing ASCII bytes, so the program's locale has no influence and UTF-8 bytes pass through
 * unchanged.
 */
#include "radio/StationNumbers.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <string>

namespace velm::radio {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view skipBlanks(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    return text.substr(i);
}

}  // namespace

int leadingInt(std::string_view text) {
    text = skipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        // Capping after every digit keeps value from overflowing however many digits follow. The
        // cap lies one above INT_MAX so that INT_MIN can be reached: "-99999999999" stops at
        // 2147483648 and is negated to -2147483648.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) return static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

double leadingDouble(std::string_view text) {
    text = skipBlanks(text);
    // from_chars accepts a minus sign but no plus sign.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.size() > 1 && text[0] == '-' && text[1] == '+') return 0;
    double value = 0;
    // from_chars reads the longest number at the front and ignores the rest, as atof does; it does
    // not read "inf"/"nan" as finite and reports overflow instead of returning infinity.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    (void)end;
    // Text without a number and values out of range, such as "1e999", both end here.
    if (error != std::errc() || !std::isfinite(value)) return 0;
    return value;
}

int saturatingInt(double value) {
    if (std::isnan(value)) return 0;
    // Converting a double outside the int range is undefined, so both ends are handled before the
    // cast.
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

bool isHttpUrl(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string asciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace velm::radio
