// Writes to the chart that happen only when the value changes, and the
// operations that always act, each counted in the context's ChartWrites.
#pragma once

#include <cmath>
#include <cstdint>

#include "zembra/display/display_context.h"

namespace zembra::display::detail {

// A display-wide property, written when it differs.
template <class Get, class Set, class Value>
void Put(DisplayContext& c, Get get, Set set, Value value) {
    chart::ChartModel& chart = c.Chart;
    using Stored = decltype((chart.*get)());
    if ((chart.*get)() != static_cast<Stored>(value)) {
        (chart.*set)(value);
        ++c.ChartWrites;
    }
}

// A trace's whole set-up, written when it differs.
inline void PutTrace(DisplayContext& c, std::int16_t trace, const chart::TraceSetup& setup) {
    if (c.Chart.TraceSetupOf(trace) != setup && c.Chart.SetTrace(trace, setup)) ++c.ChartWrites;
}

// A cursor's or marker's set-up, written when it differs.
inline void PutCursor(DisplayContext& c, std::int16_t trace, const chart::CursorSetup& setup) {
    const chart::TraceSetup before = c.Chart.TraceSetupOf(trace);
    if (c.Chart.SetCursor(trace, setup) && c.Chart.TraceSetupOf(trace) != before) ++c.ChartWrites;
}

// An axis range, written when it differs. A minimum that is not finite or a
// span that is not finite or zero keeps what the axis has.
inline void PutAxis(DisplayContext& c, std::int16_t axis, const chart::AxisSetup& setup) {
    const chart::Axis* current = c.Chart.AxisAt(axis);
    if (!current) return;
    chart::AxisSetup next = *current;
    auto take = [](float& to, float from, bool span) {
        if (std::isfinite(from) && !(span && from == 0.0F)) to = from;
    };
    take(next.XMin, setup.XMin, false);
    take(next.YMin, setup.YMin, false);
    take(next.XSpan, setup.XSpan, true);
    take(next.YSpan, setup.YSpan, true);
    if (next != *current && c.Chart.SetAxis(axis, next)) ++c.ChartWrites;
}

// A palette entry's colours, written when they differ.
inline void PutPalette(DisplayContext& c, int entry, const chart::PaletteEntry& colours) {
    if (c.Chart.PaletteAt(entry) != colours && c.Chart.SetPaletteEntry(entry, colours)) ++c.ChartWrites;
}

inline void HideTrace(DisplayContext& c, std::int16_t trace) {
    c.Chart.HideTrace(trace);
    ++c.ChartWrites;
}
inline void HighlightTrace(DisplayContext& c, std::int16_t trace, bool on) {
    c.Chart.HighlightTrace(trace, on);
    ++c.ChartWrites;
}
// Suspends drawing (a redraw batch opens) or resumes it.
inline void SuspendRedraw(DisplayContext& c, bool suspend) {
    if (suspend)
        c.Chart.SuspendRedraw();
    else
        c.Chart.ResumeRedraw();
    ++c.ChartWrites;
}
// Draws again after an axis-range change.
inline void Redraw(DisplayContext& c) {
    c.Chart.Redraw();
    ++c.ChartWrites;
}

// The trace's own record; null outside the set.
inline const chart::Trace* TraceOf(DisplayContext& c, int trace) { return c.Chart.TraceAt(trace); }

} // namespace zembra::display::detail
