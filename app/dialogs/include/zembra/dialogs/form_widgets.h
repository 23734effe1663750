// The Qt widgets of a form's controls, as the main window and the dialogs
// build them. UI thread only; a QApplication must exist.
#pragma once

class QWidget;

namespace zembra::forms {
class Container;
}

namespace zembra::dialogs {

// Builds Qt widgets for every child of `container` (recursively), each bound
// to its control and named after it; hidden labels, timers, picture clips
// and hosted controls get none here. The widgets belong to `parent`.
void BuildFormWidgets(forms::Container& container, QWidget* parent);

} // namespace zembra::dialogs
