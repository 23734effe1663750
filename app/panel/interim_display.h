// Interim trace display: the core's display port and the few display
// operations start-up calls, drawing with the chart's own typed members.
// Replaced by the real trace display (app/display/) when it comes; until
// then everything it does not draw is a recorded no-op (Calls()), so tests
// can see what the shell asked for.
//
// It plots the four display traces only: channel slots 0..3 on traces 1..4,
// eight divisions of the channel's volts per division high, the record's
// own time span wide, in the channel's colour. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zembra/core/core_hooks.h"

namespace zembra::chart {
class ChartModel;
}
namespace zembra::core {
class Instrument;
}

namespace zembra::panel {

class InterimDisplay : public core::DisplayHooks {
public:
    InterimDisplay(core::Instrument& instrument, chart::ChartModel& chart);

    // core::DisplayHooks.
    void PlotWaveform(std::int16_t traceOrSlot, bool redraw, bool erase) override;
    void PlotXYChannels(std::int16_t slotX, std::int16_t slotY, bool erase) override;
    std::int16_t UpdateMeasurements(std::int16_t slot) override;
    bool IsWaveformShown(std::int16_t slot) const override;
    void SetTraceTimeOffsets(bool zoom, bool defer) override;
    void SetTimeWindowSpan(bool zoom, bool noRedraw) override;
    void ShowError(const std::string& text) override;

    // Lays out one pane and the four display traces with their axes.
    void SetupDisplay();
    // Palette entries 1..8: black, red, green, yellow, blue, magenta, cyan,
    // white; entry 9 the marker colour (blue, yellow contrast).
    void LoadPalette();
    // Forgets which slot each display trace shows.
    void ClearTraceMap();
    // Hides every display trace.
    void EraseTraces();
    // Sets every display trace's offsets back to 0.
    void ZeroTraceOffsets();
    // The volts per division of channel n on the readout (recorded only).
    void ShowChannelScale(int n);
    // Recorded no-ops of the pointer machine and the measurement display.
    void BuildPointerMachine();
    void InitMeasureDisplay();
    void SetDefaultMeasureParameters();
    void SetDefaultReadouts();
    void ResetPointerShape();

    // Every call in order ("PlotWaveform(0,0,0)", "EraseTraces", ...).
    const std::vector<std::string>& Calls() const { return m_calls; }
    // Traces loaded since creation (a count per LoadTraceData).
    int TracesLoaded() const { return m_loads; }

private:
    void Plot(std::int16_t slot);
    void Record(std::string call);

    core::Instrument& m_inst;
    chart::ChartModel& m_chart;
    std::vector<std::int16_t> m_traceMap; // slot on traces 1..4, -1 none
    std::vector<float> m_buffer;
    std::vector<std::string> m_calls;
    int m_loads = 0;
};

// Palette entry (1..8) of a panel colour, 0 for a colour not in the panel's eight.
std::int16_t ColourToPaletteEntry(std::uint32_t colour);

} // namespace zembra::panel
