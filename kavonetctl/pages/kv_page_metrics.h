// How the pages, the property frame and the About dialogs measure what they
// lay out: the dialog units of the font their windows are drawn with, the
// width of a text in that font, and what each kind of field adds around its
// text. The windows (kv_page_window.cpp) measure them through Qt; without a
// display a 6 x 13 font with every character as wide as the average stands in.
// Plain values; UI thread only (the measuring function may touch Qt).
#pragma once

#include <functional>
#include <string>

#include "zembra/forms/dialog_units.h"

namespace zembra::kavonetctl::pages {

struct PageMetrics {
    forms::DialogUnits units{forms::DialogFont{6, 13}};
    // The width of a text in pixels; null estimates from the font's average.
    std::function<int(const std::string&)> textWidth;
    // Pixels a field adds to its text: an edit box's frame and margins, a
    // drop-down list's frame and arrow, a check box's box and gap, a push
    // button's frame and margins.
    int editPixels = 8;
    int dropDownPixels = 24;
    int checkPixels = 22;
    int buttonPixels = 16;
    // The height of a tab control's row of tabs with its pane's frame.
    int tabRowPixels = 28;
    // Pixels a tab adds to its caption (its frame and margins), and what it
    // adds with the tight spacing a frame uses when the screen is too narrow
    // for every caption whole at the usual spacing.
    int tabPixels = 20;
    int compactTabPixels = 8;

    int TextPixels(const std::string& text) const;
    // Pixels as horizontal dialog units, rounded up (what fits them).
    int UnitsX(int pixels) const;
    int UnitsY(int pixels) const;
    // A text with what its kind of field adds, in horizontal dialog units.
    int TextUnits(const std::string& text, int extraPixels = 0) const { return UnitsX(TextPixels(text) + extraPixels); }
};

} // namespace zembra::kavonetctl::pages
