// Offscreen tests of hosted controls: a hosted window between text boxes on
// a form - Tab reaches it, the form's key preview and F1 help see its keys,
// its focus changes reach the form, tab index and tab stop order it - and a
// hosted view object's design picture grabbed from the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "gui_app.h"
#include "zembra/forms/hosted_control.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/qt/qt_hosted.h"
#include "zembra/platform/automation_error.h"

using namespace zembra::forms;
namespace fq = zembra::forms::qt;

namespace {

// Another module's window: counts the keys it gets itself.
class KeyWidget : public QWidget {
public:
    using QWidget::QWidget;
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        keys.push_back(e->key());
        e->accept();
    }
};

struct HostedForm : ::testing::Test {
    HostedForm() {
        // guitest::App() is called before any widget is created, and the application is reset
        // before its event loop is set again. Done the other way round, Reset could drop the loop
        // that was just set.
        guitest::App();
        Application::Instance().Reset();
        Application::Instance().SetEventLoop(&guitest::App().Loop());
        // The raw pointer is taken before ownership moves into Services. It stays usable until the
        // destructor hands Services a null help.
        auto help = std::make_unique<ScriptedHelp>();
        help_ = help.get();
        Services::SetHelp(std::move(help));
        Application::Instance().SetHelpFile("zembra.hlp");
        // Every control is parented to the form before it is bound. Each lambda captures its own
        // control pointer, so each log line names the control whose focus changed.
        for (Control* c : std::initializer_list<Control*>{&first, &host, &last}) {
            c->SetParent(&form);
            c->OnGotFocus = [this, c] { log.push_back(c->Name() + " GotFocus"); };
            c->OnLostFocus = [this, c] { log.push_back(c->Name() + " LostFocus"); };
        }
        window = new QWidget();
        window->resize(400, 300);
        // With 15 twips per pixel, the form's 6000 x 4500 twips in Open matches this 400 x 300
        // pixel window.
        fq::Bind(form, window);
        firstEdit = new QLineEdit(window);
        fq::Bind(first, firstEdit);
        first.Move(0, 0, 1500, 300);
        hostWidget = new KeyWidget(window);
        fq::Bind(host, hostWidget);
        // 150, 600, 3000, 1500 twips divided by 15 give the 10, 40, 200, 100 pixel rectangle
        // checked in the first test. That puts the hosted window between the two text boxes.
        host.Move(150, 600, 3000, 1500);
        lastEdit = new QLineEdit(window);
        fq::Bind(last, lastEdit);
        last.Move(0, 3000, 1500, 300);
    }
    ~HostedForm() override {
        // The form is unloaded while its widgets still exist. Deleting the window then deletes the
        // edits and the hosted widget, which are its Qt children. Pending events run before the
        // help service and application are reset for the next test.
        form.Unload();
        delete window;
        QCoreApplication::processEvents();
        Services::SetHelp(nullptr);
        Application::Instance().Reset();
        Application::Instance().SetEventLoop(&guitest::App().Loop());
    }
    // ASSERT_TRUE only returns from Open itself, so a window that never shows still lets the
    // calling test run on and fail at its own checks.
    void Open() {
        form.MoveForm(0, 0, 6000, 4500);
        form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::setActiveWindow(window);
        QCoreApplication::processEvents();
    }
    // Presses Tab (or Shift+Tab) where the focus is and lets Qt move it.
    void Tab(bool back = false) {
        QWidget* at = QApplication::focusWidget();
        ASSERT_NE(at, nullptr);
        // Shift+Tab is sent as Key_Backtab with Shift, as Qt itself reports it. The key goes to
        // whatever widget holds focus, so Qt's own focus chain decides the next widget.
        QTest::keyClick(at, back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        QCoreApplication::processEvents();
    }
    Form form{"fmHost"};
    TextBox first{"txtFirst"};
    HostedControl host{"ScopeDsp"};
    TextBox last{"txtLast"};
    QWidget* window = nullptr;
    QLineEdit* firstEdit = nullptr;
    KeyWidget* hostWidget = nullptr;
    QLineEdit* lastEdit = nullptr;
    ScriptedHelp* help_ = nullptr;
    std::vector<std::string> log;
};

TEST_F(HostedForm, TheControlPlacesItsWidgetInPixels) {
    Open();
    EXPECT_EQ(hostWidget->geometry(), QRect(10, 40, 200, 100));
    // StrongFocus lets both Tab and a click focus the hosted window.
    EXPECT_EQ(hostWidget->focusPolicy(), Qt::StrongFocus);
    host.SetVisible(false);
    EXPECT_FALSE(hostWidget->isVisible());
    host.SetVisible(true);
    host.SetEnabled(false);
    EXPECT_FALSE(hostWidget->isEnabled());
    host.SetEnabled(true);
    host.SetToolTipText("Signal trace display panel");
    EXPECT_EQ(hostWidget->toolTip(), "Signal trace display panel");
    // Resized by itself (a layout would do it): the control follows.
    hostWidget->resize(300, 120);
    // The widget's own 300 x 120 pixel size flows back into the control as 4500 x 1800 twips.
    EXPECT_EQ(host.Width(), 300 * 15);
    EXPECT_EQ(host.Height(), 120 * 15);
}

TEST_F(HostedForm, TabReachesTheHostedWindowAndItsFocusEventsReachTheForm) {
    Open();
    first.SetFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(firstEdit->hasFocus());
    log.clear();
    Tab();
    EXPECT_TRUE(hostWidget->hasFocus());
    EXPECT_EQ(form.ActiveControl(), &host);
    Tab();
    EXPECT_TRUE(lastEdit->hasFocus());
    EXPECT_EQ(form.ActiveControl(), &last);
    Tab(true);
    EXPECT_EQ(form.ActiveControl(), &host);
    // One LostFocus and one GotFocus per move, in that order, including the backward move from
    // txtLast.
    EXPECT_EQ(log, (std::vector<std::string>{"txtFirst LostFocus", "ScopeDsp GotFocus", "ScopeDsp LostFocus",
                                             "txtLast GotFocus", "txtLast LostFocus", "ScopeDsp GotFocus"}));
    EXPECT_TRUE(hostWidget->keys.empty()) << "Tab moves the focus; the window never sees it";

    // SetFocus from code moves Qt's focus too, with one GotFocus.
    first.SetFocus();
    // The log is cleared after focusing txtFirst, so only the move to the hosted control is
    // recorded.
    log.clear();
    host.SetFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(hostWidget->hasFocus());
    EXPECT_EQ(log, (std::vector<std::string>{"txtFirst LostFocus", "ScopeDsp GotFocus"}));
}

TEST_F(HostedForm, TabIndexAndTabStopOrderTheHostedWindow) {
    Open();
    // With index 0 the order is host, first, last. Shift+Tab from first lands on host, and Tab
    // then walks first, last.
    host.SetTabIndex(0); // before both text boxes
    first.SetFocus();
    QCoreApplication::processEvents();
    Tab(true);
    EXPECT_EQ(form.ActiveControl(), &host);
    Tab();
    EXPECT_EQ(form.ActiveControl(), &first);
    Tab();
    EXPECT_EQ(form.ActiveControl(), &last);
    // An index past the end puts it last.
    host.SetTabIndex(99);
    first.SetFocus();
    QCoreApplication::processEvents();
    Tab();
    EXPECT_EQ(form.ActiveControl(), &last);
    Tab();
    EXPECT_EQ(form.ActiveControl(), &host);

    // No tab stop: Tab passes it by, a click still focuses it.
    host.SetTabIndex(1);
    host.SetTabStop(false);
    first.SetFocus();
    QCoreApplication::processEvents();
    Tab();
    EXPECT_EQ(form.ActiveControl(), &last);
    QTest::mouseClick(hostWidget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(form.ActiveControl(), &host);
}

TEST_F(HostedForm, KeysOnTheHostedWindowPassTheFormsPreviewAndF1OpensItsHelp) {
    Open();
    form.SetKeyPreview(true);
    std::vector<std::string> seen;
    form.OnFormKeyDown = [&](int& key, int shift) {
        seen.push_back("form " + std::to_string(key) + "/" + std::to_string(shift));
        // Setting key to 0 swallows S. The control gets no KeyDown for it, but its KeyUp still
        // fires, as the expected list shows.
        if (key == 'S') key = 0; // the form takes S for itself
    };
    host.OnKeyDown = [&](int& key, int) { seen.push_back("own " + std::to_string(key)); };
    host.OnKeyUp = [&](int& key, int) { seen.push_back("up " + std::to_string(key)); };
    host.SetHelpContextID(3001);
    host.SetFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(hostWidget, Qt::Key_A);
    QTest::keyClick(hostWidget, Qt::Key_S, Qt::ShiftModifier);
    QTest::keyClick(hostWidget, Qt::Key_F1);
    // (The Shift key is a key of its own, as the runtime reports it: 16.)
    EXPECT_EQ(seen, (std::vector<std::string>{"form 65/0", "own 65", "up 65", "form 16/1", "own 16", "form 83/1",
                                              "up 83", "up 16", "form 112/0", "own 112", "up 112"}));
    // KeyWidget records only presses, so this lists which key presses reached the widget's own
    // handler. S was swallowed and F1 was kept out.
    EXPECT_EQ(hostWidget->keys, (std::vector<int>{Qt::Key_A, Qt::Key_Shift}))
        << "swallowed keys and F1 stay out of the window";
    // F1 asks the help service for the application's help file at the control's context ID.
    EXPECT_EQ(help_->History(), (std::vector<std::string>{"zembra.hlp 3001"}));
}

TEST_F(HostedForm, AMenuShortcutPressedOnTheHostedWindowRunsOnce) {
    int chosen = 0;
    MenuItem& file = form.Menu().Add("mnuFile", "&File");
    MenuItem& print = file.Add("mnuPrint", "&Print");
    // 80 with the Ctrl mask is Ctrl+P.
    print.SetShortcut(80, kCtrlMask);
    print.OnClick = [&] { ++chosen; };
    Open();
    host.SetFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(hostWidget, Qt::Key_P, Qt::ControlModifier);
    // The shortcut fires exactly once even though the key starts on the hosted window rather than
    // on the form.
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(hostWidget->keys, (std::vector<int>{Qt::Key_Control})) << "the shortcut's key stays out of the window";
}

TEST_F(HostedForm, PressesAndClicksOnTheHostedWindowAreItsMouseEvents) {
    Open();
    std::vector<std::string> downs;
    host.OnMouseDown = [&](int b, int s, int x, int y) {
        downs.push_back(std::to_string(b) + " " + std::to_string(s) + " " + std::to_string(x) + " " +
                        std::to_string(y));
    };
    std::vector<std::string> clicks;
    host.OnClick = [&] { clicks.push_back("Click"); };
    host.OnDblClick = [&] { clicks.push_back("DblClick"); };
    QTest::mouseClick(hostWidget, Qt::RightButton, Qt::ShiftModifier, QPoint(20, 30));
    // Right button is 2 and Shift is 1. The pixel point 20, 30 is reported in twips as 300, 450.
    EXPECT_EQ(downs, (std::vector<std::string>{"2 1 300 450"}));
    EXPECT_TRUE(clicks.empty()) << "a right click is no Click";
    QTest::mouseClick(hostWidget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseDClick(hostWidget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // A press released outside the window is no Click either.
    QTest::mousePress(hostWidget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // The release at x = -20 is outside the widget, so this press and release add no Click.
    QTest::mouseRelease(hostWidget, Qt::LeftButton, Qt::NoModifier, QPoint(-20, 5));
    // Across a click, a double click and the outside release, exactly one Click and one DblClick
    // are expected.
    EXPECT_EQ(clicks, (std::vector<std::string>{"Click", "DblClick"}));
    host.SetEnabled(false);
    QTest::mouseClick(hostWidget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(clicks.size(), 2u) << "a disabled control fires nothing";
}

// A control that is invisible at run time and draws a framed box with a
// line across at design time, reading the user mode from its site.
class BoxObject : public zembra::platform::ViewObject {
public:
    zembra::platform::ContainerSite* site = nullptr;
    void Extent(int& w, int& h) const override {
        // Without a site the object counts as being at run time and takes no space.
        const bool runTime = !site || site->AmbientUserMode();
        w = runTime ? 0 : 40;
        h = runTime ? 0 : 24;
    }
    bool DrawDesign(zembra::platform::DesignCanvas& canvas, int w, int h) const override {
        if (!site || site->AmbientUserMode()) return false;
        // Colours are given with red in the low byte, as the pixel checks of fill, frame and line
        // confirm.
        canvas.FillRect(0, 0, w, h, 0x0000FF);         // red
        canvas.FrameRect(0, 0, w, h, 0xFF0000);        // blue
        // For 40 x 24 the line runs from (2, 12) to (37, 12), one pixel inside each side of the
        // frame.
        canvas.Line(2, h / 2, w - 3, h / 2, 0x00FF00); // green
        return true;
    }
};

TEST_F(HostedForm, AViewObjectShowsItsDesignPictureAndIsInvisibleAtRunTime) {
    HostedControl scope("ZMBHScope");
    scope.SetParent(&form);
    auto object = std::make_shared<BoxObject>();
    object->site = &scope.Site();
    scope.SetUserMode(false);
    scope.SetViewObject(object);
    // Only the position is given, 3000, 150 twips = 200, 10 pixels. The 40 x 24 size comes from
    // the object's Extent.
    scope.Move(3000, 150);
    // The widget is made before Open, so it is shown together with the window.
    QWidget* widget = fq::MakeViewObjectWidget(scope, window);
    Open();
    ASSERT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->geometry(), QRect(200, 10, 40, 24));
    const QImage shot = widget->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(40, 24));
    const struct {
        int x, y;
        QColor want;
    } pixels[] = {
        {0, 0, Qt::blue},   {39, 23, Qt::blue},  {39, 0, Qt::blue}, {20, 0, Qt::blue}, // frame
        {5, 5, Qt::red},    {30, 18, Qt::red},                                         // inside
        {2, 12, Qt::green}, {37, 12, Qt::green}, {1, 12, Qt::red},  {38, 12, Qt::red}, // line ends
    };
    for (const auto& p : pixels) EXPECT_EQ(shot.pixelColor(p.x, p.y), p.want) << p.x << "," << p.y;

    // Run time: 0 x 0, hidden, out of the tab order, refuses the focus.
    scope.SetUserMode(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(widget->isVisible());
    EXPECT_EQ(widget->focusPolicy(), Qt::NoFocus);
    // At run time the control refuses focus from code with an AutomationError instead of ignoring
    // the call.
    EXPECT_THROW(scope.SetFocus(), zembra::platform::AutomationError);
    first.SetFocus();
    QCoreApplication::processEvents();
    Tab();
    // Tab from first still lands on host, so the run-time view object is not in the tab order.
    EXPECT_EQ(form.ActiveControl(), &host);
    // Back at design time it shows again at its extent.
    scope.SetUserMode(false);
    // Visibility returns at once, without waiting for queued events.
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->size(), QSize(40, 24));
}

} // namespace
