// The Qt side on the offscreen platform: widgets bound to the example window
// driven with mouse, keys, focus and menus; the host-message queue woken from
// Qt's loop; an idle main loop that sleeps; the key translator; the desktop
// clipboard; the Qt services; and a screenshot of the example window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "example_window.h"
#include "gui_app.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/platform/clipboard.h"
#include "zembra/platform/messages.h"
#include "zembra/testsupport/temp_home.h"

using namespace zembra::forms;
namespace platform = zembra::platform;
namespace fq = zembra::forms::qt;

namespace {

using guitest::App;

// The example window's widgets, bound to its controls.
struct ExampleWidgets {
    // Every widget here, the dialog included, is created under window, so deleting window frees
    // them all.
    QWidget* window = nullptr;
    QMenuBar* menuBar = nullptr;
    QGroupBox* frame = nullptr;
    QPushButton* enable = nullptr;
    // Indexed by coupling number, not by grid column; Build fills it in the order 0, 2, 1.
    QPushButton* couple[3] = {};
    QComboBox* vdiv = nullptr;
    QScrollBar* scroll = nullptr;
    QLineEdit* text = nullptr;
    QWidget* dialog = nullptr;
    QPushButton* ok = nullptr;
};

// Creates the widgets, lays them out in a grid inside the group box, and binds each one to its
// control of w. The window is bound with its menu bar after its child controls, and the dialog's
// parts are bound before the dialog itself.
ExampleWidgets Build(example::ChannelWindow& w) {
    ExampleWidgets x;
    x.window = new QWidget();
    x.window->setObjectName("frmExample");
    auto* outer = new QVBoxLayout(x.window);
    x.menuBar = new QMenuBar(x.window);
    outer->setMenuBar(x.menuBar);
    x.frame = new QGroupBox(x.window);
    outer->addWidget(x.frame);
    auto* grid = new QGridLayout(x.frame);
    x.enable = new QPushButton(x.frame);
    grid->addWidget(x.enable, 0, 0);
    x.vdiv = new QComboBox(x.frame);
    grid->addWidget(x.vdiv, 0, 1, 1, 3);
    // Maps grid column k to a coupling: column 0 holds coupling 0, column 1 holds coupling 2, and
    // column 2 holds coupling 1.
    const int order[] = {0, 2, 1};
    for (int k = 0; k < 3; ++k) {
        x.couple[order[k]] = new QPushButton(x.frame);
        grid->addWidget(x.couple[order[k]], 1, 1 + k);
        fq::Bind(w.couple(order[k]), x.couple[order[k]]);
    }
    x.scroll = new QScrollBar(x.frame);
    grid->addWidget(x.scroll, 0, 4, 3, 1);
    x.text = new QLineEdit(x.frame);
    grid->addWidget(x.text, 2, 0, 1, 4);
    fq::Bind(w.frame, x.frame);
    fq::Bind(w.enable, x.enable);
    fq::Bind(w.vdiv, x.vdiv);
    fq::Bind(w.offsetScroll, x.scroll);
    fq::Bind(w.offsetText, x.text);
    // The menu bar is passed with the window, and the menu tests find the form's menu items
    // (mnuView, mnuReset and others) inside it.
    fq::Bind(w, x.window, x.menuBar);

    // Qt::Dialog with a parent makes a separate dialog window that is owned by, and deleted with,
    // x.window.
    x.dialog = new QWidget(x.window, Qt::Dialog);
    auto* dl = new QHBoxLayout(x.dialog);
    auto* label = new QLabel(x.dialog);
    x.ok = new QPushButton(x.dialog);
    auto* cancel = new QPushButton(x.dialog);
    dl->addWidget(label);
    dl->addWidget(x.ok);
    dl->addWidget(cancel);
    fq::Bind(w.dialog.text, label);
    fq::Bind(w.dialog.ok, x.ok);
    fq::Bind(w.dialog.cancel, cancel);
    fq::Bind(w.dialog, x.dialog);
    return x;
}

// Runs fn on the modal dialog of type T as soon as one is up (polling, since a
// dialog may take a moment to open); gives up after two seconds.
template <class T, class F>
void WhenModal(F fn) {
    // The timer has no parent. It is freed with deleteLater once it stops, on success or on
    // timeout.
    auto* poll = new QTimer();
    auto start = std::chrono::steady_clock::now();
    // The lambda is copied into the connection, so the count is kept in shared storage to last
    // across timer calls.
    auto seen = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, fn, start, seen] {
        // qobject_cast gives null when the modal widget is not a T, and polling then goes on.
        auto* d = qobject_cast<T*>(QApplication::activeModalWidget());
        // Seen on two polls in a row: the dialog has finished opening.
        if (d && d->isVisible() && ++*seen >= 2) {
            poll->stop();
            poll->deleteLater();
            // fn is queued rather than called here, so it runs from the dialog's own event loop
            // after this timer slot has returned.
            QMetaObject::invokeMethod(
                d, [d, fn] { fn(d); }, Qt::QueuedConnection);
        } else if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) {
            poll->stop();
            poll->deleteLater();
            // On timeout, any modal window that is up is closed so that the blocking call in the
            // test returns instead of hanging.
            if (QWidget* any = QApplication::activeModalWidget()) any->close();
        }
    });
    // The timer polls every 10 ms. Since the dialog must be seen twice, fn runs no sooner than
    // about 20 ms after it appears.
    poll->start(10);
}

