// The country and genre picker of the radio pages: a combo box of the station directory's entries with
// a filter field on top, shared by the music panel's radio tab and the library window.
#pragma once

#include "radio/RadioDirectory.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velm::ui {

// The combo `id` (width in pixels) with an entry for all (`allLabel`, value empty) and one per entry
// (value = its code). `filter` (of `filterSize` bytes) holds the typed filter; with `freeText` the
// trimmed filter text itself can be taken, lower-cased. True in the frame `value` changed.
bool directoryCombo(const char* id, const char* allLabel, const std::vector<DirectoryEntry>& entries,
                    std::string& value, float width, char* filter, std::size_t filterSize, bool freeText);

// The text with ASCII A-Z made small (other bytes unchanged).
std::string lowerAscii(std::string_view text);

// The combo's closed text: the all label, else the value, else the name of the last entry with that code.
std::string directoryPreview(const char* allLabel, const std::vector<DirectoryEntry>& entries,
                             const std::string& value);

// An entry's label "name  (count)##code" (without the count when it is 0), and the free-text entry's
// label; both cut to 160 bytes at a character boundary.
std::string directoryEntryLabel(const DirectoryEntry& entry);
std::string freeTextLabel(std::string_view typed);

}  // namespace velm::ui
