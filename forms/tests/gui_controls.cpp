// Offscreen bindings of the check box, option buttons and list box driven by
// mouse and keys; right and middle presses that reach MouseDown and nothing
// else; control positions in twips placed on free widgets; the image control
// and the animated push button drawn from picture clip cells.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <string>
#include <vector>

#include "gui_app.h"
#include "zembra/forms/pictures.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/qt/qt_pictures.h"
#include "zembra/platform/automation_error.h"

using namespace zembra::forms;
namespace fq = zembra::forms::qt;

namespace {

// Every test in this file gets a 400 by 300 pixel top-level window and a form whose frame is the
// parent of the controls under test. FramedForm resets the forms runtime before and after each
// test.
struct Panel : guitest::FramedForm {
    Panel() : FramedForm("frmPanel", "fraOptions", 400, 300) {}
    // Every event of a control, in order, as "name event".
    void Record(Control& c) {
        // Both handlers capture the control by reference and the fixture through this, so a
        // recorded control must outlive any event its widget can still send.
        c.OnClick = [this, &c] { log.push_back(c.Name() + " click"); };
        c.OnMouseDown = [this, &c](int button, int, int, int) {
            log.push_back(c.Name() + " down " + std::to_string(button));
        };
    }
    // Entries are appended in the order the runtime raises them. Tests compare the whole vector,
    // so both the order and the count of events are checked.
    std::vector<std::string> log;
};

using CheckAndOption = Panel;

TEST_F(CheckAndOption, CheckBoxTogglesByClickAndSpaceAndLeavesGreyByClick) {
    CheckBox check("chkAutoSave");
    check.SetParent(&frame);
    check.SetCaption("Auto save");
    // Move takes twips. At the default scale of 15 twips a pixel (checked in the Placement test),
    // this puts the box at pixel 10,10 with a size of 120 by 20.
    check.Move(150, 150, 1800, 300);
    Record(check);
    auto* box = new QCheckBox(window);
    fq::Bind(check, box);
    Open();
    // An x of 6 pixels lands on the indicator at the left of the box, away from the caption. Half
    // the height is the vertical centre.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    EXPECT_EQ(check.Value(), 1);
    EXPECT_EQ(box->checkState(), Qt::Checked);
    box->setFocus();
    // Space toggles the value back from 1 to 0 and logs a Click with no MouseDown, since no mouse
    // button was pressed.
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_EQ(check.Value(), 0);
    EXPECT_EQ(box->checkState(), Qt::Unchecked);

    // Setting the value from code also raises Click. It is the third "click" in the expected log,
    // with no "down" before it.
    check.SetValue(2);
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    EXPECT_EQ(check.Value(), 0) << "greyed goes to unchecked, never through Qt's own cycle";
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    // Trace of the expected log: the mouse click gives "down 1" and a click, Space gives a click,
    // SetValue(2) gives a click, and the mouse click on the grey box gives "down 1" and a click.
    EXPECT_EQ(log, (std::vector<std::string>{"chkAutoSave down 1", "chkAutoSave click", "chkAutoSave click",
                                             "chkAutoSave click", "chkAutoSave down 1", "chkAutoSave click"}));
}

TEST_F(CheckAndOption, OptionButtonsOfOneContainerTurnEachOtherOff) {
    // Both buttons share the name "optMethod" and differ only by index, 0 and 1. That index is
    // what each OnClick logs.
    OptionButton post("optMethod", 0), pre("optMethod", 1);
    std::vector<QRadioButton*> radios;
    for (OptionButton* o : {&post, &pre}) {
        o->SetParent(&frame);
        // The rows are 450 twips apart. At 15 twips a pixel, index 0 sits at y 10 and index 1 at y
        // 40.
        o->Move(150, 150 + 450 * o->Index(), 1500, 300);
        o->SetCaption(o->Index() == 0 ? "Post" : "Pre");
        // The pointer o is captured by value, so the handler does not depend on the loop variable
        // once the loop ends.
        o->OnClick = [this, o] { log.push_back("click " + std::to_string(o->Index())); };
        radios.push_back(new QRadioButton(window));
        fq::Bind(*o, radios.back());
    }
    Open();
    QTest::mouseClick(radios[1], Qt::LeftButton, {}, QPoint(6, radios[1]->height() / 2));
    QTest::mouseClick(radios[1], Qt::LeftButton, {},
                      QPoint(6, radios[1]->height() / 2)); // already on: stays on, no Click
    EXPECT_TRUE(pre.Value());
    EXPECT_TRUE(radios[1]->isChecked());
    radios[0]->setFocus();
    // Space on Post turns Post on and Pre off through the controls, and logs "click 0".
    QTest::keyClick(radios[0], Qt::Key_Space);
    EXPECT_TRUE(post.Value());
    EXPECT_FALSE(pre.Value());
    EXPECT_TRUE(radios[0]->isChecked());
    EXPECT_FALSE(radios[1]->isChecked()) << "the widget follows the control, not Qt's own exclusivity";
    // There is one Click per real change; the second press on the button that is already on adds
    // none.
    EXPECT_EQ(log, (std::vector<std::string>{"click 1", "click 0"}));
}

using ListBoxBinding = Panel;

TEST_F(ListBoxBinding, ClicksAndArrowKeysSelectOnceEachAndFillingSelectsNothing) {
    ListBox list("lstSetups");
    list.SetParent(&frame);
    // 3000 by 2250 twips is 200 by 150 pixels, tall enough to show all four entries so that
    // visualItemRect gives a point that can be clicked.
    list.Move(0, 0, 3000, 2250);
    auto* widget = new QListWidget(window);
    fq::Bind(list, widget);
    for (const char* s : {"Default", "Audio", "Pulse", "Mains"}) list.AddItem(s);
    Record(list);
    Open();
    EXPECT_EQ(widget->count(), 4);
    EXPECT_EQ(widget->currentRow(), -1) << "filling selects nothing";
    EXPECT_TRUE(log.empty());

    // This is the centre of row 1's rectangle in viewport coordinates, which is where QListWidget
    // takes mouse input.
    const QPoint second = widget->visualItemRect(widget->item(1)).center();
    QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, second);
    // The click on the viewport selects index 1 and logs "down 1" then a click.
    EXPECT_EQ(list.ListIndex(), 1);
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_Down);
    // The two Down keys move the selection from 1 to 2 and then to 3, each logging a click.
    QTest::keyClick(widget, Qt::Key_Down);
    QTest::keyClick(widget, Qt::Key_Down); // at the last entry: no change, no Click
    EXPECT_EQ(list.ListIndex(), 3);
    EXPECT_EQ(list.Text(), "Mains");
    // Trace: the mouse gives "down 1" and one click, the two Down keys that change the row give
    // two clicks, and the third Down at the last row gives none.
    EXPECT_EQ(log,
              (std::vector<std::string>{"lstSetups down 1", "lstSetups click", "lstSetups click", "lstSetups click"}));

    // Code selects: the widget follows, one Click; none for the same index.
    log.clear();
    list.SetListIndex(0);
    // The second call repeats the same index and logs nothing.
    list.SetListIndex(0);
    EXPECT_EQ(widget->currentRow(), 0);
    // Clear empties the widget, and the expected log shows that it raises no Click.
    list.Clear();
    EXPECT_EQ(widget->count(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"lstSetups click"}));
}