struct Gui : guitest::FreshForms {};

// The window shown and active, ready for input.
struct ExampleFixture : Gui {
    // Build binds before Show so that showing the form shows the bound widgets. Activating the
    // window lets key clicks reach the focused widget.
    ExampleFixture() {
        x = Build(w);
        w.Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(x.window));
        QApplication::setActiveWindow(x.window);
        QCoreApplication::processEvents();
    }
    // The form is unloaded while its widgets still exist, and only then are the widgets deleted.
    // FreshForms' destructor then unloads anything left and resets the runtime.
    ~ExampleFixture() override {
        w.Unload();
        delete x.window;
    }
    example::ChannelWindow w;
    ExampleWidgets x;
};

using Bindings = ExampleFixture;

TEST_F(Bindings, WidgetsShowTheControlsStateAndCodeChangesReachThem) {
    EXPECT_EQ(x.window->windowTitle(), "Example");
    EXPECT_EQ(x.frame->title(), " Channel 1");
    EXPECT_EQ(x.vdiv->count(), 9);
    EXPECT_EQ(x.vdiv->currentIndex(), 6);
    EXPECT_EQ(x.text->text(), "0.00v");
    EXPECT_EQ(x.scroll->minimum(), -80);
    EXPECT_EQ(x.scroll->pageStep(), 10);
    EXPECT_EQ(x.enable->toolTip(), "Enable/disable channel");
    // 7200 twips at 15 twips a pixel is 480 pixels.
    EXPECT_EQ(x.window->width(), 7200 / 15);

    w.offsetScroll.SetValue(-30);
    EXPECT_EQ(x.scroll->value(), -30);
    // 81 is refused with a throw, and neither the bar nor the text changes.
    EXPECT_THROW(w.offsetScroll.SetValue(81), platform::AutomationError);
    EXPECT_EQ(x.scroll->value(), -30);
    // In this test and the typing test, a scroll value is minus ten times the volts shown: -30
    // shows "3 V", and typing -2 gives 20.
    EXPECT_EQ(x.text->text(), "3 V");

    // Hidden with its frame, a control keeps its own Visible.
    w.frame.SetVisible(false);
    // isVisible on a widget reflects its hidden parent, while Visible on the control reports only
    // its own flag.
    EXPECT_FALSE(x.text->isVisible());
    EXPECT_TRUE(w.offsetText.Visible());
    w.frame.SetVisible(true);
    EXPECT_TRUE(x.text->isVisible());
}

TEST_F(Bindings, MouseClicksOnRibbonsDeliverReleaseThenPress) {
    QTest::mouseClick(x.couple[2], Qt::LeftButton);
    QTest::mouseClick(x.couple[0], Qt::LeftButton);
    QTest::mouseClick(x.couple[0], Qt::LeftButton); // stays down: no event
    // The first click logs "couple 2 -1" then "couple 2 0", the second logs "couple 0 -1", and the
    // third, on a ribbon already down, logs nothing.
    EXPECT_EQ(w.settings.log, (std::vector<std::string>{"couple 2 -1", "couple 2 0", "couple 0 -1"}));
    EXPECT_TRUE(x.couple[0]->isChecked());
    EXPECT_FALSE(x.couple[2]->isChecked());
    EXPECT_FALSE(x.couple[1]->isChecked());
    QTest::mouseClick(x.enable, Qt::LeftButton);
    EXPECT_TRUE(w.settings.enabled);
    // Enabling the channel turns the text of the volts-per-division list green.
    EXPECT_EQ(x.vdiv->palette().color(QPalette::Text), QColor(0, 255, 0));
}

