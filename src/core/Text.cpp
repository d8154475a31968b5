/*
 * Validates, converts and escapes strings that may hold arbitrary bytes. utf8CharAt is the single
 * decoder: isValidUtf8 steps through the input with it, and ensureUtf8 uses that verdict to choose
 * between a plain copy and latin1ToUtf8. pathLine and linePath form a round trip, the first
 * escaping awkward paths through urlEncode and the second undoing that through fileUrlPath, so a
 * change on one side needs its match on the other. No function keeps state between calls.
 */
#include "core/Text.h"

#include "core/HexDigit.h"

#include <cstddef>
#include <cstdint>

namespace velm::text {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::string_view kBlanks = " \t\n\r";
constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kSurrogateFirst = 0xD800;
constexpr char32_t kSurrogateLast = 0xDFFF;
constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the sequence a lead byte starts, 0 for a byte that cannot lead one.
std::size_t sequenceLength(unsigned char lead) {
    // These ranges are loose: C0, C1 and F5 to F7 pass as lead bytes, and utf8CharAt turns their
    // sequences away later by value, as overlong or above the maximum.
    if (lead < 0x80) return 1;
    if (lead >= 0xC0 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    return 0;
}

// The smallest value a sequence of this length may carry; below it the form is overlong.
char32_t minimumValue(std::size_t length) {
    switch (length) {
        case 2: return 0x80;
        case 3: return 0x800;
        case 4: return 0x10000;
        default: return 0;
    }
}

// Bytes of the control character or line separator that starts at `pos`; 0 for anything else.
std::size_t breakAt(std::string_view input, std::size_t pos) {
    const auto byte = static_cast<unsigned char>(input[pos]);
    if (byte < 0x20 || byte == 0x7F) return 1;
    // A byte past the end counts as 0, which matches neither pattern below, so a sequence cut off
    // by the end of the input is no break.
    const auto next = pos + 1 < input.size() ? static_cast<unsigned char>(input[pos + 1]) : 0u;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) return 2;  // U+0080..U+009F
    const auto third = pos + 2 < input.size() ? static_cast<unsigned char>(input[pos + 2]) : 0u;
    if (byte == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) return 3;  // U+2028, U+2029
    return 0;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::optional<Utf8Char> utf8CharAt(std::string_view text, std::size_t at) {
    if (at >= text.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = sequenceLength(lead);
    // `at` is below size() here, so the subtraction cannot wrap; the test also keeps the loop
    // below inside the text.
    if (length == 0 || length > text.size() - at) return std::nullopt;
    if (length == 1) return Utf8Char{lead, 1};
    // Keeps the payload bits of the lead byte: five, four or three for lengths 2, 3 and 4. For E2
    // 82 AC this gives 2, which the two continuation bytes turn into 0x82 and then 0x20AC.
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (!isContinuation(byte)) return std::nullopt;
        code = (code << 6) | (byte & 0x3F);
    }
    // The bit patterns alone would admit C0 80 as U+0000; the minimum for the length rejects it.
    if (code < minimumValue(length) || code > kMaxCodePoint) return std::nullopt;
    if (code >= kSurrogateFirst && code <= kSurrogateLast) return std::nullopt;
    return Utf8Char{code, length};
}

void appendUtf8(std::string& out, char32_t code) {
    // Replaced before the length is chosen, so the branches below see only values they can encode.
    if (code > kMaxCodePoint || (code >= kSurrogateFirst && code <= kSurrogateLast)) code = kReplacement;
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

std::string latin1ToUtf8(std::string_view latin1) {
    std::string out;
    // Leaves room for a quarter of the bytes to grow to two; a text with more of them costs a
    // reallocation, nothing else.
    out.reserve(latin1.size() + latin1.size() / 4);
    for (const char ch : latin1) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x80) {
            out.push_back(ch);
            continue;
        }
        // Eight bits always fit into a two-byte sequence: E9 becomes C3 A9.
        out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
        out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
    return out;
}

bool isValidUtf8(std::string_view input) {
    for (std::size_t pos = 0; pos < input.size();) {
        const std::optional<Utf8Char> character = utf8CharAt(input, pos);
        if (!character) return false;
        pos += character->length;
    }
    return true;
}

std::string ensureUtf8(std::string_view input) {
    if (isValidUtf8(input)) return std::string(input);
    return latin1ToUtf8(input);
}

std::string urlEncode(std::string_view input) {
    std::string out;
    out.reserve(input.size() * 3);
    for (const char ch : input) {
        // Unsigned, because a negative char shifted right would index kHexDigits out of range.
        const auto byte = static_cast<unsigned char>(ch);
        if (isUnreserved(byte)) {
            out.push_back(ch);
            continue;
        }
        out.push_back('%');
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0x0F]);
    }
    return out;
}