using RightButton = Panel;

// A right or middle press on each kind of widget reaches MouseDown with its
// button number and changes no value: no list entry, no ribbon or check
// state, no command.
TEST_F(RightButton, PressesOtherThanLeftOnlyDeliverMouseDown) {
    ListBox list("lst");
    ComboBox combo("cbo");
    Ribbon ribbon("pbt");
    CheckBox check("chk");
    CommandButton command("cmd");
    ScrollBar bar("scr");
    // The list type is spelled out because the addresses are of different control types, and a
    // bare braced list of mixed pointer types cannot be deduced in a range-for.
    for (Control* c : std::initializer_list<Control*>{&list, &combo, &ribbon, &check, &command, &bar}) {
        c->SetParent(&frame);
        Record(*c);
    }
    list.Move(0, 0, 1500, 1500);
    combo.Move(1650, 0, 1500, 360);
    ribbon.Move(1650, 450, 1500, 360);
    check.Move(1650, 900, 1500, 360);
    command.Move(1650, 1350, 1500, 360);
    bar.Move(0, 1650, 3000, 255);
    int changes = 0;
    // Counts every OnChange of the bar; it must still be 0 after all the presses.
    bar.OnChange = [&] { ++changes; };
    // The maximum is raised to 100 so that a press near the bar's right end would move the value
    // if it were taken as a left click.
    bar.SetMax(100);
    auto* listWidget = new QListWidget(window);
    auto* comboWidget = new QComboBox(window);
    auto* ribbonWidget = new QPushButton(window);
    auto* checkWidget = new QCheckBox(window);
    auto* commandWidget = new QPushButton(window);
    auto* barWidget = new QScrollBar(window);
    fq::Bind(list, listWidget);
    fq::Bind(combo, comboWidget);
    fq::Bind(ribbon, ribbonWidget);
    fq::Bind(check, checkWidget);
    fq::Bind(command, commandWidget);
    fq::Bind(bar, barWidget);
    for (const char* s : {"a", "b", "c"}) {
        list.AddItem(s);
        combo.AddItem(s);
    }
    Open();
    // Row 2's centre is used for both buttons pressed on the list.
    const QPoint item = listWidget->visualItemRect(listWidget->item(2)).center();
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mouseClick(listWidget->viewport(), button, {}, item);
        // With no point given, QTest presses at the widget's centre.
        QTest::mouseClick(comboWidget, button);
        QTest::mouseClick(ribbonWidget, button);
        QTest::mouseClick(checkWidget, button, {}, QPoint(6, checkWidget->height() / 2));
        QTest::mouseClick(commandWidget, button);
        // The press is 20 pixels from the right end, on the part of the bar toward its maximum.
        QTest::mouseClick(barWidget, button, {}, QPoint(barWidget->width() - 20, barWidget->height() / 2));
        // Queued events are drained so that any deferred reaction to a press shows before the next
        // button is tried.
        QCoreApplication::processEvents();
    }
    // A combo box opened by the press would show up here as the active popup widget.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no list popped up";
    EXPECT_EQ(list.ListIndex(), -1);
    EXPECT_EQ(listWidget->currentRow(), -1);
    EXPECT_EQ(combo.ListIndex(), -1);
    EXPECT_FALSE(ribbon.Value());
    EXPECT_EQ(check.Value(), 0);
    EXPECT_EQ(bar.Value(), 0);
    EXPECT_EQ(changes, 0);
    std::vector<std::string> want;
    // The expected log lists right presses (button 2) on all six controls in press order, then
    // middle presses (button 4), matching the loop above.
    for (int b : {2, 4})
        for (const char* n : {"lst", "cbo", "pbt", "chk", "cmd", "scr"})
            want.push_back(std::string(n) + " down " + std::to_string(b));
    EXPECT_EQ(log, want);
}

