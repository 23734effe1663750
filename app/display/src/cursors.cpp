// Cursors, zoom markers and the cursor, pointer and channel-scale readouts.
#include "zembra/display/cursors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "chart_put.h"
#include "zembra/core/value_text.h"
#include "zembra/core/waveform_store.h"
#include "zembra/display/trace_display.h"
#include "zembra/display/trace_numbers.h"

namespace zembra::display {

using chart::ChartModel;
using core::FormatEngineering;

Cursors::Cursors(DisplayContext& context, TraceDisplay& traces, core::MeasurementSetup& measurements)
    : m_c(context), m_traces(traces), m_measurements(measurements) {}

std::int16_t Cursors::CursorTrace(int cursor) const {
    // Any cursor outside 1-4, or a stored trace outside 1-8, falls back to trace 1.
    if (cursor < 1 || cursor > 4) return 1;
    const std::int16_t t = m_c.Inst.gSettings.CursorTraces[static_cast<std::size_t>(cursor)];
    return t >= 1 && t <= 8 ? t : std::int16_t{1};
}

void Cursors::DrawCursorTrace(std::int16_t trace, float position, bool isTime, bool show) {
    const std::int16_t kind = TraceKind(trace);
    // Only the kinds PositionZoomMarkers and ShowChannelScale treat as markers (1) and cursor
    // lines (2) are drawn.
    if (kind != 1 && kind != 2) return;
    ChartModel& ch = m_c.Chart;
    if (!show) {
        detail::HideTrace(m_c, trace);
        return;
    }
    const chart::Trace& t = *ch.TraceAt(trace);
    const chart::Axis& axis = *ch.AxisAt(t.Axis);
    // The chart keeps its size at least 1 x 1.
    const float width = static_cast<float>(std::max(1, ch.Width()));
    const float height = static_cast<float>(std::max(1, ch.Height()));
    float r = position;
    std::array<float, 4> points{};
    if (isTime) {
        const float span = axis.XSpan;
        if (r < axis.XMin) r = axis.XMin;
        // A time position past the span is pulled one pixel inside: span 1 at width 500 gives
        // 0.998.
        if (r > span) r = span - span / width;
        const float ySpan = axis.YSpan;
        const float yOffset = t.YOffset;
        // The vertical line runs from -20 to +20 spans minus the trace's level offset, so it
        // crosses the whole pane whatever the offset.
        points = {r, -20 * ySpan - yOffset, r, 20 * ySpan - yOffset};
    } else {
        const float span = axis.YSpan;
        if (r < axis.YMin) r = axis.YMin + span / height;
        if (r > span) r = span - span / height;
        // A voltage cursor is a horizontal line across fractions 0..1 of the X axis.
        points = {0.0F, r, 1.0F, r};
    }
    ch.SetTracePoints(trace, points);
}

void Cursors::ShowCursors(bool show) {
    for (int k = 1; k <= 4; ++k) {
        DrawCursorTrace(TraceOfCursor(k), m_traces.CursorPositions[static_cast<std::size_t>(k - 1)], k <= 2, show);
    }
}

void Cursors::AttachCursor(int cursor, std::int16_t trace) {
    if (cursor < 1 || cursor > 4) return;
    core::ScopeSettings& s = m_c.Inst.gSettings;
    // -1 re-attaches to the trace last chosen; a valid trace becomes that choice.
    if (trace == -1) {
        if (LastCursorTrace < 1 || LastCursorTrace > 8) return;
        trace = LastCursorTrace;
    } else if (trace < 1 || trace > 8) {
        return;
    } else {
        LastCursorTrace = trace;
    }
    // Without the dual time base a twin 5-8 stands for its own display trace.
    if (trace >= kFirstTwinTrace && s.Timebase.DualTimebase == core::kFalse) trace = DisplayTraceOf(trace);
    const std::int16_t slot = core::ChannelSlot(trace);
    switch (cursor) {
    case 1: m_measurements.Parameters.DelayFromChannel = slot; break;
    case 2: m_measurements.Parameters.DelayToChannel = slot; break;
    case 3: m_measurements.V1V2Channel[0] = slot; break;
    default: m_measurements.V1V2Channel[1] = slot; break;
    }
    s.CursorTraces[static_cast<std::size_t>(cursor)] = trace;
    const chart::Trace* data = detail::TraceOf(m_c, trace);
    const std::int16_t line = TraceOfCursor(cursor);
    // The line keeps its own axis but takes the data trace's pane and colour.
    detail::PutCursor(m_c, line, {detail::TraceOf(m_c, line)->Axis, data->Pane, data->Color});
    UpdateCursorReadout(cursor);
    m_c.Inst.Links().UpdateCursorsTopic();
}

void Cursors::UpdateCursorReadout(int cursor) {
    if (cursor < 1 || cursor > 4) return;
    const bool time = cursor <= 2;
    const int first = time ? 1 : 3;
    float v[2];
    for (int k = 0; k < 2; ++k) {
        v[k] = m_traces.FractionToValue(m_traces.CursorPositions[static_cast<std::size_t>(first + k - 1)],
                                        CursorTrace(first + k), time);
    }
    const std::string unit = time ? "s" : "V";
    // Caption 4 (time) or 5 (voltage) holds the pair's difference; cursor k's own value goes to
    // caption k-1, so cursor 4 reads v[1] into caption 3.
    m_c.Panel.SetCaption(Label::CsrDispText, time ? 4 : 5, FormatEngineering(v[1] - v[0]) + unit);
    m_c.Panel.SetCaption(Label::CsrDispText, cursor - 1, FormatEngineering(v[cursor - first]) + unit);
}

void Cursors::PositionZoomMarkers(std::int16_t trace, bool force) {
    const core::TimebaseSettings& tb = m_c.Inst.gSettings.Timebase;
    // A marker trace updates only itself; any other trace updates all four markers.
    const int first = TraceKind(trace) == 1 ? trace : kFirstMarkerTrace;
    const int last = TraceKind(trace) == 1 ? trace : kLastMarkerTrace;
    for (int m = first; m <= last; ++m) {
        const auto marker = static_cast<std::int16_t>(m);
        const auto i = static_cast<std::size_t>(m - kFirstMarkerTrace);
        // Markers 11-12 need at least four panes; all need the dual time base.
        const bool shown = tb.DualTimebase != core::kFalse && !(m_c.Chart.PaneCount() < 4 && m >= 11);
        // Markers 9 and 11 mark the zoom start, 10 and 12 its end, placed on trace 1's X axis.
        const bool isStart = m == 9 || m == 11;
        const float f = m_traces.ValueToFraction(isStart ? tb.ZoomWindowStart : tb.ZoomWindowEnd, 1, true);
        if (shown != MarkerShown[i] || force) {
            DrawCursorTrace(marker, f, true, shown);
            MarkerPositions[i] = f;
            MarkerShown[i] = shown;
        } else if (f != MarkerPositions[i]) {
            if (shown) DrawCursorTrace(marker, f, true, true);
            MarkerPositions[i] = f;
        }
    }
}

void Cursors::ShowChannelScale(std::int16_t trace) {
    std::int16_t n = trace;
    if (TraceKind(n) == 2) n = CursorTrace(CursorOfTrace(n));
    if (n >= kFirstTwinTrace && n <= kLastTwinTrace) n = DisplayTraceOf(n);
    if (n < 1 || n > 4) n = 1;
    // Eight divisions shared by the screens: a YSpan of 8 V over two screens gives 4 divisions of
    // 2 V.
    const int divisions = 8 / ScreenCount(m_c.Inst.gSettings);
    const float v = m_c.Chart.AxisAt(n)->YSpan / static_cast<float>(divisions);
    m_traces.ShownVoltsPerDiv = v;
    m_c.Panel.SetCaption(Label::ChnVdivText, 0, "C" + std::to_string(n) + "(" + FormatEngineering(v) + "V/div)");
}

std::int16_t Cursors::FindTraceAtPointer(std::int16_t trace, float x, float y) {
    const core::ScopeSettings& s = m_c.Inst.gSettings;
    const int screens = ScreenCount(s);
    const float height = static_cast<float>(std::max(1, m_c.Chart.Height()));
    // The bottom edge and beyond belong to the last pane, above the top to the first.
    const int pane = std::clamp(static_cast<int>(std::floor(static_cast<float>(screens) * y / height)) + 1, 1, screens);
    const bool dual = s.Display.DualDisplay != core::kFalse;
    auto inPane = [&](std::int16_t t) {
        if (t >= 5 && t <= 8 && !dual) return false;
        const chart::Trace* tr = detail::TraceOf(m_c, t);
        return tr && tr->Pane == pane;
    };
    // A trace of kind 3 (or its twin) in the pointer's pane wins over the first trace 1-8 found
    // there; with none, trace 1.
    if (TraceKind(trace) == 3) {
        if (inPane(trace)) return trace;
        const std::int16_t twin = TwinTrace(trace);
        if (twin != trace && inPane(twin)) return twin;
    }
    for (std::int16_t t = 1; t <= 8; ++t) {
        if (inPane(t)) return t;
    }
    return 1;
}

void Cursors::ShowPointerReadout(std::int16_t trace, float x, float y) {
    const core::TimebaseSettings& tb = m_c.Inst.gSettings.Timebase;
    const std::int16_t n = FindTraceAtPointer(trace, x, y);
    m_traces.PointerToData(n, x, y);
    if (n >= 1 && n <= 4) {
        // The window start is added so the readout is absolute time, not time within the window.
        x += tb.MainWindowStart;
    } else if (n >= 5 && n <= 8) {
        x += tb.ZoomWindowStart;
    }
    // Caption 0 is written only for X-Y and data traces; X-Y shows volts on both axes and a twin
    // is marked with a prime.
    if (n == kLiveXYTrace || n == kStoredXYTrace) {
        m_c.Panel.SetCaption(Label::MouseDispText, 0, "Cxy(" + FormatEngineering(x) + "V,");
    } else if (n >= 1 && n <= 4) {
        m_c.Panel.SetCaption(Label::MouseDispText, 0, "C" + std::to_string(n) + "(" + FormatEngineering(x) + "s,");
    } else if (n >= 5 && n <= 8) {
        m_c.Panel.SetCaption(Label::MouseDispText, 0,
                             "C" + std::to_string(DisplayTraceOf(n)) + "'(" + FormatEngineering(x) + "s,");
    }
    PointerReadoutX = x;
    PointerReadoutY = y;
    m_c.Panel.SetCaption(Label::MouseDispText, 1, FormatEngineering(y) + "V)");
    ShowChannelScale(n);
    m_c.Inst.Links().UpdateCursorsTopic();
    m_c.Inst.Links().UpdateReadoutTopic();
}

} // namespace zembra::display
