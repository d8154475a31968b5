// Byte-span helpers shared by the tag readers and builders: bounded big- and little-endian reads,
// ASCII comparisons and the whitespace rules of tag text. All offsets and lengths are 64-bit.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

// Leaves the elements a vector grows by uninitialised, so a buffer that a file read fills at once is
// not cleared first.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
// The bytes of one file read.
using ReadBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

namespace tagbytes {

// The caller has checked that the bytes lie inside the span.
std::uint32_t be16(ByteSpan s, std::uint64_t at);
std::uint32_t be24(ByteSpan s, std::uint64_t at);
std::uint32_t be32(ByteSpan s, std::uint64_t at);
std::uint64_t be64(ByteSpan s, std::uint64_t at);
std::uint32_t le16(ByteSpan s, std::uint64_t at);
std::uint32_t le32(ByteSpan s, std::uint64_t at);
std::uint64_t le64(ByteSpan s, std::uint64_t at);

// Appends the low 32 bits little-endian.
void putLe32(Bytes& out, std::uint64_t value);

// True when the span holds `text` at `at` (false when it does not fit).
bool startsWith(ByteSpan s, std::uint64_t at, std::string_view text);

// The bytes [at, at + length) clipped to the span (empty when `at` lies beyond it).
ByteSpan slice(ByteSpan s, std::uint64_t at, std::uint64_t length);

std::string_view asText(ByteSpan s);
ByteSpan asBytes(std::string_view s);

std::string upperAscii(std::string_view text);

// The first run of four ASCII digits, or empty.
std::string firstFour(std::string_view text);

}  // namespace tagbytes
}  // namespace velm
