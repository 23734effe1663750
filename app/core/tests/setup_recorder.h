// A setup host for tests: records every call in order, keeps the menu checks
// and measurement values in memory, and can be told to throw from one call.
// It is also the instrument's window port for its lifetime, so the load's
// yields and its run-state display ("Status <text>") land in the same record.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zembra/core/core_hooks.h"
#include "zembra/core/instrument.h"
#include "zembra/core/setups.h"

namespace zembra::core::testing {

class RecordingSetupHost : public SetupHost, public WindowHooks {
public:
    explicit RecordingSetupHost(Instrument& instrument) : m_instrument(instrument), m_previous(&instrument.Window()) {
        instrument.SetWindow(this);
    }
    ~RecordingSetupHost() override { m_instrument.SetWindow(m_previous); }
    RecordingSetupHost(const RecordingSetupHost&) = delete;
    RecordingSetupHost& operator=(const RecordingSetupHost&) = delete;

    std::vector<std::string> calls;
    std::map<SetupOption, bool> checks;
    MeasurementSetup measurements = FactoryMeasurements();
    FormPosition mainWindow{1000, 2000};
    std::string throwOn; // name of a call that throws
    bool panelRefreshingAtRedraw = true;
    int yields = 0;
    int toggles = 0;
    std::string caption = "&Run";
    // Off: the calls are not kept in `calls` (a caller that never looks at
    // them spares the texts); throwOn still throws.
    bool recordCalls = true;

    // Window port.
    void MessageBox(const std::string&, const std::string&, MessageIcon) override {}
    void Beep() override {}
    void Yield() override { ++yields; }
    void SetStatusText(const std::string& text) override { Record("Status " + text); }
    void SetStatusColour(std::uint32_t) override {}
    std::string RunStopCaption() const override { return caption; }
    void SetRunStopCaption(const std::string& c) override { caption = c; }
    std::uint32_t SaveButtonColour() const override { return 0; }
    void SetSaveButtonColour(std::uint32_t) override {}
    void EnableHardwareMenus(bool) override {}
    void SelectPostTrigger() override {}
    void FillTimeDivList() override {}
    void UpdateTimeWindows() override {}

    // Setup host.
    void OpenRedrawBatch() override { Record("OpenRedrawBatch"); }
    void CloseRedrawBatch() override { Record("CloseRedrawBatch"); }
    MeasurementSetup& Measurements() override { return measurements; }
    bool SetReadout(int index, int slot, int quantity, int edge) override {
        if (index < 0 || index > 3) {
            return false;
        }
        if (Recording())
            Record("SetReadout " + std::to_string(index) + " " + std::to_string(slot) + " " + std::to_string(quantity) +
                   " " + std::to_string(edge));
        return true;
    }
    bool OptionChecked(SetupOption option) const override {
        auto it = checks.find(option);
        return it != checks.end() && it->second;
    }
    void SetOptionChecked(SetupOption option, bool checked) override { checks[option] = checked; }
    void ToggleOption(SetupOption option) override {
        ++toggles;
        checks[option] = !OptionChecked(option);
    }
    FormPosition MainWindowPosition() const override { return mainWindow; }
    void ApplySettingsToHardware() override { Record("ApplySettingsToHardware"); }
    void EnableResetStatistics(bool enabled) override {
        if (Recording()) Record(std::string("EnableResetStatistics ") + (enabled ? "1" : "0"));
    }
    void ShowStatisticsPanel(bool shown) override {
        if (Recording()) Record(std::string("ShowStatisticsPanel ") + (shown ? "1" : "0"));
    }
    void UpdateSettings() override { Record("UpdateSettings"); }
    void RefreshPanelControls() override { Record("RefreshPanelControls"); }
    void RedrawChannels() override {
        panelRefreshingAtRedraw = m_instrument.PanelRefreshing;
        Record("RedrawChannels");
    }

private:
    Instrument& m_instrument;
    WindowHooks* m_previous;

    bool Recording() const { return recordCalls || !throwOn.empty(); }
    void Record(std::string_view call) {
        if (!Recording()) {
            return;
        }
        calls.emplace_back(call);
        if (!throwOn.empty() && call.rfind(throwOn, 0) == 0) {
            throw std::runtime_error("refused: " + std::string(call));
        }
    }
};

} // namespace zembra::core::testing
