/*
 * Reduces tag text to plain lower-case words and ranks, lists or groups library tracks by
 * comparing those folded forms. Query and tags pass through the same foldInto, so equality, prefix
 * and word tests are ordinary string comparisons. searchTracks scores tracks word by word with
 * reusable Folded buffers, while the listing functions select by folded name and sort by folded
 * keys. Results are indices into the caller's track vector, or records whose cover is such an
 * index, so they mean something only together with that same vector. No state is kept between
 * calls.
 */
#include "remote/LibrarySearch.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <tuple>

namespace velm::remote {
namespace {

// Base letters of U+00C0..U+00FF; the two spaces (multiplication and division sign) separate words.
constexpr std::string_view kLatin1Letters = "aaaaaaaceeeeiiiidnooooo ouuuuytsaaaaaaaceeeeiiiidnooooo ouuuuyty";
// Base letters of Latin Extended-A, U+0100..U+017F.
constexpr std::string_view kExtendedALetters =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiiiijjkkkllllllllllnnnnnnnnnoooooooorrrrrrssssssssttttttuuuuuuu"
    "uuuuuwwyyyzzzzzzs";
// foldInto indexes both tables with the code point minus the block's start, so a table that is one
// letter short would shift letters or be read past its end.
static_assert(kLatin1Letters.size() == 0x40);
static_assert(kExtendedALetters.size() == 0x80);

// A word scores the full weight at a word start, half inside a word and a third in the compact
// form. Keep each weight at 3 or more: 2 / 3 is 0, which searchTracks takes for "word not found".
constexpr int kTitleWeight = 30;
constexpr int kArtistWeight = 24;
constexpr int kAlbumArtistWeight = 20;
constexpr int kAlbumWeight = 12;
constexpr int kGenreWeight = 6;
constexpr int kTitleEqualBonus = 60;
constexpr int kTitlePrefixBonus = 25;
constexpr int kArtistBonus = 30;

// The folded forms of one tag value. `plain` is made at once; `expanded` (which differs only when the
// text has umlauts, so never for ASCII text) and `compact` are made the first time a match needs them.
struct Folded {
    std::string plain;
    std::string expanded;
    std::string compact;
    // A view of the text given to fold(), not a copy. That text must stay alive and unchanged
    // until the next fold(), because expandedForm() reads it late.
    std::string_view source;
    bool ascii = true;
    bool hasExpanded = false;
    bool hasCompact = false;

