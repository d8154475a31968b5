// The update manifest: what the publisher offers, per platform the files of the install folder with
// their hashes, downloads and patches. Parsed only after its signature has been verified, and
// validated so that no entry names a file outside the install folder or a download outside HTTPS.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velm::update {

struct PatchEntry {
    std::string from;  // SHA-512 of the installed file the patch applies to
    std::string url;
    std::uint64_t size = 0;  // bytes of the patch download
};

struct FileEntry {
    std::string path;  // relative to the install folder, '/' separated
    std::uint64_t size = 0;  // unpacked bytes
    std::string sha512;  // of the unpacked file, lower-case hex
    std::string url;  // the compressed full file
    std::uint64_t packed = 0;  // bytes of the compressed download
    bool exec = false;  // installed with permissions 0755
    std::vector<PatchEntry> patches;
};

struct PlatformEntry {
    std::string download;  // page for a manual download
    std::vector<FileEntry> files;
};

struct Manifest {
    int schema = 0;
    std::string version;
    std::string date;
    std::string page;
    std::string changelog;
    std::vector<std::pair<std::string, PlatformEntry>> platforms;  // document order, duplicates kept
};

// The manifest of a JSON text, or nothing with the reason in *error (German, may be null).
std::optional<Manifest> parseManifest(std::string_view text, std::string* error);

// The first platform entry of that name, or null.
const PlatformEntry* findPlatform(const Manifest& manifest, std::string_view name);

// A relative path of 1..260 bytes of ASCII letters, digits, space, '.', '-', '_' in non-empty segments
// other than "." and "..".
bool isSafeRelativePath(std::string_view path);

// A download reference the updater follows: an https address, or a safe relative path below the
// manifest's folder (no other scheme, no "..", no leading '/').
bool isAcceptedReference(std::string_view ref);

// An https reference as it is, or a safe relative reference in the folder of the base address;
// empty when refused.
std::string resolveUrl(std::string_view base, std::string_view ref);

}  // namespace velm::update
