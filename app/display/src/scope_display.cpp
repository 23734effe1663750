// The program's trace display as one object and the core's display port.
#include "zembra/display/scope_display.h"

#include "zembra/core/acquisition.h"

namespace zembra::display {

// Returns whatever the core reports for the instrument and index; no errors are caught here,
// unlike TimePerDiv below.
float CoreScaling::VoltsPerDiv(std::int16_t index) { return core::VoltsPerDiv(m_inst, index); }

// Any std::exception from the core lookup becomes 0. TraceDisplay::SetupDisplay treats a
// non-positive interval as unusable and falls back to a default, so a bad index still yields a
// drawable layout.
float CoreScaling::TimePerDiv(std::int16_t index) {
    try {
        return core::TimePerDiv(m_inst, index);
    } catch (const std::exception&) {
        return 0.0F;
    }
}

// The shared context starts with a chart-write count of zero. Each helper receives the context and
// the helpers listed before it in this initializer list.
ScopeDisplay::ScopeDisplay(core::Instrument& instrument, chart::ChartModel& chart, PanelPort& panel,
                           Scaling& scaling)
    : m_context{instrument, chart, panel, scaling, 0}, m_measurements(core::FactoryMeasurements()),
      m_traces(m_context), m_selection(m_context, m_traces), m_cursors(m_context, m_traces, m_measurements),
      m_pointer(m_context, m_traces, m_selection, m_cursors, m_history) {
    // The trace display gets its links to cursors and selection here, after construction. Until
    // this call those links are null, and the trace display checks them before each use.
    m_traces.Connect(&m_cursors, &m_selection);
    // The trace display calls this after a channel slot is copied or redrawn. The result of
    // UpdateMeasurements is thrown away.
    m_traces.SetMeasure([this](std::int16_t slot) { (void)UpdateMeasurements(slot); });
}

// Each link is removed only if it still leads to this object. Chart events are cleared only after
// FormLoad has installed them.
ScopeDisplay::~ScopeDisplay() {
    if (m_routesChartEvents) m_context.Chart.SetEvents({});
    if (&m_context.Inst.Display() == this) m_context.Inst.SetDisplay(nullptr);
    if (m_context.Inst.Waveforms.Listener() == this) m_context.Inst.Waveforms.SetListener(nullptr);
}

// The pointer machine must be built before its handlers are given to the chart. The flag tells the
// destructor that the chart's events now point into this object.
void ScopeDisplay::FormLoad() {
    m_traces.ClearTraceMap();
    m_traces.LoadPalette();
    m_pointer.BuildPointerMachine();
    m_pointer.ResetPointerShape();
    m_context.Chart.SetInitFlag(true);
    m_context.Chart.SetEvents(m_pointer.ChartHandlers());
    m_routesChartEvents = true;
}

void ScopeDisplay::PlotWaveform(std::int16_t traceOrSlot, bool redraw, bool erase) {
    m_traces.PlotWaveform(traceOrSlot, redraw, erase);
}

void ScopeDisplay::PlotXYChannels(std::int16_t slotX, std::int16_t slotY, bool erase) {
    m_traces.PlotXYChannels(slotX, slotY, erase);
}

std::int16_t ScopeDisplay::UpdateMeasurements(std::int16_t) { return 0; }

void ScopeDisplay::SetTraceTimeOffsets(bool zoom, bool defer) { m_traces.SetTraceTimeOffsets(zoom, defer); }

void ScopeDisplay::SetTimeWindowSpan(bool zoom, bool noRedraw) { m_traces.SetTimeWindowSpan(zoom, noRedraw); }

// The beep comes first, then an error box titled with the application title.
void ScopeDisplay::ShowError(const std::string& text) {
    m_context.Inst.Window().Beep();
    m_context.Inst.Window().MessageBox(text, kApplicationTitle, core::MessageIcon::Error);
}

void ScopeDisplay::RedrawChannels() { m_traces.RedrawChannels(); }

} // namespace zembra::display