    const std::string& expandedForm();
    const std::string& compactForm();
};

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Adds a word break only after a letter or digit, so runs of punctuation give one space and the
// text never starts with one. splitWords and the equality tests rely on this form.
void separate(std::string& out) {
    if (!out.empty() && out.back() != ' ') out.push_back(' ');
}

// Appends the folded form of text to out (which the caller has emptied), reusing its storage.
void foldInto(std::string& out, std::string_view text, bool expandUmlauts) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Number of continuation bytes the lead byte announces: 0xC3 gives 1, 0xE2 gives 2, 0xF0
        // gives 3. A stray continuation byte gives 0 and later counts as a separator, unless it is
        // 0xB4.
        std::size_t extra = lead > 0xEF ? 3 : lead > 0xDF ? 2 : lead >= 0xC0 ? 1 : 0;
        std::uint32_t code = lead;
        if (extra > 0) {
            // The sequence must lie wholly inside the text before its bytes are read. A Latin-1
            // "caf\xE9" ends right after a lead byte that announces two more, so 0xE9 is taken
            // alone and still folds to "e".
            bool complete = i + extra < text.size();
            for (std::size_t k = 1; complete && k <= extra; ++k) complete = continuation(static_cast<unsigned char>(text[i + k]));
            if (complete) {
                // The mask keeps the payload bits of the lead byte. For the bytes C3 A9: 0xC3 &
                // 0x1F is 3, and 3 << 6 | 0x29 is 0xE9, which the Latin-1 table turns into "e".
                code = lead & (0x3F >> extra);
                for (std::size_t k = 1; k <= extra; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            } else {
                extra = 0;  // the lead byte alone, read as Latin-1
            }
        }
        const std::string_view bytes = text.substr(i, extra + 1);
        i += extra + 1;

        if (code >= 'A' && code <= 'Z') {
            out.push_back(static_cast<char>(code - 'A' + 'a'));
        } else if ((code >= 'a' && code <= 'z') || (code >= '0' && code <= '9')) {
            out.push_back(static_cast<char>(code));
        } else if (code == 0x27 || code == 0x60 || code == 0xB4 || code == 0x2018 || code == 0x2019) {
            // apostrophes join the letters around them
        } else if (code == '&') {
            // "R&B" and "R & B" both become "r and b". The space after "and" is written at once;
            // separate() does not double it, and the trim at the end removes it if nothing
            // follows.
            separate(out);
            out += "and ";
        } else if (code < 0xC0 || (code >= 0x2000 && code <= 0x206F)) {
            // Must come after the letters, digits, apostrophes and "&", which also lie below 0xC0.
            // What is left there, and U+2000 to U+206F, with its dashes and typographic quotes,
            // ends a word.
            separate(out);
        } else if (code == 0xC4 || code == 0xE4) {
            // The umlaut, ligature and sharp s branches stand before the table lookups, because a
            // table can give only one letter per character and knows nothing of expandUmlauts.
            out += expandUmlauts ? "ae" : "a";
        } else if (code == 0xD6 || code == 0xF6) {
            out += expandUmlauts ? "oe" : "o";
        } else if (code == 0xDC || code == 0xFC) {
            out += expandUmlauts ? "ue" : "u";
        } else if (code == 0xC6 || code == 0xE6) {
            out += "ae";
        } else if (code == 0x152 || code == 0x153) {
            out += "oe";
        } else if (code == 0xDF) {
            out += "ss";
        } else if (code < 0x100) {
            const char letter = kLatin1Letters[code - 0xC0];
            if (letter == ' ') separate(out);
            else out.push_back(letter);
        } else if (code < 0x180) {
            out.push_back(kExtendedALetters[code - 0x100]);
        } else {
            // Other scripts are copied byte for byte, without case folding, so they match only as
            // written.
            out += bytes;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
}

// Starts a new value in the same buffers: clear() keeps the strings' storage, and both flags must
// drop, or a match would read the forms of the previous track.
void fold(Folded& folded, std::string_view text) {
    folded.plain.clear();
    foldInto(folded.plain, text, false);
    folded.source = text;
    folded.ascii = std::none_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
    folded.hasExpanded = false;
    folded.hasCompact = false;
}

const std::string& Folded::expandedForm() {
    // Pure ASCII has no umlauts, so both forms are equal and the second folding is saved.
    if (ascii) return plain;
    if (!hasExpanded) {
        expanded.clear();
        foldInto(expanded, source, true);
        hasExpanded = true;
    }
    return expanded;
}

const std::string& Folded::compactForm() {
    if (!hasCompact) {
        compact.clear();
        // Built from plain, so "AC/DC", folded to "ac dc", becomes "acdc" and is found by a query
        // typed without the slash.
        for (const char ch : plain)
            if (ch != ' ') compact.push_back(ch);
        hasCompact = true;
    }
    return compact;
}

std::string folded(std::string_view text) {
    std::string out;
    foldInto(out, text, false);
    return out;
}

// The display title without building a string: the title tag, else the file name without its last
// extension (as LibraryTrack::displayTitle).
std::string_view titleOf(const LibraryTrack& track) {
    // The view points into the track's own tag or path, so it holds only as long as the track
    // does.
    if (!track.tags.title.empty()) return track.tags.title;
    std::string_view name = track.path.native();
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const std::size_t dot = name.rfind('.');
    // "live/song.take2.flac" gives "song.take2". A leading dot is no extension, so ".hidden" keeps
    // its name, as does "..".
    if (dot != std::string_view::npos && dot > 0 && name != "..") name = name.substr(0, dot);
    return name;
}

const std::string& artistOrAlbumArtist(const LibraryTrack& track) {
    return track.tags.albumArtist.empty() ? track.tags.artist : track.tags.albumArtist;
}

int bestOccurrence(std::string_view text, std::string_view word, int weight) {
    int best = 0;
    // Looks on after a hit inside a word, since a later one may start a word: for "art" in "heart
    // art" with weight 30, the hit at 2 gives 15 and the one at 6 gives 30. The word must not be
    // empty.
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const bool wordStart = at == 0 || text[at - 1] == ' ';
        best = std::max(best, wordStart ? weight : weight / 2);
        if (best >= weight) break;
    }
    return best;
}

int matchScore(Folded& field, std::string_view word, int weight) {
    if (word.empty() || field.plain.empty()) return 0;
    int best = bestOccurrence(field.plain, word, weight);
    // Only worth trying when plain gave less than full weight. The word "bjoerk" misses the plain
    // "bjork" of "Björk" but finds its expanded form.
    if (best < weight && !field.ascii) best = std::max(best, bestOccurrence(field.expandedForm(), word, weight));
    if (best > 0) return best;
    // Last resort, reached only when the spaced forms hold no match, so a hit across word breaks
    // ranks below a direct one in the same field.
    return field.compactForm().find(word) != std::string::npos ? weight / 3 : 0;
}

using OrderKey = std::tuple<std::string, std::string, int, int, std::string>;

// Tie-break order: artist, album, disc, track number, title. Building it folds three texts, so
// searchTracks makes it once per contender and not inside the comparison.
OrderKey orderKey(const LibraryTrack& track) {
    return {folded(artistOrAlbumArtist(track)), folded(track.tags.album), track.tags.disc, track.tags.track,
            folded(titleOf(track))};
}

// name must be folded already and not empty: an empty name would equal the missing tag of each
// track that lacks an artist or album artist.
bool sameArtist(const LibraryTrack& track, const std::string& name) {
    return folded(track.tags.artist) == name || folded(track.tags.albumArtist) == name;
}

// An empty std::function throws when called, so it is tested first and lets the track through.
bool admitted(const TrackFilter& filter, const LibraryTrack& track) { return !filter || filter(track); }

// The words are views into text, so the folded query has to outlive them; searchTracks keeps it in
// joined.
std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        if (space != 0) words.push_back(text.substr(0, space));
        if (space == std::string_view::npos) break;
        text.remove_prefix(space + 1);
    }
    return words;
}

