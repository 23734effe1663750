// What the instrument core asks of the windows, the trace display, the
// measurements and the link topics, as interfaces of its own: the ports of
// core::Instrument. The program plugs real implementations into its
// Instrument; tests plug recorders into a fresh one. Every call runs on the
// window thread. With nothing plugged in the core talks to do-nothing
// defaults, so it can run headless.
#pragma once

#include <cstdint>
#include <string>

#include "zembra/core/settings.h"

namespace zembra::core {

// Icons of a message box.
enum class MessageIcon : std::uint8_t { None, Information, Warning, Error };

// The main window as far as the core touches it: message boxes, the beep,
// yielding to the window system, the status label, the Run/Stop and Save
// buttons, the hardware menus and the trigger-method buttons. This is the
// only port that yields and the only one that shows the run state (through
// the status label and the Run/Stop caption, by ShowRunState).
class WindowHooks {
public:
    virtual ~WindowHooks() = default;

    // Shows a modal message box; returns when the user closes it.
    virtual void MessageBox(const std::string& text, const std::string& title, MessageIcon icon) = 0;
    virtual void Beep() = 0;
    // Lets queued window events run (the control's events among them).
    virtual void Yield() = 0;

    // The status label (ReadoutStatus): its text and its text colour.
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetStatusColour(std::uint32_t rgb) = 0;
    // The Run/Stop button (RunStopCmd): "&Run" or "S&top".
    virtual std::string RunStopCaption() const = 0;
    virtual void SetRunStopCaption(const std::string& caption) = 0;
    // The Save button's text colour (SaveCmd).
    virtual std::uint32_t SaveButtonColour() const = 0;
    virtual void SetSaveButtonColour(std::uint32_t rgb) = 0;
    // The "&Hardware..." menu (ConfigMenu) and the instrument-name menu
    // (SelectScopeMenu), enabled together.
    virtual void EnableHardwareMenus(bool enabled) = 0;
    // Selects the "Post trigger" button and enables the "Pre trigger" one.
    virtual void SelectPostTrigger() = 0;
    // Refills the time/div list from the control's table.
    virtual void FillTimeDivList() = 0;
    // Recomputes the main and zoom time windows.
    virtual void UpdateTimeWindows() = 0;
};

// The trace display, as the acquisition flow and the windows ask it to plot
// and to place its time windows. (The measurements of a stored record are
// the store's listener's: WaveformListener, waveform_store.h.)
class DisplayHooks {
public:
    virtual ~DisplayHooks() = default;

    // Plots a waveform slot on its display trace (redraw and erase false),
    // or draws again / erases display trace `traceOrSlot` (1..4).
    virtual void PlotWaveform(std::int16_t traceOrSlot, bool redraw, bool erase) = 0;
    // Channel X-Y trace: slotY against slotX, or hidden when erase is true.
    virtual void PlotXYChannels(std::int16_t slotX, std::int16_t slotY, bool erase) = 0;
    // Time offsets of the main (zoom false) or zoom traces; applied unless defer.
    virtual void SetTraceTimeOffsets(bool zoom, bool defer) = 0;
    // Time span of the main or zoom axes; redraws unless noRedraw.
    virtual void SetTimeWindowSpan(bool zoom, bool noRedraw) = 0;
    // Beeps and shows an error text in a critical message box.
    virtual void ShowError(const std::string& text) = 0;
};

// The link topics served to other programs. Each rebuilds its topic's
// table when the topic has links and does nothing otherwise.
class LinkHooks {
public:
    virtual ~LinkHooks() = default;
    virtual void UpdateCursorsTopic() = 0;
    virtual void UpdateMeasuresTopic() = 0;
    virtual void UpdateReadoutTopic() = 0;
    virtual void UpdateStatisticsTopic() = 0;
};

// The four topics refreshed after a measurement update, in the order the
// clients expect them: Statistics, Measures, Cursors, Readout. The
// measurement update of a stored record ends with this.
void RefreshMeasurementTopics(LinkHooks& links);

} // namespace zembra::core
