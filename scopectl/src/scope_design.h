// The scope-hardware control's design-time picture: a small oscilloscope
// face (screen, graticule, a trace, two knobs) inside the control's border.
// At design time the control draws it stretched over its rectangle and sizes
// itself to it; at run time the control is invisible (0 x 0).
#pragma once

#include "zembra/platform/view_object.h"

namespace zembra::scopectl {

// The picture's own size in pixels, border included.
inline constexpr int kDesignPictureWidth = 48;
inline constexpr int kDesignPictureHeight = 36;

// Draws the picture stretched over width x height pixels (nothing when either
// is below 1). Every primitive lies inside the rectangle.
void DrawScopeDesignPicture(platform::DesignCanvas& canvas, int width, int height);

} // namespace zembra::scopectl
