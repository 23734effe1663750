// The chart on a form through the forms layer, offscreen: Tab reaches it,
// the form's key preview and F1 help see its keys, its focus changes reach
// both the form's handlers and the chart's own, the container's Width,
// Height and SetFocus work by identifier, zero plot margins put traces on
// the pixels computed here, and printing goes through the print service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "zembra/chart/chart_dispatch.h"
#include "zembra/chart/scope_dsp.h"
#include "zembra/forms/form.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/services.h"
#include "zembra/platform/automation_error.h"

using namespace zembra::chart;
namespace forms = zembra::forms;
using zembra::platform::AutomationError;
using zembra::platform::InvokeKind;
using zembra::platform::Variant;

namespace {

forms::qt::QtApplication& App() {
    static int argc = 1;
    static char name[] = "chart_form_tests";
    static char* argv[] = {name, nullptr};
    // Kept for the whole run: Qt must outlive every test's widgets.
    static auto* app = new forms::qt::QtApplication(argc, argv, false);
    return *app;
}

// A form with a text box, the chart and another text box, in that order.
struct ChartOnForm : ::testing::Test {
    ChartOnForm() {
        App();
        forms::Application::Instance().Reset();
        forms::Application::Instance().SetEventLoop(&App().Loop());
        auto help = std::make_unique<forms::ScriptedHelp>();
        helpService = help.get();
        forms::Services::SetHelp(std::move(help));
        forms::Application::Instance().SetHelpFile("zembra.hlp");
        window = new QWidget();
        forms::qt::Bind(form, window);
        first.SetParent(&form);
        firstEdit = new QLineEdit(window);
        forms::qt::Bind(first, firstEdit);
        first.Move(0, 0, 1500, 300);
        dsp = std::make_unique<ScopeDsp>(form, window);
        dsp->Control().Move(0, 450, 200 * 15, 100 * 15); // 200 x 100 pixels
        last.SetParent(&form);
        lastEdit = new QLineEdit(window);
        forms::qt::Bind(last, lastEdit);
        last.Move(0, 2400, 1500, 300);
        for (forms::Control* c : std::initializer_list<forms::Control*>{&first, &dsp->Control(), &last}) {
            c->OnGotFocus = [this, c] { log.push_back(c->Name() + " GotFocus"); };
            c->OnLostFocus = [this, c] { log.push_back(c->Name() + " LostFocus"); };
        }
    }
    ~ChartOnForm() override {
        form.Unload();
        dsp.reset();
        delete window;
        QCoreApplication::processEvents();
        forms::Services::SetHelp(nullptr);
        forms::Services::SetPrinting(nullptr);
        forms::Application::Instance().Reset();
        forms::Application::Instance().SetEventLoop(&App().Loop());
    }
    void Open() {
        form.MoveForm(0, 0, 6000, 4500);
        form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::setActiveWindow(window);
        QCoreApplication::processEvents();
    }
    void Tab(bool back = false) {
        QWidget* at = QApplication::focusWidget();
        ASSERT_NE(at, nullptr);
        QTest::keyClick(at, back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        QCoreApplication::processEvents();
    }
    // The chart's own focus handlers, as the trace display sets them.
    void WatchChartFocus() {
        ChartEvents own;
        own.GotFocus = [this] { log.push_back("chart GotFocus"); };
        own.LostFocus = [this] { log.push_back("chart LostFocus"); };
        dsp->Model().SetEvents(own);
    }
    Variant Get(zembra::platform::DispId id) { return dsp->Dispatch()->Invoke(id, InvokeKind::PropertyGet, {}); }
    void Put(zembra::platform::DispId id, Variant v) {
        Variant args[] = {std::move(v)};
        dsp->Dispatch()->Invoke(id, InvokeKind::PropertyPut, args);
    }

    forms::Form form{"ScopePanel"};
    forms::TextBox first{"txtFirst"};
    forms::TextBox last{"txtLast"};
    std::unique_ptr<ScopeDsp> dsp;
    QWidget* window = nullptr;
    QLineEdit* firstEdit = nullptr;
    QLineEdit* lastEdit = nullptr;
    forms::ScriptedHelp* helpService = nullptr;
    std::vector<std::string> log;
};

TEST_F(ChartOnForm, TabReachesTheChartAndItsFocusReachesTheFormAndTheChart) {
    WatchChartFocus();
    dsp->Dispatch(); // the late-bound view keeps the chart's own handlers
    Open();
    EXPECT_EQ(dsp->Widget()->geometry(), QRect(0, 30, 200, 100));
    first.SetFocus();
    QCoreApplication::processEvents();
    log.clear();
    Tab();
    EXPECT_TRUE(dsp->Widget()->hasFocus());
    EXPECT_EQ(form.ActiveControl(), &dsp->Control());
    Tab();
    EXPECT_EQ(form.ActiveControl(), &last);
    Tab(true);
    EXPECT_EQ(form.ActiveControl(), &dsp->Control());
    EXPECT_EQ(log, (std::vector<std::string>{"txtFirst LostFocus", "ScopeDsp GotFocus", "chart GotFocus",
                                             "ScopeDsp LostFocus", "chart LostFocus", "txtLast GotFocus",
                                             "txtLast LostFocus", "ScopeDsp GotFocus", "chart GotFocus"}));
}

// A menu opened over the focused chart borrows the keyboard: neither the
// form nor the chart sees a focus change.
TEST_F(ChartOnForm, AMenuOpenedOverTheChartChangesNoFocus) {
    WatchChartFocus();
    Open();
    dsp->Control().SetFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(dsp->Widget()->hasFocus());
    log.clear();
    QMenu menu(window);
    menu.addAction("Copy CRT");
    menu.popup(window->mapToGlobal(QPoint(20, 20)));
    QCoreApplication::processEvents();
    ASSERT_TRUE(menu.isVisible());
    menu.close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dsp->Widget()->hasFocus());
    EXPECT_EQ(form.ActiveControl(), &dsp->Control());
    EXPECT_TRUE(log.empty()) << log.front();
}

// Alt alone hands the keyboard to the menu bar until a menu is chosen or
// left, and the bar gives it back: the chart stays the form's active control
// meanwhile (Edit > Copy is offered for it) and sees no focus change.
TEST_F(ChartOnForm, TheMenuBarBorrowingTheKeyboardChangesNoFocus) {
    WatchChartFocus();
    auto* bar = new QMenuBar(window);
    bar->addMenu("&Edit")->addAction("&Copy");
    Open();
    dsp->Control().SetFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(dsp->Widget()->hasFocus());
    log.clear();
    bar->setFocus(Qt::MenuBarFocusReason);
    QCoreApplication::processEvents();
    ASSERT_TRUE(bar->hasFocus());
    EXPECT_EQ(form.ActiveControl(), &dsp->Control()) << "the menu bar only borrows the keyboard";
    dsp->Widget()->setFocus(Qt::MenuBarFocusReason);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dsp->Widget()->hasFocus());
    EXPECT_EQ(form.ActiveControl(), &dsp->Control());
    EXPECT_TRUE(log.empty()) << log.front();
    // A real move of the focus is still one.
    Tab();
    EXPECT_EQ(form.ActiveControl(), &last);
    EXPECT_EQ(log, (std::vector<std::string>{"ScopeDsp LostFocus", "chart LostFocus", "txtLast GotFocus"}));
}

