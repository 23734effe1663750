// The pointer machine on synthetic chart events and a hand-driven timer:
// 2 panes with the zoom window split off, main window 0..10 ms, zoom window
// 4..6 ms, DualPosScroll at 512 of 1024.
#include <gtest/gtest.h>

#include "display_fixture.h"

namespace zc = zembra::core;
namespace zd = zembra::display;
using zd::testing::DisplayTest;

namespace {

// Fixture for the pointer-machine tests: it lays out two panes with the zoom window split off and
// places the zoom markers before each test. Down and Up always use button 1. Move holds button 1
// unless told otherwise. Tick advances the manual timer by 200 so that the repeat timer fires
// once. State reads the machine's current state.
struct PointerTest : DisplayTest {
    PointerTest() {
        Relayout(2, true);
        display->CursorSet().PositionZoomMarkers(0, true);
    }
    zd::PointerMachine& Pm() { return display->Pointer(); }
    void Down(float x, float y, std::int16_t trace, std::int16_t shift = 0) {
        Pm().HandlePlotMouseDown(1, shift, x, y, trace);
    }
    void Move(float x, float y, std::int16_t shift = 0, std::int16_t button = 1) {
        Pm().HandlePlotMouseMove(button, shift, x, y, 0);
    }
    void Up(float x, float y, std::int16_t shift = 0) { Pm().HandlePlotMouseUp(1, shift, x, y, 0); }
    void Tick() { zembra::forms::ManualTimerDriver::Instance().Advance(200); }
    std::int16_t State() const { return display->Pointer().Machine.State; }
};

} // namespace

TEST_F(PointerTest, PressBesideTheZoomWindowStepsOnEveryTick) {
    Down(200, 100, 0);
    EXPECT_EQ(State(), zd::PagingZoom);
    EXPECT_TRUE(panel.timer.Enabled());
    EXPECT_EQ(chart.PointerShape(), zd::kShapeStepBack);
    Tick();
    Tick();
    // From 512 each tick pages 64 back, to 448 and then 384, because x=200 lies left of the zoom
    // window.
    EXPECT_EQ(panel.scrollWrites, (std::vector<int>{448, 384}));
    Up(200, 100);
    EXPECT_EQ(State(), zd::Idle);
    EXPECT_FALSE(panel.timer.Enabled());
    // Once Up has stopped the timer, a further tick writes nothing, so the count stays at two.
    Tick();
    EXPECT_EQ(panel.scrollWrites.size(), 2u);

    struct Case {
        float x;
        std::int16_t state;
        int first;
    };
    const Case cases[] = {{5, zd::NudgingZoom, 383}, {995, zd::NudgingZoom, 385}, {800, zd::PagingZoom, 448}};
    for (const Case& c : cases) {
        panel.scrollWrites.clear();
        const int before = panel.scroll.Value;
        Down(c.x, 100, 0);
        EXPECT_EQ(State(), c.state) << c.x;
        Tick();
        Up(c.x, 100);
        ASSERT_EQ(panel.scrollWrites.size(), 1u) << c.x;
        // Scroll deltas are given relative to 384, where the first part left the bar. So 383 is a
        // nudge of one back, 385 a nudge of one forward, and 448 a page of 64 forward.
        EXPECT_EQ(panel.scrollWrites[0] - before, c.first - 384) << c.x;
    }
}

// A page step of 64 back from 30 would pass the bar's start, so the single write is held at 0.
TEST_F(PointerTest, StepsStopAtTheScrollBarsEnds) {
    panel.scroll.Value = 30;
    Down(200, 100, 0);
    Tick();
    Up(200, 100);
    EXPECT_EQ(panel.scrollWrites, (std::vector<int>{0}));
}

