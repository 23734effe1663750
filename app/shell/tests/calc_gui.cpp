// The calculator's keypad clicked through Qt on the running program's window
// (offscreen): clicked keys show the line and its result in KbdReadout's
// label, the measurement pages switch, and right clicks show a key's What's
// This topic or open a panel's help context, without a key acting.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "calc_fixture.h"

namespace calctest {
namespace {

class CalcGui : public CalcFixture {
protected:
    // Searches every descendant of the panel's Qt window by object name. A missing name fails the
    // test but still returns null, so each caller checks before using it.
    QWidget* Widget(const char* name) {
        auto* w = m_shell->Panel().Window()->findChild<QWidget*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Needs a visible QPushButton, because a key on a hidden page must not count as clicked.
    // Clicks at (4,4), inside the button, then processes events so the queued handlers have run
    // before the next assertion.
    void Click(const char* name, Qt::MouseButton button = Qt::LeftButton) {
        auto* key = qobject_cast<QPushButton*>(Widget(name));
        ASSERT_NE(key, nullptr) << name;
        ASSERT_TRUE(key->isVisible()) << name;
        QTest::mouseClick(key, button, {}, QPoint(4, 4));
        QApplication::processEvents();
    }
    // Returns "<no label>" when KbdReadout is not a QLabel, so a comparison fails with readable
    // text instead of dereferencing null.
    std::string Shown() {
        auto* label = qobject_cast<QLabel*>(Widget("KbdReadout"));
        return label ? label->text().toStdString() : "<no label>";
    }
};

// OpCmd evaluates the line: the readout clears and WatchedDisplay records exactly one plotted
// slot. 1 + 2 BinOp2 3 gives 7, which is 1 + 2×3, so precedence holds. 7 UnOp 2 gives 3.5, a
// division.
TEST_F(CalcGui, ClickingKeysShowsTheLineAndItsResult) {
    Ready();
    for (const char* key : {"ChnCmd", "Digit_1", "PlusCmd", "ChnCmd", "Digit_2"}) Click(key);
    EXPECT_EQ(Shown(), " Chn1 + Chn2");
    Click("OpCmd");
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(m_watched->plotted.size(), 1U);
    for (const char* key : {"Digit_1", "PlusCmd", "Digit_2", "BinOp2", "Digit_3", "OpCmd"}) Click(key);
    EXPECT_EQ(Shown(), "7");
    for (const char* key : {"Digit_7", "UnOp", "Digit_2", "OpCmd"}) Click(key);
    EXPECT_EQ(Shown(), "3.5");
    EXPECT_TRUE(m_messages->History().empty());
}

// MeasKey_14 turns from the voltage page to the time page. MeasKey_8 adds " freq" to the line and
// returns to the digits.
TEST_F(CalcGui, MeasurementPagesSwitch) {
    Ready();
    QWidget* digits = Widget("MiddleWaveformButtons");
    QWidget* volts = Widget("MeasKeyPanel");
    QWidget* times = Widget("MeasKeyPanelMore");
    ASSERT_TRUE(digits && volts && times);
    EXPECT_TRUE(digits->isVisible());
    EXPECT_FALSE(volts->isVisible());
    Click("MeasureCmd");
    EXPECT_FALSE(digits->isVisible());
    EXPECT_TRUE(volts->isVisible());
    Click("MeasKey_14");
    EXPECT_TRUE(times->isVisible());
    EXPECT_FALSE(volts->isVisible());
    Click("MeasKey_8"); // f
    EXPECT_TRUE(digits->isVisible());
    EXPECT_FALSE(times->isVisible());
    EXPECT_EQ(Shown(), " Meas freq");
}

// Only requests made after `before` are compared, so help asked for during start-up does not
// count. A right click on a key gives a "popup" request, and one on a panel gives the plain
// context.
TEST_F(CalcGui, RightClicksShowHelp) {
    Ready();
    const std::string file = zf::Application::Instance().HelpFile();
    const std::size_t before = m_help->History().size();
    Click("DefFnCmd", Qt::RightButton);
    Click("Digit_7", Qt::RightButton);
    EXPECT_EQ(Shown(), ""); // no key acted
    QTest::mouseClick(Widget("LeftWaveformButtons"), Qt::RightButton, {}, QPoint(1, 1));
    QTest::mouseClick(Widget("MiddleWaveformButtons"), Qt::RightButton, {}, QPoint(1, 1));
    // Opens the voltage page first so that MeasKeyPanel is shown and can receive the click.
    Click("MeasureCmd");
    QTest::mouseClick(Widget("MeasKeyPanel"), Qt::RightButton, {}, QPoint(1, 1));
    QApplication::processEvents();
    const std::vector<std::string> asked(m_help->History().begin() + static_cast<std::ptrdiff_t>(before),
                                         m_help->History().end());
    EXPECT_EQ(asked, (std::vector<std::string>{file + " popup 3008", file + " popup 3009", file + " 3008",
                                               file + " 3009", file + " 143"}));
}

} // namespace
} // namespace calctest
