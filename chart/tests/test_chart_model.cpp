// Tests of the chart model without Qt: members, addressing, data loading,
// verbs, point conversion, hit test, repaint coalescing and event order.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "addressed_model.h"
#include "zembra/chart/chart_model.h"

using namespace zembra::chart;

namespace {

constexpr std::int16_t kAllTraces[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 98, 99};

// Records what the model tells its observers.
struct Recorder : ChartObserver {
    int repaints = 0;
    std::vector<std::int16_t> loads;
    std::vector<std::int16_t> cleared;
    void RepaintRequested() override { ++repaints; }
    void TraceDataLoaded(std::int16_t t) override { loads.push_back(t); }
    void PersistenceCleared(std::int16_t p) override { cleared.push_back(p); }
};

struct FakeHost : ChartHost {
    int copies = 0;
    bool copyResult = true;
    std::string printedTitle;
    std::int32_t printResult = 0;
    std::int32_t PrintDisplay(std::uint32_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t,
                              const std::string& title) override {
        printedTitle = title;
        return printResult;
    }
    bool CopyImage() override {
        ++copies;
        return copyResult;
    }
};

// One member: writes a distinctive value on the addressed object and checks it reads back.
struct MemberCase {
    const char* name;
    std::function<bool(AddressedModel&, int k)> write; // k makes the value differ per object
    std::function<bool(const AddressedModel&, int k)> readsBack;
};

const std::vector<MemberCase>& TraceMembers() {
    static const std::vector<MemberCase> cases = {
        {"TraceAxis", [](AddressedModel& m, int k) { return m.SetTraceAxis(static_cast<std::int16_t>(1 + k % 16)); },
         [](const AddressedModel& m, int k) { return m.TraceAxis() == 1 + k % 16; }},
        {"TracePane", [](AddressedModel& m, int k) { return m.SetTracePane(static_cast<std::int16_t>(1 + k % 4)); },
         [](const AddressedModel& m, int k) { return m.TracePane() == 1 + k % 4; }},
        {"TraceColor", [](AddressedModel& m, int k) { return m.SetTraceColor(static_cast<std::int16_t>(1 + k % 9)); },
         [](const AddressedModel& m, int k) { return m.TraceColor() == 1 + k % 9; }},
        {"TracePoints", [](AddressedModel& m, int k) { return m.SetTracePoints(70000 + k); },
         [](const AddressedModel& m, int k) { return m.TracePoints() == 70000 + k; }},
        {"TraceLines", [](AddressedModel& m, int k) { return m.SetTraceLines(static_cast<std::int16_t>(k % 2)); },
         [](const AddressedModel& m, int k) { return m.TraceLines() == k % 2; }},
        {"TraceXOffset", [](AddressedModel& m, int k) { return m.SetTraceXOffset(-1.25e-3f * (k + 1)); },
         [](const AddressedModel& m, int k) { return m.TraceXOffset() == -1.25e-3f * (k + 1); }},
        {"TraceYOffset", [](AddressedModel& m, int k) { return m.SetTraceYOffset(0.1f * (k + 1)); },
         [](const AddressedModel& m, int k) { return m.TraceYOffset() == 0.1f * (k + 1); }},
        {"DataKind", [](AddressedModel& m, int k) { return m.SetDataKind(static_cast<std::int16_t>(k % 3)); },
         [](const AddressedModel& m, int k) { return m.DataKind() == k % 3; }},
        {"FirstSampleValue", [](AddressedModel& m, int k) { return m.SetFirstSampleValue(-2.5f * (k + 1)); },
         [](const AddressedModel& m, int k) { return m.FirstSampleValue() == -2.5f * (k + 1); }},
        {"SampleInterval", [](AddressedModel& m, int k) { return m.SetSampleInterval(1e-6f * (k + 1)); },
         [](const AddressedModel& m, int k) { return m.SampleInterval() == 1e-6f * (k + 1); }},
        {"DimensionFormat",
         [](AddressedModel& m, int k) { return m.SetDimensionFormat(static_cast<std::int16_t>(100 + k)); },
         [](const AddressedModel& m, int k) { return m.DimensionFormat() == 100 + k; }},
        {"DimensionEnabled",
         [](AddressedModel& m, int k) { return m.SetDimensionEnabled(static_cast<std::int16_t>(200 + k)); },
         [](const AddressedModel& m, int k) { return m.DimensionEnabled() == 200 + k; }},
        {"DimensionFlagA",
         [](AddressedModel& m, int k) { return m.SetDimensionFlagA(static_cast<std::int16_t>(300 + k)); },
         [](const AddressedModel& m, int k) { return m.DimensionFlagA() == 300 + k; }},
        {"DimensionFlagB",
         [](AddressedModel& m, int k) { return m.SetDimensionFlagB(static_cast<std::int16_t>(400 + k)); },
         [](const AddressedModel& m, int k) { return m.DimensionFlagB() == 400 + k; }},
    };
    return cases;
}

TEST(ChartMembers, TraceAndDimensionMembersReadBackPerTraceAndDimension) {
    AddressedModel m;
    // Write every trace x dimension with its own value, then read all back,
    // so that a write landing on the wrong trace or dimension shows.
    auto key = [](int slot, int dim) { return slot * 2 + dim; };
    for (int s = 0; s < kTraceSlots; ++s)
        for (int d = 0; d < 2; ++d) {
            ASSERT_TRUE(m.SetTraceIndex(kAllTraces[s]));
            ASSERT_TRUE(m.SetDimensionIndex(static_cast<std::int16_t>(d)));
            for (const auto& c : TraceMembers()) ASSERT_TRUE(c.write(m, key(s, d))) << c.name;
        }
    for (int s = 0; s < kTraceSlots; ++s)
        for (int d = 0; d < 2; ++d) {
            m.SetTraceIndex(kAllTraces[s]);
            m.SetDimensionIndex(static_cast<std::int16_t>(d));
            for (const auto& c : TraceMembers()) {
                const bool perDimension = std::string(c.name).find("Trace") != 0;
                // Trace-wide members hold the value written last on that trace (dimension 1).
                EXPECT_TRUE(c.readsBack(m, perDimension ? key(s, d) : key(s, 1)))
                    << c.name << " trace " << kAllTraces[s] << " dim " << d;
            }
        }
}

TEST(ChartMembers, AxisMembersReadBackAsSingleWhateverTheWrittenType) {
    AddressedModel m;
    for (int s = 0; s < kTraceSlots; ++s) {
        ASSERT_TRUE(m.SetAxisIndex(kAllTraces[s]));
        ASSERT_TRUE(m.SetAxisXMin(-0.001 * (s + 1)));                  // double
        ASSERT_TRUE(m.SetAxisYMin(static_cast<std::int16_t>(-4 - s))); // 16-bit integer
        ASSERT_TRUE(m.SetAxisXSpan(0.002f * (s + 1)));                 // single
        ASSERT_TRUE(m.SetAxisYSpan(8.0 + s));
    }
    for (int s = 0; s < kTraceSlots; ++s) {
        m.SetAxisIndex(kAllTraces[s]);
        EXPECT_EQ(m.AxisXMin(), static_cast<float>(-0.001 * (s + 1)));
        EXPECT_EQ(m.AxisYMin(), static_cast<float>(-4 - s));
        EXPECT_EQ(m.AxisXSpan(), 0.002f * (s + 1));
        EXPECT_EQ(m.AxisYSpan(), static_cast<float>(8 + s));
    }
    // A zero or non-finite span is refused and leaves the axis as it was.
    m.SetAxisIndex(1);
    EXPECT_FALSE(m.SetAxisXSpan(0.0));
    EXPECT_FALSE(m.SetAxisYSpan(1.0 / 0.0));
    EXPECT_EQ(m.AxisXSpan(), 0.002f);
    EXPECT_EQ(m.AxisYSpan(), 8.0f);
}

TEST(ChartMembers, PanePaletteAndDisplayMembersReadBack) {
    AddressedModel m;
    for (std::int16_t p = 1; p <= 4; ++p) {
        m.SetPaneIndex(p);
        ASSERT_TRUE(m.SetPanePersist(static_cast<std::int16_t>(p == 2 ? -1 : 0)));
    }
    for (std::int16_t p = 1; p <= 4; ++p) {
        m.SetPaneIndex(p);
        EXPECT_EQ(m.PanePersist(), p == 2 ? -1 : 0) << p;
    }
    for (std::int16_t e = 1; e <= 9; ++e) {
        m.SetPaletteIndex(e);
        ASSERT_TRUE(m.SetPaletteColor(0x010203 * e));
        ASSERT_TRUE(m.SetPaletteContrastColor(0x102030 + e));
    }
    for (std::int16_t e = 1; e <= 9; ++e) {
        m.SetPaletteIndex(e);
        EXPECT_EQ(m.PaletteColor(), 0x010203 * e);
        EXPECT_EQ(m.PaletteContrastColor(), 0x102030 + e);
    }
    struct DisplayCase {
        const char* name;
        std::function<void(AddressedModel&)> write;
        std::function<bool(const AddressedModel&)> check;
    };
    const std::vector<DisplayCase> cases = {
        {"PaneCount", [](AddressedModel& x) { x.SetPaneCount(4); },
         [](const AddressedModel& x) { return x.PaneCount() == 4; }},
        {"DisplayMode", [](AddressedModel& x) { x.SetDisplayMode(3); },
         [](const AddressedModel& x) { return x.DisplayMode() == 3; }},
        {"FrameVisible", [](AddressedModel& x) { x.SetFrameVisible(-1); },
         [](const AddressedModel& x) { return x.FrameVisible() == -1; }},
        {"AxesDisplay", [](AddressedModel& x) { x.SetAxesDisplay(3); },
         [](const AddressedModel& x) { return x.AxesDisplay() == 3 && x.AxesStyle() == 3; }},
        {"GridVisible", [](AddressedModel& x) { x.SetGridVisible(0); },
         [](const AddressedModel& x) { return x.GridVisible() == 0; }},
        {"PaletteOptionA", [](AddressedModel& x) { x.SetPaletteOptionA(7); },
         [](const AddressedModel& x) { return x.PaletteOptionA() == 7; }},
        {"PaletteOptionB", [](AddressedModel& x) { x.SetPaletteOptionB(8); },
         [](const AddressedModel& x) { return x.PaletteOptionB() == 8; }},
        {"InitFlag", [](AddressedModel& x) { x.SetInitFlag(true); },
         [](const AddressedModel& x) { return x.InitFlag(); }},
        {"PointerShape", [](AddressedModel& x) { x.SetPointerShape(16); },
         [](const AddressedModel& x) { return x.PointerShape() == 16; }},
        {"FocusBorderColor1", [](AddressedModel& x) { x.SetFocusBorderColor1(0x00FF00); },
         [](const AddressedModel& x) { return x.FocusBorderColor1() == 0x00FF00; }},
        // System-colour words keep all 32 bits.
        {"FocusBorderColor2", [](AddressedModel& x) { x.SetFocusBorderColor2(static_cast<std::int32_t>(0x8000000F)); },
         [](const AddressedModel& x) { return static_cast<std::uint32_t>(x.FocusBorderColor2()) == 0x8000000Fu; }},
        {"FocusBorderColor3", [](AddressedModel& x) { x.SetFocusBorderColor3(0x123456); },
         [](const AddressedModel& x) { return x.FocusBorderColor3() == 0x123456; }},
        {"TraceCommand", [](AddressedModel& x) { x.SetTraceCommand(9); },
         [](const AddressedModel& x) { return x.TraceCommand() == 9; }},
        {"DisplayCommand",
         [](AddressedModel& x) {
             x.SetDisplayCommand(0);
             x.SetDisplayCommand(17);
         },
         [](const AddressedModel& x) { return x.DisplayCommand() == 17; }},
    };
    for (const auto& c : cases) {
        c.write(m);
        EXPECT_TRUE(c.check(m)) << c.name;
    }
    // A pane count other than 1, 2 or 4 is refused.
    EXPECT_FALSE(m.SetPaneCount(3));
    EXPECT_EQ(m.PaneCount(), 4);
}

TEST(ChartAddressing, WritesWithoutAnAddressedObjectAreIgnored) {
    AddressedModel m;
    // Give trace 5 known values, then address nothing and write.
    m.SetTraceIndex(5);
    for (const auto& c : TraceMembers()) c.write(m, 3);
    ASSERT_TRUE(m.SetTraceIndex(0));
    for (const auto& c : TraceMembers()) EXPECT_FALSE(c.write(m, 7)) << c.name;
    m.SetTraceCommand(2); // hide: on nothing
    m.SetTraceIndex(5);
    for (const auto& c : TraceMembers()) EXPECT_TRUE(c.readsBack(m, 3)) << c.name;

    // The same for axes, panes and palette entries addressed by 0.
    m.SetAxisIndex(0);
    EXPECT_FALSE(m.SetAxisXSpan(5.0));
    m.SetPaneIndex(0);
    EXPECT_FALSE(m.SetPanePersist(1));
    m.SetPaletteIndex(0);
    EXPECT_FALSE(m.SetPaletteColor(0x123));
    m.SetPaletteIndex(1);
    EXPECT_EQ(m.PaletteColor(), 0x000000);

    // Numbers outside the sets are refused and the address stays.
    for (std::int16_t bad : {-1, 17, 97, 100, 500}) {
        EXPECT_FALSE(m.SetTraceIndex(bad)) << bad;
        EXPECT_FALSE(m.SetAxisIndex(bad)) << bad;
    }
    EXPECT_EQ(m.TraceIndex(), 5);
    EXPECT_FALSE(m.SetPaneIndex(5));
    EXPECT_FALSE(m.SetPaletteIndex(10));
    EXPECT_FALSE(m.SetDimensionIndex(2));
}

// --- Data loading ---------------------------------------------------------------

TEST(ChartLoad, CopiesTheCallersArraysAtOnce) {
    AddressedModel m;
    std::vector<float> y = {1, 2, 3, 4};
    EXPECT_EQ(m.LoadTraceData(3, 4, y), 4);
    y.assign(4, -9.0f); // the caller reuses its buffer at once
    const Trace* t = m.TraceAt(3);
    ASSERT_EQ(t->Count, 4);
    EXPECT_EQ(t->Y, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_TRUE(t->Visible);

    // X-Y trace: Y values first, X values second.
    m.SetTraceIndex(98);
    m.SetDimensionIndex(0);
    m.SetDataKind(0);
    std::vector<float> xs = {10, 20, 30}, ys = {-1, -2, -3};
    EXPECT_EQ(m.LoadTraceData(98, 3, ys, xs), 3);
    xs[0] = 99;
    ys[0] = 99;
    EXPECT_EQ(m.TraceAt(98)->X, (std::vector<float>{10, 20, 30}));
    EXPECT_EQ(m.TraceAt(98)->Y, (std::vector<float>{-1, -2, -3}));
}

TEST(ChartLoad, CountIsClampedToTheDataGiven) {
    struct Case {
        std::int32_t count;
        std::size_t ySize, xSize;
        bool interleaved;
        std::int32_t loaded;
    };
    const Case cases[] = {
        {10, 4, 0, false, 4}, // more asked than given
        {-3, 4, 0, false, 0}, // negative
        {3, 8, 0, false, 3},  // fewer asked than given
        {5, 6, 4, false, 4},  // X shorter than Y
        {3, 5, 0, true, 2},   // pairs: five values hold two points
        {2, 4, 0, true, 2},
    };
    for (const auto& c : cases) {
        AddressedModel m;
        m.SetTraceIndex(7);
        if (c.interleaved) {
            m.SetDimensionIndex(1);
            m.SetDataKind(1);
        } else if (c.xSize) {
            m.SetDimensionIndex(0);
            m.SetDataKind(0);
        }
        std::vector<float> y(c.ySize, 1.0f), x(c.xSize, 2.0f);
        EXPECT_EQ(m.LoadTraceData(7, c.count, y, x), c.loaded) << c.count << " " << c.ySize;
        const Trace* t = m.TraceAt(7);
        EXPECT_EQ(t->Count, c.loaded);
        EXPECT_EQ(t->Y.size(), static_cast<std::size_t>(c.interleaved ? 2 * c.loaded : c.loaded));
    }
    AddressedModel m;
    // Generated Y values are still bounded by the array given.
    m.SetTraceIndex(8);
    m.SetDimensionIndex(1);
    m.SetDataKind(2);
    EXPECT_EQ(m.LoadTraceData(8, 1000000000, {}), 0);
    const float one[] = {1};
    EXPECT_EQ(m.LoadTraceData(0, 1, one), -1);
    EXPECT_EQ(m.LoadTraceData(17, 1, one), -1);
}

// --- Verbs and visibility --------------------------------------------------------

TEST(ChartVerbs, TraceCommandsHideHighlightAndKeepData) {
    AddressedModel m;
    const float y[] = {0, 1};
    m.SetTraceIndex(2);
    m.SetTraceCommand(1);
    EXPECT_FALSE(m.TraceAt(2)->Visible) << "set-up alone shows nothing";
    m.LoadTraceData(2, 2, y);
    EXPECT_TRUE(m.TraceAt(2)->Visible);
    m.SetTraceCommand(3);
    EXPECT_TRUE(m.TraceAt(2)->Highlighted);
    m.SetTraceCommand(4);
    EXPECT_FALSE(m.TraceAt(2)->Highlighted);
    m.SetTraceCommand(2);
    EXPECT_FALSE(m.TraceAt(2)->Visible);
    // A later set-up does not bring an erased trace back.
    m.SetTraceCommand(1);
    EXPECT_FALSE(m.TraceAt(2)->Visible);
    EXPECT_EQ(m.TraceAt(2)->Count, 2);
    // Commands act on the addressed trace only.
    m.LoadTraceData(4, 2, y);
    m.SetTraceIndex(2);
    m.SetTraceCommand(2);
    EXPECT_TRUE(m.TraceAt(4)->Visible);
}

TEST(ChartVerbs, CopyAndPrintGoThroughTheHost) {
    AddressedModel m;
    m.SetDisplayCommand(2);
    EXPECT_FALSE(m.LastCopySucceeded());
    EXPECT_NE(m.PrintDisplay(0, 1, 1, 0, 0, "Zembra"), 0) << "no view: a failure, never success";

    FakeHost host;
    m.SetHost(&host);
    m.SetDisplayCommand(2);
    EXPECT_EQ(host.copies, 1);
    EXPECT_TRUE(m.LastCopySucceeded());
    host.copyResult = false;
    m.SetDisplayCommand(2);
    EXPECT_FALSE(m.LastCopySucceeded());
    EXPECT_EQ(m.PrintDisplay(0, 1, 1, 0, 0, "Zembra"), 0);
    EXPECT_EQ(host.printedTitle, "Zembra");
    host.printResult = 5;
    EXPECT_EQ(m.PrintDisplay(0, 1, 1, 0, 0, "Zembra"), 5);
}

TEST(ChartRepaint, NothingBetweenSuspendAndResumeThenOne) {
    AddressedModel m;
    Recorder r;
    m.AddObserver(&r);
    const float y[] = {0, 1, 2};
    m.SetDisplayCommand(5);
    EXPECT_TRUE(m.RedrawSuspended());
    for (std::int16_t t : {1, 2, 3, 13}) {
        m.LoadTraceData(t, 3, y);
        m.SetTraceIndex(t);
        m.SetTraceCommand(3);
        m.SetTraceCommand(9);
    }
    m.SetGridVisible(0);
    m.SetDisplayCommand(0);
    m.SetPaneCount(2);
    EXPECT_EQ(r.repaints, 0);
    EXPECT_EQ(r.loads.size(), 4u) << "loads are still seen at once (persistence)";
    m.SetDisplayCommand(6);
    EXPECT_FALSE(m.RedrawSuspended());
    EXPECT_EQ(r.repaints, 1);

    // Outside a batch, changes before the view has drawn also make one request.
    m.RepaintDone();
    m.LoadTraceData(1, 3, y);
    m.LoadTraceData(2, 3, y);
    m.SetDisplayCommand(0);
    EXPECT_EQ(r.repaints, 2);
    m.RepaintDone();
    m.SetDisplayCommand(0);
    EXPECT_EQ(r.repaints, 3);
    m.RemoveObserver(&r);
}

TEST(ChartRepaint, PersistenceIsClearedWhenSwitchedOffOrPaneCountChanges) {
    AddressedModel m;
    Recorder r;
    m.AddObserver(&r);
    m.SetPaneIndex(2);
    m.SetPanePersist(1);
    m.SetPanePersist(1);
    EXPECT_TRUE(r.cleared.empty());
    m.SetPanePersist(0);
    m.SetPaneCount(4);
    m.SetPaneCount(4); // no change, nothing cleared
    EXPECT_EQ(r.cleared, (std::vector<std::int16_t>{2, 0}));
    m.RemoveObserver(&r);
}

// --- Point conversion --------------------------------------------------------------

class PointConversion : public ::testing::TestWithParam<int> {};

TEST_P(PointConversion, EdgesAndCentreOfEveryPane) {
    const int panes = GetParam();
    AddressedModel m;
    m.SetSize(1000, 800);
    m.SetPaneCount(static_cast<std::int16_t>(panes));
    m.SetAxisIndex(6);
    m.SetAxisXMin(-2.0);
    m.SetAxisXSpan(4.0);
    m.SetAxisYMin(-0.5);
    m.SetAxisYSpan(2.0);
    // Trace offsets play no part.
    m.SetTraceIndex(6);
    m.SetTraceXOffset(100.0f);
    m.SetTraceYOffset(-50.0f);
    const double band = 800.0 / panes;
    for (int pane = 1; pane <= panes; ++pane) {
        m.SetPaneIndex(static_cast<std::int16_t>(pane));
        const double top = (pane - 1) * band + kPlotMarginY;
        const double bottom = pane * band - kPlotMarginY;
        struct P {
            double x, y, wantX, wantY;
        };
        const P points[] = {
            {kPlotMarginX, top, -2.0, 1.5},
            {1000 - kPlotMarginX, bottom, 2.0, -0.5},
            {500, (top + bottom) / 2, 0.0, 0.5},
        };
        for (const auto& p : points) {
            m.SetPointX(static_cast<std::int32_t>(p.x));
            m.SetPointY(static_cast<std::int32_t>(p.y));
            // Coordinates are whole units; allow for the rounding of y.
            EXPECT_NEAR(m.PointX(), p.wantX, 1e-4) << "pane " << pane << "/" << panes;
            EXPECT_NEAR(m.PointY(), p.wantY, 2.0 / (band - 2 * kPlotMarginY)) << "pane " << pane << "/" << panes;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PaneCounts, PointConversion, ::testing::Values(1, 2, 4));

TEST(ChartPaneAt, BandsFromTheTop) {
    EXPECT_EQ(PaneAt(0, 4, 800), 1);
    EXPECT_EQ(PaneAt(199, 4, 800), 1);
    EXPECT_EQ(PaneAt(200, 4, 800), 2);
    EXPECT_EQ(PaneAt(799, 4, 800), 4);
    EXPECT_EQ(PaneAt(900, 2, 800), 2);
    EXPECT_EQ(PaneAt(-5, 2, 800), 1);
}

// --- Hit test ----------------------------------------------------------------------

// A 1000 x 800 chart with a flat data trace, a time cursor and a marker that
// all cross the point (500, 400) of pane 1.
class HitTestFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m.SetSize(1000, 800);
        m.SetAxisIndex(1);
        m.SetAxisXMin(0);
        m.SetAxisXSpan(10);
        m.SetAxisYMin(-1);
        m.SetAxisYSpan(2);
        m.SetAxisIndex(2);
        m.SetAxisXMin(0);
        m.SetAxisXSpan(10);
        m.SetAxisYMin(-1);
        m.SetAxisYSpan(2);
        m.SetAxisIndex(13);
        m.SetAxisXSpan(1);
        m.SetAxisYSpan(1);
        LoadFlat(1, 0.0f);
        LoadFlat(2, 0.0f);
        LoadVertical(14, 0.5f);
        LoadVertical(10, 0.5f);
    }
    void LoadFlat(std::int16_t t, float level) {
        std::vector<float> y(11, level);
        m.SetTraceIndex(t);
        m.SetTraceAxis(t);
        m.LoadTraceData(t, 11, y);
    }
    void LoadVertical(std::int16_t t, float at) {
        m.SetTraceIndex(t);
        m.SetTraceAxis(13);
        m.SetDimensionIndex(1);
        m.SetDataKind(1);
        m.SetDimensionIndex(0);
        m.SetDataKind(1);
        const float pts[] = {at, -20.0f, at, 20.0f};
        m.LoadTraceData(t, 2, pts);
    }
    void Hide(std::int16_t t) {
        m.SetTraceIndex(t);
        m.SetTraceCommand(2);
    }
    AddressedModel m;
};

TEST_F(HitTestFixture, MarkersThenCursorsThenDataTracesTopmostFirst) {
    const double x = 500, y = 400;
    EXPECT_EQ(m.HitTest(x, y), 10);
    Hide(10);
    EXPECT_EQ(m.HitTest(x, y), 14);
    Hide(14);
    EXPECT_EQ(m.HitTest(x, y), 2) << "trace 2 is drawn over trace 1";
    Hide(2);
    EXPECT_EQ(m.HitTest(x, y), 1);
    EXPECT_EQ(m.HitTest(x, y + kHitTolerance + 2), 0) << "beyond the tolerance";
    EXPECT_EQ(m.HitTest(x + 200, y + 2), 1) << "along the line, within the tolerance";
}

TEST_F(HitTestFixture, OnlyTracesOfThePaneUnderThePointer) {
    m.SetPaneCount(2);
    // Pane 1 is now the top band; move trace 1 to pane 2 and look at its line there.
    m.SetTraceIndex(1);
    m.SetTracePane(2);
    Hide(2);
    Hide(10);
    Hide(14);
    const PlotRect r2 = PanePlotRect(2, 2, 1000, 800);
    const double y2 = r2.top + r2.height / 2;
    EXPECT_EQ(m.HitTest(300, y2), 1);
    const PlotRect r1 = PanePlotRect(1, 2, 1000, 800);
    EXPECT_EQ(m.HitTest(300, r1.top + r1.height / 2), 0) << "the line is in pane 2 only";
    // The cursor lives in pane 1: its line never hits in pane 2.
    LoadVertical(14, 0.5f);
    EXPECT_EQ(m.HitTest(500, y2), 1);
    EXPECT_EQ(m.HitTest(500, r1.top + 10), 14);
}

// --- Event order ---------------------------------------------------------------------

TEST_F(HitTestFixture, MouseEventsInTheRuntimesOrderWithTheTraceUnderThePointer) {
    std::vector<std::string> log;
    ChartEvents ev;
    auto mouse = [&log](const char* name) {
        return [&log, name](const PlotMouseArgs& a) {
            log.push_back(std::string(name) + " b" + std::to_string(a.Button) + " s" + std::to_string(a.Shift) + " t" +
                          std::to_string(a.Trace));
        };
    };
    ev.PlotMouseDown = mouse("Down");
    ev.PlotMouseUp = mouse("Up");
    ev.PlotMouseMove = mouse("Move");
    ev.PlotClick = [&log] { log.push_back("Click"); };
    ev.PlotDblClick = [&log] { log.push_back("DblClick"); };
    ev.GotFocus = [&log] { log.push_back("GotFocus"); };
    ev.LostFocus = [&log] { log.push_back("LostFocus"); };
    m.SetEvents(ev);

    m.FocusIn();
    m.MousePress(1, 2, 500, 400);
    m.MouseMove(1, 2, 700, 300);
    m.MouseRelease(1, 2, 700, 300);
    m.MouseDoublePress(1, 0, 500, 400);
    m.MouseRelease(1, 0, 500, 400);
    m.MousePress(2, 0, 100, 100); // right button: no Click
    m.MouseRelease(2, 0, 100, 100);
    m.FocusOut();
    const std::vector<std::string> want = {"GotFocus", "Down b1 s2 t10", "Move b1 s2 t0", "Up b1 s2 t0", "Click",
                                           "DblClick", "Up b1 s0 t10",   "Down b2 s0 t0", "Up b2 s0 t0", "LostFocus"};
    EXPECT_EQ(log, want);
}

TEST(ChartEventsSafety, AHandlerMayReplaceTheHandlers) {
    AddressedModel m;
    int downs = 0, clicks = 0;
    ChartEvents ev;
    ev.PlotMouseDown = [&](const PlotMouseArgs&) {
        ++downs;
        ChartEvents other;
        other.PlotClick = [&] { ++clicks; };
        m.SetEvents(other); // destroys the handler that is running
    };
    m.SetEvents(ev);
    m.MousePress(1, 0, 5, 5);
    m.MouseRelease(1, 0, 5, 5);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(clicks, 1);
}

// Margins pinned per model: the plot rectangle, point conversion and screen
// positions all use them; the defaults are the constants.
TEST(PlotMargins, SettableDefaultAsBeforeAndUsedByEveryConversion) {
    AddressedModel m;
    EXPECT_EQ(m.PlotMarginX(), kPlotMarginX);
    EXPECT_EQ(m.PlotMarginY(), kPlotMarginY);
    m.SetSize(200, 100);
    m.SetPaneCount(2);
    struct Case {
        double mx, my;
        int pane;
        PlotRect want;
    };
    const Case cases[] = {
        {0, 0, 1, {0, 0, 200, 50}},
        {0, 0, 2, {0, 50, 200, 50}},
        {20, 5, 2, {20, 55, 160, 40}},
        {150, 40, 1, {150, 40, 1, 1}}, // margins wider than the band: at least one unit
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(m.SetPlotMargins(c.mx, c.my));
        const PlotRect r = m.PlotRectOf(c.pane, 200, 100);
        EXPECT_DOUBLE_EQ(r.left, c.want.left) << c.mx << "," << c.my << " pane " << c.pane;
        EXPECT_DOUBLE_EQ(r.top, c.want.top) << c.mx << "," << c.my << " pane " << c.pane;
        EXPECT_DOUBLE_EQ(r.width, c.want.width) << c.mx << "," << c.my << " pane " << c.pane;
        EXPECT_DOUBLE_EQ(r.height, c.want.height) << c.mx << "," << c.my << " pane " << c.pane;
    }
    // Refused margins change nothing.
    ASSERT_TRUE(m.SetPlotMargins(0, 0));
    EXPECT_FALSE(m.SetPlotMargins(-1, 0));
    EXPECT_FALSE(m.SetPlotMargins(0, std::nan("")));
    EXPECT_EQ(m.PlotMarginX(), 0.0);
    EXPECT_EQ(m.PlotMarginY(), 0.0);

    // With zero margins the plot is the whole band: the corners convert to
    // the axis ends, and a point lands on the pixel the axis puts it on.
    m.SetAxisIndex(1);
    m.SetAxisXMin(0);
    m.SetAxisXSpan(10);
    m.SetAxisYMin(-1);
    m.SetAxisYSpan(2);
    m.SetPaneIndex(2);
    m.SetPointX(0);
    m.SetPointY(100);
    EXPECT_FLOAT_EQ(m.PointX(), 0.0f);
    EXPECT_FLOAT_EQ(m.PointY(), -1.0f);
    m.SetPointX(200);
    m.SetPointY(50);
    EXPECT_FLOAT_EQ(m.PointX(), 10.0f);
    EXPECT_FLOAT_EQ(m.PointY(), 1.0f);
    m.SetTraceIndex(1);
    m.SetTraceAxis(1);
    m.SetTracePane(2);
    const float y[] = {1.0f, 0.0f, -1.0f};
    m.LoadTraceData(1, 3, y); // X generated: 0, 1, 2
    double sx = 0, sy = 0;
    ASSERT_TRUE(m.PointOnScreen(*m.TraceAt(1), 1, 200, 100, sx, sy));
    EXPECT_DOUBLE_EQ(sx, 20.0);
    EXPECT_DOUBLE_EQ(sy, 75.0);
    EXPECT_EQ(m.HitTest(20, 75), 1);
}

TEST(PlotMargins, AChangeRedrawsAndClearsPersistence) {
    AddressedModel m;
    struct Watcher : ChartObserver {
        int repaints = 0;
        std::vector<std::int16_t> cleared;
        void RepaintRequested() override { ++repaints; }
        void PersistenceCleared(std::int16_t pane) override { cleared.push_back(pane); }
    } w;
    m.AddObserver(&w);
    ASSERT_TRUE(m.SetPlotMargins(kPlotMarginX, kPlotMarginY)); // the same: nothing
    EXPECT_EQ(w.repaints, 0);
    EXPECT_TRUE(w.cleared.empty());
    ASSERT_TRUE(m.SetPlotMargins(0, 0));
    EXPECT_EQ(w.repaints, 1);
    EXPECT_EQ(w.cleared, (std::vector<std::int16_t>{0}));
    m.RemoveObserver(&w);
}

// Extra handlers run after the main ones and survive SetEvents; one removed
// while an event is being delivered gets nothing more.
TEST(ChartEventTaps, RunAfterTheMainHandlersAndSurviveSetEvents) {
    AddressedModel m;
    std::vector<std::string> log;
    ChartEvents main;
    main.GotFocus = [&] { log.push_back("main"); };
    m.SetEvents(main);
    ChartEvents a, b;
    a.GotFocus = [&] { log.push_back("a"); };
    b.GotFocus = [&] { log.push_back("b"); };
    const EventTapId ta = m.AddEventTap(a);
    EventTapId tb = 0;
    b.LostFocus = [&] { log.push_back("b-lost"); };
    tb = m.AddEventTap(b);
    EXPECT_NE(ta, tb);
    m.FocusIn();
    EXPECT_EQ(log, (std::vector<std::string>{"main", "a", "b"}));

    log.clear();
    ChartEvents replaced;
    replaced.LostFocus = [&] {
        log.push_back("main-lost");
        m.RemoveEventTap(tb); // b is not called for this event any more
    };
    m.SetEvents(replaced);
    m.FocusOut();
    EXPECT_EQ(log, (std::vector<std::string>{"main-lost"}));
    log.clear();
    m.FocusIn();
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    m.RemoveEventTap(ta);
    m.RemoveEventTap(ta); // twice is harmless
    log.clear();
    m.FocusIn();
    EXPECT_TRUE(log.empty());
}

} // namespace

namespace {

// Counts the repaints the model asks for, each one drawn at once.
struct RepaintCount : ChartObserver {
    explicit RepaintCount(ChartModel& model) : m(model) { m.AddObserver(this); }
    ~RepaintCount() override { m.RemoveObserver(this); }
    void RepaintRequested() override {
        ++n;
        m.RepaintDone();
    }
    ChartModel& m;
    int n = 0;
};

} // namespace

TEST(ChartValues, ASetUpOutsideItsRangesIsRefusedWholeAndAChangeRedrawsAShownTrace) {
    ChartModel m;
    TraceSetup good = m.TraceSetupOf(3);
    good.Pane = 2;
    good.Color = 4;
    good.XOffset = 0.5f;
    ASSERT_TRUE(m.SetTrace(3, good));
    struct Case {
        const char* what;
        std::function<void(TraceSetup&)> spoil;
    };
    const Case cases[] = {
        {"pane 5", [](TraceSetup& s) { s.Pane = 5; }},
        {"colour 0", [](TraceSetup& s) { s.Color = 0; }},
        {"axis 17", [](TraceSetup& s) { s.Axis = 17; }},
        {"negative points", [](TraceSetup& s) { s.Points = -1; }},
        {"offset not finite", [](TraceSetup& s) { s.YOffset = std::nanf(""); }},
        {"data kind 3", [](TraceSetup& s) { s.Dims[1].DataKind = 3; }},
        {"interval not finite", [](TraceSetup& s) { s.Dims[0].SampleInterval = INFINITY; }},
    };
    for (const Case& c : cases) {
        TraceSetup bad = good;
        bad.Lines = 0; // a valid change that must not get through beside the bad one
        c.spoil(bad);
        EXPECT_FALSE(m.SetTrace(3, bad)) << c.what;
        EXPECT_EQ(m.TraceSetupOf(3), good) << c.what;
    }
    EXPECT_FALSE(m.SetTrace(17, good));
    EXPECT_FALSE(m.SetAxis(2, {0.0f, 0.0f, 0.0f, 1.0f})) << "a zero span";
    EXPECT_EQ(*m.AxisAt(2), AxisSetup{});

    const float y[] = {1, 2, 3};
    RepaintCount repaints(m);
    ASSERT_EQ(m.SetTracePoints(3, y), 3);
    const int afterLoad = repaints.n;
    EXPECT_TRUE(m.SetTrace(3, good));
    EXPECT_EQ(repaints.n, afterLoad) << "the same set-up again draws nothing";
    good.Color = 5;
    EXPECT_TRUE(m.SetTrace(3, good));
    EXPECT_EQ(repaints.n, afterLoad + 1);
    EXPECT_TRUE(m.HideTrace(3));
    EXPECT_FALSE(m.TraceAt(3)->Visible);
    EXPECT_EQ(m.TraceAt(3)->Count, 3) << "hidden, its points kept";
}

TEST(ChartValues, ACursorIsTwoInterleavedPointsOnItsAxisWithoutOffsets) {
    ChartModel m;
    TraceSetup before = m.TraceSetupOf(14);
    before.XOffset = 3.0f;
    ASSERT_TRUE(m.SetTrace(14, before));
    ASSERT_TRUE(m.SetCursor(14, {13, 2, 6}));
    const Trace& t = *m.TraceAt(14);
    EXPECT_EQ(t.Axis, 13);
    EXPECT_EQ(t.Pane, 2);
    EXPECT_EQ(t.Color, 6);
    EXPECT_EQ(t.XOffset, 0.0f);
    EXPECT_EQ(t.Dims[0].DataKind, 1);
    EXPECT_EQ(t.Dims[1].DataKind, 1);
    const float line[] = {0.25f, 0.0f, 0.25f, 1.0f, 9.0f}; // an odd value left over is not a point
    EXPECT_EQ(m.SetTracePoints(14, line), 2);
    EXPECT_FALSE(m.SetCursor(8, {13, 1, 9})) << "a data trace is no cursor";
    EXPECT_FALSE(m.SetCursor(15, {13, 5, 9}));
}
