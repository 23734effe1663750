// The tab control and the editable combo box bound to Qt widgets and driven
// with mouse and keys, a page laid out in dialog units of a measured font,
// the file dialog's Help button, and the main loop's wait told apart from a
// toolkit modal loop, on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "gui_app.h"
#include "zembra/forms/keys.h"
#include "zembra/forms/main_loop.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/qt/qt_forms_extra.h"
#include "zembra/testsupport/temp_home.h"

using namespace zembra::forms;
namespace fq = zembra::forms::qt;

namespace {

using guitest::App;

// Each test in this fixture starts with the Application instance reset, pointed at the shared test
// loop, and with no queued main-loop work. The destructor unloads every form first. It then
// processes the events that the unload queued, and only after that resets the state again, so the
// next test inherits no forms, no pending work and no stray event loop.
struct Gui : ::testing::Test {
    Gui() {
        // Called only for its effect, with its result unused, so the shared test application
        // exists before anything touches the Application instance or makes a widget.
        App();
        Application::Instance().Reset();
        Application::Instance().SetEventLoop(&App().Loop());
        MainLoopWork::Reset();
    }
    ~Gui() override {
        Application::Instance().UnloadAll();
        QCoreApplication::processEvents();
        MainLoopWork::Reset();
        Application::Instance().Reset();
        Application::Instance().SetEventLoop(&App().Loop());
    }
    // Handler calls are recorded here in the order they happen. Tests compare the whole vector, so
    // a missing, extra or reordered event fails.
    std::vector<std::string> log;
};

// Runs fn on the modal dialog of type T once it is up (or closes whatever is
// modal after two seconds, so a test cannot hang).
template <class T, class F>
void WhenModal(F fn) {
    // The timer has no parent. Both exit branches stop it and call deleteLater, so it goes away
    // whether the dialog appeared or not.
    auto* poll = new QTimer();
    const auto start = std::chrono::steady_clock::now();
    // The count lives on the heap because the lambda is copied into the connection and is not
    // mutable. A plain captured int could not be incremented across ticks.
    auto seen = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, fn, start, seen] {
        auto* d = qobject_cast<T*>(QApplication::activeModalWidget());
        // The count goes up only on ticks where a visible T is modal. The first sighting makes it
        // 1 and the next tick makes it 2, so fn waits at least one 10 ms period after the dialog
        // first shows.
        if (d && d->isVisible() && ++*seen >= 2) {
            poll->stop();
            poll->deleteLater();
            // Queued rather than called directly, so fn runs from the dialog's own event loop
            // after this timer slot has returned.
            QMetaObject::invokeMethod(
                d, [d, fn] { fn(d); }, Qt::QueuedConnection);
        } else if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) {
            poll->stop();
            poll->deleteLater();
            // On this branch fn is never called, so flags that fn would set keep their initial
            // values and the test fails rather than hangs.
            if (QWidget* any = QApplication::activeModalWidget()) any->close();
        }
    });
    // Started before the caller opens the dialog. The ticks are then delivered by the dialog's
    // modal loop while Ask or exec blocks.
    poll->start(10);
}

