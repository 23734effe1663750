// The main window's menu actions: every item's click, the opening rules of
// the File and Edit menus (run as those menus open, and before a shortcut's
// item is tested), and the save and save-as protocols over the scope-hardware
// control's data file (Save_file, Save_mode, Action 3) with the notes dialog
// ahead of the data.
//
// The dialogs of other modules (hardware configuration, setups, the user time
// base and gain, the instrument name, the measurement dialogs, import), Copy
// with links and the trace display's line and storage modes are reached
// through MenuHooks, which whoever composes the window fills (the program
// with those modules' dialogs, tests with their own); what else the menus
// work on comes in MenuPorts. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "zembra/dialogs/dialog_state.h"

namespace zembra::core {
class CoreSetupHost;
}

namespace zembra::window {

class PanelContext;

// The box an error of a data-file write shows: this text, then the error's
// own description on a second line; information icon, title "Save As".
inline constexpr const char* kNoSignalToSave = "No Signal to Save";
inline constexpr const char* kSaveErrorTitle = "Save As";
// The control's Save_mode values: the next write creates the file (New,
// Overwrite: an existing file is emptied) or adds to its end (Append).
inline constexpr std::int16_t kSaveModeNew = 0;
inline constexpr std::int16_t kSaveModeOverwrite = 1;
inline constexpr std::int16_t kSaveModeAppend = 2;
// The help topic of the Help menu's technical support item.
inline constexpr int kHelpTechnicalSupport = 2000;

struct MenuHooks {
    // The notes step of Save and Save As: the notes block the user
    // confirmed (FormatNotes's lines), none when the user cancelled; the save
    // then writes the block and the data set in one write. Default: the
    // notes dialog, modal.
    std::function<std::optional<std::string>()> Notes;
    // The hardware configuration dialog, modal and centred over the main
    // window: true when it ran (its end is followed by Initialize), false
    // when it did not show. It may raise; Hardware... then reports the error.
    std::function<bool()> HardwareDialog;
    // The setup dialog, modal, in the mode given (-1 save, 0 recall).
    std::function<void(std::int16_t mode)> SetupDialog;
    std::function<void()> UserTimebaseDialog;
    std::function<void()> UserGainDialog;
    // The channels' input-range buttons: the user-gain window shown (button
    // pressed) or unloaded (released). Modeless.
    std::function<void(bool shown)> ShowUserGain;
    std::function<void()> InstrumentNameDialog;
    std::function<void()> MeasureParametersDialog;
    std::function<void()> ReadoutOptionDialog;
    // File > Import...
    std::function<void()> Import;
    // Edit > Copy: the active area with its link references on the clipboard;
    // false when the clipboard could not be opened (the menu says so).
    std::function<bool()> CopyWithLinks;
    // The trace display's line mode (points joined) and storage mode (every
    // record kept on the screen); default: straight on the chart's four
    // display traces and its panes.
    std::function<void(bool on)> ApplyLinesMode;
    std::function<void(bool on)> SetStorageMode;
    // The panes of the display (1, 2 or 4), run inside a redraw batch in
    // place of the panels' Screens rule; empty by default: the Screens items
    // run the panels' rule (ScreensMenuClick).
    std::function<void(int screens)> SetScreens;
    // What the print and notes dialogs keep between calls.
    dialogs::DialogState dialogs;
};

// What the menus work on besides their hooks: references to objects that
// outlive the menus' handlers.
struct MenuPorts {
    // The instrument, the main window and the panels' rules.
    PanelContext& panels;
    // The setup load's host: the menu options' toggles and the measurement
    // record (Measure > Reset).
    core::CoreSetupHost& setups;
    // The program's hardware-ready flag: Initialize sets it from its result.
    std::int16_t& hardwareReady;
    // The help topic a Help item or dialog asked last.
    int& helpContext;
};

// Puts the actions on every menu item of the main window and the opening
// rules on the File and Edit menus; Exit and About keep the handlers already
// there. Null hooks: an empty set (the items that need one do nothing).
// Installing again replaces what was there. Returns the hooks in use.
std::shared_ptr<MenuHooks> InstallMenus(const MenuPorts& ports, std::shared_ptr<MenuHooks> hooks);

// The opening rules.
void OpenFileMenu(PanelContext& ctx);
void OpenEditMenu(PanelContext& ctx);

// The protocols. True when the data reached the file (Action 3 raised
// nothing); false when the dialog was cancelled or an error was shown.
bool SaveData(PanelContext& ctx, MenuHooks& hooks);
bool SaveDataAs(PanelContext& ctx, MenuHooks& hooks);

// Configure > Initialize: the hardware initialised again; the ports'
// hardwareReady follows the result.
void InitializeHardware(const MenuPorts& ports);
// Display > Screens k: the panels' Screens rule (ScreensMenuClick), or the
// SetScreens hook inside a redraw batch unless one is open; then the channel
// scale of the last pressed trace.
void ChooseScreens(PanelContext& ctx, MenuHooks& hooks, int screens);

} // namespace zembra::window
