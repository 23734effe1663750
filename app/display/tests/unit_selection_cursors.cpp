// The trace selection with its Copy iterators and Erase, and the cursors,
// markers and readouts.
#include <gtest/gtest.h>

#include "display_fixture.h"

namespace zc = zembra::core;
namespace zd = zembra::display;
using zd::testing::DisplayTest;

namespace {

// Fixture for the selection tests. Sel() reaches the display's selection. ShowChannels stores a
// 32-sample ramp in slots 0 to 3 and plots each one, so display traces 1 to 4 show slots 0 to 3 in
// that order, which the expectations below rely on.
struct SelectionTest : DisplayTest {
    zd::TraceSelection& Sel() { return display->Selection(); }
    void ShowChannels() {
        for (std::int16_t slot = 0; slot < 4; ++slot) {
            StoreRamp(slot, 32);
            Traces().PlotWaveform(slot, false, false);
        }
    }
};

using CursorTest = DisplayTest;

} // namespace

TEST_F(SelectionTest, SelectedIteratorPassesOverZoomXYAndErasedTraces) {
    ShowChannels();
    // The list holds zoom twin 7, trace 2, the stored X-Y trace 99 and trace 3. The walk yields
    // only the slots behind data traces: 1 for trace 2 and 2 for trace 3. Twin 7 and trace 99 are
    // passed over, not mapped to a slot.
    for (std::int16_t t : {7, 2, 99, 3}) Sel().PushSelectedTrace(t);
    zd::TraceIterator it = Sel().FirstSelectedTrace();
    ASSERT_TRUE(it.has_value());
    EXPECT_EQ(Sel().NextSelectedWaveform(it), 1);
    EXPECT_EQ(Sel().NextSelectedWaveform(it), 2);
    // Once the last selected data trace is taken the iterator is empty, and asking again gives -1
    // instead of a slot.
    EXPECT_FALSE(it.has_value());
    EXPECT_EQ(Sel().NextSelectedWaveform(it), -1);

    // Trace 2 erased while still selected: Copy must not get slot -1.
    Traces().PlotWaveform(2, false, true);
    // With the third argument true, the first argument names the display trace to erase, here
    // trace 2, which stays in the list. The selected walk then yields only slot 2, behind trace 3.
    EXPECT_EQ(Sel().CountSelectedTraces(), 2);
    it = Sel().FirstSelectedTrace();
    EXPECT_EQ(Sel().NextSelectedWaveform(it), 2);
    EXPECT_EQ(Sel().NextSelectedWaveform(it), -1);
    // Erasing trace 3 as well leaves no selected data trace, although twin 7 and trace 99 are
    // still listed.
    Traces().PlotWaveform(3, false, true);
    EXPECT_FALSE(Sel().FirstSelectedTrace().has_value());

    // The shown iterator walks what is left: traces 1 and 4.
    EXPECT_EQ(Sel().CountShownWaveforms(), 2);
    it = Sel().FirstShownTrace();
    EXPECT_EQ(Sel().NextShownWaveform(it), 0);
    EXPECT_EQ(Sel().NextShownWaveform(it), 3);
    EXPECT_FALSE(it.has_value());
}

TEST_F(SelectionTest, ListKeepsOrderHoldsTwentyAndHighlights) {
    // Selecting the same trace twice adds it once, and 12 is refused, so the count is 1 and trace
    // 2 is highlighted.
    Sel().SelectTrace(2);
    Sel().SelectTrace(2);
    Sel().SelectTrace(12); // not a data trace
    EXPECT_EQ(Sel().Count(), 1);
    EXPECT_TRUE(TraceAt(2).Highlighted);
    // Pushing keeps repeats: 25 pushes cycling through 1 to 8 follow the entry for trace 2, and
    // the list stops at 20 entries.
    for (int i = 0; i < 25; ++i) Sel().PushSelectedTrace(static_cast<std::int16_t>(1 + i % 8));
    EXPECT_EQ(Sel().Count(), 20);
    // Entries count from 1. Before this step, entries 1 to 4 are 2, 1, 2, 3. Unselecting trace 1
    // removes only its first occurrence, giving 2, 2, 3 and a count of 19; later repeats of 1 stay
    // in place.
    Sel().UnselectTrace(1);
    EXPECT_EQ(Sel().Entry(1), 2);
    EXPECT_EQ(Sel().Entry(2), 2);
    EXPECT_EQ(Sel().Entry(3), 3);
    EXPECT_EQ(Sel().Count(), 19);
    // A trace number the chart does not have leaves the other traces alone.
    Sel().UnhighlightTrace(50);
    EXPECT_TRUE(TraceAt(2).Highlighted);
    // Clearing empties the list and removes the highlight. Popping from the empty list returns 0.
    Sel().ClearTraceSelection(0);
    EXPECT_EQ(Sel().Count(), 0);
    EXPECT_FALSE(TraceAt(2).Highlighted);
    EXPECT_EQ(Sel().PopSelectedTrace(), 0);
}

