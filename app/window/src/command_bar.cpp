// The command bar, the run protocol and the scope-hardware control's events.
#include "zembra/window/command_bar.h"

#include <exception>
#include <string>

#include "channel_panels.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/run_state.h"
#include "zembra/display/scope_display.h"
#include "zembra/forms/services.h"
#include "zembra/window/panel_sync.h"
#include "zembra/window/scope_panel.h"

namespace zembra::window {

namespace {

// The Run/Stop key's caption doubles as its state. RunStopClick compares the caption with
// kRunCaption to choose between starting and stopping, so these strings, ampersands included, must
// stay identical to what SetCaption writes.
constexpr const char* kRunCaption = "&Run";
constexpr const char* kStopCaption = "S&top";

// The stopped state after a failure, shown.
void StopAndShow(core::Instrument& inst) {
    // The state is set to stopped before DsoStop is called, so the window shows stopped even when
    // the stop call throws.
    inst.Run.gRunState = core::kRunStopped;
    inst.Run.gRunMode = core::kModeIdle;
    try {
        core::DsoStop(inst);
    } catch (const std::exception&) {
        // The stop of a control that failed already: the state is stopped anyway.
    }
    core::ShowRunState(inst);
}

std::string ErrorText(const std::exception& e) {
    // what() may return an empty text. A fixed fallback keeps the message box from showing a blank
    // message.
    const std::string what = e.what();
    return what.empty() ? std::string("Acquisition error") : what;
}

} // namespace

// Starts an acquisition in `mode` (continuous or single) from the stopped state.
void CommandBar::Start(std::int16_t mode) {
    core::Instrument& inst = m_panels.inst;
    // Clearing the flag here lets Guarded show the first failure of each new run, not only the
    // first failure ever.
    m_errorShown = false;
    try {
        // Settings go to the hardware before the state or the caption changes. A throw here skips
        // straight to the message box and the reset below, with the caption unchanged.
        core::DsoApplySettings(inst);
        // Only a continuous run turns the key into Stop. A single run leaves it reading Run.
        if (mode == core::kModeContinuous) m_panels.w.RunStopCmd.SetCaption(kStopCaption);
        inst.Run.gRunState = core::kRunWaitingTrigger;
        inst.Run.gRunMode = mode;
        core::ShowRunState(inst);
        // A true return from DsoStart is the only path that leaves the acquisition going. A false
        // return or any exception falls through to the reset below.
        if (core::DsoStart(inst)) return;
    } catch (const std::exception& e) {
        inst.Window().MessageBox(ErrorText(e), "Zembra", core::MessageIcon::Error);
    }
    // After a failed continuous start, StopAndShow also sends DsoStop. After a failed single
    // start, only the state and mode are reset and shown, with no stop call.
    if (mode == core::kModeContinuous) {
        StopAndShow(inst);
    } else {
        inst.Run.gRunState = core::kRunStopped;
        inst.Run.gRunMode = core::kModeIdle;
        core::ShowRunState(inst);
    }
}

// Runs a worker of the control's events; an error is shown once and stops.
template <class F>
void CommandBar::Guarded(F&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        // Every failure stops the run, but only the first one since the last Start shows a box.
        // For example, three failing ScopeDone events after one Start give three stops and one
        // message.
        const bool first = !m_errorShown;
        m_errorShown = true;
        StopAndShow(m_panels.inst);
        if (first) m_panels.inst.Window().MessageBox(ErrorText(e), "Zembra", core::MessageIcon::Error);
    }
}

void CommandBar::RunStopClick() {
    core::Instrument& inst = m_panels.inst;
    ScopePanel& w = m_panels.w;
    // While printing, the key does nothing at all.
    if (inst.Run.gRunState == core::kRunPrinting) return;
    // Any caption other than Run means a continuous run is on, so the press stops it. A second
    // press while the state is stopping is ignored.
    if (w.RunStopCmd.Caption() != kRunCaption) {
        if (inst.Run.gRunState == core::kRunStopping) return;
        // A stop is deferred only when trigger option 0 is off, the trigger channel list is not at
        // entry 2, the state is running and the driver is not simulated. In that case the state
        // becomes stopping with mode stop-after-sweep; otherwise the stop happens at once.
        const bool deferred = !w.TrigOpt(0).Value() && w.TrigChanCombo.ListIndex() != 2 &&
                              inst.Run.gRunState == core::kRunRunning &&
                              inst.gHwConfig.DriverType != core::kDriverTypeSimulated;
        if (deferred) {
            inst.Run.gRunState = core::kRunStopping;
            inst.Run.gRunMode = core::kModeStopAfterSweep;
            core::ShowRunState(inst);
        } else {
            StopAndShow(inst);
        }
        return;
    }
    // With the caption at Run, only the stopped state starts a run. During a single run the
    // caption stays Run and the state is waiting or running, so a press then does nothing.
    if (inst.Run.gRunState != core::kRunStopped) return;
    Start(core::kModeContinuous);
}

