// The chart as the windows and the shell change it: a channel's colour and
// vertical span, the zoom twins, a channel switched off, the pane count, a trace moved to a pane,
// the grid, frame and axes, the focus borders, the pointer shape, the
// chart's events and its redraw batches. The trace display is the one
// writer of the chart; these are the writes the others ask of it.
#include "chart_put.h"
#include "zembra/core/settings.h"
#include "zembra/core/waveform_store.h"
#include "zembra/display/trace_display.h"
#include "zembra/display/trace_numbers.h"

namespace zembra::display {

void TraceDisplay::SetChannelColour(int channel, std::uint32_t colour) {
    const auto entry = static_cast<std::int16_t>(ColourToPaletteIndex(colour) + 1);
    for (int trace : {channel, static_cast<int>(TwinOf(channel))}) {
        chart::TraceSetup setup = m_c.Chart.TraceSetupOf(static_cast<std::int16_t>(trace));
        setup.Color = entry;
        if (m_c.Chart.SetTrace(static_cast<std::int16_t>(trace), setup)) ++m_c.ChartWrites;
    }
}

void TraceDisplay::SetChannelSpan(int channel, float voltsPerDiv) {
    const double span = static_cast<double>(voltsPerDiv) * 8.0;
    for (int axis : {channel, static_cast<int>(TwinOf(channel))}) {
        const auto number = static_cast<std::int16_t>(axis);
        const chart::Axis* current = m_c.Chart.AxisAt(number);
        if (!current) continue;
        chart::AxisSetup range = *current;
        range.YSpan = static_cast<float>(span);
        range.YMin = static_cast<float>(-span / 2.0);
        if (m_c.Chart.SetAxis(number, range)) ++m_c.ChartWrites;
    }
    detail::Redraw(m_c);
}

void TraceDisplay::HideTwins() {
    for (std::int16_t trace = kFirstTwinTrace; trace <= kLastTwinTrace; ++trace) detail::HideTrace(m_c, trace);
}

void TraceDisplay::HideChannel(int channel) {
    if (channel < kFirstDisplayTrace || channel > kLastDisplayTrace) return;
    const auto trace = static_cast<std::int16_t>(channel);
    if (MapOf(trace) != core::ChannelSlot(trace)) return; // another slot, or nothing
    TraceMap[static_cast<std::size_t>(trace - 1)] = -1;
    detail::HideTrace(m_c, trace);
    detail::HideTrace(m_c, TwinOf(trace));
}

void TraceDisplay::SetTracePane(std::int16_t trace, std::int16_t pane) {
    chart::TraceSetup setup = m_c.Chart.TraceSetupOf(trace);
    if (setup.Pane == pane) return;
    setup.Pane = pane;
    if (m_c.Chart.SetTrace(trace, setup)) ++m_c.ChartWrites;
}

void TraceDisplay::SetPaneCount(int panes) {
    const core::ScopeSettings& s = m_c.Inst.gSettings;
    if (m_c.Chart.SetPaneCount(static_cast<std::int16_t>(panes))) ++m_c.ChartWrites;
    // The dual display splits the panes in halves; one pane has none to split.
    const bool dual = s.Display.DualDisplay != 0 && panes >= 2;
    const int half = panes / 2;
    auto mainPane = [&](int t) { return static_cast<std::int16_t>(dual ? (t - 1) % half + 1 : (t - 1) % panes + 1); };
    auto twinPane = [&](int t) {
        return static_cast<std::int16_t>(dual ? half + (t - 1) % half + 1 : (t - 1) % panes + 1);
    };
    for (int t = kFirstDisplayTrace; t <= kLastDisplayTrace; ++t) SetTracePane(TwinOf(t), twinPane(t));
    for (int t = kFirstDisplayTrace; t <= kLastDisplayTrace; ++t) {
        SetWaveformScreen(core::ChannelSlot(static_cast<std::int16_t>(t)), mainPane(t));
        SetTracePane(static_cast<std::int16_t>(t), mainPane(t));
    }
    for (std::int16_t trace : {kLiveXYTrace, kStoredXYTrace})
        SetTracePane(trace, static_cast<std::int16_t>(dual ? half : panes));
}

void TraceDisplay::SetMarkerPanes(int panes) {
    const bool split = panes == 4 && m_c.Inst.gSettings.Display.DualDisplay != 0;
    for (std::int16_t marker : {static_cast<std::int16_t>(kLastMarkerTrace - 1), kLastMarkerTrace})
        SetTracePane(marker, split ? 2 : 1);
}

// The menus' flags are written (and drawn) whether or not they change, as
// the settings' true and false.
void TraceDisplay::SetGridVisible(bool shown) {
    m_c.Chart.SetGridVisible(shown ? core::kTrue : core::kFalse);
    ++m_c.ChartWrites;
}

void TraceDisplay::SetFrameVisible(bool shown) {
    m_c.Chart.SetFrameVisible(shown ? core::kTrue : core::kFalse);
    ++m_c.ChartWrites;
}

void TraceDisplay::SetAxesShown(bool shown) {
    m_c.Chart.SetAxesDisplay(shown ? 0 : 3);
    ++m_c.ChartWrites;
}

void TraceDisplay::SetFocusBorders(std::int32_t colour) {
    m_c.Chart.SetFocusBorderColor1(colour);
    m_c.Chart.SetFocusBorderColor2(colour);
    m_c.Chart.SetFocusBorderColor3(colour);
}

void TraceDisplay::SetPointerShape(std::int32_t shape) { m_c.Chart.SetPointerShape(shape); }

void TraceDisplay::SetChartEvents(chart::ChartEvents events) { m_c.Chart.SetEvents(std::move(events)); }

std::function<void(bool)> TraceDisplay::RedrawCommand() {
    return [this](bool suspend) { detail::SuspendRedraw(m_c, suspend); };
}

} // namespace zembra::display
