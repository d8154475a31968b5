// Reading a whole small file safely: only a regular file is opened (a FIFO would block, a device
// such as /dev/zero never ends), never more than a given size is read, and a failure is returned as
// a reason instead of an exception from the stream library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace velm {

enum class FileReadStatus {
    Ok,
    Missing,     // nothing at that path
    NotRegular,  // a folder, FIFO, socket or device (also behind a link)
    TooLarge,    // more than the allowed bytes
    Failed,      // the system refused to open or read it
};

struct FileContent {
    FileReadStatus status = FileReadStatus::Failed;
    std::string bytes;     // the whole file when status is Ok, else empty
    int systemError = 0;   // errno of a Failed or Missing read
    std::uintmax_t skipped = 0;  // bytes readRegularFileEnds left out after the head

    bool ok() const { return status == FileReadStatus::Ok; }
};

// The whole content of the regular file at path (links followed), at most maxBytes long.
FileContent readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

// The same for a file that may have grown too large but whose newest lines still count: a file of
// more than headBytes + tailBytes is not refused, `bytes` then holds its first headBytes and its last
// tailBytes, and `skipped` tells how many bytes between them were left out.
FileContent readRegularFileEnds(const std::filesystem::path& path, std::size_t headBytes, std::size_t tailBytes);

// Why a read failed, as a short German text for the log ("keine normale Datei", the system's text).
std::string describeReadFailure(const FileContent& content, std::size_t maxBytes);

}  // namespace velm
