// The command bar below the chart (Run/Stop, Single, Zero, Erase, Save), the
// run protocol it follows with the run mode and state, the hidden command
// label the remote commands press its keys through, and the main window's
// handlers of the scope-hardware control's events. UI thread only.
#pragma once

namespace zembra::panel {

class Shell;

// Puts the handlers on the five keys, their panel and SubDispatcher.
void WireCommandBar(Shell& shell);

// The keys' clicks.
void RunStopClick(Shell& shell);
void SingleClick(Shell& shell);
void ZeroClick(Shell& shell);
void EraseClick(Shell& shell);
// Nothing while the key is grey; otherwise the File menu's Save (its menu
// item's handler), and a failure that escapes it the "Hardware Not
// Initialized" box.
void SaveClick(Shell& shell);
// A mouse press on one of the keys or on their panel (x, y twips).
void SaveMouseDown(Shell& shell, int button);
// The caption of SubDispatcher changed: "1" the offset text of the channel
// panel its tag names (0..3; any other tag is ignored), "2" Save, "3"
// Run/Stop, "4" Single.
void SubDispatcherChange(Shell& shell);

// The scope-hardware control's events. An error that escapes the work of
// Done or Change is shown once and the run stopped, so a continuous run
// does not repeat it on every record.
void ScopeDone(Shell& shell);
void ScopeChange(Shell& shell);
void ScopeRunning(Shell& shell);
void ScopeWaiting(Shell& shell);

} // namespace zembra::panel