// A press at y=600 on trace 0 records no event. Neither does a press in the upper half once the
// panes are no longer split.
TEST_F(PointerTest, PressInTheLowerHalfWithoutAHitSendsNothing) {
    const auto step = Pm().Machine.LastEvent;
    Down(500, 600, 0);
    Up(500, 600);
    EXPECT_EQ(Pm().Machine.LastEvent, step);
    EXPECT_EQ(State(), zd::Idle);
    Relayout(2, false);
    Down(500, 100, 0);
    EXPECT_EQ(Pm().Machine.LastEvent, step) << "panes not split: no zoom-window press";
}

// Dragging the zoom window's body highlights trace 9. Moving 100 px right shifts the scroll value
// by 102, from 512 to 614. Releasing clears the highlight, leaves redraw unsuspended and returns
// to Idle.
TEST_F(PointerTest, DraggingTheZoomWindowMovesTheScrollBar) {
    Down(500, 100, 0);
    EXPECT_EQ(State(), zd::DraggingZoom);
    EXPECT_TRUE(TraceAt(9).Highlighted);
    Move(600, 100);
    EXPECT_EQ(panel.scrollWrites, (std::vector<int>{614}));
    Up(600, 100);
    EXPECT_FALSE(TraceAt(9).Highlighted);
    EXPECT_FALSE(inst.RedrawSuspended);
    EXPECT_EQ(State(), zd::Idle);
}

TEST_F(PointerTest, ZoomMarkersKeepHalfADivisionApart) {
    Down(400, 100, 9);
    EXPECT_EQ(State(), zd::DraggingMarker);
    EXPECT_TRUE(TraceAt(11).Highlighted);
    Move(540, 100);
    EXPECT_NEAR(inst.gSettings.Timebase.ZoomWindowStart, 0.0054, 1e-6);
    EXPECT_EQ(panel.Caption(zd::Label::TimeText, 2), "5.4 ms");
    EXPECT_TRUE(panel.zoomMarkerDragged);
    EXPECT_NEAR(TraceAt(9).Y[0], 0.54, 1e-5);
    EXPECT_NEAR(TraceAt(5).XOffset, -0.0054, 1e-6) << "zoom traces count from the new start";
    Move(580, 100); // 5.8 ms + 0.5 ms passes the end
    EXPECT_NEAR(inst.gSettings.Timebase.ZoomWindowStart, 0.0054, 1e-6);
    Up(580, 100);
    EXPECT_FALSE(TraceAt(9).Highlighted);

    // The end marker, trace 10, also rejects any point less than half a division past the 5.4 ms
    // start. So 4.2 ms and 3 ms change nothing, while 8 ms is taken and the zoom axis spans 8.0 -
    // 5.4 = 2.6 ms.
    Down(600, 100, 10);
    Move(420, 100); // 4.2 ms is within half a division of 5.4 ms
    EXPECT_NEAR(inst.gSettings.Timebase.ZoomWindowEnd, 0.006, 1e-6);
    Move(300, 100);
    EXPECT_NEAR(inst.gSettings.Timebase.ZoomWindowEnd, 0.006, 1e-6);
    Move(800, 100);
    EXPECT_NEAR(inst.gSettings.Timebase.ZoomWindowEnd, 0.008, 1e-6);
    EXPECT_EQ(panel.Caption(zd::Label::TimeText, 3), "8.0 ms");
    EXPECT_NEAR(chart.AxisAt(5)->XSpan, 0.0026, 1e-6);
}

