#include "online/LookupQuery.h"

#include <algorithm>
#include <string_view>

#include "core/Text.h"

namespace velm {
namespace {

constexpr std::size_t kMaxTrackDigits = 3;
constexpr std::string_view kArtistTitleSeparator = " - ";
constexpr std::size_t kMinSplitLength = 3;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNumberSeparator(char c) { return c == ' ' || c == '-' || c == '.'; }

// "07 - Song", "01. Intro", "3-Song": one to three digits and a separator begin a track number; a
// year ("1999", "2001 A Space Odyssey") or a name made only of digits is left alone.
std::string_view withoutTrackNumber(std::string_view name) {
    const std::size_t digits = static_cast<std::size_t>(std::find_if_not(name.begin(), name.end(), isDigit) - name.begin());
    if (digits == 0 || digits > kMaxTrackDigits || digits == name.size() || !isNumberSeparator(name[digits])) return name;
    std::size_t rest = digits;
    while (rest < name.size() && isNumberSeparator(name[rest])) ++rest;
    return name.substr(rest);
}

}  // namespace

LookupQuery queryFromTrack(const TrackTags& tags, const std::filesystem::path& file) {
    LookupQuery query{tags.artist, tags.title, tags.album, tags.duration};
    if (!query.artist.empty() && !query.title.empty()) return query;

    std::string stem = file.stem().string();  // the platform's paths are UTF-8 bytes
    std::replace(stem.begin(), stem.end(), '_', ' ');
    const std::string_view name = withoutTrackNumber(text::trim(stem));
    const std::size_t separator = name.find(kArtistTitleSeparator);
    if (name.size() >= kMinSplitLength && separator != std::string_view::npos) {
        if (query.artist.empty()) query.artist = std::string(text::trim(name.substr(0, separator)));
        if (query.title.empty()) query.title = std::string(text::trim(name.substr(separator + kArtistTitleSeparator.size())));
        return query;
    }
    if (query.title.empty()) query.title = std::string(name);
    return query;
}

}  // namespace velm
