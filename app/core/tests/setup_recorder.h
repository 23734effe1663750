// A setup host for tests: records every call in order, keeps the menu checks
// and measurement values in memory, and can be told to throw from one call.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "zembra/core/setups.h"

namespace zembra::core::testing {

class RecordingSetupHost : public SetupHost {
public:
    std::vector<std::string> calls;
    std::map<SetupOption, bool> checks;
    MeasurementSetup measurements = FactoryMeasurements();
    FormPosition mainWindow{1000, 2000};
    std::string throwOn;           // name of a call that throws
    bool panelRefreshingAtRedraw = true;
    int yields = 0;
    int toggles = 0;

    void Yield() override { ++yields; }
    void OpenRedrawBatch() override { Record("OpenRedrawBatch"); }
    void CloseRedrawBatch() override { Record("CloseRedrawBatch"); }
    MeasurementSetup& Measurements() override { return measurements; }
    void SetReadout(int index, int slot, int quantity, int edge) override
    {
        Record("SetReadout " + std::to_string(index) + " " + std::to_string(slot) + " " +
               std::to_string(quantity) + " " + std::to_string(edge));
    }
    bool OptionChecked(SetupOption option) const override
    {
        auto it = checks.find(option);
        return it != checks.end() && it->second;
    }
    void SetOptionChecked(SetupOption option, bool checked) override { checks[option] = checked; }
    void ToggleOption(SetupOption option) override
    {
        ++toggles;
        checks[option] = !OptionChecked(option);
    }
    FormPosition MainWindowPosition() const override { return mainWindow; }
    void ApplySettingsToHardware() override { Record("ApplySettingsToHardware"); }
    void EnableResetStatistics(bool enabled) override
    {
        Record(std::string("EnableResetStatistics ") + (enabled ? "1" : "0"));
    }
    void ShowStatisticsPanel(bool shown) override
    {
        Record(std::string("ShowStatisticsPanel ") + (shown ? "1" : "0"));
    }
    void ShowRunState() override { Record("ShowRunState"); }
    void UpdateSettings() override { Record("UpdateSettings"); }
    void RefreshPanelControls() override { Record("RefreshPanelControls"); }
    void RedrawChannels() override
    {
        panelRefreshingAtRedraw = PanelRefreshing;
        Record("RedrawChannels");
    }

private:
    void Record(const std::string& call)
    {
        calls.push_back(call);
        if (!throwOn.empty() && call.rfind(throwOn, 0) == 0) {
            throw std::runtime_error("refused: " + call);
        }
    }
};

} // namespace zembra::core::testing
