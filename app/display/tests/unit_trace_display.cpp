// The trace display on the real chart model: pane layout, where stored
// waveforms go, long records, conversions, time offsets and the writes a
// repeated acquisition makes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "display_fixture.h"

namespace zc = zembra::core;
namespace zd = zembra::display;
using zd::testing::DisplayTest;

namespace {

// Counts the sample loads the chart reports, so the acquisition test can check that each round
// loads every trace and does nothing else.
struct CountingObserver : zembra::chart::ChartObserver {
    void TraceDataLoaded(std::int16_t) override { ++loads; }
    int loads = 0;
};

} // namespace

// Each row lists the panes of traces 1 to 12. With the zoom split, main traces 1 to 4 use the
// first half of the panes and twins 5 to 8 the second, and markers 11 and 12 follow the twins.
// Without the split, channels go round the panes in turn. Each channel slot's recorded pane
// matches its main trace.
TEST_F(DisplayTest, PaneLayoutFollowsScreensAndZoomSplit) {
    struct Case {
        int screens;
        bool dual;
        std::array<int, 12> panes; // traces 1..12
        int paneCount;
    };
    const Case cases[] = {
        {4, true, {1, 2, 1, 2, 3, 4, 3, 4, 1, 1, 2, 2}, 4},
        {2, true, {1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1}, 2},
        {1, true, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1},
        {4, false, {1, 2, 3, 4, 1, 2, 3, 4, 1, 1, 1, 1}, 4},
        {2, false, {1, 2, 1, 2, 1, 2, 1, 2, 1, 1, 1, 1}, 2},
        // A hand-edited setup: no such pane count; one screen, no split.
        {3, true, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1},
        {0, true, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1},
    };
    for (const Case& c : cases) {
        Relayout(c.screens, c.dual);
        EXPECT_EQ(chart.PaneCount(), c.paneCount) << c.screens;
        for (int t = 1; t <= 12; ++t) {
            EXPECT_EQ(TraceAt(t).Pane, c.panes[static_cast<std::size_t>(t - 1)])
                << "trace " << t << " with " << c.screens << " screens, dual " << c.dual;
        }
        for (std::int16_t n = 1; n <= 4; ++n) {
            EXPECT_EQ(Traces().GetWaveformScreen(zc::ChannelSlot(n)), c.panes[static_cast<std::size_t>(n - 1)]);
        }
    }
}

// The pane the display records for each slot: kept within 1..4, -1 for a
// slot outside the store, and searched for the slots it shows.
TEST_F(DisplayTest, PanesOfTheSlotsAndTheSearchOfAPane) {
    // Before anything is set, every slot in the store, 0 to 24, reports pane 1.
    for (std::int16_t slot = 0; slot <= 24; ++slot) EXPECT_EQ(Traces().GetWaveformScreen(slot), 1) << slot;
    const std::vector<float> one{1.0F};
    inst.Waveforms.StoreChannelData(1, one, 1, 0.75F, 0.5F, 1, 12);
    // A pane outside 1 to 4 is ignored, leaving pane 1. Slots outside the store read -1 whatever
    // is set.
    Traces().SetWaveformScreen(0, 7);
    EXPECT_EQ(Traces().GetWaveformScreen(0), 1);
    Traces().SetWaveformScreen(0, 3);
    EXPECT_EQ(Traces().GetWaveformScreen(0), 3);
    for (std::int16_t bad : {-1, 25, 300}) {
        Traces().SetWaveformScreen(bad, 2);
        EXPECT_EQ(Traces().GetWaveformScreen(bad), -1) << bad;
    }
    // Slot 0 has pane 3 but is not plotted yet, so no shown slot is found there.
    EXPECT_EQ(Traces().FindWaveformOnScreen(3), -1); // not shown on a display trace
    // Plotting moves slot 0 back to trace 1's pane, replacing the 3 just set.
    Traces().PlotWaveform(0, false, false);
    EXPECT_EQ(Traces().GetWaveformScreen(0), 1) << "drawn on trace 1's pane";
    Traces().SetWaveformScreen(0, 3);
    EXPECT_EQ(Traces().FindWaveformOnScreen(3), 0);
    EXPECT_EQ(Traces().FindWaveformOnScreen(1), -1);
}

