// What the recording lookup, the release search and the release lookup share about MusicBrainz: the
// service addresses with their environment overrides, the one request path through the program-wide
// gate, and the rules for reading its answers (artist credits, leading numbers, voted genres, ids).
// Only a failed request or an unusable answer is logged, once, by the loading helpers below.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "core/Json.h"

namespace velm {

inline constexpr const char* kMusicBrainzVariable = "VELMORIA_MUSICBRAINZ_API";
inline constexpr const char* kCoverArtVariable = "VELMORIA_COVERART_API";
inline constexpr const char* kMusicBrainzBase = "https://musicbrainz.org";
inline constexpr const char* kCoverArtBase = "https://coverartarchive.org";
// The service's name in proposals and log lines.
inline constexpr std::string_view kMusicBrainz = "MusicBrainz";
// What one MusicBrainz answer may hold. Real answers take some 24 bytes of text a value; a search for a
// song that is on hundreds of releases lists every release of every recording and can fill the whole
// byte limit of an answer (2 MiB, about 90,000 values), so this many are taken; a hostile answer of tiny
// values costs at most what they do (bench/app/HostileAnswerBench).
inline constexpr json::Limits kMusicBrainzAnswerLimits{.maxValues = 98304};

// The value of the environment variable when it is set and not empty (verbatim), else the built-in
// base. Read on every call.
std::string serviceBase(const char* variable, const char* builtIn);

// The only way to reach MusicBrainz: waits for the program-wide gate, then loads the address into
// body (at most 2 MiB). Returns the HTTP client's error text, empty on success. A cancel while
// waiting returns an empty text and an empty body without a request; callers test the flag.
std::string mbFetch(const std::string& url, std::string& body, const std::atomic<bool>& cancel);

// mbFetch that logs a failed request once; false for a failed or cancelled request (a cancel is
// not logged).
bool mbLoad(const std::string& url, std::string& body, const std::atomic<bool>& cancel);

// The display form of an artist credit: every "name" followed by its "joinphrase", trimmed. Empty for
// null or anything but an array.
std::string joinCredits(const json::Value* credits);

// The first run of digits in the text ("2005-03-01" → 2005, "A7" → 7); reading stops once the value
// passes 9999. 0 without a digit.
int leadingNumber(std::string_view text);

// The name of the element with the highest "count" above 0 (the first of equal counts) in title case
// ("synth-pop" → "Synth-Pop"); empty when there is none or the value is no array.
std::string votedGenre(const json::Value* tags);

// Whether the text has the form of a MusicBrainz id: 36 characters, hexadecimal groups of 8, 4, 4, 4
// and 12 joined by hyphens. Such an id may stand unencoded in an address.
bool isMusicBrainzId(std::string_view id);

// A count or position from an answer as a tag number: the number member's value cut to 0..9999
// (whole part), 0 when the member is absent or no number.
int tagNumber(const json::Value& object, std::string_view key);

// A number member's value as an int, saturated to the int range; `fallback` when absent or no number.
int intMember(const json::Value& object, std::string_view key, int fallback);

// A number member's value, 0 when absent or no number.
double numberMember(const json::Value& object, std::string_view key);

// The array member of that key, or null when it is absent or no array.
const json::Value* arrayMember(const json::Value& object, std::string_view key);

// A search field of a MusicBrainz query: field:"text" with the text's double quotes and backslashes
// removed (the rest kept), so nothing in a tag can change the query's form.
std::string fieldQuery(std::string_view field, std::string_view text);

// The address of a release's front cover at 500 pixels on the Cover Art Archive base.
std::string coverArtAddress(std::string_view base, std::string_view releaseId);

// The first four bytes of a date ("2004-05-17" → "2004"); empty when it is shorter.
std::string yearOf(std::string_view date);

}  // namespace velm