struct Hit {
    std::size_t index = 0;
    int score = 0;
};

template <typename Info>
void setCover(Info& info, const LibraryTrack& track, std::size_t index) {
    // The first admitted track with a cover wins. The value -1 marks "none yet", and later tracks
    // leave a found index alone.
    if (info.cover == static_cast<std::size_t>(-1) && track.tags.hasCover) info.cover = index;
}

}  // namespace

std::string foldForSearch(std::string_view text, bool expandUmlauts) {
    std::string out;
    foldInto(out, text, expandUmlauts);
    return out;
}

std::vector<std::size_t> searchTracks(const std::vector<LibraryTrack>& tracks, std::string_view query,
                                      std::size_t limit, const TrackFilter& filter) {
    const std::string joined = folded(query);
    const std::vector<std::string_view> words = splitWords(joined);
    // A query of nothing but punctuation folds to no words and finds nothing, where an empty word
    // list would otherwise let every track through.
    if (words.empty()) return {};

    // One set of buffers for the whole pass: folding a track allocates nothing once they have grown.
    std::array<Folded, 5> fields;
    // Same order as the fields filled below: title, artist, album artist, album, genre.
    constexpr std::array<int, 5> kWeights = {kTitleWeight, kArtistWeight, kAlbumArtistWeight, kAlbumWeight,
                                             kGenreWeight};
    std::vector<Hit> hits;
    for (std::size_t index = 0; index < tracks.size(); ++index) {
        const LibraryTrack& track = tracks[index];
        if (!admitted(filter, track)) continue;
        fold(fields[0], titleOf(track));
        fold(fields[1], track.tags.artist);
        fold(fields[2], track.tags.albumArtist);
        fold(fields[3], track.tags.album);
        fold(fields[4], track.tags.genre);
        int score = 0;
        bool dropped = false;
        for (const std::string_view word : words) {
            int best = 0;
            // Each word counts once, in its best field, but every word has to be found in some
            // field. "queen bohemian" scores 24 + 30 = 54 when the artist is Queen and the title
            // starts with Bohemian.
            for (std::size_t f = 0; f < fields.size(); ++f) best = std::max(best, matchScore(fields[f], word, kWeights[f]));
            if (best == 0) {
                dropped = true;
                break;
            }
            score += best;
        }
        if (dropped) continue;
        const std::string& title = fields[0].plain;
        // For "hello", the title "Hello" gets 30 + 60 = 90, "Hello Again" 30 + 25 = 55 and
        // "Othello" 15. The artist bonus comes on top, so a whole name lifts that artist's tracks.
        if (title == joined) score += kTitleEqualBonus;
        else if (title.starts_with(joined)) score += kTitlePrefixBonus;
        if (fields[1].plain == joined || fields[2].plain == joined) score += kArtistBonus;
        hits.push_back({index, score});
    }
    // Only the hits that can reach the first `limit` places need their tie-break key: sort by score,
    // then order every hit scoring at least the last admitted score by (score, key), each key made once.
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
    const std::size_t kept = std::min(hits.size(), limit);
    // Also covers a limit of 0; without this return hits[kept - 1] would wrap around and read
    // outside the vector.
    if (kept == 0) return {};
    const int lowest = hits[kept - 1].score;
    // With limit 2 and scores 90, 55, 55, 30 the lowest admitted score is 55, so three hits
    // contend and their keys decide which 55 stays. There are never fewer contenders than kept.
    const auto contenders = static_cast<std::size_t>(
        std::find_if(hits.begin(), hits.end(), [lowest](const Hit& hit) { return hit.score < lowest; }) - hits.begin());
    std::vector<std::pair<OrderKey, std::size_t>> ranked;
    ranked.reserve(contenders);
    for (std::size_t i = 0; i < contenders; ++i) ranked.emplace_back(orderKey(tracks[hits[i].index]), i);
    std::sort(ranked.begin(), ranked.end(), [&hits](const auto& a, const auto& b) {
        const int scoreA = hits[a.second].score;
        const int scoreB = hits[b.second].score;
        if (scoreA != scoreB) return scoreA > scoreB;
        return a.first < b.first;
    });
    std::vector<std::size_t> result;
    result.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) result.push_back(hits[ranked[i].second].index);
    return result;
}