// The chart as the windows and the shell ask the trace display to change it:
// a channel's colour and span reach its trace and its zoom twin and no
// other, the pane count lays the traces out, a trace moves only when it is
// on another pane, and the menus' and focus's looks are written as asked.
TEST_F(DisplayTest, TheChartAsTheWindowsAskIt) {
    // Trace 1 and its axis are saved to show that changes to channels 2 to 4 leave them alone.
    const zembra::chart::TraceSetup before1 = chart.TraceSetupOf(1);
    const zembra::chart::Axis axis1 = *chart.AxisAt(1);
    const std::int16_t colour3 = chart.TraceSetupOf(3).Color;
    Traces().SetChannelColour(2, zc::kColourRed);
    Traces().SetChannelColour(3, 0x123456); // no colour of the eight: the chart keeps its own
    // Red gives colour index 2, on both trace 2 and its twin.
    EXPECT_EQ(chart.TraceSetupOf(2).Color, 2);
    EXPECT_EQ(chart.TraceSetupOf(zd::TwinOf(2)).Color, 2);
    EXPECT_EQ(chart.TraceSetupOf(3).Color, colour3);
    EXPECT_EQ(chart.TraceSetupOf(zd::TwinOf(3)).Color, colour3);
    // A span of 0.5 per division gives 4.0 over the eight divisions of the -4..4 V default,
    // centred on zero as -2 to 2. Axes 4 and 8 belong to channel 4 and its twin.
    Traces().SetChannelSpan(4, 0.5F);
    for (int axis : {4, 8}) {
        EXPECT_FLOAT_EQ(chart.AxisAt(axis)->YSpan, 4.0F) << axis;
        EXPECT_FLOAT_EQ(chart.AxisAt(axis)->YMin, -2.0F) << axis;
    }
    EXPECT_EQ(chart.TraceSetupOf(1).Color, before1.Color);
    EXPECT_EQ(*chart.AxisAt(1), axis1);

    struct Layout {
        int panes;
        bool dual;
        std::array<int, 4> main, twin;
        int xy;
        int markers; // the pane of zoom markers 11 and 12
    };
    // Each row gives the panes of the main traces, the twins, both X-Y traces and markers 11 and
    // 12. Marker 9 stays on pane 1 in every row. Without the split a twin shares its main trace's
    // pane. The last row repeats the first, so going back restores that layout.
    const Layout layouts[] = {
        {4, true, {1, 2, 1, 2}, {3, 4, 3, 4}, 2, 2}, {4, false, {1, 2, 3, 4}, {1, 2, 3, 4}, 4, 1},
        {2, true, {1, 1, 1, 1}, {2, 2, 2, 2}, 1, 1}, {2, false, {1, 2, 1, 2}, {1, 2, 1, 2}, 2, 1},
        {1, true, {1, 1, 1, 1}, {1, 1, 1, 1}, 1, 1}, {4, true, {1, 2, 1, 2}, {3, 4, 3, 4}, 2, 2},
    };
    for (const Layout& l : layouts) {
        inst.gSettings.Display.DualDisplay = l.dual ? zc::kTrue : zc::kFalse;
        Traces().SetPaneCount(l.panes);
        Traces().SetMarkerPanes(l.panes);
        const auto where = ::testing::Message() << l.panes << " panes, dual " << l.dual;
        EXPECT_EQ(chart.PaneCount(), l.panes) << where;
        for (int t = 1; t <= 4; ++t) {
            EXPECT_EQ(TraceAt(t).Pane, l.main[static_cast<std::size_t>(t - 1)]) << where << " trace " << t;
            EXPECT_EQ(TraceAt(zd::TwinOf(t)).Pane, l.twin[static_cast<std::size_t>(t - 1)]) << where << " twin " << t;
            EXPECT_EQ(Traces().GetWaveformScreen(zc::ChannelSlot(static_cast<std::int16_t>(t))),
                      l.main[static_cast<std::size_t>(t - 1)])
                << where << " slot of channel " << t;
        }
        for (int xy : {zd::kLiveXYTrace, zd::kStoredXYTrace}) EXPECT_EQ(TraceAt(xy).Pane, l.xy) << where << " " << xy;
        EXPECT_EQ(TraceAt(9).Pane, 1) << where;
        for (int marker : {11, 12}) EXPECT_EQ(TraceAt(marker).Pane, l.markers) << where << " marker " << marker;
    }
    const auto writes = display->Context().ChartWrites;
    // Setting a trace to the pane it is already on makes no chart write. Moving it to another pane
    // makes exactly one.
    Traces().SetTracePane(3, static_cast<std::int16_t>(TraceAt(3).Pane));
    EXPECT_EQ(display->Context().ChartWrites, writes) << "a trace on its pane is not written";
    Traces().SetTracePane(3, 4);
    EXPECT_EQ(TraceAt(3).Pane, 4);
    EXPECT_EQ(display->Context().ChartWrites, writes + 1);

    for (bool shown : {false, true}) {
        Traces().SetGridVisible(shown);
        Traces().SetFrameVisible(shown);
        Traces().SetAxesShown(shown);
        EXPECT_EQ(chart.GridVisible(), shown ? zc::kTrue : zc::kFalse);
        EXPECT_EQ(chart.FrameVisible(), shown ? zc::kTrue : zc::kFalse);
        // AxesDisplay 0 shows the axes and 3 hides them.
        EXPECT_EQ(chart.AxesDisplay(), shown ? 0 : 3);
    }
    Traces().SetFocusBorders(0x00FF00);
    EXPECT_EQ(chart.FocusBorderColor1(), 0x00FF00);
    EXPECT_EQ(chart.FocusBorderColor2(), 0x00FF00);
    EXPECT_EQ(chart.FocusBorderColor3(), 0x00FF00);
    Traces().SetPointerShape(7);
    EXPECT_EQ(chart.PointerShape(), 7);
    // The returned command suspends redraw when called with true and resumes it with false.
    const auto redraw = Traces().RedrawCommand();
    redraw(true);
    EXPECT_TRUE(chart.RedrawSuspended());
    redraw(false);
    EXPECT_FALSE(chart.RedrawSuspended());
}

