// The Qt side of hosted controls: a widget bound to a HostedControl (the
// chart's window, a control's own window) and a widget that shows a hosted
// view object's design picture through a QPainter-backed design canvas.
//
// Thread: the GUI thread only.
#pragma once

#include "zembra/forms/export.h"
#include "zembra/forms/hosted_control.h"
#include "zembra/platform/view_object.h"

class QPainter;
class QWidget;

namespace zembra::forms::qt {

// Binds a widget to a hosted control. The control's Left, Top, Width and
// Height (twips) become the widget's geometry unless a layout places it;
// Visible (and a 0 x 0 extent), Enabled, the tool tip, the tab stop and the
// tab index become the widget's. The widget's focus changes, keys (through
// the form's shortcuts, key preview and F1 help), mouse presses and double
// clicks reach the control; the widget still gets its own input, except a
// key a handler swallowed. A resize of the widget by itself (a layout)
// becomes the control's size. The binding is owned by the widget; either
// may be destroyed first.
ZFORMS_API void Bind(HostedControl& control, QWidget* widget);

// A widget for a hosted view object: it paints the control's design picture
// (HostedControl::DrawDesign) and is bound as above, so it takes the
// object's extent and is hidden while the extent is 0 x 0.
ZFORMS_API QWidget* MakeViewObjectWidget(HostedControl& control, QWidget* parent = nullptr);

// A design canvas drawing with a painter (not owned) in its coordinates.
class ZFORMS_API PainterCanvas : public platform::DesignCanvas {
public:
    explicit PainterCanvas(QPainter& painter) : m_painter(painter) {}
    void FillRect(int x, int y, int width, int height, std::uint32_t colour) override;
    void FrameRect(int x, int y, int width, int height, std::uint32_t colour) override;
    void Line(int x1, int y1, int x2, int y2, std::uint32_t colour) override;
    void Text(int x, int y, const std::string& text, std::uint32_t colour) override;

private:
    QPainter& m_painter;
};

} // namespace zembra::forms::qt
