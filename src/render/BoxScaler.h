// Shrinks a picture while it is decoded, row by row: each pixel of the result is the average of the
// block of source pixels it covers, so a large picture never has to exist at full size. Rows that
// come in order need one row of sums; an interlaced picture's rows come pass by pass and need sums
// for every result row. Private to the picture decoders of the rendering core.
#pragma once

#include "render/Image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velm {

struct PictureSize {
    int width = 0;
    int height = 0;
};

// The size of a picture scaled down (keeping its shape, each side at least 1) so that neither side
// exceeds maxSide; unchanged when it fits or maxSide is below 1.
PictureSize fittedSize(int width, int height, int maxSide);

class BoxScaler {
public:
    // From source to target size (a target side larger than the source's is taken as the source's).
    BoxScaler(PictureSize source, PictureSize target, bool rowsInOrder);
    // The most bytes a scaler of these sizes holds (the result and its sums).
    static std::size_t memory(PictureSize source, PictureSize target, bool rowsInOrder);

    // Adds `count` RGBA pixels of source row y, at the columns x, x + step, x + 2 step, ...; with
    // rowsInOrder, every pixel of a row before any of the next.
    void add(int y, int x, int step, const std::uint8_t* rgba, int count);
    // The result, once every source pixel has been added.
    DecodedImage finish();

private:
    void flushRow();

    PictureSize target_;
    bool direct_;                      // the same size: pixels go straight into the result
    bool rowsInOrder_;
    std::vector<int> targetColumn_;    // per source column
    std::vector<int> targetRow_;       // per source row
    std::vector<int> columnWidth_;     // source columns per target column
    std::vector<int> rowHeight_;       // source rows per target row
    std::vector<std::uint32_t> sums_;  // RGBA sums: one target row, or all of them
    int openRow_ = 0;                  // in order: the target row being summed
    DecodedImage result_;
};

}  // namespace velm
