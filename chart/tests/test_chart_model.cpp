// Tests of the chart model without Qt: set-ups by value, data loading,
// verbs, point conversion, hit test, repaint coalescing and event order.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "zembra/chart/chart_model.h"

using namespace zembra::chart;

namespace {

// Trace numbers the tests treat as valid, in slot order: 1 to 16, then 98 and 99. The loops index
// it by slot up to kTraceSlots, so a slot and its trace number differ from slot 16 on.
constexpr std::int16_t kAllTraces[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 98, 99};

// Records what the model tells its observers.
struct Recorder : ChartObserver {
    // Counts RepaintRequested calls. The tests compare it with the number of requests left after
    // coalescing, not with the number of changes made.
    int repaints = 0;
    // Trace numbers in the order TraceDataLoaded fired. Loads are reported at once, even inside a
    // redraw batch.
    std::vector<std::int16_t> loads;
    // Pane numbers passed to PersistenceCleared. A change of pane count or of margins reports 0
    // here, not a pane number.
    std::vector<std::int16_t> cleared;
    void RepaintRequested() override { ++repaints; }
    void TraceDataLoaded(std::int16_t t) override { loads.push_back(t); }
    void PersistenceCleared(std::int16_t p) override { cleared.push_back(p); }
};

// Stands in for the view. After SetHost, the model hands CopyImage and PrintDisplay to it and
// returns what it returns.
struct FakeHost : ChartHost {
    int copies = 0;
    // What CopyImage answers, so a test can make the copy fail. LastCopySucceeded is expected to
    // follow it.
    bool copyResult = true;
    std::string printedTitle;
    // Returned as the print result. The model passes it through unchanged (5 comes back as 5), and
    // 0 means success.
    std::int32_t printResult = 0;
    // Only the title is kept. The numeric arguments are ignored.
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

// A set-up distinct for every trace slot s and key k: trace-wide fields from
// key(s, 1), each dimension d from key(s, d), so that a value landing on the
// wrong trace or dimension shows.
int Key(int slot, int dim) { return slot * 2 + dim; }

// Builds the set-up for one slot from Key. Each field gets a value that differs between slots and
// between fields, so an equality check catches values landing on the wrong trace or dimension.
TraceSetup DistinctSetup(int slot) {
    TraceSetup s;
    const int k = Key(slot, 1);
    s.Axis = static_cast<std::int16_t>(1 + k % 16);
    s.Pane = static_cast<std::int16_t>(1 + k % 4);
    s.Color = static_cast<std::int16_t>(1 + k % 9);
    // Above the 16-bit range, unlike the fields cast to int16, so the field has to keep more than
    // 16 bits to read back equal.
    s.Points = 70000 + k;
    s.Lines = static_cast<std::int16_t>(k % 2);
    // XOffset is always negative and YOffset positive, so a swap of the two shows.
    s.XOffset = -1.25e-3f * (k + 1);
    s.YOffset = 0.1f * (k + 1);
    // Dimension 0 takes Key(slot, 0) = 2·slot and dimension 1 takes Key(slot, 1), the trace-wide
    // key. The two dimensions never share a value.
    for (int d = 0; d < 2; ++d) {
        const int kd = Key(slot, d);
        Dimension& dim = s.Dims[static_cast<std::size_t>(d)];
        // Stays in 0..2, the data kinds SetTrace accepts (3 is refused further down).
        dim.DataKind = static_cast<std::int16_t>(kd % 3);
        dim.FirstSampleValue = -2.5f * (kd + 1);
        dim.SampleInterval = 1e-6f * (kd + 1);
        // The four int16 flags are offset by 100, 200, 300 and 400, so a value moved from one flag
        // to another shows.
        dim.DimensionFormat = static_cast<std::int16_t>(100 + kd);
        dim.DimensionEnabled = static_cast<std::int16_t>(200 + kd);
        dim.DimensionFlagA = static_cast<std::int16_t>(300 + kd);
        dim.DimensionFlagB = static_cast<std::int16_t>(400 + kd);
    }
    return s;
}

// Relies on TraceSetup comparing equal field by field, both dimensions included.
TEST(ChartMembers, EveryTraceKeepsItsOwnSetUpWithBothDimensions) {
    ChartModel m;
    // Write every trace with its own set-up, then read all back.
    for (int s = 0; s < kTraceSlots; ++s) ASSERT_TRUE(m.SetTrace(kAllTraces[s], DistinctSetup(s))) << kAllTraces[s];
    // Reads back only after every trace is written, so a write that lands in another slot
    // overwrites that slot and fails its check.
    for (int s = 0; s < kTraceSlots; ++s) {
        EXPECT_EQ(m.TraceSetupOf(kAllTraces[s]), DistinctSetup(s)) << "trace " << kAllTraces[s];
    }
}

// The designated initialisers must follow AxisSetup's member order: XMin, YMin, XSpan, YSpan.
TEST(ChartMembers, AxesKeepTheirOwnRangesAndRefuseAZeroOrInfiniteSpan) {
    ChartModel m;
    for (int s = 0; s < kTraceSlots; ++s)
        ASSERT_TRUE(m.SetAxis(kAllTraces[s], {.XMin = static_cast<float>(-0.001 * (s + 1)),
                                              .YMin = static_cast<float>(-4 - s),
                                              .XSpan = 0.002f * (s + 1),
                                              .YSpan = static_cast<float>(8.0 + s)}));
    for (int s = 0; s < kTraceSlots; ++s) {
        // AxisAt returns a pointer, dereferenced here without a check because every number in
        // kAllTraces names an axis.
        const Axis& a = *m.AxisAt(kAllTraces[s]);
        EXPECT_EQ(a.XMin, static_cast<float>(-0.001 * (s + 1)));
        EXPECT_EQ(a.YMin, static_cast<float>(-4 - s));
        EXPECT_EQ(a.XSpan, 0.002f * (s + 1));
        EXPECT_EQ(a.YSpan, static_cast<float>(8 + s));
    }
    // A zero or non-finite span is refused and leaves the axis as it was.
    AxisSetup zero = *m.AxisAt(1);
    // Starts from axis 1's current values so that only the span is invalid.
    zero.XSpan = 0.0f;
    EXPECT_FALSE(m.SetAxis(1, zero));
    AxisSetup infinite = *m.AxisAt(1);
    infinite.YSpan = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(m.SetAxis(1, infinite));
    // Axis 1 still holds slot 0's values, XSpan 0.002 and YSpan 8, after both refused writes.
    EXPECT_EQ(m.AxisAt(1)->XSpan, 0.002f);
    EXPECT_EQ(m.AxisAt(1)->YSpan, 8.0f);
}

TEST(ChartMembers, PanePaletteAndDisplayMembersReadBack) {
    ChartModel m;
    // Pane 2 gets -1 and the others 0, so a value read from the wrong pane shows.
    for (int p = 1; p <= 4; ++p) ASSERT_TRUE(m.SetPanePersist(p, static_cast<std::int16_t>(p == 2 ? -1 : 0)));
    for (int p = 1; p <= 4; ++p) EXPECT_EQ(m.PanePersist(p), p == 2 ? -1 : 0) << p;
    for (int e = 1; e <= 9; ++e)
        ASSERT_TRUE(m.SetPaletteEntry(e, {static_cast<ColorWord>(0x010203 * e), static_cast<ColorWord>(0x102030 + e)}));
    for (int e = 1; e <= 9; ++e) {
        EXPECT_EQ(m.PaletteAt(e).Color, static_cast<ColorWord>(0x010203 * e));
        EXPECT_EQ(m.PaletteAt(e).Contrast, static_cast<ColorWord>(0x102030 + e));
    }
    // Each case pairs a setter with a check. All cases run in order on one model, so the pane
    // count of 4 set first is still in place at the end.
    struct DisplayCase {
        const char* name;
        std::function<void(ChartModel&)> write;
        std::function<bool(const ChartModel&)> check;
    };
    // The AxesDisplay case also checks AxesStyle: setting the display to 3 is expected to make
    // both read 3.
    const std::vector<DisplayCase> cases = {
        {"PaneCount", [](ChartModel& x) { x.SetPaneCount(4); }, [](const ChartModel& x) { return x.PaneCount() == 4; }},
        {"DisplayMode", [](ChartModel& x) { x.SetDisplayMode(3); },
         [](const ChartModel& x) { return x.DisplayMode() == 3; }},
        {"FrameVisible", [](ChartModel& x) { x.SetFrameVisible(-1); },
         [](const ChartModel& x) { return x.FrameVisible() == -1; }},
        {"AxesDisplay", [](ChartModel& x) { x.SetAxesDisplay(3); },
         [](const ChartModel& x) { return x.AxesDisplay() == 3 && x.AxesStyle() == 3; }},
        {"GridVisible", [](ChartModel& x) { x.SetGridVisible(0); },
         [](const ChartModel& x) { return x.GridVisible() == 0; }},
        {"PaletteOptionA", [](ChartModel& x) { x.SetPaletteOptionA(7); },
         [](const ChartModel& x) { return x.PaletteOptionA() == 7; }},
        {"PaletteOptionB", [](ChartModel& x) { x.SetPaletteOptionB(8); },
         [](const ChartModel& x) { return x.PaletteOptionB() == 8; }},
        {"InitFlag", [](ChartModel& x) { x.SetInitFlag(true); }, [](const ChartModel& x) { return x.InitFlag(); }},
        {"PointerShape", [](ChartModel& x) { x.SetPointerShape(16); },
         [](const ChartModel& x) { return x.PointerShape() == 16; }},
        {"FocusBorderColor1", [](ChartModel& x) { x.SetFocusBorderColor1(0x00FF00); },
         [](const ChartModel& x) { return x.FocusBorderColor1() == 0x00FF00; }},
        // System-colour words keep all 32 bits.
        {"FocusBorderColor2", [](ChartModel& x) { x.SetFocusBorderColor2(static_cast<std::int32_t>(0x8000000F)); },
         [](const ChartModel& x) { return static_cast<std::uint32_t>(x.FocusBorderColor2()) == 0x8000000Fu; }},
        {"FocusBorderColor3", [](ChartModel& x) { x.SetFocusBorderColor3(0x123456); },
         [](const ChartModel& x) { return x.FocusBorderColor3() == 0x123456; }},
    };
    // Each check runs straight after its own write, before the next case changes anything.
    for (const auto& c : cases) {
        c.write(m);
        EXPECT_TRUE(c.check(m)) << c.name;
    }
    // A pane count other than 1, 2 or 4 is refused.
    EXPECT_FALSE(m.SetPaneCount(3));
    // The refused count leaves the 4 set by the first case.
    EXPECT_EQ(m.PaneCount(), 4);
}

// --- Data loading ---------------------------------------------------------------

TEST(ChartLoad, CopiesTheCallersArraysAtOnce) {
    // SetTracePoints returns the number of points it stored.
    ChartModel m;
    std::vector<float> y = {1, 2, 3, 4};
    EXPECT_EQ(m.SetTracePoints(3, y), 4);
    // The model must hold its own copy of the values: Y is still 1..4 after the caller's buffer is
    // overwritten.
    y.assign(4, -9.0f); // the caller reuses its buffer at once
    const Trace* t = m.TraceAt(3);
    ASSERT_EQ(t->Count, 4);
    EXPECT_EQ(t->Y, (std::vector<float>{1, 2, 3, 4}));
    // Loading data is what makes a trace visible.
    EXPECT_TRUE(t->Visible);

    // X-Y trace: Y values first, X values second.
    TraceSetup xy = m.TraceSetupOf(98);
    // With dimension 0 of kind 0, the second array supplies X.
    xy.Dims[0].DataKind = 0;
    ASSERT_TRUE(m.SetTrace(98, xy));
    std::vector<float> xs = {10, 20, 30}, ys = {-1, -2, -3};
    EXPECT_EQ(m.SetTracePoints(98, ys, xs), 3);
    // Changing the caller's arrays after the call must not reach the trace.
    xs[0] = 99;
    ys[0] = 99;
    EXPECT_EQ(m.TraceAt(98)->X, (std::vector<float>{10, 20, 30}));
    EXPECT_EQ(m.TraceAt(98)->Y, (std::vector<float>{-1, -2, -3}));
}

TEST(ChartLoad, TheCountLoadedIsWhatTheArraysHold) {
    struct Case {
        std::size_t ySize, xSize;
        bool interleaved;
        std::int32_t loaded;
    };
    // The shorter array bounds the count: 6 Y and 4 X give 4. Interleaved pairs take
    // floor(size/2): 5 values give 2 points.
    const Case cases[] = {
        {4, 0, false, 4},
        {6, 4, false, 4}, // X shorter than Y
        {5, 0, true, 2},  // pairs: five values hold two points
        {4, 0, true, 2},
    };
    for (const auto& c : cases) {
        ChartModel m;
        TraceSetup s = m.TraceSetupOf(7);
        // Kind 1 on the Y dimension makes the array hold pairs. Kind 0 on X takes X from the
        // second array. With neither, X is generated.
        if (c.interleaved)
            s.Dims[1].DataKind = 1;
        else if (c.xSize)
            s.Dims[0].DataKind = 0;
        ASSERT_TRUE(m.SetTrace(7, s));
        // Only the sizes matter, so constant values are enough.
        std::vector<float> y(c.ySize, 1.0f), x(c.xSize, 2.0f);
        EXPECT_EQ(m.SetTracePoints(7, y, x), c.loaded) << c.ySize << " " << c.xSize;
        const Trace* t = m.TraceAt(7);
        EXPECT_EQ(t->Count, c.loaded);
        // An interleaved trace keeps both values of each pair in Y. The 5-value case keeps 4
        // values for its 2 points.
        EXPECT_EQ(t->Y.size(), static_cast<std::size_t>(c.interleaved ? 2 * c.loaded : c.loaded));
    }
    ChartModel m;
    // Generated Y values are still bounded by the array given.
    TraceSetup generated = m.TraceSetupOf(8);
    // Kind 2 on Y. An empty array still loads 0 points.
    generated.Dims[1].DataKind = 2;
    ASSERT_TRUE(m.SetTrace(8, generated));
    EXPECT_EQ(m.SetTracePoints(8, {}), 0);
    const float one[] = {1};
    // 0 and 17 are not trace numbers, and the load answers -1 for them instead of a count.
    EXPECT_EQ(m.SetTracePoints(0, one), -1);
    EXPECT_EQ(m.SetTracePoints(17, one), -1);
}

// --- Verbs and visibility --------------------------------------------------------

TEST(ChartVerbs, HideHighlightAndRedrawKeepData) {
    ChartModel m;
    const float y[] = {0, 1};
    // RedrawTrace succeeds on a trace with no data but does not make it visible.
    ASSERT_TRUE(m.RedrawTrace(2));
    EXPECT_FALSE(m.TraceAt(2)->Visible) << "set-up alone shows nothing";
    // Only a load shows the trace.
    m.SetTracePoints(2, y);
    EXPECT_TRUE(m.TraceAt(2)->Visible);
    ASSERT_TRUE(m.HighlightTrace(2, true));
    EXPECT_TRUE(m.TraceAt(2)->Highlighted);
    ASSERT_TRUE(m.HighlightTrace(2, false));
    EXPECT_FALSE(m.TraceAt(2)->Highlighted);
    ASSERT_TRUE(m.HideTrace(2));
    EXPECT_FALSE(m.TraceAt(2)->Visible);
    // A later redraw does not bring an erased trace back.
    m.RedrawTrace(2);
    EXPECT_FALSE(m.TraceAt(2)->Visible);
    EXPECT_EQ(m.TraceAt(2)->Count, 2);
    // Each acts on its own trace only.
    m.SetTracePoints(4, y);
    m.HideTrace(2);
    EXPECT_TRUE(m.TraceAt(4)->Visible);
}

TEST(ChartVerbs, CopyAndPrintGoThroughTheHost) {
    ChartModel m;
    // With no host set, a copy fails and PrintDisplay returns non-zero.
    EXPECT_FALSE(m.CopyImage());
    EXPECT_FALSE(m.LastCopySucceeded());
    EXPECT_NE(m.PrintDisplay(0, 1, 1, 0, 0, "Zembra"), 0) << "no view: a failure, never success";

    FakeHost host;
    // From here on, copy and print go to the fake host.
    m.SetHost(&host);
    EXPECT_TRUE(m.CopyImage());
    EXPECT_EQ(host.copies, 1);
    EXPECT_TRUE(m.LastCopySucceeded());
    // A failing host copy gives false, and LastCopySucceeded follows it.
    host.copyResult = false;
    EXPECT_FALSE(m.CopyImage());
    EXPECT_FALSE(m.LastCopySucceeded());
    // The title reaches the host unchanged, and the host's 0 comes back as the result.
    EXPECT_EQ(m.PrintDisplay(0, 1, 1, 0, 0, "Zembra"), 0);
    EXPECT_EQ(host.printedTitle, "Zembra");
    host.printResult = 5;
    EXPECT_EQ(m.PrintDisplay(0, 1, 1, 0, 0, "Zembra"), 5);
}

// Counts repaint requests during and after a SuspendRedraw/ResumeRedraw batch.
TEST(ChartRepaint, NothingBetweenSuspendAndResumeThenOne) {
    ChartModel m;
    Recorder r;
    m.AddObserver(&r);
    const float y[] = {0, 1, 2};
    m.SuspendRedraw();
    EXPECT_TRUE(m.RedrawSuspended());
    // Twelve trace changes over four traces, each of which would ask for a repaint outside a
    // batch.
    for (std::int16_t t : {1, 2, 3, 13}) {
        m.SetTracePoints(t, y);
        m.HighlightTrace(t, true);
        m.RedrawTrace(t);
    }
    // Display changes inside the batch are held back too.
    m.SetGridVisible(0);
    m.Redraw();
    m.SetPaneCount(2);
    // No repaint is requested inside the batch, but each of the four loads is still reported at
    // once.
    EXPECT_EQ(r.repaints, 0);
    EXPECT_EQ(r.loads.size(), 4u) << "loads are still seen at once (persistence)";
    // Resuming sends exactly one request for everything changed in the batch.
    m.ResumeRedraw();
    EXPECT_FALSE(m.RedrawSuspended());
    EXPECT_EQ(r.repaints, 1);

    // Outside a batch, changes before the view has drawn also make one request.
    m.RepaintDone();
    m.SetTracePoints(1, y);
    m.SetTracePoints(2, y);
    m.Redraw();
    EXPECT_EQ(r.repaints, 2);
    m.RepaintDone();
    // After the next RepaintDone, a single Redraw asks again, taking the count to 3.
    m.Redraw();
    EXPECT_EQ(r.repaints, 3);
    m.RemoveObserver(&r);
}

TEST(ChartRepaint, PersistenceIsClearedWhenSwitchedOffOrPaneCountChanges) {
    ChartModel m;
    Recorder r;
    m.AddObserver(&r);
    // Switching persistence on, and setting it on again, clears nothing.
    m.SetPanePersist(2, 1);
    m.SetPanePersist(2, 1);
    EXPECT_TRUE(r.cleared.empty());
    // Switching pane 2 off reports 2. The first SetPaneCount(4) is a change and reports 0, so the
    // default count is not 4.
    m.SetPanePersist(2, 0);
    m.SetPaneCount(4);
    m.SetPaneCount(4); // no change, nothing cleared
    EXPECT_EQ(r.cleared, (std::vector<std::int16_t>{2, 0}));
    m.RemoveObserver(&r);
}

// --- Point conversion --------------------------------------------------------------

class PointConversion : public ::testing::TestWithParam<int> {};

TEST_P(PointConversion, EdgesAndCentreOfEveryPane) {
    // The parameter runs over 1, 2 and 4 panes, the counts SetPaneCount accepts.
    const int panes = GetParam();
    ChartModel m;
    m.SetSize(1000, 800);
    m.SetPaneCount(static_cast<std::int16_t>(panes));
    // X runs from -2 to 2 and Y from -0.5 to 1.5: the plot's top-left is (-2, 1.5), its
    // bottom-right (2, -0.5) and its centre (0, 0.5).
    ASSERT_TRUE(m.SetAxis(6, {.XMin = -2.0f, .YMin = -0.5f, .XSpan = 4.0f, .YSpan = 2.0f}));
    // Trace offsets play no part.
    TraceSetup shifted = m.TraceSetupOf(6);
    shifted.XOffset = 100.0f;
    shifted.YOffset = -50.0f;
    ASSERT_TRUE(m.SetTrace(6, shifted));
    // Each pane is an equal horizontal band. With 2 panes the band is 400 high, and pane 2's plot
    // runs from 400 + kPlotMarginY to 800 - kPlotMarginY.
    const double band = 800.0 / panes;
    for (int pane = 1; pane <= panes; ++pane) {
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
            // Pixel coordinates are truncated to whole numbers before conversion.
            const ValuePoint v = m.ValueAtPoint(6, static_cast<std::int16_t>(pane), static_cast<std::int32_t>(p.x),
                                                static_cast<std::int32_t>(p.y));
            // Coordinates are whole units; allow for the rounding of y.
            EXPECT_NEAR(v.X, p.wantX, 1e-4) << "pane " << pane << "/" << panes;
            // The tolerance is one pixel's worth of Y value: YSpan 2 divided by the plot's height.
            EXPECT_NEAR(v.Y, p.wantY, 2.0 / (band - 2 * kPlotMarginY)) << "pane " << pane << "/" << panes;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PaneCounts, PointConversion, ::testing::Values(1, 2, 4));

// PaneAt(y, panes, height) splits the height into equal bands from the top. With 4 panes of 800
// the bands are 200 high: 199 is in pane 1 and 200 in pane 2. Values beyond either end clamp to
// the first or last pane.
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
    // Fills the chart so that a flat data trace, a cursor and a marker all cross (500, 400) of
    // pane 1.
    void SetUp() override {
        m.SetSize(1000, 800);
        // Traces 1 and 2 use X 0..10 and Y -1..1, so a level of 0 sits halfway down the pane.
        ASSERT_TRUE(m.SetAxis(1, {.XMin = 0, .YMin = -1, .XSpan = 10, .YSpan = 2}));
        ASSERT_TRUE(m.SetAxis(2, {.XMin = 0, .YMin = -1, .XSpan = 10, .YSpan = 2}));
        // The two-point lines are placed on axis 13.
        ASSERT_TRUE(m.SetAxis(13, {.XSpan = 1, .YSpan = 1}));
        LoadFlat(1, 0.0f);
        LoadFlat(2, 0.0f);
        LoadVertical(14, 0.5f);
        LoadVertical(10, 0.5f);
    }
    // Puts trace t on the axis of the same number and loads 11 equal values.
    void LoadFlat(std::int16_t t, float level) {
        std::vector<float> y(11, level);
        TraceSetup s = m.TraceSetupOf(t);
        s.Axis = t;
        ASSERT_TRUE(m.SetTrace(t, s));
        m.SetTracePoints(t, y);
    }
    void LoadVertical(std::int16_t t, float at) {
        TraceSetup s = m.TraceSetupOf(t);
        s.Axis = 13;
        // Kind 1 on both dimensions makes the array hold interleaved (x, y) pairs.
        s.Dims[0].DataKind = s.Dims[1].DataKind = 1;
        ASSERT_TRUE(m.SetTrace(t, s));
        // Y from -20 to 20 runs far beyond the axis, so the line crosses the whole pane upright at
        // x = at.
        const float pts[] = {at, -20.0f, at, 20.0f};
        m.SetTracePoints(t, pts);
    }
    void Hide(std::int16_t t) { m.HideTrace(t); }
    ChartModel m;
};

// All four traces cross the point. The order in which they are hidden shows the priority: marker
// 10, then cursor 14, then data trace 2 over data trace 1.
TEST_F(HitTestFixture, MarkersThenCursorsThenDataTracesTopmostFirst) {
    const double x = 500, y = 400;
    EXPECT_EQ(m.HitTest(x, y), 10);
    Hide(10);
    EXPECT_EQ(m.HitTest(x, y), 14);
    Hide(14);
    EXPECT_EQ(m.HitTest(x, y), 2) << "trace 2 is drawn over trace 1";
    Hide(2);
    EXPECT_EQ(m.HitTest(x, y), 1);
    // kHitTolerance + 2 pixels below the line is a miss.
    EXPECT_EQ(m.HitTest(x, y + kHitTolerance + 2), 0) << "beyond the tolerance";
    // 200 pixels along the line and 2 below it still hits trace 1, within the tolerance.
    EXPECT_EQ(m.HitTest(x + 200, y + 2), 1) << "along the line, within the tolerance";
}

TEST_F(HitTestFixture, OnlyTracesOfThePaneUnderThePointer) {
    // With two panes, pane 1 is the top band and pane 2 the bottom band.
    m.SetPaneCount(2);
    // Pane 1 is now the top band; move trace 1 to pane 2 and look at its line there.
    TraceSetup moved = m.TraceSetupOf(1);
    moved.Pane = 2;
    ASSERT_TRUE(m.SetTrace(1, moved));
    Hide(2);
    Hide(10);
    Hide(14);
    // The middle of pane 2's plot is where trace 1's level of 0 lies.
    const PlotRect r2 = PanePlotRect(2, 2, 1000, 800);
    const double y2 = r2.top + r2.height / 2;
    EXPECT_EQ(m.HitTest(300, y2), 1);
    const PlotRect r1 = PanePlotRect(1, 2, 1000, 800);
    // The same height in pane 1's plot misses, because trace 1 now belongs to pane 2.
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
    // Builds a handler per event name that logs the button, the shift state and the trace under
    // the pointer.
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

    // The press at (500, 400) names marker 10. The move and release at (700, 300) are over no
    // trace. A Click follows the left Up even away from the press point. A double press gives
    // DblClick with no Down. The right button gives no Click.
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

// Swapping the handlers from inside a running handler must work: the release after it reaches the
// new PlotClick.
TEST(ChartEventsSafety, AHandlerMayReplaceTheHandlers) {
    ChartModel m;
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
    ChartModel m;
    EXPECT_EQ(m.PlotMarginX(), kPlotMarginX);
    EXPECT_EQ(m.PlotMarginY(), kPlotMarginY);
    // At 200 by 100 with two panes, each band is 50 high.
    m.SetSize(200, 100);
    m.SetPaneCount(2);
    struct Case {
        double mx, my;
        int pane;
        PlotRect want;
    };
    // With margins 20 and 5, pane 2's plot is left 20, top 50 + 5 = 55, width 200 - 40 = 160,
    // height 50 - 10 = 40. Margins 150 and 40 give negative sizes, which are raised to 1.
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
    ASSERT_TRUE(m.SetAxis(1, {.XMin = 0, .YMin = -1, .XSpan = 10, .YSpan = 2}));
    const ValuePoint corner = m.ValueAtPoint(1, 2, 0, 100);
    EXPECT_FLOAT_EQ(corner.X, 0.0f);
    EXPECT_FLOAT_EQ(corner.Y, -1.0f);
    const ValuePoint opposite = m.ValueAtPoint(1, 2, 200, 50);
    EXPECT_FLOAT_EQ(opposite.X, 10.0f);
    EXPECT_FLOAT_EQ(opposite.Y, 1.0f);
    // Trace 1 is put on axis 1 in pane 2 so that PointOnScreen can be checked against this axis.
    TraceSetup s = m.TraceSetupOf(1);
    s.Axis = 1;
    s.Pane = 2;
    ASSERT_TRUE(m.SetTrace(1, s));
    const float y[] = {1.0f, 0.0f, -1.0f};
    m.SetTracePoints(1, y); // X generated: 0, 1, 2
    double sx = 0, sy = 0;
    // Point 1 is (1, 0): x = 1/10 · 200 = 20, and y = 50 + 50/2 = 75, the middle of pane 2.
    ASSERT_TRUE(m.PointOnScreen(*m.TraceAt(1), 1, 200, 100, sx, sy));
    EXPECT_DOUBLE_EQ(sx, 20.0);
    EXPECT_DOUBLE_EQ(sy, 75.0);
    // The hit test uses the same margins, so that pixel finds trace 1.
    EXPECT_EQ(m.HitTest(20, 75), 1);
}

TEST(PlotMargins, AChangeRedrawsAndClearsPersistence) {
    ChartModel m;
    struct Watcher : ChartObserver {
        int repaints = 0;
        std::vector<std::int16_t> cleared;
        void RepaintRequested() override { ++repaints; }
        void PersistenceCleared(std::int16_t pane) override { cleared.push_back(pane); }
    } w;
    m.AddObserver(&w);
    // Setting the values already held is no change: no repaint and no clearing.
    ASSERT_TRUE(m.SetPlotMargins(kPlotMarginX, kPlotMarginY)); // the same: nothing
    EXPECT_EQ(w.repaints, 0);
    EXPECT_TRUE(w.cleared.empty());
    // A real change gives one repaint and reports 0, as a pane-count change does.
    ASSERT_TRUE(m.SetPlotMargins(0, 0));
    EXPECT_EQ(w.repaints, 1);
    EXPECT_EQ(w.cleared, (std::vector<std::int16_t>{0}));
    m.RemoveObserver(&w);
}

// Extra handlers run after the main ones and survive SetEvents; one removed
// while an event is being delivered gets nothing more.
TEST(ChartEventTaps, RunAfterTheMainHandlersAndSurviveSetEvents) {
    ChartModel m;
    std::vector<std::string> log;
    ChartEvents main;
    main.GotFocus = [&] { log.push_back("main"); };
    m.SetEvents(main);
    ChartEvents a, b;
    a.GotFocus = [&] { log.push_back("a"); };
    b.GotFocus = [&] { log.push_back("b"); };
    // Each tap gets its own id for later removal.
    const EventTapId ta = m.AddEventTap(a);
    EventTapId tb = 0;
    // Assigned before AddEventTap(b), so the added handlers include b-lost.
    b.LostFocus = [&] { log.push_back("b-lost"); };
    tb = m.AddEventTap(b);
    EXPECT_NE(ta, tb);
    // The main handler runs first, then the taps in the order they were added.
    m.FocusIn();
    EXPECT_EQ(log, (std::vector<std::string>{"main", "a", "b"}));

    log.clear();
    ChartEvents replaced;
    // The new main LostFocus removes tap b while LostFocus is being delivered, so b-lost is never
    // logged.
    replaced.LostFocus = [&] {
        log.push_back("main-lost");
        m.RemoveEventTap(tb); // b is not called for this event any more
    };
    // SetEvents replaces only the main handlers. Tap a survives and answers the next FocusIn
    // alone, since the new main set has no GotFocus and b is gone.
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
    // Registers itself on construction and deregisters on destruction. It calls RepaintDone at
    // once so that each later change can ask for a repaint of its own rather than being coalesced.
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
    // Starts from trace 3's current set-up, changed only in values SetTrace accepts.
    TraceSetup good = m.TraceSetupOf(3);
    good.Pane = 2;
    good.Color = 4;
    good.XOffset = 0.5f;
    ASSERT_TRUE(m.SetTrace(3, good));
    struct Case {
        const char* what;
        std::function<void(TraceSetup&)> spoil;
    };
    // Each case puts exactly one field outside its range.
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
        // A valid change made next to the bad one. The set-up must read back as good, so a refused
        // SetTrace applies none of its fields.
        bad.Lines = 0; // a valid change that must not get through beside the bad one
        c.spoil(bad);
        EXPECT_FALSE(m.SetTrace(3, bad)) << c.what;
        EXPECT_EQ(m.TraceSetupOf(3), good) << c.what;
    }
    EXPECT_FALSE(m.SetTrace(17, good));
    // Positional order is XMin, YMin, XSpan, YSpan, so the zero is XSpan. Axis 2 keeps its default
    // AxisSetup.
    EXPECT_FALSE(m.SetAxis(2, {0.0f, 0.0f, 0.0f, 1.0f})) << "a zero span";
    EXPECT_EQ(*m.AxisAt(2), AxisSetup{});

    const float y[] = {1, 2, 3};
    RepaintCount repaints(m);
    ASSERT_EQ(m.SetTracePoints(3, y), 3);
    // The repaint count after the load is taken as the baseline, so only requests from the set-ups
    // below are counted.
    const int afterLoad = repaints.n;
    // An identical set-up causes no repaint. A changed colour on a shown trace causes one.
    EXPECT_TRUE(m.SetTrace(3, good));
    EXPECT_EQ(repaints.n, afterLoad) << "the same set-up again draws nothing";
    good.Color = 5;
    EXPECT_TRUE(m.SetTrace(3, good));
    EXPECT_EQ(repaints.n, afterLoad + 1);
    // Hiding keeps the three points loaded.
    EXPECT_TRUE(m.HideTrace(3));
    EXPECT_FALSE(m.TraceAt(3)->Visible);
    EXPECT_EQ(m.TraceAt(3)->Count, 3) << "hidden, its points kept";
}

TEST(ChartValues, ACursorIsTwoInterleavedPointsOnItsAxisWithoutOffsets) {
    ChartModel m;
    // A non-zero X offset is set first, so that SetCursor can be seen to reset it.
    TraceSetup before = m.TraceSetupOf(14);
    before.XOffset = 3.0f;
    ASSERT_TRUE(m.SetTrace(14, before));
    // The fields are Axis 13, Pane 2 and Color 6. The cursor also gets kind 1 on both dimensions
    // and a zero X offset.
    ASSERT_TRUE(m.SetCursor(14, {13, 2, 6}));
    const Trace& t = *m.TraceAt(14);
    EXPECT_EQ(t.Axis, 13);
    EXPECT_EQ(t.Pane, 2);
    EXPECT_EQ(t.Color, 6);
    EXPECT_EQ(t.XOffset, 0.0f);
    EXPECT_EQ(t.Dims[0].DataKind, 1);
    EXPECT_EQ(t.Dims[1].DataKind, 1);
    // Five interleaved values make 2 points. The odd value left over is dropped.
    const float line[] = {0.25f, 0.0f, 0.25f, 1.0f, 9.0f}; // an odd value left over is not a point
    EXPECT_EQ(m.SetTracePoints(14, line), 2);
    // Trace 8 cannot be a cursor, and a cursor in pane 5 is refused.
    EXPECT_FALSE(m.SetCursor(8, {13, 1, 9})) << "a data trace is no cursor";
    EXPECT_FALSE(m.SetCursor(15, {13, 5, 9}));
}
