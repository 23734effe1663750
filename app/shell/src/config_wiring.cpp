// The configuration and setups dialogs joined into the running program.
#include "config_wiring.h"

#include <zembra/config/qt/config_dialogs_qt.h>
#include <zembra/platform/control_host.h>

#include "zembra/core/instrument.h"
#include "zembra/window/hardware_panel_setup.h"
#include "zembra/window/panel_init.h"
#include "zembra/window/panel_sync.h"
#include "zembra/window/scope_panel.h"

namespace zembra::shell {

namespace {
// Makes the main window the host of the hardware and user-gain dialogs and runs the Setup and
// Configure commands over the panels' context. The host writes straight to window controls and
// creates the logical-device control, named by the prog id below, the first time it is asked for.
// ConfigCommands runs the modal dialogs and keeps the user-gain window. RefreshUserGainCodes hands
// the core an empty proxy on the simulated driver and the window's device control otherwise.
constexpr const char* kLddProgId = "Kavonet.KavonetLDD";
} // namespace

void ShellConfigHost::EnableUserGain(bool enabled) {
    window::ScopePanel& w = m_panels.w;
    w.SelUserGn->SetEnabled(enabled);
    // Indexes 0 and 1 are the buttons of channels 1 and 2; when user gain is off they are hidden
    // as well as disabled.
    for (int i = 0; i < 2; ++i) {
        w.pbtChanUserGnEnable(i).SetEnabled(enabled);
        w.pbtChanUserGnEnable(i).SetVisible(enabled);
    }
}

void ShellConfigHost::ApplyHardwareConfigToPanel(const core::HardwareConfig& config) {
    window::ApplyHardwareConfigToPanel(m_panels, config);
}

void ShellConfigHost::SetEntryFocus(bool focused) { m_panels.EntryHasFocus = focused; }

void ShellConfigHost::FillTriggerSourceList() { window::FillTriggerSourceList(m_panels, m_panels.w.TrigChanCombo); }

platform::DispatchProxy ShellConfigHost::MainLdd() {
    forms::HostedControl& ldd = m_panels.w.KavonetLDD1;
    // The control is created and hosted on the window only once and reused after that; a failed
    // creation returns an empty proxy and leaves nothing hosted.
    if (!ldd.Hosted()) {
        std::shared_ptr<platform::Control> object = platform::CreateControl(kLddProgId, &ldd.Site());
        if (!object) return {};
        ldd.Host(object);
    }
    return platform::DispatchProxy(platform::QueryInterface<platform::Dispatch>(ldd.Hosted()));
}

// Index 1 is channel 2, matching the zero-based button indexes above.
bool ShellConfigHost::Channel2Shown() { return m_panels.w.ChanFrame(1).Visible(); }

ConfigCommands::ConfigCommands(window::PanelContext& panels, core::SetupHost& setupHost)
    : m_panels(panels), m_setupHost(setupHost), m_host(panels) {}

ConfigCommands::~ConfigCommands() = default;

void ConfigCommands::Setup(bool save) { config::RunSetupDialog(m_panels.inst, m_setupHost, save); }

void ConfigCommands::InstrumentName() { config::RunInstrumentNameDialog(m_panels.inst, m_setupHost); }

bool ConfigCommands::Hardware() {
    config::RunHardwareDialog(m_panels.inst, m_setupHost, m_host, &m_panels.w);
    // Returns true whenever the dialog call returns.
    return true;
}

void ConfigCommands::UserGain(bool shown) {
    if (!shown) {
        // Hiding before the window was ever shown does nothing.
        if (m_userGain) m_userGain->Hide();
        return;
    }
    // The window is made on the first show and then kept, so its state survives being hidden.
    if (!m_userGain) m_userGain = std::make_unique<config::UserGainWindow>(m_panels.inst, m_host);
    m_userGain->Show();
}

void RefreshUserGainCodes(window::PanelContext& panels) {
    if (panels.inst.gHwConfig.DriverType == core::kDriverTypeSimulated) {
        config::RefreshUserGainCodes(panels.inst, {});
        return;
    }
    // A temporary host is enough, because the device control it creates stays hosted on the window
    // after the host is gone.
    ShellConfigHost host(panels);
    config::RefreshUserGainCodes(panels.inst, host.MainLdd());
}

} // namespace zembra::shell