TEST_F(SelectionTest, EraseTakesTheSelectionOrEverything) {
    Relayout(2, true);
    ShowChannels();
    // With the zoom split, 6 is trace 2's twin. Trace 3 is selected and then unselected, so the
    // erase takes only 6 and 2: trace 2's map entry becomes -1, both go hidden, and trace 1's twin
    // 5 stays visible.
    Sel().SelectTrace(6);
    Sel().SelectTrace(2);
    Sel().SelectTrace(3);
    Sel().UnselectTrace(3);
    Sel().EraseTraces();
    EXPECT_EQ(Sel().Count(), 0);
    EXPECT_EQ(Traces().TraceMap, (std::array<std::int16_t, 4>{0, -1, 2, 3}));
    EXPECT_FALSE(TraceAt(2).Visible);
    EXPECT_FALSE(TraceAt(6).Visible);
    EXPECT_TRUE(TraceAt(5).Visible);
    EXPECT_FALSE(inst.RedrawSuspended);

    // Nothing selected: all four, the live X-Y trace and a memory pair on 4.
    std::int16_t x = inst.Waveforms.AllocateTempWaveform(32), y = inst.Waveforms.AllocateTempWaveform(32);
    StoreRamp(x, 32);
    StoreRamp(y, 32);
    // Trace 3 is erased so the memory pair plotted next can take its map entry.
    Traces().PlotWaveform(3, false, true);
    Traces().PlotXYMemories(x, y, false, false);
    ASSERT_EQ(Traces().MapOf(3), zd::kXYPairEntry);
    Traces().PlotXYChannels(0, 1, false);
    ASSERT_TRUE(TraceAt(98).Visible);
    // The storage menu is checked and pane 1 persists, so the erase with an empty selection must
    // leave persistence on afterwards.
    panel.menus[zd::Menu::Storage] = true;
    chart.SetPanePersist(1, 1);
    Sel().EraseTraces();
    EXPECT_EQ(Traces().TraceMap, (std::array<std::int16_t, 4>{-1, -1, -1, -1}));
    for (int t : {1, 3, 4, 98, 99}) EXPECT_FALSE(TraceAt(t).Visible) << t;
    EXPECT_TRUE(chart.PanePersistOn(1)) << "storage cleared by switching it off and on";
}

// Cursors 13 and 14 are drawn with the third argument true and read from Y[0]; 15 and 16 are read
// from Y[1]. The first pair stays between 0 and 1 - 1/1000 of the 1000-wide chart, so 1.2 gives
// 0.999. The second pair is held 1/height inside both ends: at height 500, -0.1 gives 0.002 and
// 1.5 gives 0.998.
TEST_F(CursorTest, CursorLinesStayInsideTheEdges) {
    struct Case {
        std::int16_t trace;
        float position;
        int height;
        float expected;
    };
    const Case cases[] = {{13, 1.2F, 800, 0.999F}, {13, -0.1F, 800, 0.0F}, {14, 0.3F, 800, 0.3F},
                          {15, -0.1F, 500, 0.002F}, {16, 1.5F, 500, 0.998F}, {15, 0.4F, 500, 0.4F}};
    for (const Case& c : cases) {
        chart.SetSize(1000, c.height);
        display->CursorSet().DrawCursorTrace(c.trace, c.position, c.trace <= 14, true);
        const auto& t = TraceAt(c.trace);
        ASSERT_EQ(t.Count, 2);
        EXPECT_TRUE(t.Visible);
        const float drawn = c.trace <= 14 ? t.Y[0] : t.Y[1];
        EXPECT_NEAR(drawn, c.expected, 1e-6) << c.trace << " at " << c.position;
    }
    // With the last argument false the cursor is hidden. Trace 3 is not one of cursors 13 to 16,
    // so it gets no points.
    display->CursorSet().DrawCursorTrace(13, 0.5F, true, false);
    EXPECT_FALSE(TraceAt(13).Visible);
    display->CursorSet().DrawCursorTrace(3, 0.5F, true, true); // not a cursor: ignored
    EXPECT_EQ(TraceAt(3).Count, 0);
}

