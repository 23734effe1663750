// The user time-base dialog's texts at the font it is drawn with, offscreen:
// every caption and check box is at least as wide as its widget needs for
// its text, stays inside its panel or the dialog and lies over no sibling,
// at the application's font and at a larger one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "panels_fixture.h"
#include "zembra/dialogs/user_timebase_dialog.h"

namespace panelstest {
namespace {

// What is cut, leaves its parent or overlaps a sibling among the dialog's
// captions and check boxes.
std::vector<std::string> TextFaults(const QWidget& window) {
    std::vector<std::string> faults;
    std::vector<const QWidget*> texts;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (qobject_cast<const QLabel*>(w) || qobject_cast<const QCheckBox*>(w)) texts.push_back(w);
    }
    for (const QWidget* w : texts) {
        const std::string name = w->objectName().toStdString();
        const int need = w->sizeHint().width();
        if (w->width() < need)
            faults.push_back(name + " is cut: " + std::to_string(w->width()) + " px for " + std::to_string(need));
        if (!w->parentWidget()->rect().contains(w->geometry())) faults.push_back(name + " leaves its parent");
        for (const QWidget* s : w->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (s != w && s->isVisibleTo(&window) && s->geometry().intersects(w->geometry()))
                faults.push_back(name + " overlaps " + s->objectName().toStdString());
        }
    }
    return faults;
}

using UserTimebaseTexts = PanelsTest;

TEST_F(UserTimebaseTexts, NoTextIsCutAtTheApplicationsFontOrALargerOne) {
    const QFont original = QApplication::font();
    QFont larger = original;
    larger.setPointSizeF(original.pointSizeF() * 1.5);
    for (const QFont& font : {original, larger}) {
        SCOPED_TRACE(font.toString().toStdString());
        QApplication::setFont(font);
        auto dialog = std::make_unique<zd::UserTimebaseDialog>(
            ctx.inst, [this](int context) { ctx.services.ShowHelp(context); }, ctx.gLargeDisplay, ctx.EntryHasFocus);
        dialog->Show();
        QWidget& form = *dialog->Window();
        const auto* check = form.findChild<QCheckBox*>("UserTbDisp");
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->text().toStdString(), "display this dialog");
        EXPECT_EQ(check->font().pointSizeF(), font.pointSizeF()) << "measured at the font it is drawn with";
        for (const auto& fault : TextFaults(form)) ADD_FAILURE() << fault;
        EXPECT_LE(dialog->UserTbDisp.Left() + dialog->UserTbDisp.Width(), dialog->Width());
        dialog->Unload();
    }
    QApplication::setFont(original);
}

} // namespace
} // namespace panelstest