// A form with a two-tab control (a text box on the first tab, a button on
// the second) and an editable combo box below it; the menu, when given, is
// made before the window is bound.
struct PagedWindow {
    // All of the logical controls are set up first: parents, tabs, placement and items. Widgets
    // are bound afterwards, so each Bind sees state that already exists. When makeMenu is given,
    // it runs before the form is bound with a menu bar, which lets the menu's QActions be found
    // right after construction.
    explicit PagedWindow(const std::function<void(Form&)>& makeMenu = {})
        : form("dlgPages"), tabs("tabPages"), driver("txtDriver"), browse("cmdBrowse"), combo("combInstrumentName") {
        form.SetCaption("Pages");
        tabs.SetParent(&form);
        combo.SetParent(&form);
        tabs.AddTab("&General");
        tabs.AddTab("&Device");
        tabs.PlaceOnTab(driver, 0);
        tabs.PlaceOnTab(browse, 1);
        browse.SetCaption("Browse...");
        // 15 twips a pixel (the offscreen screen's 96 dpi).
        form.MoveForm(0, 0, 400 * 15, 300 * 15);
        // Tab control at 10,10 with a size of 300 x 150 pixels, which the click test checks
        // against the QTabWidget's geometry.
        tabs.Move(10 * 15, 10 * 15, 300 * 15, 150 * 15);
        driver.Move(10 * 15, 10 * 15, 150 * 15, 25 * 15);
        browse.Move(10 * 15, 50 * 15, 100 * 15, 25 * 15);
        combo.Move(10 * 15, 200 * 15, 200 * 15, 25 * 15);
        for (const char* name : {"Bench", "Field", "Unnamed"}) combo.AddItem(name);

        // Owned by PagedWindow through a raw pointer. Every other widget is its child and is
        // deleted with it in the destructor.
        window = new QWidget();
        if (makeMenu) {
            makeMenu(form);
            fq::Bind(form, window, new QMenuBar(window));
        } else {
            fq::Bind(form, window);
        }
        tabWidget = new QTabWidget(window);
        fq::Bind(tabs, tabWidget);
        // The line edit is parented to page 0 and the button to page 1, so Qt hides a page's
        // widget along with its page. widget(0) relies on Bind(tabs, ...) having made the pages
        // from the two AddTab calls.
        driverEdit = new QLineEdit(tabWidget->widget(0));
        fq::Bind(driver, driverEdit);
        browseButton = new QPushButton(tabWidget->widget(1));
        fq::Bind(browse, browseButton);
        comboWidget = new QComboBox(window);
        fq::Bind(combo, comboWidget);
    }
    // The form is unloaded while its bound widgets still exist, then the window is deleted
    // together with all its children.
    ~PagedWindow() {
        form.Unload();
        delete window;
    }
    // After exposure the window is made active and pending events are processed, so focus and key
    // events sent later reach the focused widget.
    void Show() {
        form.Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::setActiveWindow(window);
        QCoreApplication::processEvents();
    }
    Form form;
    TabControl tabs;
    TextBox driver;
    CommandButton browse;
    ComboEdit combo;
    QWidget* window = nullptr;
    QTabWidget* tabWidget = nullptr;
    QLineEdit* driverEdit = nullptr;
    QPushButton* browseButton = nullptr;
    QComboBox* comboWidget = nullptr;
};

// ---- Tab control -----------------------------------------------------------

using TabWidgets = Gui;

// Expected log: the mouse click on tab 1 gives "click 1", and the SetTab(0) call from code gives
// "click 0". The click on the disabled tab and the right click add nothing.
TEST_F(TabWidgets, ClickingATabSelectsItAndShowsOnlyItsControls) {
    PagedWindow w;
    w.tabs.OnClick = [&] { log.push_back("click " + std::to_string(w.tabs.Tab())); };
    w.Show();
    ASSERT_EQ(w.tabWidget->count(), 2);
    EXPECT_EQ(w.tabWidget->tabText(1), "&Device");
    EXPECT_EQ(w.tabWidget->geometry(), QRect(10, 10, 300, 150));
    EXPECT_TRUE(w.driverEdit->isVisible());
    EXPECT_FALSE(w.browseButton->isVisible());
    QTabBar* bar = w.tabWidget->tabBar();
    // Tab 1's rectangle centre is used so the click lands on that tab whatever the style's tab
    // widths are.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(w.tabs.Tab(), 1);
    EXPECT_FALSE(w.driverEdit->isVisible());
    EXPECT_TRUE(w.browseButton->isVisible());
    EXPECT_EQ(w.browseButton->geometry(), QRect(10, 50, 100, 25)) << "placed on its page in twips";
    EXPECT_EQ(w.form.ActiveControl(), &w.tabs) << "a click on a tab gives the control the focus";
    // Code selects, and a tab it disables cannot be clicked.
    w.tabs.SetTab(0);
    EXPECT_EQ(w.tabWidget->currentIndex(), 0);
    EXPECT_TRUE(w.driverEdit->isVisible());
    w.tabs.SetTabEnabled(1, false);
    EXPECT_FALSE(w.tabWidget->isTabEnabled(1));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(w.tabs.Tab(), 0);
    // A right click is the control's MouseDown and selects nothing.
    w.tabs.SetTabEnabled(1, true);
    int rightPresses = 0;
    // Only right-button presses are counted, so a left press routed here by mistake does not reach
    // 1.
    w.tabs.OnMouseDown = [&](int button, int, int, int) { rightPresses += button == kRightButton; };
    QTest::mouseClick(bar, Qt::RightButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(rightPresses, 1);
    EXPECT_EQ(w.tabs.Tab(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"click 1", "click 0"}));
}

