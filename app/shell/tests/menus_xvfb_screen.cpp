// The Display menu open over the running window on a real X display: the
// menu shows its items with their check marks over the chart, and the whole
// screen is written as menus.png.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <chrono>

#include "menus_fixture.h"
#include "zembra/chart/scope_dsp.h"
#include "zembra/testsupport/screen.h"

namespace menustest {
namespace {

using MenusOnScreen = MenusFixture;

TEST_F(MenusOnScreen, TheDisplayMenuOpenOverTheRunningWindow) {
    ASSERT_TRUE(ts::OnXDisplay());
    zs::Shell& shell = MakeShell(/*steady=*/true);
    ASSERT_EQ(shell.Start(), 0);
    zw::ScopePanel& w = shell.Panel();
    ASSERT_TRUE(ts::WaitExposed(*w.Window()));
    w.RunStopCmd.Press();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < until) ASSERT_TRUE(shell.LoopPass());
    // Grid off, so the menu shows one unchecked item among the checked ones.
    w.GridMenu->Choose();
    ts::Settle(200);
    const QImage closed = ts::GrabScreen();
    ASSERT_FALSE(closed.isNull());

    QMenuBar* bar = w.MenuBarWidget();
    ASSERT_NE(bar, nullptr);
    ASSERT_GE(bar->actions().size(), 3);
    QAction* display = bar->actions().at(2);
    ASSERT_NE(display->menu(), nullptr);
    bar->setActiveAction(display);
    QMenu* menu = display->menu();
    for (int i = 0; i < 50 && !menu->isVisible(); ++i) ts::Settle(20);
    ASSERT_TRUE(menu->isVisible());
    ts::Settle(300);
    const QImage open = ts::GrabScreen();
    ASSERT_FALSE(open.isNull());
    const QRect area(menu->mapToGlobal(QPoint(0, 0)), menu->size());
    EXPECT_GT(ts::DifferingPixels(closed, open, area), area.width() * area.height() / 10) << "the menu is drawn";
    QWidget* chart = w.ScopeDsp().Widget();
    const QRect chartArea(chart->mapToGlobal(QPoint(0, 0)), chart->size());
    EXPECT_TRUE(area.intersects(chartArea)) << "over the chart";
    // Its items as the window keeps them.
    QStringList captions;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) captions << a->text();
    EXPECT_TRUE(captions.contains("&Lines")) << captions.join(" | ").toStdString();
    for (QAction* a : menu->actions()) {
        if (a->text() == "&Grid") {
            EXPECT_FALSE(a->isChecked());
        }
        if (a->text() == "&Frame") {
            EXPECT_TRUE(a->isChecked());
        }
    }
    EXPECT_FALSE(ts::SaveScreenshot(open, "menus").empty());
    menu->close();
    w.RunStopCmd.Press();
    w.Unload();
    EXPECT_FALSE(shell.LoopPass());
}

} // namespace
} // namespace menustest