// The dual time base going off hides the zoom twins and leaves the traces.
TEST_F(DisplayTest, HidingTheTwinsLeavesTheirTraces) {
    Relayout(2, true);
    StoreRamp(0, 100);
    StoreRamp(1, 100);
    Traces().PlotWaveform(0, false, false);
    Traces().PlotWaveform(1, false, false);
    ASSERT_TRUE(TraceAt(5).Visible);
    ASSERT_TRUE(TraceAt(6).Visible);
    Traces().HideTwins();
    for (int t : {5, 6, 7, 8}) EXPECT_FALSE(TraceAt(t).Visible) << t;
    EXPECT_TRUE(TraceAt(1).Visible);
    EXPECT_TRUE(TraceAt(2).Visible);
}

// A channel switched off: its trace and twin leave the chart and stay off
// through redraws, a memory on trace 3 is not the channel's own record and
// stays; the next record comes back where the user had moved the trace.
TEST_F(DisplayTest, AChannelSwitchedOffLeavesTheChartUntilItsNextPlot) {
    Relayout(2, true);
    StoreRamp(0, 100);
    Traces().PlotWaveform(0, false, false);
    // Memory slot 4, a falling ramp, goes to trace 3 and its twin 7.
    Store(4, 100, 0, 1e-5F, [](std::int32_t i) { return static_cast<float>(-i); });
    Traces().PlotWaveform(4, false, false);
    ASSERT_EQ(Traces().MapOf(3), 4);
    // Trace 1 is moved by 2 ms and 0.5 V. The setup saved after applying the move is what the next
    // record must come back with.
    Traces().StateOf(1).XOffset = 0.002F;
    Traces().StateOf(1).YOffset = 0.5F;
    Traces().ApplyTraceOffsets(1);
    const zembra::chart::TraceSetup moved = chart.TraceSetupOf(1);

    Traces().HideChannel(1);
    // Channel 3 is hidden, but trace 3 stays because it shows memory slot 4, not channel 3's slot.
    Traces().HideChannel(3);
    for (int t : {1, 5}) EXPECT_FALSE(TraceAt(t).Visible) << t;
    for (int t : {3, 7}) EXPECT_TRUE(TraceAt(t).Visible) << "the memory, trace " << t;
    EXPECT_FALSE(display->IsWaveformShown(0));
    Traces().RedrawChannels();
    Traces().RepaintTrace(5);
    for (int t : {1, 5}) EXPECT_FALSE(TraceAt(t).Visible) << "after a redraw, trace " << t;
    EXPECT_EQ(inst.Waveforms.GetWaveformLength(0), 100) << "the samples stay";

    // The new record runs 0, 2, …, 198, so its last sample tells it apart from the old ramp.
    Store(0, 100, 0, 1e-5F, [](std::int32_t i) { return static_cast<float>(2 * i); });
    Traces().PlotWaveform(0, false, false);
    for (int t : {1, 5}) {
        EXPECT_TRUE(TraceAt(t).Visible) << t;
        EXPECT_EQ(TraceAt(t).Y.back(), 198.0F) << "the new record, trace " << t;
    }
    EXPECT_EQ(chart.TraceSetupOf(1), moved) << "scaling and offsets as before";
    EXPECT_EQ(Traces().MapOf(1), 0);
}

