// The program's trace display as one object: the trace display, selection,
// cursors and pointer machine over one chart, the program's one measurement
// record, the instrument core's display port (install it with
// Instrument::SetDisplay) and the listener of its waveform store, which
// measures each stored record (install it with WaveformStore::SetListener);
// put null back in both before it goes. The main window creates one after
// its chart and its PanelPort; nothing here is global. Window thread only.
#pragma once

#include <cstdint>
#include <string>

#include "zembra/core/core_hooks.h"
#include "zembra/core/setups.h"
#include "zembra/core/waveform_store.h"
#include "zembra/display/cursors.h"
#include "zembra/display/display_context.h"
#include "zembra/display/fsm.h"
#include "zembra/display/pointer_machine.h"
#include "zembra/display/trace_display.h"
#include "zembra/display/trace_selection.h"

namespace zembra::display {

// The scale tables of the instrument's scope-hardware control.
class CoreScaling : public Scaling {
public:
    explicit CoreScaling(core::Instrument& instrument) : m_inst(instrument) {}
    float VoltsPerDiv(std::int16_t index) override;
    float TimePerDiv(std::int16_t index) override;

private:
    core::Instrument& m_inst;
};

class ScopeDisplay : public core::DisplayHooks, public core::WaveformListener {
public:
    ScopeDisplay(core::Instrument& instrument, chart::ChartModel& chart, PanelPort& panel, Scaling& scaling);
    ~ScopeDisplay() override;
    ScopeDisplay(const ScopeDisplay&) = delete;
    ScopeDisplay& operator=(const ScopeDisplay&) = delete;

    // What the main window's load does for the display: trace map cleared,
    // palette loaded, pointer machine built, pointer shape reset, the chart's
    // InitFlag set, and the chart's events routed to the pointer machine
    // (taken off the chart again when the display goes).
    void FormLoad();

    // --- core::DisplayHooks.
    void PlotWaveform(std::int16_t traceOrSlot, bool redraw, bool erase) override;
    void PlotXYChannels(std::int16_t slotX, std::int16_t slotY, bool erase) override;
    void SetTraceTimeOffsets(bool zoom, bool defer) override;
    void SetTimeWindowSpan(bool zoom, bool noRedraw) override;
    // Beeps and shows the text in a critical message box.
    void ShowError(const std::string& text) override;

    // --- core::WaveformListener: a stored record is measured; a failure the
    // store shows is shown as ShowError does.
    std::int16_t RecordStored(std::int16_t slot) override { return UpdateMeasurements(slot); }
    void StoreFailed(const std::string& text) override { ShowError(text); }

    // The measurements of a slot, readouts, statistics and linked topics
    // refreshed; the 16-bit result. The display alone measures nothing, 0
    // (the program's display measures).
    virtual std::int16_t UpdateMeasurements(std::int16_t slot);
    bool IsWaveformShown(std::int16_t slot) const { return m_traces.IsWaveformShown(slot); }

    // The measurement values the setups load and save (SetupHost::Measurements).
    core::MeasurementSetup& Measurements() { return m_measurements; }
    void RedrawChannels();

    DisplayContext& Context() { return m_context; }
    TraceDisplay& Traces() { return m_traces; }
    TraceSelection& Selection() { return m_selection; }
    Cursors& CursorSet() { return m_cursors; }
    PointerMachine& Pointer() { return m_pointer; }
    FsmHistory& History() { return m_history; }

private:
    DisplayContext m_context;
    core::MeasurementSetup m_measurements;
    FsmHistory m_history;
    TraceDisplay m_traces;
    TraceSelection m_selection;
    Cursors m_cursors;
    PointerMachine m_pointer;
    bool m_routesChartEvents = false;
};

} // namespace zembra::display
