// Where the program's windows go on the desktop: a saved place (twips, the
// frame's top left corner) as the settings' 16-bit keys hold it, and a saved
// place moved onto a screen when the window would be on none (the forms
// layer's rule, zembra/forms/screens.h, which every window whose place is
// kept follows). The main window and the notes dialog place through here.
//
// Pure functions except DesktopScreens (the window system's screens, or the
// forms layer's screen metrics); window thread only.
#pragma once

#include <cstdint>

#include "zembra/forms/screens.h"

namespace zembra::dialogs {

using forms::DesktopScreens;
using forms::PlaceOnNearestScreen;
using forms::ScreenArea;

// A twips coordinate as the settings file's 16-bit keys hold it: rounded,
// and clamped to -32768..32767 (a window beyond about 2,184 pixels at 15
// twips a pixel would otherwise wrap around); not a number gives 0.
std::int16_t ClampTwips(double twips);

} // namespace zembra::dialogs
