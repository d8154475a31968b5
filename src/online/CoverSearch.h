// A cover for a song that comes without a picture (radio titles, other players' songs): the first
// iTunes Search hit whose artist fits, its artwork enlarged to 600 x 600. Blocking; any thread; no
// state; only an unusable answer is logged. Every failure gives an empty result.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Json.h"
#include "online/WebDocument.h"

namespace velm {

// What an iTunes Search answer may hold: a real one of 8 or 10 songs has some 400 values.
inline constexpr json::Limits kItunesAnswerLimits{.maxValues = 2048};
inline constexpr std::string_view kItunes = "iTunes";

// The encoded picture as the service delivers it (the caller decodes it), or nothing.
std::vector<std::uint8_t> fetchCoverOnline(const std::string& artist, const std::string& title,
                                           const std::atomic<bool>& cancel);

namespace detail {

// The built-in address of the iTunes Search API.
const WebEndpoint& coverSearchService();

// An iTunes artwork address at 600 x 600 pixels: the last "100x100" in it becomes "600x600".
std::string enlargedArtwork(std::string address);

// fetchCoverOnline against the given search service.
std::vector<std::uint8_t> fetchCoverOnlineAt(const WebEndpoint& service, const std::string& artist,
                                             const std::string& title, const std::atomic<bool>& cancel);

}  // namespace detail
}  // namespace velm
