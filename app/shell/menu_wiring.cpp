// The main window's menus joined into the running program.
#include "menu_wiring.h"

#include "config_wiring.h"
#include "link_topics_wiring.h"
#include "link_wiring.h"
#include "notes_dialog.h"
#include "panel_sync.h"
#include "startup.h"
#include "user_timebase_dialog.h"
#include "window_hooks.h"
#include "zembra/display/measure.h"
#include "zembra/display/qt/meas_dialogs_qt.h"
#include "zembra/display/scope_display.h"
#include "zembra/lang/import_command.h"

namespace zembra::panel {

// Builds the hook set the main window's menus call, each hook a lambda that forwards to the
// shell's dialogs, the measurement dialogs, the import command, the link topics or the trace
// display. The Notes hook reaches the set's own dialogs through a raw pointer, because capturing
// the shared_ptr inside one of its own members would form a cycle and the set would never be
// freed. One ConfigCommands is shared by copy among the configuration hooks and lives as long as
// any of them. The shell is captured by reference and must outlive the hooks. SetupDialog treats
// any mode other than core::kFalse as save.
std::shared_ptr<MenuHooks> DefaultMenuHooks(Shell& shell) {
    auto hooks = std::make_shared<MenuHooks>();
    MenuHooks* h = hooks.get();
    hooks->Notes = [&shell, h] {
        return ShowNotesDialog(shell.inst, h->dialogs, [&shell](int context) { shell.state.gHelpContext = context; });
    };
    // Setup and Configure: the configuration module's dialogs.
    auto config = std::make_shared<ConfigCommands>(shell.Panels(), shell.SetupHost());
    hooks->HardwareDialog = [config] { return config->Hardware(); };
    hooks->SetupDialog = [config](std::int16_t mode) { config->Setup(mode != core::kFalse); };
    hooks->UserTimebaseDialog = [&shell] { shell.Panels().UserTimebase().Show(); };
    hooks->UserGainDialog = [config] { config->UserGain(true); };
    hooks->ShowUserGain = [config](bool shown) { config->UserGain(shown); };
    hooks->InstrumentNameDialog = [config] { config->InstrumentName(); };
    hooks->MeasureParametersDialog = [&shell] { measure::ShowMeasParametersDialog(shell.Measure()); };
    hooks->ReadoutOptionDialog = [&shell] { measure::ShowMeasOptionsDialog(shell.Measure()); };
    hooks->Import = [&shell] { lang::RunImportCommand(shell.Import()); };
    hooks->CopyWithLinks = [&shell] { return shell.Lang().Topics().CopyWithLinks("System"); };
    hooks->ApplyLinesMode = [&shell](bool on) { shell.Display().Traces().ApplyLinesMode(on); };
    hooks->SetStorageMode = [&shell](bool on) { shell.Display().Traces().SetStorageMode(on); };
    return hooks;
}

} // namespace zembra::panel
