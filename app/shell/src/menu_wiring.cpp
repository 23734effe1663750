// The main window's menus joined into the running program.
#include "menu_wiring.h"

#include "config_wiring.h"
#include "link_topics_wiring.h"
#include "link_wiring.h"
#include "window_hooks.h"
#include "zembra/dialogs/notes_dialog.h"
#include "zembra/dialogs/user_timebase_dialog.h"
#include "zembra/display/measure.h"
#include "zembra/display/qt/meas_dialogs_qt.h"
#include "zembra/display/scope_display.h"
#include "zembra/lang/import_command.h"
#include "zembra/shell/startup.h"
#include "zembra/window/panel_sync.h"

namespace zembra::shell {

// Every hook captures the shell by reference, so the shell must outlive the hooks.
std::shared_ptr<window::MenuHooks> DefaultMenuHooks(Shell& shell) {
    auto hooks = std::make_shared<window::MenuHooks>();
    // Notes reaches the hooks' own dialogs through a raw pointer. Capturing the shared pointer
    // inside a member of its own object would keep the hooks alive forever.
    window::MenuHooks* h = hooks.get();
    hooks->Notes = [&shell, h] {
        return dialogs::ShowNotesDialog(h->dialogs, [&shell](int context) { shell.state.gHelpContext = context; });
    };
    // Setup and Configure: the configuration module's dialogs.
    auto config = std::make_shared<ConfigCommands>(shell.Panels(), shell.SetupHost());
    hooks->HardwareDialog = [config] { return config->Hardware(); };
    // Any mode other than kFalse counts as true.
    hooks->SetupDialog = [config](std::int16_t mode) { config->Setup(mode != core::kFalse); };
    hooks->UserTimebaseDialog = [&shell] { shell.Panels().UserTimebase().Show(); };
    hooks->UserGainDialog = [config] { config->UserGain(true); };
    hooks->ShowUserGain = [config](bool shown) { config->UserGain(shown); };
    hooks->InstrumentNameDialog = [config] { config->InstrumentName(); };
    hooks->MeasureParametersDialog = [&shell] { measure::ShowMeasParametersDialog(shell.Measure()); };
    hooks->ReadoutOptionDialog = [&shell] { measure::ShowMeasOptionsDialog(shell.Measure()); };
    hooks->Import = [&shell] { lang::RunImportCommand(shell.Import()); };
    // Copy always works on the System topic. A false result means the clipboard could not be
    // opened, and the menu reports it.
    hooks->CopyWithLinks = [&shell] { return shell.Lang().Topics().CopyWithLinks("System"); };
    hooks->ApplyLinesMode = [&shell](bool on) { shell.Display().Traces().ApplyLinesMode(on); };
    hooks->SetStorageMode = [&shell](bool on) { shell.Display().Traces().SetStorageMode(on); };
    return hooks;
}

} // namespace zembra::shell
