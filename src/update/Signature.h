// Checking what the update server sends: the detached Ed25519 signature of the manifest, SHA-512 of
// downloads and installed files, and the hex texts both are written in.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velm::update {

using PublicKey = std::array<std::uint8_t, 32>;

// The publisher's update signing key, from the build setting VELM_UPDATE_PUBLIC_KEY (64 hex digits).
// A build without that setting has a key of zeros, with which no signature verifies.
extern const PublicKey kPublicKey;

// Whether the signature text (128 hex digits of either case, trailing spaces, CR and LF allowed) is a
// valid Ed25519 signature of the bytes under the key. An all-zero key verifies nothing.
bool verify(std::span<const std::uint8_t> bytes, std::string_view signature, const PublicKey& key);

// Pairs of hex digits (either case) as bytes; nothing for an odd length or another character.
std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text);

// SHA-512 as 128 lower-case hex digits.
std::string sha512Hex(std::span<const std::uint8_t> bytes);

// SHA-512 of a file, streamed in 64 KiB blocks; empty when it cannot be opened or read.
std::string sha512File(const std::filesystem::path& path);

}  // namespace velm::update
