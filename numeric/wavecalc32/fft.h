// The mixed-radix transform used by DoFFT and the resampler, and the real
// transforms built on it.
#pragma once

#include <cstdint>

namespace zembra::numeric {

namespace fft {
struct Plan;
}

// Transforms, in place, the n-point sequences along one dimension (see DoFFT).
// stride is the element distance in both arrays, sign the exponent's sign.
// Arguments are checked by the caller.
void MixedRadixFft(double* re, double* im, std::int64_t ntot, std::int64_t n, std::int64_t nspan, std::int64_t stride,
                   int sign);

// One contiguous sequence of plan.n points through a plan the caller has
// taken (see TakenPlan in fft_plan.h).
void MixedRadixFft(double* re, double* im, int sign, fft::Plan& plan);

// The 2n-point transform of 2n real samples x(t), given as re[i] = x(2i),
// im[i] = x(2i + 1), i < n, in arrays of n + 1 values: afterwards re[k] +
// i im[k] is twice X(k) = sum over t of x(t) exp(-pi i t k / n), k = 0 ..
// n. n >= 2. Throws std::bad_alloc when the length's tables cannot be had.
void RealForwardFft(double* re, double* im, std::int64_t n);
// The reverse: bins k = 0 .. n of a 2n-point real spectrum Y (bins 0 and n
// real) in re, im (n + 1 values), those from kept on taken as zero and not
// read, to re[i] = y(2i), im[i] = y(2i + 1) of y(t) = sum over k < 2n of
// Y(k) exp(pi i t k / n), Y(2n - k) = conj(Y(k)): 2n times the inverse real
// transform. n >= 2; throws std::bad_alloc like RealForwardFft.
void RealInverseFft(double* re, double* im, std::int64_t n, std::int64_t kept);

// Lengths from n on that have a factor pair are taken in tiles (n <= 0:
// the usual length); drops the kept tables so that the next calls follow
// it. For tests that take the tiles with shorter lengths, or none.
void SetTiledFrom(std::int64_t n);

// With false, every length is transformed by the baseline kernels even on a
// processor with wide vectors (true: the kernels the processor allows);
// drops the kept tables. For tests of the baseline kernels on any machine.
void SetWideKernelsAllowed(bool allowed);

} // namespace zembra::numeric
