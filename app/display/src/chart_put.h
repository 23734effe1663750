// Writes of chart properties that happen only when the value changes, and
// the verbs, each counted in the context's ChartWrites.
#pragma once

#include <cstdint>

#include "zembra/display/display_context.h"

namespace zembra::display::detail {

template <class Get, class Set, class Value>
void Put(DisplayContext& c, Get get, Set set, Value value) {
    chart::ChartModel& chart = c.Chart;
    using Stored = decltype((chart.*get)());
    if ((chart.*get)() != static_cast<Stored>(value)) {
        (chart.*set)(value);
        ++c.ChartWrites;
    }
}

inline void SelectTrace(DisplayContext& c, std::int16_t trace) {
    Put(c, &chart::ChartModel::TraceIndex, &chart::ChartModel::SetTraceIndex, trace);
}
inline void SelectAxis(DisplayContext& c, std::int16_t axis) {
    Put(c, &chart::ChartModel::AxisIndex, &chart::ChartModel::SetAxisIndex, axis);
}
inline void SelectDimension(DisplayContext& c, std::int16_t dimension) {
    Put(c, &chart::ChartModel::DimensionIndex, &chart::ChartModel::SetDimensionIndex, dimension);
}
inline void TraceVerb(DisplayContext& c, std::int16_t verb) {
    c.Chart.SetTraceCommand(verb);
    ++c.ChartWrites;
}
inline void DisplayVerb(DisplayContext& c, std::int16_t verb) {
    c.Chart.SetDisplayCommand(verb);
    ++c.ChartWrites;
}
// The trace's own record, read without addressing it; null outside the set.
inline const chart::Trace* TraceOf(DisplayContext& c, int trace) { return c.Chart.TraceAt(trace); }

} // namespace zembra::display::detail
