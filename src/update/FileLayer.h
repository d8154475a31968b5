// The file operations an installation changes the install folder with. The updater takes them through
// this layer so that tests can make one of them fail or freeze the folder as a crash would leave it
// (root ignores permissions, so a read-only folder cannot stand in for that).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

namespace velm::update {

class FileLayer {
public:
    virtual ~FileLayer() = default;

    // Replaces `to` atomically when it exists.
    virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to);
    // A second name for an existing file (a hard link).
    virtual std::error_code link(const std::filesystem::path& existing, const std::filesystem::path& name);
    // Removes a file; a missing file is no error.
    virtual std::error_code remove(const std::filesystem::path& path);
    // Creates or truncates the file and writes the bytes, flushed to the disk before it returns.
    virtual std::error_code writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
    // Whether a new file can be created in the folder: an exclusive probe of a unique name that never
    // follows a link, removed again.
    virtual bool canWriteIn(const std::filesystem::path& folder);

    // The real file system.
    static FileLayer& system();
};

}  // namespace velm::update
