// The main window's menu actions, opening rules and data-file protocols.
#include "zembra/window/menus.h"

#include <exception>
#include <optional>
#include <string>

#include "timebase_panel.h"
#include "zembra/chart/chart_model.h"
#include "zembra/chart/scope_dsp.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/core/settings_file.h"
#include "zembra/core/setups.h"
#include "zembra/core/waveform_store.h"
#include "zembra/dialogs/file_dialogs.h"
#include "zembra/dialogs/notes_dialog.h"
#include "zembra/display/trace_display.h"
#include "zembra/forms/guards.h"
#include "zembra/forms/services.h"
#include "zembra/platform/automation_error.h"
#include "zembra/window/panel_sync.h"
#include "zembra/window/scope_panel.h"

namespace zembra::window {

namespace {

forms::Application& App() { return forms::Application::Instance(); }

// The error's own words: the control's description, else what() says.
std::string Describe(const std::exception& error) {
    // A non-empty AutomationError description comes first, then what(), then a fixed text.
    if (const auto* automation = dynamic_cast<const platform::AutomationError*>(&error))
        if (!automation->description().empty()) return automation->description();
    const std::string what = error.what();
    return what.empty() ? std::string("Unknown error") : what;
}

void ShowSaveError(const std::exception& error) {
    // The message shows the no-signal text, a newline, then the cause.
    forms::Services::Messages().Show(std::string(kNoSignalToSave) + "\n" + Describe(error), forms::mb::kInformation,
                                     kSaveErrorTitle);
}

// Save_file, "" when the control cannot tell (none hosted).
std::string SaveFile(core::Instrument& inst) {
    // Any exception yields an empty name, which callers read as no file named.
    try {
        return inst.ScopeControl().Get<std::string>(core::scopeid::Save_file);
    } catch (const std::exception&) {
        return {};
    }
}

bool HasSamples(core::WaveformStore& store, std::int16_t slot) {
    try {
        // A failed length query counts as no samples.
        return store.GetWaveformLength(slot) > 0;
    } catch (const std::exception&) {
        return false;
    }
}

void Enable(forms::MenuItem* item, bool enabled) {
    // Menu items are pointers that may be null. A null item is skipped.
    if (item) item->SetEnabled(enabled);
}

// Inverts an item's check mark; the new state.
bool Flip(forms::MenuItem& item) {
    // The result is read back from the item after the change.
    item.SetChecked(!item.Checked());
    return item.Checked();
}

std::int16_t Flag(bool on) { return on ? core::kTrue : core::kFalse; }

// Steps 2 onwards of both protocols, from the mode the file starts in.
bool WriteBlock(PanelContext& ctx, MenuHooks& hooks, std::int16_t mode) {
    core::Instrument& inst = ctx.inst;
    try {
        // If the mode cannot be set, the error is shown, nothing is written and the function
        // returns false.
        core::SetSaveMode(inst, mode);
    } catch (const std::exception& e) {
        ShowSaveError(e);
        return false;
    }
    std::optional<std::string> notes;
    // Notes are asked for only when Annotate is checked and a Notes hook exists.
    if (ctx.w.mnuAnnotateData->Checked() && hooks.Notes) notes = hooks.Notes();
    // The notes and the data set go to the file in one write, under the
    // mode the file starts in: a save that fails leaves the file as it was.
    if (notes && dialogs::WriteNotes(inst, *notes)) {
        // The file now holds this save's notes and data: a later save that
        // asks nothing (the remote one) adds to it.
        try {
            // If switching to append fails, the error is shown, but the function still returns
            // true because the data was written.
            core::SetSaveMode(inst, kSaveModeAppend);
        } catch (const std::exception& e) {
            ShowSaveError(e);
        }
        return true;
    }
    // No notes, or notes given up: the data alone, under the same mode, so a
    // file the user chose to replace is replaced by the data.
    try {
        // act_Save writes the data set under the mode set above.
        inst.ScopeControl().Put(core::scopeid::Action, core::act_Save);
    } catch (const std::exception& e) {
        ShowSaveError(e);
        return false;
    }
    return true;
}

} // namespace

void OpenFileMenu(PanelContext& ctx) {
    ScopePanel& w = ctx.w;
    core::Instrument& inst = ctx.inst;
    // New is enabled whenever a file is named, whether or not there are samples.
    const bool named = !SaveFile(inst).empty();
    Enable(w.NewFileMenu, named);
    // With no samples in slots 0 and 1, the Save key is greyed and Save, Save As, Open and Close
    // are disabled.
    if (!HasSamples(inst.Waveforms, 0) && !HasSamples(inst.Waveforms, 1)) {
        w.SaveCmd.SetForeColor(forms::kLightGrey);
        for (forms::MenuItem* item : {w.SaveFileMenu, w.SaveAsMenu, w.OpenFileMenu, w.CloseFileMenu})
            Enable(item, false);
        return;
    }
    // The colour is written only when it differs. Black clears the greying that blocks SaveClick.
    if (w.SaveCmd.ForeColor() != forms::kBlack) w.SaveCmd.SetForeColor(forms::kBlack);
    Enable(w.SaveAsMenu, true);
    // Save As and Open are enabled with any samples. Save and Close need a named file.
    Enable(w.SaveFileMenu, named);
    Enable(w.CloseFileMenu, named);
    Enable(w.OpenFileMenu, true);
}

void OpenEditMenu(PanelContext& ctx) {
    ScopePanel& w = ctx.w;
    // Copy starts disabled and stays so when no control is active.
    Enable(w.CopyMenu, false);
    const forms::Control* active = w.ActiveControl();
    if (!active) return;
    const bool chart = active == &w.ScopeDsp().Control();
    // A picture box counts only with the ":Copy" tag that InstallDisplayBoxes gives the readout
    // boxes.
    const bool copyBox = dynamic_cast<const forms::PictureBox*>(active) != nullptr && active->Tag() == ":Copy";
    if (chart || copyBox) Enable(w.CopyMenu, true);
}

bool SaveData(PanelContext& ctx, MenuHooks& hooks) {
    if (SaveFile(ctx.inst).empty()) {
        // With no file named, only a dialog result of -1 goes on to write, and the chosen file is
        // overwritten. Any other result returns false.
        if (dialogs::ShowSaveDialog(ctx.w, ctx.inst) != -1) return false;
        return WriteBlock(ctx, hooks, kSaveModeOverwrite);
    }
    // With a file named, the save appends with no dialog.
    return WriteBlock(ctx, hooks, kSaveModeAppend);
}

bool SaveDataAs(PanelContext& ctx, MenuHooks& hooks) {
    if (dialogs::ShowSaveDialog(ctx.w, ctx.inst) != -1) return false;
    return WriteBlock(ctx, hooks, kSaveModeOverwrite);
}

void InitializeHardware(const MenuPorts& ports) {
    core::Instrument& inst = ports.panels.inst;
    // On failure, the lock base address is saved as 0 and its result ignored. hardwareReady is
    // written through the ports, so their reference must still be valid.
    if (core::ReinitialiseHardware(inst)) {
        ports.hardwareReady = core::kTrue;
    } else {
        (void)core::SaveLockBaseAddress(inst, 0);
        ports.hardwareReady = core::kFalse;
    }
}

void ChooseScreens(PanelContext& ctx, MenuHooks& hooks, int screens) {
    // Without a SetScreens hook, the plain menu handler does the work.
    if (!hooks.SetScreens) {
        ScreensMenuClick(ctx, screens);
        return;
    }
    {
        // The hook runs while the batch holds the redraw suspension. The batch ends at the closing
        // brace, before the scale of cursor trace 0 is shown.
        const forms::RedrawBatch batch(ctx.inst.RedrawSuspended, ctx.traces.RedrawCommand());
        hooks.SetScreens(screens);
    }
    ctx.services.ShowChannelScale(ctx.inst.gSettings.CursorTraces[0]);
}

std::shared_ptr<MenuHooks> InstallMenus(const MenuPorts& ports, std::shared_ptr<MenuHooks> hooks) {
    // A null argument gets a fresh set. Handlers read hooks through h when clicked, so hooks
    // filled in after install still take effect.
    if (!hooks) hooks = std::make_shared<MenuHooks>();
    PanelContext& ctx = ports.panels;
    ScopePanel& w = ctx.w;
    core::Instrument& inst = ctx.inst;
    MenuHooks* h = hooks.get();
    // The handlers share the hooks: they live as long as one handler does.
    auto on = [hooks](forms::MenuItem* item, std::function<void()> action) {
        // Each handler keeps a copy of the shared pointer, which keeps h valid for as long as any
        // handler exists.
        if (item) item->OnClick = [keep = hooks, action = std::move(action)] { action(); };
    };

    // File.
    on(w.MenuBar[0], [&ctx] { OpenFileMenu(ctx); });
    on(w.NewFileMenu, [&inst] {
        // New sets the mode and clears the name. The items are updated the next time the File menu
        // opens.
        core::SetSaveMode(inst, kSaveModeNew);
        core::SetSaveFile(inst, "");
    });
    on(w.OpenFileMenu, [&ctx] {
        // Only a dialog result of -1 switches to overwrite mode.
        if (dialogs::ShowOpenDialog(ctx.w, ctx.inst) == -1) core::SetSaveMode(ctx.inst, kSaveModeOverwrite);
    });
    on(w.CloseFileMenu, [&ctx] {
        ScopePanel& p = ctx.w;
        core::SetSaveMode(ctx.inst, kSaveModeNew);
        core::SetSaveFile(ctx.inst, "");
        // Close also disables the items and greys the Save key directly.
        Enable(p.CloseFileMenu, false);
        Enable(p.SaveFileMenu, false);
        p.SaveCmd.SetForeColor(forms::kLightGrey);
        Enable(p.SaveAsMenu, false);
    });
    on(w.SaveFileMenu, [&ctx, h] { (void)SaveData(ctx, *h); });
    on(w.SaveAsMenu, [&ctx, h] { (void)SaveDataAs(ctx, *h); });
    on(w.mnuImport, [h] {
        if (h->Import) h->Import();
    });
    on(w.mnuPrint, [&ctx, h] {
        ScopePanel& p = ctx.w;
        if (chart::ChartWidget* widget = p.ScopeDsp().Widget())
            dialogs::PrintDisplayWithDialog(p, ctx.inst, *widget, h->dialogs);
    });
    on(w.mnuPrintSetup, [&ctx] {
        ScopePanel& p = ctx.w;
        if (chart::ChartWidget* widget = p.ScopeDsp().Widget()) dialogs::ShowPrintSetupDialog(p, *widget);
    });

    // Edit.
    on(w.MenuBar[1], [&ctx] { OpenEditMenu(ctx); });
    // Copy with links: the chart or a readout pane with its link reference.
    on(w.CopyMenu, [h] {
        // A missing hook does nothing. Only a false return from the hook shows the clipboard
        // message.
        if (h->CopyWithLinks && !h->CopyWithLinks())
            forms::Services::Messages().Show("The clipboard could not be opened.", forms::mb::kExclamation,
                                             dialogs::kMessageTitle);
    });

    // Display.
    on(w.LinesMenu, [&ctx, h] {
        const bool checked = Flip(*ctx.w.LinesMenu);
        // The display's line mode compares with the stored setting: it goes first.
        if (h->ApplyLinesMode) h->ApplyLinesMode(checked);
        // The flag is stored after the hook runs, as the existing note requires.
        ctx.inst.gSettings.Display.Lines = Flag(checked);
    });
    on(w.FrameMenu, [&ctx] {
        // Frame, Axes and Grid each flip the item, store the flag and then push it to the traces.
        const bool checked = Flip(*ctx.w.FrameMenu);
        ctx.inst.gSettings.Display.Frame = Flag(checked);
        ctx.traces.SetFrameVisible(checked);
    });
    on(w.AxesMenu, [&ctx] {
        const bool checked = Flip(*ctx.w.AxesMenu);
        ctx.inst.gSettings.Display.Axes = Flag(checked);
        ctx.traces.SetAxesShown(checked);
    });
    on(w.GridMenu, [&ctx] {
        const bool checked = Flip(*ctx.w.GridMenu);
        ctx.inst.gSettings.Display.Grid = Flag(checked);
        ctx.traces.SetGridVisible(checked);
    });
    core::CoreSetupHost& setups = ports.setups;
    // These handlers only call ToggleOption. They do not flip the item's check mark themselves.
    auto toggle = [&setups](core::SetupOption option) { return [&setups, option] { setups.ToggleOption(option); }; };
    on(w.CursorMenu, toggle(core::SetupOption::CursorOn));
    on(w.CsrMeasMenu, toggle(core::SetupOption::CursorAuto));
    on(w.CsrCoupled, toggle(core::SetupOption::CursorCoupled));
    // Screen items exist for 1, 2 and 4 only.
    for (int k : {1, 2, 4})
        on(w.nScreensMenu[static_cast<std::size_t>(k)], [&ctx, h, k] { ChooseScreens(ctx, *h, k); });
    on(w.StorageMenu, [&ctx, h] {
        const bool checked = Flip(*ctx.w.StorageMenu);
        // The check mark flips even when no storage hook is set.
        if (h->SetStorageMode) h->SetStorageMode(checked);
    });

    // Setup: the dialog in save or recall mode.
    on(w.SaveSetupMenu, [h] {
        // kTrue opens the setup dialog to save, kFalse to recall.
        if (h->SetupDialog) h->SetupDialog(core::kTrue);
    });
    on(w.RecallSetupMenu, [h] {
        if (h->SetupDialog) h->SetupDialog(core::kFalse);
    });
    on(w.AutoSaveMenu, [&ctx] { Flip(*ctx.w.AutoSaveMenu); });

    // Configure.
    on(w.ConfigMenu, [ports, h] {
        forms::Application& app = App();
        const forms::MousePointer before = app.Pointer();
        app.SetPointer(forms::MousePointer::Hourglass);
        bool ran = false;
        try {
            // A missing dialog hook counts as not run.
            ran = h->HardwareDialog && h->HardwareDialog();
        } catch (const std::exception& e) {
            // Whatever became of the dialog, the pointer is the user's again.
            app.SetPointer(before);
            forms::Services::Messages().Show("The hardware configuration dialog could not be shown.\n" + Describe(e),
                                             forms::mb::kCritical, dialogs::kMessageTitle);
            return;
        }
        // The pointer is restored on both the normal path and the exception path. Hardware is
        // initialised only when the dialog returns true.
        app.SetPointer(before);
        if (ran) InitializeHardware(ports);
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
    on(w.InitMenu, [ports] { InitializeHardware(ports); });
    on(w.mnuAnnotateData, toggle(core::SetupOption::AnnotateDataOn));

    // Measure.
    on(w.mnuMeasEnabled, toggle(core::SetupOption::MeasureOn));
    on(w.mnuMeasStat, toggle(core::SetupOption::StatisticsOn));
    on(w.mnuMeasReset, [&setups] {
        auto& items = setups.Measurements().MeasureItems;
        // The loop resets Count on items 0 to 4, five items in all.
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
        // Contents beeps when the help cannot be shown.
        if (!forms::Services::Help().ShowContents(App().HelpFile())) App().Beep();
    });
    on(w.mnuHelpTechSup, [&helpContext = ports.helpContext] {
        // The help context is recorded before the help is shown, even if showing it fails.
        helpContext = kHelpTechnicalSupport;
        if (!forms::Services::Help().ShowContext(App().HelpFile(), kHelpTechnicalSupport)) App().Beep();
    });
    return hooks;
}

} // namespace zembra::window
