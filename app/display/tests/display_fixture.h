// What the display's tests share: a recorder of the main window's port, fixed
// scale tables, and a fresh instrument, chart (1000 x 800, no plot margins)
// and display per case.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zembra/chart/chart_model.h"
#include "zembra/core/instrument.h"
#include "zembra/core/waveform_store.h"
#include "zembra/display/scope_display.h"
#include "zembra/forms/controls.h"

namespace zembra::display::testing {

// Records what the display does to the main window. The repeat timer is a
// real forms timer on the manual driver; DualPosScroll keeps its value.
class RecordingPanel : public PanelPort {
public:
    // SetDriver is static, so the manual driver is installed for every forms timer. The repeat
    // timer is then set to 200 and stays off until SetRepeatTimer turns it on.
    RecordingPanel() : timer("ScopeDspTimer") {
        forms::Timer::SetDriver(&forms::ManualTimerDriver::Instance());
        timer.SetInterval(200);
        timer.SetEnabled(false);
    }
    // Captions are keyed by label and index, and each write is also logged in calls as "caption
    // <label number>/<index>".
    void SetCaption(Label label, int index, const std::string& text) override {
        captions[{label, index}] = text;
        calls.push_back("caption " + std::to_string(static_cast<int>(label)) + "/" + std::to_string(index));
    }
    void SetLabelVisible(Label label, bool visible) override { visibleLabels[label] = visible; }
    // A menu that was never set reads as unchecked.
    bool MenuChecked(Menu menu) const override {
        auto it = menus.find(menu);
        return it != menus.end() && it->second;
    }
    void SetMenuChecked(Menu menu, bool checked) override { menus[menu] = checked; }
    void SetRepeatTimer(bool on) override {
        timer.SetEnabled(on);
        calls.push_back(on ? "timer on" : "timer off");
    }
    ScrollBarState DualPosScroll() const override { return scroll; }
    // Every write is logged in order, including repeats of the same value, while scroll keeps only
    // the last one.
    void SetDualPosValue(int value) override {
        scroll.Value = value;
        scrollWrites.push_back(value);
    }
    void FocusChart() override { ++focusCalls; }
    void ZoomMarkerDragged() override { zoomMarkerDragged = true; }

    // A caption that was never written reads as the empty string.
    std::string Caption(Label label, int index = 0) const {
        auto it = captions.find({label, index});
        return it == captions.end() ? std::string() : it->second;
    }

    std::map<std::pair<Label, int>, std::string> captions;
    std::map<Label, bool> visibleLabels;
    std::map<Menu, bool> menus;
    std::vector<std::string> calls;
    std::vector<int> scrollWrites;
    ScrollBarState scroll{0, 1024, 1, 64, 512};
    int focusCalls = 0;
    bool zoomMarkerDragged = false;
    forms::Timer timer;
};

// Every V/div entry 1 V, every time/div entry 1 ms (ten divisions: 10 ms).
class FixedScaling : public Scaling {
public:
    float VoltsPerDiv(std::int16_t) override { return voltsPerDiv; }
    float TimePerDiv(std::int16_t) override { return timePerDiv; }
    float voltsPerDiv = 1.0F;
    float timePerDiv = 0.001F;
};

// Order matters: the chart size and settings are in place before the display is built; the display
// is then registered with the instrument and the waveform store, loaded, given its timer hook and
// finally set up.
struct DisplayTest : ::testing::Test {
    DisplayTest() {
        chart.SetSize(1000, 800);
        chart.SetPlotMargins(0, 0);
        core::ApplyFactorySettings(inst.gSettings);
        Layout(1, false);
        display = std::make_unique<ScopeDisplay>(inst, chart, panel, scaling);
        inst.SetDisplay(display.get());
        inst.Waveforms.SetListener(display.get());
        display->FormLoad();
        // Each timer tick goes straight to the pointer's repeat handler.
        panel.timer.OnTimer = [this] { display->Pointer().HandleRepeatTick(); };
        display->Traces().SetupDisplay();
    }
    // inst is declared before display, so display is destroyed first; detaching here keeps the
    // instrument and the store from pointing at a destroyed display.
    ~DisplayTest() override {
        inst.SetDisplay(nullptr);
        inst.Waveforms.SetListener(nullptr);
    }

    // Panes and the zoom window; main window 0..10 ms, zoom 4..6 ms.
    void Layout(int screens, bool dual) {
        core::ScopeSettings& s = inst.gSettings;
        s.Display.nScreens = static_cast<std::int16_t>(screens);
        s.Display.DualDisplay = dual ? core::kTrue : core::kFalse;
        s.Timebase.DualTimebase = dual ? core::kTrue : core::kFalse;
        s.Timebase.MainWindowStart = 0;
        s.Timebase.MainWindowEnd = 0.010F;
        s.Timebase.ZoomWindowStart = 0.004F;
        s.Timebase.ZoomWindowEnd = 0.006F;
        // Channels are indexed 1 to 4 here; with FixedScaling every index reads 1 V/div anyway.
        for (int n = 1; n <= 4; ++n) s.Channel[n].VdivIndex = 0;
    }
    // SetupDisplay has to run again, or the new pane and dual settings never reach the chart.
    void Relayout(int screens, bool dual) {
        Layout(screens, dual);
        display->Traces().SetupDisplay();
    }

    // A waveform of n samples (sample i = value(i)) in a slot.
    template <class F>
    void Store(std::int16_t slot, std::int32_t n, float start, float interval, F value) {
        std::vector<float> samples(static_cast<std::size_t>(n));
        for (std::int32_t i = 0; i < n; ++i) samples[static_cast<std::size_t>(i)] = value(i);
        inst.Waveforms.StoreSamples(slot, samples, n, start, interval, 1, 12);
        // Slots below 4 are marked as channel data and the rest as memory data, whatever the
        // samples are.
        if (slot < 4) {
            inst.Waveforms.MutableSlot(slot).Kind = core::SlotChannelData;
        } else {
            inst.Waveforms.MutableSlot(slot).Kind = core::SlotMemoryData;
        }
    }
    // Sample i is i, and the default interval is 10 µs, so 1000 samples cover the 10 ms main
    // window.
    void StoreRamp(std::int16_t slot, std::int32_t n, float start = 0, float interval = 1e-5F) {
        Store(slot, n, start, interval, [](std::int32_t i) { return static_cast<float>(i); });
    }

    TraceDisplay& Traces() { return display->Traces(); }
    const chart::Trace& TraceAt(int n) { return *chart.TraceAt(n); }

    core::Instrument inst;
    chart::ChartModel chart;
    RecordingPanel panel;
    FixedScaling scaling;
    std::unique_ptr<ScopeDisplay> display;
};

} // namespace zembra::display::testing