TEST_F(DisplayTest, StoredWaveformsTakeTracesThreeAndFourInTurn) {
    // Slot n holds n×1000 + i, so each trace's first sample identifies its slot.
    for (std::int16_t slot = 4; slot <= 8; ++slot) {
        Store(slot, 100, 0, 1e-4F, [slot](std::int32_t i) { return static_cast<float>(slot * 1000 + i); });
    }
    // Traces 3 and 4 are taken in turn, each new slot replacing the older of the two.
    const int expected[] = {3, 4, 3, 4, 3};
    for (std::int16_t slot = 4; slot <= 8; ++slot) {
        Traces().PlotWaveform(slot, false, false);
        const int trace = expected[slot - 4];
        EXPECT_EQ(Traces().MapOf(trace), slot) << "slot " << slot;
        EXPECT_TRUE(TraceAt(trace).Visible);
        EXPECT_EQ(TraceAt(trace).Y.front(), static_cast<float>(slot * 1000));
    }
    // After five plots trace 3 holds slot 8 and trace 4 slot 7. Slots 4, 5 and 6 are no longer
    // shown.
    EXPECT_EQ(Traces().TraceMap, (std::array<std::int16_t, 4>{-1, -1, 8, 7}));
    // The store's channel 3 holds what display trace 3 shows.
    std::vector<float> channel3(100);
    // Store index 2 gets a copy of trace 3's samples: 8000 to 8099.
    inst.Waveforms.GetWaveformSamples(2, channel3);
    EXPECT_EQ(channel3.front(), 8000.0F);
    EXPECT_EQ(channel3.back(), 8099.0F);
    EXPECT_TRUE(display->IsWaveformShown(8));
    EXPECT_FALSE(display->IsWaveformShown(4));
    // Plotting a shown slot again keeps its trace.
    Traces().PlotWaveform(7, false, false);
    EXPECT_EQ(Traces().MapOf(4), 7);
    // LastDisplaySlot is the zero-based index of trace 4, the trace that the replot of slot 7
    // kept.
    EXPECT_EQ(Traces().XY.LastDisplaySlot, 3);
}

TEST_F(DisplayTest, LongRecordIsPlottedWholeAndCopiedBackExactly) {
    Relayout(2, true);
    constexpr std::int32_t kLong = 16000;
    // Both records have 16000 samples at 1 µs: slot 5 holds a sine and slot 0 holds i mod 977.
    Store(5, kLong, 0, 1e-6F, [](std::int32_t i) { return std::sin(static_cast<float>(i) * 0.01F); });
    Store(0, kLong, 0, 1e-6F, [](std::int32_t i) { return static_cast<float>(i % 977); });
    Traces().PlotWaveform(5, false, false);
    Traces().PlotWaveform(0, false, false);
    const auto& mem = inst.Waveforms.Slots()[5].Wave;
    // The memory on trace 3 and its twin 7 keeps every sample, equal to the stored data.
    for (int t : {3, 7}) {
        ASSERT_EQ(TraceAt(t).Count, kLong) << t;
        EXPECT_TRUE(std::equal(TraceAt(t).Y.begin(), TraceAt(t).Y.begin() + kLong, mem.pData)) << t;
    }
    ASSERT_EQ(inst.Waveforms.GetWaveformLength(2), kLong);
    std::vector<float> back(kLong);
    inst.Waveforms.GetWaveformSamples(2, back);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), mem.pData));
    EXPECT_EQ(TraceAt(1).Count, kLong);
    EXPECT_EQ(TraceAt(5).Count, kLong);
    // The last sample is 15999 - 16×977 = 367.
    EXPECT_EQ(TraceAt(1).Y[15999], static_cast<float>(15999 % 977));
    EXPECT_EQ(Traces().StateOf(1).Points, kLong);
    EXPECT_EQ(chart.TraceAt(1)->Points, kLong);
}

