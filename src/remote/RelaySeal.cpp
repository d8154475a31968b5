/*
 * Produces random bytes and identifiers, URL-safe Base64 text and authenticated encrypted boxes. A
 * sender gives seal a fresh nonce, which is stored at the front of the box, and turns the box into
 * text with base64url; the receiver goes back through base64urlDecode and open. Both sides must
 * supply the same key and associated data, since the box contains neither. The functions that need
 * libsodium initialise it themselves, so callers have no set-up order to keep.
 */
#include "remote/RelaySeal.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>

namespace velm::relay {

namespace {

constexpr std::string_view kIdAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// libsodium must be initialised once before its random source is used; it only fails when the
// system offers no random source at all, and then nothing here can be kept secret.
void ensureSodium() {
    // A local static is initialised once even if threads race here. sodium_init returns 1 when the
    // library is already set up, so only a negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    if (!ready) std::abort();
}

// The 6-bit value of a Base64 character of either alphabet, or -1.
int sextet(unsigned char ch) {
    if (ch >= 'A' && ch <= 'Z') return ch - 'A';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9') return ch - '0' + 52;
    if (ch == '-' || ch == '+') return 62;
    if (ch == '_' || ch == '/') return 63;
    return -1;
}

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

std::vector<std::uint8_t> randomBytes(std::size_t n) {
    ensureSodium();
    std::vector<std::uint8_t> out(n);
    if (n > 0) randombytes_buf(out.data(), n);
    return out;
}

Nonce randomNonce() {
    ensureSodium();
    Nonce nonce{};
    randombytes_buf(nonce.data(), nonce.size());
    return nonce;
}

std::string randomId(std::size_t n) {
    std::string id;
    id.reserve(n);
    while (id.size() < n) {
        // Rejected bytes leave the id short, so the outer loop draws another batch of n until it
        // is full; surplus bytes are dropped.
        for (const std::uint8_t byte : randomBytes(n)) {
            if (byte > 247) continue;  // 248 = 8 * 31: keeps every character equally likely
            id.push_back(kIdAlphabet[byte % kIdAlphabet.size()]);
            if (id.size() == n) break;
        }
    }
    return id;
}

std::string base64url(const std::uint8_t* data, std::size_t length) {
    // The exact unpadded length: 1 byte gives 2 characters, 2 give 3 and 3 give 4.
    std::string out((length * 4 + 2) / 3, '\0');
    char* to = out.data();
    std::size_t at = 0;
    for (; at + 3 <= length; at += 3) {
        const std::uint32_t group = (std::uint32_t{data[at]} << 16) | (std::uint32_t{data[at + 1]} << 8) | data[at + 2];
        to[0] = kBase64Alphabet[(group >> 18) & 63];
        to[1] = kBase64Alphabet[(group >> 12) & 63];
        to[2] = kBase64Alphabet[(group >> 6) & 63];
        to[3] = kBase64Alphabet[group & 63];
        to += 4;
    }
    const std::size_t rest = length - at;
    if (rest == 0) return out;
    // One or two bytes remain, and the missing low bits count as zero: the single byte 0xFF
    // becomes the sextets 63 and 48, written "_w".
    std::uint32_t group = std::uint32_t{data[at]} << 16;
    if (rest == 2) group |= std::uint32_t{data[at + 1]} << 8;
    to[0] = kBase64Alphabet[(group >> 18) & 63];
    to[1] = kBase64Alphabet[(group >> 12) & 63];
    if (rest == 2) to[2] = kBase64Alphabet[(group >> 6) & 63];
    return out;
}

std::string base64url(std::string_view bytes_) { return base64url(bytes(bytes_), bytes_.size()); }

std::optional<std::string> base64urlDecode(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // A lone last character holds 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t pending = 0;
    int bits = 0;
    for (const char ch : text) {
        const int value = sextet(static_cast<unsigned char>(ch));
        if (value < 0) return std::nullopt;
        // Old bits are never cleared: they shift out at the top, and at most the low 12 are still
        // needed.
        pending = (pending << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((pending >> bits) & 0xFF));
        }
    }
    return out;  // leftover bits are dropped unchecked, as lenient decoders do
}

std::string seal(const Key& key, std::string_view associatedData, std::string_view plaintext, const Nonce& nonce) {
    ensureSodium();
    std::string box(kBoxOverhead + plaintext.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    std::copy(nonce.begin(), nonce.end(), out);
    // The detached form lets the tag stand before the ciphertext. A 5-byte plaintext fills 45
    // bytes: nonce at 0, tag at 24, ciphertext at 40. Using a nonce twice with one key would break
    // the secrecy of both texts.
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(out + kBoxOverhead, out + kNonceBytes, nullptr, bytes(plaintext),
                                                        plaintext.size(), bytes(associatedData), associatedData.size(),
                                                        nullptr, nonce.data(), key.data());
    return box;
}

std::optional<std::string> open(const Key& key, std::string_view associatedData, std::string_view box) {
    if (box.size() < kBoxOverhead) return std::nullopt;
    ensureSodium();
    const unsigned char* in = bytes(box);
    // A box of exactly 40 bytes can be valid and gives an empty string, which callers must tell
    // apart from nullopt.
    std::string plain(box.size() - kBoxOverhead, '\0');
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(reinterpret_cast<unsigned char*>(plain.data()), nullptr,
                                                            in + kBoxOverhead, plain.size(), in + kNonceBytes,
                                                            bytes(associatedData), associatedData.size(), in,
                                                            key.data()) != 0) {
        sodium_memzero(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

}  // namespace velm::relay
