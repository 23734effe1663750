// The Qt side of the pieces the program's windows need, on the offscreen
// platform: focus kept through menus, drop-downs and pop-ups; the multi-line
// box; Enter and Esc on any window; fonts; the line; the stacking order; the
// picture box as a parent; and the What's This pop-up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

#include "gui_app.h"
#include "zembra/forms/line.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/text_box_multi.h"
#include "zembra/testsupport/temp_home.h"

using namespace zembra::forms;
namespace fq = zembra::forms::qt;

namespace {

using guitest::App;

// Each test starts from a reset Application that runs on the shared App's event loop. The
// destructor unloads every form, handles the events that unloading queued, drops the help service
// and resets again. This keeps forms, help and loop settings from reaching the next test.
struct Gui : ::testing::Test {
    Gui() {
        // App() is called only for what it sets up, before the Application is reset and given the
        // App's loop.
        App();
        Application::Instance().Reset();
        // The loop is set again after every Reset, here and in the destructor, so each test finds
        // the application on the same loop.
        Application::Instance().SetEventLoop(&App().Loop());
    }
    ~Gui() override {
        // Forms are unloaded and their queued events handled while the help service is still set;
        // the service is dropped only after that.
        Application::Instance().UnloadAll();
        QCoreApplication::processEvents();
        Services::SetHelp(nullptr);
        Application::Instance().Reset();
        Application::Instance().SetEventLoop(&App().Loop());
    }
    // Shows the window active, ready for keys and focus.
    static void ShowActive(QWidget* window) {
        // The window is shown, then made active once it is exposed, and pending events are
        // handled, so focus and keys sent next land on it.
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::setActiveWindow(window);
        QCoreApplication::processEvents();
    }
    // Each Rec callback appends here in firing order; the tests compare the whole list against the
    // expected sequence.
    std::vector<std::string> events;
    // The label is captured by value, so the callback keeps it after the caller's string is gone;
    // it also captures this, so it must not outlive the fixture.
    std::function<void()> Rec(std::string what) {
        return [this, what] { events.push_back(what); };
    }
};

// A window with a menu, a text box, a drop-down list, a multi-line box and
// OK (Default) and Cancel (Cancel) buttons, built on a plain widget or a
// dialog.
struct PiecesForm : Form {
    // Sizes here are in twips; on this setup 15 twips make a pixel, so the 6000 x 4500 form is 400
    // x 300 pixels.
    PiecesForm()
        : Form("frmPieces"), text("txtValue"), list("cboList"), notes("NewNotes"), ok("cmdOK"), cancel("cmdCancel") {
        // Every control is parented to the form before it is placed or bound.
        for (Control* c : std::initializer_list<Control*>{&text, &list, &notes, &ok, &cancel}) c->SetParent(this);
        MoveForm(0, 0, 6000, 4500);
        // The focus test finds the File menu through a QAction named mnuFile, so the name given
        // here matters.
        Menu().Add("mnuFile", "&File").Add("mnuNew", "&New");
        list.AddItem("1 V");
        list.AddItem("2 V");
        ok.SetCaption("OK");
        cancel.SetCaption("Cancel");
    }
    TextBox text;
    ComboBox list;
    MultiLineTextBox notes;
    CommandButton ok;
    CommandButton cancel;
};

// Builds one Qt widget per control, all children of one window, then places each control in twips
// and binds it to its widget. The form is bound last, together with its menu bar.
struct PiecesWidgets {
    explicit PiecesWidgets(PiecesForm& f, bool dialog = false) {
        // The flag lets the key tests run the same form on a QDialog and on a plain QWidget.
        window = dialog ? new QDialog() : new QWidget();
        menuBar = new QMenuBar(window);
        // The menu bar takes the top 20 pixels; the controls start at 450 twips, which is 30
        // pixels, so they sit below it.
        menuBar->setGeometry(0, 0, 300, 20);
        text = new QLineEdit(window);
        list = new QComboBox(window);
        notes = new QPlainTextEdit(window);
        ok = new QPushButton(window);
        cancel = new QPushButton(window);
        f.text.Move(150, 450, 1500, 300);
        f.list.Move(1800, 450, 1500, 300);
        f.notes.Move(150, 900, 4500, 1800);
        f.ok.Move(150, 3000, 1200, 375);
        f.cancel.Move(1500, 3000, 1200, 375);
        fq::Bind(f.text, text);
        fq::Bind(f.list, list);
        fq::Bind(f.notes, notes);
        fq::Bind(f.ok, ok);
        fq::Bind(f.cancel, cancel);
        fq::Bind(f, window, menuBar);
    }
    // Only the window is deleted, and Qt deletes its child widgets with it. The tests declare this
    // after the form, so it is destroyed first.
    ~PiecesWidgets() { delete window; }
    QWidget* window;
    QMenuBar* menuBar;
    QLineEdit* text;
    QComboBox* list;
    QPlainTextEdit* notes;
    QPushButton* ok;
    QPushButton* cancel;
};

// A help folder with one topic, as the help services read it.
struct HelpFolder {
    // Writes a Zembra folder holding a context list and one page. The context list maps id 3008 to
    // keypad.html, and that page is the topic the help tests expect. The file names a Zembra.hlp
    // beside that folder; only the folder is written.
    HelpFolder() {
        std::filesystem::create_directories(home.root() / "Zembra");
        // The ofstream is a temporary, so it is flushed and closed at the end of the statement,
        // before the next file is written.
        std::ofstream(home.root() / "Zembra" / "contexts.txt") << "3008 keypad.html\n";
        std::ofstream(home.root() / "Zembra" / "keypad.html") << "<p><b>Calculator keypad</b> enters a formula.</p>";
        file = (home.root() / "Zembra.hlp").string();
    }
    zembra::testsupport::TempHome home;
    std::string file;
};

// Returns the visible top-level widget named zembraHelpPopup, or null. A hidden pop-up counts as
// none, which is how the tests check that one has closed.
QWidget* HelpPopup() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == "zembraHelpPopup" && top->isVisible()) return top;
    }
    return nullptr;
}

