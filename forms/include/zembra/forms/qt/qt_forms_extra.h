// The Qt bindings (qt_forms.h: also the tab control's and the editable combo
// box's) and the dialog font's units, for the callers that include this.
#pragma once

#include "zembra/forms/qt/qt_dialog_units.h"
#include "zembra/forms/qt/qt_forms.h"
