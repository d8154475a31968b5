// What the recording lookup searches for one audio file: artist, title, album and length, taken from
// the file's tags and, where the tags lack artist or title, from its file name. Pure; any thread.
#pragma once

#include <filesystem>
#include <string>

#include "library/TrackTags.h"

namespace velm {

struct LookupQuery {
    std::string artist;     // may be empty
    std::string title;      // empty: the lookup finds nothing
    std::string album;      // may be empty; used for scoring only
    double duration = 0.0;  // seconds, 0 = unknown
};

// The query for a file: its tags, with an empty artist or title taken from a file name such as
// "03 - Artist - Title.mp3" (leading track number dropped, underscores read as spaces). A field the
// tags fill is never replaced; album and duration always come from the tags.
LookupQuery queryFromTrack(const TrackTags& tags, const std::filesystem::path& file);

}  // namespace velm
