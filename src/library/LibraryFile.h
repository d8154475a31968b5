// The text of "library.tsv": a header line, one F line per music folder, and per track a T line with
// 19 TAB-separated cells followed by a G line with its three gains. Read leniently (damaged lines are
// skipped one by one), written byte for byte the same for the same content. Pure; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "library/LibraryTrack.h"

namespace velm {

struct LibraryFileContent {
    std::vector<std::filesystem::path> folders;
    std::vector<LibraryTrack> tracks;  // in file order
};

// Reads the whole file text. A file of another format version keeps everything but gets mtime 0 on
// every track, so the next scan reads every file again.
LibraryFileContent parseLibraryFile(std::string_view text);

// The whole file text for these folders and tracks.
std::string formatLibraryFile(const std::vector<std::filesystem::path>& folders, const std::vector<LibraryTrack>& tracks);

// TAB, LF, CR and backslash as two characters each; unescapeCell reverses it.
std::string escapeCell(std::string_view text);
std::string unescapeCell(std::string_view cell);

// A number read like stream extraction of a double from the text's start (blanks skipped, the rest
// ignored); 0 when the text does not start with a finite number.
double readLeadingNumber(std::string_view text);

// General notation with 15 significant digits in the classic locale: 2.5, 0, 1e+16.
std::string formatDouble(double value);

}  // namespace velm