TEST_F(Bindings, TypingEnterAndFocusOutArriveSeparately) {
    x.text->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.offsetText.HasFocus());
    EXPECT_EQ(x.text->selectedText(), "0.00v") << "GotFocus selected the whole text";
    QTest::keyClicks(x.text, "-2");
    EXPECT_EQ(w.offsetText.Text(), "-2");
    w.settings.applyCount = 0;
    QTest::keyClick(x.text, Qt::Key_Return);
    // Return counts twice, once for KeyDown and once for KeyPress, so applyCount is cleared just
    // before the key.
    EXPECT_EQ(w.settings.applyCount, 2) << "KeyDown and KeyPress each apply";
    EXPECT_EQ(w.settings.offset, 20);
    EXPECT_EQ(x.text->text(), "-2 V");
    EXPECT_EQ(x.scroll->value(), 20);

    // setText clears the field without any keystroke events.
    x.text->setText("");
    QTest::keyClicks(x.text, "1");
    w.settings.applyCount = 0;
    x.vdiv->setFocus();
    QCoreApplication::processEvents();
    // Moving focus from the text to the list applies the typed 1, which gives an offset of -10.
    EXPECT_EQ(w.settings.applyCount, 1) << "focus out applies once";
    EXPECT_EQ(w.settings.offset, -10);
    EXPECT_EQ(w.vdiv.HasFocus(), true);

    // A key the list sees changes its entry, and its Click handler runs.
    QTest::keyClick(x.vdiv, Qt::Key_Down);
    // The Down key moves the list from entry 6 to entry 7, and the Click handler stores the new
    // index.
    EXPECT_EQ(w.vdiv.ListIndex(), 7);
    EXPECT_EQ(w.settings.vdivIndex, 7);
}

TEST_F(Bindings, ScrollBarArrowsChangeAndDraggingScrolls) {
    int scrolls = 0, changes = 0;
    w.offsetScroll.OnScroll = [&] {
        ++scrolls;
        w.ApplyOffset();
    };
    w.offsetScroll.OnChange = [&] {
        ++changes;
        w.ApplyOffset();
    };
    x.scroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    x.scroll->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // The arrow step adds 1 and the page step adds 10, so 0 becomes 11, with one Change for each.
    EXPECT_EQ(w.offsetScroll.Value(), 11);
    EXPECT_EQ(changes, 2);
    // While the slider is held down, each new position raises Scroll. Releasing it raises one
    // Change, which brings the count to 3.
    x.scroll->setSliderDown(true);
    x.scroll->setSliderPosition(40);
    x.scroll->setSliderPosition(50);
    x.scroll->setSliderDown(false);
    EXPECT_EQ(scrolls, 2);
    EXPECT_EQ(changes, 3);
    // The last drag position, 50, is the offset applied.
    EXPECT_EQ(w.settings.offset, 50);
}

TEST_F(Bindings, MenusOpenWithTheirEventAndChooseItems) {
    auto* view = x.menuBar->findChild<QAction*>("mnuView");
    // Menu items are found by object name, which is the name of the menu control.
    ASSERT_TRUE(view && view->menu());
    w.couple(0).SetValue(true);
    view->menu()->popup(QPoint(0, 0));
    // Draining events lets the menu's opening event run before the item's check is read.
    QCoreApplication::processEvents();
    auto* ac = x.menuBar->findChild<QAction*>("mnuAC");
    ASSERT_TRUE(ac);
    EXPECT_TRUE(ac->isChecked()) << "the opening handler set the check first";
    view->menu()->close();

    auto* reset = x.menuBar->findChild<QAction*>("mnuReset");
    ASSERT_TRUE(reset);
    // The shortcut is shown after a tab in the item's text.
    EXPECT_TRUE(reset->text().endsWith("\tCtrl+F12"));
    EXPECT_FALSE(reset->isCheckable()) << "an unchecked item shows no check box";
    w.offsetScroll.SetValue(30);
    reset->trigger();
    EXPECT_EQ(w.offsetScroll.Value(), 0);

    // The shortcut typed in a control goes to the menu, not the control.
    w.offsetScroll.SetValue(30);
    // Ctrl+F12 is sent to the line edit. The value returning to 0 shows that the Reset item ran.
    QTest::keyClick(x.text, Qt::Key_F12, Qt::ControlModifier);
    EXPECT_EQ(w.offsetScroll.Value(), 0);

    // About: a modal dialog; the click on OK inside it ends the modal show.
    QTimer::singleShot(50, [&] { QTest::mouseClick(x.ok, Qt::LeftButton); });
    x.menuBar->findChild<QAction*>("mnuAbout")->trigger();
    // The last log entry is written once the modal show has returned.
    EXPECT_EQ(w.settings.log.back(), "about closed 1");
    EXPECT_FALSE(x.dialog->isVisible());
}

