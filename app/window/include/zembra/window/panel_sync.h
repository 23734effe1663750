// Panel synchronisation: the context every panel handler works in (the
// instrument core, the main window and the services of the windows around
// it), the redraw batch of the chart, the main and zoom time windows, the
// refresh that sets every channel, time-base and trigger control from the
// settings, and the menu toggles of the readout panes and the cursors.
//
// UI thread only. Nothing here owns the instrument or the window: a
// PanelContext refers to them and must not outlive them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "zembra/core/setups.h"
#include "zembra/forms/guards.h"

namespace zembra::core {
class Instrument;
}
namespace zembra::display {
class TraceDisplay;
}

namespace zembra::dialogs {
class UserTimebaseDialog;
} // namespace zembra::dialogs

namespace zembra::window {

class ScopePanel;

// The hidden link windows the readout toggles load and unload.
enum class TopicWindow : std::uint8_t { Measures, Statistics, Cursors };

// What the panels ask of the windows around them that the instrument core's
// ports do not carry: the trace display's offsets, scales, cursors and zoom
// markers, the dialogs of other modules, the help file and the command bar.
// Every member has a do-nothing default, so a panel runs with no trace
// display at all; the shell plugs in its implementation, tests a recorder.
class PanelServices {
public:
    virtual ~PanelServices() = default;

    // --- Trace display.
    // Moves display trace `trace` (1..4) and its zoom twin by the channel's offset.
    virtual void ApplyTraceOffsets(int /*trace*/) {}
    // The readout of cursor 1..4.
    virtual void UpdateCursorReadout(int /*cursor*/) {}
    // The volts per division of the data trace (1..8, or a cursor's) on the readout.
    virtual void ShowChannelScale(int /*trace*/) {}
    // Redraws the X-Y pair of memories, if one is shown.
    virtual void PlotXYMemories() {}
    // Attaches cursor 1..4 to a data trace again (colour and pane follow).
    virtual void AttachCursor(int /*cursor*/, int /*trace*/) {}
    // Places the four zoom-window markers on the time windows.
    virtual void PositionZoomMarkers() {}
    // Keep (true) or drop old traces on the panes.
    virtual void SetStorageMode(bool /*keep*/) {}
    // Grid, frame, axes and lines from the settings, with their menu checks.
    virtual void ApplyDisplayMenus() {}
    // Panes, axes and traces laid out from the settings.
    virtual void SetupDisplay() {}
    // Shows or hides the cursors on the chart.
    virtual void ShowCursors(bool /*shown*/) {}
    // Clears the statistics counts of the four readout items.
    virtual void ResetStatisticsCounts() {}

    // --- Other windows.
    // Loads (and shows) or unloads a hidden link window.
    virtual void ShowTopicWindow(TopicWindow /*window*/, bool /*loaded*/) {}
    // Shows the user input-range dialog modeless, or unloads it.
    virtual void ShowUserGainDialog(bool /*shown*/) {}
    // Opens the program's help file at a context.
    virtual void ShowHelp(int /*context*/) {}
    // The Run/Stop key's click handler.
    virtual void RunStopClick() {}

    // --- The panel's set-up, kept by the shell.
    // Enables and presses the trigger controls by back-end kind and mode.
    virtual void EnableTriggerControls() {}
    // Refills the zoom list for the present time per division.
    virtual void FillDualTimeDivList() {}
};

// The context of every panel operation. Handlers are wired onto the
// window's controls by WirePanels; the context must outlive that wiring
// (destroying it first leaves the controls calling into freed memory, so
// the window goes first or the handlers are cleared).
class PanelContext {
public:
    PanelContext(core::Instrument& instrument, ScopePanel& window, PanelServices& services,
                 display::TraceDisplay& traces);
    ~PanelContext();
    PanelContext(const PanelContext&) = delete;
    PanelContext& operator=(const PanelContext&) = delete;