// SetTab(1) hides page 0 while driverEdit holds the focus, so the focus has to move to the tab
// bar.
TEST_F(TabWidgets, TheFocusOnAPageBeingHiddenMovesToTheTabs) {
    PagedWindow w;
    w.Show();
    w.driver.SetFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.driverEdit->hasFocus());
    w.driver.OnLostFocus = [&] { log.push_back("driver lost"); };
    w.tabs.OnGotFocus = [&] { log.push_back("tabs got"); };
    w.tabs.SetTab(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.form.ActiveControl(), &w.tabs);
    EXPECT_TRUE(w.tabWidget->tabBar()->hasFocus());
    // Exactly two entries. A duplicate would mean Qt's own focus events also fired the handlers.
    EXPECT_EQ(log, (std::vector<std::string>{"driver lost", "tabs got"})) << "once each, no echo from the widgets";
}

// ---- Editable combo box ----------------------------------------------------

using ComboWidgets = Gui;

// With the limit of 6 set before Show, typing "Lab 12345" (9 characters) keeps "Lab 12". Each of
// the 6 accepted characters fires one Change, and the 3 refused ones fire none. OnKeyPress logs
// only code 13, so the log holds 6 entries before Enter.
TEST_F(ComboWidgets, TypingReachesTheControlWithinItsLimitAndEnterInsertsNothing) {
    PagedWindow w;
    w.combo.OnChange = [&] { log.push_back("Change " + w.combo.Text()); };
    w.combo.OnKeyPress = [&](int& ascii) {
        if (ascii == 13) log.push_back("Enter " + w.combo.Text());
    };
    w.combo.SetMaxLength(6);
    w.Show();
    EXPECT_TRUE(w.comboWidget->isEditable());
    w.combo.SetFocus();
    QCoreApplication::processEvents();
    QTest::keyClicks(w.comboWidget, "Lab 12345");
    EXPECT_EQ(w.combo.Text(), "Lab 12");
    EXPECT_EQ(w.comboWidget->lineEdit()->text(), "Lab 12");
    EXPECT_EQ(log.size(), 6u);
    // Enter logs its KeyPress. QComboBox does not insert the text, so there are still 3 items, and
    // ListIndex stays -1 because "Lab 12" matches no entry.
    QTest::keyClick(w.comboWidget, Qt::Key_Return);
    EXPECT_EQ(log.back(), "Enter Lab 12");
    EXPECT_EQ(w.comboWidget->count(), 3) << "Enter adds no entry of its own";
    EXPECT_EQ(w.combo.ListCount(), 3);
    EXPECT_EQ(w.combo.ListIndex(), -1);
    // A press on the field is the control's MouseDown, in the combo's own
    // coordinates.
    std::vector<int> presses;
    w.combo.OnMouseDown = [&](int button, int, int x, int) { presses.insert(presses.end(), {button, x}); };
    QLineEdit* field = w.comboWidget->lineEdit();
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(5, 5));
    // The expected x is the press point mapped from the line edit into the combo's coordinates,
    // then converted to twips. For example, if the field starts 3 px in, the point becomes 8 px,
    // which is 120 twips at 15 twips a pixel.
    EXPECT_EQ(presses,
              (std::vector<int>{kLeftButton, fq::PixelsToTwips(field->mapTo(w.comboWidget, QPoint(5, 5)).x())}));
    // Typing an entry's name does not complete it.
    w.combo.SetText("");
    // "Fi" is the start of "Field", yet the field keeps exactly "Fi".
    QTest::keyClicks(w.comboWidget, "Fi");
    EXPECT_EQ(w.comboWidget->lineEdit()->text(), "Fi");
}