TEST_F(Bindings, ScreenshotOfTheExampleWindow) {
    w.enable.SetValue(true);
    w.couple(1).SetValue(true);
    w.offsetScroll.SetValue(-25);
    QCoreApplication::processEvents();
    // grab renders the widget into a pixmap, so the offscreen platform needs no real screen.
    const QImage shot = x.window->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // The image width in device pixels is the logical width times the device pixel ratio.
    EXPECT_EQ(shot.width(), x.window->width() * shot.devicePixelRatio());
    // mkpath creates the screenshot directory if it is missing and leaves it alone if it exists.
    QDir().mkpath(ZFORMS_SCREENSHOT_DIR);
    const QString file = QString(ZFORMS_SCREENSHOT_DIR) + "/forms_example.png";
    ASSERT_TRUE(shot.save(file, "PNG"));
    // Reloading the file checks that what was written reads back as an image of the same size.
    QImage back(file);
    EXPECT_EQ(back.size(), shot.size());
}

TEST_F(Bindings, ClosingTheWindowUnloadsUnlessAHandlerCancels) {
    int cancel = 1;
    // The handler sets the cancel flag it receives by reference. A nonzero value keeps the form
    // loaded and the window open.
    w.OnUnload = [&](int& c) { c = cancel; };
    x.window->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.Loaded());
    EXPECT_TRUE(x.window->isVisible());
    cancel = 0;
    x.window->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.Loaded());
    EXPECT_FALSE(x.window->isVisible());
}

using Widgets = Gui;

TEST_F(Widgets, SpinArrowsRepeatWhileHeldAndPictureBoxPaints) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    SpinButton spin("TrigDelaySpin");
    // With a 40 ms delay and a 10 ms interval, a 150 ms hold gives the first step plus roughly
    // (150 - 40) / 10 repeats, well above the 3 required.
    spin.SetDelay(40);
    spin.SetInterval(10);
    int ups = 0;
    spin.OnSpinUp = [&] { ++ups; };
    QWidget* spinWidget = fq::MakeSpinWidget(spin, &window);
    PictureBox pic("TrigOptPic");
    pic.SetBackColor(kBlack);
    pic.SetForeColor(kGreen);
    int paints = 0;
    pic.OnPaint = [&] { ++paints; };
    pic.PrintCentred("Trigger");
    QWidget* picWidget = fq::MakePictureWidget(pic, &window);
    picWidget->setMinimumSize(120, 40);
    layout->addWidget(spinWidget);
    layout->addWidget(picWidget);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The spin widget takes no focus, so pressing its arrows does not move focus away from other
    // controls.
    EXPECT_EQ(spinWidget->focusPolicy(), Qt::NoFocus);
    auto* up = spinWidget->findChild<QWidget*>("up");
    ASSERT_TRUE(up);
    QTest::mousePress(up, Qt::LeftButton);
    QTest::qWait(150);
    QTest::mouseRelease(up, Qt::LeftButton);
    const int held = ups;
    EXPECT_GE(held, 3) << "the first step and repeats after the delay";
    QTest::qWait(50);
    EXPECT_EQ(ups, held) << "no repeat after the release";

    const QImage shot = picWidget->grab().toImage();
    EXPECT_GE(paints, 1);
    // Pixel 1,1 is corner background, away from the centred text, so it must be the black back
    // colour.
    EXPECT_EQ(shot.pixelColor(1, 1), QColor(0, 0, 0));
    bool green = false;
    for (int y = 0; y < shot.height() && !green; ++y)
        for (int xx = 0; xx < shot.width() && !green; ++xx) green = shot.pixelColor(xx, y).green() > 128;
    EXPECT_TRUE(green) << "the printed text is drawn in the fore colour";
}

using Loop = Gui;

TEST_F(Loop, MessagePostedFromAnotherThreadRunsOnTheGuiThread) {
    std::atomic<bool> ran{false};
    std::thread::id ranOn;
    // The procedure sees every message sent to this window; only WM_USER marks the run.
    const auto window = platform::CreateWindow([&](const platform::Message& m) -> std::intptr_t {
        if (m.id == platform::WM_USER) {
            // ran is atomic because the poll reads it. ranOn is read only after the loop has
            // ended, on this same thread.
            ranOn = std::this_thread::get_id();
            ran = true;
        }
        return 0;
    });
    std::thread other([&] {
        // The 30 ms sleep makes the post arrive after loop.exec has started.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        platform::PostMessage(window, platform::WM_USER);
    });
    // Qt's own loop, not the host pump: the wake hook must bring it in.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (ran) loop.quit();
    });
    poll.start(5);
    // A 3 second limit ends the loop even if the message never arrives; ran then stays false and
    // the check fails.
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
    // The thread is joined before DestroyWindow so that posting has finished before the window
    // goes away.
    other.join();
    platform::DestroyWindow(window);
    EXPECT_TRUE(ran);
    // The handler ran on the thread that runs the test, not on the thread that posted.
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// Returns the CPU time of the whole process, all threads included, in seconds from the POSIX
// process clock.
double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

