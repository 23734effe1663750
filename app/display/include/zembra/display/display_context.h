// What every module of the trace display works on: the instrument (settings,
// store, flags and its link port), the chart model, the main window's port and
// the scale tables. None of them is owned; the program keeps all four alive
// while the display exists. Window thread only.
#pragma once

#include <cstdint>

#include "zembra/chart/chart_model.h"
#include "zembra/core/instrument.h"
#include "zembra/display/panel_port.h"
#include "zembra/forms/guards.h"

namespace zembra::display {

struct DisplayContext {
    core::Instrument& Inst;
    chart::ChartModel& Chart;
    PanelPort& Panel;
    Scaling& Scale;
    // Chart properties and verbs written so far (data loads not counted):
    // what a repeated acquisition must leave unchanged.
    std::uint64_t ChartWrites = 0;
};

// A redraw batch over the instrument's RedrawSuspended: opened (chart
// DisplayCommand 5) only when none is open, closed (6) only by its opener.
[[nodiscard]] forms::RedrawBatch OpenBatch(DisplayContext& context);

// The application's title, on the error boxes.
inline constexpr const char* kApplicationTitle = "Zembra";

// Kinds of chart traces: 3 data (1-8, 98, 99), 1 zoom marker (9-12),
// 2 cursor (13-16), 0 any other number.
std::int16_t TraceKind(int trace);
// 1-4 <-> 5-8; any other number unchanged.
std::int16_t TwinTrace(int trace);
// Markers 9 <-> 11, 10 <-> 12; any other number unchanged.
std::int16_t PartnerMarker(int trace);
// Pane count of the settings: 1, 2 or 4 (anything else counts as 1).
int ScreenCount(const core::ScopeSettings& settings);
// "0" below 1e-15 in magnitude, else the engineering text and "s".
std::string FormatSeconds(float seconds);

} // namespace zembra::display
