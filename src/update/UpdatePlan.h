// What an installation fetches, file by file (nothing, a patch against the installed file, or the whole
// compressed file), how it fetches it, and how a downloaded zstd frame becomes the new file's bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "update/Manifest.h"

namespace velm::update {

// unpack refuses anything larger: the most an update file may be.
constexpr std::uint64_t kMaxUnpackedBytes = 268435456;

struct UpdateStep {
    const FileEntry* file = nullptr;  // valid as long as the platform entry it points into
    bool patch = false;  // a patch against the installed file, else the full compressed file
    std::string url;  // as in the manifest, not yet resolved
    std::uint64_t limit = 0;  // the most bytes the download may bring
};

// Installed file's SHA-512 for a relative path, or empty when there is none.
using LocalHash = std::function<std::string(const std::string& path)>;

// The downloads for the platform's files in their order; current files get none, and the smallest
// patch from the installed file wins when it is smaller than the full file.
std::vector<UpdateStep> planUpdate(const PlatformEntry& platform, const LocalHash& localHash);

// One single zstd frame (its header records the size, at most kMaxUnpackedBytes) into out, decoded
// after the prefix bytes for a patch. Returns an error text, empty on success; out holds bytes only
// on success.
std::string unpack(std::span<const std::uint8_t> data, std::span<const std::uint8_t> prefix,
                   std::vector<std::uint8_t>& out);

using Progress = std::function<void(std::uint64_t bytes)>;

// Fetches url (no-cache) into out, at most limit bytes. Returns an error text, empty on success;
// out keeps what arrived before a failure.
std::string download(const std::string& url, std::uint64_t limit, std::vector<std::uint8_t>& out,
                     const std::atomic<bool>& cancel, const Progress& progress);

}  // namespace velm::update
