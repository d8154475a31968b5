// The relay's sealing and text encoding: random material, URL-safe Base64 and XChaCha20-Poly1305
// boxes laid out as nonce (24), tag (16), ciphertext. Stateless; safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm::relay {

using Key = std::array<std::uint8_t, 32>;
using Nonce = std::array<std::uint8_t, 24>;

constexpr std::size_t kNonceBytes = 24;
constexpr std::size_t kTagBytes = 16;
constexpr std::size_t kBoxOverhead = kNonceBytes + kTagBytes;

// n bytes from the system's random source.
std::vector<std::uint8_t> randomBytes(std::size_t n);
Nonce randomNonce();
// Exactly n characters of "abcdefghjkmnpqrstuvwxyz23456789", each equally likely.
std::string randomId(std::size_t n);

// RFC 4648 section 5 without padding.
std::string base64url(const std::uint8_t* data, std::size_t length);
std::string base64url(std::string_view bytes);
// Accepts the URL-safe and the standard alphabet, with or without trailing "="; nothing for any
// other character, inner "=", white space or a length of 4k+1.
std::optional<std::string> base64urlDecode(std::string_view text);

// The box of plaintext, authenticated together with the associated data; never fails.
std::string seal(const Key& key, std::string_view associatedData, std::string_view plaintext, const Nonce& nonce);
// The plaintext, or nothing when the box is shorter than 40 bytes or does not authenticate.
std::optional<std::string> open(const Key& key, std::string_view associatedData, std::string_view box);

}  // namespace velm::relay
