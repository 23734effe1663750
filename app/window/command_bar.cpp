// The command bar, the run protocol and the scope-hardware control's events.
#include "command_bar.h"

#include <exception>
#include <string>

#include "channel_panels.h"
#include "panel_sync.h"
#include "scope_panel.h"
#include "startup.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/run_state.h"
#include "zembra/display/scope_display.h"
#include "zembra/forms/services.h"

namespace zembra::panel {

namespace {

// RunStopClick compares the key's caption with kRunCaption to tell its Run role from its Stop
// role. Start sets kStopCaption only for a continuous run, so a single run leaves the key reading
// Run.
constexpr const char* kRunCaption = "&Run";
constexpr const char* kStopCaption = "S&top";

// The stopped state after a failure, shown.
void StopAndShow(Shell& shell) {
    // The state is set to stopped and idle before DsoStop, so it reads stopped even when DsoStop
    // throws and ShowRunState shows it.
    core::Instrument& inst = shell.inst;
    inst.gRunState = core::kRunStopped;
    inst.gRunMode = core::kModeIdle;
    try {
        core::DsoStop(inst);
    } catch (const std::exception&) {
        // The stop of a control that failed already: the state is stopped anyway.
    }
    core::ShowRunState(inst);
}

// An exception with an empty what() text still gets a message in the box.
std::string ErrorText(const std::exception& e) {
    const std::string what = e.what();
    return what.empty() ? std::string("Acquisition error") : what;
}

// Starts an acquisition in `mode` (continuous or single) from the stopped state.
void Start(Shell& shell, std::int16_t mode) {
    core::Instrument& inst = shell.inst;
    // The flag is cleared so that the first error Guarded catches during this run is shown.
    shell.state.AcquisitionErrorShown = false;
    try {
        core::DsoApplySettings(inst);
        if (mode == core::kModeContinuous) shell.Panel().RunStopCmd.SetCaption(kStopCaption);
        inst.gRunState = core::kRunWaitingTrigger;
        inst.gRunMode = mode;
        core::ShowRunState(inst);
        // Only a true return from DsoStart keeps the run. A false return falls through to the undo
        // below without a message; an exception shows its message box first.
        if (core::DsoStart(inst)) return;
    } catch (const std::exception& e) {
        inst.Window().MessageBox(ErrorText(e), "Zembra", core::MessageIcon::Error);
    }
    // A failed continuous start goes through StopAndShow, which also calls DsoStop. A failed
    // single start only resets the run state and mode and shows them.
    if (mode == core::kModeContinuous) {
        StopAndShow(shell);
    } else {
        inst.gRunState = core::kRunStopped;
        inst.gRunMode = core::kModeIdle;
        core::ShowRunState(inst);
    }
}

// Runs a worker of the control's events; an error is shown once and stops.
template <class F>
void Guarded(Shell& shell, F&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        // The first error since the last Start opens the box. Later errors still stop the run but
        // stay silent. The stop comes before the box.
        const bool first = !shell.state.AcquisitionErrorShown;
        shell.state.AcquisitionErrorShown = true;
        StopAndShow(shell);
        if (first) shell.inst.Window().MessageBox(ErrorText(e), "Zembra", core::MessageIcon::Error);
    }
}

} // namespace

void RunStopClick(Shell& shell) {
    core::Instrument& inst = shell.inst;
    ScopePanel& w = shell.Panel();
    // While printing, the key does nothing in either role.
    if (inst.gRunState == core::kRunPrinting) return;
    if (w.RunStopCmd.Caption() != kRunCaption) {
        if (inst.gRunState == core::kRunStopping) return;
        // The stop is deferred when TrigOpt(0) is off, the trigger channel list is not at index 2,
        // the run is running and the driver is not simulated. The run is then marked Stopping with
        // StopAfterSweep instead of stopping at once, and a further press while Stopping is
        // ignored.
        const bool deferred = !w.TrigOpt(0).Value() && w.TrigChanCombo.ListIndex() != 2 &&
                              inst.gRunState == core::kRunRunning &&
                              inst.gHwConfig.DriverType != core::kDriverTypeSimulated;
        if (deferred) {
            inst.gRunState = core::kRunStopping;
            inst.gRunMode = core::kModeStopAfterSweep;
            core::ShowRunState(inst);
        } else {
            StopAndShow(shell);
        }
        return;
    }
    // A Run press in any state but stopped is ignored.
    if (inst.gRunState != core::kRunStopped) return;
    Start(shell, core::kModeContinuous);
}