// Expected log: Down picks entry 0, giving "Click Bench". SetListIndex(2) gives "Click Unnamed".
// SetList(2, "Lab") renames the entry only and fires nothing. SetText("Field") gives "Change
// Field" and selects index 1, because the text matches that entry.
TEST_F(ComboWidgets, ChoicesFromTheListAndFromCodeShowAndClick) {
    PagedWindow w;
    w.combo.OnClick = [&] { log.push_back("Click " + w.combo.Text()); };
    w.combo.OnChange = [&] { log.push_back("Change " + w.combo.Text()); };
    w.Show();
    w.combo.SetFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(w.comboWidget, Qt::Key_Down);
    EXPECT_EQ(w.combo.ListIndex(), 0);
    EXPECT_EQ(w.combo.Text(), "Bench");
    w.combo.SetListIndex(2);
    EXPECT_EQ(w.comboWidget->currentIndex(), 2);
    EXPECT_EQ(w.comboWidget->lineEdit()->text(), "Unnamed");
    w.combo.SetList(2, "Lab");
    EXPECT_EQ(w.comboWidget->itemText(2), "Lab");
    EXPECT_EQ(w.comboWidget->lineEdit()->text(), "Unnamed") << "the field keeps its own text";
    w.combo.SetText("Field");
    EXPECT_EQ(w.comboWidget->lineEdit()->text(), "Field");
    EXPECT_EQ(w.comboWidget->currentIndex(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"Click Bench", "Click Unnamed", "Change Field"}));
}

TEST_F(ComboWidgets, AHandlerChangingTheCharacterTypesItsOwn) {
    PagedWindow w;
    // The handler edits the character through its reference. 'd' (100) minus 32 gives 'D' (68),
    // and '*' set to 0 is typed as nothing, so "de*mo" becomes "DEMO".
    w.combo.OnKeyPress = [&](int& ascii) {
        if (ascii >= 'a' && ascii <= 'z') ascii -= 32;
        if (ascii == '*') ascii = 0;
    };
    w.Show();
    w.combo.SetFocus();
    QCoreApplication::processEvents();
    QTest::keyClicks(w.comboWidget, "de*mo");
    EXPECT_EQ(w.combo.Text(), "DEMO");
    EXPECT_EQ(w.comboWidget->lineEdit()->text(), "DEMO");
}

// ---- Shortcuts through the widgets -----------------------------------------

using ShortcutKeys = Gui;

TEST_F(ShortcutKeys, F12ChoosesAnItemItsMenuEnablesWithoutOpeningTheMenu) {
    // The menu is built inside the constructor, before the form is bound, so the binding has a
    // QAction for each item.
    PagedWindow w([&](Form& form) {
        MenuItem& file = form.Menu().Add("mnuFile", "&File");
        MenuItem& saveAs = file.Add("SaveAsMenu", "Save &As...");
        // F1 plus 11 is F12, the key pressed below.
        saveAs.SetShortcut(keys::kF1 + 11);
        saveAs.SetEnabled(false);
        file.OnClick = [&saveAs] { saveAs.SetEnabled(true); };
        // Captures the fixture so the handler can write to log while the window's constructor is
        // still running.
        saveAs.OnClick = [this] { log.push_back("Save As"); };
    });
    auto* saveAsAction = w.window->findChild<QAction*>("SaveAsMenu");
    ASSERT_TRUE(saveAsAction);
    EXPECT_FALSE(saveAsAction->isEnabled());
    w.Show();
    w.driver.SetFocus();
    QCoreApplication::processEvents();
    // F12 is pressed while the focus is in the text box. The File item's OnClick rule runs without
    // the menu opening, it enables Save As, and then Save As fires.
    QTest::keyClick(w.driverEdit, Qt::Key_F12);
    EXPECT_EQ(log, (std::vector<std::string>{"Save As"}));
    EXPECT_EQ(w.driver.Text(), "") << "the key went to the menu, not the box";
    EXPECT_TRUE(saveAsAction->isEnabled()) << "the menu shows what its rule decided";
}

