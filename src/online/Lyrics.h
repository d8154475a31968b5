// Lyrics in memory and as LRC text: the reader for side-car files, cached files and database answers,
// the writer of the cache, and how far a line has been sung. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

struct LyricWord {
    double time = 0;   // seconds from the start of the track
    std::string text;  // as written after its stamp, following space included
};

struct LyricLine {
    double time = -1;              // seconds from the start of the track; -1 in unsynced lyrics
    std::string text;              // the whole line without stamps, trimmed
    std::vector<LyricWord> words;  // empty without word stamps
};

// A default value (no lines, no flags) means "no lyrics".
struct Lyrics {
    std::vector<LyricLine> lines;  // synced: sorted by time, stable; unsynced: in text order
    bool synced = false;
    bool instrumental = false;

    // How much of line `line` has been sung at playback time `time`, 0 to 1; for filling the sung text.
    float progress(int line, double time) const;
};

// The seconds of one stamp ("01:02.50", "1:2.5", "01:02:50"), given without its brackets.
std::optional<double> parseStamp(std::string_view stamp);

// Reads LRC text: line and word stamps, the offset and instrumental tags; plain text without stamps
// becomes unsynced lines. Never fails; text that holds nothing gives empty lyrics.
Lyrics parseLrc(std::string_view text);

// The LRC text that parseLrc reads back to the same lines, times rounded to hundredths.
std::string toLrc(const Lyrics& lyrics);

}  // namespace velm
