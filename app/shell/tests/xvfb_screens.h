// What the display and measurement screenshot tests share: the running
// program on the simulated instrument driven as a user drives it, through
// its Qt widgets (buttons and ribbons clicked with the mouse, menu items
// triggered, the chart dragged with real mouse events), on a real X display.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <string>

#include "shell_fixture.h"
#include "zembra/chart/chart_model.h"
#include "zembra/chart/chart_view.h"
#include "zembra/chart/scope_dsp.h"
#include "zembra/testsupport/screen.h"
#include "zembra/window/scope_panel.h"

namespace shelltest {

class ProgramOnScreen : public ShellFixture {
protected:
    // The program started on the steady clock and shown.
    zs::Shell& StartProgram() {
        zs::Shell& shell = MakeShell(/*steady=*/true);
        EXPECT_EQ(shell.Start(), 0);
        EXPECT_TRUE(ts::WaitExposed(*shell.Panel().Window()));
        return shell;
    }
    QWidget& Window() { return *m_shell->Panel().Window(); }
    // A button or ribbon of the window, clicked with the mouse.
    void Click(const char* name) {
        auto* button = Window().findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
    }
    // A menu item chosen.
    void Choose(const char* name) {
        auto* action = Window().findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name;
        ASSERT_TRUE(action->isEnabled()) << name;
        action->trigger();
        QApplication::processEvents();
    }
    // A widget of the window double-clicked with the mouse.
    void DoubleClick(const char* name) {
        auto* widget = Window().findChild<QWidget*>(name);
        ASSERT_NE(widget, nullptr) << name;
        QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(widget->width() / 2, 6));
        QApplication::processEvents();
    }
    // The entry `text` chosen from a list, as a pick from its drop-down does.
    void Pick(zf::ComboBox& list, const std::string& text) {
        for (int i = 0; i < list.ListCount(); ++i)
            if (list.List(i) == text) {
                list.SetListIndex(i);
                QApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "no entry " << text << " in " << list.Name();
    }
    // Channels 1 and 2 on at 1 V/div, as a user sets them: channel 1's panel,
    // then a double-click on its frame for channel 2's.
    void TwoChannelsAtOneVoltPerDivision() {
        zw::ScopePanel& w = m_shell->Panel();
        Pick(w.ChanVdivCombo(0), "1.00 V/div");
        DoubleClick("ChanFrame_0");
        ASSERT_TRUE(w.ChanFrame(1).Visible()) << "channel 2's panel";
        if (!w.pbtChanEnable(1).Value()) Click("pbtChanEnable_1");
        ASSERT_TRUE(w.pbtChanEnable(1).Value());
        ASSERT_EQ(m_shell->inst.gSettings.Channel[2].Enabled, zembra::core::kTrue);
        Pick(w.ChanVdivCombo(1), "1.00 V/div");
    }
    // A press on `from`, moves in `steps` even steps to `to` with a loop
    // pass after each, and the release there: a drag on the chart.
    void Drag(QPointF from, QPointF to, int steps = 4) {
        SendMouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int step = 1; step <= steps; ++step) {
            SendMouse(QEvent::MouseMove, from + (to - from) * step / steps, Qt::NoButton, Qt::LeftButton);
            ASSERT_TRUE(m_shell->LoopPass());
        }
        SendMouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        ASSERT_TRUE(m_shell->LoopPass());
    }
    // A point on cursor trace 13..16: its line (vertical for 13-14, reaching
    // far past the pane; horizontal for 15-16) walked from a tenth to two
    // fifths of the chart until the chart's hit test gives that cursor.
    bool PointOfCursor(int trace, QPointF& at) {
        const zembra::chart::ChartModel& model = Chart();
        const auto* t = model.TraceAt(static_cast<std::int16_t>(trace));
        if (t == nullptr || t->Count < 2) return false;
        double sx = 0, sy = 0;
        if (!model.PointOnScreen(*t, 0, model.Width(), model.Height(), sx, sy)) return false;
        const bool vertical = trace <= 14;
        for (double f = 0.1; f < 0.4; f += 0.01) {
            const double x = vertical ? sx : model.Width() * f;
            const double y = vertical ? model.Height() * f : sy;
            if (model.HitTest(x, y) == trace) {
                at = QPointF(x, y);
                return true;
            }
        }
        return false;
    }
    // The main loop for ms milliseconds.
    void RunFor(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) ASSERT_TRUE(m_shell->LoopPass());
    }
    QWidget& ChartWidget() { return *m_shell->Panel().ScopeDsp().Widget(); }
    zembra::chart::ChartModel& Chart() { return m_shell->Panel().ScopeDsp().Model(); }
    // A mouse event on the chart, as the window system delivers it.
    void SendMouse(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons held) {
        QWidget& chart = ChartWidget();
        QMouseEvent e(type, pos, chart.mapToGlobal(pos), button, held, Qt::NoModifier);
        QApplication::sendEvent(&chart, &e);
    }
    // A pixel of trace `trace`'s line that the chart's hit test gives to that
    // trace, searched from a tenth of the record on; false when none is.
    bool PointOfTrace(int trace, QPointF& at) {
        const zembra::chart::ChartModel& model = Chart();
        const auto* t = model.TraceAt(static_cast<std::int16_t>(trace));
        if (t == nullptr) return false;
        for (int i = t->Count / 10; i < t->Count; i += 7) {
            double sx = 0, sy = 0;
            if (!model.PointOnScreen(*t, i, model.Width(), model.Height(), sx, sy)) continue;
            if (model.HitTest(sx, sy) == trace) {
                at = QPointF(sx, sy);
                return true;
            }
        }
        return false;
    }
    // Pixels of the area near colour (each component within 40).
    static int PixelsNear(const QImage& image, const QRect& area, QColor colour) {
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
    // The window's own area of a whole-screen grab.
    QRect WindowArea() { return QRect(Window().mapToGlobal(QPoint(0, 0)), Window().size()); }
};

} // namespace shelltest
