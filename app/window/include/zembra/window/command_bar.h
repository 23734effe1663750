// The command bar below the chart (Run/Stop, Single, Zero, Erase, Save), the
// run protocol it follows with the run mode and state, the hidden command
// label the remote commands press its keys through, and the main window's
// handlers of the scope-hardware control's events. UI thread only.
#pragma once

#include <cstdint>

namespace zembra::display {
class ScopeDisplay;
}

namespace zembra::window {

class PanelContext;

// The command bar over its ports: the panels' context (the instrument, the
// window and the panels' rules) and the trace display (Zero and Erase).
// Both outlive it; the handlers Wire puts on the keys refer to it, so it
// outlives them too.
class CommandBar {
public:
    CommandBar(PanelContext& panels, display::ScopeDisplay& display) : m_panels(panels), m_display(display) {}
    CommandBar(const CommandBar&) = delete;
    CommandBar& operator=(const CommandBar&) = delete;

    // Puts the handlers on the five keys, their panel and SubDispatcher.
    void Wire();

    // The keys' clicks.
    void RunStopClick();
    void SingleClick();
    void ZeroClick();
    void EraseClick();
    // Nothing while the key is grey; otherwise the File menu's Save (its menu
    // item's handler), and a failure that escapes it the "Hardware Not
    // Initialized" box.
    void SaveClick();
    // A mouse press on one of the keys or on their panel (x, y twips).
    void SaveMouseDown(int button);
    // The caption of SubDispatcher changed: "1" the offset text of the channel
    // panel its tag names (0..3; any other tag is ignored), "2" Save, "3"
    // Run/Stop, "4" Single.
    void SubDispatcherChange();

    // The scope-hardware control's events. An error that escapes the work of
    // Done or Change is shown once and the run stopped, so a continuous run
    // does not repeat it on every record.
    void ScopeDone();
    void ScopeChange();
    void ScopeRunning();
    void ScopeWaiting();

private:
    void Start(std::int16_t mode);
    template <class F>
    void Guarded(F&& work);

    PanelContext& m_panels;
    display::ScopeDisplay& m_display;
    // An error escaping the acquisition's Done or Change work has been shown
    // for the present run (cleared when the next run starts).
    bool m_errorShown = false;
};

} // namespace zembra::window
