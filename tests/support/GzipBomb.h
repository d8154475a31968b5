// A gzip stream that unpacks to a great many zero bytes (about 150 times its own size), for
// servers that answer with "Content-Encoding: gzip" where a small document was asked for.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace velm::test {

inline std::string gzipBomb(std::uint64_t zeros) {
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    std::uint32_t bits = 0;
    int used = 0;
    const auto put = [&](std::uint32_t value, int count) {  // least significant bit first
        bits |= value << used;
        used += count;
        while (used >= 8) {
            out.push_back(static_cast<char>(bits & 0xFF));
            bits >>= 8;
            used -= 8;
        }
    };
    // Huffman codes go out most significant bit first.
    const auto code = [&](std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) put((value >> i) & 1, 1);
    };
    put(1, 1);           // the last block
    put(1, 2);           // fixed codes
    code(0x30, 8);       // literal 0
    std::uint64_t left = zeros - 1;
    while (left >= 258) {
        code(0xC5, 8);   // length 258 (symbol 285)
        code(0, 5);      // distance 1
        left -= 258;
    }
    while (left-- > 0) code(0x30, 8);
    code(0, 7);          // end of block (symbol 256)
    if (used > 0) put(0, 8 - used);
    // CRC-32 of the zeros, then the length modulo 2^32.
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint64_t i = 0; i < zeros; ++i) crc = table[crc & 0xFF] ^ (crc >> 8);
    crc ^= 0xFFFFFFFFu;
    for (const std::uint32_t word : {crc, static_cast<std::uint32_t>(zeros)}) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
    }
    return out;
}

}  // namespace velm::test
