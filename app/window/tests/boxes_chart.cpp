// The chart and readout boxes of the main window: the chart's events reach
// the trace display's handlers (then help on a right press), the focus shows
// on the chart's borders and the readout frame, the Copy item is named after
// the area in focus, and the pointer machine's timer.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels_fixture.h"
#include "zembra/chart/chart_model.h"
#include "zembra/chart/scope_dsp.h"
#include "zembra/forms/services.h"
#include "zembra/window/display_boxes.h"
#include "zembra/window/display_port.h"

namespace panelstest {
namespace {

// Formats one call as name(button,shift,x,y,trace), matching the lines the tests compare against.
std::string MouseText(const char* name, const zembra::chart::PlotMouseArgs& a) {
    return std::string(name) + "(" + std::to_string(a.Button) + "," + std::to_string(a.Shift) + "," +
           std::to_string(a.X) + "," + std::to_string(a.Y) + "," + std::to_string(a.Trace) + ")";
}

// Handlers that record one line a call ("HandlePlotMouseDown(2,0,10,20,1)",
// "HandlePlotClick", "HandleRepeatTick", ...) in calls, in order.
struct RecordingDisplayHandlers {
    // The list is shared by pointer, so copies of the handlers, like the one the first test makes,
    // log into the same list.
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    zw::TraceDisplayHandlers handlers;
    RecordingDisplayHandlers() {
        auto log = calls;
        handlers.PlotMouseDown = [log](zembra::chart::ChartModel&, const zembra::chart::PlotMouseArgs& a) {
            log->push_back(MouseText("HandlePlotMouseDown", a));
        };
        handlers.PlotMouseMove = [log](zembra::chart::ChartModel&, const zembra::chart::PlotMouseArgs& a,
                                       bool fromChart) {
            log->push_back(MouseText("HandlePlotMouseMove", a) + (fromChart ? " chart" : ""));
        };
        handlers.PlotMouseUp = [log](zembra::chart::ChartModel&, const zembra::chart::PlotMouseArgs& a) {
            log->push_back(MouseText("HandlePlotMouseUp", a));
        };
        handlers.RepaintTrace = [log](zembra::chart::ChartModel&, std::int16_t trace, std::int32_t value) {
            log->push_back("RepaintTrace(" + std::to_string(trace) + "," + std::to_string(value) + ")");
        };
        handlers.PlotClick = [log] { log->push_back("HandlePlotClick"); };
        handlers.PlotDblClick = [log] { log->push_back("HandlePlotDblClick"); };
        handlers.DisplayFocusLost = [log] { log->push_back("HandleDisplayFocusLost"); };
        handlers.RepeatTick = [log] { log->push_back("HandleRepeatTick"); };
    }
};

// The window as the program leaves it: shown, its boxes installed over the
// trace display's handlers, help through scripted help on a help file.
class Boxes : public PanelsTest {
protected:
    // Scripted help records each help request. The help file is set to a test path and the boxes
    // are installed over the real trace display's handlers. The destructor restores the help file
    // and removes the help.
    Boxes() {
        auto help = std::make_unique<zf::ScriptedHelp>();
        m_help = help.get();
        zf::Services::SetHelp(std::move(help));
        m_helpFile = zf::Application::Instance().HelpFile();
        zf::Application::Instance().SetHelpFile("/boxes-test/Zembra.hlp");
        zw::InstallDisplayBoxes(ctx, zw::DisplayHandlers(traceDisplay));
        w.Show();
    }
    ~Boxes() override {
        w.Hide();
        zf::Application::Instance().SetHelpFile(m_helpFile);
        zf::Services::SetHelp(nullptr);
    }
    // The boxes installed again over the recorder.
    void WithRecorder() { zw::InstallDisplayBoxes(ctx, m_recorder.handlers); }
    const std::vector<std::string>& Calls() const { return *m_recorder.calls; }
    // The three focus border colours as unsigned values, so they compare directly with hex
    // literals.
    static std::uint32_t Borders(const zembra::chart::ChartModel& chart, int i) {
        const std::int32_t c[] = {chart.FocusBorderColor1(), chart.FocusBorderColor2(), chart.FocusBorderColor3()};
        return static_cast<std::uint32_t>(c[i]);
    }
    RecordingDisplayHandlers m_recorder;
    zf::ScriptedHelp* m_help = nullptr;
    std::string m_helpFile;
};

TEST_F(Boxes, ChartEventsReachTheTraceDisplayFirstThenHelp) {
    WithRecorder();
    zembra::chart::ChartModel& chart = w.Chart();
    const std::string file = zf::Application::Instance().HelpFile();
    // The help a right press opens comes after the press reached the display.
    std::size_t helpAtPress = 99;
    auto handlers = m_recorder.handlers;
    auto down = handlers.PlotMouseDown;
    // The wrapper notes how many help entries existed when the press reached the display, then
    // forwards the press.
    handlers.PlotMouseDown = [&](zembra::chart::ChartModel& c, const zembra::chart::PlotMouseArgs& a) {
        helpAtPress = m_help->History().size();
        down(c, a);
    };
    zw::InstallDisplayBoxes(ctx, handlers);
    const std::size_t before = m_help->History().size();
    chart.MousePress(2, 0, 10, 20);
    // No help was opened before the display saw the press, so the help comes after it.
    EXPECT_EQ(helpAtPress, before);
    ASSERT_EQ(m_help->History().size(), before + 1);
    EXPECT_EQ(m_help->History().back(), file + " 3001");
    ASSERT_FALSE(Calls().empty());
    // The prefix match leaves the trace field unchecked.
    EXPECT_EQ(Calls().front().rfind("HandlePlotMouseDown(2,0,10,20,", 0), 0U) << Calls().front();

    m_recorder.calls->clear();
    chart.MousePress(1, 1, 30, 40);
    chart.MouseMove(1, 1, 31, 41);
    chart.MouseRelease(1, 1, 31, 41);
    EXPECT_EQ(m_help->History().size(), before + 1) << "a left press opens no help";
    std::vector<std::string> kinds;
    // Only the call names before '(' are compared, so the order is checked apart from the
    // arguments.
    for (const std::string& c : Calls()) kinds.push_back(c.substr(0, c.find('(')));
    const std::vector<std::string> want = {"HandlePlotMouseDown", "HandlePlotMouseMove", "HandlePlotMouseUp",
                                           "HandlePlotClick"};
    EXPECT_EQ(kinds, want);
    EXPECT_NE(Calls()[1].find(" chart"), std::string::npos) << "the move is flagged as the chart's";
    m_recorder.calls->clear();
    chart.Events().PlotDblClick();
    chart.Events().TraceRedraw(3, 77);
    const std::vector<std::string> more = {"HandlePlotDblClick", "RepaintTrace(3,77)"};
    EXPECT_EQ(Calls(), more);
}

TEST_F(Boxes, FocusShowsOnTheChartAndTheReadoutFrame) {
    WithRecorder();
    zembra::chart::ChartModel& chart = w.Chart();
    // Before any focus, all three borders hold the chart's default colour.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Borders(chart, i), 0x8000000FU) << "the chart's default";

    // A click gives the chart the focus: its borders turn green and the Copy item names the CRT.
    chart.Events().PlotClick();
    EXPECT_EQ(w.CopyMenu->Caption(), "&Copy CRT");
    EXPECT_EQ(w.ActiveControl(), &w.ScopeDsp().Control());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Borders(chart, i), 0x00FF00U) << i;