using FocusReasons = Gui;

TEST_F(FocusReasons, MenusDropDownsAndPopupsLeaveTheFocusWhereItWas) {
    HelpFolder folder;
    Services::SetHelp(fq::MakeQtHelp());
    Application::Instance().SetHelpFile(folder.file);
    PiecesForm f;
    PiecesWidgets x(f);
    f.Show();
    ShowActive(x.window);
    f.text.OnLostFocus = Rec("text lost");
    f.text.OnGotFocus = Rec("text got");
    f.list.OnLostFocus = Rec("list lost");
    f.list.OnGotFocus = Rec("list got");
    x.text->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    ASSERT_TRUE(f.text.HasFocus());
    // Moving the focus in above fired text got; clearing here means only events from the menu,
    // pop-up and drop-down are counted.
    events.clear();

    QMenu* file = x.menuBar->findChild<QAction*>("mnuFile")->menu();
    ASSERT_TRUE(file);
    file->popup(QPoint(10, 10));
    QCoreApplication::processEvents();
    ASSERT_TRUE(file->isVisible());
    file->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.empty()) << "opening a menu over a focused text box: " << events.front();
    EXPECT_TRUE(f.text.HasFocus());

    f.text.SetWhatsThisHelpID(3008);
    // ShowWhatsThis returns true here because id 3008 is in the help folder's context list.
    ASSERT_TRUE(f.text.ShowWhatsThis());
    QCoreApplication::processEvents();
    QWidget* popup = HelpPopup();
    ASSERT_TRUE(popup);
    QTest::keyClick(popup, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(HelpPopup());
    EXPECT_TRUE(events.empty()) << "a help pop-up: " << events.front();

    // The drop-down of a focused list.
    x.list->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    // Tabbing to the list is a real move, so text lost and list got must still fire, in that
    // order.
    EXPECT_EQ(events, (std::vector<std::string>{"text lost", "list got"})) << "a real move still fires";
    events.clear();
    // Opening and closing the list's own drop-down must fire neither lost nor got focus on the
    // list.
    x.list->showPopup();
    QCoreApplication::processEvents();
    x.list->hidePopup();
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.empty()) << "a list's drop-down: " << events.front();
    EXPECT_TRUE(f.list.HasFocus());
}

