// A new file that becomes visible only when it is complete and on disk: it is written unnamed
// (O_TMPFILE) in its final folder where the file system allows, else under a unique name created
// exclusively, and then linked or renamed into place. Whatever fails, nothing half-written is left
// under a name that anything reads.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "library/TagBytes.h"

namespace velm {

class PendingFile {
public:
    // Creates the file in `folder` with the permission bits `mode` (not narrowed by the umask).
    // `stem` begins the unique name used when the file system has no unnamed files and when the
    // file is linked just before a rename. False (errno set) when nothing could be created.
    bool create(const std::filesystem::path& folder, const std::string& stem, mode_t mode);
    ~PendingFile();

    int fd() const { return fd_; }
    // All bytes at the current position; false on the first failed write.
    bool write(ByteSpan bytes);
    // Flushes the bytes to disk; required before publish or replace.
    bool sync();
    // Gives the file the name `name` unless something already has that name (errno EEXIST then).
    bool publish(const std::filesystem::path& name);
    // Renames the file over `target` (which keeps its folder entry type: pass the resolved file).
    bool replace(const std::filesystem::path& target);

private:
    bool linkUnique();
    void discardName();

    int fd_ = -1;
    std::filesystem::path folder_;
    std::string stem_;
    std::filesystem::path named_;  // the file's current name; empty while it is unnamed
};

// Flushes the folder entry of a rename or link to disk.
void syncFolder(const std::filesystem::path& folder);

// Writes all bytes at `offset` (one positioned write, repeated only for a short write).
bool writeAllAt(int fd, ByteSpan bytes, std::uint64_t offset);

}  // namespace velm
