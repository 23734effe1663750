// The mixed-radix transform used by DoFFT and the resampler.
#pragma once

#include <cstdint>

namespace zembra::numeric {

// Transforms, in place, the n-point sequences along one dimension (see DoFFT).
// stride is the element distance in both arrays, sign the exponent's sign.
// Arguments are checked by the caller.
void MixedRadixFft(double* re, double* im, std::int64_t ntot, std::int64_t n, std::int64_t nspan, std::int64_t stride,
                   int sign);

// Lengths from n on that have a factor pair are taken in tiles (n <= 0:
// the usual length); drops the kept tables so that the next calls follow
// it. For tests that take the tiles with shorter lengths, or none.
void SetTiledFrom(std::int64_t n);

// With false, every length is transformed by the baseline kernels even on a
// processor with wide vectors (true: the kernels the processor allows);
// drops the kept tables. For tests of the baseline kernels on any machine.
void SetWideKernelsAllowed(bool allowed);

} // namespace zembra::numeric
