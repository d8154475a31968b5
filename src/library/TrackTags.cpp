/*
 * Turns the raw text of single tag fields into the values a TrackTags record holds. Genre text is
 * resolved against the genre table, number pairs are split at the slash and gain texts are brought
 * to one decibel scale. The helpers keep no state between calls, and unusable input yields empty
 * text, zero or no value instead of an error.
 */
#include "library/TrackTags.h"

#include "core/Text.h"
#include "core/Number.h"

namespace velm {

namespace {

constexpr std::int32_t kNumberStop = 9999;  // a number stops after the digit that passes this
constexpr float kMaxReplayGain = 60.0f;
constexpr float kR128Scale = 256.0f;        // R128 gains are Q7.8 fixed point
constexpr float kR128ToReplayGain = 5.0f;   // -23 LUFS versus the -18 LUFS of ReplayGain

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool allDigits(std::string_view text) {
    for (char c : text) {
        if (!isDigit(c)) return false;
    }
    return !text.empty();
}

// Signs and letters end the number, so "12abc" gives 12 and "-3" or empty text gives 0. Stopping
// after the digit that passes 9999 caps the result at 99999, far from overflow.
std::int32_t leadingNumber(std::string_view text) {
    text = text::trim(text);
    std::int32_t value = 0;
    for (char c : text) {
        if (!isDigit(c)) break;
        value = value * 10 + (c - '0');
        if (value > kNumberStop) break;
    }
    return value;
}

// Cuts the unit off before parsing: "+3.5 dB" loses its plus, the scan stops at the space and
// "3.5" is parsed. A gain out of range is dropped, not clamped.
std::optional<float> replayGainValue(std::string_view value) {
    value = text::trim(value);
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    std::size_t n = 0;
    while (n < value.size() && (isDigit(value[n]) || value[n] == '+' || value[n] == '-' || value[n] == '.')) ++n;
    float gain = 0.0f;
    if (!parseNumber(value.substr(0, n), gain)) return std::nullopt;
    if (gain > kMaxReplayGain || gain < -kMaxReplayGain) return std::nullopt;
    return gain;
}

// Reads a whole number with an optional minus and rescales it: "-512" gives -512 / 256 + 5 = 3 dB.
// A leading plus gives none.
std::optional<float> r128Value(std::string_view value) {
    value = text::trim(value);
    bool negative = !value.empty() && value.front() == '-';
    if (negative) value.remove_prefix(1);
    if (value.empty() || !isDigit(value.front())) return std::nullopt;
    std::int64_t number = 0;
    for (char c : value) {
        if (!isDigit(c)) break;
        // Once the number reaches 2^40 further digits are skipped, so a long digit run cannot
        // overflow 64 bits.
        if (number < (std::int64_t(1) << 40)) number = number * 10 + (c - '0');
    }
    float q78 = float(negative ? -number : number);
    return q78 / kR128Scale + kR128ToReplayGain;
}

}  // namespace

// The position is the genre number, so entries must keep their order: index 17 has to stay "Rock".
const std::array<std::string_view, kGenreCount> kGenres = {
"Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", 
"Grunge", "Hip-Hop", "Jazz", "Metal", "New Age", "Oldies", 
"Other", "Pop", "R&B", "Rap", "Reggae", "Rock", 
"Techno", "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", 
"Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz-Funk", 
"Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", 
"Game", "Sound Clip", "Gospel", "Noise", "Alternative Rock", "Bass", 
"Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", 
"Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", 
"Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", 
"Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", 
"New Wave", "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", 
"Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", 
"Rock & Roll", "Hard Rock", "Folk", "Folk Rock", "National Folk", "Swing", 
"Fast Fusion", "Bebop", "Latin", "Revival", "Celtic", "Bluegrass", 
"Avant-garde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", 
"Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", 
"Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", 
"Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", 
"Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", 
"Duet", "Punk Rock", "Drum Solo", "A Cappella", "Euro-House", "Dancehall", 
"Goa", "Drum & Bass", "Club-House", "Hardcore Techno", "Terror", "Indie", 
"Britpop", "Worldbeat", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal", 
"Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa", 
"Thrash Metal", "Anime", "Jpop", "Synthpop", 
};

// "(17)" and "17" give "Rock", "(17)Hard Rock" gives "Hard Rock" and "(RX)" gives "RX". A bracket
// that is never closed leaves the text as it is.
std::string normalizeGenre(std::string_view text) {
    text = text::trim(text);
    if (text.empty()) return {};
    if (text.front() == '(') {
        std::size_t close = text.find(')');
        if (close != std::string_view::npos) {
            std::string_view after = text::trim(text.substr(close + 1));
            if (!after.empty()) return std::string(after);
            text = text.substr(1, close - 1);
            if (text.empty()) return {};
        }
    }
    if (allDigits(text)) {
        std::uint64_t index = 0;
        for (char c : text) {
            index = index * 10 + std::uint64_t(c - '0');
            // Checked after each digit, which keeps the table access in range and ends a long
            // digit run before the index can overflow; "200" gives empty text.
            if (index >= kGenreCount) return {};
        }
        return std::string(kGenres[index]);
    }
    return std::string(text);
}

void parseNumberPair(std::string_view text, std::int32_t& first, std::int32_t& second) {
    std::size_t slash = text.find('/');
    first = leadingNumber(text.substr(0, slash));
    // Without a slash `second` keeps its earlier value, so a plain track number does not wipe a
    // total read from another field.
    if (slash == std::string_view::npos) return;
    second = leadingNumber(text.substr(slash + 1));
}

// The ranking does not depend on the order of calls: a ReplayGain value overwrites what is there,
// an R128 value is taken only while the gain is unset. A value that does not parse leaves the
// earlier gain in place.
void applyGain(std::string_view key, std::string_view value, TrackTags& tags) {
    if (key == "REPLAYGAIN_TRACK_GAIN") {
        if (auto gain = replayGainValue(value)) tags.trackGain = gain;
    } else if (key == "REPLAYGAIN_ALBUM_GAIN") {
        if (auto gain = replayGainValue(value)) tags.albumGain = gain;
    } else if (key == "R128_TRACK_GAIN") {
        if (tags.trackGain) return;
        if (auto gain = r128Value(value)) tags.trackGain = gain;
    } else if (key == "R128_ALBUM_GAIN") {
        if (tags.albumGain) return;
        if (auto gain = r128Value(value)) tags.albumGain = gain;
    }
}

}  // namespace velm