TEST_F(CursorTest, ReadoutsGiveBothTimesAndTheirDifference) {
    // On the default window 0.25 and 0.75 read 2.5 ms and 7.5 ms. Caption 4 holds the second time
    // minus the first, 5.0 ms, and reads "0 s" when the two coincide.
    Traces().CursorPositions = {0.25F, 0.75F, 0.5F, 0.5F};
    display->CursorSet().UpdateCursorReadout(1);
    display->CursorSet().UpdateCursorReadout(2);
    EXPECT_EQ(panel.Caption(zd::Label::CsrDispText, 0), "2.5 ms");
    EXPECT_EQ(panel.Caption(zd::Label::CsrDispText, 1), "7.5 ms");
    EXPECT_EQ(panel.Caption(zd::Label::CsrDispText, 4), "5.0 ms");
    Traces().CursorPositions[1] = 0.25F;
    display->CursorSet().UpdateCursorReadout(2);
    EXPECT_EQ(panel.Caption(zd::Label::CsrDispText, 4), "0 s");
    // Readout 3 covers the voltage pair: 0.75 reads 2.0 V. Caption 5 is the fourth cursor minus
    // the third: 0 V - 2.0 V = -2.0 V.
    Traces().CursorPositions[2] = 0.75F;
    display->CursorSet().UpdateCursorReadout(3);
    EXPECT_EQ(panel.Caption(zd::Label::CsrDispText, 2), "2.0 V");
    EXPECT_EQ(panel.Caption(zd::Label::CsrDispText, 5), "-2.0 V");
    // A hand-edited attachment outside the data traces reads trace 1.
    inst.gSettings.CursorTraces[1] = 40;
    inst.gSettings.CursorTraces[2] = -7;
    Traces().CursorPositions = {0.5F, 0.5F, 0.5F, 0.5F};
    display->CursorSet().UpdateCursorReadout(1);
    EXPECT_EQ(panel.Caption(zd::Label::CsrDispText, 0), "5.0 ms");
    EXPECT_EQ(panel.Caption(zd::Label::CsrDispText, 4), "0 s");
}

TEST_F(CursorTest, AttachRecordsTheSourceAndTakesColourAndPane) {
    Relayout(2, false);
    inst.gSettings.Channel[2].Colour = zc::kColourRed;
    Traces().SetupDisplay();
    auto& cursors = display->CursorSet();
    cursors.AttachCursor(1, 6); // zoom off: the main trace 2
    EXPECT_EQ(inst.gSettings.CursorTraces[1], 2);
    // The delay's from-channel becomes 1, the zero-based channel of trace 2. Cursor trace 13 takes
    // trace 2's pane and the colour index 2 that red gives.
    EXPECT_EQ(display->Measurements().Parameters.DelayFromChannel, 1);
    EXPECT_EQ(TraceAt(13).Pane, 2);
    EXPECT_EQ(TraceAt(13).Color, 2);
    cursors.AttachCursor(4, -1); // the trace last attached
    EXPECT_EQ(inst.gSettings.CursorTraces[4], 2);
    // Cursor 4 sets the second voltage channel, again zero-based 1.
    EXPECT_EQ(display->Measurements().V1V2Channel[1], 1);
    // Trace 9 is a zoom marker, so cursor 3 keeps its earlier attachment, trace 1.
    cursors.AttachCursor(3, 9);
    EXPECT_EQ(inst.gSettings.CursorTraces[3], 1) << "not a data trace: unchanged";
    // With the dual time base on, twin 7 is recorded as given and its zero-based channel 2 becomes
    // the delay's to-channel.
    inst.gSettings.Timebase.DualTimebase = zc::kTrue;
    cursors.AttachCursor(2, 7);
    EXPECT_EQ(inst.gSettings.CursorTraces[2], 7);
    EXPECT_EQ(display->Measurements().Parameters.DelayToChannel, 2);
}

TEST_F(CursorTest, ChannelScaleDividesBySpanOfTheShownDivisions) {
    struct Case {
        int screens;
        std::int16_t trace;
        std::string text;
    };
    // At 1 V/div on one screen, two screens show 2.0 and four show 4.0 V/div. Twin 6 is labelled
    // as channel 2. Trace 0 and cursor 15 fall back to channel 1, and three screens read as one.
    const Case cases[] = {{2, 1, "C1(2.0 V/div)"}, {4, 1, "C1(4.0 V/div)"}, {1, 6, "C2(1.0 V/div)"},
                          {1, 0, "C1(1.0 V/div)"}, {3, 2, "C2(1.0 V/div)"}, {1, 15, "C1(1.0 V/div)"}};
    for (const Case& c : cases) {
        Relayout(c.screens, false);
        display->CursorSet().ShowChannelScale(c.trace);
        EXPECT_EQ(panel.Caption(zd::Label::ChnVdivText), c.text) << c.screens << " screens, trace " << c.trace;
    }
    // The last case left one screen, so the shown scale is back at 1 V/div.
    EXPECT_FLOAT_EQ(Traces().ShownVoltsPerDiv, 1.0F);
}

