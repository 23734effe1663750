// Where the program's windows go on the desktop: a saved place (twips) as the
// settings' 16-bit keys hold it, and a saved place moved onto a screen when
// the window would be on none (a screen unplugged since, or a key from a
// larger desktop). The main window and the notes dialog both place through
// here.
//
// Pure functions except DesktopScreens (reads the Qt application's screens,
// or the forms layer's screen metrics); window thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zembra::dialogs {

// A rectangle of the desktop, twips.
struct ScreenArea {
    int left = 0, top = 0, width = 0, height = 0;
};

// The desktop's screens (their areas free of panels), twips; the forms
// layer's screen (forms::Application::Screen()) when no Qt application runs
// or it reports no screen. Never empty.
std::vector<ScreenArea> DesktopScreens();

// Where a width x height window (twips) at (left, top) goes so that it is on
// a screen: unchanged when any part of it overlaps one of the screens, else
// moved onto the nearest (by the gap between window and screen), inside it as
// far as it fits; a window larger than that screen keeps its top left corner
// on it. No screens: unchanged.
void PlaceOnNearestScreen(int& left, int& top, int width, int height, std::span<const ScreenArea> screens);

// A twips coordinate as the settings file's 16-bit keys hold it: rounded,
// and clamped to -32768..32767 (a window beyond about 2,184 pixels at 15
// twips a pixel would otherwise wrap around); not a number gives 0.
std::int16_t ClampTwips(double twips);

} // namespace zembra::dialogs
