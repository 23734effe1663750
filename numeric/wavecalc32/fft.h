// The mixed-radix transform used by DoFFT and the resampler.
#pragma once

#include <cstdint>

namespace zembra::numeric {

// Transforms, in place, the n-point sequences along one dimension (see DoFFT).
// stride is the element distance in both arrays, sign the exponent's sign.
// Arguments are checked by the caller.
void MixedRadixFft(double* re, double* im, std::int64_t ntot, std::int64_t n, std::int64_t nspan, std::int64_t stride,
                   int sign);

// Lengths from n on are split into two cache-sized factors (n <= 0: the
// usual length, 2^21); drops the kept tables so that the next calls follow it.
// For tests that take the split with shorter lengths.
void SetSplitFrom(std::int64_t n);

// Lengths from n on (below the split length) whose factors are at most 7
// are taken in tiles (n <= 0: the usual length, 4096); drops the kept
// tables. For tests that take the tiles with shorter lengths.
void SetTiledFrom(std::int64_t n);

} // namespace zembra::numeric
