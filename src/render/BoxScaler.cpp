/*
 * Shrinks a picture by averaging blocks of source pixels that arrive in runs through add, so the
 * source need not be held as a whole. The constructor maps source columns and rows to target ones,
 * add sums the channels, and flushRow turns sums into pixels. With rows in order, one row of sums
 * serves the whole picture; otherwise each target row has its own until finish. If source and
 * target sizes match, pixels are copied straight into the result.
 */
#include "render/BoxScaler.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace velm {

// A block's sum of channel values, rounded, fits 32 bits: no picture holds more than kMaxImagePixels.
static_assert(kMaxImagePixels * 255 + kMaxImagePixels / 2 <= UINT32_MAX);

namespace {

// The target index of every source index: block t covers the sources [t n / m, (t + 1) n / m), as in
// scaleToFit. `sizes` receives each block's length.
std::vector<int> blocks(int sourceCount, int targetCount, std::vector<int>& sizes) {
    std::vector<int> index(static_cast<std::size_t>(sourceCount));
    sizes.assign(static_cast<std::size_t>(targetCount), 0);
    for (int t = 0; t < targetCount; ++t) {
        // The product is taken in 64 bits as it can exceed an int. Five sources on two targets
        // give the blocks [0, 2) and [2, 5), so the sizes are 2 and 3. No block is empty while the
        // target count is at most the source count.
        const auto from = static_cast<int>(static_cast<std::int64_t>(t) * sourceCount / targetCount);
        const auto to = static_cast<int>(static_cast<std::int64_t>(t + 1) * sourceCount / targetCount);
        std::fill(index.begin() + from, index.begin() + to, t);
        sizes[static_cast<std::size_t>(t)] = to - from;
    }
    return index;
}

bool sameSize(PictureSize a, PictureSize b) {
    return a.width == b.width && a.height == b.height;
}

}  // namespace

// Scales the longer side to maxSide and rounds the other, never enlarging; a maxSide below 1 sets
// no bound. 4000 x 3000 with 1000 gives 1000 x 750. 5000 x 1 with 100 would round to a height of
// 0, which the clamp lifts to 1.
PictureSize fittedSize(int width, int height, int maxSide) {
    if (maxSide < 1 || (width <= maxSide && height <= maxSide)) return {width, height};
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    const std::size_t longest = std::max(w, h);
    const std::size_t side = static_cast<std::size_t>(maxSide);
    return {static_cast<int>(std::clamp<std::size_t>((w * side + longest / 2) / longest, 1, side)),
            static_cast<int>(std::clamp<std::size_t>((h * side + longest / 2) / longest, 1, side))};
}

// Limits each side of the target to the source, so every block has at least one pixel and flushRow
// never divides by 0.
BoxScaler::BoxScaler(PictureSize source, PictureSize target, bool rowsInOrder)
    : target_{std::min(target.width, source.width), std::min(target.height, source.height)},
      direct_(sameSize(source, target_)),
      rowsInOrder_(rowsInOrder) {
    result_.width = target_.width;
    result_.height = target_.height;
    result_.pixels.resize(static_cast<std::size_t>(target_.width) * static_cast<std::size_t>(target_.height) * 4);
    if (direct_) return;
    targetColumn_ = blocks(source.width, target_.width, columnWidth_);
    targetRow_ = blocks(source.height, target_.height, rowHeight_);
    const std::size_t sumRows = rowsInOrder ? 1 : static_cast<std::size_t>(target_.height);
    sums_.assign(static_cast<std::size_t>(target_.width) * sumRows * 4, 0);
}

// Counts the bytes the constructor allocates for a target no larger than the source. For 4000 x
// 3000 to 1000 x 750 the result takes 3,000,000 bytes; the sums take 16,000 with rows in order,
// but 12,000,000 without.
std::size_t BoxScaler::memory(PictureSize source, PictureSize target, bool rowsInOrder) {
    const std::size_t result = static_cast<std::size_t>(target.width) * static_cast<std::size_t>(target.height) * 4;
    if (sameSize(source, target)) return result;
    const std::size_t sumRows = rowsInOrder ? 1 : static_cast<std::size_t>(target.height);
    const std::size_t sums = static_cast<std::size_t>(target.width) * sumRows * 4 * sizeof(std::uint32_t);
    const std::size_t maps = static_cast<std::size_t>(source.width + source.height + target.width + target.height);
    return result + sums + maps * sizeof(int);
}

// Takes count pixels of source row y, at columns x, x + step and so on: x = 4, step = 8 and count
// = 2 fill columns 4 and 12. Nothing is checked against the source size, so the caller must stay
// inside it.
void BoxScaler::add(int y, int x, int step, const std::uint8_t* rgba, int count) {
    const std::size_t rowStart = static_cast<std::size_t>(y) * static_cast<std::size_t>(target_.width);
    if (direct_) {
        for (int i = 0; i < count; ++i) {
            const std::size_t at = (rowStart + static_cast<std::size_t>(x + i * step)) * 4;
            std::memcpy(result_.pixels.data() + at, rgba + static_cast<std::size_t>(i) * 4, 4);
        }
        return;
    }
    const int row = targetRow_[static_cast<std::size_t>(y)];
    // A new target row means that the open one is complete. Going back to a flushed row would
    // overwrite its averages with those of the late pixels alone.
    if (rowsInOrder_ && row != openRow_) {
        flushRow();
        openRow_ = row;
    }
    std::uint32_t* sums = sums_.data() + (rowsInOrder_ ? 0 : static_cast<std::size_t>(row) *
                                                               static_cast<std::size_t>(target_.width) * 4);
    for (int i = 0; i < count; ++i) {
        std::uint32_t* sum = sums + static_cast<std::size_t>(targetColumn_[static_cast<std::size_t>(x + i * step)]) * 4;
        const std::uint8_t* pixel = rgba + static_cast<std::size_t>(i) * 4;
        for (int c = 0; c < 4; ++c) sum[c] += pixel[c];
    }
}

// Writes the averages of the sums of target row openRow_ (the first sums in order, else its own).
void BoxScaler::flushRow() {
    const std::size_t width = static_cast<std::size_t>(target_.width);
    const std::size_t row = static_cast<std::size_t>(openRow_);
    std::uint32_t* sums = sums_.data() + (rowsInOrder_ ? 0 : row * width * 4);
    std::uint8_t* out = result_.pixels.data() + row * width * 4;
    const auto height = static_cast<std::uint32_t>(rowHeight_[row]);
    for (std::size_t x = 0; x < width; ++x) {
        // This is the block's full area, not a tally of added pixels, so each source pixel must be
        // added exactly once for a true average.
        const std::uint32_t count = static_cast<std::uint32_t>(columnWidth_[x]) * height;
        for (std::size_t c = 0; c < 4; ++c) {
            std::uint32_t& sum = sums[x * 4 + c];
            // Half the count is added to round to nearest: a sum of 1000 over 6 pixels gives 1003
            // / 6 = 167.
            out[x * 4 + c] = static_cast<std::uint8_t>((sum + count / 2) / count);
            // With rows in order, the next target row uses the same sums and must start from 0.
            sum = 0;
        }
    }
}

DecodedImage BoxScaler::finish() {
    if (!direct_) {
        if (rowsInOrder_) {
            // No later row follows to flush the last one, so it is written here.
            flushRow();
        } else {
            for (openRow_ = 0; openRow_ < target_.height; ++openRow_) flushRow();
        }
    }
    // The pixels leave the scaler here, so neither add nor finish may be called afterwards.
    return std::move(result_);
}

}  // namespace velm
