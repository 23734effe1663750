// The main window's menu actions, opening rules and data-file protocols.
#include "menus.h"

#include <exception>
#include <optional>
#include <string>

#include "file_dialogs.h"
#include "config_wiring.h"
#include "link_wiring.h"
#include "link_topics_wiring.h"
#include "notes_dialog.h"
#include "panel_sync.h"
#include "user_timebase_dialog.h"
#include "scope_panel.h"
#include "startup.h"
#include "timebase_panel.h"
#include "window_hooks.h"
#include "zembra/chart/chart_model.h"
#include "zembra/chart/scope_dsp.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/settings_file.h"
#include "zembra/core/waveform_store.h"
#include "zembra/display/measure.h"
#include "zembra/display/qt/meas_dialogs_qt.h"
#include "zembra/display/scope_display.h"
#include "zembra/lang/import_command.h"
#include "zembra/forms/guards.h"
#include "zembra/forms/services.h"
#include "zembra/platform/automation_error.h"

namespace zembra::panel {

namespace {

forms::Application& App() { return forms::Application::Instance(); }

// The error's own words: the control's description, else what() says.
std::string Describe(const std::exception& error) {
    // An AutomationError whose description is empty falls through to what(), and an empty what()
    // gives "Unknown error", so the message never ends in a blank line.
    if (const auto* automation = dynamic_cast<const platform::AutomationError*>(&error))
        if (!automation->description().empty()) return automation->description();
    const std::string what = error.what();
    return what.empty() ? std::string("Unknown error") : what;
}

// The message is kNoSignalToSave, a line break and the error's own words, shown with the
// information icon under kSaveErrorTitle.
void ShowSaveError(const std::exception& error) {
    forms::Services::Messages().Show(std::string(kNoSignalToSave) + "\n" + Describe(error), forms::mb::kInformation,
                                     kSaveErrorTitle);
}

// Save_file, "" when the control cannot tell (none hosted).
std::string SaveFile(core::Instrument& inst) {
    // Any exception from the control reads as "no file named", so a failing control disables the
    // same items as a fresh session.
    try {
        return inst.ScopeControl().Get<std::string>(core::scopeid::Save_file);
    } catch (const std::exception&) {
        return {};
    }
}

// A slot whose length cannot be read counts as empty, so a failing slot never enables the save
// items.
bool HasSamples(core::Instrument& inst, std::int16_t slot) {
    try {
        return core::GetWaveformLength(inst, slot) > 0;
    } catch (const std::exception&) {
        return false;
    }
}

// Null items are skipped, so a menu that lacks an item is left as it is.
void Enable(forms::MenuItem* item, bool enabled) {
    if (item) item->SetEnabled(enabled);
}

// Inverts an item's check mark; the new state.
bool Flip(forms::MenuItem& item) {
    item.SetChecked(!item.Checked());
    return item.Checked();
}

std::int16_t Flag(bool on) { return on ? core::kTrue : core::kFalse; }

// Steps 2 onwards of both protocols, from the mode the file starts in.
bool WriteBlock(Shell& shell, MenuHooks& hooks, std::int16_t mode) {
    core::Instrument& inst = shell.inst;
    try {
        core::SetSaveMode(inst, mode);
    } catch (const std::exception& e) {
        ShowSaveError(e);
        return false;
    }
    bool notesWritten = false;
    // The Notes hook runs only while Annotate Data is checked, and its return value says whether
    // the notes reached the file.
    if (shell.Panel().mnuAnnotateData->Checked() && hooks.Notes) notesWritten = hooks.Notes();
    // The data follow the notes only when the notes reached the file in this
    // save: otherwise a file the user chose to replace keeps the mode it
    // started with, and is replaced by the data alone.
    if (notesWritten) {
        try {
            core::SetSaveMode(inst, kSaveModeAppend);
        } catch (const std::exception& e) {
            ShowSaveError(e);
        }
    }
    try {
        // Only this Put writes the data; all the earlier steps only set the mode.
        inst.ScopeControl().Put(core::scopeid::Action, core::act_Save);
    } catch (const std::exception& e) {
        ShowSaveError(e);
        return false;
    }
    return true;
}

} // namespace

std::shared_ptr<MenuHooks> DefaultMenuHooks(Shell& shell) {
    // Notes captures the raw pointer h rather than the shared_ptr, because a hook holding its own
    // owner would form a cycle that is never freed. It reads h->dialogs at call time.
    auto hooks = std::make_shared<MenuHooks>();
    MenuHooks* h = hooks.get();
    hooks->Notes = [&shell, h] {
        return ShowNotesDialog(shell.inst, h->dialogs, [&shell](int context) { shell.state.gHelpContext = context; });
    };
    // Setup and Configure: the configuration module's dialogs.
    auto config = std::make_shared<ConfigCommands>(shell);
    hooks->HardwareDialog = [config] { return config->Hardware(); };
    // Any mode other than kFalse opens the dialog in its true (save) form.
    hooks->SetupDialog = [config](std::int16_t mode) { config->Setup(mode != core::kFalse); };
    hooks->UserTimebaseDialog = [&shell] { shell.Panels().UserTimebase().Show(); };
    hooks->UserGainDialog = [config] { config->UserGain(true); };
    hooks->ShowUserGain = [config](bool shown) { config->UserGain(shown); };
    hooks->InstrumentNameDialog = [config] { config->InstrumentName(); };
    hooks->MeasureParametersDialog = [&shell] { measure::ShowMeasParametersDialog(shell.Measure()); };
    hooks->ReadoutOptionDialog = [&shell] { measure::ShowMeasOptionsDialog(shell.Measure()); };
    hooks->Import = [&shell] { lang::RunImportCommand(shell.Import()); };
    hooks->ApplyLinesMode = [&shell](bool on) { shell.Display().Traces().ApplyLinesMode(on); };
    hooks->SetStorageMode = [&shell](bool on) { shell.Display().Traces().SetStorageMode(on); };
    return hooks;
}

void OpenFileMenu(Shell& shell) {
    ScopePanel& w = shell.Panel();
    core::Instrument& inst = shell.inst;
    // New is offered only when the control reports a save file name.
    const bool named = !SaveFile(inst).empty();
    Enable(w.NewFileMenu, named);
    // With no samples in slot 0 or slot 1, the Save button turns grey and Save, Save As, Open and
    // Close are all disabled. The early return skips the enabling below.
    if (!HasSamples(inst, 0) && !HasSamples(inst, 1)) {
        w.SaveCmd.SetForeColor(forms::kLightGrey);
        for (forms::MenuItem* item : {w.SaveFileMenu, w.SaveAsMenu, w.OpenFileMenu, w.CloseFileMenu})
            Enable(item, false);
        return;
    }
    if (w.SaveCmd.ForeColor() != forms::kBlack) w.SaveCmd.SetForeColor(forms::kBlack);
    Enable(w.SaveAsMenu, true);
    // Save and Close need a named file; Save As and Open only need samples.
    Enable(w.SaveFileMenu, named);
    Enable(w.CloseFileMenu, named);
    Enable(w.OpenFileMenu, true);
}

void OpenEditMenu(Shell& shell) {
    ScopePanel& w = shell.Panel();
    // Copy starts disabled on every opening. Only the chart's control, or a picture box tagged
    // ":Copy", enables it again.
    Enable(w.CopyMenu, false);
    const forms::Control* active = w.ActiveControl();
    if (!active) return;
    const bool chart = active == &w.ScopeDsp().Control();
    const bool copyBox = dynamic_cast<const forms::PictureBox*>(active) != nullptr && active->Tag() == ":Copy";
    if (chart || copyBox) Enable(w.CopyMenu, true);
}

bool SaveData(Shell& shell, MenuHooks& hooks) {
    if (SaveFile(shell.inst).empty()) {
        // Only a dialog result of -1 goes on to write; any other result ends the save without
        // writing.
        if (ShowSaveDialog(shell.Panel(), shell.inst) != -1) return false;
        return WriteBlock(shell, hooks, kSaveModeOverwrite);
    }
    // A file already named gets the new block appended to it.
    return WriteBlock(shell, hooks, kSaveModeAppend);
}

bool SaveDataAs(Shell& shell, MenuHooks& hooks) {
    // Save As always asks for a file and always starts it in overwrite mode.
    if (ShowSaveDialog(shell.Panel(), shell.inst) != -1) return false;
    return WriteBlock(shell, hooks, kSaveModeOverwrite);
}

void InitializeHardware(Shell& shell) {
    if (core::ReinitialiseHardware(shell.inst)) {
        shell.state.gHardwareReady = core::kTrue;
    } else {
        (void)core::SaveLockBaseAddress(shell.inst, 0);
        shell.state.gHardwareReady = core::kFalse;
    }
}

void ChooseScreens(Shell& shell, MenuHooks& hooks, int screens) {
    // Without a SetScreens hook, the panels' own screen handler runs, and the channel scale below
    // is not shown.
    if (!hooks.SetScreens) {
        ScreensMenuClick(shell.Panels(), screens);
        return;
    }
    chart::ChartModel& chart = shell.Panel().Chart();
    {
        // The batch is closed by the end of this block, so chart redraws are suspended only around
        // SetScreens and are back before the scale is shown.
        const forms::RedrawBatch batch(shell.inst.RedrawSuspended, [&chart](bool suspend) {
            suspend ? chart.SuspendRedraw() : chart.ResumeRedraw();
        });
        hooks.SetScreens(screens);
    }
    shell.Panels().services.ShowChannelScale(shell.inst.gSettings.CursorTraces[0]);
}

std::shared_ptr<MenuHooks> InstallMenus(Shell& shell, std::shared_ptr<MenuHooks> hooks) {
    // A null hooks argument is replaced by the defaults, and the returned pointer is the set the
    // handlers use.
    if (!hooks) hooks = DefaultMenuHooks(shell);
    ScopePanel& w = shell.Panel();
    core::Instrument& inst = shell.inst;
    MenuHooks* h = hooks.get();
    // The handlers share the hooks: they live as long as one handler does.
    auto on = [hooks](forms::MenuItem* item, std::function<void()> action) {
        // Each OnClick keeps its own copy of hooks, which is why the raw h in the handlers stays
        // valid. Null items get no handler.
        if (item) item->OnClick = [keep = hooks, action = std::move(action)] { action(); };
    };

    // File.
    on(w.MenuBar[0], [&shell] { OpenFileMenu(shell); });
    on(w.NewFileMenu, [&inst] {
        core::SetSaveMode(inst, kSaveModeNew);
        // New and Close both clear the file name and set mode New. The menu's opening handler then
        // recomputes which items are enabled.
        core::SetSaveFile(inst, "");
    });
    on(w.OpenFileMenu, [&shell] {
        // The mode becomes overwrite only when the open dialog returns -1.
        if (ShowOpenDialog(shell.Panel(), shell.inst) == -1) core::SetSaveMode(shell.inst, kSaveModeOverwrite);
    });
    on(w.CloseFileMenu, [&shell] {
        ScopePanel& p = shell.Panel();
        core::SetSaveMode(shell.inst, kSaveModeNew);
        core::SetSaveFile(shell.inst, "");
        // Close disables Close, Save and Save As and greys the Save button at once, without
        // waiting for the menu to reopen.
        Enable(p.CloseFileMenu, false);
        Enable(p.SaveFileMenu, false);
        p.SaveCmd.SetForeColor(forms::kLightGrey);
        Enable(p.SaveAsMenu, false);
    });
    // The result is discarded; WriteBlock has already reported any error.
    on(w.SaveFileMenu, [&shell, h] { (void)SaveData(shell, *h); });
    on(w.SaveAsMenu, [&shell, h] { (void)SaveDataAs(shell, *h); });
    on(w.mnuImport, [h] {
        if (h->Import) h->Import();
    });
    on(w.mnuPrint, [&shell, h] {
        ScopePanel& p = shell.Panel();
        // Without a chart widget, Print and Print Setup do nothing.
        if (chart::ChartWidget* widget = p.ScopeDsp().Widget())
            PrintDisplayWithDialog(p, shell.inst, *widget, h->dialogs);
    });
    on(w.mnuPrintSetup, [&shell] {
        ScopePanel& p = shell.Panel();
        if (chart::ChartWidget* widget = p.ScopeDsp().Widget()) ShowPrintSetupDialog(p, *widget);
    });

    // Edit.
    on(w.MenuBar[1], [&shell] { OpenEditMenu(shell); });
    // Copy with links: the chart or a readout pane with its link reference.
    on(w.CopyMenu, [&shell] {
        // A false result from CopyWithLinks("System") is the only failure shown to the user.
        if (!shell.Lang().Topics().CopyWithLinks("System"))
            forms::Services::Messages().Show("The clipboard could not be opened.", forms::mb::kExclamation,
                                             kMessageTitle);
    });

    // Display.
    on(w.LinesMenu, [&shell, h] {
        const bool checked = Flip(*shell.Panel().LinesMenu);
        // The display's line mode compares with the stored setting: it goes first.
        if (h->ApplyLinesMode) h->ApplyLinesMode(checked);
        shell.inst.gSettings.Display.Lines = Flag(checked);
    });
    on(w.FrameMenu, [&shell] {
        const bool checked = Flip(*shell.Panel().FrameMenu);
        shell.inst.gSettings.Display.Frame = Flag(checked);
        // The stored flag value, kTrue or kFalse, is passed to the chart as is.
        shell.Panel().Chart().SetFrameVisible(Flag(checked));
    });
    on(w.AxesMenu, [&shell] {
        const bool checked = Flip(*shell.Panel().AxesMenu);
        shell.inst.gSettings.Display.Axes = Flag(checked);
        // A checked Axes item gives axes style 0; an unchecked one gives style 3.
        shell.Panel().Chart().SetAxesStyle(checked ? 0 : 3);
    });
    on(w.GridMenu, [&shell] {
        const bool checked = Flip(*shell.Panel().GridMenu);
        shell.inst.gSettings.Display.Grid = Flag(checked);
        shell.Panel().Chart().SetGridVisible(Flag(checked));
    });
    auto toggle = [&shell](core::SetupOption option) {
        // Each option gets its own handler that forwards it to the setup host's ToggleOption.
        return [&shell, option] { shell.SetupHost().ToggleOption(option); };
    };
    on(w.CursorMenu, toggle(core::SetupOption::CursorOn));
    on(w.CsrMeasMenu, toggle(core::SetupOption::CursorAuto));
    on(w.CsrCoupled, toggle(core::SetupOption::CursorCoupled));
    // Only the items for 1, 2 and 4 screens are wired; the array index is the screen count.
    for (int k : {1, 2, 4})
        on(w.nScreensMenu[static_cast<std::size_t>(k)], [&shell, h, k] { ChooseScreens(shell, *h, k); });
    on(w.StorageMenu, [&shell, h] {
        const bool checked = Flip(*shell.Panel().StorageMenu);
        // Storage mode is passed only to the hook and is not stored in gSettings here.
        if (h->SetStorageMode) h->SetStorageMode(checked);
    });

    // Setup. The dialog's load reads gSetupDialogMode: it is set first.
    on(w.SaveSetupMenu, [&shell, h] {
        shell.inst.gSetupDialogMode = core::kTrue;
        if (h->SetupDialog) h->SetupDialog(shell.inst.gSetupDialogMode);
    });
    on(w.RecallSetupMenu, [&shell, h] {
        shell.inst.gSetupDialogMode = core::kFalse;
        if (h->SetupDialog) h->SetupDialog(shell.inst.gSetupDialogMode);
    });
    // Auto Save only flips its check mark.
    on(w.AutoSaveMenu, [&shell] { Flip(*shell.Panel().AutoSaveMenu); });

    // Configure.
    on(w.ConfigMenu, [&shell, h] {
        forms::Application& app = App();
        // The pointer shows an hourglass while the dialog runs and is restored on both the normal
        // path and the error path.
        const forms::MousePointer before = app.Pointer();
        app.SetPointer(forms::MousePointer::Hourglass);
        bool ran = false;
        try {
            // A missing HardwareDialog hook counts as not run, so the hardware is not
            // reinitialised.
            ran = h->HardwareDialog && h->HardwareDialog();
        } catch (const std::exception& e) {
            // Whatever became of the dialog, the pointer is the user's again.
            app.SetPointer(before);
            forms::Services::Messages().Show("The hardware configuration dialog could not be shown.\n" + Describe(e),
                                             forms::mb::kCritical, kMessageTitle);
            return;
        }
        app.SetPointer(before);
        // Only a dialog that reports it ran leads to reinitialising the hardware.
        if (ran) InitializeHardware(shell);
    });
    on(w.SelUserTb, [h] {
        if (h->UserTimebaseDialog) h->UserTimebaseDialog();
    });
    on(w.SelUserGn, [h] {
        if (h->UserGainDialog) h->UserGainDialog();
    });
    on(w.SelectScopeMenu, [h] {
        if (h->InstrumentNameDialog) h->InstrumentNameDialog();
    });
    on(w.InitMenu, [&shell] { InitializeHardware(shell); });
    on(w.mnuAnnotateData, toggle(core::SetupOption::AnnotateDataOn));

    // Measure.
    on(w.mnuMeasEnabled, toggle(core::SetupOption::MeasureOn));
    on(w.mnuMeasStat, toggle(core::SetupOption::StatisticsOn));
    on(w.mnuMeasReset, [&shell] {
        auto& items = shell.SetupHost().Measurements().MeasureItems;
        // Indices 0 through 4 inclusive are reset: five measurement counts.
        for (std::size_t i = 0; i <= 4; ++i) items[i].Count = 0;
    });
    on(w.mnuMeasPara, [h] {
        if (h->MeasureParametersDialog) h->MeasureParametersDialog();
    });
    on(w.mnuMeasOption, [h] {
        if (h->ReadoutOptionDialog) h->ReadoutOptionDialog();
    });

    // Help.
    on(w.Contents, [] {
        // A help file that cannot be shown gives only a beep.
        if (!forms::Services::Help().ShowContents(App().HelpFile())) App().Beep();
    });
    on(w.mnuHelpTechSup, [&shell] {
        // The help context is stored before the help is shown, even if showing it then fails.
        shell.state.gHelpContext = kHelpTechnicalSupport;
        if (!forms::Services::Help().ShowContext(App().HelpFile(), kHelpTechnicalSupport)) App().Beep();
    });
    return hooks;
}

} // namespace zembra::panel
