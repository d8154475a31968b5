// Small sums over blocks of samples shared by the analysers and the frame analysis.
#pragma once

#include <span>

namespace velm {

// Sum of the squared samples in double precision (each square is exact there).
double sumOfSquares(std::span<const float> samples);

// Root-mean-square level of the samples; 0 for an empty block.
float rootMeanSquare(std::span<const float> samples);

}  // namespace velm
