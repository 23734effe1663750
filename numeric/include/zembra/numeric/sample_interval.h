// When two sample intervals are one: the rule the vector operations use to
// combine two signals sample by sample, and the calculator to decide between
// cutting its operands to their common time and resampling one of them.
// Header only: the program includes it as well as the vector library.
//
// Two intervals are one when they lie within 1e-9 s of each other, or within
// kSampleIntervalTolerance of the larger of them. A data file keeps its rate
// as a four-digit mantissa (50 us is written 4999 x 1e-8 s), which loses
// less than one part in a thousand; the time bases' own intervals differ by
// 2 or 2.5 times, so no two of them come near.
#pragma once

#include <algorithm>
#include <cmath>

namespace zembra::numeric {

// The relative difference within which two intervals are one.
inline constexpr double kSampleIntervalTolerance = 2e-3;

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

// True when the two intervals are one (see above).
inline bool SameSampleInterval(double a, double b) {
    const double difference = std::fabs(a - b);
    if (difference <= 1e-9) return true;
    if (!(std::isfinite(a) && a > 0 && std::isfinite(b) && b > 0)) return false;
    return difference <= kSampleIntervalTolerance * std::max(a, b);
}

} // namespace zembra::numeric
