// The main window's keyboard map: what the window does with a key before its
// controls see it (the form's key preview). Five stages, in order: F1 moves
// the window's help context to the focused control's topic; Ctrl+F1..F6 step
// the volts/division lists of channels 1..4, the time/division list and the
// zoom window's list (backwards with Ctrl+Alt, or Ctrl+Shift, since the
// desktop keeps Ctrl+Alt+F1..F6 for switching consoles); Alt+1..4 bring a
// channel panel to the front; the calculator's keys typed on the keyboard
// (unless a list or text box of the panels has the focus); and Ctrl+letters
// for the calculator's words. Everything is done by selecting a list entry,
// showing a panel or pressing a key of the window, whose handlers then work.
//
// Key codes are the forms layer's (forms::keys, a US layout's keys whatever
// the desktop's layout); shift is bit 0 Shift, bit 1 Ctrl, bit 2 Alt. A
// stage that swallows the key sets it to 0. Every key the map acted on (a
// list stepped, a panel shown, a calculator key pressed) is swallowed: the
// focused control does not get it as well. (The window previews a key once
// however many widgets around the focused one Qt hands it to.) UI thread only.
#pragma once

namespace zembra::core {
class Instrument;
}

namespace zembra::window {

class PanelContext;
class ScopePanel;

// Alt+n: channel n's (1..4) panel alone shown, its volts/division list
// focused when the window is on the screen; other n do nothing. The
// calculator's "Sel Chn n" does the same.
void BringChannelPanelForward(ScopePanel& w, int channel);

// The five stages on one key. entryHasFocus (a list or value box of the
// panels or their dialogs has the focus) stops the calculator stages.
void PanelKeyDown(ScopePanel& w, bool entryHasFocus, int& keyCode, int shift);

// Turns the window's key preview on with PanelKeyDown as its handler, on the
// context's window and with its entry-focus flag (the context outlives it).
void InstallKeyboardMap(PanelContext& panels);

} // namespace zembra::window
