// The Qt windows of the setups dialog and the instrument-name dialog, and the
// commands the main window calls: Setup/Save..., Setup/Recall... and
// Configure/Instrument Name.... Each command builds the form, binds one widget
// per control and shows it modally; it returns when the dialog closes.
//
// Thread: the GUI thread only.
#pragma once

#include <memory>

class QWidget;

namespace zembra::forms {
class Form;
}

namespace zembra::core {
class Instrument;
class SetupHost;
} // namespace zembra::core

namespace zembra::config {

class SetupForm;
class SelectScopeForm;
class HardwareConfigForm;
class UserGainForm;
class ConfigWindowHost;
class UserGainHost;

// Widgets for every control of the form, bound through the forms layer (which
// places them from the controls' twips); the window is not shown.
std::unique_ptr<QWidget> BuildSetupWindow(SetupForm& form);
std::unique_ptr<QWidget> BuildSelectScopeWindow(SelectScopeForm& form);
std::unique_ptr<QWidget> BuildHardwareWindow(HardwareConfigForm& form);
std::unique_ptr<QWidget> BuildUserGainWindow(UserGainForm& form);

// Setup/Save... (save = true) and Setup/Recall...: the setups dialog, modal.
void RunSetupDialog(core::Instrument& instrument, core::SetupHost& host, bool save);
// Configure/Instrument Name...: the instrument-name dialog, modal.
void RunInstrumentNameDialog(core::Instrument& instrument, core::SetupHost& host);
// Configure/Hardware...: the hourglass, the dialog centred over `mainWindow`
// (when given) and shown modal. The caller then runs its Initialize command.
void RunHardwareDialog(core::Instrument& instrument, core::SetupHost& setupHost, ConfigWindowHost& window,
                       const forms::Form* mainWindow);

// Configure/User Gain... and the channels' input-range buttons: the dialog is
// modeless, so it lives in an object the main window keeps. Show restores it
// to the normal state and shows it (loading it first); Hide unloads it (the
// button released).
class UserGainWindow {
public:
    UserGainWindow(core::Instrument& instrument, UserGainHost& host);
    ~UserGainWindow();
    void Show();
    void Hide();
    UserGainForm& Form() { return *m_form; }

private:
    std::unique_ptr<UserGainForm> m_form;
    std::unique_ptr<QWidget> m_window;
};

} // namespace zembra::config
