// The one entry point that turns an audio file into its tags and duration: sniffs the container by
// content, reads only bounded regions and hands the tag bytes to the container readers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "library/TagBytes.h"
#include "library/TrackTags.h"

namespace velm {

// Never fails: a file that cannot be opened or is not recognised gives all-empty tags.
TrackTags readTags(const std::filesystem::path& path);

// Up to `count` bytes at `offset` (from the end when negative); shorter at the end, empty on failure.
// Memory grows with the bytes actually read, not with `count`.
ReadBytes readRange(std::ifstream& in, std::int64_t offset, std::uint64_t count);
// The same into `out`, reusing its storage.
void readRangeInto(std::ifstream& in, std::int64_t offset, std::uint64_t count, ReadBytes& out);

// Seconds from the first MPEG Layer III frame header in `audio` (Xing/Info, VBRI, else the constant
// bitrate estimate over the file size); 0 when unknown.
double mp3Duration(ByteSpan audio, std::uint64_t fileSize, std::uint64_t audioStart, bool hasId3v1);

}  // namespace velm