std::string_view trim(std::string_view input) {
    const std::size_t first = input.find_first_not_of(kBlanks);
    // Empty or blank input ends here, so the search for the last character below succeeds and the
    // length cannot wrap.
    if (first == std::string_view::npos) return {};
    const std::size_t last = input.find_last_not_of(kBlanks);
    return input.substr(first, last - first + 1);
}

std::string oneLine(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t pos = 0; pos < input.size();) {
        std::size_t length = breakAt(input, pos);
        if (length == 0) {
            out.push_back(input[pos++]);
            continue;
        }
        // Swallows neighbouring breaks of different byte lengths, so CR LF followed by U+2028
        // yields one space. Ordinary spaces are not breaks: in "a \n b" both stay and a third
        // appears between them.
        while (length > 0) {
            pos += length;
            length = pos < input.size() ? breakAt(input, pos) : 0;
        }
        out.push_back(' ');
    }
    return out;
}

std::optional<std::string> fileUrlPath(std::string_view url) {
    constexpr std::string_view kScheme = "file://";
    constexpr std::string_view kLocalHost = "localhost";
    if (!url.starts_with(kScheme)) return std::nullopt;
    url.remove_prefix(kScheme.size());
    if (url.starts_with(kLocalHost)) url.remove_prefix(kLocalHost.size());
    if (!url.starts_with('/') || url.find('\0') != std::string_view::npos) return std::nullopt;
    std::string path;
    path.reserve(url.size());
    for (std::size_t i = 0; i < url.size(); ++i) {
        // A percent sign without two hex digits behind it is kept literally, so "100%" comes
        // through unchanged.
        if (url[i] != '%' || i + 2 >= url.size() || hexDigit(url[i + 1]) < 0 || hexDigit(url[i + 2]) < 0) {
            path += url[i];
            continue;
        }
        const char byte = static_cast<char>(hexDigit(url[i + 1]) * 16 + hexDigit(url[i + 2]));
        // A decoded slash would add a folder level to the path, and a decoded NUL would cut it
        // short in system calls.
        if (byte == '/' || byte == '\0') return std::nullopt;
        path += byte;
        i += 2;
    }
    return path;
}

std::optional<std::string> pathLine(std::string_view path) {
    constexpr std::string_view kLineBreaks = "\r\n";
    constexpr std::string_view kEdgeBlanks = " \t";
    // The empty test comes first because front() and back() need a character. A leading "file:" is
    // not plain, since linePath would try to read that line as a URL.
    const bool plain = !path.empty() && path.find_first_of(kLineBreaks) == std::string_view::npos &&
                       kEdgeBlanks.find(path.front()) == std::string_view::npos &&
                       kEdgeBlanks.find(path.back()) == std::string_view::npos && !path.starts_with('#') &&
                       !path.starts_with("file:");
    if (plain) return std::string(path);
    if (!path.starts_with('/')) return std::nullopt;
    std::string url = "file://";
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        url += urlEncode(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        url += '/';
        path.remove_prefix(slash + 1);
    }
    return url;
}

std::string linePath(std::string_view line) {
    if (line.starts_with("file:")) {
        // A "file:" line that fileUrlPath refuses falls through and is returned as it stands.
        if (std::optional<std::string> path = fileUrlPath(line)) return std::move(*path);
    }
    return std::string(line);
}

}  // namespace velm::text