    core::Instrument& inst;
    ScopePanel& w;
    PanelServices& services;
    // The trace display over the window's chart: the one writer of the chart.
    display::TraceDisplay& traces;
    // The screen has at least 1024 x 768 pixels (bold lists and value boxes
    // on the panels and in the user time-base dialog); set by the panel
    // set-up's screen check (CheckScreenSize).
    bool gLargeDisplay = false;
    // Set while the trigger panel hands a typed level or delay to the core;
    // the spin buttons of those boxes do nothing meanwhile. Cleared after
    // every entry operation, also when it fails.
    bool TriggerTextEditing = false;
    // A list or value box of the panels or their dialogs has the keyboard
    // focus: the window's keys are not turned into calculator presses.
    bool EntryHasFocus = false;
    // The user is dragging a zoom-window marker (the display says so through
    // its panel port); the time-window update clears it.
    bool ZoomMarkerMoved = false;

    // A redraw batch of the chart: opens (DisplayCommand 5) only when none is
    // open and closes (DisplayCommand 6) only when this one opened it, also
    // when an error leaves early.
    [[nodiscard]] forms::RedrawBatch OpenBatch();
    // The same batch in an optional, for handlers that open it only sometimes.
    void OpenBatch(std::optional<forms::RedrawBatch>& batch);

    // The user time-base dialog, created on first use; Loaded() tells
    // whether it is open.
    dialogs::UserTimebaseDialog& UserTimebase();
    bool UserTimebaseLoaded() const;
    void UnloadUserTimebase();

    // The type ribbons' release that waits for a press following in the same
    // change (see the trigger panel); a token the posted check holds.
    std::shared_ptr<bool> Alive() const { return m_alive; }
    bool typeReleasePending = false;
    bool wired = false;

private:
    std::unique_ptr<dialogs::UserTimebaseDialog> m_userTimebase;
    std::shared_ptr<bool> m_alive;
};

// Wires every handler of the channel, time-base and trigger panels onto the
// window's controls; UnwirePanels takes them off again (the context does so
// when it goes, so a window that outlives it calls nothing freed).
void WirePanels(PanelContext& ctx);
void UnwirePanels(PanelContext& ctx);

// --- Time windows.
// "0" when |t| < 1e-15 s (in single precision), else FormatEngineering(t) + "s".
std::string FormatSeconds(float seconds);
// Recomputes MainWindowStart/End and ZoomWindowStart/End from the time
// base, writes the four time labels and clears ZoomMarkerMoved. A
// TimeDivIndex beyond the list becomes 0. Reads TimePerDiv from the
// control; without one (or on its error) the width is 0.
void UpdateTimeWindows(PanelContext& ctx);
// The zoom list index whose window width comes nearest to `span` seconds
// (the lower index on a tie; the last entry when none comes within the
// main window's width).
int NearestDualTimeDivIndex(PanelContext& ctx, float span);
// The DualPosition (0..1024) from which UpdateTimeWindows puts the centre
// of the zoom window at `centre` seconds, for the present zoom step: the
// window rule solved for the position, rounded and limited; 0 when the zoom
// window is as wide as the main window.
std::int16_t TimeToDualPosition(PanelContext& ctx, float centre);

// --- Refresh (every control from gSettings, with PanelRefreshing set).
void RefreshChannelControls(PanelContext& ctx, int n);
void RefreshTimebaseControls(PanelContext& ctx);
void RefreshTriggerControls(PanelContext& ctx);
void RefreshPanelControls(PanelContext& ctx);

// --- Menu toggles: each flips its item's check and makes the window follow.
void ToggleAnnotateData(PanelContext& ctx);
void ToggleMeasureDisplay(PanelContext& ctx);
void ToggleStatisticsDisplay(PanelContext& ctx);
void ToggleCursors(PanelContext& ctx);
void ToggleCursorAuto(PanelContext& ctx);
void ToggleCursorCoupled(PanelContext& ctx);
// The toggle of a setup option (the setup load's ToggleOption).
void ToggleSetupOption(PanelContext& ctx, core::SetupOption option);
// The Copy item's caption after the readout pane shown, while the readout
// box is the window's active control.
void UpdateCopyMenuCaption(PanelContext& ctx);

} // namespace zembra::window
