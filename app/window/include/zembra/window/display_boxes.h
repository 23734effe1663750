// The main window's chart and readout boxes: the chart's events passed to the
// trace display's handlers, the focus shown by the chart's border colours and
// the readout frame's background, the Copy command named after the area in
// focus, context help on a right-button press, and the pointer machine's
// 200 ms timer.
//
// The trace display's handlers are a set of functions (TraceDisplayHandlers),
// which the shell fills from its ScopeDisplay. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zembra/chart/chart_model.h"

namespace zembra::window {

class PanelContext;

// Colours of the focus: green for the area in focus; otherwise the desktop's
// button face, which the chart takes as its system colour index and the
// readout frame as the panels' own button-face grey (forms::kButtonFace).
inline constexpr std::uint32_t kFocusColour = 0x00FF00;
inline constexpr std::uint32_t kChartButtonFace = 0x8000000F;
// The pointer machine's timer.
inline constexpr int kScopeDspTimerMs = 200;

// What the trace display does with the chart's events and the timer. Any may
// be empty. The mouse handlers get the chart and the event's arguments; the
// move handler also a final flag (true from the chart).
struct TraceDisplayHandlers {
    std::function<void(chart::ChartModel&, const chart::PlotMouseArgs&)> PlotMouseDown;
    std::function<void(chart::ChartModel&, const chart::PlotMouseArgs&, bool fromChart)> PlotMouseMove;
    std::function<void(chart::ChartModel&, const chart::PlotMouseArgs&)> PlotMouseUp;
    std::function<void(chart::ChartModel&, std::int16_t trace, std::int32_t value)> RepaintTrace;
    std::function<void()> PlotClick;
    std::function<void()> PlotDblClick;
    std::function<void()> DisplayFocusLost;
    std::function<void()> RepeatTick;
};

// Wires the chart's events (the focus events already on the chart and on its
// control on the window kept), the readout boxes' focus, click and mouse events, the ":Copy" tags
// of the readout box and its panes, and the timer (200 ms, off) to handlers.
// Installing again replaces what an earlier install put on. Works on the
// context's window; the context outlives the handlers.
void InstallDisplayBoxes(PanelContext& panels, TraceDisplayHandlers handlers);

} // namespace zembra::window