void CommandBar::SingleClick() {
    if (m_panels.inst.Run.gRunState != core::kRunStopped) return;
    Start(core::kModeSingle);
}

void CommandBar::ZeroClick() { m_display.Traces().ZeroTraceOffsets(); }
void CommandBar::EraseClick() { m_display.Selection().EraseTraces(); }

void CommandBar::SaveClick() {
    ScopePanel& w = m_panels.w;
    // Any fore colour other than 0 blocks the save. The click is then dropped, and SaveMouseDown
    // beeps instead.
    if (w.SaveCmd.ForeColor() != 0) return;
    try {
        // The key goes through the File menu's Save handler, so the key and the menu share one
        // path. Any exception from that path shows the hardware-not-initialised notice.
        if (w.SaveFileMenu && w.SaveFileMenu->OnClick) w.SaveFileMenu->OnClick();
    } catch (const std::exception&) {
        core::ShowHardwareNotInitialised(m_panels.inst);
    }
}

void CommandBar::SaveMouseDown(int button) {
    if (button == forms::kLeftButton && m_panels.w.SaveCmd.ForeColor() != 0) forms::Application::Instance().Beep();
}

void CommandBar::SubDispatcherChange() {
    const std::string& caption = m_panels.w.SubDispatcher.Caption();
    // The caption selects a command: "1" applies the remote offset held in Tag, "2" saves, "3"
    // runs or stops, "4" runs once. Any other caption does nothing. This routes the commands
    // through the same handlers as the keys.
    if (caption == "1")
        ApplyRemoteOffset(m_panels, m_panels.w.SubDispatcher.Tag());
    else if (caption == "2")
        SaveClick();
    else if (caption == "3")
        RunStopClick();
    else if (caption == "4")
        SingleClick();
}

void CommandBar::ScopeDone() {
    // Both data events run under Guarded, so an exception while processing stops the run and is
    // shown at most once.
    Guarded([&] { core::ProcessAcquiredData(m_panels.inst); });
}

void CommandBar::ScopeChange() {
    Guarded([&] { core::ProcessDataChange(m_panels.inst); });
}

void CommandBar::ScopeRunning() {
    // ScopeRunning and ScopeWaiting only change the state and show it. The run mode stays as Start
    // set it.
    m_panels.inst.Run.gRunState = core::kRunRunning;
    core::ShowRunState(m_panels.inst);
}

void CommandBar::ScopeWaiting() {
    m_panels.inst.Run.gRunState = core::kRunWaitingTrigger;
    core::ShowRunState(m_panels.inst);
}

void CommandBar::Wire() {
    ScopePanel& w = m_panels.w;
    // Every handler captures this, so the CommandBar must outlive the panel's controls and their
    // callbacks.
    w.RunStopCmd.OnClick = [this] { RunStopClick(); };
    w.SingleCmd.OnClick = [this] { SingleClick(); };
    w.ZeroCmd.OnClick = [this] { ZeroClick(); };
    w.EraseCmd.OnClick = [this] { EraseClick(); };
    w.SaveCmd.OnClick = [this] { SaveClick(); };
    for (forms::CommandButton* key : {&w.RunStopCmd, &w.SingleCmd, &w.ZeroCmd, &w.EraseCmd, &w.SaveCmd}) {
        key->OnMouseDown = [this, key](int button, int, int, int) {
            // A right press on any of the five keys shows its What's This help and goes no
            // further. Only the Save key also passes the button to SaveMouseDown.
            if (button == forms::kRightButton) {
                key->ShowWhatsThis();
                return;
            }
            if (key == &m_panels.w.SaveCmd) SaveMouseDown(button);
        };
    }
    w.CmdButtonPanel.OnMouseDown = [](int button, int, int, int) {
        if (button != forms::kRightButton) return;
        const std::string& file = forms::Application::Instance().HelpFile();
        // With no help file, a right press does nothing. If the help cannot open the command bar's
        // context, the application beeps.
        if (!file.empty() && !forms::Services::Help().ShowContext(file, kHelpCommandBar))
            forms::Application::Instance().Beep();
    };
    w.SubDispatcher.OnChange = [this] { SubDispatcherChange(); };
}

} // namespace zembra::window
