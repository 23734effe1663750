// When two sample intervals are one. Header only: the program includes it as
// well as the vector library.
//
// The vector operations combine two signals sample by sample only when their
// intervals lie within kVectorIntervalTolerance (1e-9 s) of each other
// (IntervalsCombine). The calculator takes two intervals for one when they
// differ by no more than a data file's rate loses (SameSampleInterval): the
// file keeps the interval as the integer part of a four-digit mantissa and
// an exponent (50 us, held as a single just below it, is written 4999 x 1e-8
// s; 20 us is written 1999 x 1e-8 s), which costs the intervals of the 1-2-5
// time-base steps up to five parts in ten thousand. The calculator then
// hands both operands to the vector operation on one interval, the first
// operand's. Intervals further apart (two user time bases 0.2 % apart) are
// not one: combined sample by sample they would drift one sample in 500.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace zembra::numeric {

// The absolute difference within which the vector operations combine two
// intervals, in seconds.
inline constexpr double kVectorIntervalTolerance = 1e-9;

// The part of the larger interval within which the calculator takes two
// intervals for one: what a four-digit rate loses, and room for rounding each
// interval to a single.
inline constexpr double kSampleIntervalTolerance = 5e-4;
inline constexpr double kSampleIntervalRounding = 2.0 * FLT_EPSILON;

// True when the vector operations combine signals of these intervals: they
// lie within 1e-9 s of each other (false when either is NaN).
inline bool IntervalsCombine(double a, double b) { return std::fabs(a - b) <= kVectorIntervalTolerance; }

// The power of ten 10^k (0 <= k <= 15) that brings a finite positive
// interval to at least 1; 0 for an interval that is not finite and positive
// or is still below 1 after 15 steps (below 1e-15 s).
inline double IntervalScale(double interval) {
    if (!(std::isfinite(interval) && interval > 0)) return 0;
    double scale = 1.0;
    for (int k = 0; interval * scale < 1.0; ++k) {
        if (k == 15) return 0;
        scale *= 10.0;
    }
    return scale;
}

// True when the calculator takes the two intervals for one: equal, or both
// finite and positive and within kSampleIntervalTolerance (with the
// rounding's room) of the larger.
inline bool SameSampleInterval(double a, double b) {
    if (a == b) return true;
    if (!(std::isfinite(a) && a > 0 && std::isfinite(b) && b > 0)) return false;
    return std::fabs(a - b) <= (kSampleIntervalTolerance + kSampleIntervalRounding) * std::max(a, b);
}

} // namespace zembra::numeric
