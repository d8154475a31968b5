/*
 * Picks header values out of a raw head and derives the body length from them. announcedLength
 * collects its lines through headerValues, which matches names with equalsIgnoreCase, and
 * parseLength turns each value into a number.
 */
#include "core/HttpHead.h"

#include <algorithm>
#include <optional>

#include "core/Text.h"

namespace velm::net {
namespace {

char lowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Decimal digits only; values beyond cap are clamped to cap + 1.
std::optional<size_t> parseLength(std::string_view text, size_t cap) {
    if (text.empty()) return std::nullopt;
    size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Clamping after every digit keeps a long number from wrapping round: with cap 65535,
        // "70000" becomes 65536 and stays there however many digits follow.
        value = std::min<size_t>(value * 10 + static_cast<size_t>(c - '0'), cap + 1);
    }
    return value;
}

}  // namespace


bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerChar(a[i]) != lowerChar(b[i])) return false;
    }
    return true;
}

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = lowerChar(c);
    return lower;
}

std::vector<std::string_view> headerValues(std::string_view head, std::string_view name) {
    std::vector<std::string_view> values;
    // Starting at the first line feed skips the request or status line; a head without one yields
    // no values.
    size_t lineStart = head.find('\n');
    while (lineStart != std::string_view::npos) {
        ++lineStart;
        const size_t lineEnd = head.find('\n', lineStart);
        std::string_view line = head.substr(lineStart, lineEnd == std::string_view::npos ? head.npos : lineEnd - lineStart);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && equalsIgnoreCase(line.substr(0, colon), name)) {
            // The views point into head, so its text must outlive the result.
            values.push_back(text::trim(line.substr(colon + 1)));
        }
        lineStart = lineEnd;
    }
    return values;
}

BodyLength announcedLength(std::string_view head, size_t cap) {
    BodyLength length;
    for (std::string_view value : headerValues(head, "content-length")) {
        const std::optional<size_t> bytes = parseLength(value, cap);
        // Repeated lines are accepted while they agree: 5 and 5 give 5, but 5 and 6 are Bad, as is
        // an empty value or "5, 5".
        if (!bytes || (length.kind == BodyLength::Kind::Given && *bytes != length.bytes)) {
            return BodyLength{BodyLength::Kind::Bad, 0};
        }
        length = BodyLength{BodyLength::Kind::Given, *bytes};
    }
    return length;
}

}  // namespace velm::net