TEST_F(DisplayTest, EmptyScalarAndUnknownSlots) {
    StoreRamp(0, 50);
    Traces().PlotWaveform(0, false, false);
    ASSERT_EQ(Traces().MapOf(1), 0);

    // Outside the store: nothing at all.
    for (std::int16_t slot : {std::int16_t{-3}, std::int16_t{500}}) {
        Traces().PlotWaveform(slot, false, false);
        EXPECT_EQ(Traces().MapOf(1), 0);
        EXPECT_TRUE(TraceAt(1).Visible);
    }
    // A scalar memory has a length and no samples: it plots nothing.
    inst.Waveforms.StoreMemoryValue(3, zembra::platform::Variant(2.5));
    ASSERT_EQ(inst.Waveforms.GetWaveformLength(zc::MemorySlot(3)), 1);
    Traces().PlotWaveform(zc::MemorySlot(3), false, false);
    // The scalar memory takes no trace, leaving only trace 1 mapped.
    EXPECT_EQ(Traces().TraceMap, (std::array<std::int16_t, 4>{0, -1, -1, -1}));
    EXPECT_FALSE(TraceAt(3).Visible);
    // An existing slot without data erases the trace it would use.
    inst.Waveforms.ClearWaveform(0);
    // Clearing slot 0 and plotting it erases trace 1: it is unmapped and hidden, with 0 points.
    Traces().PlotWaveform(0, false, false);
    EXPECT_EQ(Traces().MapOf(1), -1);
    EXPECT_FALSE(TraceAt(1).Visible);
    EXPECT_EQ(Traces().StateOf(1).Points, 0);
}

TEST_F(DisplayTest, ConversionsCountFromTheWindowStart) {
    inst.gSettings.Timebase.MainWindowStart = -0.005F;
    inst.gSettings.Timebase.MainWindowEnd = 0.005F;
    // The window runs from -5 to +5 ms. Fraction 0.5 gives 0 s, and 2.5 ms gives (0.0025 + 0.005)
    // / 0.010 = 0.75. Volts span -4..4 V: 0.75 gives -4 + 0.75×8 = 2.0 V, and -2 V maps back to
    // 0.25.
    Traces().SetupDisplay();
    EXPECT_FLOAT_EQ(Traces().FractionToValue(0.5F, 1, true), 0.0F);
    EXPECT_FLOAT_EQ(Traces().ValueToFraction(0.0025F, 1, true), 0.75F);
    EXPECT_FLOAT_EQ(Traces().FractionToValue(0.75F, 1, false), 2.0F); // -4..4 V
    EXPECT_FLOAT_EQ(Traces().ValueToFraction(-2.0F, 1, false), 0.25F);
    // Trace 9 and trace 0 are not data traces, so both convert to 0.
    EXPECT_EQ(Traces().FractionToValue(0.5F, 9, true), 0.0F);
    EXPECT_EQ(Traces().ValueToFraction(0.5F, 0, true), 0.0F);
    // The user offset moves the trace, not the readout of a screen position.
    Traces().StateOf(1).XOffset = 0.001F;
    Traces().ApplyTraceOffsets(1);
    EXPECT_FLOAT_EQ(Traces().FractionToValue(0.5F, 1, true), 0.0F);
}

TEST_F(DisplayTest, WaveformValueAtRoundsHalvesToEvenAndIsZeroOutsideTheRecord) {
    Store(0, 16000, 0, 0.5F, [](std::int32_t i) { return static_cast<float>(10 * i); });
    struct Case {
        float time, value;
    };
    // Samples are 10×i every 0.5 s, so index = time / 0.5, with halves rounded to even. 0.25 s
    // gives 0.5 → 0; 0.75 s gives 1.5 → 2 (20); 1.25 s gives 2.5 → 2 (20); 1.75 s gives 3.5 → 4
    // (40); 7999.25 s gives 15998.5 → 15998. 8000 s is index 16000, past the end, so it reads 0,
    // as do negative and huge times.
    const Case cases[] = {{0.25F, 0}, {0.75F, 20}, {1.25F, 20}, {1.75F, 40}, {-0.5F, 0},
                          {7999.5F, 159990}, {7999.25F, 159980}, {6000.0F, 120000}, {8000.0F, 0}, {-1e30F, 0}, {1e30F, 0}};
    for (const Case& c : cases) EXPECT_EQ(Traces().WaveformValueAt(c.time, 1), c.value) << c.time;
    EXPECT_EQ(Traces().WaveformValueAt(0.75F, 5), 20.0F) << "a zoom twin reads its main trace";
    Traces().StateOf(1).YOffset = 0.5F;
    Traces().StateOf(1).XOffset = 1.0F;
    // The 1 s X offset is taken off the time and the Y offset is added. 1.75 s becomes index 1.5 →
    // 2, so it reads 20 + 0.5.
    EXPECT_EQ(Traces().WaveformValueAt(1.75F, 1), 20.5F);
    EXPECT_EQ(Traces().WaveformValueAt(1.0F, 9), 0.0F);
    EXPECT_EQ(Traces().WaveformValueAt(1.0F, 2), 0.0F) << "an empty channel";
}