TEST_F(FocusReasons, TabMovesTheFocusOutOfTextBoxesAndIsNoKeyOfTheirs) {
    PiecesForm f;
    PiecesWidgets x(f);
    f.Show();
    ShowActive(x.window);
    x.text->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(f.text.HasFocus());
    f.text.OnLostFocus = Rec("text lost");
    f.list.OnGotFocus = Rec("list got");
    // Key handlers record Tab if it reached the text box. The expected list has no key entries, so
    // Tab and Shift+Tab must move the focus only.
    f.text.OnKeyDown = [&](int& key, int) { events.push_back("key " + std::to_string(key)); };
    f.text.OnKeyPress = [&](int& key) { events.push_back("press " + std::to_string(key)); };
    QTest::keyClick(x.text, Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.list.HasFocus());
    EXPECT_EQ(QApplication::focusWidget(), x.list);
    QTest::keyClick(x.list, Qt::Key_Backtab, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.text.HasFocus());
    // Only text lost and list got are hooked. The move back with Shift+Tab therefore adds nothing,
    // and the list holds the forward move alone.
    EXPECT_EQ(events, (std::vector<std::string>{"text lost", "list got"}));
}

using MultiLineWidget = Gui;

TEST_F(MultiLineWidget, TextLineBreaksAndSelectionTravelBothWays) {
    PiecesForm f;
    PiecesWidgets x(f);
    f.Show();
    ShowActive(x.window);
    f.notes.SetText("\xC3\xA9t\xC3\xA9\r\nline 2"); // "été" CR LF "line 2"
    // The control keeps CR LF breaks and the widget gets LF only.
    EXPECT_EQ(x.notes->toPlainText(), QString::fromUtf8("\xC3\xA9t\xC3\xA9\nline 2"));
    f.notes.SetSelStart(7); // after the break: bytes 0..4 "été", 5..6 CR LF
    f.notes.SetSelLength(4);
    EXPECT_EQ(x.notes->textCursor().selectedText(), "line");
    // A selection made in the widget reaches the control in bytes.
    QTextCursor c = x.notes->textCursor();
    // The widget counts characters and the control counts bytes. Widget characters 1 to 5 cover t,
    // é, the break and l. The é before them is two bytes, so SelStart is 2, and the break comes
    // back as CR LF.
    c.setPosition(1);
    c.setPosition(5, QTextCursor::KeepAnchor);
    x.notes->setTextCursor(c);
    EXPECT_EQ(f.notes.SelStart(), 2);
    EXPECT_EQ(f.notes.SelText(), "t\xC3\xA9\r\nl");

    // Typed keys go through the control; Enter breaks the line with CR LF.
    int changes = 0;
    f.notes.OnChange = [&] { ++changes; };
    x.notes->setFocus();
    f.notes.SetText("");
    // SetText may fire OnChange, so the count is zeroed after it. Then a, b, Enter and c give four
    // changes.
    changes = 0;
    QTest::keyClicks(x.notes, "ab");
    QTest::keyClick(x.notes, Qt::Key_Return);
    QTest::keyClicks(x.notes, "c");
    EXPECT_EQ(f.notes.Text(), "ab\r\nc");
    EXPECT_EQ(x.notes->toPlainText(), "ab\nc");
    EXPECT_EQ(changes, 4);
    QTest::keyClick(x.notes, Qt::Key_Left);
    QTest::keyClick(x.notes, Qt::Key_Backspace); // the break goes as one
    EXPECT_EQ(f.notes.Text(), "abc");

    // A paste (an edit the widget makes itself) arrives with CR LF breaks.
    x.notes->moveCursor(QTextCursor::End);
    // The LF breaks inserted by the widget reach the control as CR LF. The text is then 9 bytes, 3
    // + 2 + 1 + 2 + 1, and the caret ends at byte 9.
    x.notes->insertPlainText("\np\nq");
    EXPECT_EQ(f.notes.Text(), "abc\r\np\r\nq");
    EXPECT_EQ(f.notes.SelStart(), static_cast<int>(f.notes.Text().size()));

    // Over MaxLength a paste is refused whole.
    f.notes.SetMaxLength(12);
    const int beeps = App().Loop().Beeps();
    x.notes->insertPlainText("long paste");
    EXPECT_EQ(f.notes.Text(), "abc\r\np\r\nq");
    EXPECT_EQ(x.notes->toPlainText(), "abc\np\nq");
    EXPECT_EQ(App().Loop().Beeps(), beeps + 1);
}