TEST_F(ChartOnForm, KeysOnTheChartPassTheKeyPreviewAndF1OpensItsHelpContext) {
    Open();
    form.SetKeyPreview(true);
    std::vector<int> previewed;
    form.OnFormKeyDown = [&](int& key, int) { previewed.push_back(key); };
    dsp->Control().SetHelpContextID(3001);
    dsp->Control().SetFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(dsp->Widget()->hasFocus());
    QTest::keyClick(dsp->Widget(), Qt::Key_Left);
    QTest::keyClick(dsp->Widget(), Qt::Key_F1);
    EXPECT_EQ(previewed, (std::vector<int>{37, 112}));
    EXPECT_EQ(helpService->History(), (std::vector<std::string>{"zembra.hlp 3001"}));
}

// The chart leaves keys it does not use to its window: a menu shortcut
// pressed on it still runs once, and a plain key reaches the preview once.
TEST_F(ChartOnForm, AShortcutPressedOnTheChartRunsOnce) {
    int printed = 0;
    forms::MenuItem& file = form.Menu().Add("mnuFile", "&File");
    forms::MenuItem& print = file.Add("mnuPrint", "&Print");
    print.SetShortcut(80, forms::kCtrlMask);
    print.OnClick = [&] { ++printed; };
    form.SetKeyPreview(true);
    int previews = 0;
    form.OnFormKeyDown = [&](int& key, int) {
        if (key == 'Z') ++previews;
    };
    Open();
    dsp->Control().SetFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(dsp->Widget(), Qt::Key_P, Qt::ControlModifier);
    QTest::keyClick(dsp->Widget(), Qt::Key_Z);
    EXPECT_EQ(printed, 1);
    EXPECT_EQ(previews, 1);
}