using Placement = Panel;

TEST_F(Placement, TwipsPositionsBecomePixelsOnWidgetsNoLayoutPlaces) {
    CommandButton run("RunStopCmd");
    run.SetParent(&frame);
    auto* button = new QPushButton(window);
    fq::Bind(run, button);
    struct Case {
        int left, top, width, height;
        QRect pixels;
    };
    // Pixels are twips divided by 15. For example, 1215/15 = 81, 2400/15 = 160, 975/15 = 65 and
    // 360/15 = 24.
    const Case cases[] = {
        {150, 300, 1500, 450, QRect(10, 20, 100, 30)},
        {0, 0, 15, 15, QRect(0, 0, 1, 1)},
        {1215, 2400, 975, 360, QRect(81, 160, 65, 24)},
    };
    for (const Case& c : cases) {
        run.Move(c.left, c.top, c.width, c.height);
        // Geometry is relative to the window. No layout is involved, so only the binding sets it.
        EXPECT_EQ(button->geometry(), c.pixels) << c.left << "," << c.top;
    }
    // Only the left and top: the size stays.
    run.Move(3000, 1500);
    // 3000/15 = 200 and 1500/15 = 100. The size of 65 by 24 is kept from the last full Move.
    EXPECT_EQ(button->geometry(), QRect(200, 100, 65, 24));
    // A screen of another scale (twelve twips a pixel).
    Application::Instance().Screen().twipsPerPixelX = 12;
    Application::Instance().Screen().twipsPerPixelY = 12;
    // 120/12 = 10, 240/12 = 20, 1200/12 = 100 and 360/12 = 30.
    run.Move(120, 240, 1200, 360);
    EXPECT_EQ(button->geometry(), QRect(10, 20, 100, 30));
}

