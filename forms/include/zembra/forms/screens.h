// The desktop's screens and the one rule that puts a window back where it
// was: a kept place (twips) moved onto a screen when the window would be on
// none (a screen unplugged since, a place kept on a larger desktop, or one
// read from a hand-edited settings file).
//
// Thread: the UI thread only.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "zembra/forms/export.h"
#include "zembra/forms/form.h"

namespace zembra::forms {

// A rectangle of the desktop, twips.
struct ScreenArea {
    int left = 0, top = 0, width = 0, height = 0;
};

// Where a width x height window (twips) at (left, top) goes so that it is on
// a screen: unchanged when any part of it overlaps one of the screens, else
// moved onto the nearest (by the gap between window and screen), inside it as
// far as it fits; a window larger than that screen keeps its top left corner
// on it. No screens: unchanged.
ZFORMS_API void PlaceOnNearestScreen(int& left, int& top, int width, int height, std::span<const ScreenArea> screens);

// The desktop's screens (their areas free of panels), twips, as the window
// system's side of the layer reports them (SetScreenSource); the
// application's one screen (Application::Screen()) when no source is set or
// it reports none. Never empty.
ZFORMS_API std::vector<ScreenArea> DesktopScreens();
// Installs (or, with an empty function, removes) the source of the screens.
ZFORMS_API void SetScreenSource(std::function<std::vector<ScreenArea>()> source);

// Moves a form to a kept place (twips, its frame's top left corner), brought
// onto the nearest of the desktop's screens when it would be on none. Loads
// the form; its size stays.
ZFORMS_API void MoveToKeptPlace(Form& form, int left, int top);

} // namespace zembra::forms
