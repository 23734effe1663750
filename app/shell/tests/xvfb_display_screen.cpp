// The trace display of the running program on a real X display: Run, channel
// 2 switched on, the dual (zoom) time base, the cursors, channel 2 dragged by
// the mouse, the pointer over the zoom pane; the whole screen is written as
// display.png and the window alone as display-window.png.
#include <string>

#include "xvfb_screens.h"
#include "zembra/core/settings.h"
#include "zembra/display/scope_display.h"
#include "zembra/display/trace_display.h"

namespace shelltest {
namespace {

using DisplayOnScreen = ProgramOnScreen;

TEST_F(DisplayOnScreen, LiveChannelsZoomWindowCursorsAndADraggedTrace) {
    ASSERT_TRUE(ts::OnXDisplay());
    zs::Shell& shell = StartProgram();
    zw::ScopePanel& w = shell.Panel();
    auto& s = shell.inst.gSettings;

    Click("RunStopCmd");
    RunFor(300);
    ASSERT_EQ(w.ReadoutStatus.Caption(), "Running");
    TwoChannelsAtOneVoltPerDivision();
    Click("DualTimeCheck");
    ASSERT_EQ(s.Timebase.DualTimebase, zembra::core::kTrue);
    Choose("CursorMenu");
    ASSERT_TRUE(w.CursorMenu->Checked());
    RunFor(700);

    // Both channels and their zoom twins are drawn, with the zoom markers and
    // the cursors.
    zembra::chart::ChartModel& model = Chart();
    for (int t : {1, 2, 5, 6}) {
        ASSERT_NE(model.TraceAt(static_cast<std::int16_t>(t)), nullptr) << t;
        EXPECT_TRUE(model.TraceAt(static_cast<std::int16_t>(t))->Visible) << t;
        EXPECT_GT(model.TraceAt(static_cast<std::int16_t>(t))->Count, 100) << t;
    }
    for (int t : {9, 10, 13, 14, 15, 16}) EXPECT_TRUE(model.TraceAt(static_cast<std::int16_t>(t))->Visible) << t;

    // The cursors start together in the middle: cursor 2 dragged right and
    // cursor 4 down, each by its line.
    const auto& cursors = shell.Display().Traces().CursorPositions;
    QPointF on;
    ASSERT_TRUE(PointOfCursor(14, on)) << "a pixel of cursor 2";
    Drag(on, on + QPointF(model.Width() * 0.2, 0));
    EXPECT_GT(cursors[1], cursors[0] + 0.1F);
    ASSERT_TRUE(PointOfCursor(16, on)) << "a pixel of cursor 4";
    Drag(on, on + QPointF(0, model.Height() * 0.12));
    EXPECT_LT(cursors[3], cursors[2] - 0.1F);
    EXPECT_NE(w.CsrDispText(4).Caption(), "0 s") << "dT";
    EXPECT_NE(w.CsrDispText(5).Caption(), "0 V") << "dV";

    // Channel 2 dragged up and to the right with the mouse, while running.
    QPointF press;
    ASSERT_TRUE(PointOfTrace(2, press)) << "a pixel of channel 2's line";
    SendMouse(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step) {
        SendMouse(QEvent::MouseMove, press + QPointF(4.0 * step, -4.0 * step), Qt::NoButton, Qt::LeftButton);
        ASSERT_TRUE(shell.LoopPass());
    }
    const zembra::display::TraceState& dragged = shell.Display().Traces().StateOf(2);
    EXPECT_GT(dragged.YOffset, 0.0F);
    EXPECT_GT(dragged.XOffset, 0.0F);
    EXPECT_EQ(w.DeltaXRead.Caption().rfind("dX=", 0), 0u) << w.DeltaXRead.Caption();
    EXPECT_EQ(w.DeltaYRead.Caption().rfind("dY=", 0), 0u) << w.DeltaYRead.Caption();
    SendMouse(QEvent::MouseButtonRelease, press + QPointF(16, -16), Qt::LeftButton, Qt::NoButton);
    const float draggedY = dragged.YOffset;
    RunFor(300);
    EXPECT_EQ(shell.Display().Traces().StateOf(2).YOffset, draggedY) << "the offset stays for later records";

    // The pointer over the zoom pane reads channel 2's twin.
    const double zoomY = model.Height() * 0.75;
    SendMouse(QEvent::MouseMove, QPointF(model.Width() * 0.4, zoomY), Qt::NoButton, Qt::NoButton);
    RunFor(200);
    EXPECT_EQ(w.MouseDispText(0).Caption().rfind("C2'(", 0), 0u) << w.MouseDispText(0).Caption();
    EXPECT_FALSE(w.ChnVdivText.Caption().empty());
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(w.CsrDispText(i).Caption().empty()) << "cursor readout " << i;

    ts::Settle(200);
    const QImage screen = ts::GrabScreen();
    ASSERT_FALSE(screen.isNull());
    QWidget& chart = ChartWidget();
    const QRect area(chart.mapToGlobal(QPoint(0, 0)), chart.size());
    EXPECT_GT(PixelsNear(screen, area, QColor(0, 255, 255)), 200) << "channel 1 (cyan) is drawn";
    EXPECT_GE(ts::DistinctColours(screen, area), 5) << "traces, markers and cursors in their colours";
    EXPECT_FALSE(ts::SaveScreenshot(screen, "display").empty());
    EXPECT_FALSE(ts::SaveScreenshot(screen.copy(WindowArea()), "display-window").empty());

    Click("RunStopCmd");
    RunFor(100);
    w.Unload();
    EXPECT_FALSE(shell.LoopPass());
}

} // namespace
} // namespace shelltest