// A plain press replaces the selection with the pressed trace and its partner (1 brings 5, 2
// brings 6), and pressing a selected trace again clears it. Ctrl (2) adds to the selection, taking
// the count to four. Shift (1) leaves the selection as it is but sets the first cursor trace.
TEST_F(PointerTest, PressingTracesSelectsByKey) {
    auto& sel = display->Selection();
    auto press = [&](std::int16_t trace, std::int16_t shift) {
        Down(100, 100, trace, shift);
        Up(100, 100, shift);
    };
    press(1, 0);
    EXPECT_TRUE(sel.IsTraceSelected(1));
    EXPECT_TRUE(sel.IsTraceSelected(5));
    press(2, 0);
    EXPECT_FALSE(sel.IsTraceSelected(1));
    EXPECT_FALSE(sel.IsTraceSelected(5));
    EXPECT_TRUE(sel.IsTraceSelected(6));
    press(2, 0);
    EXPECT_EQ(sel.Count(), 0);
    press(1, 0);
    press(3, 2); // Ctrl keeps the earlier selection
    EXPECT_EQ(sel.Count(), 4);
    press(4, 1); // Shift leaves it alone
    EXPECT_EQ(sel.Count(), 4);
    EXPECT_FALSE(sel.IsTraceSelected(4));
    EXPECT_EQ(inst.gSettings.CursorTraces[0], 4);
}

// With one pane, a drag of 200 px right and 100 px down gives offsets of +2 ms and -1 V, which
// trace 5 shares. The channel label is hidden while the delta readouts show, and releasing swaps
// them back.
TEST_F(PointerTest, DraggingATraceMovesItsOffsetsAndReadsTheDistance) {
    Relayout(1, false);
    Down(100, 200, 1);
    EXPECT_EQ(State(), zd::DraggingTrace);
    EXPECT_FALSE(panel.visibleLabels[zd::Label::ChnVdivText]);
    EXPECT_TRUE(panel.visibleLabels[zd::Label::DeltaXRead]);
    Move(300, 300);
    EXPECT_NEAR(Traces().StateOf(1).XOffset, 0.002, 1e-7);
    EXPECT_NEAR(Traces().StateOf(1).YOffset, -1.0, 1e-6);
    EXPECT_NEAR(TraceAt(1).XOffset, 0.002, 1e-7);
    EXPECT_NEAR(TraceAt(5).YOffset, -1.0, 1e-6);
    EXPECT_EQ(panel.Caption(zd::Label::DeltaXRead), "dX=2.0 ms,");
    EXPECT_EQ(panel.Caption(zd::Label::DeltaYRead), "dY=-1.0 V");
    EXPECT_EQ(chart.PointerShape(), zd::kShapeHeld);
    Up(300, 300);
    EXPECT_EQ(panel.Caption(zd::Label::DeltaXRead), "");
    EXPECT_TRUE(panel.visibleLabels[zd::Label::ChnVdivText]);
}

// The axis is chosen from the first move in pixels, not from the units, and later moves keep it.
// So the move to (400,500) only adds 100 px across, giving 3 ms, while Y stays 0.
TEST_F(PointerTest, CtrlLocksTheAxisOfTheLargerFirstMoveOnScreen) {
    Relayout(1, false);
    // 200 px across and 10 px down: horizontal, although 10 px are 0.1 V and
    // 200 px only 2 ms.
    Down(100, 200, 1, 2);
    Move(300, 210, 2);
    Move(400, 500, 2);
    EXPECT_NEAR(Traces().StateOf(1).XOffset, 0.003, 1e-7);
    EXPECT_EQ(Traces().StateOf(1).YOffset, 0.0F);
    EXPECT_EQ(panel.Caption(zd::Label::DeltaYRead), "dY=0 V");
    EXPECT_EQ(chart.PointerShape(), zd::kShapeHorizontal);
    Up(400, 500, 2);
    // 10 px across and 50 px down: vertical.
    Down(400, 500, 2, 2);
    Move(410, 550, 2);
    EXPECT_NEAR(Traces().StateOf(2).YOffset, -0.5, 1e-6);
    EXPECT_EQ(Traces().StateOf(2).XOffset, 0.0F);
    EXPECT_EQ(chart.PointerShape(), zd::kShapeVertical);
}