TEST_F(Loop, IdleMainLoopYieldSleeps) {
    // Pending events are handled first so their work is not counted in the CPU measured.
    QCoreApplication::processEvents();
    const double cpu0 = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    int yields = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
        // Each yield may wait up to 200 ms. With nothing to do, one second holds about 5 yields;
        // at most 20 allows slack. Using less than 20 ms of CPU shows the loop waits rather than
        // spins.
        Application::Instance().MainLoopYield(std::chrono::milliseconds(200));
        ++yields;
    }
    const double used = CpuSeconds() - cpu0;
    EXPECT_LT(used, 0.020) << yields << " yields";
    EXPECT_LE(yields, 20) << "each yield waited";
}

TEST_F(Loop, TimersRunOnQtsClockAndDoEventsReturnsAtOnce) {
    Timer timer("tmr");
    int ticks = 0;
    timer.OnTimer = [&] { ++ticks; };
    // At a 20 ms interval, three ticks take about 60 ms. The loop gives up after 3 seconds.
    timer.SetInterval(20);
    const auto start = std::chrono::steady_clock::now();
    while (ticks < 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
        Application::Instance().MainLoopYield(std::chrono::milliseconds(500));
    EXPECT_GE(ticks, 3);
    timer.SetEnabled(false);
    const auto t0 = std::chrono::steady_clock::now();
    // With nothing pending, DoEvents must come back within 100 ms rather than wait.
    Application::Instance().DoEvents();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
}

TEST(KeyTranslator, QtKeysBecomeRuntimeCodes) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        int code;
        int shift;
    };
    // Each case gives a key, its modifiers, the code TranslateKey must return and the mask
    // TranslateShift must return. The keypad modifier changes the code for 5 but not for Enter,
    // which matches Return. An unknown key gives 0.
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, 65, 0},
        {Qt::Key_Z, Qt::ShiftModifier, 90, kShiftMask},
        {Qt::Key_5, Qt::NoModifier, 53, 0},
        {Qt::Key_5, Qt::KeypadModifier, 101, 0},
        {Qt::Key_Plus, Qt::KeypadModifier, 107, 0},
        {Qt::Key_Return, Qt::NoModifier, 13, 0},
        {Qt::Key_Enter, Qt::KeypadModifier, 13, 0},
        {Qt::Key_F1, Qt::ControlModifier | Qt::AltModifier, 112, kCtrlMask | kAltMask},
        {Qt::Key_F12, Qt::NoModifier, 123, 0},
        {Qt::Key_Escape, Qt::NoModifier, 27, 0},
        {Qt::Key_Left, Qt::NoModifier, 37, 0},
        {Qt::Key_Delete, Qt::NoModifier, 46, 0},
        {Qt::Key_Equal, Qt::NoModifier, 187, 0},
        {Qt::Key_Exclam, Qt::ShiftModifier, 49, kShiftMask},
        {Qt::Key_Backspace, Qt::NoModifier, 8, 0},
        {Qt::Key_unknown, Qt::NoModifier, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fq::TranslateKey(c.key, c.mods), c.code) << c.key;
        EXPECT_EQ(fq::TranslateShift(c.mods), c.shift) << c.key;
    }
    struct Ascii {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        int ascii;
    };
    // KeyAscii may come from the event's text or from the key and modifiers. Ctrl+C gives 3 with
    // empty text, Escape gives 27 with no text, and the left arrow gives 0.
    const Ascii chars[] = {{Qt::Key_A, Qt::NoModifier, "a", 'a'},   {Qt::Key_Return, Qt::NoModifier, "\r", 13},
                           {Qt::Key_C, Qt::ControlModifier, "", 3}, {Qt::Key_Left, Qt::NoModifier, "", 0},
                           {Qt::Key_E, Qt::NoModifier, "é", 0xE9},  {Qt::Key_Escape, Qt::NoModifier, "", 27}};
    for (const Ascii& c : chars) {
        // The event is built by hand and sent to no widget; only KeyAscii reads it.
        QKeyEvent e(QEvent::KeyPress, c.key, c.mods, c.text);
        EXPECT_EQ(fq::KeyAscii(e), c.ascii) << c.key;
    }
}

using DesktopClipboard = Gui;

