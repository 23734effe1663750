// The calculator keypad's three key pages on a real X display, at the main
// window's size: the digit page, the voltage page (shown by Meas, as a user
// brings it up) and the time page (its key on the voltage page). Every key
// of each page shows its whole caption in the font it is drawn with, the
// keys lie inside their page and none covers another. Screenshots
// keypad-digit-page.png, keypad-voltage-page.png and keypad-time-page.png
// (the keypad, enlarged three times).
#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <string>
#include <vector>

#include "xvfb_screens.h"

namespace shelltest {
namespace {

// The room the style leaves a push button for its caption.
QRect CaptionRoom(const QPushButton& key) {
    QStyleOptionButton option;
    option.initFrom(&key);
    option.text = key.text();
    if (key.isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    if (key.autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
    return key.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &key);
}

class KeypadTexts : public ProgramOnScreen {
protected:
    QWidget& Page(const char* name) {
        auto* page = Window().findChild<QWidget*>(name);
        EXPECT_NE(page, nullptr) << name;
        return page ? *page : Window();
    }
    // What is wrong with the keys of a page: "name: 'caption' needs w x h px,
    // has w x h", a key outside the page, two keys over each other.
    std::vector<std::string> Faults(QWidget& page) {
        std::vector<std::string> faults;
        if (!page.isVisible()) return {page.objectName().toStdString() + " is not shown"};
        std::vector<const QPushButton*> keys;
        for (const QPushButton* key : page.findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
            if (key->isVisible()) keys.push_back(key);
        if (keys.size() != 12) faults.push_back(std::to_string(keys.size()) + " keys shown, not 12");
        for (const QPushButton* key : keys) {
            const std::string name = key->objectName().toStdString();
            const QString text = key->text();
            if (text.trimmed().isEmpty()) faults.push_back(name + ": no caption");
            const QFontMetrics metrics(key->font());
            const QSize needs = metrics.size(Qt::TextShowMnemonic, text);
            const QRect room = CaptionRoom(*key);
            if (needs.width() > room.width() || needs.height() > room.height())
                faults.push_back(name + ": '" + text.toStdString() + "' needs " + std::to_string(needs.width()) +
                                 " x " + std::to_string(needs.height()) + " px, has " + std::to_string(room.width()) +
                                 " x " + std::to_string(room.height()));
            if (!page.rect().contains(key->geometry())) faults.push_back(name + " reaches outside its page");
            for (const QPushButton* other : keys)
                if (other < key && other->geometry().intersects(key->geometry()))
                    faults.push_back(name + " covers " + other->objectName().toStdString());
        }
        return faults;
    }
    void SaveKeypad(const char* name) {
        ts::Settle(150);
        const QImage screen = ts::GrabScreen();
        QWidget& keypad = Page("WaveformFrame");
        const QRect area(keypad.mapToGlobal(QPoint(0, 0)), keypad.size());
        ts::SaveScreenshot(screen.copy(area).scaled(area.size() * 3), name);
    }
};

TEST_F(KeypadTexts, EveryKeyOfTheThreePagesShowsItsWholeCaption) {
    ASSERT_TRUE(ts::OnXDisplay());
    zs::Shell& shell = StartProgram();
    zw::ScopePanel& w = shell.Panel();
    ts::Settle(200);

    EXPECT_EQ(Faults(Page("MiddleWaveformButtons")), std::vector<std::string>{}) << "the digit page";
    SaveKeypad("keypad-digit-page");

    Click("MeasureCmd");
    EXPECT_EQ(w.KbdReadout.Caption(), " Meas");
    EXPECT_EQ(Faults(Page("MeasKeyPanel")), std::vector<std::string>{}) << "the voltage page";
    SaveKeypad("keypad-voltage-page");

    Click("MeasKey_14");
    EXPECT_FALSE(Page("MeasKeyPanel").isVisible());
    EXPECT_EQ(Faults(Page("MeasKeyPanelMore")), std::vector<std::string>{}) << "the time page";
    SaveKeypad("keypad-time-page");

    // Back to the digits, the line cleared.
    Click("MeasKey_20");
    EXPECT_TRUE(Page("MiddleWaveformButtons").isVisible());
    Click("ClrCmd");
    EXPECT_EQ(w.KbdReadout.Caption(), "");

    w.AutoSaveMenu->SetChecked(false);
    w.Unload();
    EXPECT_FALSE(shell.LoopPass());
}

} // namespace
} // namespace shelltest
