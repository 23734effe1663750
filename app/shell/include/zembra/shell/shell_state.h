// The shell's own program-wide state: one object the program owns beside the
// core's Instrument (the core keeps the run state; the print and notes
// dialogs keep theirs in the menus' DialogState, the setups dialog its mode,
// the command bar whether an acquisition error was shown, the panels'
// context the large-display flag).
// Booleans are 16-bit as the rest of the program keeps them: -1 true, 0 false.
// UI thread only.
#pragma once

#include <cstdint>

namespace zembra::shell {

struct ShellState {
    // Set from the hardware initialisation at load and by Configure/Initialize;
    // the main loop re-arms a continuous run only while it is set.
    std::int16_t gHardwareReady = 0;
    // Set first thing by the main window's unload; ends the main loop.
    std::int16_t gQuitRequested = 0;
    // The chart's pointer shape as the load found it, put back at unload.
    std::int32_t SavedPointerShape = 0;
    // The help topic a dialog's Help button asked last.
    int gHelpContext = 0;
    // The about box's picture, 0..2, kept across its loads.
    std::int16_t SplashFrame = 0;
    // The main loop's first pass has put the mouse pointer back.
    bool PointerReset = false;
};

} // namespace zembra::shell
