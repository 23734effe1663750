// The pieces the program's windows stand on, together in one window on a real
// X display: the chart hosted on a form as ScopeDsp with two live traces, a
// multi-line text box, a tab control, the scope-hardware control created
// through the registry at design time and drawing its picture through a
// hosted control, and a menu opened over it all. The whole screen is grabbed
// (the open menu is a window of its own) and written as groundwork.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "zembra/chart/scope_dsp.h"
#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/forms/hosted_control.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/qt/qt_forms_extra.h"
#include "zembra/forms/qt/qt_hosted.h"
#include "zembra/forms/tab_control.h"
#include "zembra/forms/text_box_multi.h"
#include "zembra/platform/control_host.h"
#include "zembra/platform/dynlib.h"
#include "zembra/platform/registry.h"
#include "zembra/platform/timers.h"
#include "zembra/testsupport/screen.h"
#include "zembra/testsupport/temp_home.h"

namespace fq = zembra::forms::qt;
namespace zp = zembra::platform;
namespace ts = zembra::testsupport;
using namespace zembra::forms;

namespace {

constexpr const char* kScopeProgId = "ZMBHSCOPE.ZMBHScopeCtrl.1";

fq::QtApplication& App() {
    static int argc = 1;
    static char name[] = "display_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new fq::QtApplication(argc, argv, false);
    return *app;
}

int Tpp() { return Application::Instance().Screen().twipsPerPixelX; }

// Two traces as the trace display loads them: a noisy sine in yellow and a
// square wave in cyan, each on its own axis in pane 1.
void LoadTwoTraces(zembra::chart::ChartModel& m) {
    constexpr int kPts = 4000;
    std::vector<float> sine(kPts), square(kPts);
    for (int i = 0; i < kPts; ++i) {
        const double t = i / static_cast<double>(kPts);
        sine[static_cast<std::size_t>(i)] =
            static_cast<float>(0.6 * std::sin(2 * std::numbers::pi * 4 * t) + 0.02 * std::sin(i * 1.7));
        square[static_cast<std::size_t>(i)] = std::fmod(t * 6, 1.0) < 0.5 ? -0.5f : -0.1f;
    }
    m.SetFrameVisible(1);
    m.SetGridVisible(1);
    const std::int16_t colours[] = {4, 7}; // palette: yellow, cyan
    for (std::int16_t n = 1; n <= 2; ++n) {
        zembra::chart::TraceSetup setup = m.TraceSetupOf(n);
        setup.Axis = n;
        setup.Pane = 1;
        setup.Color = colours[n - 1];
        setup.Dims[0].SampleInterval = 1.0f / kPts;
        ASSERT_TRUE(m.SetTrace(n, setup));
        ASSERT_TRUE(m.SetAxis(n, {0.0f, -1.0f, 1.0f, 2.0f}));
        ASSERT_EQ(m.SetTracePoints(n, n == 1 ? sine : square), kPts);
    }
}

// Counts pixels of one colour (within a small tolerance) inside an area.
int PixelsNear(const QImage& image, const QRect& area, QColor colour) {
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
                std::abs(c.blue() - colour.blue()) < 40) {
                ++n;
            }
        }
    }
    return n;
}

