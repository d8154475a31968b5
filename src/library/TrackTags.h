// The tag record every part of the program exchanges for one audio file, the ID3v1 genre table and
// the value helpers all tag readers share (genre names, number pairs, ReplayGain and R128 gains).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velm {

struct TrackTags {
    std::string title;                  // UTF-8 like every text field
    std::string artist;
    std::string album;
    std::string albumArtist;
    std::string year;                   // four ASCII digits or empty
    std::string genre;                  // after normalizeGenre
    std::int32_t track = 0;             // 0 = none, also for the three below
    std::int32_t trackTotal = 0;
    std::int32_t disc = 0;
    std::int32_t discTotal = 0;
    bool hasCover = false;              // the file carries an embedded picture
    double duration = 0.0;              // seconds, 0 = unknown
    std::optional<float> trackGain;     // dB on the ReplayGain scale
    std::optional<float> albumGain;

    bool operator==(const TrackTags&) const = default;
};

// ID3v1 genres with the Winamp extensions, indices 0 to 147.
inline constexpr std::size_t kGenreCount = 148;
extern const std::array<std::string_view, kGenreCount> kGenres;

// Trimmed genre text; "(n)" references and plain numbers go through kGenres, "(n)Name" gives Name.
std::string normalizeGenre(std::string_view text);

// "n/m": writes `first` always and `second` only when the text holds a slash; values stop at 9999+.
void parseNumberPair(std::string_view text, std::int32_t& first, std::int32_t& second);

// ReplayGain and R128 gain keys (already upper-cased); a ReplayGain value beats an R128 one.
void applyGain(std::string_view key, std::string_view value, TrackTags& tags);

}  // namespace velm
