// The Qt windows of the setups dialog and the instrument-name dialog, and the
// commands the main window calls: Setup/Save..., Setup/Recall... and
// Configure/Instrument Name.... Each command builds the form, binds one widget
// per control and shows it modally; it returns when the dialog closes.
//
// Thread: the GUI thread only.
#pragma once

#include <memory>

class QWidget;

namespace zembra::core {
class Instrument;
class SetupHost;
} // namespace zembra::core

namespace zembra::config {

class SetupForm;
class SelectScopeForm;

// Widgets for every control of the form, bound through the forms layer (which
// places them from the controls' twips); the window is not shown.
std::unique_ptr<QWidget> BuildSetupWindow(SetupForm& form);
std::unique_ptr<QWidget> BuildSelectScopeWindow(SelectScopeForm& form);

// Setup/Save... (save = true) and Setup/Recall...: the setups dialog, modal.
void RunSetupDialog(core::Instrument& instrument, core::SetupHost& host, bool save);
// Configure/Instrument Name...: the instrument-name dialog, modal.
void RunInstrumentNameDialog(core::Instrument& instrument, core::SetupHost& host);

} // namespace zembra::config
