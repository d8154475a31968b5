// Saving the song heard on the radio as an MP3 file with an ID3v2.4 tag: the stream's bytes of the
// current title, unchanged, behind a tag made of the stream title, the station and its genre. UI thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "radio/RadioStream.h"

namespace velm {

struct RadioSongSaveResult {
    bool ok = false;
    std::string message;  // translated text for a toast; empty when there is nothing to say
    std::string path;     // the written file; empty unless ok
};

// Writes the recording into folder (created when missing) under a name made of its title; never
// overwrites a file. album is the station name as shown, genre the station's first tag.
RadioSongSaveResult saveRadioSong(const RadioStream::Recording& song, const std::string& album,
                                  const std::string& genre, const std::filesystem::path& folder);

namespace radio {

// The first comma-separated tag of a station, or the whole text when there is no comma.
std::string firstStationTag(std::string_view tags);
// The file's base name for a stream title: unsafe characters as underscores, no trailing dots or
// spaces, at most kSongNameBytes bytes of whole UTF-8 characters, "Radio" when nothing is left.
std::string songFileBase(std::string_view artist, std::string_view title);
constexpr std::size_t kSongNameBytes = 200;

}  // namespace radio
}  // namespace velm
