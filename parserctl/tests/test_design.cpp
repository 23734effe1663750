// The parser control's view in a container: its picture at the top-left
// corner and its size at design time, clipped to a smaller rectangle, and
// nothing and 0 x 0 at run time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zembra/parserctl/mxparser_ctrl.h"
#include "zembra/platform/control_host.h"
#include "zembra/platform/persist.h"
#include "zembra/platform/registry.h"
#include "zembra/testsupport/temp_home.h"

namespace zembra::parserctl {
namespace {

// Records what is drawn, each primitive by its inclusive bounding box.
class RecordingCanvas : public platform::DesignCanvas {
public:
    struct Op {
        std::string kind;
        int x1, y1, x2, y2;
        std::uint32_t colour;
    };
    void FillRect(int x, int y, int w, int h, std::uint32_t c) override {
        ops.push_back({"fill", x, y, x + w - 1, y + h - 1, c});
    }
    void FrameRect(int x, int y, int w, int h, std::uint32_t c) override {
        ops.push_back({"frame", x, y, x + w - 1, y + h - 1, c});
    }
    void Line(int x1, int y1, int x2, int y2, std::uint32_t c) override {
        ops.push_back({"line", std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), c});
    }
    void Text(int x, int y, const std::string&, std::uint32_t c) override { ops.push_back({"text", x, y, x, y, c}); }

    // The box around everything drawn.
    Op Bounds() const {
        Op b{"bounds", 1 << 20, 1 << 20, -(1 << 20), -(1 << 20), 0};
        for (const auto& o : ops) {
            b.x1 = std::min(b.x1, o.x1);
            b.y1 = std::min(b.y1, o.y1);
            b.x2 = std::max(b.x2, o.x2);
            b.y2 = std::max(b.y2, o.y2);
        }
        return b;
    }
    std::vector<Op> ops;
};

TEST(MxparserDesignView, RunTimeIsInvisibleAndDrawsNothing) {
    CMxparserCtrl noSite;
    platform::BasicSite runTime(true);
    CMxparserCtrl sited;
    sited.SetClientSite(&runTime);
    for (const CMxparserCtrl* control : {&noSite, &sited}) {
        int w = -1, h = -1;
        control->Extent(w, h);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        RecordingCanvas canvas;
        EXPECT_FALSE(control->DrawDesign(canvas, 32, 32));
        EXPECT_TRUE(canvas.ops.empty());
    }
    sited.SetClientSite(nullptr);
}

TEST(MxparserDesignView, DesignTimeDrawsThePictureAtTheTopLeftAndSizesToIt) {
    platform::BasicSite site(false);
    CMxparserCtrl control;
    control.SetClientSite(&site);
    int w = 0, h = 0;
    control.Extent(w, h);
    EXPECT_EQ(w, kDesignPictureWidth);
    EXPECT_EQ(h, kDesignPictureHeight);

    // Its own size and larger: the same picture, unscaled, from the corner.
    for (const auto& size : {std::pair{32, 32}, std::pair{64, 48}, std::pair{200, 32}}) {
        RecordingCanvas canvas;
        ASSERT_TRUE(control.DrawDesign(canvas, size.first, size.second));
        const auto bounds = canvas.Bounds();
        EXPECT_EQ(bounds.x1, 0);
        EXPECT_EQ(bounds.y1, 0);
        EXPECT_EQ(bounds.x2, kDesignPictureWidth - 1) << size.first << "x" << size.second;
        EXPECT_EQ(bounds.y2, kDesignPictureHeight - 1) << size.first << "x" << size.second;
        EXPECT_EQ(canvas.ops.back().kind, "frame");
        EXPECT_GE(
            std::count_if(canvas.ops.begin(), canvas.ops.end(), [](const auto& o) { return o.colour == 0x800000; }), 3);
    }

    // Smaller: cut to the rectangle, and still a picture.
    for (const auto& size : {std::pair{20, 10}, std::pair{5, 40}, std::pair{1, 1}}) {
        RecordingCanvas canvas;
        ASSERT_TRUE(control.DrawDesign(canvas, size.first, size.second));
        ASSERT_FALSE(canvas.ops.empty());
        for (const auto& op : canvas.ops) {
            EXPECT_TRUE(op.x1 >= 0 && op.y1 >= 0 && op.x2 < size.first && op.y2 < size.second)
                << op.kind << " (" << op.x1 << "," << op.y1 << ")-(" << op.x2 << "," << op.y2 << ") outside "
                << size.first << "x" << size.second;
        }
    }
    RecordingCanvas empty;
    EXPECT_TRUE(control.DrawDesign(empty, 0, 0));
    EXPECT_TRUE(empty.ops.empty());

    site.SetUserMode(true);
    control.Extent(w, h);
    EXPECT_EQ(w * h, 0);
    control.SetClientSite(nullptr);
}

extern "C" platform::HResult DllRegisterServer();

// Created as a form creates it, through the registry: sited before its reset
// or load, and showing its picture in a form at design time.
TEST(MxparserDesignView, CreatedThroughTheRegistryInADesignModeForm) {
    testsupport::TempHome home;
    ASSERT_EQ(DllRegisterServer(), platform::kS_OK);
    platform::BasicSite design(false);
    std::string error;
    auto control = platform::CreateControl(kMxparserProgId, &design, {}, nullptr, &error);
    ASSERT_NE(control, nullptr) << error;
    EXPECT_EQ(control->ClientSite(), &design);
    platform::DispatchProxy proxy(control);
    EXPECT_EQ(proxy.Get<int16_t>("ErrBase"), 30000);
    auto view = platform::QueryInterface<platform::ViewObject>(control);
    ASSERT_NE(view, nullptr);
    int w = 0, h = 0;
    view->Extent(w, h);
    EXPECT_EQ(w, kDesignPictureWidth);
    EXPECT_EQ(h, kDesignPictureHeight);
    RecordingCanvas canvas;
    EXPECT_TRUE(view->DrawDesign(canvas, w, h));
    EXPECT_FALSE(canvas.ops.empty());

    // Saved at design time, loaded into a run-time form: invisible, same values.
    proxy.Put("ErrBase", int16_t{123});
    platform::PropertyBag bag;
    platform::SaveProperties(*control, bag);
    platform::BasicSite run(true);
    auto loaded = platform::CreateControl(kMxparserProgId, &run, {.properties = &bag}, nullptr, &error);
    ASSERT_NE(loaded, nullptr) << error;
    EXPECT_EQ(platform::DispatchProxy(loaded).Get<int16_t>("ErrBase"), 123);
    platform::QueryInterface<platform::ViewObject>(loaded)->Extent(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    control->SetClientSite(nullptr);
    loaded->SetClientSite(nullptr);
}

} // namespace
} // namespace zembra::parserctl
