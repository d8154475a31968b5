/*
 * Joins the page's text from its pieces and derives the policy from that finished text, so the
 * script hash follows each change to the page. Both strings are built on first use and then kept,
 * so the returned references stay valid until the program exits.
 */
#include "remote/WebApp.h"

#include <sodium.h>

#include <array>
#include <string_view>

namespace velm::remote {
namespace {

#include "remote/PhonePage.inc"

std::string buildPolicy() {
    const std::string& page = phonePage();
    const std::size_t open = page.find("<script>");
    // The 8 skips "<script>" itself: browsers hash exactly the text between the tags, white space
    // included.
    const std::size_t start = open == std::string::npos ? 0 : open + 8;
    const std::size_t end = page.find("</script>", start);
    const std::string_view script = std::string_view(page).substr(start, end == std::string::npos ? 0 : end - start);
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(script.data()), script.size());
    // The 32 digest bytes become 44 padded characters, plus the closing zero that ends the string
    // below.
    std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> base64{};
    sodium_bin2base64(base64.data(), base64.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
    return "default-src 'self'; style-src 'unsafe-inline'; script-src 'sha256-" + std::string(base64.data()) +
           "'; img-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'";
}

}  // namespace

const std::string& phonePage() {
    static const std::string page = std::string(kPageHead) + std::string(kPageBody) + std::string(kPageScript);
    return page;
}

const std::string& phonePagePolicy() {
    static const std::string policy = buildPolicy();
    return policy;
}

}  // namespace velm::remote
