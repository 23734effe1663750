// The configuration and setups dialogs joined into the running program.
#include "config_wiring.h"

#include <zembra/config/qt/config_dialogs_qt.h>
#include <zembra/platform/control_host.h>

#include "hardware_panel_setup.h"
#include "panel_init.h"
#include "scope_panel.h"
#include "startup.h"
#include "window_hooks.h"

namespace zembra::panel {

namespace {
// The programmatic id of the control MainLdd creates on first use.
constexpr const char* kLddProgId = "Kavonet.KavonetLDD";
} // namespace

// The selector and both channels' user-gain buttons are enabled together, and the buttons are also
// shown or hidden with it.
void ShellConfigHost::EnableUserGain(bool enabled) {
    ScopePanel& w = m_shell.Panel();
    w.SelUserGn->SetEnabled(enabled);
    for (int i = 0; i < 2; ++i) {
        w.pbtChanUserGnEnable(i).SetEnabled(enabled);
        w.pbtChanUserGnEnable(i).SetVisible(enabled);
    }
}

void ShellConfigHost::ApplyHardwareConfigToPanel(const core::HardwareConfig& config) {
    panel::ApplyHardwareConfigToPanel(m_shell.Panels(), config);
}

void ShellConfigHost::SetEntryFocus(bool focused) { m_shell.Panels().EntryHasFocus = focused; }

void ShellConfigHost::FillTriggerSourceList() { panel::FillTriggerSourceList(m_shell, m_shell.Panel().TrigChanCombo); }

// The control is created and hosted on the panel's control only on the first call; later calls
// reuse it. A failed creation returns an empty proxy, and the next call tries again.
platform::DispatchProxy ShellConfigHost::MainLdd() {
    forms::HostedControl& ldd = m_shell.Panel().KavonetLDD1;
    if (!ldd.Hosted()) {
        std::shared_ptr<platform::Control> object = platform::CreateControl(kLddProgId, &ldd.Site());
        if (!object) return {};
        ldd.Host(object);
    }
    return platform::DispatchProxy(platform::QueryInterface<platform::Dispatch>(ldd.Hosted()));
}

// Channel 2 is frame index 1.
bool ShellConfigHost::Channel2Shown() { return m_shell.Panel().ChanFrame(1).Visible(); }

ConfigCommands::ConfigCommands(Shell& shell) : m_shell(shell), m_host(shell) {}

ConfigCommands::~ConfigCommands() = default;

void ConfigCommands::Setup(bool save) { config::RunSetupDialog(m_shell.inst, m_shell.SetupHost(), save); }

void ConfigCommands::InstrumentName() { config::RunInstrumentNameDialog(m_shell.inst, m_shell.SetupHost()); }

bool ConfigCommands::Hardware() {
    config::RunHardwareDialog(m_shell.inst, m_shell.SetupHost(), m_host, &m_shell.Panel());
    return true;
}

// The window is made on its first showing and kept. Hiding it before it exists does nothing.
void ConfigCommands::UserGain(bool shown) {
    if (!shown) {
        if (m_userGain) m_userGain->Hide();
        return;
    }
    if (!m_userGain) m_userGain = std::make_unique<config::UserGainWindow>(m_shell.inst, m_host);
    m_userGain->Show();
}

// With the simulated driver an empty proxy is passed and no LDD control is made. Otherwise a
// temporary host's MainLdd supplies it, creating it if needed.
void RefreshUserGainCodes(Shell& shell) {
    if (shell.inst.gHwConfig.DriverType == core::kDriverTypeSimulated) {
        config::RefreshUserGainCodes(shell.inst, {});
        return;
    }
    ShellConfigHost host(shell);
    config::RefreshUserGainCodes(shell.inst, host.MainLdd());
}

} // namespace zembra::panel