TEST_F(DesktopClipboard, FormatsTravelAsTheirMimeTypes) {
    platform::Clipboard& clip = platform::SystemClipboard();
    // The registered name appears again in the MIME type checked below.
    const auto table = platform::RegisterClipboardFormat("XlTable");
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");

    // Open takes an owner id, which Owner reports later. A second Open while the clipboard is open
    // fails.
    ASSERT_TRUE(clip.Open(7));
    EXPECT_FALSE(clip.Open(8)) << "one opening at a time";
    ASSERT_TRUE(clip.Empty());
    ASSERT_TRUE(clip.SetData(platform::CF_TEXT, "1.5\t2.5"));
    // The length constructor keeps all three bytes, including the embedded zero.
    ASSERT_TRUE(clip.SetData(table, std::string("\x10\x00\x04", 3)));
    ASSERT_TRUE(clip.SetData(platform::CF_BITMAP, png.toStdString()));
    // Data under CF_BITMAP must be PNG bytes; any other bytes are refused.
    EXPECT_FALSE(clip.SetData(platform::CF_BITMAP, "not a png"));
    ASSERT_TRUE(clip.Close());
    // After Close, SetData fails until the clipboard is opened again.
    EXPECT_FALSE(clip.SetData(platform::CF_TEXT, "closed"));

    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), "1.5\t2.5");
    // A registered format travels as "application/x-zembra-" followed by its name.
    EXPECT_EQ(data->data("application/x-zembra-XlTable"), QByteArray("\x10\x00\x04", 3));
    EXPECT_TRUE(data->hasFormat("image/png"));
    EXPECT_EQ(clip.GetData(table), std::string("\x10\x00\x04", 3));
    EXPECT_EQ(clip.GetData(platform::CF_TEXT), "1.5\t2.5");
    QImage back;
    const auto bytes = clip.GetData(platform::CF_BITMAP);
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(back.loadFromData(QByteArray::fromStdString(*bytes), "PNG"));
    EXPECT_EQ(back.size(), QSize(4, 3));
    EXPECT_EQ(clip.Owner(), 7u);

    // Text put there by another program is read back as plain text.
    QGuiApplication::clipboard()->setText("from elsewhere");
    EXPECT_EQ(clip.GetData(platform::CF_TEXT), "from elsewhere");
    // setText replaced the whole clipboard, so the registered format is gone.
    EXPECT_FALSE(clip.HasFormat(table));
}

using QtServices = Gui;

TEST_F(QtServices, MessageBoxAnswersWithTheButtonPressedOrEscape) {
    auto box = fq::MakeQtMessageBox();
    struct Case {
        int style;
        QMessageBox::StandardButton press;
        int answer;
    };
    // The third case rejects the box without pressing any button and expects Cancel, even though
    // the style makes the second button the default.
    const Case cases[] = {{mb::kYesNo | mb::kQuestion, QMessageBox::No, mb::kNo},
                          {mb::kOKCancel, QMessageBox::Ok, mb::kOK},
                          {mb::kYesNoCancel | mb::kDefaultButton2, QMessageBox::NoButton, mb::kCancel}};
    for (const Case& c : cases) {
        QString title;
        // The handler is set up before Show, because Show blocks until the box closes.
        WhenModal<QMessageBox>([&](QMessageBox* shown) {
            title = shown->windowTitle();
            if (c.press == QMessageBox::NoButton)
                shown->reject();
            else
                shown->button(c.press)->click();
        });
        // The third argument of Show becomes the box's window title.
        EXPECT_EQ(box->Show("Replace the file?", c.style, "Zembra"), c.answer) << c.style;
        EXPECT_EQ(title, "Zembra");
    }
}

TEST_F(QtServices, FileDialogReturnsTheChosenNameOrNothingOnCancel) {
    zembra::testsupport::TempHome home;
    auto dialog = fq::MakeQtFileDialog();
    FileRequest request;
    request.save = true;
    request.title = "Save trace";
    request.initialDir = home.root().string();
    // The filter is a list of description and pattern pairs separated by pipes, with patterns
    // separated by semicolons. Qt's filters use spaces instead, as the expected string below
    // shows.
    request.filter = "Data files (*.dat)|*.dat|Text (*.txt;*.csv)|*.txt;*.csv";
    // Index 2 picks the second pair, counting from 1, and the dialog shows that pair as selected.
    request.filterIndex = 2;
    QString filters;
    WhenModal<QFileDialog>([&](QFileDialog* d) {
        filters = d->nameFilters().join("|") + "#" + d->selectedNameFilter();
        // The name is typed only if a line edit with that object name exists in the dialog.
        if (auto* name = d->findChild<QLineEdit*>("fileNameEdit")) name->setText("a.csv");
        // Accept without the dialog's own checks, which wait for its directory listing.
        QMetaObject::invokeMethod(d, "done", Q_ARG(int, QDialog::Accepted));
    });
    auto choice = dialog->Ask(request);
    ASSERT_TRUE(choice);
    // The typed name is joined to the initial directory, home.root().
    EXPECT_EQ(choice->fileName, (home.root() / "a.csv").string());
    EXPECT_EQ(choice->filterIndex, 2);
    EXPECT_EQ(filters, "Data files (*.dat)|Text (*.txt *.csv)#Text (*.txt *.csv)");
    // A rejected dialog gives no choice, so Ask returns empty.
    WhenModal<QFileDialog>([](QFileDialog* d) { d->reject(); });
    EXPECT_FALSE(dialog->Ask(request));
}

