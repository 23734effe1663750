// The Qt side of the tab control, the editable combo box and dialog units:
// bindings to a QTabWidget and an editable QComboBox, and the base units of
// a dialog font measured from Qt's font metrics.
//
// Thread: the GUI thread only.
#pragma once

#include "zembra/forms/combo_edit.h"
#include "zembra/forms/dialog_units.h"
#include "zembra/forms/export.h"
#include "zembra/forms/tab_control.h"

class QComboBox;
class QFont;
class QTabWidget;

namespace zembra::forms::qt {

// The tab widget shows the control's tabs (captions with "&" mnemonics,
// enabled state, the selected tab); a tab the user clicks is the control's
// UserSelect. The binding adds one page widget per tab (tabWidget->widget(i))
// as the control gains tabs: make the widgets of the controls placed on tab i
// children of that page. Owned by the widget; either may go first.
ZFORMS_API void Bind(TabControl& tabs, QTabWidget* widget);

// The combo box is made editable, inserts nothing of its own on Enter and
// completes nothing; its text, list, chosen entry, selection and typing
// limit follow the control, and the user's typing, edits and choices go to
// the control.
ZFORMS_API void Bind(ComboEdit& combo, QComboBox* widget);

// The base units of a dialog font: the average width of the 52 Latin letters
// (rounded as dialog templates are) and the line height, in pixels.
ZFORMS_API DialogFont MeasureDialogFont(const QFont& font);
// Dialog units for that font on the screen's scale (Application::Screen()).
ZFORMS_API DialogUnits DialogUnitsFor(const QFont& font);

} // namespace zembra::forms::qt