TEST_F(ShortcutKeys, ScreenshotOfTheTabsAndTheComboBox) {
    PagedWindow w;
    w.driver.SetText("kvdemo.dll");
    w.combo.SetListIndex(0);
    w.Show();
    w.tabs.SetTab(1);
    QCoreApplication::processEvents();
    const QImage shot = w.window->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // The directory comes from a build definition and may not exist yet. The file is read back
    // afterwards so a written but unreadable PNG also fails.
    QDir().mkpath(ZFORMS_SCREENSHOT_DIR);
    const QString file = QString(ZFORMS_SCREENSHOT_DIR) + "/forms_tabs.png";
    ASSERT_TRUE(shot.save(file, "PNG"));
    EXPECT_EQ(QImage(file).size(), shot.size());
}

// ---- Dialog units ----------------------------------------------------------

TEST(QtDialogUnits, MeasuredBaseUnitsGrowWithTheFontAndLayOutAPage) {
    // No fixture here, so the application is set up directly and the Application instance is reset
    // below before the form is made.
    App();
    QFont small = QApplication::font();
    small.setPixelSize(11);
    QFont large = small;
    large.setPixelSize(22);
    const DialogFont a = fq::MeasureDialogFont(small);
    const DialogFont b = fq::MeasureDialogFont(large);
    EXPECT_GE(a.averageCharWidth, 1);
    EXPECT_GT(b.averageCharWidth, a.averageCharWidth);
    EXPECT_GT(b.charHeight, a.charHeight);
    EXPECT_EQ(a.charHeight, QFontMetrics(small).height());
    const int letters = QFontMetrics(small).horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Half of the per-letter average, rounded. For example, if the 52 letters advance 312 px, then
    // 312 / 26 = 12, plus 1 gives 13, and 13 / 2 gives 6 in integer arithmetic.
    EXPECT_EQ(a.averageCharWidth, (letters / 26 + 1) / 2);

    // A button placed in dialog units lands on the pixels they give.
    Application::Instance().Reset();
    const DialogUnits du = fq::DialogUnitsFor(small);
    Form form("ppgGeneral");
    CommandButton browse("cmdBrowse");
    browse.SetParent(&form);
    // The button is placed before it is bound. Its widget gets the pixel rectangle at Bind, which
    // is computed with the same DialogUnits.
    du.Place(browse, DialogRect{45, 70, 50, 14});
    auto window = std::make_unique<QWidget>();
    auto* button = new QPushButton(window.get());
    fq::Bind(browse, button);
    const DialogRect px = du.ToPixels(DialogRect{45, 70, 50, 14});
    EXPECT_EQ(button->geometry(), QRect(px.x, px.y, px.width, px.height));
}

// ---- File dialog help ------------------------------------------------------

using FileDialogHelp = Gui;