// The printer set-up is a dialog of its own, not the print dialog: it
// chooses the printer (or a PDF file), the paper and the orientation and
// prints nothing; what it chose is what the next job prints on, and a
// cancelled one changes nothing.
TEST_F(QtServices, PageSetupChoosesPrinterPaperAndOrientationWithoutPrinting) {
    zembra::testsupport::TempHome home;
    auto printer = fq::MakeQtPrinter();
    PrintSettings settings;
    settings.copies = 3;
    settings.fromPage = settings.toPage = 1;
    const std::string pdf = (home.root() / "setup.pdf").string();
    QString title;
    QStringList keys, targets;
    bool okWithoutFile = true;
    WhenModal<QDialog>([&](QDialog* d) {
        title = d->windowTitle();
        // Gathers the labels of the visible buttons, with their access-key ampersands removed.
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->isVisible()) keys << b->text().remove('&');
        auto* list = d->findChild<QComboBox*>("printer");
        auto* paper = d->findChild<QComboBox*>("paper");
        auto* file = d->findChild<QLineEdit*>("pdfFile");
        auto* landscape = d->findChild<QRadioButton*>("landscape");
        auto* buttons = d->findChild<QDialogButtonBox*>();
        // If any expected part is missing, the dialog is rejected, and the checks below then fail.
        if (!list || !paper || !file || !landscape || !buttons) return d->reject();
        for (int i = 0; i < list->count(); ++i) targets << list->itemText(i);
        // The last entry is the one that prints to a PDF file.
        list->setCurrentIndex(list->count() - 1);
        // Read before the file name is typed, while PDF output has no file yet.
        okWithoutFile = buttons->button(QDialogButtonBox::Ok)->isEnabled();
        file->setText(QString::fromStdString(pdf));
        // Paper entries carry the paper name as item data.
        paper->setCurrentIndex(paper->findData("Letter"));
        landscape->click();
        buttons->button(QDialogButtonBox::Ok)->click();
    });
    // PageSetup returns true on OK and writes what was chosen into settings.
    ASSERT_TRUE(printer->PageSetup(settings));
    EXPECT_EQ(title, "Print Setup");
    EXPECT_FALSE(keys.contains("Print")) << keys.join(", ").toStdString();
    EXPECT_TRUE(keys.contains("OK")) << keys.join(", ").toStdString();
    ASSERT_GE(targets.size(), 2);
    EXPECT_TRUE(targets.front().startsWith("Default printer")) << targets.front().toStdString();
    EXPECT_EQ(targets.back(), "Print to File (PDF)");
    EXPECT_FALSE(okWithoutFile) << "a PDF without a file name is refused";
    EXPECT_EQ(settings.pdfFile, pdf);
    EXPECT_EQ(settings.printerName, "");
    EXPECT_EQ(settings.paper, "Letter");
    EXPECT_TRUE(settings.landscape);
    EXPECT_EQ(settings.copies, 3) << "copies and pages belong to the print dialog";
    EXPECT_EQ(settings.fromPage, 1);
    EXPECT_FALSE(std::filesystem::exists(pdf)) << "the set-up prints nothing";

    // A Letter page lying down: 11 inches wide (15840 twips) less the margins.
    auto job = printer->Begin(settings);
    ASSERT_TRUE(job);
    // 11 inches times 1440 twips is 15840. The width must be at most that and above 14000, leaving
    // room for the margins; the height must stay under 8.5 inches, which is 12240 twips.
    EXPECT_LE(job->PageWidth(), 15840);
    EXPECT_GT(job->PageWidth(), 14000);
    EXPECT_LT(job->PageHeight(), 12240);
    ASSERT_TRUE(job->End());

    // A copy to compare against after the cancelled set-up.
    const PrintSettings before = settings;
    WhenModal<QDialog>([](QDialog* d) {
        // Portrait is clicked before the reject, so the cancelled dialog must not apply it, and
        // landscape must stay set.
        if (auto* portrait = d->findChild<QRadioButton*>("portrait")) portrait->click();
        d->reject();
    });
    EXPECT_FALSE(printer->PageSetup(settings));
    EXPECT_EQ(settings.paper, before.paper);
    EXPECT_EQ(settings.pdfFile, before.pdfFile);
    EXPECT_TRUE(settings.landscape);
}

