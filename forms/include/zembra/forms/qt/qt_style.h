// The forms layer's application style: the desktop's own style with the
// panel's ribbon look drawn in code (no style sheet per widget) and the
// standard icons made once for the whole program.
//
// Thread: the GUI thread only; a QApplication must exist.
#pragma once

#include "zembra/forms/export.h"

class QAbstractButton;
class QStyle;
class QWidget;

namespace zembra::forms::qt {

// Puts the layer's style over the application's current style (which it then
// owns and forwards to). Does nothing while the layer's style is installed,
// so it may be called any number of times. Installed before the first
// widgets are made it costs nothing more; widgets that exist already are
// polished again by Qt, once.
ZFORMS_API void InstallFormsStyle();

// The application's style when it is the layer's, else nullptr.
ZFORMS_API QStyle* FormsStyle();

// Gives a tool button the panel's ribbon look: a 1 px #808080 frame with
// corners of radius 2 over the parent's background; pressed (checked) filled
// #505050 with a #202020 frame and the text in #ffff00; disabled text
// #909090. A ribbon's picture (its icon) is drawn as it is. Installs the
// layer's style when it is not installed yet. Other buttons than tool buttons
// keep their look.
ZFORMS_API void SetRibbonLook(QAbstractButton* button);
ZFORMS_API bool HasRibbonLook(const QWidget* widget);

} // namespace zembra::forms::qt