TEST_F(CursorTest, MarkersFollowPanesAndTheZoomWindow) {
    Relayout(4, true);
    auto& cursors = display->CursorSet();
    // With four panes and the zoom split, all four markers show: 9 at 0.4, 12 at 0.6, and 11 on
    // pane 2.
    cursors.PositionZoomMarkers(0, false);
    for (int m = 9; m <= 12; ++m) EXPECT_TRUE(TraceAt(m).Visible) << m;
    EXPECT_NEAR(TraceAt(9).Y[0], 0.4F, 1e-6);
    EXPECT_NEAR(TraceAt(12).Y[0], 0.6F, 1e-6);
    EXPECT_EQ(TraceAt(11).Pane, 2);
    // On two panes only markers 9 and 10 remain visible.
    Relayout(2, true);
    cursors.PositionZoomMarkers(0, false);
    EXPECT_TRUE(TraceAt(9).Visible);
    EXPECT_TRUE(TraceAt(10).Visible);
    EXPECT_FALSE(TraceAt(11).Visible);
    EXPECT_FALSE(TraceAt(12).Visible);
    inst.gSettings.Timebase.ZoomWindowStart = 0.002F;
    // With the zoom start at 2 ms, marker 9 alone is moved to 0.002 / 0.010 = 0.2 of the window.
    cursors.PositionZoomMarkers(9, false);
    EXPECT_NEAR(TraceAt(9).Y[0], 0.2F, 1e-6);
    inst.gSettings.Timebase.DualTimebase = zc::kFalse;
    // With the dual time base off, all four markers are hidden.
    cursors.PositionZoomMarkers(0, false);
    for (int m = 9; m <= 12; ++m) EXPECT_FALSE(TraceAt(m).Visible) << m;
}

TEST_F(CursorTest, PointerFindsItsPaneEvenOnTheBottomEdge) {
    Relayout(2, false);
    auto& cursors = display->CursorSet();
    struct Case {
        std::int16_t trace;
        float y;
        std::int16_t found;
    };
    // Without a trace (0), y 100 gives trace 1 and y 500 gives trace 2. Points past the bottom
    // (800, 5000) or above the top (-30) stay in the nearest pane. A given trace on the pointer's
    // pane is kept (3); trace 4, on the other pane, gives 1. Twin 6 without zoom gives trace 2,
    // and X-Y trace 98 is kept.
    const Case cases[] = {{0, 100, 1}, {0, 500, 2}, {0, 800, 2}, {0, 5000, 2}, {0, -30, 1},
                          {3, 100, 3}, {4, 100, 1}, {6, 500, 2}, {98, 100, 98}};
    for (const Case& c : cases) EXPECT_EQ(cursors.FindTraceAtPointer(c.trace, 10, c.y), c.found) << c.trace << "@" << c.y;
    Relayout(2, true);
    // With the split, the lower pane holds the twins, so trace 2 at y 500 resolves to twin 6.
    EXPECT_EQ(cursors.FindTraceAtPointer(2, 10, 500), 6);
    // x 500 of 1000 reads 5.0 ms, and y 600, the middle of the lower pane, reads 0 V. The prime
    // marks the twin.
    cursors.ShowPointerReadout(2, 500, 600);
    EXPECT_EQ(panel.Caption(zd::Label::MouseDispText, 0), "C2'(5.0 ms,");
    EXPECT_EQ(panel.Caption(zd::Label::MouseDispText, 1), "0 V)");
    Relayout(1, false);
    // Both X-Y axes span -4..4 V. x 750 is 0.75 of the width and y 200 is 0.75 up from the bottom
    // of 800, so each reads 2.0 V.
    cursors.ShowPointerReadout(98, 750, 200);
    EXPECT_EQ(panel.Caption(zd::Label::MouseDispText, 0), "Cxy(2.0 V,");
    EXPECT_EQ(panel.Caption(zd::Label::MouseDispText, 1), "2.0 V)");
}
