// The Qt windows of the two measurement dialogs: widgets bound to the
// presenters' controls, with the dialogs' fixed labels. The window owns its
// widgets; the dialog must outlive it.
#pragma once

#include <memory>

class QWidget;

namespace zembra::measure {

class Measurements;
class MeasParametersDialog;
class MeasOptionsDialog;

std::unique_ptr<QWidget> MakeMeasParametersWindow(MeasParametersDialog& dialog);
std::unique_ptr<QWidget> MakeMeasOptionsWindow(MeasOptionsDialog& dialog);

// The Measure menu's "&Parameters..." and "&Display...": the dialog made,
// given its window, shown modal and gone when the user closes it.
void ShowMeasParametersDialog(Measurements& measurements);
void ShowMeasOptionsDialog(Measurements& measurements);

} // namespace zembra::measure
