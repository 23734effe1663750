// The time-base panel driven through its controls: the time position, the
// dual time base and X-Y mode with their refusals, the user time base and
// its dialog, and the redraw batch of the time per division.
#include <gtest/gtest.h>

#include "panels_fixture.h"
#include "timebase_panel.h"
#include "zembra/core/run_state.h"
#include "zembra/dialogs/user_timebase_dialog.h"
#include "zembra/window/hardware_panel_setup.h"

#include <stdexcept>

namespace panelstest {
namespace {

using TimebasePanel = PanelsTest;

TEST_F(TimebasePanel, ThumbFromPlusFiveToMinusFiveInOneLargeStep) {
    // Scroll value 5 is stored as Offset -5, so the offset is the negated scroll value; the later
    // step from 5 to -5 likewise leaves Offset 5.
    w.DspTimeScroll.SetValue(5);
    EXPECT_EQ(inst.gSettings.Timebase.Offset, -5);
    ClearRecords();
    w.DspTimeScroll.UserStep(0, -1);
    EXPECT_EQ(w.DspTimeScroll.Value(), -5);
    EXPECT_EQ(inst.gSettings.Timebase.Offset, 5);
    // After the change to Offset 5 the main window start must be above zero.
    EXPECT_GT(inst.gSettings.Timebase.MainWindowStart, 0.0F);
    // A time position change redraws exactly two sets of offsets, the zoom ones before the main
    // ones.
    EXPECT_EQ(display.calls, (std::vector<std::string>{"Offsets(zoom)", "Offsets(main)"}));
    EXPECT_EQ(Pushes(), 0) << "the time position acts on the display only";
    // The same position again does nothing.
    ClearRecords();
    // The scroll still reads -5, so this direct call sees no change and must record no display
    // call.
    zw::TimePositionChange(ctx);
    EXPECT_TRUE(display.calls.empty());
}

TEST_F(TimebasePanel, DualTimebaseDoublesTheScreensAndRefusesAtFour) {
    // One row per start: the screen count before the click, the count expected after it, and
    // whether the click is refused.
    struct Case {
        int screens;
        int after;
        bool refused;
    };
    // Accepted clicks double the screens (1 to 2, 2 to 4); at 4 there is no room, so the count
    // stays 4 and a message box is expected.
    for (const Case c : {Case{1, 2, false}, Case{2, 4, false}, Case{4, 4, true}}) {
        SCOPED_TRACE(c.screens);
        // The screens are set before the records are cleared, so any box or beep from this setup
        // is not counted.
        zw::SetScreens(ctx, c.screens);
        ClearRecords();
        w.DualTimeCheck.UserClick();
        EXPECT_EQ(inst.gSettings.Display.nScreens, c.after);
        EXPECT_EQ(Chart().PaneCount(), c.after);
        EXPECT_EQ(inst.gSettings.Timebase.DualTimebase, c.refused ? zc::kFalse : zc::kTrue);
        // On refusal the check box is put back to unticked, not left as the user clicked it.
        EXPECT_EQ(w.DualTimeCheck.Value(), !c.refused);
        if (c.refused) {
            ASSERT_EQ(window.boxes.size(), 1U);
            EXPECT_EQ(window.boxes[0].text, "Dual Timebase is not available since all four screens are used.  Use "
                                            "Display/Screens to change the number of screens to less than four.");
            EXPECT_EQ(window.boxes[0].title, "Trying to enable Dual Timebase");
            EXPECT_EQ(window.beeps, 1);
        } else {
            EXPECT_TRUE(window.boxes.empty());
            // While the dual time base is on, screen menu entry 1 is disabled; turning it off
            // enables it again.
            EXPECT_FALSE(w.nScreensMenu[1]->Enabled());
            // Off again halves the screens.
            w.DualTimeCheck.UserClick();
            EXPECT_EQ(inst.gSettings.Display.nScreens, c.screens);
            EXPECT_EQ(inst.gSettings.Display.DualDisplay, zc::kFalse);
            EXPECT_TRUE(w.nScreensMenu[1]->Enabled());
        }
        // Accepted or refused, the click must not leave redraws suspended.
        EXPECT_FALSE(inst.RedrawSuspended);
    }
}

TEST_F(TimebasePanel, XYModeRefusalsAndOneScreenWhenAccepted) {
    zw::SetScreens(ctx, 1);
    // From one screen the dual time base gives two, which the first refusal below needs.
    w.DualTimeCheck.UserClick();
    ASSERT_EQ(inst.gSettings.Display.DualDisplay, zc::kTrue);
    ClearRecords();
    w.XYModeCheck.UserClick();
    EXPECT_FALSE(w.XYModeCheck.Value());
    EXPECT_EQ(inst.gSettings.Timebase.XYMode, zc::kFalse);
    ASSERT_EQ(window.boxes.size(), 1U);
    EXPECT_EQ(window.boxes[0].text, "X-Y mode is not available in Dual Timebase mode.");
    EXPECT_EQ(window.boxes[0].title, "Trying to enable X-Y mode");

    w.DualTimeCheck.UserClick(); // off: two screens again become one
    // One of channels 1 and 2 is disabled, giving the second refusal.
    w.pbtChanEnable(1).SetValue(false);
    ClearRecords();
    w.XYModeCheck.UserClick();
    EXPECT_EQ(inst.gSettings.Timebase.XYMode, zc::kFalse);
    ASSERT_EQ(window.boxes.size(), 1U);
    EXPECT_EQ(window.boxes[0].text, "X-Y mode is not available if Chn 1 or 2 is not enabled.");

    // Two screens with both channels enabled; acceptance must bring the display down to one
    // screen.
    zw::SetScreens(ctx, 2);
    w.pbtChanEnable(1).SetValue(true);
    ClearRecords();
    w.XYModeCheck.UserClick();
    EXPECT_EQ(inst.gSettings.Timebase.XYMode, zc::kTrue);
    EXPECT_EQ(inst.gSettings.Display.nScreens, 1);
    EXPECT_TRUE(window.boxes.empty());
    // X-Y mode plots the two channel traces before the X-Y trace, in this order and with nothing
    // else.
    EXPECT_EQ(display.calls, (std::vector<std::string>{"Plot(1,0,1)", "Plot(2,0,1)", "PlotXY(0,1,0)"}));
    // Dual time base is refused in X-Y mode.
    w.DualTimeCheck.UserClick();
    EXPECT_EQ(inst.gSettings.Timebase.DualTimebase, zc::kFalse);
    ASSERT_EQ(window.boxes.size(), 1U);
    EXPECT_EQ(window.boxes[0].text, "Dual Timebase is not available in X-Y mode.");
}

TEST_F(TimebasePanel, UserTimebaseShowsItsDialogOnlyWhenAskedAndOffUnloadsIt) {
    // With UserTbDisp off, turning the user time base on sends the sample period to the scope but
    // loads no dialog.
    inst.gSettings.Timebase.UserTbDisp = zc::kFalse;
    w.UserTime.UserClick();
    EXPECT_EQ(inst.gSettings.Timebase.UserTb, zc::kTrue);
    EXPECT_FALSE(ctx.UserTimebaseLoaded());
    EXPECT_FALSE(fake.scope->PutsOf(zc::scopeid::SamplePeriod).empty());
    // Turned off again so the next click turns it on once more, now with UserTbDisp set.
    w.UserTime.UserClick();
    inst.gSettings.Timebase.UserTbDisp = zc::kTrue;
    w.UserTime.UserClick();
    EXPECT_TRUE(ctx.UserTimebaseLoaded());
    EXPECT_TRUE(ctx.UserTimebase().Visible());
    // Turning it off clears UserTb and unloads the dialog.
    w.UserTime.UserClick();
    EXPECT_EQ(inst.gSettings.Timebase.UserTb, zc::kFalse);
    EXPECT_FALSE(ctx.UserTimebaseLoaded());
}

TEST_F(TimebasePanel, TimeDivBatchClosesWhenARunEndsDuringTheChartWork) {
    inst.Run.gRunState = zc::kRunRunning;
    // The hook runs during the chart's span work and stops the run midway, as a Done arriving in a
    // yield would.
    display.onSpan = [this] { inst.Run.gRunState = zc::kRunStopped; }; // a Done delivered in a yield
    w.TimeDivCombo.UserSelect(2);
    EXPECT_EQ(inst.gSettings.Timebase.TimeDivIndex, 2);
    // Although the run state changed in mid-batch, both redraw flags and the refresh flag end
    // cleared, with exactly one push.
    EXPECT_FALSE(inst.RedrawSuspended);
    EXPECT_FALSE(Chart().RedrawSuspended());
    EXPECT_FALSE(inst.PanelRefreshing);
    EXPECT_EQ(Pushes(), 1);

    // And the other way: a Running delivered while stopped opens nothing to close.
    display.onSpan = [this] { inst.Run.gRunState = zc::kRunRunning; };
    inst.Run.gRunState = zc::kRunStopped;
    // The activity counter is made after the state is set and before the select, so it counts only
    // suspends caused by this selection.
    const ChartActivity activity(Chart());
    w.TimeDivCombo.UserSelect(3);
    EXPECT_FALSE(inst.RedrawSuspended);
    EXPECT_EQ(activity.suspends, 0);
}

TEST_F(TimebasePanel, AnErrorInTheChartWorkLeavesThePanelListening) {
    // The error thrown in the span work propagates out of the select.
    display.onSpan = [] { throw std::runtime_error("chart gone"); };
    EXPECT_THROW(w.TimeDivCombo.UserSelect(1), std::runtime_error);
    // The refresh flag is cleared anyway, so the next selection below is still taken and stored.
    EXPECT_FALSE(inst.PanelRefreshing);
    display.onSpan = nullptr;
    w.TimeDivCombo.UserSelect(3);
    EXPECT_EQ(inst.gSettings.Timebase.TimeDivIndex, 3);
}

TEST_F(TimebasePanel, ADraggedZoomWindowSnapsOnTheNextTimePositionChange) {
    // Main and dual time base both start at index 3, and the windows are computed from them before
    // the drag.
    inst.gSettings.Timebase.TimeDivIndex = 3; // 1 ms/div
    inst.gSettings.Timebase.DualTimeDivIndex = 3;
    zw::UpdateTimeWindows(ctx);
    // The user dragged a 2 ms zoom window (nearest step: 4/20) to 1..3 ms.
    inst.gSettings.Timebase.ZoomWindowStart = 0.001F;
    inst.gSettings.Timebase.ZoomWindowEnd = 0.003F;
    ctx.ZoomMarkerMoved = true;
    // The scroll is set to 0 first so that 10 is a real change; an unchanged position does
    // nothing.
    w.DspTimeScroll.SetValue(0);
    w.DspTimeScroll.SetValue(10);
    // The moved marker makes the change snap the dual index to 2, update its list and scroll, and
    // clear the marker flag.
    EXPECT_EQ(inst.gSettings.Timebase.DualTimeDivIndex, 2);
    EXPECT_EQ(w.DualTimeDivCombo.ListIndex(), 2);
    EXPECT_EQ(w.DualPosScroll.Value(), inst.gSettings.Timebase.DualPosition);
    EXPECT_FALSE(ctx.ZoomMarkerMoved);
    EXPECT_FALSE(inst.PanelRefreshing);
}

} // namespace
} // namespace panelstest
