// What the chart's two ways of drawing share: coordinates far outside the
// view kept within what a painter's arithmetic handles, and the samples of
// a trace of generated X that its axis range shows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "zembra/chart/chart_model.h"

namespace zembra::chart {

inline constexpr double kCoordLimit = 1.0e6;

inline double ClampCoord(double v) { return std::clamp(v, -kCoordLimit, kCoordLimit); }

// For a trace with Count > 0 whose X is generated (a non-zero interval):
// the first and last index inside the axis's X range, with one sample beyond
// each edge; false when the range holds none.
inline bool VisibleSamples(const Trace& t, const Axis& axis, std::int32_t& i0, std::int32_t& i1) {
    const Dimension& dx = t.Dims[0];
    const double lo = (axis.XMin - t.XOffset - dx.FirstSampleValue) / dx.SampleInterval;
    const double hi = (axis.XMin + axis.XSpan - t.XOffset - dx.FirstSampleValue) / dx.SampleInterval;
    const double a0 = std::floor(std::min(lo, hi)) - 1.0, a1 = std::ceil(std::max(lo, hi)) + 1.0;
    const double last = static_cast<double>(t.Count - 1);
    if (a1 < 0.0 || a0 > last) return false;
    i0 = static_cast<std::int32_t>(std::clamp(a0, 0.0, last));
    i1 = static_cast<std::int32_t>(std::clamp(a1, 0.0, last));
    return true;
}

} // namespace zembra::chart
