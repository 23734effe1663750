// The program's window on a real X display after a second of continuous
// running on the simulated instrument: both channels' traces are drawn in
// the chart, and the whole screen is written as shell-running.png.
#include <QWidget>

#include <chrono>
#include <string>

#include "shell_fixture.h"
#include "zembra/chart/scope_dsp.h"
#include "zembra/core/settings.h"
#include "zembra/display/measure.h"
#include "zembra/testsupport/screen.h"
#include "zembra/window/scope_panel.h"

namespace shelltest {
namespace {

int PixelsNear(const QImage& image, const QRect& area, QColor colour) {
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
                std::abs(c.blue() - colour.blue()) < 40)
                ++n;
        }
    return n;
}

class ShellOnScreen : public ShellFixture {};

TEST_F(ShellOnScreen, ASecondOfContinuousRunningDrawsBothTraces) {
    ASSERT_TRUE(ts::OnXDisplay());
    zs::Shell& shell = MakeShell(/*steady=*/true);
    ASSERT_EQ(shell.Start(), 0);
    zw::ScopePanel& w = shell.Panel();
    ASSERT_TRUE(ts::WaitExposed(*w.Window()));
    // Channel 2 in yellow (through its colour list, as the user picks it), so
    // the two traces can be told apart.
    w.ChanColorCombo(1).SetListIndex(3);
    ASSERT_EQ(shell.inst.gSettings.Channel[2].Colour, zembra::core::kColourYellow);
    // The measurement pane in the readout box, filled by the acquisitions.
    ASSERT_TRUE(w.mnuMeasEnabled->Choose());
    ASSERT_TRUE(w.MeasPicture.Visible());
    w.RunStopCmd.Press();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) ASSERT_TRUE(shell.LoopPass());
    ts::Settle(200);
    const QImage screen = ts::GrabScreen();
    ASSERT_FALSE(screen.isNull());
    QWidget* chart = w.ScopeDsp().Widget();
    const QRect area(chart->mapToGlobal(QPoint(0, 0)), chart->size());
    EXPECT_GT(PixelsNear(screen, area, QColor(0, 255, 255)), 200) << "channel 1 (cyan) is drawn";
    EXPECT_GT(PixelsNear(screen, area, QColor(255, 255, 0)), 200) << "channel 2 (yellow) is drawn";
    EXPECT_EQ(w.ReadoutStatus.Caption(), "Running");
    const std::string value =
        shell.Measure().View().Caption(zembra::measure::ReadoutField::MeasDispText, 0);
    EXPECT_NE(value.find_first_of("0123456789"), std::string::npos) << "a measured value: " << value;
    EXPECT_FALSE(ts::SaveScreenshot(screen, "shell-running").empty());
    // The window alone as well, at its own size, to look at its details.
    const QRect window(w.Window()->mapToGlobal(QPoint(0, 0)), w.Window()->size());
    EXPECT_FALSE(ts::SaveScreenshot(screen.copy(window), "shell-running-window").empty());
    w.RunStopCmd.Press();
    w.Unload();
    EXPECT_FALSE(shell.LoopPass());
}

} // namespace
} // namespace shelltest