TEST_F(FileDialogHelp, TheHelpButtonOpensTheTopicAndLeavesTheDialogOpen) {
    // The temporary home supplies the dialog's start directory, and ScriptedHelp records each help
    // request as "file context". The help service is cleared at the end so later tests do not see
    // it.
    zembra::testsupport::TempHome home;
    Services::SetHelp(std::make_unique<ScriptedHelp>());
    auto& help = dynamic_cast<ScriptedHelp&>(Services::Help());
    Application::Instance().SetHelpFile("Zembra.hlp");
    auto dialog = fq::MakeQtFileDialog();
    FileRequest request;
    request.initialDir = home.root().string();
    request.fileMustExist = false;
    request.helpContext = 80;
    bool hadButton = false;
    bool openAfterHelp = false;
    // Armed before Ask, because Ask blocks in the dialog's modal loop, and the polling timer is
    // serviced from inside that loop.
    WhenModal<QFileDialog>([&](QFileDialog* d) {
        auto* buttons = d->findChild<QDialogButtonBox*>();
        QPushButton* helpButton = buttons ? buttons->button(QDialogButtonBox::Help) : nullptr;
        hadButton = helpButton != nullptr;
        if (helpButton) helpButton->click();
        openAfterHelp = d->isVisible();
        d->reject();
    });
    // Ask returns false because the callback rejected the dialog after using its Help button.
    EXPECT_FALSE(dialog->Ask(request));
    EXPECT_TRUE(hadButton);
    EXPECT_TRUE(openAfterHelp);
    EXPECT_EQ(help.History(), (std::vector<std::string>{"Zembra.hlp 80"}));
    // Without a help context there is no Help button.
    request.helpContext = 0;
    WhenModal<QFileDialog>([&](QFileDialog* d) {
        auto* buttons = d->findChild<QDialogButtonBox*>();
        hadButton = buttons && buttons->button(QDialogButtonBox::Help);
        d->reject();
    });
    dialog->Ask(request);
    EXPECT_FALSE(hadButton);
    Services::SetHelp(nullptr);
}

// ---- The main loop's wait over Qt ------------------------------------------

using QtMainLoop = Gui;

// The zero timer fires inside MainLoopYield, where InMainLoopWait is true. A nested QEventLoop
// stands in for a native dialog: inside it InMainLoopWait is false and Run returns -1 without
// running the posted request. That request runs later, back in the main wait, which is why
// "request main" comes last.
TEST_F(QtMainLoop, AToolkitModalLoopInsideTheWaitIsNotTheMainWait) {
    Application& app = Application::Instance();
    QTimer::singleShot(0, [&] {
        log.push_back(std::string("wait ") + (InMainLoopWait() ? "main" : "other"));
        MainLoopWork::Post([&] { log.push_back(std::string("request ") + (InMainLoopWait() ? "main" : "other")); });
        // A native dialog's own loop, as a message box runs it.
        QEventLoop nested;
        QTimer::singleShot(0, &nested, [&] {
            log.push_back(std::string("nested ") + (InMainLoopWait() ? "main" : "other"));
            log.push_back("run " + std::to_string(MainLoopWork::Run()));
            nested.quit();
        });
        nested.exec();
    });
    // At most 20 yields of 100 ms each, so a missing entry fails after about 2 s instead of
    // waiting forever.
    for (int i = 0; i < 20 && log.size() < 4; ++i) app.MainLoopYield(std::chrono::milliseconds(100));
    EXPECT_EQ(log, (std::vector<std::string>{"wait main", "nested other", "run -1", "request main"}));
}

// The worker posts after 50 ms. If the post did not wake the wait, the 5000 ms yield would run to
// its end, and the 3000 ms bound would fail.
TEST_F(QtMainLoop, ARequestFromAnotherThreadWakesTheWait) {
    Application& app = Application::Instance();
    app.MainLoopYield(std::chrono::milliseconds(1));
    std::atomic<bool> ran{false};
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        MainLoopWork::Post([&] { ran = true; });
    });
    const auto start = std::chrono::steady_clock::now();
    app.MainLoopYield(std::chrono::milliseconds(5000));
    const auto waited = std::chrono::steady_clock::now() - start;
    other.join();
    // If the yield returned before running the posted work, one more short yield runs it before
    // ran is checked.
    if (!ran) app.MainLoopYield(std::chrono::milliseconds(1));
    EXPECT_TRUE(ran);
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
}

} // namespace
