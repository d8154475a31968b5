/*
 * Reads and writes floating-point text independently of the locale: a classic-locale stream parses
 * strictly, and to_chars formats.
 */
#include "core/Number.h"

#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>

namespace velm {
namespace {

// Enough for the shortest form of any double ("-2.2250738585072014e-308" has 24 characters).
constexpr std::size_t kNumberBufferSize = 32;

// T must stay the caller's own type: 0.1f gives "0.1", but widened to double it would give
// "0.10000000149011612".
template <typename T>
std::string formatShortest(T value) {
    char buffer[kNumberBufferSize];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

template <typename T>
    requires std::same_as<T, float> || std::same_as<T, double>
bool parseNumber(std::string_view text, T& out) {
    if (text.empty()) return false;
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    in.unsetf(std::ios::skipws);
    T value{};
    in >> value;
    // Checked before peek, which itself sets the fail state on a stream that has already reached
    // its end.
    if (in.fail()) return false;
    // Anything left over refuses the text: "1.5x" yields 1.5 but stops at the x.
    if (in.peek() != std::istringstream::traits_type::eof()) return false;
    if (!std::isfinite(value)) return false;
    out = value;
    return true;
}

template bool parseNumber<float>(std::string_view, float&);
template bool parseNumber<double>(std::string_view, double&);

std::string formatNumber(float value) { return formatShortest(value); }

std::string formatNumber(double value) { return formatShortest(value); }

}  // namespace velm
