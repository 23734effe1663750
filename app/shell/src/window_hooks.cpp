// The main window's side of the instrument core.
#include "window_hooks.h"

#include <cmath>

#include "link_topics_wiring.h"
#include "link_wiring.h"
#include "zembra/chart/chart_model.h"
#include "zembra/core/instrument.h"
#include "zembra/display/measure.h"
#include "zembra/display/scope_display.h"
#include "zembra/forms/services.h"
#include "zembra/shell/startup.h"
#include "zembra/window/command_bar.h"
#include "zembra/window/menus.h"
#include "zembra/window/panel_init.h"
#include "zembra/window/scope_panel.h"

namespace zembra::shell {

// The style always has the OK-only button plus at most one icon flag, and None adds no icon. An
// empty title is replaced by the program name.
void PanelWindowHooks::MessageBox(const std::string& text, const std::string& title, core::MessageIcon icon) {
    int style = forms::mb::kOKOnly;
    switch (icon) {
    case core::MessageIcon::Information:
        style |= forms::mb::kInformation;
        break;
    case core::MessageIcon::Warning:
        style |= forms::mb::kExclamation;
        break;
    case core::MessageIcon::Error:
        style |= forms::mb::kCritical;
        break;
    case core::MessageIcon::None:
        break;
    }
    forms::Services::Messages().Show(text, style, title.empty() ? std::string(dialogs::kProgramName) : title);
}

void PanelWindowHooks::Beep() { forms::Application::Instance().Beep(); }
void PanelWindowHooks::Yield() { forms::Application::Instance().DoEvents(); }

// The status, run/stop and save accessors pass straight through to the panel controls, with
// colours as packed RGB in a uint32.
void PanelWindowHooks::SetStatusText(const std::string& text) { m_shell.Panel().ReadoutStatus.SetCaption(text); }
void PanelWindowHooks::SetStatusColour(std::uint32_t rgb) { m_shell.Panel().ReadoutStatus.SetForeColor(rgb); }
std::string PanelWindowHooks::RunStopCaption() const { return m_shell.Panel().RunStopCmd.Caption(); }
void PanelWindowHooks::SetRunStopCaption(const std::string& caption) { m_shell.Panel().RunStopCmd.SetCaption(caption); }
std::uint32_t PanelWindowHooks::SaveButtonColour() const { return m_shell.Panel().SaveCmd.ForeColor(); }
void PanelWindowHooks::SetSaveButtonColour(std::uint32_t rgb) { m_shell.Panel().SaveCmd.SetForeColor(rgb); }

// The configuration and scope-selection menus are always enabled or disabled together.
void PanelWindowHooks::EnableHardwareMenus(bool enabled) {
    m_shell.Panel().ConfigMenu->SetEnabled(enabled);
    m_shell.Panel().SelectScopeMenu->SetEnabled(enabled);
}

// Sets trigger method option 0 and makes option 1 selectable.
void PanelWindowHooks::SelectPostTrigger() {
    m_shell.Panel().TrigMethod(0).SetValue(true);
    m_shell.Panel().TrigMethod(1).SetEnabled(true);
}

void PanelWindowHooks::FillTimeDivList() { window::FillTimeDivList(m_shell.Panels(), m_shell.Panel().TimeDivCombo); }
void PanelWindowHooks::UpdateTimeWindows() { window::UpdateTimeWindows(m_shell.Panels()); }

void ShellPanelServices::ShowHelp(int context) {
    forms::Application& app = forms::Application::Instance();
    // Beeps when no help file is set or the help service reports failure. With an empty help file,
    // short-circuit evaluation means ShowContext is never called.
    if (app.HelpFile().empty() || !forms::Services::Help().ShowContext(app.HelpFile(), context)) app.Beep();
}

// The trace index is narrowed to int16_t, so callers must keep it within that range.
void ShellPanelServices::ApplyTraceOffsets(int trace) {
    m_shell.Display().Traces().ApplyTraceOffsets(static_cast<std::int16_t>(trace));
}
void ShellPanelServices::UpdateCursorReadout(int cursor) { m_shell.Display().CursorSet().UpdateCursorReadout(cursor); }
void ShellPanelServices::ShowChannelScale(int trace) {
    m_shell.Display().CursorSet().ShowChannelScale(static_cast<std::int16_t>(trace));
}
void ShellPanelServices::PlotXYMemories() {
    display::TraceDisplay& traces = m_shell.Display().Traces();
    // The XY memories are plotted only when both slots are chosen; a negative slot means that axis
    // has no memory assigned.
    if (traces.XY.MemoryXSlot >= 0 && traces.XY.MemoryYSlot >= 0)
        traces.PlotXYMemories(traces.XY.MemoryXSlot, traces.XY.MemoryYSlot, true, false);
}
void ShellPanelServices::AttachCursor(int cursor, int trace) {
    m_shell.Display().CursorSet().AttachCursor(cursor, static_cast<std::int16_t>(trace));
}
// Trace 0: all four markers.
void ShellPanelServices::PositionZoomMarkers() { m_shell.Display().CursorSet().PositionZoomMarkers(0, false); }
void ShellPanelServices::SetStorageMode(bool keep) { m_shell.Display().Traces().SetStorageMode(keep); }
void ShellPanelServices::ApplyDisplayMenus() { m_shell.Display().Traces().ApplyDisplayMenus(); }
void ShellPanelServices::SetupDisplay() { m_shell.Display().Traces().SetupDisplay(); }
void ShellPanelServices::ShowCursors(bool shown) { m_shell.Display().CursorSet().ShowCursors(shown); }

void ShellPanelServices::ResetStatisticsCounts() { m_shell.Measure().ResetStatistics(0, 3); }

void ShellPanelServices::RunStopClick() { m_shell.Bar().RunStopClick(); }
void ShellPanelServices::EnableTriggerControls() { window::EnableTriggerControls(m_shell.Panels()); }
void ShellPanelServices::FillDualTimeDivList() {
    window::FillDualTimeDivList(m_shell.Panels(), m_shell.Panel().DualTimeDivCombo);
}

void ShellPanelServices::ShowTopicWindow(window::TopicWindow window, bool loaded) {
    m_shell.Lang().Topics().ShowTopicWindow(window, loaded);
}

void ShellPanelServices::ShowUserGainDialog(bool shown) {
    // ShowUserGain is an optional callback. It is tested first because calling an empty
    // std::function throws bad_function_call.
    if (window::MenuHooks& hooks = m_shell.Menus(); hooks.ShowUserGain) hooks.ShowUserGain(shown);
}

// The CoreSetupHost base is built on the shell's instrument, and this class supplies the
// window-side parts.
PanelSetupHost::PanelSetupHost(Shell& shell) : core::CoreSetupHost(shell.inst), m_shell(shell) {}

core::MeasurementSetup& PanelSetupHost::Measurements() { return m_shell.Display().Measurements(); }

void PanelSetupHost::OpenRedrawBatch() {
    // Only the first open takes effect. Nested opens are ignored, so a single CloseRedrawBatch
    // ends the batch however many opens preceded it.
    if (m_batch) return;
    // The batch object is constructed in place from the instrument's RedrawSuspended and the
    // traces' redraw command. It lives until the optional is reset.
    m_batch.emplace(m_shell.inst.RedrawSuspended, m_shell.Display().Traces().RedrawCommand());
}

// Resetting an empty optional does nothing, so a close without an open is harmless.
void PanelSetupHost::CloseRedrawBatch() { m_batch.reset(); }

bool PanelSetupHost::SetReadout(int index, int slot, int quantity, int edge) {
    return m_shell.Measure().SetReadout(index, slot, quantity, edge);
}

// Maps each setup option to its menu item. AnnotateDataOn breaks out of the switch to the final
// return, as would any value outside the listed cases, so every path returns a reference.
forms::MenuItem& PanelSetupHost::OptionItem(core::SetupOption option) const {
    window::ScopePanel& w = m_shell.Panel();
    switch (option) {
    case core::SetupOption::MeasureOn:
        return *w.mnuMeasEnabled;
    case core::SetupOption::StatisticsOn:
        return *w.mnuMeasStat;
    case core::SetupOption::CursorOn:
        return *w.CursorMenu;
    case core::SetupOption::CursorAuto:
        return *w.CsrMeasMenu;
    case core::SetupOption::CursorCoupled:
        return *w.CsrCoupled;
    case core::SetupOption::AnnotateDataOn:
        break;
    }
    return *w.mnuAnnotateData;
}

// Reading and setting the check state both go through the same mapping, so they always address the
// same item.
bool PanelSetupHost::OptionChecked(core::SetupOption option) const { return OptionItem(option).Checked(); }
void PanelSetupHost::SetOptionChecked(core::SetupOption option, bool checked) {
    OptionItem(option).SetChecked(checked);
}

// Toggling is delegated to the window layer rather than just flipping the check mark here.
void PanelSetupHost::ToggleOption(core::SetupOption option) { window::ToggleSetupOption(m_shell.Panels(), option); }

core::FormPosition PanelSetupHost::MainWindowPosition() const {
    const window::ScopePanel& w = m_shell.Panel();
    // Each coordinate of the window's position is passed through ClampTwips before it is returned.
    return {dialogs::ClampTwips(w.Left()), dialogs::ClampTwips(w.Top())};
}

void PanelSetupHost::EnableResetStatistics(bool enabled) { m_shell.Panel().mnuMeasReset->SetEnabled(enabled); }
void PanelSetupHost::ShowStatisticsPanel(bool shown) { m_shell.Panel().StatPicture.SetVisible(shown); }
void PanelSetupHost::RefreshPanelControls() { window::RefreshPanelControls(m_shell.Panels()); }

// Channel redraw is delegated to the display, which owns the traces.
void PanelSetupHost::RedrawChannels() { m_shell.Display().RedrawChannels(); }

} // namespace zembra::shell
