// The configuration and setups dialogs joined into the running program: the
// main window as the dialogs' host (the user-gain menu item and buttons, the
// panels after a hardware change, the logical-device control KavonetLDD1)
// and the commands the Setup and Configure menus run. UI thread only.
#pragma once

#include <memory>

#include <zembra/config/hardware_config_form.h>
#include <zembra/config/user_gain_form.h>

namespace zembra::config {
class UserGainWindow;
}
namespace zembra::core {
class SetupHost;
}

namespace zembra::window {
class PanelContext;
} // namespace zembra::window

namespace zembra::shell {

// The main window as the hardware and user-gain dialogs see it, over the
// panels' context (the instrument and the window), which outlives it.
class ShellConfigHost : public config::ConfigWindowHost, public config::UserGainHost {
public:
    explicit ShellConfigHost(window::PanelContext& panels) : m_panels(panels) {}
    // "User &Gain..." and the input-range buttons of channels 1 and 2.
    void EnableUserGain(bool enabled) override;
    // The panels show `config` (the panels' hardware set-up).
    void ApplyHardwareConfigToPanel(const core::HardwareConfig& config) override;
    void FillTriggerSourceList() override;
    // The panels' entry-focus flag (the keyboard map reads it).
    void SetEntryFocus(bool focused) override;
    // The window's KavonetLDD1; its object ("Kavonet.KavonetLDD") is created
    // on its site the first time it is asked for. An empty proxy when the
    // control cannot be created.
    platform::DispatchProxy MainLdd() override;
    bool Channel2Shown() override;

private:
    window::PanelContext& m_panels;
};

// The commands of the Setup and Configure menus over the panels' context and
// the setup load's host (both outlive them). Created once for the menus;
// keeps the modeless user-gain window.
class ConfigCommands {
public:
    ConfigCommands(window::PanelContext& panels, core::SetupHost& setupHost);
    ~ConfigCommands();
    ConfigCommands(const ConfigCommands&) = delete;
    ConfigCommands& operator=(const ConfigCommands&) = delete;

    // Setup > Save... (save) or Recall...: the setups dialog, modal, in that
    // mode (the dialog keeps it).
    void Setup(bool save);
    // Configure > Instrument Name...
    void InstrumentName();
    // Configure > Hardware...: the dialog, modal and centred over the main
    // window; true when it ran (the menu then initialises the hardware).
    // Errors of the dialog's load propagate.
    bool Hardware();
    // Configure > User Gain... and the input-range buttons: the modeless
    // window shown, or hidden (the button released).
    void UserGain(bool shown);
    ShellConfigHost& Host() { return m_host; }

private:
    window::PanelContext& m_panels;
    core::SetupHost& m_setupHost;
    ShellConfigHost m_host;
    std::unique_ptr<config::UserGainWindow> m_userGain;
};

// The driver gain codes of the user input ranges handed to the core for the
// current instrument (none on the simulated one). Start-up calls it once the
// hardware is set up.
void RefreshUserGainCodes(window::PanelContext& panels);

} // namespace zembra::shell
