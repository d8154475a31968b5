/*
 * Converts between raw tag bytes and integers or text. The wider reads are built from the narrower
 * ones and check no range, while startsWith and slice test the offset first. Views returned here
 * share the caller's memory and must not outlive it.
 */
#include "library/TagBytes.h"

namespace velm::tagbytes {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::uint32_t be16(ByteSpan s, std::uint64_t at) {
    return std::uint32_t(s[at]) << 8 | s[at + 1];
}

std::uint32_t be24(ByteSpan s, std::uint64_t at) {
    return std::uint32_t(s[at]) << 16 | std::uint32_t(s[at + 1]) << 8 | s[at + 2];
}

std::uint32_t be32(ByteSpan s, std::uint64_t at) {
    return std::uint32_t(s[at]) << 24 | be24(s, at + 1);
}

std::uint64_t be64(ByteSpan s, std::uint64_t at) {
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return std::uint64_t(be32(s, at)) << 32 | be32(s, at + 4);
}

std::uint32_t le16(ByteSpan s, std::uint64_t at) {
    return std::uint32_t(s[at + 1]) << 8 | s[at];
}

std::uint32_t le32(ByteSpan s, std::uint64_t at) {
    return std::uint32_t(s[at + 3]) << 24 | std::uint32_t(s[at + 2]) << 16 | le16(s, at);
}

std::uint64_t le64(ByteSpan s, std::uint64_t at) {
    return std::uint64_t(le32(s, at + 4)) << 32 | le32(s, at);
}

void putLe32(Bytes& out, std::uint64_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

bool startsWith(ByteSpan s, std::uint64_t at, std::string_view text) {
    // Checking `at` first keeps the unsigned subtraction from wrapping.
    if (at > s.size() || s.size() - at < text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (s[at + i] != std::uint8_t(text[i])) return false;
    }
    return true;
}

ByteSpan slice(ByteSpan s, std::uint64_t at, std::uint64_t length) {
    if (at >= s.size()) return {};
    std::uint64_t rest = s.size() - at;
    // Comparing with the rest avoids overflow in at + length: 10 bytes, at 8, length 5 gives the
    // last 2.
    return s.subspan(at, length < rest ? length : rest);
}

std::string_view asText(ByteSpan s) {
    return {reinterpret_cast<const char*>(s.data()), s.size()};
}

ByteSpan asBytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes outside a-z, UTF-8 sequences included, stay unchanged whatever the locale.
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return out;
}

std::string firstFour(std::string_view text) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A non-digit restarts the run: "12-2004" reaches 4 at index 6 and returns "2004" from
        // index 3.
        run = isDigit(text[i]) ? run + 1 : 0;
        if (run == 4) return std::string(text.substr(i - 3, 4));
    }
    return {};
}

}  // namespace velm::tagbytes