void SingleClick(Shell& shell) {
    // Single starts only from the stopped state.
    if (shell.inst.gRunState != core::kRunStopped) return;
    Start(shell, core::kModeSingle);
}

void ZeroClick(Shell& shell) { shell.Display().Traces().ZeroTraceOffsets(); }
void EraseClick(Shell& shell) { shell.Display().Selection().EraseTraces(); }

void SaveClick(Shell& shell) {
    ScopePanel& w = shell.Panel();
    // A non-zero ForeColor on SaveCmd counts as the key being grey.
    if (w.SaveCmd.ForeColor() != 0) return;
    try {
        if (w.SaveFileMenu && w.SaveFileMenu->OnClick) w.SaveFileMenu->OnClick();
    } catch (const std::exception&) {
        core::ShowHardwareNotInitialised(shell.inst);
    }
}

void SaveMouseDown(Shell& shell, int button) {
    // Only a left press on the grey Save key beeps.
    if (button == forms::kLeftButton && shell.Panel().SaveCmd.ForeColor() != 0) forms::Application::Instance().Beep();
}

void SubDispatcherChange(Shell& shell) {
    const std::string& caption = shell.Panel().SubDispatcher.Caption();
    // Any other caption is ignored.
    if (caption == "1")
        ApplyRemoteOffset(shell.Panels(), shell.Panel().SubDispatcher.Tag());
    else if (caption == "2")
        SaveClick(shell);
    else if (caption == "3")
        RunStopClick(shell);
    else if (caption == "4")
        SingleClick(shell);
}

void ScopeDone(Shell& shell) {
    Guarded(shell, [&] { core::ProcessAcquiredData(shell.inst); });
}

void ScopeChange(Shell& shell) {
    Guarded(shell, [&] { core::ProcessDataChange(shell.inst); });
}

void ScopeRunning(Shell& shell) {
    // These events change only the run state and its display; the run mode is left as it was.
    shell.inst.gRunState = core::kRunRunning;
    core::ShowRunState(shell.inst);
}

void ScopeWaiting(Shell& shell) {
    shell.inst.gRunState = core::kRunWaitingTrigger;
    core::ShowRunState(shell.inst);
}

void WireCommandBar(Shell& shell) {
    ScopePanel& w = shell.Panel();
    // The handlers hold the shell by reference, so the shell must outlive the keys and panel they
    // are put on.
    w.RunStopCmd.OnClick = [&shell] { RunStopClick(shell); };
    w.SingleCmd.OnClick = [&shell] { SingleClick(shell); };
    w.ZeroCmd.OnClick = [&shell] { ZeroClick(shell); };
    w.EraseCmd.OnClick = [&shell] { EraseClick(shell); };
    w.SaveCmd.OnClick = [&shell] { SaveClick(shell); };
    for (forms::CommandButton* key : {&w.RunStopCmd, &w.SingleCmd, &w.ZeroCmd, &w.EraseCmd, &w.SaveCmd}) {
        key->OnMouseDown = [&shell, key](int button, int, int, int) {
            // A right press on any of the five keys shows that key's What's This help and ends
            // there; other buttons matter only on the Save key.
            if (button == forms::kRightButton) {
                key->ShowWhatsThis();
                return;
            }
            if (key == &shell.Panel().SaveCmd) SaveMouseDown(shell, button);
        };
    }
    w.CmdButtonPanel.OnMouseDown = [&shell](int button, int, int, int) {
        if (button != forms::kRightButton) return;
        const std::string& file = forms::Application::Instance().HelpFile();
        // With no help file set, a right press on the panel does nothing; a help topic that fails
        // to show beeps.
        if (!file.empty() && !forms::Services::Help().ShowContext(file, kHelpCommandBar))
            forms::Application::Instance().Beep();
    };
    w.SubDispatcher.OnChange = [&shell] { SubDispatcherChange(shell); };
}

} // namespace zembra::panel