TEST_F(ChartOnForm, WidthHeightAndSetFocusByIdentifier) {
    WatchChartFocus();
    Open();
    EXPECT_EQ(Get(kDispIdWidth), Variant(std::int32_t{200}));
    EXPECT_EQ(Get(kDispIdHeight), Variant(std::int32_t{100}));
    Put(kDispIdWidth, std::int16_t{300});
    Put(kDispIdHeight, std::int32_t{150});
    QCoreApplication::processEvents();
    EXPECT_EQ(dsp->Widget()->size(), QSize(300, 150));
    EXPECT_EQ(dsp->Control().Width(), 300 * 15);
    EXPECT_EQ(dsp->Control().Height(), 150 * 15);
    EXPECT_EQ(Get(kDispIdWidth), Variant(std::int32_t{300}));
    EXPECT_EQ(dsp->Model().Height(), 150);

    first.SetFocus();
    QCoreApplication::processEvents();
    log.clear();
    dsp->Dispatch()->Invoke(kDispIdSetFocus, InvokeKind::Method, {});
    QCoreApplication::processEvents();
    EXPECT_TRUE(dsp->Widget()->hasFocus());
    EXPECT_EQ(form.ActiveControl(), &dsp->Control());
    EXPECT_EQ(log, (std::vector<std::string>{"txtFirst LostFocus", "ScopeDsp GotFocus", "chart GotFocus"}));

    // Hidden, the chart cannot take the focus: the runtime's error 5.
    first.SetFocus();
    dsp->Control().SetVisible(false);
    try {
        dsp->Dispatch()->Invoke(kDispIdSetFocus, InvokeKind::Method, {});
        FAIL() << "a hidden chart took the focus";
    } catch (const AutomationError& e) {
        EXPECT_EQ(e.number(), 5);
    }
    EXPECT_EQ(form.ActiveControl(), &first);
}

// With zero margins the plot fills the view: a value's pixel is its
// fraction of the axis times the size.
TEST_F(ChartOnForm, ZeroMarginsPutTracesOnTheComputedPixels) {
    Open();
    ChartModel& m = dsp->Model();
    ASSERT_TRUE(m.SetPlotMargins(0, 0));
    m.SetFrameVisible(0);
    m.SetGridVisible(0);
    m.SetAxesDisplay(3);
    ASSERT_TRUE(m.SetAxis(13, {.XMin = 0, .YMin = 0, .XSpan = 1, .YSpan = 1}));
    // A vertical and a horizontal line on axis 13, in palette entries 3
    // (green) and 2 (red).
    auto line = [&](std::int16_t n, std::int16_t entry, float x0, float y0, float x1, float y1) {
        ASSERT_TRUE(m.SetCursor(n, {.Axis = 13, .Pane = 1, .Color = entry}));
        const float pts[] = {x0, y0, x1, y1};
        m.SetTracePoints(n, pts);
    };
    line(13, 3, 0.25f, 0.0f, 0.25f, 1.0f);
    line(15, 2, 0.0f, 0.25f, 1.0f, 0.25f);
    constexpr int kW = 200, kH = 100;
    const int column = static_cast<int>(0.25 * kW);   // 50
    const int row = static_cast<int>(kH - 0.25 * kH); // 75
    const QImage shot = dsp->Widget()->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(kW, kH));
    const QColor green(0, 255, 0), red(255, 0, 0);
    for (int y : {1, 20, 50, 98}) EXPECT_EQ(shot.pixelColor(column, y), green) << "row " << y;
    for (int x : {1, 20, 100, 198}) EXPECT_EQ(shot.pixelColor(x, row), red) << "column " << x;
    for (int y : {20, 50}) {
        EXPECT_NE(shot.pixelColor(column - 1, y), green);
        EXPECT_NE(shot.pixelColor(column + 1, y), green);
    }
    EXPECT_NE(shot.pixelColor(100, row - 1), red);
    EXPECT_NE(shot.pixelColor(100, row + 1), red);

    // The mouse and the point conversion agree with the drawing.
    std::vector<PlotMouseArgs> downs;
    ChartEvents ev;
    ev.PlotMouseDown = [&](const PlotMouseArgs& a) { downs.push_back(a); };
    m.SetEvents(ev);
    QTest::mousePress(dsp->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(column, 30));
    QTest::mouseRelease(dsp->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(column, 30));
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].Trace, 13);
    const ValuePoint at = m.ValueAtPoint(13, 1, column, row);
    EXPECT_FLOAT_EQ(at.X, 0.25f);
    EXPECT_FLOAT_EQ(at.Y, 0.25f);
}

