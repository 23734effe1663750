// The trace display: turns waveform slots of the store into traces on the
// chart (panes, traces, axes, samples), keeps each display trace's scaling
// and user offsets, draws the X-Y traces, converts between screen fractions,
// pointer positions and data values, and brackets many changes in one redraw
// batch. One TraceDisplay per chart, owned by the program beside the
// instrument. It hands the chart whole set-ups, written only when they
// change, and the store's samples, which the chart copies. Window
// thread only.
//
// Trace numbers: see trace_numbers.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "zembra/display/display_context.h"
#include "zembra/display/trace_numbers.h"

namespace zembra::display {

class Cursors;
class TraceSelection;

// Scaling and user offsets of one display trace (its zoom twin shares it).
struct TraceState {
    float XIncrement = 0; // sample interval last loaded, seconds
    float XStart = 0;     // start time last loaded, seconds
    std::int32_t Points = 0;
    float XOffset = 0; // user time offset, seconds
    float YOffset = 0; // user level offset, volts
    std::int16_t TwinShown = 0;
};

struct XYState {
    float LiveXOffset = 0, LiveYOffset = 0; // volts
    float MemoryXOffset = 0, MemoryYOffset = 0;
    std::int32_t LivePoints = 0, MemoryPoints = 0;
    std::int16_t MemoryXSlot = -1, MemoryYSlot = -1;
    std::int16_t DisplaySlot = 3;     // display trace the memory pair occupies
    std::int16_t LastDisplaySlot = 0; // display trace last chosen for a stored waveform
};

// TraceMap entry of the X-Y memory pair (the pair's trace).
inline constexpr std::int16_t kXYPairEntry = kStoredXYTrace;
// ReleaseTraceSlot's index of the pair's Y slot (its X slot's is the pair's
// trace, display traces' their number).
inline constexpr std::int16_t kStoredXYYSlotIndex = 100;

class TraceDisplay {
public:
    explicit TraceDisplay(DisplayContext& context);
    // The modules it calls back (not owned; set once after construction),
    // and the measurement of a slot it keeps as channel 3 or 4 (and of the
    // channels it draws again).
    void Connect(Cursors* cursors, TraceSelection* selection);
    void SetMeasure(std::function<void(std::int16_t slot)> measure) { m_measure = std::move(measure); }

    // --- Set-up.
    void SetupDisplay();
    void ApplyDisplayMenus();
    void LoadPalette();
    void SetPaletteEntry(std::uint32_t colour);
    static std::int16_t ColourToPaletteEntry(std::uint32_t colour);
    void ApplyLinesMode(bool lines);
    void SetStorageMode(bool on);

    // --- Plotting. With redraw and erase false n is a waveform slot;
    // otherwise a display trace 1-4 to draw again or to erase.
    void PlotWaveform(std::int16_t n, bool redraw, bool erase);
    void PlotXYChannels(std::int16_t xSlot, std::int16_t ySlot, bool erase);
    void PlotXYMemories(std::int16_t xSlot, std::int16_t ySlot, bool redraw, bool erase);
    void UpdateXYLiveAxes();
    void UpdateXYMemoryAxes(std::int16_t displayTrace);

    // --- Offsets and time windows. A changed offset or span is drawn on the
    // chart's next frame whatever noApply says; noRedraw leaves out the
    // redraw request after a span change.
    void ApplyTraceOffsets(std::int16_t trace, bool noApply = false);
    void SetTimeWindowSpan(bool zoom, bool noRedraw);
    void SetTraceTimeOffsets(bool zoom, bool noApply);
    void ZeroTraceOffsets();

    // --- Conversions (data traces 1-8; 0 for any other).
    float FractionToValue(float fraction, std::int16_t trace, bool isX);
    float ValueToFraction(float value, std::int16_t trace, bool isX);
    // x, y in the chart's event units in, data units of the trace's axis out.
    void PointerToData(std::int16_t trace, float& x, float& y);
    // The sample of the trace's channel slot at time t (nearest index, halves
    // to even) plus the trace's level offset; 0 outside the record.
    float WaveformValueAt(float time, std::int16_t trace);

    // --- Redraw requests.
    void RepaintTrace(std::int16_t trace);
    // Draws display traces 1-4 again and measures their channels; skipped
    // while PanelRefreshing.
    void RedrawChannels();

    // --- Small operations.
    void ReleaseTraceSlot(std::int16_t slot, std::int16_t index);
    void ClearTraceMap();
    bool IsWaveformShown(std::int16_t slot) const;
    // The display trace 1-4 the slot is drawn on (a memory or a result
    // stands on 3 or 4), 0 when none shows it.
    std::int16_t TraceShowing(std::int16_t slot) const;

