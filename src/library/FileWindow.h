// A bounded view of a file for the tag walks: serves small reads from one buffer and refills it at
// the asked offset, so headers can be walked while large bodies (pictures) are skipped unread.
#pragma once

#include <cstdint>
#include <fstream>

#include "library/TagBytes.h"

namespace velm {

class FileWindow {
public:
    // `size` bounds every view: the file size, or the length of what may be read. A view outside the
    // buffer refills it with at least `refill` bytes.
    FileWindow(std::ifstream& in, std::uint64_t size, std::uint64_t refill = 4096);

    // Up to `length` bytes at `offset` (fewer at the bound); valid until the next call.
    ByteSpan view(std::uint64_t offset, std::uint64_t length);

    // A copy of up to `length` bytes at `offset`.
    Bytes copy(std::uint64_t offset, std::uint64_t length);

    std::uint64_t size() const { return size_; }

private:
    std::ifstream& in_;
    std::uint64_t size_ = 0;    // the bound of every view
    std::uint64_t refill_ = 0;  // the least a refill reads
    std::uint64_t start_ = 0;   // file offset of buffer_[0]
    ReadBytes buffer_;          // the bytes last read
};

}  // namespace velm
