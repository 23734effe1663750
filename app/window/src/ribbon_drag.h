// The drag a right-button press begins on a panel's ribbon (coupling, offset,
// enable, dual, user time, X-Y and the trigger ribbons). No control of the
// main window accepts a drop, so the drag only shows: while the right button
// is held the pointer is the no-drop drag pointer; the release ends the drag
// and changes nothing. UI thread only.
#pragma once

namespace zembra::window {

// Begins the drag of the ribbon just pressed with the right button. A drag
// already going on stays as it is.
void BeginRibbonDrag();
// True from a begun drag to the release of the right button: the first mouse
// event without it held, or the application's losing the active state.
bool RibbonDragActive();

} // namespace zembra::window