using PictureWidgets = Panel;

// A grid of 1 x 3 cells 8 x 6 pixels: red, green, blue.
Picture Strip() {
    // The picture is 24 by 6 pixels: three cells, each 8 pixels wide, side by side.
    Picture p(24, 6);
    const Color colours[] = {0x0000FF, 0x00FF00, 0xFF0000};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 24; ++x) p.SetPixel(x, y, colours[x / 8]);
    return p;
}

TEST_F(PictureWidgets, ClipFromAFileFeedsTheImageAndTheAnimatedButton) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file lives in the temporary directory, which is removed when dir goes out of scope.
    const std::string file = dir.filePath("strip.png").toStdString();
    ASSERT_TRUE(fq::ToQImage(Strip()).save(QString::fromStdString(file), "PNG"));
    PictureClip clip("PicClip1");
    clip.SetPicture(fq::LoadPicture(file));
    // Three columns split the 24 pixel width into three 8 by 6 cells.
    clip.SetCols(3);
    EXPECT_EQ(clip.Picture(), Strip()) << "a PNG round trip keeps every pixel";
    struct Bad {
        std::string name;
        int error;
    };
    const std::string notPicture = dir.filePath("notes.txt").toStdString();
    // The temporary QFile creates the file and closes it at once, leaving a file with no bytes.
    ASSERT_TRUE(QFile(QString::fromStdString(notPicture)).open(QIODevice::WriteOnly));
    // Two failing loads are tried: a path that does not exist and the empty file. Each must throw
    // AutomationError with its number. If nothing is thrown, error stays 0 and the check fails.
    for (const Bad& b : {Bad{dir.filePath("missing.png").toStdString(), 53}, Bad{notPicture, 481}}) {
        int error = 0;
        try {
            fq::LoadPicture(b.name);
        } catch (const zembra::platform::AutomationError& e) {
            error = e.number();
        }
        EXPECT_EQ(error, b.error) << b.name;
    }

    Image image("Image2");
    image.SetParent(&frame);
    // 120 by 90 twips is 8 by 6 pixels, the size of one cell.
    image.Move(0, 0, 120, 90);
    Record(image);
    auto* label = new QLabel(window);
    fq::Bind(image, label);
    // Cell 1 is the green one, checked at the label's pixel 3,3 below.
    image.SetPicture(clip.GraphicCell(1));
    AnimatedButton ani("cmdAnimated");
    ani.SetParent(&frame);
    ani.Move(1500, 0, 900, 600);
    ani.AddFramesFrom(clip, 0, 3);
    // OnClickValue gets the button's value after each click it reports.
    ani.OnClickValue = [this](int v) { log.push_back("ani " + std::to_string(v)); };
    auto* button = new QToolButton(window);
    fq::Bind(ani, button);
    Open();

    EXPECT_EQ(label->pixmap().toImage().pixelColor(3, 3), QColor(0, 255, 0));
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(4, 3));
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::RightButton);
    // The two left clicks log "ani 2" and "ani 3". The right click adds no entry and leaves the
    // value at 3.
    EXPECT_EQ(ani.Value(), 3);
    EXPECT_FALSE(button->isChecked());
    // The pixmap is asked for at the cell size, 8 by 6, so pixel 4,3 lies inside the single frame.
    const QImage icon = button->icon().pixmap(QSize(8, 6)).toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixelColor(4, 3), QColor(0, 0, 255)) << "the icon is the shown frame (blue)";
    EXPECT_EQ(log, (std::vector<std::string>{"Image2 down 1", "Image2 click", "ani 2", "ani 3"}));
}

