// The mixed-radix transform used by DoFFT and the resampler.
#pragma once

#include <cstdint>

namespace zembra::numeric {

// Transforms, in place, the n-point sequences along one dimension (see DoFFT).
// stride is the element distance in both arrays, sign the exponent's sign.
// Arguments are checked by the caller.
void MixedRadixFft(double* re, double* im, std::int64_t ntot, std::int64_t n, std::int64_t nspan, std::int64_t stride,
                   int sign);

} // namespace zembra::numeric