TEST_F(QtServices, PrintingToAPdfFileWritesAPdf) {
    zembra::testsupport::TempHome home;
    auto printer = fq::MakeQtPrinter();
    PrintSettings settings;
    // With pdfFile set, the job writes to that file.
    settings.pdfFile = (home.root() / "trace.pdf").string();
    settings.landscape = true;
    auto job = printer->Begin(settings);
    ASSERT_TRUE(job);
    // Landscape makes the page wider than it is tall.
    EXPECT_GT(job->PageWidth(), job->PageHeight());
    // Positions are in twips: 720 is half an inch and 1440 is one inch.
    job->DrawText(720, 720, "Zembra trace");
    job->DrawLine(0, 1440, 1440, 2880, 0x0000FF);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The image is drawn from PNG bytes into a square of 2880 twips, which is two inches a side.
    job->DrawImage(1440, 1440, 2880, 2880, png.toStdString());
    job->NewPage();
    job->DrawText(720, 720, "page 2");
    ASSERT_TRUE(job->End());
    std::ifstream in(settings.pdfFile, std::ios::binary);
    std::string head(5, '\0');
    in.read(head.data(), 5);
    // The file must start with the PDF header.
    EXPECT_EQ(head, "%PDF-");
    EXPECT_GT(std::filesystem::file_size(settings.pdfFile), 500u);

    PrintSettings bad;
    bad.pdfFile = (home.root() / "no" / "such" / "dir" / "x.pdf").string();
    // The directories on the path do not exist, so the file cannot be written and Begin gives no
    // job.
    EXPECT_FALSE(printer->Begin(bad)) << "an unwritable file is a failure, not a success";
}

TEST_F(QtServices, PrintSetupCancelledLeavesTheSettings) {
    auto printer = fq::MakeQtPrinter();
    PrintSettings settings;
    settings.printerName = "";
    settings.copies = 3;
    bool shown = false;
    WhenModal<QDialog>([&](QDialog* d) {
        shown = true;
        d->reject();
    });
    // Setup returns false when cancelled, and copies keeps its value.
    EXPECT_FALSE(printer->Setup(settings));
    EXPECT_TRUE(shown);
    EXPECT_EQ(settings.copies, 3);
}

// A help file with one topic, context 3005 ("Channel panels"), in a home of
// its own; its name.
std::string WriteHelpWithOneTopic(const zembra::testsupport::TempHome& home) {
    // contexts.txt maps context 3005 to channels.html, in a "Zembra" folder beside the returned
    // Zembra.hlp path. The .hlp file itself is not written.
    std::filesystem::create_directories(home.root() / "Zembra");
    std::ofstream(home.root() / "Zembra" / "contexts.txt") << "3005 channels.html\n";
    std::ofstream(home.root() / "Zembra" / "channels.html") << "<html><body><h1>Channel panels</h1></body></html>";
    return (home.root() / "Zembra.hlp").string();
}

TEST_F(QtServices, HelpWindowShowsTheTopicOfAContext) {
    zembra::testsupport::TempHome home;
    const std::string file = WriteHelpWithOneTopic(home);
    auto help = fq::MakeQtHelp();
    // Context 3001 has no line in contexts.txt, so ShowContext fails.
    EXPECT_FALSE(help->ShowContext(file, 3001));
    ASSERT_TRUE(help->ShowContext(file, 3005));
    QTextBrowser* browser = nullptr;
    // The help window is found among the top-level widgets by its object name.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == "zembraHelp") browser = qobject_cast<QTextBrowser*>(top);
    }
    ASSERT_TRUE(browser);
    EXPECT_TRUE(browser->isVisible());
    EXPECT_TRUE(browser->toPlainText().contains("Channel panels"));
    help->Close();
    // The browser pointer stays usable after Close, which only hides the window.
    EXPECT_FALSE(browser->isVisible());
}

// The help window closes from the keyboard, Esc and Ctrl+W as its close box
// does; other keys (a W, Ctrl+Esc, the arrows) stay the browser's.
TEST_F(QtServices, EscAndCtrlWCloseTheHelpWindow) {
    zembra::testsupport::TempHome home;
    const std::string file = WriteHelpWithOneTopic(home);
    auto help = fq::MakeQtHelp();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    };
    const Case cases[] = {
        {Qt::Key_Escape, Qt::NoModifier, true}, {Qt::Key_W, Qt::ControlModifier, true},
        {Qt::Key_W, Qt::NoModifier, false},     {Qt::Key_Escape, Qt::ControlModifier, false},
        {Qt::Key_Down, Qt::NoModifier, false},  {Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, false}};
    for (const Case& c : cases) {
        // Each case opens the help window again, since a closing key hides it.
        ASSERT_TRUE(help->ShowContext(file, 3005));
        QWidget* browser = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == "zembraHelp") browser = top;
        }
        ASSERT_TRUE(browser);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(browser));
        QTest::keyClick(browser, c.key, c.modifiers);
        // The key combination is named in the failure message.
        EXPECT_EQ(browser->isVisible(), !c.closes) << QKeySequence(c.key | c.modifiers).toString().toStdString();
    }
}

} // namespace
