// The main window as a user sees it before start-up fills it: every control
// the other windows name exists with its index, the menu bar holds the seven
// menus, no two shown widgets of one container overlap, and every caption
// fits its widget. A grab of the window is written as panel-layout.png.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMenuBar>
#include <QWidget>

#include <string>
#include <vector>

#include "zembra/chart/scope_dsp.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/testsupport/screen.h"
#include "zembra/window/scope_panel.h"

namespace zw = zembra::window;
namespace fq = zembra::forms::qt;
namespace ts = zembra::testsupport;

namespace {

fq::QtApplication& App() {
    static int argc = 1;
    static char name[] = "panel_layout";
    static char* argv[] = {name, nullptr};
    static auto* app = new fq::QtApplication(argc, argv, false);
    return *app;
}

QString Plain(QString text) {
    text.replace("&&", "\x01");
    text.remove('&');
    text.replace("\x01", "&");
    return text;
}

// Shown widgets directly inside `parent` whose rectangles intersect.
std::vector<std::string> Overlaps(QWidget* parent) {
    std::vector<std::string> found;
    std::vector<QWidget*> kids;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && w->isVisibleTo(parent) && !w->isWindow() && !qobject_cast<QMenuBar*>(w) &&
            !w->objectName().startsWith("Line1"))
            kids.push_back(w);
    }
    for (std::size_t a = 0; a < kids.size(); ++a) {
        for (std::size_t b = a + 1; b < kids.size(); ++b) {
            if (kids[a]->geometry().intersects(kids[b]->geometry()))
                found.push_back(kids[a]->objectName().toStdString() + " / " + kids[b]->objectName().toStdString());
        }
        auto more = Overlaps(kids[a]);
        found.insert(found.end(), more.begin(), more.end());
    }
    return found;
}