TEST_F(PictureWidgets, RibbonIconIsThePictureOfItsState) {
    PictureClip clip("TrigPicClip");
    clip.SetPicture(Strip());
    clip.SetCols(3);
    Ribbon ribbon("TrigTypeBut", 0);
    ribbon.SetParent(&frame);
    ribbon.Move(0, 0, 600, 450);
    ribbon.SetPictureUp(clip.GraphicCell(0));
    ribbon.SetPictureDn(clip.GraphicCell(1));
    ribbon.SetPictureDisabled(clip.GraphicCell(2));
    auto* button = new QPushButton(window);
    fq::Bind(ribbon, button);
    Open();
    // The icon mode follows the enabled state, because a disabled button draws its icon's Disabled
    // mode.
    auto iconColour = [&] {
        const QIcon::Mode mode = button->isEnabled() ? QIcon::Normal : QIcon::Disabled;
        return button->icon().pixmap(QSize(8, 6), mode).toImage().pixelColor(4, 3);
    };
    // At the start the ribbon is up and shows cell 0 (red).
    EXPECT_EQ(iconColour(), QColor(255, 0, 0));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(ribbon.Value());
    EXPECT_EQ(iconColour(), QColor(0, 255, 0));
    // Disabling the frame disables the ribbon inside it, so the icon becomes the disabled picture,
    // cell 2.
    frame.SetEnabled(false);
    EXPECT_EQ(iconColour(), QColor(0, 0, 255)) << "disabled with its container";
}

} // namespace

using LabelCaption = Panel;

// Access-key marks in a caption are not drawn: "&Volts" reads "Volts", "&&"
// one ampersand, and a caption changed later is shown the same way.
TEST_F(LabelCaption, AccessKeyMarksAreNotDrawn) {
    struct Case {
        const char* caption;
        const char* shown;
    };
    // "ends &" keeps its trailing ampersand because no key follows it. "<b>bold</b>" stays literal
    // since the widget shows plain text.
    const Case cases[] = {
        {"&Volts/Div", "Volts/Div"}, {"R&&D", "R&D"}, {"Trigger &Level", "Trigger Level"},
        {"plain", "plain"},          {"ends &", "ends &"}, {"", ""},
        {"<b>bold</b>", "<b>bold</b>"},
    };
    Label label("lblCaption");
    label.SetParent(&frame);
    label.Move(0, 0, 1500, 300);
    auto* widget = new QLabel(window);
    fq::Bind(label, widget);
    Open();
    for (const Case& c : cases) {
        label.SetCaption(c.caption);
        // Events are drained so that any queued update has reached the widget before its text is
        // read.
        QCoreApplication::processEvents();
        EXPECT_EQ(widget->text().toStdString(), c.shown) << c.caption;
        EXPECT_EQ(widget->textFormat(), Qt::PlainText) << c.caption;
    }
    EXPECT_EQ(label.Caption(), "<b>bold</b>");  // the control keeps its caption as written
}
