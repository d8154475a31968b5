/*
 * Finds a cover with two requests in sequence: a song search, then the download of the picture
 * that the chosen hit names. fetchCoverOnline passes the built-in service to fetchCoverOnlineAt,
 * which does the work for whichever endpoint it is given. pictureAddress picks the hit by artist
 * alone; the title only shapes the search term. The search goes through the endpoint, gate
 * included, while the picture request takes just its time limit. Cancellation is checked again
 * between and after the requests.
 */
#include "online/CoverSearch.h"

#include <optional>

#include "core/Json.h"
#include "core/Text.h"
#include "online/RequestGate.h"

namespace velm {
namespace {

constexpr std::size_t kMaxSearchBytes = 512 * 1024;
constexpr std::size_t kMaxPictureBytes = 4 * 1024 * 1024;
constexpr std::string_view kSearchPath = "/search?media=music&entity=song&limit=8&term=";
constexpr std::string_view kSmallArtwork = "100x100";
constexpr std::string_view kLargeArtwork = "600x600";

// The artist key: ASCII letters folded, digits and every byte from 0x80 kept, the rest dropped, so
// "The Beatles" and "the-beatles" meet; non-ASCII letters are not folded.
std::string normalize(std::string_view text) {
    std::string key;
    for (char c : text) {
        // Unsigned, because where char is signed a byte from 0x80 up would be negative and fail
        // the range test.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 'A' && byte <= 'Z') {
            key += static_cast<char>(byte - 'A' + 'a');
        } else if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte >= 0x80) {
            key += c;
        }
    }
    return key;
}

// The shorter key must occur inside the longer one, so "Beatles" fits "The Beatles". Empty keys
// are refused first, since an empty string is found in every text; a name of ASCII punctuation
// alone therefore fits nothing.
bool artistFits(const std::string& wanted, const std::string& found) {
    if (wanted.empty() || found.empty()) return false;
    return wanted.size() >= found.size() ? wanted.find(found) != std::string::npos
                                         : found.find(wanted) != std::string::npos;
}

// The picture address of the first hit whose artist fits and that has artwork; empty without one.
std::string pictureAddress(const json::Value& answer, const std::string& artist) {
    const json::Value* results = answer.find("results");
    if (results == nullptr || results->type != json::Type::Array) return {};
    const std::string wanted = normalize(artist);
    for (const json::Value& hit : results->items) {
        if (hit.type != json::Type::Object) continue;
        // A hit without an artist name yields an empty key and is passed over.
        if (!artistFits(wanted, normalize(hit.stringOr("artistName", "")))) continue;
        const std::string_view artwork = hit.stringOr("artworkUrl100", "");
        if (!artwork.empty()) return detail::enlargedArtwork(std::string(artwork));
    }
    return {};
}

}  // namespace

std::vector<std::uint8_t> fetchCoverOnline(const std::string& artist, const std::string& title,
                                           const std::atomic<bool>& cancel) {
    return detail::fetchCoverOnlineAt(detail::coverSearchService(), artist, title, cancel);
}

namespace detail {

std::string enlargedArtwork(std::string address) {
    // Searches from the end because the size stands in the last part of the address. An address
    // without it is returned unchanged, and the picture is then fetched as listed.
    const std::size_t at = address.rfind(kSmallArtwork);
    if (at != std::string::npos) address.replace(at, kSmallArtwork.size(), kLargeArtwork);
    return address;
}

const WebEndpoint& coverSearchService() {
    // Built on the first call, with thread-safe initialisation, and kept until the program ends,
    // so the returned reference stays valid.
    static const WebEndpoint service{"https://itunes.apple.com", 60, &itunesSearchGate()};
    return service;
}

std::vector<std::uint8_t> fetchCoverOnlineAt(const WebEndpoint& service, const std::string& artist,
                                             const std::string& title, const std::atomic<bool>& cancel) {
    // Without an artist no hit could fit, so no request is spent on it.
    if (artist.empty() || title.empty()) return {};
    // Artist and title are joined before encoding, so they form one search term.
    const WebDocument search = fetchFromService(service, service.base + std::string(kSearchPath) + text::urlEncode(artist + " " + title),
                                                kMaxSearchBytes, cancel);
    if (!search.ok()) return {};
    const std::optional<json::Value> answer = json::parseAnswer(search.body, json::Type::Object, kItunesAnswerLimits);
    if (!answer) {
        json::logUnusableAnswer(kItunes, search.body);
        return {};
    }
    const std::string address = pictureAddress(*answer, artist);
    // The address comes from the answer; fetchWebDocument follows only http and https addresses.
    if (address.empty() || cancel) return {};
    const WebDocument picture = fetchWebDocument(address, kMaxPictureBytes, service.totalSeconds, cancel);
    // A cancel that arrives during the download discards even a complete picture.
    if (!picture.ok() || cancel) return {};
    return std::vector<std::uint8_t>(picture.body.begin(), picture.body.end());
}

}  // namespace detail
}  // namespace velm
