// The line control: a straight line drawn on its container between two
// points, as the frame lines of a window. It takes no focus and has no
// events; Visible, its container and ZOrder work as for any control.
//
// Thread: the UI thread only. Errors as for the other controls (380 for a
// refused value); a refused change leaves the line as it was.
#pragma once

#include "zembra/forms/controls.h"

namespace zembra::forms {

class ZFORMS_API Line : public Control {
public:
    explicit Line(std::string name, int index = -1);
    bool CanFocus() const override { return false; }

    // The end points in twips, relative to the container. Left, Top, Width
    // and Height follow as the rectangle the two points span.
    int X1() const { return m_x1; }
    int Y1() const { return m_y1; }
    int X2() const { return m_x2; }
    int Y2() const { return m_y2; }
    void SetX1(int x) { SetPoints(x, m_y1, m_x2, m_y2); }
    void SetY1(int y) { SetPoints(m_x1, y, m_x2, m_y2); }
    void SetX2(int x) { SetPoints(m_x1, m_y1, x, m_y2); }
    void SetY2(int y) { SetPoints(m_x1, m_y1, m_x2, y); }
    void SetPoints(int x1, int y1, int x2, int y2);

    // The pen: its width in pixels (1..8192, else error 380), centred on the
    // line, and its colour (0x00BBGGRR).
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int pixels);
    Color BorderColor() const { return m_borderColor; }
    void SetBorderColor(Color color);

protected:
    std::function<void()> CaptureState() override;

private:
    int m_x1 = 0;
    int m_y1 = 0;
    int m_x2 = 0;
    int m_y2 = 0;
    int m_borderWidth = 1;
    Color m_borderColor = kBlack;
};

} // namespace zembra::forms