std::vector<std::size_t> artistTracks(const std::vector<LibraryTrack>& tracks, std::string_view artist,
                                      std::size_t limit, const TrackFilter& filter) {
    const std::string name = folded(artist);
    if (name.empty()) return {};
    std::vector<std::size_t> result;
    for (std::size_t index = 0; index < tracks.size(); ++index)
        if (admitted(filter, tracks[index]) && sameArtist(tracks[index], name)) result.push_back(index);
    auto key = [&tracks](std::size_t index) {
        const TrackTags& tags = tracks[index].tags;
        return std::make_tuple(folded(tags.album), tags.disc, tags.track, folded(titleOf(tracks[index])));
    };
    std::sort(result.begin(), result.end(), [&key](std::size_t a, std::size_t b) { return key(a) < key(b); });
    // Cut only after sorting, so the limit drops the end of the list and not whichever tracks come
    // late in the library.
    if (result.size() > limit) result.resize(limit);
    return result;
}

std::vector<std::size_t> albumTracks(const std::vector<LibraryTrack>& tracks, std::string_view album,
                                     std::string_view artist, std::size_t limit, const TrackFilter& filter) {
    const std::string albumName = folded(album);
    const std::string artistName = folded(artist);
    if (albumName.empty()) return {};
    std::vector<std::size_t> result;
    for (std::size_t index = 0; index < tracks.size(); ++index) {
        const LibraryTrack& track = tracks[index];
        if (!admitted(filter, track) || folded(track.tags.album) != albumName) continue;
        // An artist that folds to nothing means any artist. Otherwise a match on artist or album
        // artist is enough, which separates albums of the same name.
        if (!artistName.empty() && !sameArtist(track, artistName)) continue;
        result.push_back(index);
    }
    auto key = [&tracks](std::size_t index) {
        const TrackTags& tags = tracks[index].tags;
        return std::make_tuple(tags.disc, tags.track, folded(titleOf(tracks[index])));
    };
    std::sort(result.begin(), result.end(), [&key](std::size_t a, std::size_t b) { return key(a) < key(b); });
    if (result.size() > limit) result.resize(limit);
    return result;
}

