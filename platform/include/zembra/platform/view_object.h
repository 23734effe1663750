// How a control shows itself inside a container: its size in the current
// user mode and, at design time, a picture drawn through a small canvas the
// container provides. A control that has a window of its own at run time
// (the chart) does not use this; controls that are invisible at run time
// (the scope-hardware control, the parser control, the driver-product
// controls) report 0 x 0 there and draw only at design time. The container
// asks for it with QueryInterface<ViewObject>. Runs on the UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "zembra/platform/export.h"

namespace zembra::platform {

// Where a design picture is drawn. Coordinates are pixels from the top left
// of the control; colours are 0x00BBGGRR, as the controls' colour properties.
class ZPLATFORM_API DesignCanvas {
public:
    virtual ~DesignCanvas();
    virtual void FillRect(int x, int y, int width, int height, std::uint32_t colour) = 0;
    // A one-pixel outline inside the rectangle.
    virtual void FrameRect(int x, int y, int width, int height, std::uint32_t colour) = 0;
    virtual void Line(int x1, int y1, int x2, int y2, std::uint32_t colour) = 0;
    // One line of text in the container's default font, its top left at (x, y).
    virtual void Text(int x, int y, const std::string& text, std::uint32_t colour) = 0;
};

class ZPLATFORM_API ViewObject {
public:
    virtual ~ViewObject();
    // The control's extent in pixels in the current user mode (0 x 0 when it
    // is invisible at run time).
    virtual void Extent(int& width, int& height) const = 0;
    // Draws the design picture over width x height pixels. Returns false, and
    // draws nothing, at run time or when the control has no picture.
    virtual bool DrawDesign(DesignCanvas& canvas, int width, int height) const = 0;
};

} // namespace zembra::platform
