// The keyboard map from Qt's key events, offscreen: the forms layer's
// translation gives the map a US layout's keys (Shift+8 and keypad * both
// multiply), Alt+3 brings channel 3 to the front, Ctrl+F5 steps the time per
// division and its list's handler follows, and F12 after a record opens the
// save dialog without the File menu being opened first.
#include <QTest>
#include <QWidget>

#include <string>

#include "menus_fixture.h"
#include "zembra/window/keyboard_map.h"
#include "zembra/window/panel_sync.h"

namespace menustest {
namespace {

using KeysFromQt = MenusFixture;

TEST_F(KeysFromQt, TheMapSeesTheTranslatedKeys) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    auto* readout = w.Window()->findChild<QWidget*>("Readout");
    ASSERT_NE(readout, nullptr);
    w.SetActiveControl(&w.Readout);
    int multiplied = 0, digits = 0, timeClicks = 0;
    w.BinOp2.OnClick = [&] { ++multiplied; };
    for (int d = 0; d < 10; ++d) w.Digit(d).OnClick = [&] { ++digits; };
    // The time-base panel's handler of its list: it applies the entry picked.
    w.TimeDivCombo.OnClick = [&] { ++timeClicks; };
    shell.Panels().EntryHasFocus = false;

    QTest::keyClick(readout, Qt::Key_Asterisk, Qt::ShiftModifier);
    EXPECT_EQ(multiplied, 1) << "Shift+8";
    QTest::keyClick(readout, Qt::Key_Asterisk, Qt::KeypadModifier);
    EXPECT_EQ(multiplied, 2) << "keypad *";
    EXPECT_EQ(digits, 0) << "no 8 typed";

    for (int i = 0; i < 4; ++i) w.ChanFrame(i).SetVisible(true);
    QTest::keyClick(readout, Qt::Key_3, Qt::AltModifier);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w.ChanFrame(i).Visible(), i == 2) << i;
    EXPECT_EQ(w.ActiveControl(), &w.ChanVdivCombo(2));
    EXPECT_EQ(digits, 0) << "Alt+3 types no 3";

    ASSERT_GT(w.TimeDivCombo.ListCount(), 2);
    w.TimeDivCombo.SetListIndex(1);
    timeClicks = 0;
    w.SetActiveControl(&w.Readout);
    QTest::keyClick(readout, Qt::Key_F5, Qt::ControlModifier);
    EXPECT_EQ(w.TimeDivCombo.ListIndex(), 2);
    EXPECT_EQ(timeClicks, 1) << "the list's handler follows the step";
    QTest::keyClick(readout, Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.TimeDivCombo.ListIndex(), 1) << "Ctrl+Shift steps back";
}

TEST_F(KeysFromQt, F12AfterARecordOpensSaveAs) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    auto* readout = w.Window()->findChild<QWidget*>("Readout");
    ASSERT_NE(readout, nullptr);
    w.SetActiveControl(&w.Readout);
    Acquire(shell);
    ASSERT_FALSE(w.SaveAsMenu->Enabled());
    m_files->Answer(std::nullopt);
    QTest::keyClick(readout, Qt::Key_F12);
    ASSERT_EQ(m_files->History().size(), 1U);
    EXPECT_TRUE(m_files->History().back().save);
    EXPECT_EQ(m_files->History().back().helpContext, 52);
}

} // namespace
} // namespace menustest