TEST_F(DisplayTest, RecordStartingLaterIsDrawnAndReadAtItsStart) {
    // A constant record starts at 2 ms. On the 0 to 10 ms window its first point lands at 0.002 /
    // 0.010 × 1000 = 200 px, and both the pointer at 200 and the cursor at 0.2 read 2.0 ms.
    Store(4, 100, 0.002F, 1e-5F, [](std::int32_t) { return 1.0F; });
    Traces().PlotWaveform(4, false, false);
    ASSERT_EQ(Traces().MapOf(3), 4);
    double sx = 0, sy = 0;
    ASSERT_TRUE(chart.PointOnScreen(TraceAt(3), 0, 1000, 800, sx, sy));
    EXPECT_NEAR(sx, 200.0, 1e-3);
    display->CursorSet().ShowPointerReadout(3, 200, 300);
    EXPECT_EQ(panel.Caption(zd::Label::MouseDispText, 0), "C3(2.0 ms,");
    display->CursorSet().AttachCursor(1, 3);
    Traces().CursorPositions[0] = 0.2F;
    display->CursorSet().UpdateCursorReadout(1);
    EXPECT_EQ(panel.Caption(zd::Label::CsrDispText, 0), "2.0 ms");
    // With the main window moved, both follow the window.
    inst.gSettings.Timebase.MainWindowStart = 0.001F;
    inst.gSettings.Timebase.MainWindowEnd = 0.011F;
    // On the 1 to 11 ms window the record starts at (0.002 - 0.001) / 0.010 × 1000 = 100 px. The
    // cursor at 0.1 reads 0.001 + 0.1×0.010 = 2.0 ms.
    Traces().SetTraceTimeOffsets(false, false);
    ASSERT_TRUE(chart.PointOnScreen(TraceAt(3), 0, 1000, 800, sx, sy));
    EXPECT_NEAR(sx, 100.0, 1e-3);
    display->CursorSet().ShowPointerReadout(3, 100, 300);
    EXPECT_EQ(panel.Caption(zd::Label::MouseDispText, 0), "C3(2.0 ms,");
    Traces().CursorPositions[0] = 0.1F;
    display->CursorSet().UpdateCursorReadout(1);
    EXPECT_EQ(panel.Caption(zd::Label::CsrDispText, 0), "2.0 ms");
}

TEST_F(DisplayTest, RepeatedAcquisitionOnlyLoadsData) {
    Relayout(2, true);
    CountingObserver loads;
    chart.AddObserver(&loads);
    for (int round = 0; round < 3; ++round) {
        // Each round keeps the 1e-5 interval, so after the first round only data is loaded. That
        // is four loads per round, for traces 1 and 2 and twins 5 and 6.
        StoreRamp(0, 1024, 0, 1e-5F);
        Store(1, 1024, 0, 1e-5F, [round](std::int32_t i) { return static_cast<float>(i + round); });
        const auto writesBefore = display->Context().ChartWrites;
        display->PlotWaveform(0, false, false);
        display->PlotWaveform(1, false, false);
        if (round > 0) {
            EXPECT_EQ(display->Context().ChartWrites, writesBefore) << "round " << round;
        }
    }
    EXPECT_EQ(loads.loads, 3 * 4);
    // In the last round, twin 6 shows i + 2, so its first sample is 2.
    EXPECT_EQ(TraceAt(6).Y[0], 2.0F);
    chart.RemoveObserver(&loads);
    // A new interval rescales: the trace and its twin are set up again.
    StoreRamp(0, 1024, 0, 2e-5F);
    const auto writesBefore = display->Context().ChartWrites;
    display->PlotWaveform(0, false, false);
    EXPECT_GT(display->Context().ChartWrites, writesBefore);
    EXPECT_FLOAT_EQ(chart.TraceAt(5)->Dims[0].SampleInterval, 2e-5F);
}

