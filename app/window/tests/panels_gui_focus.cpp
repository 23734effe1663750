// The panels through their Qt widgets (offscreen): Enter in an offset box
// applies it and keeps the entry flag; a click on a coupling ribbon or on a
// spin arrow while a box is being edited commits that box first; a right
// press on a ribbon drags it until the release, changing nothing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include "panels_fixture.h"
#include "ribbon_drag.h"

namespace panelstest {
namespace {

class PanelsGui : public PanelsTest {
protected:
    PanelsGui() {
        inst.gSettings.Channel[1].VdivIndex = 4; // 0.1 V/div
        inst.gSettings.Channel[1].OffsetOn = zc::kTrue;
        inst.gSettings.Trigger.Type = 0;
        zw::RefreshPanelControls(ctx);
        zf::MainLoopWork::Run();
        for (int i = 0; i < 4; ++i) w.ChanFrame(i).SetVisible(i == 0);
        w.Show();
        QApplication::setActiveWindow(w.Window());
        QApplication::processEvents();
        ClearRecords();
    }
    template <class T>
    T* Widget(const char* name) {
        auto* found = w.Window()->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Focus into the box, select what it shows (as its focus handler asks)
    // and type over it.
    void Type(QLineEdit* edit, zf::TextBox& box, const char* text) {
        edit->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        box.SetSelStart(0);
        box.SetSelLength(static_cast<int>(box.Text().size()));
        QApplication::processEvents();
        QTest::keyClicks(edit, text);
        QApplication::processEvents();
    }
};

TEST_F(PanelsGui, EnterInTheOffsetBoxAppliesAndKeepsTheEntryFlag) {
    auto* edit = Widget<QLineEdit>("ChanOffsetDsp_0");
    ASSERT_NE(edit, nullptr);
    Type(edit, w.ChanOffsetDsp(0), "0.5");
    EXPECT_TRUE(ctx.EntryHasFocus);
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(inst.gSettings.Channel[1].OffsetValue, -50);
    EXPECT_EQ(edit->text().toStdString(), "500.00 mV");
    EXPECT_TRUE(ctx.EntryHasFocus);
}

TEST_F(PanelsGui, ACouplingClickCommitsTheEditedOffsetFirst) {
    auto* edit = Widget<QLineEdit>("ChanOffsetDsp_0");
    auto* ribbon = Widget<QAbstractButton>("ChanCouple_0");
    ASSERT_TRUE(edit && ribbon);
    Type(edit, w.ChanOffsetDsp(0), "0.3");
    ASSERT_EQ(inst.gSettings.Channel[1].OffsetValue, 0);
    QTest::mouseClick(ribbon, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(inst.gSettings.Channel[1].OffsetValue, -30);
    EXPECT_EQ(inst.gSettings.Channel[1].Coupling, 0);
    EXPECT_FALSE(ctx.EntryHasFocus);
}

TEST_F(PanelsGui, ASpinClickCommitsTheEditedLevelFirst) {
    auto* edit = Widget<QLineEdit>("TrigHiDsp_0");
    auto* spin = w.Window()->findChild<QWidget*>("scrTrigLevel_0");
    ASSERT_TRUE(edit && spin);
    auto* up = spin->findChild<QToolButton*>("up");
    ASSERT_NE(up, nullptr);
    Type(edit, w.TrigHiDsp(0), "1.5 V");
    QTest::mouseClick(up, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_NEAR(inst.gSettings.Trigger.Upper, 1.6F, 1e-6F);
    EXPECT_TRUE(ctx.EntryHasFocus) << "a spin arrow never takes the focus";
}

TEST_F(PanelsGui, ARightPressOnARibbonDragsItUntilTheRelease) {
    w.UserTime.SetEnabled(true);
    for (int i = 0; i < 2; ++i) w.TrigMethod(i).SetEnabled(true);
    QApplication::processEvents();
    for (const char* name : {"ChanCouple_0", "ChanOffsetCheck_0", "pbtChanEnable_0", "DualTimeCheck", "UserTime",
                             "XYModeCheck", "TrigTypeBut_0", "TrigPolarityBut", "TrigOpt_0", "TrigMethod_0"}) {
        SCOPED_TRACE(name);
        auto* ribbon = Widget<QAbstractButton>(name);
        if (!ribbon) continue;
        ASSERT_TRUE(ribbon->isEnabled());
        const bool checked = ribbon->isChecked();
        ClearRecords();
        QTest::mousePress(ribbon, Qt::RightButton);
        QApplication::processEvents();
        EXPECT_TRUE(zw::RibbonDragActive());
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ForbiddenCursor);
        QTest::mouseRelease(ribbon, Qt::RightButton);
        QApplication::processEvents();
        EXPECT_FALSE(zw::RibbonDragActive());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // Nothing accepts the drop: the ribbon and the settings stay.
        EXPECT_EQ(ribbon->isChecked(), checked);
        EXPECT_TRUE(fake.scope->calls.empty());
        EXPECT_TRUE(services.calls.empty());
    }
    // A left press is the start of a click, no drag.
    auto* coupling = Widget<QAbstractButton>("ChanCouple_0");
    ASSERT_NE(coupling, nullptr);
    QTest::mousePress(coupling, Qt::LeftButton);
    EXPECT_FALSE(zw::RibbonDragActive());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    QTest::mouseRelease(coupling, Qt::LeftButton);
    QApplication::processEvents();
}

} // namespace
} // namespace panelstest
