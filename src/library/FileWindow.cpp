/*
 * Clamps each request to the bound, answers from the buffer when that holds the whole range, and
 * otherwise reloads it from the asked offset.
 */
#include "library/FileWindow.h"

#include <algorithm>

#include "library/TagReader.h"

namespace velm {

FileWindow::FileWindow(std::ifstream& in, std::uint64_t size, std::uint64_t refill) : in_(in), size_(size), refill_(refill) {}

ByteSpan FileWindow::view(std::uint64_t offset, std::uint64_t length) {
    if (offset >= size_) return {};
    length = std::min(length, size_ - offset);
    // The order of the tests keeps the unsigned subtractions from wrapping. A range only partly
    // buffered counts as outside.
    bool inside = offset >= start_ && offset - start_ <= buffer_.size() && buffer_.size() - (offset - start_) >= length;
    if (!inside) {
        std::uint64_t want = std::min(std::max(length, refill_), size_ - offset);
        readRangeInto(in_, std::int64_t(offset), want, buffer_);
        start_ = offset;
    }
    return tagbytes::slice(buffer_, offset - start_, length);
}

Bytes FileWindow::copy(std::uint64_t offset, std::uint64_t length) {
    ByteSpan bytes = view(offset, length);
    return Bytes(bytes.begin(), bytes.end());
}

}  // namespace velm