TEST(PanelLayout, EveryControlIsThereAndNothingOverlapsOrIsCut) {
    App();
    zw::ScopePanel panel;
    // Indexes the other windows use.
    EXPECT_EQ(panel.ChanFrame.Count(), 4);
    EXPECT_EQ(panel.ChanCouple.Count(), 12);
    EXPECT_EQ(panel.pbtChanUserGnEnable.Count(), 2);
    EXPECT_EQ(panel.TrigTypeBut.Count(), 4);
    EXPECT_EQ(panel.TrigHiLabel.Count(), 4);
    EXPECT_EQ(panel.Digit.Count(), 10);
    EXPECT_EQ(panel.MeasKey.Count(), 24);
    EXPECT_EQ(panel.CsrDispText.Count(), 6);
    EXPECT_EQ(panel.lblTime.Count(), 4);
    EXPECT_EQ(panel.Line1.Count(), 4);
    EXPECT_EQ(panel.ChanCouple(3 * 1 + 2).Caption(), "GND");
    EXPECT_EQ(panel.ChanOffsetDsp(0).Text(), "0.00v");
    EXPECT_EQ(panel.ChanOffsetDsp(3).Text(), "0.0 v");
    EXPECT_EQ(panel.ChanFrame(3).ToolTipText(), "Double-click for Chn 1");
    EXPECT_EQ(panel.ChanOffsetScroll(2).Min(), -80);
    EXPECT_TRUE(panel.ChanOffsetScroll(2).Vertical());
    EXPECT_EQ(panel.DualPosScroll.Max(), 1024);
    EXPECT_EQ(panel.DspTimeScroll.LargeChange(), 10);
    EXPECT_EQ(panel.ScopeDspTimer.Interval(), 200);
    EXPECT_FALSE(panel.ScopeDspTimer.Enabled());
    EXPECT_EQ(panel.RunStopCmd.Caption(), "&Run");
    EXPECT_EQ(panel.SaveCmd.ForeColor(), zembra::forms::kLightGrey);
    EXPECT_FALSE(panel.MeasPicture.Visible());
    EXPECT_FALSE(panel.StatPicture.Visible());

    // Menus with their captions, shortcuts and first states.
    ASSERT_EQ(panel.Menu().Items().size(), 7U);
    EXPECT_EQ(panel.MenuBar[6]->Caption(), "&Help");
    EXPECT_EQ(panel.CursorMenu->Caption(), "&Cursors ");
    EXPECT_TRUE(panel.AutoSaveMenu->Checked());
    EXPECT_FALSE(panel.SelectScopeMenu->Visible());
    EXPECT_FALSE(panel.SaveFileMenu->Enabled());
    EXPECT_EQ(panel.SaveAsMenu->ShortcutKey(), 123);
    EXPECT_TRUE(panel.nScreensMenu[1]->Checked());
    EXPECT_EQ(panel.nScreensMenu[4]->Index(), 4);
    EXPECT_EQ(panel.Menu().Find("nScreensMenu", 2), panel.nScreensMenu[2]);

    // The window in its defined size, drawn.
    // The longest entries the lists take.
    panel.ChanVdivCombo(0).AddItem("500.00 mV/div");
    panel.ChanColorCombo(0).AddItem("Magenta");
    panel.TimeDivCombo.AddItem("500.00 ms/div");
    panel.DualTimeDivCombo.AddItem("500.0 ms/div");
    panel.TrigChanCombo.AddItem("Chn 2");
    for (zembra::forms::ComboBox* list : {&panel.ChanVdivCombo(0), &panel.ChanColorCombo(0), &panel.TimeDivCombo,
                                          &panel.DualTimeDivCombo, &panel.TrigChanCombo})
        list->SetListIndex(0);
    panel.Show();
    QApplication::processEvents();
    QWidget* window = panel.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->width(), zembra::forms::qt::TwipsToPixels(zw::kPanelWidthTwips));
    EXPECT_EQ(window->height(), zembra::forms::qt::TwipsToPixels(zw::kPanelHeightTwips, false));
    const auto overlaps = Overlaps(panel.ClientWidget());
    for (const auto& o : overlaps) ADD_FAILURE() << "overlap: " << o;

    // Every caption fits its widget.
    for (auto* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window) || label->text().isEmpty()) continue;
        EXPECT_LE(label->fontMetrics().horizontalAdvance(Plain(label->text())), label->width())
            << label->objectName().toStdString() << " cut: " << label->text().toStdString();
    }
    for (auto* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(window) || button->text().isEmpty()) continue;
        EXPECT_LE(button->fontMetrics().horizontalAdvance(Plain(button->text())) + 4, button->width())
            << button->objectName().toStdString() << " cut: " << button->text().toStdString();
    }
    for (auto* combo : window->findChildren<QComboBox*>()) {
        if (!combo->isVisibleTo(window) || combo->currentText().isEmpty()) continue;
        // The text beside the arrow, as the style lays it out.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        EXPECT_LE(combo->fontMetrics().horizontalAdvance(combo->currentText()), field.width())
            << combo->objectName().toStdString() << " cut: " << combo->currentText().toStdString();
    }
    const QImage image = window->grab().toImage();
    EXPECT_FALSE(ts::SaveScreenshot(image, "panel-layout").empty());
    panel.Unload();
}

// The window's 8-point font is on its controls' widgets as they are made,
// before the load: a font that arrives only with the first show travels down
// the whole tree again and every list box rebuilds its drop-down.
TEST(PanelLayout, TheControlsAreMadeInTheWindowsFont) {
    App();
    ASSERT_NE(QApplication::font().pointSizeF(), 8.0) << "the check needs a default font of another size";
    zw::ScopePanel panel;
    QWidget* window = panel.ClientWidget()->window();
    ASSERT_FALSE(window->isVisible());
    EXPECT_EQ(window->font().pointSizeF(), 8.0);
    for (const char* name : {"TimeDivCombo", "TrigChanCombo", "ChanVdivCombo_0", "RunStopCmd", "Readout"}) {
        auto* widget = window->findChild<QWidget*>(name);
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_EQ(widget->font().pointSizeF(), 8.0) << name;
    }
}

} // namespace
