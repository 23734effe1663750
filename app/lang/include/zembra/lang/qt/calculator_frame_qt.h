// The Qt widgets of the calculator's keypad frame: a widget for the frame,
// each panel and each key, bound to the forms-layer controls so that clicks
// and right presses reach them and their state (caption, visibility, tool
// tip) shows. GUI thread only.
#pragma once

class QWidget;

namespace zembra::lang {

class CalculatorFrame;

// Makes the frame's widgets under parent and returns the frame's widget
// (owned by parent). The frame must outlive the widgets.
QWidget* MakeCalculatorFrameWidget(CalculatorFrame& frame, QWidget* parent);

} // namespace zembra::lang
