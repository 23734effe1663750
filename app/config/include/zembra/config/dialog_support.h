// Small helpers shared by the configuration dialogs: the help request, the
// focus move that a dialog not on the screen (a test's) skips, and the window
// position kept in the instrument's FormPositions.
//
// Thread: the window thread only.
#pragma once

#include "zembra/core/settings.h"
#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"

namespace zembra::config {

// Asks the help service for a context of the application's help file; false
// when the topic could not be shown.
bool ShowHelpContext(int contextId);

// Moves the focus to `control` when it can take it now (its form shown, the
// control visible and enabled); otherwise nothing happens.
void FocusIfPossible(forms::Control& control);

// Selects the whole text of a text box (what a name box does on focus).
void SelectAllText(forms::TextBox& box);

// Places `form` at FormPositions entry `window` (twips, its frame's top
// left corner; brought onto a screen when it would be on none), and keeps its
// position there when it closes.
void PlaceFromPositions(const core::FormPositionTable& positions, forms::Form& form, int window);
void StorePosition(core::FormPositionTable& positions, const forms::Form& form, int window);

} // namespace zembra::config
