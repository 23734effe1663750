// The trace display: layout, plotting, X-Y traces, offsets, time windows,
// conversions and redraw requests.
#include "zembra/display/trace_display.h"

#include <algorithm>
#include <cmath>

#include "chart_put.h"
#include "zembra/core/settings.h"
#include "zembra/core/waveform_store.h"
#include "zembra/display/cursors.h"
#include "zembra/display/trace_numbers.h"
#include "zembra/display/trace_selection.h"

namespace zembra::display {

using chart::ChartModel;
using detail::HideTrace;
using detail::HighlightTrace;
using detail::Put;
using detail::PutAxis;
using detail::PutCursor;
using detail::PutTrace;
using detail::TraceOf;

namespace {

// The settings keep flags as 16-bit integers, and any nonzero value counts as on.
bool On(std::int16_t flag) { return flag != 0; }

// The eight trace colours in the order their palette entries are loaded.
constexpr std::uint32_t kPaletteOrder[] = {core::kColourCyan,    core::kColourRed,     core::kColourBlack,
                                           core::kColourWhite,   core::kColourBlue,    core::kColourMagenta,
                                           core::kColourYellow,  core::kColourGreen};
// ColourToPaletteIndex puts cyan at index 6, and entries are index plus one, so cyan's entry is 7.
// It is the fallback for any colour not in the table.
constexpr std::int16_t kCyanEntry = 7;
// This is the first entry after the eight colour entries (1 to 8). LoadPalette fills it with the
// blue and yellow pair for markers.
constexpr std::int16_t kMarkerEntry = 9;

// A data trace's set-up with a record's point count and generated times.
chart::TraceSetup WithScaling(chart::TraceSetup setup, std::int32_t count, float interval, float start) {
    // Only the point count and the X dimension's timing are changed. Every other field comes from
    // the setup passed in, so callers pass the chart's current setup for the trace.
    setup.Points = count;
    chart::Dimension& x = setup.Dims[0];
    x.DimensionFlagB = 1;
    x.DimensionFlagA = 1;
    x.SampleInterval = interval;
    x.FirstSampleValue = start;
    return setup;
}

} // namespace

TraceDisplay::TraceDisplay(DisplayContext& context) : m_c(context) {}

void TraceDisplay::Connect(Cursors* cursors, TraceSelection* selection) {
    m_cursors = cursors;
    m_selection = selection;
}

// The channel's offset in volts comes from the settings and its current volts-per-division, so it
// follows any change of vertical scale.
float TraceDisplay::ChannelOffsetVolts(int n) {
    const core::ScopeSettings& s = m_c.Inst.gSettings;
    return core::ChannelOffsetVoltsFor(s, n, m_c.Scale.VoltsPerDiv(s.Channel[n].VdivIndex));
}

// --- Set-up -----------------------------------------------------------------------

void TraceDisplay::SetupDisplay() {
    core::ScopeSettings& s = m_c.Inst.gSettings;
    // One hundredth of the time per division. For example, 1 ms/div gives 10 µs per sample.
    float interval = m_c.Scale.TimePerDiv(s.Timebase.TimeDivIndex) / 100.0F;
    // A zero from a failed lookup, a negative value or a NaN would break the X scaling, so 1 µs is
    // used instead.
    if (!(interval > 0) || !std::isfinite(interval)) interval = 1e-6F;
    const int screens = ScreenCount(s);
    // The zoom window gets panes of its own only when there are two or four.
    const bool split = On(s.Display.DualDisplay) && (screens == 2 || screens == 4);
    const std::int16_t lines = On(s.Display.Lines) ? 1 : 0;
    const core::TimebaseSettings& tb = s.Timebase;

    Put(m_c, &ChartModel::DisplayMode, &ChartModel::SetDisplayMode, std::int16_t{0});
    Put(m_c, &ChartModel::PaneCount, &ChartModel::SetPaneCount, static_cast<std::int16_t>(screens));

    // Each channel n sets up two chart traces: its display trace n (z = 0) and its zoom twin (z =
    // 1).
    for (std::int16_t n = 1; n <= 4; ++n) {
        TraceState& st = StateOf(n);
        // The channel's saved state is rebuilt with the new interval and 1024 points. Every other
        // value, including both user offsets, starts at zero.
        st = TraceState{interval, 0, 1024, 0, 0, 0};
        // Eight divisions tall. The axis runs from minus half to plus half of this span, so zero
        // volts sits in the middle.
        const float ySpan = 8.0F * m_c.Scale.VoltsPerDiv(s.Channel[n].VdivIndex);
        const float yOffset = On(s.Channel[n].OffsetOn) ? -ChannelOffsetVolts(n) : 0.0F;
        for (int z = 0; z <= 1; ++z) {
            const std::int16_t t = z == 0 ? n : TwinOf(n);
            int pane;
            if (split) {
                const int half = screens / 2;
                // With four split screens, half is 2: channel 3's main trace goes to pane 1 and
                // its twin to pane 3. With two split screens, every main trace goes to pane 1 and
                // every twin to pane 2.
                pane = half * z + ((n - 1) % half) + 1;
            } else {
                // Without the split, channels go round the panes. With two screens, channels 1 and
                // 3 use pane 1 and channels 2 and 4 use pane 2, and each twin shares its channel's
                // pane.
                pane = ((n - 1) % screens) + 1;
            }
            const auto p = static_cast<std::int16_t>(pane);
            // Only the main trace's pane is recorded for the channel's slot. The twin's pane is
            // not kept anywhere.
            if (z == 0) SetWaveformScreen(core::ChannelSlot(n), p);
            const float start = z == 0 ? tb.MainWindowStart : tb.ZoomWindowStart;
            const float span = z == 0 ? tb.MainWindowEnd - tb.MainWindowStart : tb.ZoomWindowEnd - tb.ZoomWindowStart;
            // The X axis covers the window length starting at 0. The trace's XOffset of minus the
            // window start shifts the data so the window start falls at 0.
            PutAxis(m_c, t, {0.0F, -ySpan / 2, span, ySpan});
            chart::TraceSetup setup = m_c.Chart.TraceSetupOf(t);
            setup.Axis = t;
            setup.Pane = p;
            setup.Lines = lines;
            setup.Color = ColourToPaletteEntry(s.Channel[n].Colour);
            setup.Points = 1024;
            setup.XOffset = -start;
            setup.YOffset = yOffset;
            chart::Dimension& x = setup.Dims[0];
            x.DataKind = 2;
            x.DimensionFlagB = 1;
            x.DimensionFlagA = 1;
            x.SampleInterval = interval;
            x.FirstSampleValue = 0.0F;
            chart::Dimension& y = setup.Dims[1];
            y.DataKind = 0;
            y.DimensionEnabled = 1;
            y.DimensionFormat = 6;
            PutTrace(m_c, t, setup);
            // Without the zoom window a twin keeps no picture of an old record.
            if (z == 1 && !On(s.Display.DualDisplay)) HideTrace(m_c, t);
        }
    }

    // Both X-Y axes are square and centred on zero, sized from channel 1's volts-per-division for
    // both directions.
    const float xySpan = 8.0F * m_c.Scale.VoltsPerDiv(s.Channel[1].VdivIndex);
    for (std::int16_t t : {kLiveXYTrace, kStoredXYTrace}) {
        PutAxis(m_c, t, {-xySpan / 2, -xySpan / 2, xySpan, xySpan});
        if (t == kLiveXYTrace) {
            XY.LiveXOffset = XY.LiveYOffset = 0;
            XY.LivePoints = 1024;
        } else {
            XY.MemoryXOffset = XY.MemoryYOffset = 0;
            // The pair is forgotten: temporaries it held go back to the store.
            if (XY.MemoryXSlot != -1) ReleaseTraceSlot(XY.MemoryXSlot, kStoredXYTrace);
            if (XY.MemoryYSlot != -1) ReleaseTraceSlot(XY.MemoryYSlot, kStoredXYYSlotIndex);
            XY.MemoryXSlot = XY.MemoryYSlot = -1;
            XY.MemoryPoints = 1024;
        }
        chart::TraceSetup setup = m_c.Chart.TraceSetupOf(t);
        setup.Axis = t;
        setup.Pane = 1;
        setup.Color = kCyanEntry;
        setup.Lines = lines;
        for (chart::Dimension& d : setup.Dims) {
            d.DataKind = 0;
            d.DimensionEnabled = 1;
            d.DimensionFormat = 6;
        }
        setup.XOffset = setup.YOffset = 0.0F;
        setup.Points = 1024;
        PutTrace(m_c, t, setup);
    }

    // A unit square, so a marker or cursor position is just a fraction from 0 to 1 across the
    // pane.
    PutAxis(m_c, kCursorAxis, {0.0F, 0.0F, 1.0F, 1.0F});

    // Marker traces come first, then cursor traces. Only cursors take pane and colour from a data
    // trace.
    for (std::int16_t t = kFirstMarkerTrace; t <= kLastCursorTrace; ++t) {
        std::int16_t pane = 1;
        std::int16_t colour = kMarkerEntry;
        if (t >= kFirstCursorTrace) {
            // A cursor follows the pane and colour of the data trace it is attached to. Before
            // cursors are connected, trace 1 is used.
            const chart::Trace* data = TraceOf(m_c, m_cursors ? m_cursors->CursorTrace(CursorOfTrace(t)) : 1);
            pane = data->Pane;
            colour = data->Color;
        } else if (screens == 4 && t >= 11 && On(s.Display.DualDisplay)) {
            pane = 2;
        }
        // Markers and cursors are placed by fractions of axis 13, which already
        // count from the window's start: no time offset.
        PutCursor(m_c, t, {kCursorAxis, pane, colour});
        // Every cursor starts at the middle of its axis.
        if (t >= kFirstCursorTrace) CursorPositions[static_cast<std::size_t>(CursorOfTrace(t) - 1)] = 0.5F;
    }

    Put(m_c, &ChartModel::FrameVisible, &ChartModel::SetFrameVisible, On(s.Display.Frame) ? 1 : 0);
    Put(m_c, &ChartModel::AxesDisplay, &ChartModel::SetAxesDisplay, On(s.Display.Axes) ? 0 : 3);
    Put(m_c, &ChartModel::GridVisible, &ChartModel::SetGridVisible, On(s.Display.Grid) ? 1 : 0);
}

// All three screen-count items are unchecked first, so at most one ends up checked. Any count
// other than 1, 2 or 4 leaves none checked. The chart values written at the end match those of
// SetupDisplay.
void TraceDisplay::ApplyDisplayMenus() {
    const core::DisplaySettings& d = m_c.Inst.gSettings.Display;
    PanelPort& panel = m_c.Panel;
    panel.SetMenuChecked(Menu::Screens1, false);
    panel.SetMenuChecked(Menu::Screens2, false);
    panel.SetMenuChecked(Menu::Screens4, false);
    switch (d.nScreens) {
    case 1: panel.SetMenuChecked(Menu::Screens1, true); break;
    case 2: panel.SetMenuChecked(Menu::Screens2, true); break;
    case 4: panel.SetMenuChecked(Menu::Screens4, true); break;
    default: break;
    }
    panel.SetMenuChecked(Menu::Lines, On(d.Lines));
    panel.SetMenuChecked(Menu::Grid, On(d.Grid));
    panel.SetMenuChecked(Menu::Frame, On(d.Frame));
    panel.SetMenuChecked(Menu::Axes, On(d.Axes));
    Put(m_c, &ChartModel::GridVisible, &ChartModel::SetGridVisible, On(d.Grid) ? 1 : 0);
    Put(m_c, &ChartModel::FrameVisible, &ChartModel::SetFrameVisible, On(d.Frame) ? 1 : 0);
    Put(m_c, &ChartModel::AxesDisplay, &ChartModel::SetAxesDisplay, On(d.Axes) ? 0 : 3);
}

// Each colour is stored at its index plus one, taken from ColourToPaletteIndex. So the order of
// kPaletteOrder only decides the write order, not which entry a colour gets.
void TraceDisplay::LoadPalette() {
    for (std::uint32_t colour : kPaletteOrder) SetPaletteEntry(colour);
    detail::PutPalette(m_c, kMarkerEntry, {core::kColourBlue, core::kColourYellow});
    Put(m_c, &ChartModel::PaletteOptionA, &ChartModel::SetPaletteOptionA, std::int16_t{0});
    Put(m_c, &ChartModel::PaletteOptionB, &ChartModel::SetPaletteOptionB, std::int16_t{1});
    if (m_selection) m_selection->Reset();
}

int TraceDisplay::ColourToPaletteIndex(std::uint32_t colour) {
    // Position in this table defines the palette entry. For example, red is index 1, so it becomes
    // entry 2.
    constexpr std::uint32_t kColours[] = {core::kColourBlack,  core::kColourRed,  core::kColourGreen,
                                          core::kColourYellow, core::kColourBlue, core::kColourMagenta,
                                          core::kColourCyan,   core::kColourWhite};
    for (int i = 0; i < 8; ++i) {
        if (kColours[i] == colour) return i;
    }
    return -1;
}

void TraceDisplay::SetPaletteEntry(std::uint32_t colour) {
    const int index = ColourToPaletteIndex(colour);
    if (index < 0) return;
    // Each entry pairs a colour with yellow, except yellow itself, which pairs with black, so the
    // two colours always differ.
    const std::uint32_t contrast = colour == core::kColourYellow ? core::kColourBlack : core::kColourYellow;
    detail::PutPalette(m_c, index + 1, {colour, contrast});
}

std::int16_t TraceDisplay::ColourToPaletteEntry(std::uint32_t colour) {
    const int index = ColourToPaletteIndex(colour);
    return index < 0 ? kCyanEntry : static_cast<std::int16_t>(index + 1);
}

// If the setting already matches, nothing is written. Otherwise the setting is stored and every
// display trace, every twin and both X-Y traces are rewritten.
void TraceDisplay::ApplyLinesMode(bool lines) {
    std::int16_t& stored = m_c.Inst.gSettings.Display.Lines;
    if (lines == On(stored)) return;
    stored = lines ? core::kTrue : core::kFalse;
    auto setLines = [&](std::int16_t t) {
        chart::TraceSetup setup = m_c.Chart.TraceSetupOf(t);
        setup.Lines = lines ? 1 : 0;
        PutTrace(m_c, t, setup);
    };
    for (std::int16_t t = kFirstDisplayTrace; t <= kLastTwinTrace; ++t) setLines(t);
    setLines(kLiveXYTrace);
    setLines(kStoredXYTrace);
}

// Only panes whose persist value differs are written, and each write is counted in ChartWrites.
void TraceDisplay::SetStorageMode(bool on) {
    const std::int16_t persist = on ? 1 : 0;
    for (std::int16_t p = 1; p <= m_c.Chart.PaneCount(); ++p) {
        if (m_c.Chart.PanePersist(p) == persist) continue;
        m_c.Chart.SetPanePersist(p, persist);
        ++m_c.ChartWrites;
    }
}

// --- Plotting -----------------------------------------------------------------------

bool TraceDisplay::SlotInStore(std::int16_t slot) const {
    // Made by the first look if it is not there yet.
    return Store().View(slot).Wave != nullptr;
}

void TraceDisplay::SetPointCount(std::int16_t trace, std::int32_t count) {
    chart::TraceSetup setup = m_c.Chart.TraceSetupOf(trace);
    setup.Points = count;
    PutTrace(m_c, trace, setup);
}

// Trace 3 is preferred if free, then trace 4. If both are in use, the choice alternates. For
// example, if the last choice was 3, then 4 is taken and remembered.
std::int16_t TraceDisplay::ChooseStoredTrace() {
    std::int16_t trace;
    if (TraceMap[2] == -1) {
        trace = 3;
    } else if (TraceMap[3] == -1) {
        trace = 4;
    } else {
        trace = XY.LastDisplaySlot == 3 ? 4 : 3;
    }
    XY.LastDisplaySlot = trace;
    return trace;
}

// In plot mode (neither redraw nor erase), n is a store slot and a trace is chosen for it. In
// redraw or erase mode, n is a display trace from 1 to 4, and its slot comes from the trace map.
void TraceDisplay::PlotWaveform(std::int16_t n, bool redraw, bool erase) {
    const core::ScopeSettings& s = m_c.Inst.gSettings;
    const bool plot = !redraw && !erase;
    std::int16_t slot = n;
    std::int16_t trace = 0;
    if (!plot) {
        if (n < 1 || n > 4) return;
        trace = n;
        slot = MapOf(trace);
        // A trace showing the X-Y pair is redrawn or erased as that pair, not as a waveform.
        if (slot == kXYPairEntry) {
            PlotXYMemories(0, 0, redraw, erase);
            return;
        }
    }
    // The slot as the store holds it: one look, whose samples the chart copies.
    core::SlotView view = Store().View(slot);
    if (plot) {
        if (!view.Wave) return; // not a slot of the store
        // Slots 0 to 3 go to traces 1 to 4 by adding one. Any other slot first looks for a display
        // trace already showing it, and otherwise takes trace 3 or 4.
        if (slot <= 3) {
            trace = static_cast<std::int16_t>(slot + 1);
        } else {
            for (std::int16_t d = 1; d <= 4; ++d) {
                if (MapOf(d) == slot) trace = d;
            }
            if (trace == 0) trace = ChooseStoredTrace();
            if (MapOf(trace) == kXYPairEntry) {
                // Letting the pair go may give one of its temporaries back.
                const bool ofThePair = slot == XY.MemoryXSlot || slot == XY.MemoryYSlot;
                PlotXYMemories(0, 0, false, true);
                // The view is taken again, because the erase may have freed the slot it looked at.
                if (ofThePair) view = Store().View(slot);
            }
        }
    }

    // Channels 3 and 4 of the store hold what display traces 3 and 4 show
    // when they draw another slot (nothing to copy when the trace shows its
    // own channel's slot): the store copies slot to slot before anything is
    // drawn, and their measurements follow from here.
    const bool drawn = !erase && view.Length > 0 && !view.Samples.empty();
    if (drawn && (trace == 3 || trace == 4) && slot != core::ChannelSlot(trace)) {
        Store().StoreChannelCopy(trace, slot);
        // The callback measures the channel slot that now holds the copy.
        if (m_measure) m_measure(core::ChannelSlot(trace));
    }

    TraceState& st = StateOf(trace);
    if (erase || view.Length <= 0) {
        // A trace that shows nothing has nothing to erase.
        if (MapOf(trace) == -1) return;
        // The trace lets its slot go (a temporary goes back to the store),
        // then leaves the chart.
        if (slot >= 0) Store().FreeTempWaveform(slot);
        TraceMap[static_cast<std::size_t>(trace - 1)] = -1;
        for (std::int16_t t : {trace, TwinTrace(trace)}) {
            HideTrace(m_c, t);
            HighlightTrace(m_c, t, false);
        }
        // Every field except TwinShown goes back to its default. TwinShown is kept so the next
        // plot's dual-display comparison sees the twin's earlier state.
        const std::int16_t twinShown = st.TwinShown;
        st = TraceState{};
        st.TwinShown = twinShown;
        ApplyTraceOffsets(trace);
        return;
    }

    // The store's own samples: the chart keeps the copy it draws.
    const std::span<const float> samples = view.Samples;
    const auto count = static_cast<std::int32_t>(samples.size());
    if (count <= 0) return; // a length and no samples: nothing to draw
    const float start = view.Start;
    const float interval = view.Interval;

    bool rescaled = false;
    // The chart setup is rewritten only when interval, start or point count changed since the last
    // plot of this trace. Otherwise only the samples are sent.
    if (interval != st.XIncrement || start != st.XStart || count != st.Points) {
        PutTrace(m_c, trace, WithScaling(m_c.Chart.TraceSetupOf(trace), count, interval, start));
        st.XIncrement = interval;
        st.XStart = start;
        st.Points = count;
        ApplyTraceOffsets(trace);
        rescaled = true;
    }
    const bool dual = On(s.Display.DualDisplay);
    // The twin's setup is rewritten when dual display is switched on or the scaling changed. When
    // dual display is switched off, a twin that was shown is hidden.
    if (dual != On(st.TwinShown) || rescaled) {
        if (dual) {
            WriteTwinSetup(trace, count, interval, start);
        } else if (On(st.TwinShown)) {
            HideTrace(m_c, TwinOf(trace));
        }
        st.TwinShown = dual ? core::kTrue : core::kFalse;
    }

    RecordScreen(slot, TraceOf(m_c, trace)->Pane);
    m_c.Chart.SetTracePoints(trace, samples);
    if (dual) m_c.Chart.SetTracePoints(TwinOf(trace), samples);
    // Slots below 14 are remembered as they are. A higher slot is remembered as the trace's
    // channel slot, which for traces 3 and 4 holds the copy made above.
    TraceMap[static_cast<std::size_t>(trace - 1)] = slot < 14 ? slot : core::ChannelSlot(trace);
}

void TraceDisplay::WriteTwinSetup(std::int16_t trace, std::int32_t count, float interval, float start) {
    const std::int16_t twin = TwinOf(trace);
    chart::TraceSetup setup = WithScaling(m_c.Chart.TraceSetupOf(twin), count, interval, start);
    // Like ApplyTraceOffsets, the twin's X offset is measured from the zoom window start, not the
    // main window start.
    setup.XOffset = StateOf(trace).XOffset - m_c.Inst.gSettings.Timebase.ZoomWindowStart;
    PutTrace(m_c, twin, setup);
}

// --- X-Y traces ---------------------------------------------------------------------

void TraceDisplay::TakePaneAndColour(std::int16_t trace, std::int16_t from) {
    const chart::Trace* source = TraceOf(m_c, from);
    chart::TraceSetup setup = m_c.Chart.TraceSetupOf(trace);
    setup.Pane = source->Pane;
    setup.Color = source->Color;
    PutTrace(m_c, trace, setup);
}

// Copies the source axis's Y range onto the target's X range (toX) or Y range. It returns whether
// anything changed, so the caller redraws only when needed.
bool TraceDisplay::CopyYRangeToAxis(std::int16_t axis, std::int16_t fromAxis, bool toX) {
    const chart::Axis* from = m_c.Chart.AxisAt(fromAxis);
    chart::AxisSetup to = *m_c.Chart.AxisAt(axis);
    float& min = toX ? to.XMin : to.YMin;
    float& span = toX ? to.XSpan : to.YSpan;
    if (min == from->YMin && span == from->YSpan) return false;
    min = from->YMin;
    span = from->YSpan;
    PutAxis(m_c, axis, to);
    return true;
}

void TraceDisplay::UpdateXYLiveAxes() {
    TakePaneAndColour(kLiveXYTrace, 1);
    // X takes channel 1's vertical range and Y takes channel 2's. Putting "|| changed" after the
    // call makes sure the second copy always runs.
    bool changed = CopyYRangeToAxis(kLiveXYTrace, 1, true);
    changed = CopyYRangeToAxis(kLiveXYTrace, 2, false) || changed;
    if (changed) detail::Redraw(m_c);
    ApplyTraceOffsets(kLiveXYTrace);
}

void TraceDisplay::UpdateXYMemoryAxes(std::int16_t d) {
    if (d != 3 && d != 4) return;
    TakePaneAndColour(kStoredXYTrace, d);
    // The X axis takes the Y range of the other memory trace, and the Y axis takes trace d's. For
    // example, with d = 3, X comes from trace 4 and Y from trace 3.
    bool changed = CopyYRangeToAxis(kStoredXYTrace, d == 3 ? 4 : 3, true);
    changed = CopyYRangeToAxis(kStoredXYTrace, d, false) || changed;
    if (changed) detail::Redraw(m_c);
    ApplyTraceOffsets(kStoredXYTrace);
}

void TraceDisplay::PlotXYChannels(std::int16_t xSlot, std::int16_t ySlot, bool erase) {
    if (erase) {
        HighlightTrace(m_c, kLiveXYTrace, false);
        HideTrace(m_c, kLiveXYTrace);
        XY.LiveXOffset = XY.LiveYOffset = 0;
        ApplyTraceOffsets(kLiveXYTrace);
        return;
    }
    const core::SlotView xv = Store().View(xSlot);
    const core::SlotView yv = Store().View(ySlot);
    // Both slots must hold records of equal length. Otherwise the previous picture stays as it is.
    if (!xv.Wave || !yv.Wave || xv.Length != yv.Length) return;
    UpdateXYLiveAxes();
    const std::span<const float> xs = xv.Samples;
    const std::span<const float> ys = yv.Samples;
    const std::size_t n = std::min(xs.size(), ys.size());
    const auto count = static_cast<std::int32_t>(n);
    if (count <= 0) {
        HideTrace(m_c, kLiveXYTrace);
        return;
    }
    if (count != XY.LivePoints) {
        SetPointCount(kLiveXYTrace, count);
        XY.LivePoints = count;
    }
    // Y values are passed first, then X values, both cut to the shorter of the two records.
    m_c.Chart.SetTracePoints(kLiveXYTrace, ys.first(n), xs.first(n));
}

// With neither flag set, xSlot and ySlot become the new pair. Redraw uses the pair already stored,
// and erase lets it go.
void TraceDisplay::PlotXYMemories(std::int16_t xSlot, std::int16_t ySlot, bool redraw, bool erase) {
    if (!redraw && !erase) {
        // An old slot is given back only when it is neither of the new ones.
        const std::int16_t oldX = XY.MemoryXSlot;
        const std::int16_t oldY = XY.MemoryYSlot;
        // For example, changing from pair (5, 6) to pair (6, 7) releases 5 and keeps 6.
        if (oldX != -1 && oldX != xSlot && oldX != ySlot) ReleaseTraceSlot(oldX, kStoredXYTrace);
        if (oldY != -1 && oldY != xSlot && oldY != ySlot) ReleaseTraceSlot(oldY, kStoredXYYSlotIndex);
        XY.MemoryXSlot = xSlot;
        XY.MemoryYSlot = ySlot;
    }
    if (erase) {
        HighlightTrace(m_c, kStoredXYTrace, false);
        HideTrace(m_c, kStoredXYTrace);
        XY.MemoryXOffset = XY.MemoryYOffset = 0;
        ApplyTraceOffsets(kStoredXYTrace);
        if (XY.MemoryXSlot != -1) ReleaseTraceSlot(XY.MemoryXSlot, kStoredXYTrace);
        // A pair that uses one slot for both axes releases it only once.
        if (XY.MemoryYSlot != -1 && XY.MemoryYSlot != XY.MemoryXSlot)
            ReleaseTraceSlot(XY.MemoryYSlot, kStoredXYYSlotIndex);
        XY.MemoryXSlot = XY.MemoryYSlot = -1;
        // The display trace that showed the pair is freed in the trace map.
        if ((XY.DisplaySlot == 3 || XY.DisplaySlot == 4) && MapOf(XY.DisplaySlot) == kXYPairEntry) {
            TraceMap[static_cast<std::size_t>(XY.DisplaySlot - 1)] = -1;
        }
        return;
    }
    const std::int16_t x = XY.MemoryXSlot;
    const std::int16_t y = XY.MemoryYSlot;
    const core::SlotView xv = Store().View(x);
    const core::SlotView yv = Store().View(y);
    if (!xv.Wave || !yv.Wave || xv.Length != yv.Length) return;
    const std::span<const float> xs = xv.Samples;
    const std::span<const float> ys = yv.Samples;
    const std::size_t n = std::min(xs.size(), ys.size());
    const auto count = static_cast<std::int32_t>(n);
    if (count <= 0) return;
    if (!redraw) {
        std::int16_t d;
        // A trace already showing the pair keeps it. Otherwise a free trace 3 or 4 is used, and
        // otherwise the choice alternates from the last one.
        if (TraceMap[2] == kXYPairEntry) {
            d = 3;
        } else if (TraceMap[3] == kXYPairEntry) {
            d = 4;
        } else if (TraceMap[2] == -1) {
            d = 3;
        } else if (TraceMap[3] == -1) {
            d = 4;
        } else {
            d = XY.LastDisplaySlot == 3 ? 4 : 3;
        }
        XY.LastDisplaySlot = d;
        XY.DisplaySlot = d;
        // A waveform on the chosen trace is erased first, which may give its temporary back to the
        // store.
        if (MapOf(d) != kXYPairEntry && MapOf(d) != -1) PlotWaveform(d, false, true);
        TraceMap[static_cast<std::size_t>(d - 1)] = kXYPairEntry;
    }
    UpdateXYMemoryAxes(XY.DisplaySlot);
    if (count != XY.MemoryPoints) {
        SetPointCount(kStoredXYTrace, count);
        XY.MemoryPoints = count;
    }
    m_c.Chart.SetTracePoints(kStoredXYTrace, ys.first(n), xs.first(n));
}

// --- Offsets and time windows -------------------------------------------------------

void TraceDisplay::ApplyTraceOffsets(std::int16_t trace, bool /*noApply*/) {
    const core::ScopeSettings& s = m_c.Inst.gSettings;
    // A twin is handled through its display trace, so the pair is always written together.
    if (trace >= kFirstTwinTrace && trace <= kLastTwinTrace) trace = DisplayTraceOf(trace);
    auto offsetOf = [&](int channel) { return On(s.Channel[channel].OffsetOn) ? ChannelOffsetVolts(channel) : 0.0F; };
    auto write = [&](std::int16_t t, float x, float y) {
        chart::TraceSetup setup = m_c.Chart.TraceSetupOf(t);
        setup.XOffset = x;
        setup.YOffset = y;
        PutTrace(m_c, t, setup);
    };
    if (trace >= 1 && trace <= 4) {
        const TraceState& st = StateOf(trace);
        // The Y offset is the user offset minus the channel offset. The X offset is measured from
        // the start of each trace's own window. For example, XOffset 0 with MainWindowStart 2 ms
        // gives -2 ms.
        const float y = st.YOffset - offsetOf(trace);
        write(trace, st.XOffset - s.Timebase.MainWindowStart, y);
        write(TwinOf(trace), st.XOffset - s.Timebase.ZoomWindowStart, y);
    } else if (trace == kLiveXYTrace) {
        write(kLiveXYTrace, XY.LiveXOffset - offsetOf(1), XY.LiveYOffset - offsetOf(2));
    } else if (trace == kStoredXYTrace) {
        // If trace 4 shows the pair, X is channel 3 and Y is channel 4; otherwise the other way
        // round. This matches the axes set by UpdateXYMemoryAxes.
        const int xChannel = TraceMap[3] == kXYPairEntry ? 3 : 4;
        const int yChannel = xChannel == 3 ? 4 : 3;
        write(kStoredXYTrace, XY.MemoryXOffset - offsetOf(xChannel), XY.MemoryYOffset - offsetOf(yChannel));
    }
}

// Only XSpan changes. Each axis keeps its XMin, YMin and YSpan.
void TraceDisplay::SetTimeWindowSpan(bool zoom, bool noRedraw) {
    const core::TimebaseSettings& tb = m_c.Inst.gSettings.Timebase;
    const float span = zoom ? tb.ZoomWindowEnd - tb.ZoomWindowStart : tb.MainWindowEnd - tb.MainWindowStart;
    const std::int16_t first = zoom ? kFirstTwinTrace : kFirstDisplayTrace;
    const std::int16_t last = zoom ? kLastTwinTrace : kLastDisplayTrace;
    for (std::int16_t a = first; a <= last; ++a) {
        const chart::Axis* axis = m_c.Chart.AxisAt(a);
        PutAxis(m_c, a, {axis->XMin, axis->YMin, span, axis->YSpan});
    }
    if (!noRedraw) detail::Redraw(m_c);
}

// Only the main traces or only the twins are written, chosen by zoom. The start is taken from the
// matching window.
void TraceDisplay::SetTraceTimeOffsets(bool zoom, bool /*noApply*/) {
    const core::TimebaseSettings& tb = m_c.Inst.gSettings.Timebase;
    const float start = zoom ? tb.ZoomWindowStart : tb.MainWindowStart;
    for (std::int16_t n = 1; n <= 4; ++n) {
        const std::int16_t t = zoom ? TwinOf(n) : n;
        chart::TraceSetup setup = m_c.Chart.TraceSetupOf(t);
        setup.XOffset = StateOf(n).XOffset - start;
        PutTrace(m_c, t, setup);
    }
}

void TraceDisplay::ZeroTraceOffsets() {
    auto batch = OpenBatch(m_c);
    // With no selection, or an empty one, every trace is reset.
    const bool all = !m_selection || m_selection->Count() == 0;
    auto selected = [&](std::int16_t t) {
        // A data trace counts as selected if it or its twin is selected.
        return all || m_selection->IsTraceSelected(t) || m_selection->IsTraceSelected(TwinTrace(t));
    };
    for (std::int16_t n = 1; n <= 4; ++n) {
        if (!selected(n)) continue;
        StateOf(n).XOffset = 0;
        StateOf(n).YOffset = 0;
        ApplyTraceOffsets(n);
    }
    if (selected(kLiveXYTrace)) {
        XY.LiveXOffset = XY.LiveYOffset = 0;
        ApplyTraceOffsets(kLiveXYTrace);
    }
    if (selected(kStoredXYTrace)) {
        XY.MemoryXOffset = XY.MemoryYOffset = 0;
        ApplyTraceOffsets(kStoredXYTrace);
    }
    // Cursor positions always return to the middle. They are redrawn and their readouts updated
    // only while the cursors menu item is checked.
    CursorPositions.fill(0.5F);
    if (m_cursors && m_c.Panel.MenuChecked(Menu::Cursors)) {
        for (int k = 1; k <= 4; ++k) {
            m_cursors->DrawCursorTrace(TraceOfCursor(k), 0.5F, k <= 2, true);
            m_cursors->UpdateCursorReadout(k);
        }
    }
}

// --- Conversions --------------------------------------------------------------------

float TraceDisplay::FractionToValue(float fraction, std::int16_t trace, bool isX) {
    if (trace < 1 || trace > 8) return 0;
    const chart::Trace& t = *TraceOf(m_c, trace);
    const chart::Axis* a = m_c.Chart.AxisAt(t.Axis);
    const TraceState& st = StateOf(trace);
    // The fraction is scaled onto the axis, then the part of the chart's offset that is not the
    // user offset is removed. For example, XSpan 10 ms, XMin 0, fraction 0.5, chart XOffset -2 ms
    // and user offset 0 give 7 ms.
    if (isX) return a->XSpan * fraction + a->XMin - (t.XOffset - st.XOffset);
    return a->YSpan * fraction + a->YMin - (t.YOffset - st.YOffset);
}

float TraceDisplay::ValueToFraction(float value, std::int16_t trace, bool isX) {
    if (trace < 1 || trace > 8) return 0;
    const chart::Trace& t = *TraceOf(m_c, trace);
    const chart::Axis* a = m_c.Chart.AxisAt(t.Axis);
    const TraceState& st = StateOf(trace);
    // This is the exact inverse of FractionToValue for the same trace and axis.
    if (isX) return (value + (t.XOffset - st.XOffset) - a->XMin) / a->XSpan;
    return (value + (t.YOffset - st.YOffset) - a->YMin) / a->YSpan;
}

void TraceDisplay::PointerToData(std::int16_t trace, float& x, float& y) {
    const chart::Trace* t = TraceOf(m_c, trace);
    if (!t) return; // not a chart trace
    // The pointer coordinates are rounded to the nearest integer before the chart converts them.
    const chart::ValuePoint v = m_c.Chart.ValueAtPoint(t->Axis, t->Pane, static_cast<std::int32_t>(std::lround(x)),
                                                       static_cast<std::int32_t>(std::lround(y)));
    x = v.X;
    y = v.Y;
}

float TraceDisplay::WaveformValueAt(float time, std::int16_t trace) {
    if (trace >= kFirstTwinTrace && trace <= kLastTwinTrace) trace = DisplayTraceOf(trace);
    if (trace < kFirstDisplayTrace || trace > kLastDisplayTrace) return 0;
    const core::SlotView v = Store().View(core::ChannelSlot(trace));
    if (v.Samples.empty() || !(v.Interval > 0)) return 0;
    const TraceState& st = StateOf(trace);
    // The sample index is the time relative to record start and user offset, divided by the
    // interval and rounded. For example, start 0, offset 0, interval 1 µs and time 2.4 µs give
    // index 2.
    const double index = std::nearbyint((static_cast<double>(time) - v.Start - st.XOffset) / v.Interval);
    // Times before the record or past its length read as 0. Otherwise the user's Y offset is added
    // to the sample.
    if (!std::isfinite(index) || index < 0 || index >= v.Length) return 0;
    return v.Samples[static_cast<std::size_t>(index)] + st.YOffset;
}

// --- Redraw requests ----------------------------------------------------------------

void TraceDisplay::RepaintTrace(std::int16_t trace) {
    // Markers are repositioned, cursors are redrawn at their stored fractions, and data traces are
    // replotted. A twin is replotted through its display trace. Other traces of kind 3, including
    // the live X-Y trace, are left alone.
    switch (TraceKind(trace)) {
    case 1:
        if (m_cursors) m_cursors->PositionZoomMarkers(trace, true);
        return;
    case 2:
        if (m_cursors) {
            const int cursor = CursorOfTrace(trace);
            m_cursors->DrawCursorTrace(trace, CursorPositions[static_cast<std::size_t>(cursor - 1)], cursor <= 2, true);
        }
        return;
    case 3:
        if (trace == kStoredXYTrace) {
            PlotXYMemories(0, 0, true, false);
        } else if (trace <= kLastTwinTrace) {
            PlotWaveform(DisplayTraceOf(trace), true, false);
        }
        return;
    default: return;
    }
}

void TraceDisplay::RedrawChannels() {
    // Nothing is redrawn while the panel is refreshing.
    if (m_c.Inst.PanelRefreshing) return;
    for (std::int16_t n = 1; n <= 4; ++n) {
        PlotWaveform(n, true, false);
        if (m_measure) m_measure(core::ChannelSlot(n));
    }
    if (m_cursors) m_cursors->ShowCursors(m_c.Panel.MenuChecked(Menu::Cursors));
}

// --- Small operations ---------------------------------------------------------------

void TraceDisplay::ReleaseTraceSlot(std::int16_t slot, std::int16_t index) {
    // The index chooses which holder forgets the slot: 1 to 4 are trace-map entries,
    // kStoredXYTrace is the X memory and kStoredXYYSlotIndex is the Y memory.
    if (slot >= 0) Store().FreeTempWaveform(slot);
    if (index >= 1 && index <= 4) {
        TraceMap[static_cast<std::size_t>(index - 1)] = -1;
    } else if (index == kStoredXYTrace) {
        XY.MemoryXSlot = -1;
    } else if (index == kStoredXYYSlotIndex) {
        XY.MemoryYSlot = -1;
    }
}

void TraceDisplay::ClearTraceMap() { TraceMap.fill(-1); }

bool TraceDisplay::IsWaveformShown(std::int16_t slot) const {
    return std::find(TraceMap.begin(), TraceMap.end(), slot) != TraceMap.end();
}

std::int16_t TraceDisplay::TraceShowing(std::int16_t slot) const {
    // Negative slots and the pair marker never name a single trace, so they return 0.
    if (slot < 0 || slot == kXYPairEntry) return 0;
    for (std::int16_t d = kFirstDisplayTrace; d <= kLastDisplayTrace; ++d) {
        if (MapOf(d) == slot) return d;
    }
    return 0;
}

// --- Panes of the slots -------------------------------------------------------------

std::int16_t TraceDisplay::GetWaveformScreen(std::int16_t slot) {
    // A slot without a record gives -1. A slot whose pane was never recorded gives pane 1.
    if (!SlotInStore(slot)) return -1;
    const auto i = static_cast<std::size_t>(slot);
    return i < m_screens.size() ? m_screens[i] : std::int16_t{1};
}

void TraceDisplay::SetWaveformScreen(std::int16_t slot, std::int16_t pane) {
    if (SlotInStore(slot)) RecordScreen(slot, pane);
}

void TraceDisplay::RecordScreen(std::int16_t slot, std::int16_t pane) {
    const auto i = static_cast<std::size_t>(slot);
    // The table grows as needed, with new entries set to pane 1. A pane outside 1 to 4 is stored
    // as 1.
    if (i >= m_screens.size()) m_screens.resize(i + 1, 1);
    m_screens[i] = pane >= 1 && pane <= 4 ? pane : std::int16_t{1};
}

std::int16_t TraceDisplay::FindWaveformOnScreen(std::int16_t pane) {
    // The scan covers slots 0 through WaveformCount inclusive. It returns the first slot that has
    // points, is recorded on the given pane and is present in the trace map.
    if (!SlotInStore(0)) return -1;
    const std::vector<core::WaveformSlot>& slots = Store().Slots();
    for (std::int16_t i = 0; i <= Store().WaveformCount(); ++i) {
        const std::int16_t screen = GetWaveformScreen(i);
        if (screen == pane && slots[static_cast<std::size_t>(i)].Wave.nPoints > 0 && screen > 0 && IsWaveformShown(i))
            return i;
    }
    return -1;
}

} // namespace zembra::display
