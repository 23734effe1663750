// The texts of the main window's boxes on a real X display: at the factory
// setup and at the far ends of the settings (trigger levels at the
// instrument's limits, 5 mV/div with the offsets at four divisions either
// way, 20 ms/div), every text box and list of the window shows its whole
// text, in the form the panels write it. Screenshots panel-texts-factory.png
// and panel-texts-extreme.png.
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>

#include <regex>
#include <string>
#include <vector>

#include "xvfb_screens.h"

namespace shelltest {
namespace {

// The room a line edit leaves for its text, in pixels (the style's contents
// rectangle less the edit's own margin of 2 pixels a side).
int TextRoom(const QLineEdit& edit) {
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.rect = edit.contentsRect();
    option.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
    const QRect r = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    const QMargins m = edit.textMargins();
    return r.width() - m.left() - m.right() - 2 * 2;
}

int TextRoom(const QComboBox& combo) {
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.editable = combo.isEditable();
    const QRect r = combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo);
    return r.width();
}

class PanelTexts : public ProgramOnScreen {
protected:
    // Every shown text box and list of the window whose text is wider than
    // its room: "name: 'text' needs n px, has m".
    std::vector<std::string> CutTexts() {
        std::vector<std::string> cut;
        const auto check = [&cut](const QWidget& widget, const QString& text, int room) {
            if (!widget.isVisible() || text.isEmpty()) return;
            const int needs = QFontMetrics(widget.font()).horizontalAdvance(text);
            if (needs > room)
                cut.push_back(widget.objectName().toStdString() + ": '" + text.toStdString() + "' needs " +
                              std::to_string(needs) + " px, has " + std::to_string(room));
        };
        for (const QLineEdit* edit : Window().findChildren<QLineEdit*>()) {
            // A list's own edit field is checked with its list.
            if (qobject_cast<const QComboBox*>(edit->parentWidget())) continue;
            check(*edit, edit->text(), TextRoom(*edit));
        }
        for (const QComboBox* combo : Window().findChildren<QComboBox*>())
            check(*combo, combo->currentText(), TextRoom(*combo));
        return cut;
    }
    // The text typed into a box of the window, then Enter.
    void Enter(const char* name, const char* text) {
        auto* edit = Window().findChild<QLineEdit*>(name);
        ASSERT_NE(edit, nullptr) << name;
        ASSERT_TRUE(edit->isEnabled()) << name;
        edit->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        // What the box shows is erased from its end, as a user would.
        QTest::keyClick(edit, Qt::Key_End);
        for (int n = edit->text().size(); n > 0; --n) QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        ASSERT_EQ(edit->text().toStdString(), text) << name;
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
    }
    std::string Text(const char* name) {
        auto* edit = Window().findChild<QLineEdit*>(name);
        return edit ? edit->text().toStdString() : std::string("(no box ") + name + ")";
    }
};

TEST_F(PanelTexts, EveryBoxShowsItsWholeTextAtTheFactorySetupAndAtTheExtremes) {
    ASSERT_TRUE(ts::OnXDisplay());
    zs::Shell& shell = StartProgram();
    zw::ScopePanel& w = shell.Panel();
    ts::Settle(200);
    EXPECT_EQ(CutTexts(), std::vector<std::string>{}) << "factory setup";
    const QImage screen = ts::GrabScreen();
    ts::SaveScreenshot(screen, "panel-texts-factory");
    const QRect window(Window().mapToGlobal(QPoint(0, 0)), Window().size());
    ts::SaveScreenshot(screen.copy(window).scaled(window.size() * 2), "panel-texts-factory-window");

    // 5 mV/div on both channels with their offsets at four divisions up and
    // down, 20 ms/div, and the trigger level at the instrument's limits and
    // in between (the simulated instrument has one level box).
    for (int c = 0; c < 2; ++c) {
        if (c == 1) {
            DoubleClick("ChanFrame_0");
            if (!w.pbtChanEnable(1).Value()) Click("pbtChanEnable_1");
        }
        Pick(w.ChanVdivCombo(c), "5.00 mV/div");
        if (!w.ChanOffsetCheck(c).Value()) Click(c == 0 ? "ChanOffsetCheck_0" : "ChanOffsetCheck_1");
        Enter(c == 0 ? "ChanOffsetDsp_0" : "ChanOffsetDsp_1", c == 0 ? "20 mV" : "-20 mV");
        EXPECT_EQ(shell.inst.gSettings.Channel[c + 1].OffsetValue, c == 0 ? -40 : 40) << "channel " << c + 1;
    }
    Pick(w.TimeDivCombo, "20.00 ms/div");
    // A level box shows a number and its unit, whatever was typed.
    const std::regex level(R"(-?[0-9]+(\.[0-9]{1,2})? [kmu]?V)");
    for (const char* typed : {"40", "0.5", "1000", "-40"}) {
        SCOPED_TRACE(typed);
        Enter("TrigHiDsp_0", typed);
        EXPECT_TRUE(std::regex_match(Text("TrigHiDsp_0"), level)) << Text("TrigHiDsp_0");
        ts::Settle(100);
        EXPECT_EQ(CutTexts(), std::vector<std::string>{});
        if (std::string(typed) == "-40") {
            const QImage shot = ts::GrabScreen();
            ts::SaveScreenshot(shot, "panel-texts-extreme");
            const QRect area(Window().mapToGlobal(QPoint(0, 0)), Window().size());
            ts::SaveScreenshot(shot.copy(area).scaled(area.size() * 2), "panel-texts-extreme-window");
        }
    }
    w.AutoSaveMenu->SetChecked(false);
    w.Unload();
    EXPECT_FALSE(shell.LoopPass());
}

} // namespace
} // namespace shelltest
