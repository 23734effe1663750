// The panels on a real X screen: channel 2's panel shown, the dual time base
// on, a limit trigger and the user time-base dialog open beside the main
// window, grabbed as panels.png and checked for being drawn at all.
#include <gtest/gtest.h>

#include <QRect>
#include <QWidget>

#include "panels_fixture.h"
#include "zembra/dialogs/user_timebase_dialog.h"
#include "zembra/testsupport/screen.h"

namespace panelstest {
namespace {

namespace ts = zembra::testsupport;

using PanelsScreen = PanelsTest;

TEST_F(PanelsScreen, ChannelTwoDualTimebaseLimitTriggerAndTheUserTimebaseDialog) {
    if (!ts::OnXDisplay()) GTEST_SKIP() << "needs an X display";
    inst.gSettings.Timebase.UserTbDisp = zc::kTrue;
    w.Show();
    ASSERT_TRUE(ts::WaitExposed(*w.Window()));
    w.ChanFrame(0).OnDblClick(); // channel 2's panel
    w.DualTimeCheck.UserClick();
    w.TrigTypeBut(1).UserClick();
    w.UserTime.UserClick();
    zf::MainLoopWork::Run();
    ASSERT_TRUE(ctx.UserTimebaseLoaded());
    zd::UserTimebaseDialog& dialog = ctx.UserTimebase();
    dialog.MoveForm(w.Left() + w.Width() + 300, w.Top() + 600);
    ASSERT_TRUE(ts::WaitExposed(*dialog.Window()));
    ts::Settle(300);

    // Built as the program builds it: the lists show texts, the keys captions.
    EXPECT_EQ(w.ChanColorCombo(1).List(6), "Cyan");
    EXPECT_EQ(w.DualTimeDivCombo.List(0), "5.0 us/div");
    EXPECT_EQ(w.Digit(7).Caption(), "7");
    EXPECT_FALSE(w.TrigTypeBut(1).PictureUp().Empty());
    EXPECT_TRUE(w.ChanFrame(1).Visible());
    EXPECT_EQ(inst.gSettings.Display.nScreens, 2);
    EXPECT_EQ(inst.gSettings.Trigger.Type, 2);
    const QImage screen = ts::GrabScreen();
    ts::SaveScreenshot(screen, "panels");
    const QRect main = w.Window()->frameGeometry();
    const QRect box = dialog.Window()->frameGeometry();
    EXPECT_GT(ts::DistinctColours(screen, main), 4);
    EXPECT_GT(ts::DistinctColours(screen, box), 2);
}

} // namespace
} // namespace panelstest
