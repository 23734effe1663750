// The pointer machine: the chart's mouse events through one state table.
#include "zembra/display/pointer_machine.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "chart_put.h"
#include "zembra/core/value_text.h"
#include "zembra/display/cursors.h"
#include "zembra/display/trace_display.h"
#include "zembra/display/trace_numbers.h"
#include "zembra/display/trace_selection.h"

namespace zembra::display {

namespace {

constexpr std::int16_t kMachineId = 88;
// These sizes go to FsmCreate; the table's events run from 1 to 12 and its states from 1 to 7.
constexpr int kEventCount = 12;
constexpr int kStateCount = 7;
// The marker trace whose axis 13 turns a position into a fraction of the pane.
constexpr std::int16_t kFractionTrace = kFirstMarkerTrace;

// One transition: in state, event runs action and then moves to next.
struct Cell {
    int event, state, action, next;
};
// From state 1, each of events 1 to 6 runs its press action and enters its own state, 2 to 7. In
// those states, event 7 runs the state's drag action (19 to 22, or 0 in states 5 and 7) and stays.
// Event 8 runs a release action (23 to 27) and returns to 1. Event 9 runs the tick action 28, but
// only in states 5 and 7. Events 7, 8 and 10 to 12 in state 1 stay in state 1.
constexpr Cell kCells[] = {
    {1, 1, 13, 2}, {5, 1, 14, 3}, {6, 1, 15, 4}, {2, 1, 16, 5}, {3, 1, 17, 6}, {4, 1, 16, 7}, {7, 1, 18, 1},
    {8, 1, 0, 1},  {10, 1, 29, 1}, {11, 1, 31, 1}, {12, 1, 30, 1}, {7, 2, 19, 2}, {8, 2, 23, 1}, {7, 3, 20, 3},
    {8, 3, 24, 1}, {7, 4, 21, 4}, {8, 4, 25, 1}, {7, 5, 0, 5},  {8, 5, 26, 1}, {9, 5, 28, 5}, {7, 6, 22, 6},
    {8, 6, 27, 1}, {7, 7, 0, 7},  {8, 7, 26, 1}, {9, 7, 28, 7},
};

// These actions run with redraw suspended through a RedrawBatch. The others, such as 14, 16, 24
// and 26, run without one.
bool InBatch(int action) {
    switch (action) {
    case 13: case 15: case 17: case 19: case 20: case 21: case 22:
    case 23: case 25: case 27: case 28: case 30: case 31: return true;
    default: return false;
    }
}

} // namespace

PointerMachine::PointerMachine(DisplayContext& context, TraceDisplay& traces, TraceSelection& selection,
                               Cursors& cursors, FsmHistory& history)
    : m_c(context), m_traces(traces), m_selection(selection), m_cursors(cursors), m_history(history) {}

// Must run before any event is handled. ResetPointerMachine checks whether the table's cells exist
// to tell whether this has run.
void PointerMachine::BuildPointerMachine() {
    FsmCreate(Machine, kMachineId, kEventCount, kStateCount, Idle);
    for (const Cell& c : kCells) FsmDefine(Machine, c.event, c.state, c.action, c.next);
}

// May be called before BuildPointerMachine; the state is set only once cells exist.
void PointerMachine::ResetPointerMachine() {
    PanelPort& panel = m_c.Panel;
    panel.SetRepeatTimer(false);
    // Data traces (kind 3) are skipped because pressing one toggles its selection (action 15)
    // rather than highlighting it.
    if (PressedTrace > 0 && TraceKind(PressedTrace) != 3) m_selection.UnhighlightTrace(PressedTrace);
    panel.SetCaption(Label::DeltaXRead, 0, "");
    panel.SetCaption(Label::DeltaYRead, 0, "");
    panel.SetLabelVisible(Label::DeltaXRead, false);
    panel.SetLabelVisible(Label::DeltaYRead, false);
    panel.SetLabelVisible(Label::ChnVdivText, true);
    detail::Put(m_c, &chart::ChartModel::PointerShape, &chart::ChartModel::SetPointerShape, std::int32_t{kShapeNormal});
    if (!Machine.Cells.empty()) FsmSetState(Machine, Idle);
}

void PointerMachine::Convert(std::int16_t trace, float& x, float& y) { m_traces.PointerToData(trace, x, y); }

// The screen coordinates are saved in the pixel fields before Convert rewrites x and y into data
// units. PressX/LastX and PressY/LastY hold the converted values.
void PointerMachine::HandlePlotMouseDown(std::int16_t button, std::int16_t shift, float x, float y,
                                         std::int16_t trace) {
    const core::ScopeSettings& s = m_c.Inst.gSettings;
    const core::TimebaseSettings& tb = s.Timebase;
    m_c.Panel.FocusChart();
    UpperHalfPress = false;
    ShiftAtPress = shift;
    PressedTrace = trace;
    const std::int16_t kind = TraceKind(trace);
    m_cursors.ShowPointerReadout(trace, x, y);
    m_pixelX = m_lastPixelX = x;
    m_pixelY = m_lastPixelY = y;
    std::int16_t conversion = trace;
    // A background press (kind 0) is converted through the marker trace's fraction axis. It counts
    // as an upper-half press only when dual display is on.
    if (kind == 0) {
        if (y < static_cast<float>(m_c.Chart.Height()) / 2 && s.Display.DualDisplay != core::kFalse) {
            UpperHalfPress = true;
        }
        conversion = kFractionTrace;
    }
    Convert(conversion, x, y);
    LastX = PressX = x;
    LastY = PressY = y;

    std::int16_t event = 0;
    switch (kind) {
    case 1: event = PressMarker; break;
    case 2: event = PressCursor; break;
    case 3:
        m_c.Inst.gSettings.CursorTraces[0] = trace;
        event = PressDataTrace;
        break;
    // A lower-half background press returns with no event, so the machine stays in its state.
    default: {
        if (!UpperHalfPress) return;
        const ScrollBarState scroll = m_c.Panel.DualPosScroll();
        // t is measured from the main window's start. Example: main window 0–10 ms, zoom window
        // 4–6 ms. t = 0.05 ms nudges back by SmallChange; 2 ms pages back by LargeChange; 5 ms
        // grabs the window; 8 ms pages forward; 9.95 ms nudges forward.
        const float t = m_traces.FractionToValue(x, 1, true) - tb.MainWindowStart;
        const float w = tb.MainWindowEnd - tb.MainWindowStart;
        if (t < w * 0.01F) {
            ZoomStep = static_cast<std::int16_t>(-scroll.SmallChange);
            event = PressZoomNudge;
        } else if (t < tb.ZoomWindowStart - tb.MainWindowStart) {
            ZoomStep = static_cast<std::int16_t>(-scroll.LargeChange);
            event = PressZoomPage;
        } else if (t < tb.ZoomWindowEnd - tb.MainWindowStart) {
            event = PressZoomWindow;
        } else if (t < w * 0.99F) {
            ZoomStep = static_cast<std::int16_t>(scroll.LargeChange);
            event = PressZoomPage;
        } else {
            ZoomStep = static_cast<std::int16_t>(scroll.SmallChange);
            event = PressZoomNudge;
        }
        break;
    }
    }
    RunPointerMachine(event, shift, x, y, trace, trace);
}

void PointerMachine::HandlePlotMouseMove(std::int16_t button, std::int16_t shift, float x, float y,
                                         std::int16_t trace) {
    // A move with no button held while not idle is treated as a lost release. The machine is reset
    // instead of dragging.
    if (button == 0 && Machine.State != Idle) {
        ResetPointerMachine();
        return;
    }
    m_cursors.ShowPointerReadout(PressedTrace, x, y);
    m_pixelX = x;
    m_pixelY = y;
    // Converts with the pressed trace's axes, not the hovered one's. The hovered trace only feeds
    // the pointer shape, as hitTrace.
    Convert(TraceKind(PressedTrace) != 0 ? PressedTrace : kFractionTrace, x, y);
    RunPointerMachine(Move, shift, x, y, PressedTrace, trace);
    // The previous pixel position is updated after the machine runs, so action 21 compares this
    // move's pixels with the ones before it.
    m_lastPixelX = m_pixelX;
    m_lastPixelY = m_pixelY;
}

void PointerMachine::HandlePlotMouseUp(std::int16_t button, std::int16_t shift, float x, float y, std::int16_t trace) {
    // A lower-half background press sent no press event, so its release sends none either.
    if (TraceKind(PressedTrace) != 0) {
        Convert(PressedTrace, x, y);
    } else if (!UpperHalfPress) {
        return;
    } else {
        Convert(kFractionTrace, x, y);
    }
    LastX = x;
    LastY = y;
    RunPointerMachine(Release, shift, x, y, PressedTrace, trace);
}

// Ticks and clicks reuse the last converted position and the shift state saved at the press.
void PointerMachine::HandleRepeatTick() { RunPointerMachine(Tick, ShiftAtPress, LastX, LastY, PressedTrace, PressedTrace); }

void PointerMachine::HandlePlotClick() { RunPointerMachine(Click, ShiftAtPress, LastX, LastY, PressedTrace, PressedTrace); }

// Only a plain double-click (0) or a Shift double-click (1) is passed on; any other shift
// combination is ignored.
void PointerMachine::HandlePlotDblClick() {
    if (ShiftAtPress == 0) {
        RunPointerMachine(DoubleClick, ShiftAtPress, LastX, LastY, PressedTrace, PressedTrace);
    } else if (ShiftAtPress == 1) {
        RunPointerMachine(ShiftDoubleClick, ShiftAtPress, LastX, LastY, PressedTrace, PressedTrace);
    }
}

void PointerMachine::HandleDisplayFocusLost() { ResetPointerMachine(); }

// An exception from the step or from the action resets the machine. A failed step leaves action 0,
// which does nothing.
void PointerMachine::RunPointerMachine(std::int16_t event, std::int16_t shift, float x, float y, std::int16_t trace,
                                       std::int16_t hitTrace) {
    int action = 0;
    try {
        action = FsmStep(Machine, m_history, event);
    } catch (const std::exception&) {
        ResetPointerMachine();
    }
    // The shape starts from the hover state; actions may then override PointerShapeCode.
    PointerShapeCode = hitTrace > 0 ? kShapeOverTrace : kShapeNormal;
    std::optional<forms::RedrawBatch> batch;
    // The batch lives until return, so it covers both RunAction and the pointer shape put below.
    if (InBatch(action))
        batch.emplace(m_c.Inst.RedrawSuspended, [this](bool suspend) { detail::SuspendRedraw(m_c, suspend); });
    try {
        RunAction(action, shift, x, y, trace);
    } catch (const std::exception&) {
        ResetPointerMachine();
    }
    // Action 0 leaves the pointer shape as it is; every action from 13 to 31 applies the shape.
    if (action >= 13 && action <= 31) {
        detail::Put(m_c, &chart::ChartModel::PointerShape, &chart::ChartModel::SetPointerShape,
                    std::int32_t{PointerShapeCode});
    }
}

void PointerMachine::RunAction(int action, std::int16_t shift, float x, float y, std::int16_t trace) {
    core::Instrument& inst = m_c.Inst;
    core::ScopeSettings& s = inst.gSettings;
    core::TimebaseSettings& tb = s.Timebase;
    PanelPort& panel = m_c.Panel;
    switch (action) {
    // The marker and its partner are highlighted together. The zoom edges are stored as fractions
    // so that action 19 can add pointer movement to them.
    case 13: // marker pressed
        m_selection.HighlightTrace(trace);
        m_selection.HighlightTrace(PartnerMarker(trace));
        ZoomStartFraction = m_traces.ValueToFraction(tb.ZoomWindowStart, 1, true);
        ZoomEndFraction = m_traces.ValueToFraction(tb.ZoomWindowEnd, 1, true);
        PointerShapeCode = kShapeMarkerHeld;
        break;
    case 14: // cursor pressed
        m_selection.HighlightTrace(trace);
        PointerShapeCode = kShapeHeld;
        break;
    case 15: { // data trace pressed
        const std::int16_t twin = TwinTrace(trace);
        // Shift 0 or 2 toggles the trace and its twin. With shift 0, the previously pressed pair
        // is also deselected unless it is the same pair, so a plain click replaces the selection.
        if (shift == 0 || shift == 2) {
            m_selection.ToggleTraceSelection(trace);
            if (twin != trace) m_selection.ToggleTraceSelection(twin);
        }
        if (shift == 0 && LastPressedTrace != trace && LastPressedTrace != twin) {
            m_selection.DeselectTrace(LastPressedTrace);
            const std::int16_t lastTwin = TwinTrace(LastPressedTrace);
            if (lastTwin != LastPressedTrace) m_selection.DeselectTrace(lastTwin);
        }
        PressedTrace = LastPressedTrace = trace;
        PointerShapeCode = kShapeHeld;
        // The axis lock is cleared and armed, so the first drag made with shift bit 2 chooses the
        // axis.
        AxisLock = 0;
        LockPending = true;
        panel.SetLabelVisible(Label::ChnVdivText, false);
        panel.SetLabelVisible(Label::DeltaXRead, true);
        panel.SetLabelVisible(Label::DeltaYRead, true);
        break;
    }
    case 16: // zoom stepping starts
        PointerShapeCode = ZoomStep < 0 ? kShapeStepBack : kShapeStepForward;
        panel.SetRepeatTimer(true);
        break;
    case 17: // zoom window pressed
        for (std::int16_t m = kFirstMarkerTrace; m <= kLastMarkerTrace; ++m) m_selection.HighlightTrace(m);
        break;
    case 19: { // marker dragged
        panel.ZoomMarkerDragged();
        PointerShapeCode = kShapeMarkerHeld;
        // The minimum gap between the zoom edges is half a division. At 1 ms/div it is 0.5 ms:
        // with the end at 3 ms, a start of 2.6 ms is refused.
        const float half = m_c.Scale.TimePerDiv(tb.TimeDivIndex) * 0.05F * 10.0F;
        // Traces 9 and 11 move the zoom start and traces 10 and 12 move the end. Only a start
        // change recomputes the trace time offsets.
        if (trace == 9 || trace == 11) {
            ZoomStartFraction += x - LastX;
            const float start = m_traces.FractionToValue(ZoomStartFraction, 1, true);
            if (start + half < tb.ZoomWindowEnd) {
                tb.ZoomWindowStart = start;
                panel.SetCaption(Label::TimeText, 2, FormatSeconds(start));
                m_cursors.PositionZoomMarkers(9, false);
                m_cursors.PositionZoomMarkers(11, false);
                m_traces.SetTraceTimeOffsets(true, true);
                m_traces.SetTimeWindowSpan(true, false);
            }
        } else if (trace == 10 || trace == 12) {
            ZoomEndFraction += x - LastX;
            const float end = m_traces.FractionToValue(ZoomEndFraction, 1, true);
            if (tb.ZoomWindowStart + half < end) {
                tb.ZoomWindowEnd = end;
                panel.SetCaption(Label::TimeText, 3, FormatSeconds(end));
                m_cursors.PositionZoomMarkers(10, false);
                m_cursors.PositionZoomMarkers(12, false);
                m_traces.SetTimeWindowSpan(true, false);
            }
        }
        LastX = x;
        break;
    }
    case 20: { // cursor dragged
        // Cursors 1 and 2 follow x and cursors 3 and 4 follow y. Each adds the movement since
        // LastX or LastY to its fraction position.
        if (trace == TraceOfCursor(1) || trace == TraceOfCursor(2)) {
            const int n = CursorOfTrace(trace);
            float& position = m_traces.CursorPositions[static_cast<std::size_t>(n - 1)];
            position += x - LastX;
            m_cursors.DrawCursorTrace(trace, position, true, true);
            m_cursors.UpdateCursorReadout(n);
            // When coupled, level cursor n + 2 (cursor 1 drives cursor 3) moves to the waveform's
            // value at the time cursor's position, so it follows the trace.
            if (panel.MenuChecked(Menu::Coupled)) {
                const std::int16_t source = m_cursors.CursorTrace(n);
                const float t = m_traces.FractionToValue(position, source, true);
                const float v = m_traces.WaveformValueAt(t, source);
                const int level = n + 2;
                float& levelPosition = m_traces.CursorPositions[static_cast<std::size_t>(level - 1)];
                levelPosition = m_traces.ValueToFraction(v, m_cursors.CursorTrace(level), false);
                m_cursors.DrawCursorTrace(TraceOfCursor(level), levelPosition, false, true);
                m_cursors.UpdateCursorReadout(level);
            }
            inst.Links().UpdateCursorsTopic();
            LastX = x;
            PointerShapeCode = kShapeHorizontal;
        } else if (trace == TraceOfCursor(3) || trace == TraceOfCursor(4)) {
            const int n = CursorOfTrace(trace);
            float& position = m_traces.CursorPositions[static_cast<std::size_t>(n - 1)];
            position += y - LastY;
            m_cursors.DrawCursorTrace(trace, position, false, true);
            m_cursors.UpdateCursorReadout(n);
            inst.Links().UpdateCursorsTopic();
            LastY = y;
            PointerShapeCode = kShapeVertical;
        }
        break;
    }
    case 21: { // trace dragged
        // The lock is chosen once per press, from pixel movement. A move of 5 pixels across and 2
        // down gives 2 < 5, so lock 1, horizontal only; otherwise lock 2, vertical only.
        if ((shift & 2) != 0 && LockPending) {
            LockPending = false;
            // The first movement on the screen decides, not in seconds against volts.
            AxisLock = std::fabs(m_pixelY - m_lastPixelY) < std::fabs(m_pixelX - m_lastPixelX) ? 1 : 2;
        }
        // dx and dy are increments that move the trace; tx and ty are totals since the press,
        // shown in the readouts.
        float dx = x - LastX;
        float dy = y - LastY;
        float tx = x - PressX;
        float ty = y - PressY;
        if (AxisLock == 1) {
            dy = ty = 0;
            PointerShapeCode = kShapeHorizontal;
        } else if (AxisLock == 2) {
            dx = tx = 0;
            PointerShapeCode = kShapeVertical;
        } else {
            PointerShapeCode = kShapeHeld;
        }
        // The XY traces keep separate live and stored offsets and traces 1 to 8 keep their own
        // state. Any other trace number only gets ApplyTraceOffsets.
        if (trace == kLiveXYTrace) {
            m_traces.XY.LiveXOffset += dx;
            m_traces.XY.LiveYOffset += dy;
        } else if (trace == kStoredXYTrace) {
            m_traces.XY.MemoryXOffset += dx;
            m_traces.XY.MemoryYOffset += dy;
        } else if (trace >= 1 && trace <= 8) {
            TraceState& st = m_traces.StateOf(trace);
            st.XOffset += dx;
            st.YOffset += dy;
        }
        m_traces.ApplyTraceOffsets(trace);
        const bool xy = trace == kLiveXYTrace || trace == kStoredXYTrace;
        // For XY traces the X axis is in volts; otherwise it is in seconds.
        panel.SetCaption(Label::DeltaXRead, 0, "dX=" + core::FormatEngineering(tx) + (xy ? "V," : "s,"));
        panel.SetCaption(Label::DeltaYRead, 0, "dY=" + core::FormatEngineering(ty) + "V");
        LastX = x;
        LastY = y;
        break;
    }
    case 22: { // zoom window dragged
        PointerShapeCode = kShapeHorizontal;
        const ScrollBarState scroll = panel.DualPosScroll();
        const double m = scroll.Max;
        // Time moved is turned into scroll units as d = Δt · Max / width. With Max 1000, a width
        // of 10 ms and a move of 0.5 ms, d is 50. A width of zero or less gives no movement.
        const double width = static_cast<double>(tb.MainWindowEnd) - tb.MainWindowStart;
        double d = 0;
        if (width > 0) {
            d = (static_cast<double>(m_traces.FractionToValue(x, 1, true)) - m_traces.FractionToValue(LastX, 1, true)) *
                m / width;
        }
        // d is held to ±Max, then the new value is rounded and kept between Min and Max.
        d = std::clamp(d, -m, m);
        const double value = std::clamp(std::nearbyint(scroll.Value + d), static_cast<double>(scroll.Min),
                                        static_cast<double>(scroll.Max));
        panel.SetDualPosValue(static_cast<int>(value));
        LastX = x;
        break;
    }
    case 23: // marker released
        m_selection.UnhighlightTrace(trace);
        m_selection.UnhighlightTrace(PartnerMarker(trace));
        UpperHalfPress = false;
        break;
    case 24: // cursor released
        m_selection.UnhighlightTrace(trace);
        break;
    case 25: // trace released
        panel.SetCaption(Label::DeltaXRead, 0, "");
        panel.SetCaption(Label::DeltaYRead, 0, "");
        panel.SetLabelVisible(Label::ChnVdivText, true);
        panel.SetLabelVisible(Label::DeltaXRead, false);
        panel.SetLabelVisible(Label::DeltaYRead, false);
        break;
    case 26: // zoom stepping released
        panel.SetRepeatTimer(false);
        UpperHalfPress = false;
        break;
    case 27: // zoom window released
        for (std::int16_t m = kFirstMarkerTrace; m <= kLastMarkerTrace; ++m) m_selection.UnhighlightTrace(m);
        UpperHalfPress = false;
        break;
    case 28: { // tick while stepping
        const ScrollBarState scroll = panel.DualPosScroll();
        PointerShapeCode = ZoomStep < 0 ? kShapeStepBack : kShapeStepForward;
        // Each tick steps by ZoomStep, kept within the scroll range.
        panel.SetDualPosValue(std::clamp(scroll.Value + ZoomStep, scroll.Min, scroll.Max));
        break;
    }
    case 30: // Shift double-click
        // All four cursors are attached to the pressed trace.
        for (int n = 1; n <= 4; ++n) m_cursors.AttachCursor(n, PressedTrace);
        break;
    case 31: // double-click
        m_selection.ClearTraceSelection(PressedTrace);
        break;
    default: // 0, 18, 29, 255 and anything else: nothing
        break;
    }
}

// The handlers capture this, so the PointerMachine must outlive the returned events. Mouse
// coordinates are narrowed to float, and TraceRedraw ignores its second argument.
chart::ChartEvents PointerMachine::ChartHandlers() {
    chart::ChartEvents events;
    events.PlotMouseDown = [this](const chart::PlotMouseArgs& a) {
        HandlePlotMouseDown(a.Button, a.Shift, static_cast<float>(a.X), static_cast<float>(a.Y), a.Trace);
    };
    events.PlotMouseMove = [this](const chart::PlotMouseArgs& a) {
        HandlePlotMouseMove(a.Button, a.Shift, static_cast<float>(a.X), static_cast<float>(a.Y), a.Trace);
    };
    events.PlotMouseUp = [this](const chart::PlotMouseArgs& a) {
        HandlePlotMouseUp(a.Button, a.Shift, static_cast<float>(a.X), static_cast<float>(a.Y), a.Trace);
    };
    events.TraceRedraw = [this](std::int16_t trace, std::int32_t) { m_traces.RepaintTrace(trace); };
    events.PlotClick = [this] { HandlePlotClick(); };
    events.PlotDblClick = [this] { HandlePlotDblClick(); };
    events.LostFocus = [this] { HandleDisplayFocusLost(); };
    return events;
}

} // namespace zembra::display