    // --- Panes of the slots: the pane each slot was last drawn on (1-4; 1
    // until it is drawn), -1 for a slot outside the store's table; a pane
    // outside 1-4 is recorded as 1.
    std::int16_t GetWaveformScreen(std::int16_t slot);
    void SetWaveformScreen(std::int16_t slot, std::int16_t pane);
    // The first slot on pane `pane` that holds samples and stands on a
    // display trace; -1 when there is none.
    std::int16_t FindWaveformOnScreen(std::int16_t pane);

    // --- The chart as the windows and the shell change it: the trace display
    // writes the chart for them (trace_layout.cpp).
    // Display trace `channel` (1-4) and its zoom twin in the palette entry
    // of `colour` (a colour outside the eight asks for entry 0, which the
    // chart refuses: the traces keep theirs).
    void SetChannelColour(int channel, std::uint32_t colour);
    // The vertical span of channel 1-4's axis and its twin's: eight
    // divisions of voltsPerDiv about 0; the chart drawn again.
    void SetChannelSpan(int channel, float voltsPerDiv);
    // The zoom twins hidden (the dual time base goes off).
    void HideTwins();
    // Display trace `channel` (1-4) and its zoom twin off the chart while
    // they draw the channel's own record (the channel is switched off): the
    // trace lets the slot go, so no redraw brings the old record back, and
    // keeps its scaling and offsets; the slot's samples stay in the store,
    // and the channel's next plot shows the traces again.
    void HideChannel(int channel);
    // The chart's pane count (1, 2 or 4; the dual display splits the panes
    // in halves): the display traces and their slots, the twins, the X-Y
    // traces and the zoom markers 11-12 moved to their panes.
    void SetPaneCount(int panes);
    // Zoom markers 11-12 on pane 2 with four panes and the dual display,
    // on pane 1 otherwise.
    void SetMarkerPanes(int panes);
    // Moves a chart trace to a pane when it is on another one.
    void SetTracePane(std::int16_t trace, std::int16_t pane);
    // The grid, the frame and the axes shown or not (the menus' checks).
    void SetGridVisible(bool shown);
    void SetFrameVisible(bool shown);
    void SetAxesShown(bool shown);
    // The chart's three focus-border colours.
    void SetFocusBorders(std::int32_t colour);
    // The chart's mouse-pointer shape.
    void SetPointerShape(std::int32_t shape);
    // The chart's events (its handlers as a whole).
    void SetChartEvents(chart::ChartEvents events);
    // What opens and closes a redraw batch of the chart
    // (forms::RedrawBatch over the instrument's RedrawSuspended).
    std::function<void(bool suspend)> RedrawCommand();

    // --- State (read by the other modules and the tests).
    std::array<std::int16_t, 4> TraceMap{-1, -1, -1, -1}; // [n - 1] for display trace n
    std::array<TraceState, 4> States{};                   // [n - 1]
    XYState XY{};
    std::array<float, 4> CursorPositions{0.5F, 0.5F, 0.5F, 0.5F}; // [k - 1] for cursor k
    float ShownVoltsPerDiv = 0;

    TraceState& StateOf(int trace) { return States[static_cast<std::size_t>((trace - 1) % 4)]; }
    std::int16_t MapOf(int trace) const { return TraceMap[static_cast<std::size_t>(trace - 1)]; }
    DisplayContext& Context() { return m_c; }
    float ChannelOffsetVolts(int n);

private:
    // 0 black .. 7 white for the eight colour words, -1 for any other.
    static int ColourToPaletteIndex(std::uint32_t colour);
    std::int16_t ChooseStoredTrace();
    core::WaveformStore& Store() const { return m_c.Inst.Waveforms; }
    void SetPointCount(std::int16_t trace, std::int32_t count);
    bool SlotInStore(std::int16_t slot) const;
    // SetWaveformScreen for a slot known to be in the store.
    void RecordScreen(std::int16_t slot, std::int16_t pane);
    void WriteTwinSetup(std::int16_t trace, std::int32_t count, float interval, float start);
    void TakePaneAndColour(std::int16_t trace, std::int16_t from);
    bool CopyYRangeToAxis(std::int16_t axis, std::int16_t fromAxis, bool toX);

    DisplayContext& m_c;
    Cursors* m_cursors = nullptr;
    TraceSelection* m_selection = nullptr;
    std::function<void(std::int16_t slot)> m_measure;
    // [slot]: the pane of each slot drawn so far (others are on pane 1).
    std::vector<std::int16_t> m_screens;
};

} // namespace zembra::display