TEST_F(ChartOnForm, PrintDisplayUsesThePrinterCopiesAndRangeOfTheSetup) {
    auto printer = std::make_unique<forms::ScriptedPrinter>();
    forms::ScriptedPrinter* p = printer.get();
    forms::Services::SetPrinting(std::move(printer));
    Open();
    ChartWidget& w = *dsp->Widget();
    EXPECT_TRUE(w.PrintSettings().landscape) << "the chart prints landscape until told otherwise";

    forms::PrintSettings chosen;
    chosen.printerName = "Lab";
    chosen.copies = 3;
    chosen.landscape = true;
    p->AnswerSetup(chosen);
    ASSERT_TRUE(w.PrintSetup());
    EXPECT_EQ(w.Model().PrintDisplay(0, 1, 1, 0, 0, "Zembra"), 0);
    ASSERT_EQ(p->Begun().size(), 1u);
    EXPECT_EQ(p->Begun()[0].printerName, "Lab");
    EXPECT_EQ(p->Begun()[0].copies, 3);
    ASSERT_GE(p->Log().size(), 5u);
    EXPECT_EQ(p->Log()[0], "page setup") << "the chart's set-up is the printer set-up";
    EXPECT_EQ(p->Log()[1], "begin Lab");
    EXPECT_EQ(p->Log()[2], "text 0 0 Zembra");
    // The 200 x 100 chart fills the landscape page's width below the title.
    EXPECT_EQ(p->Log()[3].rfind("image 0 600 15840 7920 ", 0), 0u) << p->Log()[3];
    EXPECT_EQ(p->Log()[4], "end");

    // A cancelled set-up keeps what was chosen before.
    p->AnswerSetup(std::nullopt);
    EXPECT_FALSE(w.PrintSetup());
    EXPECT_EQ(w.PrintSettings().printerName, "Lab");

    // A range that leaves out the chart's one page prints nothing and says so.
    chosen.fromPage = 2;
    chosen.toPage = 3;
    p->AnswerSetup(chosen);
    ASSERT_TRUE(w.PrintSetup());
    EXPECT_NE(w.Model().PrintDisplay(0, 1, 1, 0, 0, "Zembra"), 0);
    EXPECT_EQ(p->Jobs(), 1);
    chosen.fromPage = 1;
    chosen.toPage = 1;
    p->AnswerSetup(chosen);
    ASSERT_TRUE(w.PrintSetup());
    EXPECT_EQ(w.Model().PrintDisplay(0, 1, 1, 0, 0, "Zembra"), 0);
    EXPECT_EQ(p->Jobs(), 2);

    // A printer that cannot be opened is a failure.
    p->FailNextBegin();
    EXPECT_NE(w.Model().PrintDisplay(0, 1, 1, 0, 0, "Zembra"), 0);
}

} // namespace