    // Moving the focus to the readout restores the borders, turns the readout frame green and
    // reports the lost focus to the display.
    w.Readout.SetFocus();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Borders(chart, i), 0x8000000FU) << i;
    EXPECT_EQ(w.AlphaDisplayPanel.BackColor(), 0x00FF00U);
    EXPECT_NE(std::find(Calls().begin(), Calls().end(), "HandleDisplayFocusLost"), Calls().end());
    EXPECT_EQ(w.CopyMenu->Caption(), "&Copy Readout");

    // A click on the statistics pane names it even with the readout in focus.
    w.StatPicture.SetVisible(true);
    // The click handler must exist before it is called directly.
    ASSERT_TRUE(w.StatPicture.OnClick);
    w.StatPicture.OnClick();
    EXPECT_EQ(w.CopyMenu->Caption(), "&Copy Statistics");
    w.MeasPicture.SetVisible(true);
    w.MeasPicture.OnGotFocus();
    EXPECT_EQ(w.CopyMenu->Caption(), "&Copy Measurements");
    EXPECT_EQ(w.AlphaDisplayPanel.BackColor(), 0x00FF00U);
    // The frame is set green before each lost-focus event, so each box is checked on its own.
    for (zf::PictureBox* box : {&w.Readout, &w.MeasPicture, &w.StatPicture, &w.ScopeDspDisp}) {
        w.AlphaDisplayPanel.SetBackColor(0x00FF00U);
        box->OnLostFocus();
        EXPECT_EQ(w.AlphaDisplayPanel.BackColor(), zf::kButtonFace) << box->Name();
    }
}

TEST_F(Boxes, FocusHandlersAlreadyThereStay) {
    zembra::chart::ChartModel& chart = w.Chart();
    int chartFocus = 0;
    zembra::chart::ChartEvents events = chart.Events();
    events.GotFocus = [&] { ++chartFocus; };
    chart.SetEvents(events);
    // Installing twice must neither replace the chart's own focus handler nor deliver the lost
    // focus twice.
    zw::InstallDisplayBoxes(ctx, m_recorder.handlers);
    zw::InstallDisplayBoxes(ctx, m_recorder.handlers);
    chart.FocusIn();
    EXPECT_EQ(chartFocus, 1) << "the chart's own focus handler stays";
    w.ScopeDsp().Control().SetFocus();
    EXPECT_EQ(Borders(chart, 0), 0x00FF00U);
    w.Readout.SetFocus();
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "HandleDisplayFocusLost"), 1) << "installed once";
}

TEST_F(Boxes, RightPressOnTheReadoutOpensItsTopicAndTheTimerWaits) {
    WithRecorder();
    const std::size_t before = m_help->History().size();
    // Button 1 opens no help; button 2 opens topic 3002 on the current help file.
    w.Readout.MouseDown(1, 0, 0, 0);
    EXPECT_EQ(m_help->History().size(), before);
    w.Readout.MouseDown(2, 0, 0, 0);
    ASSERT_EQ(m_help->History().size(), before + 1);
    EXPECT_EQ(m_help->History().back(), zf::Application::Instance().HelpFile() + " 3002");

    // The pointer timer starts at 200 ms, disabled and not running. An elapse while it is off must
    // not tick, and one elapse while it is on ticks exactly once.
    EXPECT_EQ(w.ScopeDspTimer.Interval(), 200);
    EXPECT_FALSE(w.ScopeDspTimer.Enabled());
    EXPECT_FALSE(w.ScopeDspTimer.Running());
    w.ScopeDspTimer.Elapsed();
    EXPECT_TRUE(Calls().empty()) << "a timer that is off does not tick";
    w.ScopeDspTimer.SetEnabled(true);
    w.ScopeDspTimer.Elapsed();
    w.ScopeDspTimer.SetEnabled(false);
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "HandleRepeatTick"), 1);
}

} // namespace
} // namespace panelstest
