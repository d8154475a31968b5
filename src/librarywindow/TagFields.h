// The ten editable tags of a track as texts, shared by the tag editor, the batch completion and the
// album lookup: their order and labels, reading and writing one field, a one-line summary of what
// differs between two records, and file names as display text. Pure functions; any thread.
#pragma once

#include <array>
#include <filesystem>
#include <string>

#include "library/TrackTags.h"

namespace velm::tagui {

inline constexpr int kFieldCount = 10;

// German source texts; index 7 and 9 ("von") read as the second half of "Track 3 von 12".
inline constexpr std::array<const char*, kFieldCount> kLabels = {
    "Titel", "Interpret", "Album", "Albuminterpret", "Jahr", "Genre", "Track", "von", "Disc", "von"};

// Texts as they are; numbers as plain decimals, empty when 0 or less.
std::string getField(const TrackTags& tags, int index);

// Texts unchanged (empty clears); numbers read like atoi, saturating, then clamped to 0..9999.
void setField(TrackTags& tags, int index, const std::string& text);

// The translated labels of the differing fields, comma-separated ("Track" and "Disc" once for a
// number and its total), then "Cover" when `coverChanges`; empty when nothing differs.
std::string changeSummary(const TrackTags& before, const TrackTags& after, bool coverChanges);

// A path as display text: its bytes (UTF-8 on this platform), invalid sequences replaced.
std::string utf8(const std::filesystem::path& path);

}  // namespace velm::tagui
