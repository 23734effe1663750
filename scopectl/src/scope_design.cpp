// The scope-hardware control's design-time view: its picture, and the extent
// and drawing it reports to the container in each user mode.
#include "scope_design.h"

#include <cmath>
#include <numbers>

#include "scope_ctrl.h"

namespace zembra::scopectl {

namespace {

constexpr std::uint32_t kFace = 0xC0C0C0;
constexpr std::uint32_t kBorder = 0x000000;
constexpr std::uint32_t kScreen = 0x000000;
constexpr std::uint32_t kGraticule = 0x004000;
constexpr std::uint32_t kTrace = 0x00FF00;
constexpr std::uint32_t kKnob = 0x404040;

// The screen inside the picture, in picture pixels.
constexpr int kScreenX = 4, kScreenY = 4, kScreenW = 40, kScreenH = 24;

// Picture coordinates to the target rectangle.
class Stretch {
public:
    // Stretch scales by integers, so the picture's x becomes x * width / 48. With width 96, the
    // screen's left edge x 4 lands on pixel 8, and the result truncates toward zero.
    Stretch(platform::DesignCanvas& canvas, int width, int height) : m_canvas(canvas), m_w(width), m_h(height) {}
    int X(int x) const { return x * m_w / kDesignPictureWidth; }
    int Y(int y) const { return y * m_h / kDesignPictureHeight; }
    // A rectangle keeps at least one pixel.
    void Fill(int x, int y, int w, int h, std::uint32_t colour) const {
        // The span comes from the difference of the two scaled edges rather than from a scaled
        // width, so neighbouring rectangles meet without gaps. A span that rounds to 0 is widened
        // to 1.
        m_canvas.FillRect(X(x), Y(y), Span(X(x), X(x + w)), Span(Y(y), Y(y + h)), colour);
    }
    void Line(int x1, int y1, int x2, int y2, std::uint32_t colour) const {
        // The ends are clamped because an end at picture x 48 scales to exactly width, one past
        // the last pixel.
        m_canvas.Line(Clamp(X(x1), m_w), Clamp(Y(y1), m_h), Clamp(X(x2), m_w), Clamp(Y(y2), m_h), colour);
    }
    void Frame(std::uint32_t colour) const { m_canvas.FrameRect(0, 0, m_w, m_h, colour); }

private:
    static int Span(int from, int to) { return to > from ? to - from : 1; }
    static int Clamp(int v, int size) { return v < size ? v : size - 1; }
    platform::DesignCanvas& m_canvas;
    int m_w;
    int m_h;
};

} // namespace

void DrawScopeDesignPicture(platform::DesignCanvas& canvas, int width, int height) {
    // With a size of 0, Clamp would turn coordinate 0 into -1, so an empty rectangle draws
    // nothing.
    if (width < 1 || height < 1) return;
    const Stretch s(canvas, width, height);
    s.Fill(0, 0, kDesignPictureWidth, kDesignPictureHeight, kFace);
    s.Fill(kScreenX, kScreenY, kScreenW, kScreenH, kScreen);
    for (int i = 1; i < 4; ++i) {
        // The verticals fall at picture x 14, 24 and 34, and the horizontals below at y 12 and 20.
        const int x = kScreenX + i * kScreenW / 4;
        s.Line(x, kScreenY, x, kScreenY + kScreenH - 1, kGraticule);
    }
    for (int i = 1; i < 3; ++i) {
        const int y = kScreenY + i * kScreenH / 3;
        s.Line(kScreenX, y, kScreenX + kScreenW - 1, y, kGraticule);
    }
    // One and a half periods of a sine over the screen.
    const int midY = kScreenY + kScreenH / 2;
    // The trace starts at x 5, where the phase is 0, so y there is midY.
    int lastX = kScreenX + 1;
    int lastY = midY;
    for (int x = kScreenX + 3; x <= kScreenX + kScreenW - 2; x += 2) {
        // The phase is 3π(x - 5) / 37. The loop's last x is 41, giving 3π·36/37, just under one
        // and a half periods. The amplitude is 8 about y 16, so y stays within 8..24, inside the
        // screen.
        const double phase = 3.0 * std::numbers::pi * (x - kScreenX - 1) / (kScreenW - 3);
        const int y = midY - static_cast<int>(std::lround(8.0 * std::sin(phase)));
        s.Line(lastX, lastY, x, y, kTrace);
        lastX = x;
        lastY = y;
    }
    s.Fill(8, 30, 4, 4, kKnob);
    s.Fill(36, 30, 4, 4, kKnob);
    s.Frame(kBorder);
}

void CZMBHScopeCtrl::Extent(int& width, int& height) const {
    // At run time the extent is 0 x 0, and DrawDesign declines to draw.
    const bool runTime = AmbientUserMode();
    width = runTime ? 0 : kDesignPictureWidth;
    height = runTime ? 0 : kDesignPictureHeight;
}

bool CZMBHScopeCtrl::DrawDesign(platform::DesignCanvas& canvas, int width, int height) const {
    if (AmbientUserMode()) return false;
    DrawScopeDesignPicture(canvas, width, height);
    return true;
}

} // namespace zembra::scopectl
