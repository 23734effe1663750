// The main window's side of the instrument core: the core's window port
// (message boxes, beep, yield, status label, Run/Stop and Save keys, the
// hardware menus, the trigger method and the time lists) and the setup
// load's host (redraw batch, measurement values, menu options, window
// position, panel refresh). Both work on one Shell, which must outlive them;
// the shell plugs the window port into its Instrument. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zembra/core/core_hooks.h"
#include "zembra/core/setups.h"
#include "zembra/forms/guards.h"
#include "zembra/window/panel_sync.h"

namespace zembra::forms {
class MenuItem;
}

namespace zembra::shell {

class Shell;

class PanelWindowHooks : public core::WindowHooks {
public:
    explicit PanelWindowHooks(Shell& shell) : m_shell(shell) {}
    void MessageBox(const std::string& text, const std::string& title, core::MessageIcon icon) override;
    void Beep() override;
    void Yield() override;
    void SetStatusText(const std::string& text) override;
    void SetStatusColour(std::uint32_t rgb) override;
    std::string RunStopCaption() const override;
    void SetRunStopCaption(const std::string& caption) override;
    std::uint32_t SaveButtonColour() const override;
    void SetSaveButtonColour(std::uint32_t rgb) override;
    void EnableHardwareMenus(bool enabled) override;
    void SelectPostTrigger() override;
    void FillTimeDivList() override;
    void UpdateTimeWindows() override;

private:
    Shell& m_shell;
};

// What the panels ask of the windows around them, answered by the shell:
// the trace display's offsets, scales, cursors and markers, the trigger
// controls and the zoom list of the panel set-up, the help file,
// the Run/Stop key. The hidden link windows keep the do-nothing default
// until the link topics come.
class ShellPanelServices : public window::PanelServices {
public:
    explicit ShellPanelServices(Shell& shell) : m_shell(shell) {}
    // The trace display's side.
    void ApplyTraceOffsets(int trace) override;
    void UpdateCursorReadout(int cursor) override;
    void ShowChannelScale(int trace) override;
    void PlotXYMemories() override;
    void AttachCursor(int cursor, int trace) override;
    void PositionZoomMarkers() override;
    void SetStorageMode(bool keep) override;
    void ApplyDisplayMenus() override;
    void SetupDisplay() override;
    void ShowCursors(bool shown) override;
    // The measurements' side.
    void ResetStatisticsCounts() override;
    // The window's side.
    void ShowHelp(int context) override;
    void RunStopClick() override;
    void EnableTriggerControls() override;
    void FillDualTimeDivList() override;
    // The readout panes' link topic windows (Measures, Statistics, Cursors).
    void ShowTopicWindow(window::TopicWindow window, bool loaded) override;
    // The input-range buttons: the user input range window, shown or closed.
    void ShowUserGainDialog(bool shown) override;

private:
    Shell& m_shell;
};

// The host of setup loads and saves. The measurement values are the trace
// display's record; the menu
// options are the check marks of their menu items; the toggles are the
// panels' (the readout panes and cursors follow the check).
class PanelSetupHost : public core::CoreSetupHost {
public:
    explicit PanelSetupHost(Shell& shell);
    void OpenRedrawBatch() override;
    void CloseRedrawBatch() override;
    // The trace display's record.
    core::MeasurementSetup& Measurements() override;
    bool SetReadout(int index, int slot, int quantity, int edge) override;
    bool OptionChecked(core::SetupOption option) const override;
    void SetOptionChecked(core::SetupOption option, bool checked) override;
    void ToggleOption(core::SetupOption option) override;
    core::FormPosition MainWindowPosition() const override;
    void EnableResetStatistics(bool enabled) override;
    void ShowStatisticsPanel(bool shown) override;
    void RefreshPanelControls() override;
    void RedrawChannels() override;

    // The menu item of an option.
    forms::MenuItem& OptionItem(core::SetupOption option) const;

private:
    Shell& m_shell;
    std::optional<forms::RedrawBatch> m_batch;
};

} // namespace zembra::shell
