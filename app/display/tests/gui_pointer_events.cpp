// Real mouse events through the chart widget on the offscreen platform reach
// the pointer machine in the order the window system delivers them, and the
// machine's actions show on the widget's model.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <memory>
#include <vector>

#include "display_fixture.h"
#include "zembra/chart/chart_view.h"

namespace zc = zembra::core;
namespace zd = zembra::display;

namespace {

// Creates one QApplication on the first call and returns that same instance on every later call;
// it is never deleted. argc and argv are static because QApplication keeps referring to them for
// as long as it lives, and each fixture calls this before it builds a widget.
QApplication& App() {
    static int argc = 1;
    static char name[] = "display_gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct WidgetDisplayTest : ::testing::Test {
    WidgetDisplayTest() {
        App();
        widget = std::make_unique<zembra::chart::ChartWidget>();
        widget->resize(1000, 800);
        widget->show();
        // The widget is shown and pending events are processed so the resize takes effect before
        // the model is used; zero plot margins make model pixels equal widget pixels, so the 1000
        // px width spans the 10 ms window at 10 us per pixel.
        QApplication::processEvents();
        Chart().SetPlotMargins(0, 0);
        zc::ApplyFactorySettings(inst.gSettings);
        auto& s = inst.gSettings;
        s.Display.nScreens = 1;
        s.Timebase.MainWindowStart = 0;
        s.Timebase.MainWindowEnd = 0.010F;
        for (int n = 1; n <= 4; ++n) s.Channel[n].VdivIndex = 0;
        // The display is built on the widget's model and attached to the instrument as its display
        // and store listener before FormLoad and SetupDisplay, so that storing the samples below
        // reaches it.
        display = std::make_unique<zd::ScopeDisplay>(inst, Chart(), panel, scaling);
        inst.SetDisplay(display.get());
        inst.Waveforms.SetListener(display.get());
        display->FormLoad();
        display->Traces().SetupDisplay();
        // A flat line at 0 V across trace 1: the middle row of the widget.
        std::vector<float> zeros(1000, 0.0F);
        // Slot 0 gets 1000 samples 1e-5 s apart, which is 10 ms and exactly fills the main window
        // set above.
        inst.Waveforms.StoreSamples(0, zeros, 1000, 0, 1e-5F, 1, 12);
        inst.Waveforms.MutableSlot(0).Kind = zc::SlotChannelData;
        display->PlotWaveform(0, false, false);
    }
    // Members are destroyed in reverse order, so display goes before inst; clearing inst's display
    // and listener pointers here leaves inst holding no pointer to the destroyed display.
    ~WidgetDisplayTest() override {
        inst.SetDisplay(nullptr);
        inst.Waveforms.SetListener(nullptr);
    }

    zembra::chart::ChartModel& Chart() { return widget->Model(); }

    void Send(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons held,
              Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // The global position comes from mapToGlobal. sendEvent delivers the event synchronously,
        // so the machine has already stepped when Send returns.
        QMouseEvent e(type, pos, widget->mapToGlobal(pos), button, held, mods);
        QApplication::sendEvent(widget.get(), &e);
    }
    // The events the machine stepped, oldest first (at most ten).
    std::vector<int> Stepped(int count) const {
        const auto& h = display->History();
        std::vector<int> events;
        for (int i = count; i >= 1; --i) {
            // WriteIndex is the next slot to be written, so the i-th newest record sits i slots
            // back, wrapped into 0..9; for example, with WriteIndex 3 and count 5 the slots read
            // are 8, 9, 0, 1, 2.
            const int at = (h.WriteIndex - i + 10) % 10;
            events.push_back(h.Records[static_cast<std::size_t>(at)].Event);
        }
        return events;
    }

    zc::Instrument inst;
    std::unique_ptr<zembra::chart::ChartWidget> widget;
    zd::testing::RecordingPanel panel;
    zd::testing::FixedScaling scaling;
    std::unique_ptr<zd::ScopeDisplay> display;
};

} // namespace

TEST_F(WidgetDisplayTest, DragOfATraceArrivesAsPressMovesReleaseAndClick) {
    ASSERT_EQ(Chart().Width(), 1000);
    // With zero margins, 400 is the middle of the 800 px height, which is where the 0 V line is
    // drawn.
    ASSERT_EQ(Chart().HitTest(300, 400), 1) << "the flat line is under the press";
    Send(QEvent::MouseButtonPress, {300, 400}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(display->Pointer().Machine.State, zd::DraggingTrace);
    // Drag moves carry NoButton as the changed button and LeftButton as the held set, which is how
    // the window system reports them.
    Send(QEvent::MouseMove, {400, 350}, Qt::NoButton, Qt::LeftButton);
    Send(QEvent::MouseMove, {500, 300}, Qt::NoButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, {500, 300}, Qt::LeftButton, Qt::NoButton);
    // The release is followed by a Click step, so one press and release without a double click
    // ends with both Release and Click.
    EXPECT_EQ(Stepped(5), (std::vector<int>{zd::PressDataTrace, zd::Move, zd::Move, zd::Release, zd::Click}));
    EXPECT_EQ(display->Pointer().Machine.State, zd::Idle);
    // The press at x 300 and the release at x 500 are 200 px apart; at 10 us per pixel that gives
    // 2 ms.
    EXPECT_NEAR(display->Traces().StateOf(1).XOffset, 0.002, 1e-6);
    EXPECT_NEAR(display->Traces().StateOf(1).YOffset, 1.0, 1e-5);
    EXPECT_NEAR(widget->Model().TraceAt(1)->XOffset, 0.002, 1e-6);
    EXPECT_TRUE(display->Selection().IsTraceSelected(1));
    EXPECT_TRUE(widget->Model().TraceAt(1)->Highlighted);
    // The last pointer x of 500 px times 10 us is 5.0 ms.
    EXPECT_EQ(panel.Caption(zd::Label::MouseDispText, 0), "C1(5.0 ms,");
    EXPECT_GT(panel.focusCalls, 0);
    // A move with no button held over idle follows the hit test.
    Send(QEvent::MouseMove, {10, 10}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(widget->Model().PointerShape(), zd::kShapeNormal);
}

TEST_F(WidgetDisplayTest, ShiftDoubleClickAttachesTheCursors) {
    const QPointF at(300, 400);
    // Qt reports a double click as press, release, double click, release, and this sequence
    // replays that in that order, each with Shift held.
    Send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    Send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    Send(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    Send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_EQ(Stepped(5), (std::vector<int>{zd::PressDataTrace, zd::Release, zd::Click, zd::ShiftDoubleClick,
                                            zd::Release}));
    // Only entries 1 through 4 are checked; all of them must name trace 1.
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(inst.gSettings.CursorTraces[static_cast<std::size_t>(k)], 1);
    EXPECT_FALSE(display->Selection().IsTraceSelected(1)) << "Shift leaves the selection alone";
}
