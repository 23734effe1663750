// The display on a real screen: a plain window holding the chart and the
// readouts, driven by the real scope-hardware control on the simulated back
// end (two live channels), with the zoom window split off and its markers,
// the four cursors, a trace dragged by real mouse events and the pointer
// readout; the whole screen goes to screenshots/display-chart.png (the program's own
// window is app/shell's display.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <map>
#include <memory>

#include "zembra/chart/chart_view.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/hardware_config.h"
#include "zembra/core/instrument.h"
#include "zembra/core/run_state.h"
#include "zembra/core/waveform_store.h"
#include "zembra/display/scope_display.h"
#include "zembra/platform/messages.h"
#include "zembra/testsupport/real_scope.h"
#include "zembra/testsupport/screen.h"
#include "zembra/testsupport/temp_home.h"

namespace zc = zembra::core;
namespace zd = zembra::display;
namespace zp = zembra::platform;
namespace ts = zembra::testsupport;

namespace {

// Creates one QApplication on first call and never deletes it, so every test shares it. argc and
// argv are static because QApplication keeps referring to them for its whole life.
QApplication& App() {
    static int argc = 1;
    static char name[] = "display_xvfb_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}

// The main window's readouts as labels of a plain window.
class LabelPanel : public zd::PanelPort {
public:
    // Builds one QLabel for each (label, index) pair, left to right in list order, and keys it in
    // labels so SetCaption can find it. MouseDispText 0 and 1 are separate keys. The cursor
    // readouts appear in the order 0, 1, 4, 2, 3, 5.
    explicit LabelPanel(QWidget* parent) {
        auto* row = new QHBoxLayout;
        for (auto [label, index] : {std::pair{zd::Label::MouseDispText, 0}, {zd::Label::MouseDispText, 1},
                                    {zd::Label::ChnVdivText, 0}, {zd::Label::DeltaXRead, 0},
                                    {zd::Label::DeltaYRead, 0}, {zd::Label::CsrDispText, 0},
                                    {zd::Label::CsrDispText, 1}, {zd::Label::CsrDispText, 4},
                                    {zd::Label::CsrDispText, 2}, {zd::Label::CsrDispText, 3},
                                    {zd::Label::CsrDispText, 5}}) {
            auto* l = new QLabel(parent);
            // Keeps each readout at least 80 pixels wide, with or without text.
            l->setMinimumWidth(80);
            row->addWidget(l);
            labels[{label, index}] = l;
        }
        // The row is left without a parent; the test hands it to the window's column with
        // addLayout, which takes it over.
        layout = row;
    }
    // A caption for a pair that has no label here is dropped, so the display may write readouts
    // this panel never shows.
    void SetCaption(zd::Label label, int index, const std::string& text) override {
        auto it = labels.find({label, index});
        if (it != labels.end()) it->second->setText(QString::fromStdString(text));
    }
    void SetLabelVisible(zd::Label, bool) override {}
    // The display sees only the Cursors menu as checked; every other menu reads as unchecked.
    bool MenuChecked(zd::Menu menu) const override { return menu == zd::Menu::Cursors; }
    void SetMenuChecked(zd::Menu, bool) override {}
    void SetRepeatTimer(bool) override {}
    // Returns a copy; only SetDualPosValue changes it, and only its Value.
    zd::ScrollBarState DualPosScroll() const override { return scroll; }
    void SetDualPosValue(int value) override { scroll.Value = value; }
    void FocusChart() override {}
    void ZoomMarkerDragged() override {}
    // Gives "" for a pair that was never laid out, so the prefix checks below fail instead of
    // crashing.
    std::string Text(zd::Label label, int index = 0) const {
        auto it = labels.find({label, index});
        return it == labels.end() ? std::string() : it->second->text().toStdString();
    }

    std::map<std::pair<zd::Label, int>, QLabel*> labels;
    QHBoxLayout* layout = nullptr;
    // Starting scroll state handed to the display through DualPosScroll.
    zd::ScrollBarState scroll{0, 1024, 1, 64, 512};
};

} // namespace

// Runs the whole display path on one screen: settings and the simulated back end first, then the
// window and ScopeDisplay, then a live acquisition, the cursors, mouse drags, the readouts and a
// screenshot. Each later step reads state the earlier ones left.
TEST(DisplayOnScreen, LiveChannelsZoomWindowCursorsAndADraggedTrace) {
    App();
    ts::TempHome home;
    zc::Instrument inst;
    ts::RealScope scope;
    std::string error;
    ASSERT_TRUE(scope.Create(&error)) << error;
    inst.SetScopeControl(scope.Control());
    // Counts Done events. Each one also runs ProcessAcquiredData, which is how a record reaches
    // the waveform store and, through its listener, the display.
    int done = 0;
    zp::EventSinkMap sinks;
    sinks.On(zc::scopeevent::Done, [&](std::span<zp::Variant>) {
        ++done;
        zc::ProcessAcquiredData(inst);
    });
    // Connected only after the Done handler is registered, so no early event is missed.
    scope.Listen(sinks);

    // The order matters: settings and the hardware config come before the back end is chosen,
    // loaded and reinitialised.
    inst.gSettings = zc::FactorySettings();
    zc::SetDemoConfig(inst.gHwConfig);
    inst.Waveforms.InitWaveformStore();
    zc::SelectBackEnd(inst, zc::kDriverTypeSimulated);
    ASSERT_TRUE(zc::LoadDriver(inst));
    ASSERT_TRUE(zc::ReinitialiseHardware(inst));

    auto& s = inst.gSettings;
    s.Channel[1].Colour = zc::kColourYellow;
    s.Channel[2].Colour = zc::kColourGreen;
    s.Channel[2].Coupling = 1;
    s.Channel[1].Coupling = 1;
    // Two screens, dual display and a dual timebase give a main pane and a separate zoom pane.
    s.Display.nScreens = 2;
    s.Display.DualDisplay = zc::kTrue;
    s.Timebase.DualTimebase = zc::kTrue;
    // The main window spans ten divisions and the zoom window covers divisions 4 to 6. For
    // example, at 1 ms/div the main window is 0..10 ms and the zoom window is 4..6 ms.
    const float perDiv = zc::TimePerDiv(inst, s.Timebase.TimeDivIndex);
    ASSERT_GT(perDiv, 0.0F);
    s.Timebase.MainWindowStart = 0;
    s.Timebase.MainWindowEnd = 10 * perDiv;
    s.Timebase.ZoomWindowStart = 4 * perDiv;
    s.Timebase.ZoomWindowEnd = 6 * perDiv;

    QWidget window;
    window.setWindowTitle("Zembra display");
    auto* column = new QVBoxLayout(&window);
    auto* chartWidget = new zembra::chart::ChartWidget(&window);
    chartWidget->setMinimumSize(1200, 760);
    column->addWidget(chartWidget);
    LabelPanel panel(&window);
    column->addLayout(panel.layout);
    zd::CoreScaling scaling(inst);
    zd::ScopeDisplay display(inst, chartWidget->Model(), panel, scaling);
    // Registers the display with the instrument and the store so acquired data is drawn. Both
    // links are cleared at the end, before the display is destroyed.
    inst.SetDisplay(&display);
    inst.Waveforms.SetListener(&display);
    display.FormLoad();
    window.show();
    // The chart is shown and exposed before SetupDisplay and ApplyDisplayMenus run.
    ASSERT_TRUE(ts::WaitExposed(window));
    ts::Settle(100);
    display.Traces().SetupDisplay();
    display.Traces().ApplyDisplayMenus();

    // Two live records from the simulated instrument.
    ASSERT_EQ(zc::DsoApplySettings(inst), 0);
    // Continuous mode and the waiting-trigger state are set before DsoStart so the simulated scope
    // produces records.
    inst.Run.gRunMode = zc::kModeContinuous;
    inst.Run.gRunState = zc::kRunWaitingTrigger;
    ASSERT_TRUE(zc::DsoStart(inst));
    // At most ten ticks of 20 each, stopping at the first Done; the assert below fails if none
    // arrived.
    for (int i = 0; i < 10 && done == 0; ++i) {
        scope.Tick(20);
    }
    ASSERT_GT(done, 0);
    // Switches to idle before stopping, then pumps queued messages so every pending event is
    // handled before the traces are checked.
    inst.Run.gRunMode = zc::kModeIdle;
    zc::DsoStop(inst);
    zp::PumpMessages();
    const auto& model = chartWidget->Model();
    // Each checked trace must be visible and hold more than 100 points.
    for (int t : {1, 2, 5, 6}) {
        EXPECT_TRUE(model.TraceAt(t)->Visible) << t;
        EXPECT_GT(model.TraceAt(t)->Count, 100) << t;
    }

    // Zoom markers and the four cursors.
    display.CursorSet().PositionZoomMarkers(0, true);
    // Cursor positions are given as fractions.
    display.Traces().CursorPositions = {0.3F, 0.7F, 0.65F, 0.35F};
    display.CursorSet().AttachCursor(1, 1);
    display.CursorSet().AttachCursor(2, 1);
    display.CursorSet().AttachCursor(3, 2);
    display.CursorSet().AttachCursor(4, 2);
    // The redraw makes the marker traces (9–10) and the cursor traces (13–16) appear in the model.
    display.RedrawChannels();
    for (int t = 9; t <= 10; ++t) EXPECT_TRUE(model.TraceAt(t)->Visible) << t;
    for (int t = 13; t <= 16; ++t) EXPECT_TRUE(model.TraceAt(t)->Visible) << t;

    // Channel 2 dragged up by real mouse events on a point of its line.
    const auto* trace2 = model.TraceAt(2);
    double sx = 0, sy = 0;
    int hit = -1;
    // Starts at a tenth of the points and tries every seventh one, skipping points off screen,
    // until one hit-tests to trace 2. With 1000 points it tries 100, 107, 114 and so on.
    for (int i = trace2->Count / 10; i < trace2->Count; i += 7) {
        if (!model.PointOnScreen(*trace2, i, model.Width(), model.Height(), sx, sy)) continue;
        if (model.HitTest(sx, sy) == 2) {
            hit = i;
            break;
        }
    }
    ASSERT_GE(hit, 0) << "a pixel of channel 2's line";
    // sendEvent delivers the event synchronously, so its effects can be checked on the very next
    // line. The global position comes from mapToGlobal.
    auto send = [&](QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, pos, chartWidget->mapToGlobal(pos), button, held, Qt::NoModifier);
        QApplication::sendEvent(chartWidget, &e);
    };
    const QPointF press(sx, sy);
    send(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    // Moves of +40/−30 and then +80/−60 pixels go right and up on screen (y grows downward), so
    // both offsets must come out positive.
    send(QEvent::MouseMove, press + QPointF(40, -30), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, press + QPointF(80, -60), Qt::NoButton, Qt::LeftButton);
    EXPECT_GT(display.Traces().StateOf(2).YOffset, 0.0F);
    EXPECT_GT(display.Traces().StateOf(2).XOffset, 0.0F);
    // rfind(..., 0) == 0 tests that the readout starts with "dY=".
    EXPECT_EQ(panel.Text(zd::Label::DeltaYRead).rfind("dY=", 0), 0u);
    send(QEvent::MouseButtonRelease, press + QPointF(80, -60), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(model.TraceAt(2)->Highlighted) << "the pressed trace is selected";
    // A double-click clears the selection again, so it shows in its colour.
    send(QEvent::MouseButtonDblClick, press + QPointF(80, -60), Qt::LeftButton, Qt::LeftButton);
    // Releases the button after the double-click to complete the click sequence.
    send(QEvent::MouseButtonRelease, press + QPointF(80, -60), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(model.TraceAt(2)->Highlighted);
    EXPECT_EQ(display.Selection().Count(), 0);
    // The pointer readout over the main pane reads the trace last pressed,
    // and over the zoom pane its twin.
    send(QEvent::MouseMove, QPointF(300, 150), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(panel.Text(zd::Label::MouseDispText).rfind("C2(", 0), 0u) << panel.Text(zd::Label::MouseDispText);
    EXPECT_EQ(panel.Text(zd::Label::ChnVdivText).rfind("C2(", 0), 0u);
    send(QEvent::MouseMove, QPointF(300, 600), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(panel.Text(zd::Label::MouseDispText).rfind("C2'(", 0), 0u) << panel.Text(zd::Label::MouseDispText);
    EXPECT_FALSE(panel.Text(zd::Label::CsrDispText, 4).empty());

    chartWidget->update();
    ts::Settle(300);
    const QImage shot = ts::GrabScreen();
    ASSERT_FALSE(shot.isNull());
    // The chart's rectangle in screen coordinates, so colours are counted only inside the chart.
    const QRect chartArea(chartWidget->mapToGlobal(QPoint(0, 0)), chartWidget->size());
    EXPECT_GE(ts::DistinctColours(shot, chartArea), 5) << "traces, markers and cursors in their colours";
    EXPECT_FALSE(ts::SaveScreenshot(shot, "display-chart").empty());

    // Detaches in reverse order of attaching. The locals are destroyed in reverse order of
    // declaration, so the display goes before inst, which must by then hold no pointer to it.
    inst.SetDisplay(nullptr);
    inst.Waveforms.SetListener(nullptr);
    scope.Disconnect();
    inst.SetScopeControl(nullptr);
}