TEST_F(MultiLineWidget, ScrollBarsWrapAndReadOnlyFollowTheControl) {
    PiecesForm f;
    PiecesWidgets x(f);
    f.Show();
    ShowActive(x.window);
    struct Case {
        int bars;
        Qt::ScrollBarPolicy h, v;
        QPlainTextEdit::LineWrapMode wrap;
    };
    // Bit 1 gives a horizontal bar and bit 2 a vertical one. Any horizontal bar turns wrapping
    // off; otherwise lines wrap at the widget's width.
    const Case cases[] = {
        {0, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff, QPlainTextEdit::WidgetWidth},
        {1, Qt::ScrollBarAlwaysOn, Qt::ScrollBarAlwaysOff, QPlainTextEdit::NoWrap},
        {2, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOn, QPlainTextEdit::WidgetWidth},
        {3, Qt::ScrollBarAlwaysOn, Qt::ScrollBarAlwaysOn, QPlainTextEdit::NoWrap},
    };
    for (const Case& c : cases) {
        f.notes.SetScrollBars(c.bars);
        EXPECT_EQ(x.notes->horizontalScrollBarPolicy(), c.h) << c.bars;
        EXPECT_EQ(x.notes->verticalScrollBarPolicy(), c.v) << c.bars;
        EXPECT_EQ(x.notes->lineWrapMode(), c.wrap) << c.bars;
    }
    f.notes.SetText("Notes for selected data set");
    // Locked makes the widget read-only. The x and y presses still reach OnKeyPress, but nothing
    // changes the text on either side; the test counts only those two presses.
    f.notes.SetLocked(true);
    EXPECT_TRUE(x.notes->isReadOnly());
    x.notes->setFocus();
    int keys = 0;
    f.notes.OnKeyPress = [&](int&) { ++keys; };
    QTest::keyClicks(x.notes, "xy");
    QTest::keyClick(x.notes, Qt::Key_Delete);
    EXPECT_EQ(f.notes.Text(), "Notes for selected data set");
    EXPECT_EQ(x.notes->toPlainText(), "Notes for selected data set");
    EXPECT_EQ(keys, 2) << "the key events still fire";
    // Selecting with the keyboard still works on a read-only box.
    x.notes->moveCursor(QTextCursor::Start);
    // Shift+Right from the start selects N, which is one byte.
    QTest::keyClick(x.notes, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(f.notes.SelLength(), 1);

    // A locked one-line box is read-only too; its text may be centred.
    f.text.SetLocked(true);
    EXPECT_TRUE(x.text->isReadOnly());
    // Alignment 2 is centred and 1 is right-aligned, checked on the horizontal bits only.
    f.text.SetAlignment(2);
    EXPECT_EQ(x.text->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    f.text.SetAlignment(1);
    EXPECT_EQ(x.text->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
}

using ButtonKeys = Gui;

TEST_F(ButtonKeys, EnterAndEscPressTheDefaultAndCancelButtonsOnAnyWindow) {
    for (bool dialog : {false, true}) {
        events.clear();
        PiecesForm f;
        PiecesWidgets x(f, dialog);
        f.ok.SetDefault(true);
        f.cancel.SetCancel(true);
        // With this rule, a plain Enter in the notes presses the default button and Shift+Enter
        // breaks the line. The trace is: Enter in the text box gives ok, Esc gives cancel, Enter
        // in the notes gives ok, Shift+Enter adds CR LF, and Enter on the focused Cancel button
        // gives cancel.
        f.notes.SetEnterRule(EnterKey::DefaultButton);
        f.ok.OnClick = Rec("ok");
        f.cancel.OnClick = Rec("cancel");
        f.Show();
        ShowActive(x.window);
        x.text->setFocus();
        QTest::keyClick(x.text, Qt::Key_Return);
        QTest::keyClick(x.text, Qt::Key_Escape);
        x.notes->setFocus();
        QTest::keyClick(x.notes, Qt::Key_Return);
        QTest::keyClick(x.notes, Qt::Key_Return, Qt::ShiftModifier);
        EXPECT_EQ(f.notes.Text(), "\r\n") << dialog;
        x.cancel->setFocus();
        QTest::keyClick(x.cancel, Qt::Key_Return); // a focused button takes Enter itself
        EXPECT_EQ(events, (std::vector<std::string>{"ok", "cancel", "ok", "cancel"})) << dialog;

        // Without a Cancel button Esc does nothing, and a dialog window stays
        // (the key reaches the window from a button, which lets it through).
        f.cancel.SetCancel(false);
        events.clear();
        x.ok->setFocus();
        // Esc is sent from a focused button. A QDialog left to itself would close on Esc, so the
        // test checks that the window and the form both stay visible.
        QTest::keyClick(x.ok, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_TRUE(events.empty()) << dialog;
        EXPECT_TRUE(x.window->isVisible()) << dialog;
        EXPECT_TRUE(f.Visible()) << dialog;
        // The form is unloaded while its widgets exist; the widgets and then the form are
        // destroyed at the end of each pass.
        f.Unload();
    }
}

using Fonts = Gui;

TEST_F(Fonts, ControlsShowTheirFontAndTheRestTheirWindows) {
    PiecesForm f;
    PiecesWidgets x(f);
    f.Show();
    ShowActive(x.window);
    const QFont plain = x.text->font();
    f.text.SetFontBold(true);
    f.text.SetFontSize(14);
    EXPECT_TRUE(x.text->font().bold());
    EXPECT_EQ(x.text->font().pointSizeF(), 14);
    EXPECT_EQ(x.text->font().family(), plain.family()) << "no name: the window's family";
    // The bold width is measured so that the narrower plain width after the reset shows the bold
    // really went.
    const int boldWidth = x.text->fontMetrics().horizontalAdvance("0.00 V");
    f.text.SetFontBold(false);
    // Size 0 gives back the window's point size.
    f.text.SetFontSize(0);
    EXPECT_FALSE(x.text->font().bold());
    EXPECT_EQ(x.text->font().pointSizeF(), plain.pointSizeF());
    EXPECT_LT(x.text->fontMetrics().horizontalAdvance("0.00 V"), boldWidth);

    // The window's font reaches the controls that name none.
    f.SetFontSize(11);
    f.SetFontBold(true);
    EXPECT_EQ(x.list->font().pointSizeF(), 11);
    EXPECT_TRUE(x.list->font().bold());
}

using Drawing = Gui;

TEST_F(Drawing, LinesDrawTheirPenAndZOrderRestacksOverlappingControls) {
    Form f("ScopePanel");
    f.MoveForm(0, 0, 3000, 3000);
    Line top("Line1", 0);
    top.SetParent(&f);
    Label back("lblBack"), front("lblFront");
    back.SetParent(&f);
    front.SetParent(&f);
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette p = window.palette();
    p.setColor(QPalette::Window, Qt::white);
    window.setPalette(p);
    auto* backLabel = new QLabel(&window);
    auto* frontLabel = new QLabel(&window);
    fq::Bind(back, backLabel);
    fq::Bind(front, frontLabel);
    QWidget* lineWidget = fq::MakeLineWidget(top, &window);
    fq::Bind(f, &window);
    // Colours are read with red in the low byte: 0x0000FF paints (255, 0, 0).
    back.SetBackColor(0x0000FF);  // red
    front.SetBackColor(0xFF0000); // blue
    back.Move(1500, 1500, 900, 900);
    front.Move(1800, 1800, 900, 900);
    top.SetBorderWidth(3);
    top.SetBorderColor(0x00FF00);
    // 150 twips is row 10. 2985 is 3000 less one pixel, so the line ends on the last column.
    top.SetPoints(0, 150, 2985, 150); // 10 pixels down, across the width
    f.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The line widget lets mouse events through to the controls under it.
    EXPECT_TRUE(lineWidget->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The window is grabbed again on each call, so every read sees the repaint after the last
    // change.
    auto pixel = [&](int x, int y) { return window.grab().toImage().pixelColor(x, y); };

    // A pen 3 pixels wide on row 10 covers rows 9 to 11; row 13 stays white.
    EXPECT_EQ(pixel(100, 10), QColor(0, 255, 0));
    EXPECT_EQ(pixel(100, 9), QColor(0, 255, 0)) << "the pen is three pixels, centred";
    EXPECT_EQ(pixel(100, 11), QColor(0, 255, 0));
    EXPECT_EQ(pixel(100, 13), QColor(255, 255, 255));
    top.SetPoints(1500, 0, 0, 1500); // a slanting line, drawn by the pen
    // In pixels the new line runs from (100, 0) to (0, 100), so it passes through (50, 50).
    EXPECT_EQ(pixel(50, 50), QColor(0, 255, 0));
    EXPECT_EQ(pixel(100, 10), QColor(255, 255, 255));
    top.SetVisible(false);
    EXPECT_EQ(pixel(50, 50), QColor(255, 255, 255));

    // The overlap (130, 130) shows the control in front.
    EXPECT_EQ(pixel(130, 130), QColor(0, 0, 255));
    back.ZOrder(0);
    EXPECT_EQ(pixel(130, 130), QColor(255, 0, 0));
    back.ZOrder(1);
    EXPECT_EQ(pixel(130, 130), QColor(0, 0, 255));
    f.Unload();
}

TEST_F(Drawing, LabelsInsideAPictureBoxAreItsWidgetsChildren) {
    Form f("ScopePanel");
    f.MoveForm(0, 0, 6000, 4500);
    PictureBox readout("Readout");
    readout.SetParent(&f);
    readout.SetBackColor(kBlack);
    readout.Move(300, 300, 4500, 1500);
    Label value("MeasDispText", 0);
    value.SetParent(&readout);
    value.Move(150, 150, 1500, 300);
    QWidget window;
    QWidget* picture = fq::MakePictureWidget(readout, &window);
    auto* label = new QLabel(picture);
    fq::Bind(value, label);
    fq::Bind(f, &window);
    value.SetCaption("1.25 V");
    f.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The label's 150 twips is 10 pixels from the picture box's corner. The box itself is 20
    // pixels into the window, so the label's corner is 30 pixels in.
    EXPECT_EQ(label->geometry(), QRect(10, 10, 100, 20)) << "placed within the picture box";
    EXPECT_EQ(label->mapTo(&window, QPoint(0, 0)), QPoint(30, 30));
    EXPECT_TRUE(label->isVisible());
    readout.SetVisible(false);
    EXPECT_FALSE(label->isVisible());
    // Hiding the picture box hides the label's widget, and the label reports that it is not shown.
    EXPECT_FALSE(value.IsShown());
    readout.SetVisible(true);
    EXPECT_TRUE(label->isVisible());
    readout.SetEnabled(false);
    EXPECT_FALSE(label->isEnabled());
    f.Unload();
}

using Centring = Gui;

TEST_F(Centring, ADialogCentredOverTheMainWindowLandsOverItsWindow) {
    Form main("ScopePanel");
    Form dialog("fmConfigZembra");
    QWidget mainWindow;
    QWidget dialogWindow;
    fq::Bind(main, &mainWindow);
    fq::Bind(dialog, &dialogWindow);
    main.MoveForm(1500, 1500, 6000, 4500);
    main.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    // The user moves the main window: the form follows its window (its
    // frame's place, as Left and Top say).
    mainWindow.move(200, 150);
    QCoreApplication::processEvents();
    // After the user's move, Left follows the frame's new place, which is what Centre works from.
    ASSERT_EQ(main.Left(), fq::PixelsToTwips(mainWindow.pos().x()));
    dialog.Move(0, 0, 3000, 1500);
    dialog.Centre(main);
    dialog.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialogWindow));
    // Centring uses the main form's followed place, so the two windows' centres meet.
    EXPECT_EQ(dialogWindow.geometry().center(), mainWindow.geometry().center());
    dialog.Unload();
    main.Unload();
}

TEST_F(Drawing, ScreenshotOfTheWindowPieces) {
    // A notes-like dialog: a framed multi-line box with both scroll bars, a
    // bold value box, frame lines and a black readout pane with a label.
    Form f("frmPiecesShot");
    f.MoveForm(0, 0, 6000, 3600);
    MultiLineTextBox notes("NewNotes");
    TextBox value("UserTbRate");
    PictureBox readout("Readout");
    Label inside("MeasDispText", 0);
    ControlArray<Line> frame("Line1");
    for (Control* c : std::initializer_list<Control*>{&notes, &value, &readout}) c->SetParent(&f);
    inside.SetParent(&readout);
    QWidget window;
    auto* notesWidget = new QPlainTextEdit(&window);
    auto* valueWidget = new QLineEdit(&window);
    QWidget* readoutWidget = fq::MakePictureWidget(readout, &window);
    auto* insideWidget = new QLabel(readoutWidget);
    fq::Bind(notes, notesWidget);
    fq::Bind(value, valueWidget);
    fq::Bind(inside, insideWidget);
    // The form is 400 x 240 pixels. Ending one pixel (15 twips) short puts the right and bottom
    // lines on column 399 and row 239.
    const int w = 6000 - 15, h = 3600 - 15;
    const int ends[4][4] = {{0, 0, w, 0}, {0, 0, 0, h}, {0, h, w, h}, {w, 0, w, h}};
    for (int i = 0; i < 4; ++i) {
        Line& line = frame.Load(i);
        line.SetParent(&f);
        line.SetBorderWidth(3);
        line.SetPoints(ends[i][0], ends[i][1], ends[i][2], ends[i][3]);
        // The returned widget is a child of the window, which owns it, so it is not kept.
        fq::MakeLineWidget(line, &window);
    }
    fq::Bind(f, &window);
    notes.Move(300, 300, 3300, 1800);
    notes.SetScrollBars(3);
    notes.SetText("Use <Shift><Enter> for new line\r\nsecond line of the notes\r\nthird");
    value.Move(3900, 300, 1800, 375);
    value.SetBackColor(kBlack);
    value.SetForeColor(kGreen);
    value.SetFontBold(true);
    value.SetAlignment(2);
    value.SetText("3 ms");
    readout.Move(300, 2400, 5400, 900);
    readout.SetBackColor(kBlack);
    readout.SetForeColor(kGreen);
    inside.Move(150, 150, 3000, 300);
    inside.SetBackColor(kBlack);
    inside.SetForeColor(kGreen);
    inside.SetCaption("Vpp 1.20 V");
    f.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    const QImage shot = window.grab().toImage();
    // Each frame line: three pixels centred on the window's edge, two of them inside.
    for (const QPoint& at : {QPoint(0, 100), QPoint(1, 100), QPoint(398, 100), QPoint(399, 100), QPoint(100, 0),
                             QPoint(100, 1), QPoint(100, 238), QPoint(100, 239)})
        EXPECT_EQ(shot.pixelColor(at), QColor(0, 0, 0)) << at.x() << "," << at.y();
    EXPECT_NE(shot.pixelColor(2, 100), QColor(0, 0, 0));
    EXPECT_NE(shot.pixelColor(100, 2), QColor(0, 0, 0));
    // mkpath creates the folder when it is missing and succeeds when it already exists.
    QDir().mkpath(ZFORMS_SCREENSHOT_DIR);
    ASSERT_TRUE(shot.save(QString(ZFORMS_SCREENSHOT_DIR) + "/forms_window_pieces.png", "PNG"));
    f.Unload();
}

using WhatsThisPopup = Gui;

TEST_F(WhatsThisPopup, RightPressAndShiftF1ShowTheTopicByThePointer) {
    HelpFolder folder;
    Services::SetHelp(fq::MakeQtHelp());
    Application::Instance().SetHelpFile(folder.file);
    PiecesForm f;
    PiecesWidgets x(f);
    // This turns on help by right-press; both controls point at topic 3008.
    f.SetWhatsThisHelp(true);
    f.ok.SetWhatsThisHelpID(3008);
    f.text.SetWhatsThisHelpID(3008);
    int downs = 0;
    f.ok.OnMouseDown = [&](int, int, int, int) { ++downs; };
    f.Show();
    ShowActive(x.window);

    // The right-press shows the topic and must not reach OnMouseDown.
    QTest::mouseClick(x.ok, Qt::RightButton);
    QCoreApplication::processEvents();
    QWidget* popup = HelpPopup();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(static_cast<QLabel*>(popup)->text().contains("Calculator keypad"));
    EXPECT_EQ(downs, 0) << "the press showed the topic and went no further";
    QTest::mouseClick(popup, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(HelpPopup()) << "a click closes it";

    x.text->setFocus();
    QCoreApplication::processEvents();
    f.text.OnLostFocus = Rec("text lost");
    // Shift+F1 shows the topic of the control that has the focus.
    QTest::keyClick(x.text, Qt::Key_F1, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    popup = HelpPopup();
    ASSERT_TRUE(popup);
    // The key that closes the pop-up must not reach the text box, and the pop-up must never take
    // the focus.
    QTest::keyClick(popup, Qt::Key_A);
    QCoreApplication::processEvents();
    EXPECT_FALSE(HelpPopup()) << "a key closes it";
    EXPECT_TRUE(events.empty()) << "the pop-up took no focus from the form: " << events.front();
    EXPECT_EQ(f.text.Text(), "") << "the closing key typed nothing";

    // The mode, once: the click on a button shows its topic and presses nothing.
    int clicks = 0;
    f.ok.OnClick = [&] { ++clicks; };
    // The mode lasts for one click. That click shows the topic instead of pressing the button and
    // puts back the normal cursor.
    f.WhatsThisMode();
    EXPECT_EQ(x.window->cursor().shape(), Qt::WhatsThisCursor);
    QTest::mouseClick(x.ok, Qt::LeftButton);
    QCoreApplication::processEvents();
    popup = HelpPopup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(clicks, 0);
    EXPECT_NE(x.window->cursor().shape(), Qt::WhatsThisCursor);
    QTest::keyClick(popup, Qt::Key_Escape);
    QCoreApplication::processEvents();
    QTest::mouseClick(x.ok, Qt::LeftButton);
    EXPECT_EQ(clicks, 1) << "the next click is an ordinary one";
    EXPECT_FALSE(HelpPopup());
    events.clear();

    x.text->setFocus();
    QCoreApplication::processEvents();
    // Id 4444 is not in the context list, so asking for help beeps and shows no pop-up.
    f.text.SetWhatsThisHelpID(4444); // no such topic: a beep, no pop-up
    const int beeps = App().Loop().Beeps();
    QTest::keyClick(x.text, Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_FALSE(HelpPopup());
    EXPECT_EQ(App().Loop().Beeps(), beeps + 1);
    f.Unload();
}

} // namespace
