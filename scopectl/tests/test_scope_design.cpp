// The scope-hardware control's view in a container: its picture and size at
// design time, nothing and 0 x 0 at run time, following the site's user mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "scope_ctrl.h"
#include "scope_design.h"
#include "zembra/platform/view_object.h"

namespace {

namespace sc = zembra::scopectl;
namespace zp = zembra::platform;

// Records what is drawn, with each primitive's bounding box.
class RecordingCanvas : public zp::DesignCanvas {
public:
    // One recorded primitive, with its bounds converted to inclusive pixel coordinates so that the
    // tests can check them directly against 0 and size minus 1.
    struct Op {
        std::string kind;
        int x1, y1, x2, y2; // inclusive bounds
        std::uint32_t colour;
    };
    // A fill at x = 0 with w = 48 records x2 = 47, the last pixel it covers, not the first one
    // past it.
    void FillRect(int x, int y, int w, int h, std::uint32_t c) override {
        ops.push_back({"fill", x, y, x + w - 1, y + h - 1, c});
    }
    void FrameRect(int x, int y, int w, int h, std::uint32_t c) override {
        ops.push_back({"frame", x, y, x + w - 1, y + h - 1, c});
    }
    // The endpoints are sorted, so a line drawn right to left or bottom to top gives the same box
    // as the reverse line.
    void Line(int x1, int y1, int x2, int y2, std::uint32_t c) override {
        ops.push_back({"line", std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), c});
    }
    // Only the text's anchor point is recorded, as a zero-size box; the string's drawn extent is
    // not measured, so the bounds checks cover just where the text starts.
    void Text(int x, int y, const std::string&, std::uint32_t c) override { ops.push_back({"text", x, y, x, y, c}); }

    // Matches both the kind and the exact colour value; Count("fill", 0x000000) counts black fills
    // only.
    int Count(const std::string& kind, std::uint32_t colour) const {
        return static_cast<int>(
            std::count_if(ops.begin(), ops.end(), [&](const Op& o) { return o.kind == kind && o.colour == colour; }));
    }
    std::vector<Op> ops;
};

// A control with no site and one on a run-time site must both behave the same: 0 x 0 extent,
// DrawDesign returning false and no primitives drawn.
TEST(ScopeDesignView, RunTimeIsInvisibleAndDrawsNothing) {
    sc::CZMBHScopeCtrl noSite;
    zp::BasicSite runTime(true);
    sc::CZMBHScopeCtrl sited;
    sited.SetClientSite(&runTime);
    for (const sc::CZMBHScopeCtrl* control : {&noSite, &sited}) {
        int w = -1, h = -1;
        control->Extent(w, h);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        RecordingCanvas canvas;
        EXPECT_FALSE(control->DrawDesign(canvas, 48, 36));
        EXPECT_TRUE(canvas.ops.empty());
    }
    // Detaches the site so the control holds no pointer to it once the test's locals are
    // destroyed.
    sited.SetClientSite(nullptr);
}

TEST(ScopeDesignView, DesignTimeSizesToThePictureAndStretchesItOverItsRectangle) {
    zp::BasicSite site(false);
    sc::CZMBHScopeCtrl control;
    control.SetClientSite(&site);
    int w = 0, h = 0;
    control.Extent(w, h);
    EXPECT_EQ(w, sc::kDesignPictureWidth);
    EXPECT_EQ(h, sc::kDesignPictureHeight);

    // Includes a wide, short shape and the smallest non-empty rectangle, 1 x 1, where the scaled
    // picture must still stay inside.
    const struct { int w, h; } sizes[] = {{48, 36}, {96, 72}, {30, 20}, {200, 37}, {1, 1}};
    for (const auto& size : sizes) {
        RecordingCanvas canvas;
        ASSERT_TRUE(control.DrawDesign(canvas, size.w, size.h)) << size.w << "x" << size.h;
        ASSERT_FALSE(canvas.ops.empty());
        for (const auto& op : canvas.ops) {
            EXPECT_TRUE(op.x1 >= 0 && op.y1 >= 0 && op.x2 < size.w && op.y2 < size.h)
                << op.kind << " (" << op.x1 << "," << op.y1 << ")-(" << op.x2 << "," << op.y2 << ") outside " << size.w
                << "x" << size.h;
        }
        // The face fills the whole rectangle first; the border is drawn last, around all of it.
        EXPECT_EQ(canvas.ops.front().kind, "fill");
        EXPECT_EQ(canvas.ops.front().x2, size.w - 1);
        EXPECT_EQ(canvas.ops.front().y2, size.h - 1);
        EXPECT_EQ(canvas.ops.back().kind, "frame");
        EXPECT_EQ(canvas.ops.back().x2, size.w - 1);
        EXPECT_EQ(canvas.ops.back().y2, size.h - 1);
        // A black screen with a green trace on it.
        EXPECT_EQ(canvas.Count("fill", 0x000000), 1);
        EXPECT_GE(canvas.Count("line", 0x00FF00), 10);
    }
    // The picture scales: the screen at twice the size is twice as large.
    RecordingCanvas small, large;
    control.DrawDesign(small, 48, 36);
    control.DrawDesign(large, 96, 72);
    // Picks the first black fill, which the check above has already required to be the only one at
    // both sizes, so the dereference finds it.
    auto screen = [](const RecordingCanvas& c) {
        return *std::find_if(c.ops.begin(), c.ops.end(),
                             [](const auto& o) { return o.kind == "fill" && o.colour == 0; });
    };
    EXPECT_EQ(screen(large).x1, 2 * screen(small).x1);
    // Compares exclusive edges: a small screen ending at x2 = 43 has edge 44, so the large one
    // must end at x2 = 87.
    EXPECT_EQ(screen(large).x2 + 1, 2 * (screen(small).x2 + 1));
    EXPECT_EQ(screen(large).y2 + 1, 2 * (screen(small).y2 + 1));

    // Switching the container to run time hides it.
    site.SetUserMode(true);
    control.Extent(w, h);
    // A zero product accepts either dimension being 0.
    EXPECT_EQ(w * h, 0);
    RecordingCanvas none;
    EXPECT_FALSE(control.DrawDesign(none, 48, 36));
    EXPECT_TRUE(none.ops.empty());
    control.SetClientSite(nullptr);
}

TEST(ScopeDesignView, EmptyRectangleDrawsNothing) {
    zp::BasicSite site(false);
    sc::CZMBHScopeCtrl control;
    control.SetClientSite(&site);
    // Zero and negative sizes; only the absence of drawing is checked, not what DrawDesign
    // returns.
    for (const auto& size : {std::pair{0, 36}, std::pair{48, 0}, std::pair{-5, 10}}) {
        RecordingCanvas canvas;
        control.DrawDesign(canvas, size.first, size.second);
        EXPECT_TRUE(canvas.ops.empty()) << size.first << "x" << size.second;
    }
    control.SetClientSite(nullptr);
}

} // namespace
