// The line control's rules: end points, pen width and colour.
#include "zembra/forms/line.h"

#include <algorithm>
#include <cstdlib>

namespace zembra::forms {

// A new line starts at the origin with zero size.
Line::Line(std::string name, int index) : Control(std::move(name), index) { Control::Move(0, 0, 0, 0); }

void Line::SetPoints(int x1, int y1, int x2, int y2) {
    m_x1 = x1;
    m_y1 = y1;
    m_x2 = x2;
    m_y2 = y2;
    // Differences are taken in 64 bits and clamped to INT_MAX. For example, x1 = -2000000000 and
    // x2 = 2000000000 give 4000000000, which becomes 2147483647.
    const long long width = std::llabs(static_cast<long long>(x2) - x1);
    const long long height = std::llabs(static_cast<long long>(y2) - y1);
    Control::Move(std::min(x1, x2), std::min(y1, y2), static_cast<int>(std::min<long long>(width, 0x7FFFFFFF)),
                  static_cast<int>(std::min<long long>(height, 0x7FFFFFFF)));
}

void Line::SetBorderWidth(int pixels) {
    // Widths from 1 to 8192 are accepted; anything else raises 380.
    if (pixels < 1 || pixels > 8192) RaiseControlError(380);
    if (pixels == m_borderWidth) return;
    m_borderWidth = pixels;
    Changed();
}

void Line::SetBorderColor(Color color) {
    // Only the low 24 bits are kept, before the comparison. For example, 0xFF0000FF is stored as
    // 0x000000FF.
    color &= 0x00FFFFFFu;
    if (color == m_borderColor) return;
    m_borderColor = color;
    Changed();
}

// The end points are assigned directly without SetPoints, and the base restore brings back the
// captured bounds.
std::function<void()> Line::CaptureState() {
    return [this, base = Control::CaptureState(), x1 = m_x1, y1 = m_y1, x2 = m_x2, y2 = m_y2, width = m_borderWidth,
            color = m_borderColor] {
        m_x1 = x1;
        m_y1 = y1;
        m_x2 = x2;
        m_y2 = y2;
        m_borderWidth = width;
        m_borderColor = color;
        base();
    };
}

} // namespace zembra::forms
