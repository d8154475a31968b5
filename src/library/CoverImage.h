// The cover picture of an audio file as the bytes of an image file: the picture embedded in its tags,
// or else an image beside it under one of the usual names. Nothing is decoded here.
#pragma once

#include <filesystem>

#include "library/TagBytes.h"

namespace velm {

// Empty when there is no cover. Blocking file I/O; any thread.
Bytes readCoverImage(const std::filesystem::path& path);

// Standard Base64 digits; every other character is skipped.
Bytes decodeBase64(std::string_view text);

}  // namespace velm