TEST_F(DisplayTest, ZoomTwinsGoWithTheZoomWindow) {
    Relayout(2, true);
    StoreRamp(0, 100);
    Traces().PlotWaveform(0, false, false);
    ASSERT_TRUE(TraceAt(5).Visible);
    // The zoom window switched off: the next record leaves no stale twin.
    inst.gSettings.Display.DualDisplay = zc::kFalse;
    Traces().PlotWaveform(0, false, false);
    EXPECT_TRUE(TraceAt(1).Visible);
    EXPECT_FALSE(TraceAt(5).Visible);
    // Nor does a new layout without it.
    Relayout(2, true);
    Traces().PlotWaveform(0, false, false);
    ASSERT_TRUE(TraceAt(5).Visible);
    // A relayout without the split hides twin 5 and puts it on pane 1.
    Relayout(2, false);
    EXPECT_FALSE(TraceAt(5).Visible);
    EXPECT_EQ(TraceAt(5).Pane, 1);
}

TEST_F(DisplayTest, OffsetsOfTracesAndTwins) {
    Relayout(2, true);
    inst.gSettings.Channel[1].OffsetOn = zc::kTrue;
    inst.gSettings.Channel[1].OffsetValue = 10; // a division: 1 V
    // An offset of 10 is one division, 1 V, and trace 1 takes the negative: -1.0.
    Traces().SetupDisplay();
    EXPECT_FLOAT_EQ(TraceAt(1).YOffset, -1.0F);
    Traces().StateOf(5).XOffset = 0.001F;
    Traces().StateOf(5).YOffset = 0.5F;
    // Applying twin 5's offsets moves trace 1 as well: Y becomes -1 + 0.5 = -0.5 on both. X is
    // 0.001 on trace 1, and the twin's is shifted a further -0.004.
    Traces().ApplyTraceOffsets(5);
    EXPECT_FLOAT_EQ(TraceAt(1).YOffset, -0.5F);
    EXPECT_FLOAT_EQ(TraceAt(5).YOffset, -0.5F);
    EXPECT_FLOAT_EQ(TraceAt(1).XOffset, 0.001F);
    EXPECT_FLOAT_EQ(TraceAt(5).XOffset, 0.001F - 0.004F);
    // Markers and cursors count from the window start already.
    for (int t = 9; t <= 16; ++t) EXPECT_EQ(TraceAt(t).XOffset, 0.0F) << t;
    // Zeroing the user offsets keeps the channel's -1 V.
    Traces().ZeroTraceOffsets();
    EXPECT_FLOAT_EQ(TraceAt(1).YOffset, -1.0F);
    EXPECT_FLOAT_EQ(TraceAt(1).XOffset, 0.0F);
    EXPECT_FALSE(inst.RedrawSuspended);
}

TEST_F(DisplayTest, MemoryPairKeepsASlotThatStaysInUse) {
    std::int16_t temps[3];
    for (auto& t : temps) {
        // Each temporary slot gets a 64-sample ramp and is marked temporary.
        t = inst.Waveforms.AllocateTempWaveform(64);
        ASSERT_GE(t, zc::kFirstTempSlot);
        StoreRamp(t, 64);
        inst.Waveforms.MutableSlot(t).Kind = zc::SlotTemporary;
    }
    Traces().PlotXYMemories(temps[0], temps[1], false, false);
    EXPECT_EQ(Traces().MapOf(3), zd::kXYPairEntry);
    EXPECT_EQ(TraceAt(99).Count, 64);
    // The old Y slot is the new X slot: it must keep its samples.
    Traces().PlotXYMemories(temps[1], temps[2], false, false);
    EXPECT_FALSE(inst.Waveforms.IsWaveformEmpty(temps[1]));
    EXPECT_TRUE(inst.Waveforms.IsWaveformEmpty(temps[0]));
    EXPECT_EQ(TraceAt(99).Count, 64);
    // A stored waveform goes to the free trace 4; the next one to trace 3,
    // which erases the pair.
    StoreRamp(4, 10);
    StoreRamp(5, 10);
    // Trace 4 is free, so the stored waveform goes there and the pair on trace 3 stays.
    Traces().PlotWaveform(4, false, false);
    EXPECT_EQ(Traces().MapOf(4), 4);
    EXPECT_TRUE(TraceAt(99).Visible);
    // Trace 3 is taken next, which erases the pair and forgets its X slot.
    Traces().PlotWaveform(5, false, false);
    EXPECT_EQ(Traces().MapOf(3), 5);
    EXPECT_FALSE(TraceAt(99).Visible);
    EXPECT_EQ(Traces().XY.MemoryXSlot, -1);
}

