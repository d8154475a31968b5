// The play queue of the built-in player: tracks in list order, the current one, repeat and shuffle
// with its play order, and the queue file "playlist.m3u8". UI thread only; no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "playback/Track.h"

namespace velm {

class Playlist {
public:
    // The extension test of everything that takes audio files: only the name counts, ASCII case ignored.
    static bool isSupportedAudio(const std::filesystem::path& path);
    // ".mp3", ".flac", ".wav", ".ogg", ".oga", ".opus", ".m4a", ".aac", ".mp4", in this order.
    static std::span<const std::string_view> audioExtensions();

    // Appends the supported files among `paths`; a folder adds its audio files (recursively, sorted by
    // path) as one block where it stood. Paths are stored absolute and normalised (paths::absoluteNormal).
    // Tags are read on the calling thread when `readTags` is set. Returns how many tracks were added;
    // `current` stays.
    std::size_t addPaths(const std::vector<std::filesystem::path>& paths, bool readTags);
    void addTracks(std::vector<Track> added);
    // Makes `order` the list order, or with shuffle on the shuffled order with the current track first.
    void rebuildOrder();
    // Moves the track at `from` so that it ends up at `to`; `current` follows its track.
    void move(std::size_t from, std::size_t to);
    // Seed 0 draws a random seed; the seed is stored also when shuffle goes off.
    void setShuffle(bool on, std::uint32_t seed);

    // The path lines of a queue file: trimmed, without comments, blank lines and lines holding a NUL;
    // a "file:" URL (how a name with a line break is written) gives its path.
    static std::vector<std::filesystem::path> pathLines(std::string_view text);
    // The file a path line of a list file in `listFolder` names: an absolute path as it stands, a
    // relative one from the list's folder. Lists of earlier versions held paths relative to the
    // working folder of the run that wrote them: such a path is taken from there when only it exists.
    static std::filesystem::path entryPath(const std::filesystem::path& line, const std::filesystem::path& listFolder);

    // Writes the queue as M3U (title lines and paths in list order), replacing the file whole. A name a
    // line cannot hold is written as a "file:" URL (a relative one is left out, with a log line). False
    // without writing for a file that could neither be read nor set aside (storeProtected).
    bool save(const std::filesystem::path& path) const;
    // Replaces the queue by the existing paths of the file (relative ones from the file's folder, see
    // entryPath), tags read again; false (queue unchanged) when the file cannot be opened. A file that
    // is there but cannot be read is set aside ("<path>.bad", later ones numbered: setStoreAside).
    bool load(const std::filesystem::path& path);

    int repeat = 0;                      // 0 off, 1 all, 2 one
    std::vector<Track> tracks;           // the queue in list order
    std::optional<std::size_t> current;  // index of the track that plays or played last
    bool shuffle = false;
    std::uint32_t seed = 1;              // of the shuffled order
    std::vector<std::size_t> order;      // play order: a permutation of the track indices
};

}  // namespace velm
