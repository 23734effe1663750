// Interim trace display (replaced by app/display/).
#include "interim_display.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "zembra/chart/chart_model.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/core/waveform_store.h"
#include "zembra/forms/form.h"
#include "zembra/forms/services.h"

namespace zembra::panel {

namespace {

// The panel's eight colours in palette order. Index i is palette entry i + 1 for both
// ColourToPaletteEntry and LoadPalette.
constexpr std::array<std::uint32_t, 8> kPanelColours = {
    core::kColourBlack, core::kColourRed,     core::kColourGreen, core::kColourYellow,
    core::kColourBlue,  core::kColourMagenta, core::kColourCyan,  core::kColourWhite};
// Display traces are numbered 1..4 and show slots 0..3; this also sizes m_traceMap.
constexpr int kDisplayTraces = 4;
constexpr double kDivisionsHigh = 8.0;

} // namespace

// Linear search over the eight panel colours. For example, kColourRed at index 1 gives entry 2; an
// unlisted colour gives 0, which Plot replaces with entry 7.
std::int16_t ColourToPaletteEntry(std::uint32_t colour) {
    for (std::size_t i = 0; i < kPanelColours.size(); ++i)
        if (kPanelColours[i] == colour) return static_cast<std::int16_t>(i + 1);
    return 0;
}

InterimDisplay::InterimDisplay(core::Instrument& instrument, chart::ChartModel& chart)
    : m_inst(instrument), m_chart(chart), m_traceMap(kDisplayTraces, -1) {}

// At 512 recorded calls the oldest 256 are dropped before the new one is added, so the list holds
// between 257 and 512 entries.
void InterimDisplay::Record(std::string call) {
    // A long run plots 100 times a second: keep the recent calls only.
    constexpr std::size_t kKept = 512;
    if (m_calls.size() >= kKept) m_calls.erase(m_calls.begin(), m_calls.begin() + kKept / 2);
    m_calls.push_back(std::move(call));
}

// The argument means two things. With redraw and erase both false it is a slot (0..3) plotted at
// once; otherwise it is a trace number (1..4). Erase wins over redraw, hides the trace with
// command 2 and forgets its slot. Redraw replots the slot the trace last showed, or does nothing
// if it showed none.
void InterimDisplay::PlotWaveform(std::int16_t traceOrSlot, bool redraw, bool erase) {
    Record("PlotWaveform(" + std::to_string(traceOrSlot) + "," + std::to_string(redraw ? 1 : 0) + "," +
           std::to_string(erase ? 1 : 0) + ")");
    if (!redraw && !erase) {
        if (traceOrSlot >= 0 && traceOrSlot < kDisplayTraces) Plot(traceOrSlot);
        return;
    }
    if (traceOrSlot < 1 || traceOrSlot > kDisplayTraces) return;
    if (erase) {
        m_chart.SetTraceIndex(traceOrSlot);
        m_chart.SetTraceCommand(2);
        m_traceMap[static_cast<std::size_t>(traceOrSlot - 1)] = -1;
        return;
    }
    const std::int16_t slot = m_traceMap[static_cast<std::size_t>(traceOrSlot - 1)];
    if (slot >= 0) Plot(slot);
}

// Plots slot s on trace s + 1 from the instrument's samples; a record with no samples is skipped.
// The sample buffer is reused between calls.
void InterimDisplay::Plot(std::int16_t slot) {
    const std::int16_t trace = static_cast<std::int16_t>(slot + 1);
    const std::int32_t n = core::GetWaveformLength(m_inst, slot);
    if (n <= 0) return;
    m_buffer.resize(static_cast<std::size_t>(n));
    core::GetWaveformSamples(m_inst, slot, m_buffer);
    float startT = 0;
    float deltaT = 0;
    std::int16_t stride = 1;
    std::int16_t bits = 0;
    core::GetWaveformScaling(m_inst, slot, startT, deltaT, stride, bits);
    // A zero, negative, NaN or infinite interval becomes 1, so the x span stays positive and
    // finite.
    if (!(deltaT > 0) || !std::isfinite(deltaT)) deltaT = 1.0F;

    // Channel settings are indexed from 1, so the trace number selects the slot's channel.
    const core::ChannelSettings& channel = m_inst.gSettings.Channel[trace];
    double voltsPerDiv = 0;
    // Any exception from VoltsPerDiv, or a non-positive result, falls back to 1 V/div, so the y
    // span is never zero.
    try {
        voltsPerDiv = core::VoltsPerDiv(m_inst, channel.VdivIndex);
    } catch (...) {
        voltsPerDiv = 0;
    }
    if (!(voltsPerDiv > 0)) voltsPerDiv = 1.0;
    const double offset = channel.OffsetOn ? core::ChannelOffsetVoltsFor(m_inst.gSettings, trace, voltsPerDiv) : 0.0;

    const std::int16_t entry = ColourToPaletteEntry(channel.Colour);
    m_chart.SetTraceIndex(trace);
    m_chart.SetTraceAxis(trace);
    m_chart.SetTracePane(1);
    m_chart.SetTraceColor(entry > 0 ? entry : 7);
    m_chart.SetAxisIndex(trace);
    m_chart.SetAxisXMin(startT);
    // The x span is the record's own length in time. For example, 1000 samples at 1 µs span 1 ms
    // from startT.
    m_chart.SetAxisXSpan(static_cast<double>(deltaT) * n);
    // Eight divisions centred on zero, then shifted by the offset. At 0.5 V/div with no offset the
    // axis runs from −2 V to +2 V.
    m_chart.SetAxisYMin(-voltsPerDiv * kDivisionsHigh / 2 - offset);
    m_chart.SetAxisYSpan(voltsPerDiv * kDivisionsHigh);
    m_chart.SetDimensionIndex(0);
    m_chart.SetDataKind(2);
    m_chart.SetFirstSampleValue(startT);
    m_chart.SetSampleInterval(deltaT);
    m_chart.LoadTraceData(trace, n, m_buffer);
    ++m_loads;
    // Records that trace slot + 1 shows this slot; redraw and IsWaveformShown read this entry.
    m_traceMap[static_cast<std::size_t>(slot)] = slot;
}

void InterimDisplay::PlotXYChannels(std::int16_t slotX, std::int16_t slotY, bool erase) {
    Record("PlotXYChannels(" + std::to_string(slotX) + "," + std::to_string(slotY) + "," +
           std::to_string(erase ? 1 : 0) + ")");
}

std::int16_t InterimDisplay::UpdateMeasurements(std::int16_t slot) {
    Record("UpdateMeasurements(" + std::to_string(slot) + ")");
    return 0;
}

bool InterimDisplay::IsWaveformShown(std::int16_t slot) const {
    // The slot ≥ 0 test keeps −1, which marks an empty trace, from matching the unused entries.
    return std::find(m_traceMap.begin(), m_traceMap.end(), slot) != m_traceMap.end() && slot >= 0;
}

void InterimDisplay::SetTraceTimeOffsets(bool zoom, bool defer) {
    Record(std::string("SetTraceTimeOffsets(") + (zoom ? "1" : "0") + "," + (defer ? "1" : "0") + ")");
}

void InterimDisplay::SetTimeWindowSpan(bool zoom, bool noRedraw) {
    Record(std::string("SetTimeWindowSpan(") + (zoom ? "1" : "0") + "," + (noRedraw ? "1" : "0") + ")");
}

void InterimDisplay::ShowError(const std::string& text) {
    Record("ShowError");
    // Beeps, then shows the text in a critical message box.
    forms::Application::Instance().Beep();
    forms::Services::Messages().Show(text, forms::mb::kCritical, "Zembra");
}

void InterimDisplay::SetupDisplay() {
    Record("SetupDisplay");
    m_chart.SetPaneCount(1);
    m_chart.SetFrameVisible(1);
    m_chart.SetGridVisible(1);
    m_chart.SetAxesDisplay(0);
    for (std::int16_t trace = 1; trace <= kDisplayTraces; ++trace) {
        m_chart.SetTraceIndex(trace);
        m_chart.SetTraceAxis(trace);
        m_chart.SetTracePane(1);
        m_chart.SetTraceLines(1);
    }
}

void InterimDisplay::LoadPalette() {
    Record("LoadPalette");
    for (std::size_t i = 0; i < kPanelColours.size(); ++i) {
        m_chart.SetPaletteIndex(static_cast<std::int16_t>(i + 1));
        m_chart.SetPaletteColor(static_cast<std::int32_t>(kPanelColours[i]));
        m_chart.SetPaletteContrastColor(static_cast<std::int32_t>(core::kColourWhite));
    }
    // Entry 9 is set after the eight panel colours, with its own contrast colour.
    m_chart.SetPaletteIndex(9);
    m_chart.SetPaletteColor(static_cast<std::int32_t>(core::kColourBlue));
    m_chart.SetPaletteContrastColor(static_cast<std::int32_t>(core::kColourYellow));
}

void InterimDisplay::ClearTraceMap() {
    Record("ClearTraceMap");
    std::fill(m_traceMap.begin(), m_traceMap.end(), -1);
}

// Unlike ClearTraceMap, this also hides each trace on the chart with command 2.
void InterimDisplay::EraseTraces() {
    Record("EraseTraces");
    for (std::int16_t trace = 1; trace <= kDisplayTraces; ++trace) {
        m_chart.SetTraceIndex(trace);
        m_chart.SetTraceCommand(2);
    }
    std::fill(m_traceMap.begin(), m_traceMap.end(), -1);
}

void InterimDisplay::ZeroTraceOffsets() {
    Record("ZeroTraceOffsets");
    for (std::int16_t trace = 1; trace <= kDisplayTraces; ++trace) {
        m_chart.SetTraceIndex(trace);
        m_chart.SetTraceXOffset(0);
        m_chart.SetTraceYOffset(0);
        // Trace command 9 is issued after both offsets are set to 0.
        m_chart.SetTraceCommand(9);
    }
}

void InterimDisplay::ShowChannelScale(int n) { Record("ShowChannelScale(" + std::to_string(n) + ")"); }
void InterimDisplay::BuildPointerMachine() { Record("BuildPointerMachine"); }
void InterimDisplay::InitMeasureDisplay() { Record("InitMeasureDisplay"); }
void InterimDisplay::SetDefaultMeasureParameters() { Record("SetDefaultMeasureParameters"); }
void InterimDisplay::SetDefaultReadouts() { Record("SetDefaultReadouts"); }
void InterimDisplay::ResetPointerShape() { Record("ResetPointerShape"); }

} // namespace zembra::panel