TEST_F(DisplayTest, ASetUpThatForgetsThePairGivesItsTemporariesBack) {
    std::int16_t temps[2];
    for (auto& t : temps) {
        t = inst.Waveforms.AllocateTempWaveform(64);
        ASSERT_GE(t, zc::kFirstTempSlot);
        StoreRamp(t, 64);
        inst.Waveforms.MutableSlot(t).Kind = zc::SlotTemporary;
    }
    Traces().PlotXYMemories(temps[0], temps[1], false, false);
    ASSERT_EQ(Traces().XY.MemoryXSlot, temps[0]);
    // Setting up again forgets the pair, so both slots read -1 and the temporaries lose their
    // temporary kind.
    Traces().SetupDisplay();
    EXPECT_EQ(Traces().XY.MemoryXSlot, -1);
    EXPECT_EQ(Traces().XY.MemoryYSlot, -1);
    for (std::int16_t t : temps)
        EXPECT_NE(inst.Waveforms.Slots()[static_cast<std::size_t>(t)].Kind, zc::SlotTemporary) << t;
}

TEST_F(DisplayTest, RedrawRequestsLinesAndTheZeroCommand) {
    Relayout(2, true);
    StoreRamp(1, 64);
    StoreRamp(0, 64);
    Traces().PlotWaveform(1, false, false);
    Traces().PlotWaveform(0, false, false);
    // The data versions are saved so the test can see which traces were drawn again.
    const auto v2 = TraceAt(2).DataVersion, v6 = TraceAt(6).DataVersion, v1 = TraceAt(1).DataVersion;
    // A repaint request for a zoom twin draws its display trace again with it.
    chart.Events().TraceRedraw(6, 0);
    EXPECT_GT(TraceAt(2).DataVersion, v2);
    EXPECT_GT(TraceAt(6).DataVersion, v6);
    EXPECT_EQ(TraceAt(1).DataVersion, v1);
    // A repaint request for cursor 14 draws it as a visible two-point trace.
    chart.Events().TraceRedraw(14, 0);
    EXPECT_EQ(TraceAt(14).Count, 2);
    EXPECT_TRUE(TraceAt(14).Visible);
    // While the panel is being refreshed the channels are not drawn again.
    inst.PanelRefreshing = true;
    display->RedrawChannels();
    EXPECT_EQ(TraceAt(1).DataVersion, v1);
    inst.PanelRefreshing = false;
    display->RedrawChannels();
    EXPECT_GT(TraceAt(1).DataVersion, v1);
    EXPECT_FALSE(TraceAt(14).Visible) << "cursors follow the unchecked menu";

    // Lines: written once per change, on data traces only.
    const bool lines = inst.gSettings.Display.Lines != zc::kFalse;
    // Flipping the lines mode sets it on data traces, twins and both X-Y traces, while cursor 13
    // keeps 1. Applying the same mode again writes nothing.
    Traces().ApplyLinesMode(!lines);
    for (int t : {1, 5, 8, 98, 99}) EXPECT_EQ(TraceAt(t).Lines, lines ? 0 : 1) << t;
    EXPECT_EQ(TraceAt(13).Lines, 1);
    const auto writes = display->Context().ChartWrites;
    Traces().ApplyLinesMode(!lines);
    EXPECT_EQ(display->Context().ChartWrites, writes);

    // Zero with trace 6 selected clears display trace 2 only; the cursors
    // go back to the middle.
    Traces().StateOf(1).XOffset = Traces().StateOf(2).XOffset = 0.001F;
    Traces().CursorPositions = {0.1F, 0.2F, 0.3F, 0.4F};
    display->Selection().SelectTrace(6);
    panel.menus[zd::Menu::Cursors] = true;
    Traces().ZeroTraceOffsets();
    EXPECT_EQ(Traces().StateOf(2).XOffset, 0.0F);
    EXPECT_EQ(Traces().StateOf(1).XOffset, 0.001F);
    EXPECT_EQ(Traces().CursorPositions, (std::array<float, 4>{0.5F, 0.5F, 0.5F, 0.5F}));
    EXPECT_TRUE(TraceAt(15).Visible);
    EXPECT_EQ(panel.Caption(zd::Label::CsrDispText, 4), "0 s");
}
