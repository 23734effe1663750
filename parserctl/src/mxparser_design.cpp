// The parser control's design-time view: a small parse-tree picture inside
// the control's border, drawn at the top-left corner and clipped to the
// rectangle the container gives; nothing and 0 x 0 at run time.
#include <algorithm>
#include <cstdint>
#include <string>

#include "zembra/parserctl/mxparser_ctrl.h"

namespace zembra::parserctl {

namespace {

constexpr std::uint32_t kPaper = 0xFFFFFF;
constexpr std::uint32_t kBorder = 0x000000;
constexpr std::uint32_t kNode = 0x800000; // navy
constexpr std::uint32_t kLeaf = 0x008000; // green
constexpr std::uint32_t kBranch = 0x404040;

// Passes on only what lies inside width x height: rectangles are cut to it,
// lines are clipped to it (Liang-Barsky), text is kept when it starts inside.
class ClippedCanvas : public platform::DesignCanvas {
public:
    ClippedCanvas(platform::DesignCanvas& target, int width, int height) : m_target(target), m_w(width), m_h(height) {}

    void FillRect(int x, int y, int w, int h, std::uint32_t colour) override {
        if (Cut(x, y, w, h)) m_target.FillRect(x, y, w, h, colour);
    }
    void FrameRect(int x, int y, int w, int h, std::uint32_t colour) override {
        if (w < 1 || h < 1) return;
        if (x >= 0 && y >= 0 && x + w <= m_w && y + h <= m_h) {
            m_target.FrameRect(x, y, w, h, colour);
            return;
        }
        // A frame larger than the rectangle loses its far edges: draw the sides left.
        Line(x, y, x + w - 1, y, colour);
        Line(x, y + h - 1, x + w - 1, y + h - 1, colour);
        Line(x, y, x, y + h - 1, colour);
        Line(x + w - 1, y, x + w - 1, y + h - 1, colour);
    }
    void Line(int x1, int y1, int x2, int y2, std::uint32_t colour) override {
        double t0 = 0.0, t1 = 1.0;
        const double dx = x2 - x1, dy = y2 - y1;
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {static_cast<double>(x1), static_cast<double>(m_w - 1 - x1), static_cast<double>(y1),
                             static_cast<double>(m_h - 1 - y1)};
        for (int i = 0; i < 4; ++i) {
            if (p[i] == 0.0) {
                if (q[i] < 0.0) return;
                continue;
            }
            const double t = q[i] / p[i];
            if (p[i] < 0.0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
            if (t0 > t1) return;
        }
        auto at = [](int from, double d, double t) {
            return from + static_cast<int>(d * t + (d * t < 0 ? -0.5 : 0.5));
        };
        m_target.Line(at(x1, dx, t0), at(y1, dy, t0), at(x1, dx, t1), at(y1, dy, t1), colour);
    }
    void Text(int x, int y, const std::string& text, std::uint32_t colour) override {
        if (x >= 0 && y >= 0 && x < m_w && y < m_h) m_target.Text(x, y, text, colour);
    }

private:
    bool Cut(int& x, int& y, int& w, int& h) const {
        const int left = std::max(x, 0), top = std::max(y, 0);
        const int right = std::min(x + w, m_w), bottom = std::min(y + h, m_h);
        if (right <= left || bottom <= top) return false;
        x = left;
        y = top;
        w = right - left;
        h = bottom - top;
        return true;
    }
    platform::DesignCanvas& m_target;
    int m_w;
    int m_h;
};

// The picture: a goal node over two nonterminals, each over two leaves.
void DrawPicture(platform::DesignCanvas& canvas) {
    canvas.FillRect(0, 0, kDesignPictureWidth, kDesignPictureHeight, kPaper);
    canvas.Line(15, 8, 7, 17, kBranch);
    canvas.Line(16, 8, 24, 17, kBranch);
    canvas.Line(7, 22, 4, 26, kBranch);
    canvas.Line(8, 22, 11, 26, kBranch);
    canvas.Line(23, 22, 20, 26, kBranch);
    canvas.Line(24, 22, 27, 26, kBranch);
    canvas.FillRect(12, 3, 8, 5, kNode);
    canvas.FillRect(4, 17, 8, 5, kNode);
    canvas.FillRect(20, 17, 8, 5, kNode);
    for (int x : {2, 9, 18, 25}) canvas.FillRect(x, 26, 5, 3, kLeaf);
    canvas.FrameRect(0, 0, kDesignPictureWidth, kDesignPictureHeight, kBorder);
}

} // namespace

void CMxparserCtrl::Extent(int& width, int& height) const {
    const bool runTime = AmbientUserMode();
    width = runTime ? 0 : kDesignPictureWidth;
    height = runTime ? 0 : kDesignPictureHeight;
}

bool CMxparserCtrl::DrawDesign(platform::DesignCanvas& canvas, int width, int height) const {
    if (AmbientUserMode()) return false;
    if (width < 1 || height < 1) return true;
    ClippedCanvas clipped(canvas, width, height);
    DrawPicture(clipped);
    return true;
}

} // namespace zembra::parserctl