std::vector<ArtistInfo> topArtists(const std::vector<LibraryTrack>& tracks, std::size_t limit,
                                   const TrackFilter& filter) {
    std::map<std::string, ArtistInfo> byKey;
    for (std::size_t index = 0; index < tracks.size(); ++index) {
        const LibraryTrack& track = tracks[index];
        if (track.tags.artist.empty() || !admitted(filter, track)) continue;
        // The folded key merges spellings: "Beyoncé" and "BEYONCE" count as one artist, shown as
        // the first counted track writes it.
        ArtistInfo& info = byKey[folded(track.tags.artist)];
        if (info.name.empty()) info.name = track.tags.artist;
        setCover(info, track, index);
        ++info.count;
    }
    std::vector<std::pair<std::string, ArtistInfo>> ranked(byKey.begin(), byKey.end());
    // The map hands the artists over in key order and the sort is stable, so equal counts at the
    // limit are settled alphabetically. The second sort then puts the chosen ones back in name
    // order.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second.count > b.second.count; });
    if (ranked.size() > limit) ranked.resize(limit);
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ArtistInfo> result;
    result.reserve(ranked.size());
    for (auto& entry : ranked) result.push_back(std::move(entry.second));
    return result;
}

std::vector<AlbumInfo> topAlbums(const std::vector<LibraryTrack>& tracks, std::size_t limit,
                                 const TrackFilter& filter, std::string_view artist) {
    const std::string artistName = folded(artist);
    std::map<std::string, AlbumInfo> byKey;
    for (std::size_t index = 0; index < tracks.size(); ++index) {
        const LibraryTrack& track = tracks[index];
        if (track.tags.album.empty() || !admitted(filter, track)) continue;
        if (!artistName.empty() && !sameArtist(track, artistName)) continue;
        // Folding turns "|" into a word break, so the separator cannot occur inside either half
        // and two different pairs never share a key. Using the album artist first keeps a
        // compilation together as one album.
        AlbumInfo& info = byKey[folded(track.tags.album) + "|" + folded(artistOrAlbumArtist(track))];
        if (info.name.empty()) {
            info.name = track.tags.album;
            info.artist = artistOrAlbumArtist(track);
        }
        // Taken from the first track that has a year, which may be a later one than the track that
        // gave the name.
        if (info.year.empty()) info.year = track.tags.year;
        setCover(info, track, index);
        ++info.count;
    }
    std::vector<AlbumInfo> result;
    result.reserve(byKey.size());
    for (auto& entry : byKey) result.push_back(std::move(entry.second));
    if (artistName.empty()) {
        std::stable_sort(result.begin(), result.end(), [](const AlbumInfo& a, const AlbumInfo& b) { return a.count > b.count; });
    } else {
        std::stable_sort(result.begin(), result.end(), [](const AlbumInfo& a, const AlbumInfo& b) {
            // Albums without a year go last. Years are compared as text, which puts "1999" before
            // "2001"; equal years keep the folded name order of the map.
            if (a.year.empty() != b.year.empty()) return !a.year.empty();
            return a.year < b.year;
        });
    }
    if (result.size() > limit) result.resize(limit);
    return result;
}

}  // namespace velm::remote
