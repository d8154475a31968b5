#include "library/FileWindow.h"

#include <algorithm>

#include "library/TagReader.h"

namespace velm {

namespace {
constexpr std::uint64_t kMinRefill = 4096;  // header walks read ahead by this much
}  // namespace

FileWindow::FileWindow(std::ifstream& in, std::uint64_t size) : in_(in), size_(size) {}

ByteSpan FileWindow::view(std::uint64_t offset, std::uint64_t length) {
    if (offset >= size_) return {};
    length = std::min(length, size_ - offset);
    bool inside = offset >= start_ && offset - start_ <= buffer_.size() && buffer_.size() - (offset - start_) >= length;
    if (!inside) {
        std::uint64_t want = std::min(std::max(length, kMinRefill), size_ - offset);
        buffer_ = readRange(in_, std::int64_t(offset), want);
        start_ = offset;
    }
    return tagbytes::slice(buffer_, offset - start_, length);
}

Bytes FileWindow::copy(std::uint64_t offset, std::uint64_t length) {
    ByteSpan bytes = view(offset, length);
    return Bytes(bytes.begin(), bytes.end());
}

}  // namespace velm
