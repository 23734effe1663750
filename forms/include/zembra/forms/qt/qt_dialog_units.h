// The base units of a dialog font measured from Qt's font metrics.
//
// Thread: the GUI thread only.
#pragma once

#include "zembra/forms/dialog_units.h"
#include "zembra/forms/export.h"

class QFont;

namespace zembra::forms::qt {

// The base units of a dialog font: the average width of the 52 Latin letters
// (rounded as dialog templates are) and the line height, in pixels.
ZFORMS_API DialogFont MeasureDialogFont(const QFont& font);
// Dialog units for that font on the screen's scale (Application::Screen()).
ZFORMS_API DialogUnits DialogUnitsFor(const QFont& font);

} // namespace zembra::forms::qt
