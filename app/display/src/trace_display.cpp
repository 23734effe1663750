// The trace display: layout, plotting, X-Y traces, offsets, time windows,
// conversions and redraw requests.
#include "zembra/display/trace_display.h"

#include <algorithm>
#include <cmath>

#include "chart_put.h"
#include "zembra/core/settings.h"
#include "zembra/core/waveform_store.h"
#include "zembra/display/cursors.h"
#include "zembra/display/trace_selection.h"

namespace zembra::display {

using chart::ChartModel;
using detail::Put;
using detail::SelectAxis;
using detail::SelectDimension;
using detail::SelectTrace;
using detail::TraceOf;
using detail::TraceVerb;

namespace {

bool On(std::int16_t flag) { return flag != 0; }

// The eight trace colours in the order their palette entries are loaded.
constexpr std::uint32_t kPaletteOrder[] = {core::kColourCyan,    core::kColourRed,     core::kColourBlack,
                                           core::kColourWhite,   core::kColourBlue,    core::kColourMagenta,
                                           core::kColourYellow,  core::kColourGreen};
constexpr std::int16_t kCyanEntry = 7;
constexpr std::int16_t kMarkerEntry = 9;
constexpr std::int16_t kCursorAxis = 13;

// 0 black .. 7 white for the eight colour words, -1 for any other.
int ColourToPaletteIndex(std::uint32_t colour) {
    constexpr std::uint32_t kColours[] = {core::kColourBlack, core::kColourRed,     core::kColourGreen,
                                          core::kColourYellow, core::kColourBlue,   core::kColourMagenta,
                                          core::kColourCyan,   core::kColourWhite};
    for (int i = 0; i < 8; ++i) {
        if (kColours[i] == colour) return i;
    }
    return -1;
}

} // namespace

TraceDisplay::TraceDisplay(DisplayContext& context) : m_c(context) {}

void TraceDisplay::Connect(Cursors* cursors, TraceSelection* selection) {
    m_cursors = cursors;
    m_selection = selection;
}

float TraceDisplay::ChannelOffsetVolts(int n) {
    const core::ScopeSettings& s = m_c.Inst.gSettings;
    return core::ChannelOffsetVoltsFor(s, n, m_c.Scale.VoltsPerDiv(s.Channel[n].VdivIndex));
}

// --- Set-up -----------------------------------------------------------------------

void TraceDisplay::SetupDisplay() {
    core::ScopeSettings& s = m_c.Inst.gSettings;
    float interval = m_c.Scale.TimePerDiv(s.Timebase.TimeDivIndex) / 100.0F;
    if (!(interval > 0) || !std::isfinite(interval)) interval = 1e-6F;
    const int screens = ScreenCount(s);
    // The zoom window gets panes of its own only when there are two or four.
    const bool split = On(s.Display.DualDisplay) && (screens == 2 || screens == 4);
    const std::int16_t lines = On(s.Display.Lines) ? 1 : 0;
    const core::TimebaseSettings& tb = s.Timebase;

    Put(m_c, &ChartModel::DisplayMode, &ChartModel::SetDisplayMode, std::int16_t{0});
    Put(m_c, &ChartModel::PaneCount, &ChartModel::SetPaneCount, static_cast<std::int16_t>(screens));

    for (std::int16_t n = 1; n <= 4; ++n) {
        TraceState& st = StateOf(n);
        st = TraceState{interval, 0, 1024, 0, 0, 0};
        const float ySpan = 8.0F * m_c.Scale.VoltsPerDiv(s.Channel[n].VdivIndex);
        const float yOffset = On(s.Channel[n].OffsetOn) ? -ChannelOffsetVolts(n) : 0.0F;
        for (int z = 0; z <= 1; ++z) {
            const auto t = static_cast<std::int16_t>(n + 4 * z);
            SelectTrace(m_c, t);
            Put(m_c, &ChartModel::TraceAxis, &ChartModel::SetTraceAxis, t);
            int pane;
            if (split) {
                const int half = screens / 2;
                pane = half * z + ((n - 1) % half) + 1;
            } else {
                pane = ((n - 1) % screens) + 1;
            }
            const auto p = static_cast<std::int16_t>(pane);
            if (z == 0) core::SetWaveformScreen(m_c.Inst, core::ChannelSlot(n), p);
            Put(m_c, &ChartModel::TracePane, &ChartModel::SetTracePane, p);
            Put(m_c, &ChartModel::PaneIndex, &ChartModel::SetPaneIndex, p);
            SelectAxis(m_c, t);
            Put(m_c, &ChartModel::TraceLines, &ChartModel::SetTraceLines, lines);
            Put(m_c, &ChartModel::TraceColor, &ChartModel::SetTraceColor, ColourToPaletteEntry(s.Channel[n].Colour));
            Put(m_c, &ChartModel::TracePoints, &ChartModel::SetTracePoints, std::int32_t{1024});
            const float start = z == 0 ? tb.MainWindowStart : tb.ZoomWindowStart;
            const float span = z == 0 ? tb.MainWindowEnd - tb.MainWindowStart : tb.ZoomWindowEnd - tb.ZoomWindowStart;
            Put(m_c, &ChartModel::AxisXSpan, &ChartModel::SetAxisXSpan, span);
            Put(m_c, &ChartModel::AxisXMin, &ChartModel::SetAxisXMin, 0.0F);
            Put(m_c, &ChartModel::AxisYSpan, &ChartModel::SetAxisYSpan, ySpan);
            Put(m_c, &ChartModel::AxisYMin, &ChartModel::SetAxisYMin, -ySpan / 2);
            Put(m_c, &ChartModel::TraceXOffset, &ChartModel::SetTraceXOffset, -start);
            Put(m_c, &ChartModel::TraceYOffset, &ChartModel::SetTraceYOffset, yOffset);
            SelectDimension(m_c, 0);
            Put(m_c, &ChartModel::DataKind, &ChartModel::SetDataKind, std::int16_t{2});
            Put(m_c, &ChartModel::DimensionFlagB, &ChartModel::SetDimensionFlagB, std::int16_t{1});
            Put(m_c, &ChartModel::DimensionFlagA, &ChartModel::SetDimensionFlagA, std::int16_t{1});
            Put(m_c, &ChartModel::SampleInterval, &ChartModel::SetSampleInterval, interval);
            Put(m_c, &ChartModel::FirstSampleValue, &ChartModel::SetFirstSampleValue, 0.0F);
            SelectDimension(m_c, 1);
            Put(m_c, &ChartModel::DataKind, &ChartModel::SetDataKind, std::int16_t{0});
            Put(m_c, &ChartModel::DimensionEnabled, &ChartModel::SetDimensionEnabled, std::int16_t{1});
            Put(m_c, &ChartModel::DimensionFormat, &ChartModel::SetDimensionFormat, std::int16_t{6});
            TraceVerb(m_c, 1);
            // Without the zoom window a twin keeps no picture of an old record.
            if (z == 1 && !On(s.Display.DualDisplay)) TraceVerb(m_c, 2);
        }
    }

    const float xySpan = 8.0F * m_c.Scale.VoltsPerDiv(s.Channel[1].VdivIndex);
    for (std::int16_t t : {std::int16_t{98}, std::int16_t{99}}) {
        SelectTrace(m_c, t);
        Put(m_c, &ChartModel::TraceAxis, &ChartModel::SetTraceAxis, t);
        Put(m_c, &ChartModel::TracePane, &ChartModel::SetTracePane, std::int16_t{1});
        Put(m_c, &ChartModel::TraceColor, &ChartModel::SetTraceColor, kCyanEntry);
        Put(m_c, &ChartModel::PaneIndex, &ChartModel::SetPaneIndex, std::int16_t{1});
        Put(m_c, &ChartModel::TraceLines, &ChartModel::SetTraceLines, lines);
        SelectAxis(m_c, t);
        Put(m_c, &ChartModel::AxisYSpan, &ChartModel::SetAxisYSpan, xySpan);
        Put(m_c, &ChartModel::AxisXSpan, &ChartModel::SetAxisXSpan, xySpan);
        Put(m_c, &ChartModel::AxisYMin, &ChartModel::SetAxisYMin, -xySpan / 2);
        Put(m_c, &ChartModel::AxisXMin, &ChartModel::SetAxisXMin, -xySpan / 2);
        for (std::int16_t d : {std::int16_t{0}, std::int16_t{1}}) {
            SelectDimension(m_c, d);
            Put(m_c, &ChartModel::DataKind, &ChartModel::SetDataKind, std::int16_t{0});
            Put(m_c, &ChartModel::DimensionEnabled, &ChartModel::SetDimensionEnabled, std::int16_t{1});
            Put(m_c, &ChartModel::DimensionFormat, &ChartModel::SetDimensionFormat, std::int16_t{6});
        }
        if (t == 98) {
            XY.LiveXOffset = XY.LiveYOffset = 0;
            XY.LivePoints = 1024;
        } else {
            XY.MemoryXOffset = XY.MemoryYOffset = 0;
            // The pair is forgotten: temporaries it held go back to the store.
            if (XY.MemoryXSlot != -1) ReleaseTraceSlot(XY.MemoryXSlot, 99);
            if (XY.MemoryYSlot != -1) ReleaseTraceSlot(XY.MemoryYSlot, 100);
            XY.MemoryXSlot = XY.MemoryYSlot = -1;
            XY.MemoryPoints = 1024;
        }
        Put(m_c, &ChartModel::TraceXOffset, &ChartModel::SetTraceXOffset, 0.0F);
        Put(m_c, &ChartModel::TraceYOffset, &ChartModel::SetTraceYOffset, 0.0F);
        Put(m_c, &ChartModel::TracePoints, &ChartModel::SetTracePoints, std::int32_t{1024});
        TraceVerb(m_c, 1);
    }

    SelectAxis(m_c, kCursorAxis);
    Put(m_c, &ChartModel::AxisXMin, &ChartModel::SetAxisXMin, 0.0F);
    Put(m_c, &ChartModel::AxisYMin, &ChartModel::SetAxisYMin, 0.0F);
    Put(m_c, &ChartModel::AxisXSpan, &ChartModel::SetAxisXSpan, 1.0F);
    Put(m_c, &ChartModel::AxisYSpan, &ChartModel::SetAxisYSpan, 1.0F);

    for (std::int16_t t = 9; t <= 16; ++t) {
        std::int16_t pane = 1;
        std::int16_t colour = kMarkerEntry;
        if (t >= 13) {
            const chart::Trace* data = TraceOf(m_c, m_cursors ? m_cursors->CursorTrace(t - 12) : 1);
            pane = data->Pane;
            colour = data->Color;
        } else if (screens == 4 && t >= 11 && On(s.Display.DualDisplay)) {
            pane = 2;
        }
        SelectTrace(m_c, t);
        Put(m_c, &ChartModel::TraceAxis, &ChartModel::SetTraceAxis, kCursorAxis);
        Put(m_c, &ChartModel::TracePane, &ChartModel::SetTracePane, pane);
        Put(m_c, &ChartModel::PaneIndex, &ChartModel::SetPaneIndex, pane);
        Put(m_c, &ChartModel::TraceColor, &ChartModel::SetTraceColor, colour);
        Put(m_c, &ChartModel::TracePoints, &ChartModel::SetTracePoints, std::int32_t{2});
        Put(m_c, &ChartModel::TraceLines, &ChartModel::SetTraceLines, std::int16_t{1});
        for (std::int16_t d : {std::int16_t{1}, std::int16_t{0}}) {
            SelectDimension(m_c, d);
            Put(m_c, &ChartModel::DataKind, &ChartModel::SetDataKind, std::int16_t{1});
            Put(m_c, &ChartModel::DimensionEnabled, &ChartModel::SetDimensionEnabled, std::int16_t{1});
            Put(m_c, &ChartModel::DimensionFormat, &ChartModel::SetDimensionFormat, std::int16_t{6});
        }
        // Markers and cursors are placed by fractions of axis 13, which already
        // count from the window's start: no time offset.
        Put(m_c, &ChartModel::TraceXOffset, &ChartModel::SetTraceXOffset, 0.0F);
        Put(m_c, &ChartModel::TraceYOffset, &ChartModel::SetTraceYOffset, 0.0F);
        if (t >= 13) CursorPositions[static_cast<std::size_t>(t - 13)] = 0.5F;
        TraceVerb(m_c, 1);
    }

    Put(m_c, &ChartModel::FrameVisible, &ChartModel::SetFrameVisible, On(s.Display.Frame) ? 1 : 0);
    Put(m_c, &ChartModel::AxesDisplay, &ChartModel::SetAxesDisplay, On(s.Display.Axes) ? 0 : 3);
    Put(m_c, &ChartModel::GridVisible, &ChartModel::SetGridVisible, On(s.Display.Grid) ? 1 : 0);
}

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

void TraceDisplay::LoadPalette() {
    for (std::uint32_t colour : kPaletteOrder) SetPaletteEntry(colour);
    Put(m_c, &ChartModel::PaletteIndex, &ChartModel::SetPaletteIndex, kMarkerEntry);
    Put(m_c, &ChartModel::PaletteColor, &ChartModel::SetPaletteColor, static_cast<std::int32_t>(core::kColourBlue));
    Put(m_c, &ChartModel::PaletteContrastColor, &ChartModel::SetPaletteContrastColor,
        static_cast<std::int32_t>(core::kColourYellow));
    Put(m_c, &ChartModel::PaletteOptionA, &ChartModel::SetPaletteOptionA, std::int16_t{0});
    Put(m_c, &ChartModel::PaletteOptionB, &ChartModel::SetPaletteOptionB, std::int16_t{1});
    if (m_selection) m_selection->Reset();
}

void TraceDisplay::SetPaletteEntry(std::uint32_t colour) {
    const int index = ColourToPaletteIndex(colour);
    if (index < 0) return;
    Put(m_c, &ChartModel::PaletteIndex, &ChartModel::SetPaletteIndex, static_cast<std::int16_t>(index + 1));
    Put(m_c, &ChartModel::PaletteColor, &ChartModel::SetPaletteColor, static_cast<std::int32_t>(colour));
    const std::uint32_t contrast = colour == core::kColourYellow ? core::kColourBlack : core::kColourYellow;
    Put(m_c, &ChartModel::PaletteContrastColor, &ChartModel::SetPaletteContrastColor,
        static_cast<std::int32_t>(contrast));
}

std::int16_t TraceDisplay::ColourToPaletteEntry(std::uint32_t colour) {
    const int index = ColourToPaletteIndex(colour);
    return index < 0 ? kCyanEntry : static_cast<std::int16_t>(index + 1);
}

void TraceDisplay::ApplyLinesMode(bool lines) {
    std::int16_t& stored = m_c.Inst.gSettings.Display.Lines;
    if (lines == On(stored)) return;
    stored = lines ? core::kTrue : core::kFalse;
    for (std::int16_t t : {1, 2, 3, 4, 5, 6, 7, 8, 98, 99}) {
        SelectTrace(m_c, t);
        Put(m_c, &ChartModel::TraceLines, &ChartModel::SetTraceLines, static_cast<std::int16_t>(lines ? 1 : 0));
    }
}

void TraceDisplay::SetStorageMode(bool on) {
    for (std::int16_t p = 1; p <= m_c.Chart.PaneCount(); ++p) {
        Put(m_c, &ChartModel::PaneIndex, &ChartModel::SetPaneIndex, p);
        Put(m_c, &ChartModel::PanePersist, &ChartModel::SetPanePersist, static_cast<std::int16_t>(on ? 1 : 0));
    }
}

// --- Plotting -----------------------------------------------------------------------

bool TraceDisplay::SlotInStore(std::int16_t slot) const {
    (void)core::GetWaveformLength(m_c.Inst, 0); // makes the store if it is not there yet
    return slot >= 0 && static_cast<std::size_t>(slot) < m_c.Inst.Waveforms.gWaveforms.size();
}

std::int32_t TraceDisplay::CopySamples(std::int16_t slot, std::vector<float>& buffer) {
    const std::int32_t length = core::GetWaveformLength(m_c.Inst, slot);
    if (length <= 0 || !SlotInStore(slot)) return 0;
    const WaveVector& w = m_c.Inst.Waveforms.gWaveforms[static_cast<std::size_t>(slot)].Wave;
    // A single value (a scalar memory) has a length and no samples.
    if (!w.pData) return 0;
    if (buffer.size() < static_cast<std::size_t>(length)) buffer.resize(static_cast<std::size_t>(length));
    core::GetWaveformSamples(m_c.Inst, slot, std::span<float>(buffer.data(), static_cast<std::size_t>(length)));
    return length;
}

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

void TraceDisplay::PlotWaveform(std::int16_t n, bool redraw, bool erase) {
    core::Instrument& inst = m_c.Inst;
    const core::ScopeSettings& s = inst.gSettings;
    std::int16_t slot;
    std::int16_t trace;
    if (redraw || erase) {
        if (n < 1 || n > 4) return;
        trace = n;
        slot = MapOf(trace);
        if (slot == kXYPairEntry) {
            PlotXYMemories(0, 0, redraw, erase);
            return;
        }
    } else {
        slot = n;
        if (!SlotInStore(slot)) return;
        if (slot <= 3) {
            trace = static_cast<std::int16_t>(slot + 1);
        } else {
            trace = 0;
            for (std::int16_t d = 1; d <= 4; ++d) {
                if (MapOf(d) == slot) trace = d;
            }
            if (trace == 0) trace = ChooseStoredTrace();
            if (MapOf(trace) == kXYPairEntry) PlotXYMemories(0, 0, false, true);
        }
    }

    const std::int32_t length = core::GetWaveformLength(inst, slot);
    TraceState& st = StateOf(trace);
    if (erase || length <= 0) {
        if (MapOf(trace) == -1) return;
        for (std::int16_t t : {trace, TwinTrace(trace)}) {
            SelectTrace(m_c, t);
            TraceVerb(m_c, 2);
            TraceVerb(m_c, 4);
        }
        ReleaseTraceSlot(slot, trace);
        TraceMap[static_cast<std::size_t>(trace - 1)] = -1;
        const std::int16_t twinShown = st.TwinShown;
        st = TraceState{};
        st.TwinShown = twinShown;
        ApplyTraceOffsets(trace);
        return;
    }

    const std::int32_t count = CopySamples(slot, m_plotBuffer);
    if (count <= 0) return; // a length and no samples: nothing to draw
    float start = 0;
    float interval = 0;
    std::int16_t stride = 1;
    std::int16_t bits = 0;
    core::GetWaveformScaling(inst, slot, start, interval, stride, bits);
    const std::span<const float> samples(m_plotBuffer.data(), static_cast<std::size_t>(count));
    // Channels 3 and 4 of the store hold what display traces 3 and 4 show
    // (nothing to copy when the trace shows its own channel's slot); the
    // store copies slot to slot, and their measurements follow from here.
    if ((trace == 3 || trace == 4) && slot != core::ChannelSlot(trace)) {
        core::StoreChannelCopy(inst, trace, slot);
        (void)inst.Display().UpdateMeasurements(core::ChannelSlot(trace));
    }

    bool rescaled = false;
    if (interval != st.XIncrement || start != st.XStart || count != st.Points) {
        SelectTrace(m_c, trace);
        SelectDimension(m_c, 0);
        Put(m_c, &ChartModel::TracePoints, &ChartModel::SetTracePoints, count);
        Put(m_c, &ChartModel::DimensionFlagB, &ChartModel::SetDimensionFlagB, std::int16_t{1});
        Put(m_c, &ChartModel::DimensionFlagA, &ChartModel::SetDimensionFlagA, std::int16_t{1});
        Put(m_c, &ChartModel::SampleInterval, &ChartModel::SetSampleInterval, interval);
        Put(m_c, &ChartModel::FirstSampleValue, &ChartModel::SetFirstSampleValue, start);
        SelectDimension(m_c, 1);
        TraceVerb(m_c, 1);
        st.XIncrement = interval;
        st.XStart = start;
        st.Points = count;
        ApplyTraceOffsets(trace);
        rescaled = true;
    }
    const bool dual = On(s.Display.DualDisplay);
    if (dual != On(st.TwinShown) || rescaled) {
        if (dual) {
            WriteTwinSetup(trace, count, interval, start);
        } else if (On(st.TwinShown)) {
            SelectTrace(m_c, static_cast<std::int16_t>(trace + 4));
            TraceVerb(m_c, 2);
        }
        st.TwinShown = dual ? core::kTrue : core::kFalse;
    }

    core::SetWaveformScreen(inst, slot, TraceOf(m_c, trace)->Pane);
    m_c.Chart.LoadTraceData(trace, count, samples);
    if (dual) m_c.Chart.LoadTraceData(static_cast<std::int16_t>(trace + 4), count, samples);
    TraceMap[static_cast<std::size_t>(trace - 1)] = slot < 14 ? slot : core::ChannelSlot(trace);
}

void TraceDisplay::WriteTwinSetup(std::int16_t trace, std::int32_t count, float interval, float start) {
    const auto twin = static_cast<std::int16_t>(trace + 4);
    SelectTrace(m_c, twin);
    SelectDimension(m_c, 0);
    Put(m_c, &ChartModel::TracePoints, &ChartModel::SetTracePoints, count);
    Put(m_c, &ChartModel::DimensionFlagB, &ChartModel::SetDimensionFlagB, std::int16_t{1});
    Put(m_c, &ChartModel::DimensionFlagA, &ChartModel::SetDimensionFlagA, std::int16_t{1});
    Put(m_c, &ChartModel::SampleInterval, &ChartModel::SetSampleInterval, interval);
    Put(m_c, &ChartModel::FirstSampleValue, &ChartModel::SetFirstSampleValue, start);
    SelectDimension(m_c, 1);
    Put(m_c, &ChartModel::TraceXOffset, &ChartModel::SetTraceXOffset,
        StateOf(trace).XOffset - m_c.Inst.gSettings.Timebase.ZoomWindowStart);
    TraceVerb(m_c, 1);
}

// --- X-Y traces ---------------------------------------------------------------------

void TraceDisplay::TakePaneAndColour(std::int16_t trace, std::int16_t from) {
    const chart::Trace* source = TraceOf(m_c, from);
    SelectTrace(m_c, trace);
    if (m_c.Chart.TracePane() != source->Pane) {
        m_c.Chart.SetTracePane(source->Pane);
        TraceVerb(m_c, 6);
    }
    if (m_c.Chart.TraceColor() != source->Color) {
        m_c.Chart.SetTraceColor(source->Color);
        TraceVerb(m_c, 5);
    }
}

bool TraceDisplay::CopyYRangeToAxis(std::int16_t axis, std::int16_t fromAxis, bool toX) {
    const chart::Axis* from = m_c.Chart.AxisAt(fromAxis);
    const chart::Axis* to = m_c.Chart.AxisAt(axis);
    const float min = toX ? to->XMin : to->YMin;
    const float span = toX ? to->XSpan : to->YSpan;
    if (min == from->YMin && span == from->YSpan) return false;
    SelectAxis(m_c, axis);
    if (toX) {
        m_c.Chart.SetAxisXMin(from->YMin);
        m_c.Chart.SetAxisXSpan(from->YSpan);
    } else {
        m_c.Chart.SetAxisYMin(from->YMin);
        m_c.Chart.SetAxisYSpan(from->YSpan);
    }
    m_c.ChartWrites += 2;
    return true;
}

void TraceDisplay::UpdateXYLiveAxes() {
    TakePaneAndColour(98, 1);
    bool changed = CopyYRangeToAxis(98, 1, true);
    changed = CopyYRangeToAxis(98, 2, false) || changed;
    if (changed) detail::DisplayVerb(m_c, 0);
    ApplyTraceOffsets(98);
}

void TraceDisplay::UpdateXYMemoryAxes(std::int16_t d) {
    if (d != 3 && d != 4) return;
    TakePaneAndColour(99, d);
    bool changed = CopyYRangeToAxis(99, d == 3 ? 4 : 3, true);
    changed = CopyYRangeToAxis(99, d, false) || changed;
    if (changed) detail::DisplayVerb(m_c, 0);
    ApplyTraceOffsets(99);
}

void TraceDisplay::PlotXYChannels(std::int16_t xSlot, std::int16_t ySlot, bool erase) {
    if (erase) {
        SelectTrace(m_c, 98);
        TraceVerb(m_c, 4);
        TraceVerb(m_c, 2);
        XY.LiveXOffset = XY.LiveYOffset = 0;
        ApplyTraceOffsets(98);
        return;
    }
    if (!SlotInStore(xSlot) || !SlotInStore(ySlot)) return;
    if (core::GetWaveformLength(m_c.Inst, xSlot) != core::GetWaveformLength(m_c.Inst, ySlot)) return;
    UpdateXYLiveAxes();
    const std::int32_t count = std::min(CopySamples(xSlot, m_plotBuffer), CopySamples(ySlot, m_plotBuffer2));
    if (count <= 0) {
        SelectTrace(m_c, 98);
        TraceVerb(m_c, 2);
        return;
    }
    if (count != XY.LivePoints) {
        SelectTrace(m_c, 98);
        SelectDimension(m_c, 0);
        SelectDimension(m_c, 1);
        Put(m_c, &ChartModel::TracePoints, &ChartModel::SetTracePoints, count);
        TraceVerb(m_c, 1);
        XY.LivePoints = count;
    }
    SelectTrace(m_c, 98);
    m_c.Chart.LoadTraceData(98, count, std::span<const float>(m_plotBuffer2.data(), static_cast<std::size_t>(count)),
                            std::span<const float>(m_plotBuffer.data(), static_cast<std::size_t>(count)));
}

void TraceDisplay::PlotXYMemories(std::int16_t xSlot, std::int16_t ySlot, bool redraw, bool erase) {
    if (!redraw && !erase) {
        // An old slot is given back only when it is neither of the new ones.
        const std::int16_t oldX = XY.MemoryXSlot;
        const std::int16_t oldY = XY.MemoryYSlot;
        if (oldX != -1 && oldX != xSlot && oldX != ySlot) ReleaseTraceSlot(oldX, 99);
        if (oldY != -1 && oldY != xSlot && oldY != ySlot) ReleaseTraceSlot(oldY, 100);
        XY.MemoryXSlot = xSlot;
        XY.MemoryYSlot = ySlot;
    }
    if (erase) {
        SelectTrace(m_c, 99);
        TraceVerb(m_c, 4);
        TraceVerb(m_c, 2);
        XY.MemoryXOffset = XY.MemoryYOffset = 0;
        ApplyTraceOffsets(99);
        if (XY.MemoryXSlot != -1) ReleaseTraceSlot(XY.MemoryXSlot, 99);
        if (XY.MemoryYSlot != -1 && XY.MemoryYSlot != XY.MemoryXSlot) ReleaseTraceSlot(XY.MemoryYSlot, 100);
        XY.MemoryXSlot = XY.MemoryYSlot = -1;
        if ((XY.DisplaySlot == 3 || XY.DisplaySlot == 4) && MapOf(XY.DisplaySlot) == kXYPairEntry) {
            TraceMap[static_cast<std::size_t>(XY.DisplaySlot - 1)] = -1;
        }
        return;
    }
    const std::int16_t x = XY.MemoryXSlot;
    const std::int16_t y = XY.MemoryYSlot;
    if (!SlotInStore(x) || !SlotInStore(y)) return;
    if (core::GetWaveformLength(m_c.Inst, x) != core::GetWaveformLength(m_c.Inst, y)) return;
    const std::int32_t count = std::min(CopySamples(x, m_plotBuffer), CopySamples(y, m_plotBuffer2));
    if (count <= 0) return;
    if (!redraw) {
        std::int16_t d;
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
        if (MapOf(d) != kXYPairEntry && MapOf(d) != -1) PlotWaveform(d, false, true);
        TraceMap[static_cast<std::size_t>(d - 1)] = kXYPairEntry;
    }
    UpdateXYMemoryAxes(XY.DisplaySlot);
    if (count != XY.MemoryPoints) {
        SelectTrace(m_c, 99);
        SelectDimension(m_c, 0);
        SelectDimension(m_c, 1);
        Put(m_c, &ChartModel::TracePoints, &ChartModel::SetTracePoints, count);
        TraceVerb(m_c, 1);
        XY.MemoryPoints = count;
    }
    m_c.Chart.LoadTraceData(99, count, std::span<const float>(m_plotBuffer2.data(), static_cast<std::size_t>(count)),
                            std::span<const float>(m_plotBuffer.data(), static_cast<std::size_t>(count)));
}

// --- Offsets and time windows -------------------------------------------------------

void TraceDisplay::ApplyTraceOffsets(std::int16_t trace, bool noApply) {
    const core::ScopeSettings& s = m_c.Inst.gSettings;
    if (trace >= 5 && trace <= 8) trace = static_cast<std::int16_t>(trace - 4);
    auto offsetOf = [&](int channel) { return On(s.Channel[channel].OffsetOn) ? ChannelOffsetVolts(channel) : 0.0F; };
    auto write = [&](std::int16_t t, float x, float y) {
        SelectTrace(m_c, t);
        Put(m_c, &ChartModel::TraceXOffset, &ChartModel::SetTraceXOffset, x);
        Put(m_c, &ChartModel::TraceYOffset, &ChartModel::SetTraceYOffset, y);
        if (!noApply) TraceVerb(m_c, 9);
    };
    if (trace >= 1 && trace <= 4) {
        const TraceState& st = StateOf(trace);
        const float y = st.YOffset - offsetOf(trace);
        write(trace, st.XOffset - s.Timebase.MainWindowStart, y);
        write(static_cast<std::int16_t>(trace + 4), st.XOffset - s.Timebase.ZoomWindowStart, y);
    } else if (trace == 98) {
        write(98, XY.LiveXOffset - offsetOf(1), XY.LiveYOffset - offsetOf(2));
    } else if (trace == 99) {
        const int xChannel = TraceMap[3] == kXYPairEntry ? 3 : 4;
        const int yChannel = xChannel == 3 ? 4 : 3;
        write(99, XY.MemoryXOffset - offsetOf(xChannel), XY.MemoryYOffset - offsetOf(yChannel));
    }
}

void TraceDisplay::SetTimeWindowSpan(bool zoom, bool noRedraw) {
    const core::TimebaseSettings& tb = m_c.Inst.gSettings.Timebase;
    const float span = zoom ? tb.ZoomWindowEnd - tb.ZoomWindowStart : tb.MainWindowEnd - tb.MainWindowStart;
    const std::int16_t first = zoom ? 5 : 1;
    for (std::int16_t a = first; a < first + 4; ++a) {
        SelectAxis(m_c, a);
        Put(m_c, &ChartModel::AxisXSpan, &ChartModel::SetAxisXSpan, span);
    }
    if (!noRedraw) detail::DisplayVerb(m_c, 0);
}

void TraceDisplay::SetTraceTimeOffsets(bool zoom, bool noApply) {
    const core::TimebaseSettings& tb = m_c.Inst.gSettings.Timebase;
    const float start = zoom ? tb.ZoomWindowStart : tb.MainWindowStart;
    for (std::int16_t n = 1; n <= 4; ++n) {
        const auto t = static_cast<std::int16_t>(zoom ? n + 4 : n);
        SelectTrace(m_c, t);
        Put(m_c, &ChartModel::TraceXOffset, &ChartModel::SetTraceXOffset, StateOf(n).XOffset - start);
        if (!noApply) TraceVerb(m_c, 9);
    }
    SelectTrace(m_c, 0);
}

void TraceDisplay::ZeroTraceOffsets() {
    auto batch = OpenBatch(m_c);
    const bool all = !m_selection || m_selection->Count() == 0;
    auto selected = [&](std::int16_t t) {
        return all || m_selection->IsTraceSelected(t) || m_selection->IsTraceSelected(TwinTrace(t));
    };
    for (std::int16_t n = 1; n <= 4; ++n) {
        if (!selected(n)) continue;
        StateOf(n).XOffset = 0;
        StateOf(n).YOffset = 0;
        ApplyTraceOffsets(n);
    }
    if (selected(98)) {
        XY.LiveXOffset = XY.LiveYOffset = 0;
        ApplyTraceOffsets(98);
    }
    if (selected(99)) {
        XY.MemoryXOffset = XY.MemoryYOffset = 0;
        ApplyTraceOffsets(99);
    }
    CursorPositions.fill(0.5F);
    if (m_cursors && m_c.Panel.MenuChecked(Menu::Cursors)) {
        for (int k = 1; k <= 4; ++k) {
            m_cursors->DrawCursorTrace(static_cast<std::int16_t>(12 + k), 0.5F, k <= 2, true);
            m_cursors->UpdateCursorReadout(k);
        }
    }
}

// --- Conversions --------------------------------------------------------------------

float TraceDisplay::FractionToValue(float fraction, std::int16_t trace, bool isX) {
    if (trace < 1 || trace > 8) return 0;
    SelectTrace(m_c, trace);
    SelectAxis(m_c, m_c.Chart.TraceAxis());
    const ChartModel& ch = m_c.Chart;
    const TraceState& st = StateOf(trace);
    if (isX) return ch.AxisXSpan() * fraction + ch.AxisXMin() - (ch.TraceXOffset() - st.XOffset);
    return ch.AxisYSpan() * fraction + ch.AxisYMin() - (ch.TraceYOffset() - st.YOffset);
}

float TraceDisplay::ValueToFraction(float value, std::int16_t trace, bool isX) {
    if (trace < 1 || trace > 8) return 0;
    SelectTrace(m_c, trace);
    SelectAxis(m_c, m_c.Chart.TraceAxis());
    const ChartModel& ch = m_c.Chart;
    const TraceState& st = StateOf(trace);
    if (isX) return (value + (ch.TraceXOffset() - st.XOffset) - ch.AxisXMin()) / ch.AxisXSpan();
    return (value + (ch.TraceYOffset() - st.YOffset) - ch.AxisYMin()) / ch.AxisYSpan();
}

void TraceDisplay::PointerToData(std::int16_t trace, float& x, float& y) {
    if (trace < 1) return;
    SelectTrace(m_c, trace);
    if (m_c.Chart.TraceIndex() != trace) return; // not a chart trace
    SelectAxis(m_c, m_c.Chart.TraceAxis());
    Put(m_c, &ChartModel::PaneIndex, &ChartModel::SetPaneIndex, m_c.Chart.TracePane());
    m_c.Chart.SetPointX(static_cast<std::int32_t>(std::lround(x)));
    x = m_c.Chart.PointX();
    m_c.Chart.SetPointY(static_cast<std::int32_t>(std::lround(y)));
    y = m_c.Chart.PointY();
}

float TraceDisplay::WaveformValueAt(float time, std::int16_t trace) {
    if (trace > 4) trace = static_cast<std::int16_t>(trace - 4);
    if (trace < 1 || trace > 4) return 0;
    const std::int16_t slot = core::ChannelSlot(trace);
    const std::int32_t length = core::GetWaveformLength(m_c.Inst, slot);
    if (length <= 0 || !SlotInStore(slot)) return 0;
    const WaveVector& w = m_c.Inst.Waveforms.gWaveforms[static_cast<std::size_t>(slot)].Wave;
    if (!w.pData || !(w.deltaT > 0)) return 0;
    const TraceState& st = StateOf(trace);
    const double index = std::nearbyint((static_cast<double>(time) - w.startT - st.XOffset) / w.deltaT);
    if (!std::isfinite(index) || index < 0 || index >= length) return 0;
    return w.pData[static_cast<std::size_t>(index)] + st.YOffset;
}

// --- Redraw requests ----------------------------------------------------------------

void TraceDisplay::RepaintTrace(std::int16_t trace) {
    switch (TraceKind(trace)) {
    case 1:
        if (m_cursors) m_cursors->PositionZoomMarkers(trace, true);
        return;
    case 2:
        if (m_cursors) {
            m_cursors->DrawCursorTrace(trace, CursorPositions[static_cast<std::size_t>(trace - 13)], trace <= 14, true);
        }
        return;
    case 3:
        if (trace == 99) {
            PlotXYMemories(0, 0, true, false);
        } else if (trace <= 8) {
            PlotWaveform(static_cast<std::int16_t>(((trace - 1) % 4) + 1), true, false);
        }
        return;
    default: return;
    }
}

void TraceDisplay::RedrawChannels(const std::function<void(std::int16_t)>& measure) {
    if (m_c.Inst.PanelRefreshing) return;
    for (std::int16_t n = 1; n <= 4; ++n) {
        PlotWaveform(n, true, false);
        if (measure) measure(core::ChannelSlot(n));
    }
    if (m_cursors) m_cursors->ShowCursors(m_c.Panel.MenuChecked(Menu::Cursors));
}

// --- Small operations ---------------------------------------------------------------

void TraceDisplay::ReleaseTraceSlot(std::int16_t slot, std::int16_t index) {
    if (slot >= 0) core::FreeTempWaveform(m_c.Inst, slot);
    if (index >= 1 && index <= 4) {
        TraceMap[static_cast<std::size_t>(index - 1)] = -1;
    } else if (index == 99) {
        XY.MemoryXSlot = -1;
    } else if (index == 100) {
        XY.MemoryYSlot = -1;
    }
}

void TraceDisplay::ClearTraceMap() { TraceMap.fill(-1); }

bool TraceDisplay::IsWaveformShown(std::int16_t slot) const {
    return std::find(TraceMap.begin(), TraceMap.end(), slot) != TraceMap.end();
}

} // namespace zembra::display
