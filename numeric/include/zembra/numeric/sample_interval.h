// When two sample intervals are one: the rule the vector operations use to
// combine two signals sample by sample, and the calculator to decide between
// cutting its operands to their common time and resampling one of them.
// Header only: the program includes it as well as the vector library.
//
// An interval is counted in units of the decade of the finer of the two:
// the finer one is scaled by ten until it reaches 1 (at most 15 times), and
// the two are one interval when both round to the same whole number at that
// scale (halves to even). That is the ratio of the two in whole numbers
// being 1/1: 50 us and 49.99 us (a rate written with a four-digit mantissa)
// are one interval, 1 us and 2 us are not. Intervals within 1e-9 s of each
// other are one as well, so that two that lie on either side of a half
// (1.4999 us and 1.5001 us) are not taken apart.
#pragma once

#include <cmath>

namespace zembra::numeric {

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
    if (std::fabs(a - b) <= 1e-9) return true;
    if (!(std::isfinite(a) && a > 0 && std::isfinite(b) && b > 0)) return false;
    const double scale = IntervalScale(a < b ? a : b);
    if (scale == 0) return false;
    return std::nearbyint(a * scale) == std::nearbyint(b * scale);
}

} // namespace zembra::numeric