TEST(Groundwork, OneWindowWithTheChartTheNewControlsADesignPictureAndAnOpenMenu) {
    App();
    ASSERT_TRUE(ts::OnXDisplay());
    ts::TempHome home;
    const int tpp = Tpp();

    // The scope-hardware module in the test's own registry.
    std::string error;
    auto module = zp::DynamicLibrary::Load("libzmbhscope.so", &error);
    ASSERT_NE(module, nullptr) << error;
    auto registerServer = module->Function<zp::RegisterServerFunction>(zp::kRegisterServerExport);
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), zp::kS_OK);

    Form form("frmGroundwork");
    form.SetCaption("Zembra groundwork");
    MenuItem& file = form.Menu().Add("mnuFile", "&File");
    for (const char* item : {"&Open...", "&Save", "Save &As...", "-", "&Print...", "-", "E&xit"})
        file.Add("mnuFileItem", item);
    form.Menu().Add("mnuDisplay", "&Display").Add("mnuGrid", "&Grid");
    int fileOpened = 0;
    file.OnClick = [&] { ++fileOpened; };

    auto window = std::make_unique<QWidget>();
    auto* bar = new QMenuBar(window.get());
    bar->setGeometry(0, 0, 1100, 24);
    fq::Bind(form, window.get(), bar);

    // The chart, 760 x 420 pixels, below the menu bar.
    zembra::chart::ScopeDsp dsp(form, window.get());
    dsp.Control().Move(10 * tpp, 34 * tpp, 760 * tpp, 420 * tpp);
    LoadTwoTraces(dsp.Model());

    // A multi-line box to its right.
    MultiLineTextBox notes("txtNotes");
    notes.SetParent(&form);
    auto* notesEdit = new QPlainTextEdit(window.get());
    fq::Bind(notes, notesEdit);
    notes.Move(780 * tpp, 34 * tpp, 300 * tpp, 150 * tpp);
    notes.SetBars(ScrollBars::Vertical);
    notes.SetText(MultiLineTextBox::WithCrLf(
        "* Notes of this record\nChannel 1: 1 V/div DC\nChannel 2: 2 V/div AC\nTrigger: rising edge, 0.5 V"));

    // A tab control with a page each for the channels and the trigger.
    TabControl tabs("tabPanels");
    tabs.SetParent(&form);
    auto* tabWidget = new QTabWidget(window.get());
    tabs.AddTab("&Channels");
    tabs.AddTab("&Trigger");
    fq::Bind(tabs, tabWidget);
    tabs.Move(780 * tpp, 194 * tpp, 300 * tpp, 120 * tpp);

    // The scope-hardware control at design time, hosted and drawing itself.
    HostedControl scope("ZMBHScope1");
    scope.SetParent(&form);
    scope.SetUserMode(false);
    auto clock = std::make_shared<zp::ManualClock>();
    zp::HResult result = zp::kE_Fail;
    auto control = zp::CreateControl(kScopeProgId, &scope.Site(), {.clock = clock}, &result, &error);
    ASSERT_NE(control, nullptr) << error;
    scope.Host(control);
    scope.Move(790 * tpp, 330 * tpp, scope.Width(), scope.Height());
    QWidget* scopeWidget = fq::MakeViewObjectWidget(scope, window.get());
    ASSERT_NE(scopeWidget, nullptr);
    EXPECT_GT(scope.ExtentWidth(), 0);
    EXPECT_GT(scope.ExtentHeight(), 0);

    form.MoveForm(100 * tpp, 80 * tpp, 1100 * tpp, 480 * tpp);
    form.Show();
    ASSERT_TRUE(ts::WaitExposed(*window));
    ts::Settle(200);

    // Every piece is on the screen before the menu opens.
    const QImage closed = ts::GrabScreen();
    ASSERT_FALSE(closed.isNull());
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    const QRect chartArea(origin + dsp.Widget()->pos(), dsp.Widget()->size());
    EXPECT_GT(PixelsNear(closed, chartArea, QColor(255, 255, 0)), 300) << "the yellow trace is drawn";
    EXPECT_GT(PixelsNear(closed, chartArea, QColor(0, 255, 255)), 300) << "the cyan trace is drawn";
    const QRect scopeArea(origin + scopeWidget->pos(), scopeWidget->size());
    EXPECT_TRUE(scopeWidget->isVisible()) << "a design-time control is shown";
    EXPECT_GE(ts::DistinctColours(closed, scopeArea), 3) << "the design picture is drawn";
    EXPECT_EQ(notes.LineCount(), 4);
    EXPECT_EQ(tabWidget->count(), 2);

    // The File menu opened by a click on its title, as a user opens it.
    QAction* fileAction = bar->findChild<QAction*>("mnuFile");
    ASSERT_TRUE(fileAction && fileAction->menu());
    QMenu* menu = fileAction->menu();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(fileAction).center());
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 3000)) << "the menu did not open";
    ASSERT_TRUE(ts::WaitExposed(*menu));
    ts::Settle(200);
    EXPECT_EQ(fileOpened, 1);
    const QImage open = ts::GrabScreen();
    const QRect menuArea(menu->mapToGlobal(QPoint(0, 0)), menu->size());
    EXPECT_GT(ts::DifferingPixels(closed, open, menuArea), menuArea.width() * menuArea.height() / 3)
        << "the open menu covers the window in the grab";
    EXPECT_FALSE(ts::SaveScreenshot(open, "groundwork").empty());

    menu->close();
    form.Unload();
    scope.Host(nullptr);
    QCoreApplication::processEvents();
}

} // namespace
