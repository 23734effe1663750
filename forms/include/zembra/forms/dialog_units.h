// Dialog units: the layout unit of property pages and dialog resources. One
// horizontal unit is a quarter of the dialog font's average character width,
// one vertical unit an eighth of its character height, so a page laid out in
// them grows with its font. Converted here to pixels and to the twips the
// controls are placed in.
//
// Thread: any (plain values).
#pragma once

#include "zembra/forms/export.h"

namespace zembra::forms {

class Control;

// The dialog font's base units in pixels: the average width of its letters
// and the height of a line. Both at least 1 (a DialogUnits refuses less).
struct DialogFont {
    int averageCharWidth = 0;
    int charHeight = 0;
};

// A rectangle as dialog resources give it: position and size.
struct DialogRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Conversions for one font and one screen scale. Results are rounded to the
// nearest whole unit, halves away from zero (as dialog templates are mapped),
// and saturate at the int range.
class ZFORMS_API DialogUnits {
public:
    // Throws std::invalid_argument for a base unit or scale below 1.
    explicit DialogUnits(DialogFont font, int twipsPerPixelX = 15, int twipsPerPixelY = 15);

    const DialogFont& Font() const { return m_font; }

    int ToPixelsX(int units) const;
    int ToPixelsY(int units) const;
    int FromPixelsX(int pixels) const;
    int FromPixelsY(int pixels) const;
    // Dialog units to twips go through whole pixels, as the window is drawn.
    int ToTwipsX(int units) const;
    int ToTwipsY(int units) const;
    int FromTwipsX(int twips) const;
    int FromTwipsY(int twips) const;
    DialogRect ToPixels(const DialogRect& units) const;
    DialogRect ToTwips(const DialogRect& units) const;

    // Moves a control to a rectangle given in dialog units.
    void Place(Control& control, const DialogRect& units) const;

private:
    DialogFont m_font;
    int m_twipsPerPixelX;
    int m_twipsPerPixelY;
};

// a * b / c rounded to nearest (halves away from zero), saturated at the int
// range; c must not be 0.
ZFORMS_API int MulDivRound(int a, int b, int c);

} // namespace zembra::forms
