/*
 * Verifies detached signatures and computes SHA-512 digests with libsodium, converting between
 * bytes and hex text at the edges. The signing key is read from a build setting whose form is
 * checked while compiling. Memory blocks and files go through the same hash and the same hex
 * writer, so their results can be compared as strings.
 */
#include "update/Signature.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/HexDigit.h"

#ifndef VELM_UPDATE_PUBLIC_KEY
#define VELM_UPDATE_PUBLIC_KEY ""
#endif

namespace velm::update {
namespace {

constexpr std::size_t kFileBlock = 65536;

// Being constexpr, it can serve both the compile-time check below and the definition of
// kPublicKey.
constexpr PublicKey keyFromHex(std::string_view hex) {
    PublicKey key{};
    if (hex.size() != 2 * key.size()) return key;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = hexDigit(hex[2 * i]);
        const int low = hexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return PublicKey{};
        key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
}

constexpr std::string_view kKeyHex = VELM_UPDATE_PUBLIC_KEY;
static_assert(kKeyHex.empty() || (kKeyHex.size() == 64 && keyFromHex(kKeyHex) != PublicKey{}),
              "VELM_UPDATE_PUBLIC_KEY must be 64 hex digits");

std::string toHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        // The high half of the byte comes first: 0x1f is written as "1f".
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 15]);
    }
    return out;
}

bool sodiumReady() {
    // sodium_init returns 0 on first success, 1 when already initialised and -1 on failure. The
    // static runs it once, even with several threads, and remembers the result.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

const PublicKey kPublicKey = keyFromHex(kKeyHex);

bool verify(std::span<const std::uint8_t> bytes, std::string_view signature, const PublicKey& key) {
    // A signature read from a text file usually ends in a line break, which fromHex would refuse
    // as a non-digit.
    while (!signature.empty() && (signature.back() == ' ' || signature.back() == '\r' || signature.back() == '\n')) {
        signature.remove_suffix(1);
    }
    const auto raw = fromHex(signature);
    // The verify call takes the signature without a length and reads 64 bytes, so the size must be
    // settled before its pointer is passed on.
    if (!raw || raw->size() != crypto_sign_BYTES) return false;
    if (std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0; })) return false;
    if (!sodiumReady()) return false;
    return crypto_sign_verify_detached(raw->data(), bytes.data(), bytes.size(), key.data()) == 0;
}

std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // Example: "1f" gives 1 * 16 + 15 = 31.
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::string sha512Hex(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, crypto_hash_sha512_BYTES> digest{};
    crypto_hash_sha512(digest.data(), bytes.data(), bytes.size());
    return toHex(digest);
}

std::string sha512File(const std::filesystem::path& path) {
    // The "e" mode sets close-on-exec, and the deleter closes the file on each return path.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rbe"), &std::fclose);
    if (!file) return {};
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    std::vector<std::uint8_t> block(kFileBlock);
    while (true) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
        crypto_hash_sha512_update(&state, block.data(), got);
        // A short block means end of file or a read error; ferror below tells them apart. An empty
        // file hashes zero bytes and still gets a valid digest, unlike a failure, which returns an
        // empty text.
        if (got < block.size()) break;
    }
    if (std::ferror(file.get())) return {};
    std::array<std::uint8_t, crypto_hash_sha512_BYTES> digest{};
    crypto_hash_sha512_final(&state, digest.data());
    return toHex(digest);
}

}  // namespace velm::update