TEST_F(PointerTest, CoupledTimeCursorCarriesTheLevelCursor) {
    Relayout(1, false);
    Store(0, 1000, 0, 1e-5F, [](std::int32_t i) { return -2.0F + 4.0F * static_cast<float>(i) / 1000.0F; });
    Traces().PlotWaveform(0, false, false);
    panel.menus[zd::Menu::Coupled] = true;
    display->CursorSet().ShowCursors(true);
    Down(500, 300, 13);
    EXPECT_EQ(State(), zd::DraggingCursor);
    Move(700, 300);
    EXPECT_NEAR(Traces().CursorPositions[0], 0.7, 1e-6);
    EXPECT_NEAR(Traces().CursorPositions[2], 0.6, 1e-5); // 0.8 V on -4..4 V
    EXPECT_NEAR(TraceAt(15).Y[1], 0.6, 1e-5);
    EXPECT_EQ(panel.Caption(zd::Label::CsrDispText, 0), "7.0 ms");
    EXPECT_EQ(panel.Caption(zd::Label::CsrDispText, 2), "800.0 mV");
    EXPECT_EQ(chart.PointerShape(), zd::kShapeHorizontal);
    Up(700, 300);
    EXPECT_FALSE(TraceAt(13).Highlighted);
    // Uncoupled, the level cursor stays.
    panel.menus[zd::Menu::Coupled] = false;
    Down(700, 300, 13);
    Move(200, 300);
    EXPECT_NEAR(Traces().CursorPositions[2], 0.6, 1e-5);
    Up(200, 300);
    Down(400, 320, 15);
    Move(400, 400);
    EXPECT_NEAR(Traces().CursorPositions[2], 0.5, 1e-5);
}

// A repeat tick that comes after Up leaves the machine undefined. An unheld move (button 0) brings
// it back to Idle with the normal pointer. Losing focus while a marker is held resets the machine
// and drops the marker's highlight.
TEST_F(PointerTest, LateTickLeavesNoValidStateUntilTheNextMove) {
    Down(100, 100, 1);
    Up(100, 100);
    Pm().HandleRepeatTick();
    EXPECT_EQ(State(), zd::kFsmUndefined);
    Move(120, 100, 0, 0);
    EXPECT_EQ(State(), zd::Idle);
    EXPECT_EQ(chart.PointerShape(), zd::kShapeNormal);
    // A held move raises 203 instead, which resets the machine too.
    Pm().HandleRepeatTick();
    Move(130, 100, 0, 1);
    EXPECT_EQ(State(), zd::Idle);
    Down(100, 100, 9);
    Pm().HandleDisplayFocusLost();
    EXPECT_EQ(State(), zd::Idle);
    EXPECT_FALSE(TraceAt(9).Highlighted) << "a marker's highlight goes with the reset";
}

// A Shift press on trace 6 followed by a double-click attaches cursors 1 to 4 to that trace, moves
// trace 13 into pane 2 and sets the first V1V2 channel to 1. With a selection, a double-click
// clears it. After an Alt (4) press, a double-click records no event.
TEST_F(PointerTest, DoubleClicksAttachCursorsOrClearTheSelection) {
    Down(100, 500, 6, 1);
    Up(100, 500, 1);
    Pm().HandlePlotClick();
    Pm().HandlePlotDblClick();
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(inst.gSettings.CursorTraces[static_cast<std::size_t>(k)], 6) << k;
    EXPECT_EQ(TraceAt(13).Pane, 2);
    EXPECT_EQ(display->Measurements().V1V2Channel[0], 1);
    Down(100, 100, 2, 0);
    Up(100, 100);
    ASSERT_TRUE(display->Selection().IsTraceSelected(2));
    Pm().HandlePlotDblClick();
    EXPECT_EQ(display->Selection().Count(), 0);
    EXPECT_EQ(State(), zd::Idle);
    Down(100, 100, 2, 4); // Alt: no double-click event
    Up(100, 100, 4);
    const auto last = Pm().Machine.LastEvent;
    Pm().HandlePlotDblClick();
    EXPECT_EQ(Pm().Machine.LastEvent, last);
}
