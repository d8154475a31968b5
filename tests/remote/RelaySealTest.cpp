/*
 * Checks the sealed boxes of the relay, their base64url text form and the random ids. Hex helpers
 * turn a published vector into key, nonce and bytes; the tests then seal, take the box apart and
 * open it again. A box is the 24-byte nonce, the 16-byte tag and the ciphertext, in that order.
 * Opening gives an optional that is empty on refusal.
 */
#include <gtest/gtest.h>

#include <set>

#include "remote/RelaySeal.h"

namespace velm {
namespace {

// Reads two digits per byte, so 4c becomes 76. An odd last digit is dropped.
std::string unhex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

template <typename Array>
Array arrayOf(std::string_view hex) {
    // Zero-filled first, so a short hex string leaves zeros at the end. It must not decode to more
    // bytes than the array holds.
    Array out{};
    const std::string bytes = unhex(hex);
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

// Consecutive bytes from first on: testKey(1) is 1, 2, 3 and so on, and testKey(2) differs from it
// in every byte.
relay::Key testKey(std::uint8_t first) {
    relay::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(first + i);
    return key;
}

// The AEAD test vector of the XChaCha20-Poly1305 construction (draft-irtf-cfrg-xchacha, A.3.1).
TEST(RelaySealTest, SealMatchesTheXChaChaDraftVector) {
    const auto key = arrayOf<relay::Key>("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
    const auto nonce = arrayOf<relay::Nonce>("404142434445464748494a4b4c4d4e4f5051525354555657");
    const std::string aad = unhex("50515253c0c1c2c3c4c5c6c7");
    const std::string plaintext =
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would "
        "be it.";
    const std::string ciphertext = unhex(
        "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54"
        "c216cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff921f9664c97637da9768812f6"
        "15c68b13b52e");
    const std::string tag = unhex("c0875924c1c7987947deafd8780acf49");

    const std::string box = relay::seal(key, aad, plaintext, nonce);
    ASSERT_EQ(box.size(), 40 + plaintext.size());
    EXPECT_EQ(box.substr(0, 24), std::string(nonce.begin(), nonce.end()));
    EXPECT_EQ(box.substr(24, 16), tag);
    EXPECT_EQ(box.substr(40), ciphertext);
    EXPECT_EQ(relay::open(key, aad, box), plaintext);
}

TEST(RelaySealTest, OpenRefusesEveryAlterationAndShortBoxes) {
    const relay::Key key = testKey(1);
    const relay::Nonce nonce = relay::randomNonce();
    const std::string box = relay::seal(key, "room|req|7", "GET / HTTP/1.1\r\n\r\n", nonce);
    EXPECT_EQ(relay::open(key, "room|req|7", box), "GET / HTTP/1.1\r\n\r\n");
    // The second argument is authenticated but not stored in the box, so another number or room
    // fails although the box is unchanged.
    EXPECT_FALSE(relay::open(key, "room|req|8", box));
    EXPECT_FALSE(relay::open(key, "other|req|7", box));
    EXPECT_FALSE(relay::open(testKey(2), "room|req|7", box));
    // First and last byte of the nonce, first and last of the tag, and the last of the ciphertext.
    for (std::size_t at : {std::size_t{0}, std::size_t{23}, std::size_t{24}, std::size_t{39}, box.size() - 1}) {
        std::string altered = box;
        altered[at] = static_cast<char>(altered[at] ^ 0x01);
        EXPECT_FALSE(relay::open(key, "room|req|7", altered)) << "byte " << at;
    }
    EXPECT_FALSE(relay::open(key, "room|req|7", box.substr(0, box.size() - 1)));

    // An empty plaintext still makes a valid box, and it opens to an empty string, which is not
    // the same as a refusal.
    const std::string empty = relay::seal(key, "a", "", nonce);
    ASSERT_EQ(empty.size(), 40u);
    EXPECT_EQ(relay::open(key, "a", empty), std::string());
    EXPECT_FALSE(relay::open(key, "a", empty.substr(0, 39)));
    EXPECT_FALSE(relay::open(key, "a", ""));
}

TEST(RelaySealTest, Base64urlEncodesWithoutPadding) {
    const struct {
        std::string_view bytes;
        std::string_view text;
    } cases[] = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "-_8"}, {"\xfb\xef\xbe", "----"}, {"\xff\xff\xff", "____"},
    };
    // The letter f is 01100110: 011001 is Z, and 10 filled up with zeros is g. The bytes fb ff
    // give 62, 63 and 60, written "-_8".
    for (const auto& c : cases) {
        EXPECT_EQ(relay::base64url(c.bytes), c.text);
        EXPECT_EQ(relay::base64urlDecode(c.text), std::string(c.bytes)) << c.text;
    }
    // 256 bits fill 42 characters of six bits and leave four bits for one more.
    EXPECT_EQ(relay::base64url(testKey(0).data(), 32).size(), 43u);
}

TEST(RelaySealTest, Base64urlDecodeIsLenientButRefusesForeignCharacters) {
    const struct {
        std::string_view text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"", std::string()},
        {"===", std::string()},
        {"Zg==", std::string("f")},
        {"Zg=====", std::string("f")},
        {"+/8=", std::string("\xfb\xff")},
        {"-_8", std::string("\xfb\xff")},
        {"Zh", std::string("f")},  // leftover bits are not checked
        {"Z", std::nullopt},
        {"Zm9vY", std::nullopt},
        {"Zm 9v", std::nullopt},
        {"Zm9v\n", std::nullopt},
        {"Zg=g", std::nullopt},
        {"Zm9*", std::nullopt},
        {"\xc3\xa4xx", std::nullopt},
    };
    // A single character after the groups of four holds six bits, less than a byte, so Z and Zm9vY
    // are refused. Equals signs may end the text in any number but not stand before another
    // character.
    for (const auto& c : cases) EXPECT_EQ(relay::base64urlDecode(c.text), c.bytes) << c.text;

    // The box has 40 + 13 = 53 bytes and so 71 characters; the loop below adds one equals sign.
    const std::string bytes = relay::seal(testKey(3), "x", "some bytes \xff\xfe", relay::randomNonce());
    std::string standard = relay::base64url(bytes);
    for (char& ch : standard) ch = ch == '-' ? '+' : ch == '_' ? '/' : ch;
    while (standard.size() % 4) standard += '=';
    EXPECT_EQ(relay::base64urlDecode(standard), bytes);
}

TEST(RelaySealTest, RandomIdsUseTheIdentifierAlphabet) {
    EXPECT_EQ(relay::randomId(0), "");
    EXPECT_TRUE(relay::randomBytes(0).empty());
    EXPECT_EQ(relay::randomBytes(33).size(), 33u);
    std::set<char> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = relay::randomId(16);
        ASSERT_EQ(id.size(), 16u);
        for (const char ch : id) {
            ASSERT_NE(std::string_view("abcdefghjkmnpqrstuvwxyz23456789").find(ch), std::string_view::npos) << id;
            seen.insert(ch);
        }
    }
    EXPECT_EQ(seen.size(), 31u);  // 3200 draws reach every character
    // Two messages under one key must not share a nonce, as the same key stream would cover both.
    EXPECT_NE(relay::randomNonce(), relay::randomNonce());
}

}  // namespace
}  // namespace velm
