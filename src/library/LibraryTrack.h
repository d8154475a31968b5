// One entry of the music library: an audio file with its tags, its identity on disk, its play
// statistics and its measured normalisation gain.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "library/TrackTags.h"

namespace velm {

struct LibraryTrack {
    std::filesystem::path path;        // the key of the entry
    TrackTags tags;
    std::int64_t mtime = 0;            // ns since 1970, compared for equality only; 0 forces a re-read
    std::uint64_t size = 0;            // bytes
    double added = 0;                  // Unix seconds when a scan first found the file
    std::int32_t playCount = 0;
    double lastPlayed = 0;             // Unix seconds; 0 = never
    std::optional<float> measuredGain;  // dB from loudness measuring; absent = not measured

    // The title tag, else the file name without its last extension.
    std::string displayTitle() const;

    bool operator==(const LibraryTrack&) const = default;
};

}  // namespace velm
