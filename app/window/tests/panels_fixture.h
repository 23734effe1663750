// The panels' test fixture: a fresh instrument with recorders of its ports
// and a recording stand-in of the scope-hardware control, the main window
// (offscreen) with its lists filled as start-up fills them (the colour and
// zoom lists and the trigger ribbons' pictures by start-up's own functions)
// and its keypad dressed by the calculator's frame as the program dresses
// it, and a recorder of the panel services; every handler wired.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recorders.h"
#include "zembra/chart/chart_model.h"
#include "zembra/core/instrument.h"
#include "zembra/core/value_text.h"
#include "zembra/display/scope_display.h"
#include "zembra/forms/main_loop.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/lang/calculator_frame.h"
#include "zembra/lang/calculator_keypad.h"
#include "zembra/lang/calculator_ports.h"
#include "zembra/window/display_port.h"
#include "zembra/window/panel_init.h"
#include "zembra/window/panel_sync.h"
#include "zembra/window/scope_panel.h"

// The leak checker of the sanitizer run: the font configuration library
// keeps its caches for the life of the process (Qt's font database); that is
// not ours to free. Each panels test program includes this header once.
extern "C" const char* __lsan_default_suppressions();
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace panelstest {

namespace zc = zembra::core;
namespace zw = zembra::window;
namespace zd = zembra::dialogs;
namespace zf = zembra::forms;

inline zf::qt::QtApplication& App() {
    static int argc = 1;
    static char name[] = "panels_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new zf::qt::QtApplication(argc, argv, false);
    return *app;
}

struct AppReady {
    AppReady() { App(); }
};

// The services as a list of calls; the zoom list is filled as the shell does.
class ServicesRecorder : public zw::PanelServices {
public:
    ServicesRecorder(zw::ScopePanel& w, zc::Instrument& inst) : m_w(w), m_inst(inst) {}
    void ApplyTraceOffsets(int trace) override { Record("ApplyTraceOffsets(" + std::to_string(trace) + ")"); }
    void ShowChannelScale(int trace) override { Record("ShowChannelScale(" + std::to_string(trace) + ")"); }
    void PlotXYMemories() override { Record("PlotXYMemories"); }
    void AttachCursor(int cursor, int trace) override {
        Record("AttachCursor(" + std::to_string(cursor) + "," + std::to_string(trace) + ")");
    }
    void PositionZoomMarkers() override { Record("PositionZoomMarkers"); }
    void ShowTopicWindow(zw::TopicWindow window, bool loaded) override {
        Record("Topic(" + std::to_string(static_cast<int>(window)) + "," + std::to_string(loaded) + ")");
    }
    void ShowUserGainDialog(bool shown) override { Record("UserGain(" + std::to_string(shown) + ")"); }
    void ShowHelp(int context) override { Record("Help(" + std::to_string(context) + ")"); }
    void RunStopClick() override { Record("RunStopClick"); }
    void EnableTriggerControls() override { Record("EnableTriggerControls"); }
    void FillDualTimeDivList() override { zw::FillDualTimeDivList(m_inst, m_w.DualTimeDivCombo); }
    int Count(const std::string& call) const {
        int n = 0;
        for (const auto& c : calls) n += c == call ? 1 : 0;
        return n;
    }
    std::vector<std::string> calls;

private:
    void Record(std::string call) { calls.push_back(std::move(call)); }
    zw::ScopePanel& m_w;
    zc::Instrument& m_inst;
};

// The keypad's ports while no calculator runs: what the keys ask for is
// written down.
class KeypadPortsRecorder : public zembra::lang::CalculatorPorts {
public:
    explicit KeypadPortsRecorder(zw::ScopePanel& w) : m_w(w) {}
    void Beep() override { calls.push_back("Beep"); }
    void ShowError(const std::string& text) override { calls.push_back("Error(" + text + ")"); }
    void PlotWaveform(std::int16_t t, bool, bool) override { calls.push_back("Plot(" + std::to_string(t) + ")"); }
    void PlotXYMemories(std::int16_t x, std::int16_t y, bool, bool) override {
        calls.push_back("PlotXY(" + std::to_string(x) + "," + std::to_string(y) + ")");
    }
    std::int16_t PaneCount() const override { return static_cast<std::int16_t>(m_w.Chart().PaneCount()); }
    void SetTracePane(std::int16_t trace, std::int16_t pane) override {
        calls.push_back("Pane(" + std::to_string(trace) + "," + std::to_string(pane) + ")");
    }
    std::vector<zembra::lang::ShownTrace> ShownTraces() const override { return {}; }
    std::int16_t TraceShowing(std::int16_t) const override { return 0; }
    std::int16_t GetWaveformScreen(std::int16_t) override { return 1; }
    void SetWaveformScreen(std::int16_t slot, std::int16_t pane) override {
        calls.push_back("Screen(" + std::to_string(slot) + "," + std::to_string(pane) + ")");
    }
    std::int16_t FindWaveformOnScreen(std::int16_t) override { return -1; }
    float MeasureWaveform(std::int16_t, std::int16_t) override { return 0.0F; }
    bool SetReadout(std::int16_t, std::int16_t, std::int16_t, std::int16_t) override { return false; }
    void BringChannelForward(std::int16_t channel) override { calls.push_back("Forward(" + std::to_string(channel) + ")"); }
    void ShowKeyPage(std::int16_t a, std::int16_t b) override {
        calls.push_back("Page(" + std::to_string(a) + "," + std::to_string(b) + ")");
    }
    std::vector<std::string> calls;

private:
    zw::ScopePanel& m_w;
};

// The display port with a hook into the chart work (an event delivered in a
// yield, say).
class DisplayProbe final : public zc::DisplayHooks {
public:
    explicit DisplayProbe(zc::Instrument& inst) : m_inst(inst) { inst.SetDisplay(this); }
    ~DisplayProbe() override { m_inst.SetDisplay(nullptr); }
    void PlotWaveform(std::int16_t t, bool redraw, bool erase) override {
        calls.push_back("Plot(" + std::to_string(t) + "," + std::to_string(redraw) + "," + std::to_string(erase) + ")");
    }
    void PlotXYChannels(std::int16_t x, std::int16_t y, bool erase) override {
        calls.push_back("PlotXY(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(erase) + ")");
    }
    void SetTraceTimeOffsets(bool zoom, bool defer) override {
        calls.push_back(std::string("Offsets(") + (zoom ? "zoom" : "main") + (defer ? ",defer)" : ")"));
    }
    void SetTimeWindowSpan(bool zoom, bool noRedraw) override {
        calls.push_back(std::string("Span(") + (zoom ? "zoom" : "main") + (noRedraw ? ",noredraw)" : ")"));
        if (onSpan) onSpan();
    }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    std::vector<std::string> calls;
    std::vector<std::string> errors;
    std::function<void()> onSpan;

private:
    zc::Instrument& m_inst;
};

// What the chart was asked to do while it lives: redraw suspensions and
// repaint requests (each one counted: it says the chart drew at once).
class ChartActivity : public zembra::chart::ChartObserver {
public:
    explicit ChartActivity(zembra::chart::ChartModel& chart) : m_chart(chart) {
        m_chart.AddObserver(this);
        m_chart.RepaintDone();
    }
    ~ChartActivity() override { m_chart.RemoveObserver(this); }
    ChartActivity(const ChartActivity&) = delete;
    ChartActivity& operator=(const ChartActivity&) = delete;
    void RepaintRequested() override {
        ++repaints;
        m_chart.RepaintDone();
    }
    void RedrawSuspending() override { ++suspends; }
    int repaints = 0, suspends = 0;

private:
    zembra::chart::ChartModel& m_chart;
};

class PanelsTest : public ::testing::Test {
protected:
    PanelsTest() {
        coretest::FakeScope& s = *fake.scope;
        s.tdiv = {1e-4F, 2e-4F, 5e-4F, 1e-3F, 2e-3F};
        s.properties[zc::scopeid::MinTriggerLevel] = zembra::platform::Variant(-10.0F);
        s.properties[zc::scopeid::MaxTriggerLevel] = zembra::platform::Variant(10.0F);
        inst.gHwConfig.DriverType = 3;
        inst.gSettings = zc::FactorySettings();
        inst.gSettings.Display.nScreens = 1;
        for (int i = 0; i < 4; ++i) {
            for (float v : s.vdiv) w.ChanVdivCombo(i).AddItem(zc::FormatValuePerDiv(v, "VOLT"));
            zw::FillColourList(w, i);
        }
        for (float t : s.tdiv) w.TimeDivCombo.AddItem(zc::FormatValuePerDiv(t, "TIME"));
        services.FillDualTimeDivList();
        for (const char* source : {"Chn 1", "Chn 2", "Ext"}) w.TrigChanCombo.AddItem(source);
        zw::SetTriggerPictures(w);
        w.TrigPolarityBut.SetEnabled(true); // as the trigger controls' set-up leaves it for this back end
        zw::WirePanels(ctx);
        zw::RefreshPanelControls(ctx);
        ClearRecords();
    }
    ~PanelsTest() override { zf::MainLoopWork::Reset(); }

    void ClearRecords() {
        fake.scope->calls.clear();
        fake.scope->actions.clear();
        window.beeps = 0;
        window.boxes.clear();
        services.calls.clear();
        display.calls.clear();
    }
    // Settings pushed to the control (each push starts with Emulate).
    int Pushes() const { return static_cast<int>(fake.scope->PutsOf(zc::scopeid::Emulate).size()); }
    zembra::chart::ChartModel& Chart() { return w.Chart(); }

    AppReady app;
    zc::Instrument inst;
    coretest::WindowRecorder window{inst};
    DisplayProbe display{inst};
    coretest::LinkRecorder links{inst};
    coretest::FakeScopeInstalled fake{inst};
    zw::ScopePanel w;
    KeypadPortsRecorder keypadPorts{w};
    zembra::lang::CalculatorKeypad keypad{inst, keypadPorts};
    zembra::lang::CalculatorFrame keypadFrame{w.KeypadControls(), keypad};
    ServicesRecorder services{w, inst};
    // The trace display over the window's chart, as the shell makes it (not
    // installed as the core's display: the probe is).
    zw::ScopePanelPort displayPort{w, nullptr};
    zembra::display::CoreScaling scaling{inst};
    zembra::display::ScopeDisplay traceDisplay{inst, w.Chart(), displayPort, scaling};
    zw::PanelContext ctx{inst, w, services, traceDisplay.Traces()};
};

} // namespace panelstest
