// Rendering and widget tests of the chart on Qt's offscreen platform: pixels
// of traces, grid, highlight, min/max reduction, persistence, X-Y traces,
// cursors; printing to PDF through the desktop's print service, the image
// copy, mouse events and coalescing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "zembra/chart/chart_view.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/platform/clipboard.h"
#include "zembra/testsupport/temp_home.h"

using namespace zembra::chart;

namespace {

// One application for the whole program, made before the first test and
// destroyed after the last, while Qt's own globals still exist.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { App(); }
    void TearDown() override {
        delete s_app;
        s_app = nullptr;
    }
    static QApplication& App() {
        static int argc = 1;
        static char name[] = "chart_view_tests";
        static char* argv[] = {name, nullptr};
        if (!s_app) s_app = new QApplication(argc, argv);
        return *s_app;
    }

private:
    static inline QApplication* s_app = nullptr;
};
[[maybe_unused]] ::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QApplication& App() { return QtEnvironment::App(); }

QRgb Rgb(ColorWord w) { return ToQColor(w).rgb() | 0xFF000000u; }

// Trace n's set-up as edit changes it, taken whole.
template <class F>
void EditTrace(ChartModel& m, std::int16_t n, F edit) {
    TraceSetup s = m.TraceSetupOf(n);
    edit(s);
    ASSERT_TRUE(m.SetTrace(n, s)) << "trace " << n;
}

// Palette entry `entry` in colour, its contrast colour kept.
void SetColour(ChartModel& m, int entry, ColorWord colour) {
    ASSERT_TRUE(m.SetPaletteEntry(entry, {colour, m.PaletteAt(entry).Contrast}));
}

constexpr ColorWord kRed = 0x0000FF, kGreen = 0x00FF00, kYellow = 0x00FFFF, kCyan = 0xFFFF00, kBlue = 0xFF0000;

// A model and renderer of a fixed size, with helpers to set traces up as the
// program does.
class RenderFixture : public ::testing::Test {
protected:
    static constexpr int kW = 400, kH = 320;
    void SetUp() override {
        App();
        m.SetSize(kW, kH);
        r.SetTargetSize(kW, kH);
        m.SetAxesDisplay(3);
        m.SetFrameVisible(0);
        m.SetGridVisible(0);
        ASSERT_TRUE(m.SetAxis(13, {.XSpan = 1, .YSpan = 1}));
    }
    // Data trace n on its own axis: X 0..xSpan from generated samples, Y -1..1.
    void SetupTrace(std::int16_t n, std::int16_t pane, std::int16_t entry, double xSpan = 100) {
        EditTrace(m, n, [&](TraceSetup& s) {
            s.Axis = n;
            s.Pane = pane;
            s.Color = entry;
        });
        ASSERT_TRUE(m.SetAxis(n, {.XMin = 0, .YMin = -1, .XSpan = static_cast<float>(xSpan), .YSpan = 2}));
        m.RedrawTrace(n);
    }
    void LoadLevel(std::int16_t n, float level, int count = 101) {
        std::vector<float> y(static_cast<std::size_t>(count), level);
        m.SetTracePoints(n, y);
    }
    // A two-point trace on axis 13 (cursor or marker).
    void SetupLine(std::int16_t n, std::int16_t pane, std::int16_t entry, float x0, float y0, float x1, float y1) {
        ASSERT_TRUE(m.SetCursor(n, {.Axis = 13, .Pane = pane, .Color = entry}));
        const float pts[] = {x0, y0, x1, y1};
        m.SetTracePoints(n, pts);
    }
    // The pixel row of value v on an axis -1..1 in a pane.
    int RowOf(double v, int pane) const {
        const PlotRect pr = PanePlotRect(pane, m.PaneCount(), kW, kH);
        return static_cast<int>(std::lround(pr.bottom() - (v + 1) / 2 * pr.height));
    }
    int CountColour(const QImage& img, QRect area, ColorWord c) const {
        int n = 0;
        const QRgb want = Rgb(c);
        area = area.intersected(img.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if ((img.pixel(x, y) | 0xFF000000u) == want) ++n;
        return n;
    }
    QRect PaneArea(int pane) const {
        const PlotRect pr = PanePlotRect(pane, m.PaneCount(), kW, kH);
        return QRect(static_cast<int>(pr.left), static_cast<int>(pr.top), static_cast<int>(pr.width),
                     static_cast<int>(pr.height));
    }

    ChartModel m;
    ChartRenderer r{m};
};

TEST_F(RenderFixture, TraceIsDrawnInItsColourOnItsPaneOnly) {
    m.SetPaneCount(2);
    SetColour(m, 2, kRed);
    SetupTrace(1, 2, 2);
    LoadLevel(1, 0.0f);
    const QImage img = r.RenderImage();
    const int row = RowOf(0.0, 2);
    const QRect p2 = PaneArea(2);
    EXPECT_GE(CountColour(img, QRect(p2.left(), row - 1, p2.width(), 3), kRed), p2.width() - 2);
    EXPECT_EQ(CountColour(img, PaneArea(1), kRed), 0);
    // Moved to pane 1, it leaves pane 2.
    EditTrace(m, 1, [](TraceSetup& s) { s.Pane = 1; });
    m.RedrawTrace(1);
    const QImage moved = r.RenderImage();
    EXPECT_EQ(CountColour(moved, PaneArea(2), kRed), 0);
    EXPECT_GT(CountColour(moved, PaneArea(1), kRed), PaneArea(1).width() / 2);
    // Hidden, it is gone.
    m.HideTrace(1);
    EXPECT_EQ(CountColour(r.RenderImage(), QRect(0, 0, kW, kH), kRed), 0);
}

TEST_F(RenderFixture, GridHasTenByEightOverPaneCountDivisions) {
    m.SetGridVisible(1);
    const QRgb grid = Rgb(kGridColor);
    for (int panes : {1, 2, 4}) {
        m.SetPaneCount(static_cast<std::int16_t>(panes));
        const QImage img = r.RenderImage();
        for (int pane = 1; pane <= panes; ++pane) {
            const QRect a = PaneArea(pane);
            // Along a row between horizontal lines: the vertical lines.
            int vertical = 0;
            const int y = a.top() + 2;
            for (int x = a.left() + 1; x < a.right(); ++x)
                if (img.pixel(x, y) == grid) ++vertical;
            // Down a column between vertical lines: the horizontal lines.
            int horizontal = 0;
            const int x = a.left() + a.width() / 20;
            for (int yy = a.top() + 1; yy < a.bottom(); ++yy)
                if (img.pixel(x, yy) == grid) ++horizontal;
            EXPECT_EQ(vertical, 9) << panes << " panes, pane " << pane;
            EXPECT_EQ(horizontal, 8 / panes - 1) << panes << " panes, pane " << pane;
        }
    }
    m.SetGridVisible(0);
    EXPECT_EQ(CountColour(r.RenderImage(), QRect(0, 0, kW, kH), kGridColor), 0);
}

TEST_F(RenderFixture, HighlightedTraceUsesTheContrastColour) {
    ASSERT_TRUE(m.SetPaletteEntry(3, {kGreen, kYellow}));
    SetupTrace(4, 1, 3);
    LoadLevel(4, 0.25f);
    const QRect all(0, 0, kW, kH);
    const QImage plain = r.RenderImage();
    EXPECT_GT(CountColour(plain, all, kGreen), 100);
    EXPECT_EQ(CountColour(plain, all, kYellow), 0);
    m.HighlightTrace(4, true);
    const QImage lit = r.RenderImage();
    EXPECT_EQ(CountColour(lit, all, kGreen), 0);
    EXPECT_EQ(CountColour(lit, all, kYellow), CountColour(plain, all, kGreen));
    m.HighlightTrace(4, false);
    EXPECT_EQ(CountColour(r.RenderImage(), all, kYellow), 0);
}

TEST_F(RenderFixture, ReducedSquareWaveShowsBothLevelsInEveryColumn) {
    constexpr int kN = 16000;
    SetColour(m, 7, kCyan);
    SetupTrace(1, 1, 7, kN);
    std::vector<float> y(kN);
    for (int i = 0; i < kN; ++i) y[static_cast<std::size_t>(i)] = (i / 2) % 2 ? -0.8f : 0.8f; // period 4 samples
    m.SetTracePoints(1, y);
    const QImage img = r.RenderImage();
    const QRect a = PaneArea(1);
    const int hi = RowOf(0.8, 1), lo = RowOf(-0.8, 1);
    const QRgb cyan = Rgb(kCyan);
    int columnsWithBoth = 0;
    for (int x = a.left() + 1; x < a.right(); ++x)
        if (img.pixel(x, hi) == cyan && img.pixel(x, lo) == cyan && img.pixel(x, (hi + lo) / 2) == cyan)
            ++columnsWithBoth;
    EXPECT_EQ(columnsWithBoth, a.width() - 2);

    // The reduction is cached until data, axis, offsets or size change.
    const auto before = r.ReductionCount();
    r.RenderImage();
    EXPECT_EQ(r.ReductionCount(), before);
    EditTrace(m, 1, [](TraceSetup& s) { s.YOffset = 0.1f; });
    r.RenderImage();
    EXPECT_EQ(r.ReductionCount(), before + 1);
    AxisSetup half = *m.AxisAt(1);
    half.XSpan = kN / 2.0f;
    ASSERT_TRUE(m.SetAxis(1, half));
    r.RenderImage();
    EXPECT_EQ(r.ReductionCount(), before + 2);
    m.SetTracePoints(1, y);
    r.RenderImage();
    EXPECT_EQ(r.ReductionCount(), before + 3);
}

TEST_F(RenderFixture, SparseTraceIsAPlainPolyline) {
    // Five samples across the plot: a sloped line, so every column between
    // has exactly the interpolated row (no columns of min/max).
    SetColour(m, 2, kRed);
    SetupTrace(2, 1, 2, 4);
    const float y[] = {-1, -0.5f, 0, 0.5f, 1};
    m.SetTracePoints(2, y);
    const QImage img = r.RenderImage();
    const QRect a = PaneArea(1);
    const int x = a.left() + a.width() / 4; // sample 1, value -0.5
    EXPECT_EQ(img.pixel(x, RowOf(-0.5, 1)), Rgb(kRed));
    int redInColumn = CountColour(img, QRect(x, a.top(), 1, a.height()), kRed);
    EXPECT_LE(redInColumn, 3);
}

TEST_F(RenderFixture, PersistenceKeepsEveryLoadUntilSwitchedOff) {
    SetColour(m, 5, kBlue);
    SetupTrace(3, 1, 5);
    m.SetPanePersist(1, 1);
    // Two loads inside one redraw batch: both are kept although no paint ran between.
    m.SuspendRedraw();
    LoadLevel(3, 0.5f);
    LoadLevel(3, -0.5f);
    m.ResumeRedraw();
    const QRect a = PaneArea(1);
    const QImage img = r.RenderImage();
    EXPECT_GT(CountColour(img, QRect(a.left(), RowOf(0.5, 1), a.width(), 1), kBlue), a.width() - 4);
    EXPECT_GT(CountColour(img, QRect(a.left(), RowOf(-0.5, 1), a.width(), 1), kBlue), a.width() - 4);
    m.SetPanePersist(1, 0);
    const QImage off = r.RenderImage();
    EXPECT_EQ(CountColour(off, QRect(a.left(), RowOf(0.5, 1), a.width(), 1), kBlue), 0);
    EXPECT_GT(CountColour(off, QRect(a.left(), RowOf(-0.5, 1), a.width(), 1), kBlue), a.width() - 4);
    // On again, then the pane count changes: the layer is emptied.
    m.SetPanePersist(1, 1);
    LoadLevel(3, 0.5f);
    m.SetPaneCount(2);
    m.SetPaneCount(1);
    LoadLevel(3, -0.5f);
    const QImage after = r.RenderImage();
    EXPECT_EQ(CountColour(after, QRect(a.left(), RowOf(0.5, 1), a.width(), 1), kBlue), 0);
}

TEST_F(RenderFixture, XYTraceAndCursorsOnTheirAxes) {
    SetColour(m, 7, kCyan);
    SetColour(m, 9, kBlue);
    // X-Y: both coordinates from data, a diagonal from (-1,-1) to (1,1).
    EditTrace(m, 98, [](TraceSetup& s) {
        s.Axis = 98;
        s.Color = 7;
        s.Dims[0].DataKind = s.Dims[1].DataKind = 0;
    });
    ASSERT_TRUE(m.SetAxis(98, {.XMin = -1, .YMin = -1, .XSpan = 2, .YSpan = 2}));
    std::vector<float> xs(200), ys(200);
    for (int i = 0; i < 200; ++i)
        xs[static_cast<std::size_t>(i)] = ys[static_cast<std::size_t>(i)] = -1 + 2.0f * i / 199;
    m.SetTracePoints(98, ys, xs);
    // A time cursor at 0.25 and a voltage cursor at 0.75 of axis 13.
    SetupLine(13, 1, 9, 0.25f, -20, 0.25f, 20);
    SetupLine(15, 1, 9, 0, 0.75f, 1, 0.75f);
    const QImage img = r.RenderImage();
    const PlotRect pr = PanePlotRect(1, 1, kW, kH);
    const int cx = static_cast<int>(std::lround(pr.left + 0.5 * pr.width));
    const int cy = static_cast<int>(std::lround(pr.bottom() - 0.5 * pr.height));
    EXPECT_GT(CountColour(img, QRect(cx - 1, cy - 1, 3, 3), kCyan), 0) << "diagonal through the centre";
    const int qx = static_cast<int>(std::lround(pr.left + 0.25 * pr.width));
    const int qy = static_cast<int>(std::lround(pr.bottom() - 0.25 * pr.height));
    EXPECT_GT(CountColour(img, QRect(qx - 1, qy - 1, 3, 3), kCyan), 0);
    const QRect a = PaneArea(1);
    EXPECT_GE(CountColour(img, QRect(qx - 1, a.top(), 3, a.height()), kBlue), a.height() - 2) << "time cursor";
    const int vy = static_cast<int>(std::lround(pr.bottom() - 0.75 * pr.height));
    EXPECT_GE(CountColour(img, QRect(a.left(), vy - 1, a.width(), 3), kBlue), a.width() - 2) << "voltage cursor";
    // Nothing is drawn outside the plot rectangle.
    EXPECT_EQ(CountColour(img, QRect(0, 0, kW, static_cast<int>(pr.top) - 1), kBlue), 0);
}

TEST_F(RenderFixture, FocusBorderColoursIncludingSystemColours) {
    m.SetFocusBorderColor1(static_cast<std::int32_t>(kGreen));
    m.SetFocusBorderColor2(static_cast<std::int32_t>(0x8000000F));
    m.SetFocusBorderColor3(static_cast<std::int32_t>(kRed));
    const QImage img = r.RenderImage();
    EXPECT_EQ(img.pixel(0, kH / 2), Rgb(kGreen));
    EXPECT_EQ(img.pixel(1, kH / 2), QApplication::palette().color(QPalette::Button).rgb());
    EXPECT_EQ(img.pixel(kW - 3, kH / 2), Rgb(kRed));
}

// --- Min/max runs and repaints into the same image ------------------------------

// The runs a reduced trace must show, worked out sample by sample and drawn
// with the painter's one-pixel lines as the chart drew them before: per pixel
// column the rows of its highest and lowest sample (NaN left out), with lines
// also reaching the row of the neighbouring column's sample next to it, all
// clipped to the pane.
void DrawExpectedRuns(QImage& img, const ChartModel& model, std::int16_t n, QColor colour) {
    const Trace& t = *model.TraceAt(n);
    const Axis& a = *model.AxisAt(t.Axis);
    const PlotRect r = model.PlotRectOf(t.Pane, img.width(), img.height());
    const QRect clip(static_cast<int>(std::lround(r.left)), static_cast<int>(std::lround(r.top)),
                     std::max(1, static_cast<int>(std::lround(r.width))),
                     std::max(1, static_cast<int>(std::lround(r.height))));
    const int cols = clip.width();
    const double xScale = r.width / a.XSpan, yScale = r.height / a.YSpan;
    const double x0 = (t.Dims[0].FirstSampleValue + t.XOffset - a.XMin) * xScale;
    const double dxs = t.Dims[0].SampleInterval * xScale;
    const double yBase = r.bottom() + (a.YMin - t.YOffset) * yScale;
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> lo(static_cast<std::size_t>(cols), inf), hi(static_cast<std::size_t>(cols), -inf);
    std::vector<double> nearRight(static_cast<std::size_t>(cols)); // row of the sample next to the column on the right
    for (int i = 0; i < t.Count; ++i) {
        const float v = t.Y[static_cast<std::size_t>(i)];
        const double sx = x0 + i * dxs;
        if (std::isnan(v) || sx < 0 || sx >= cols) continue;
        const std::size_t col = static_cast<std::size_t>(sx);
        const double row = static_cast<float>(std::clamp(yBase - v * yScale, -1.0e6, 1.0e6));
        // Rising: the column's last sample is the one next to its right
        // neighbour; falling: its first.
        if (dxs > 0 || lo[col] == inf) nearRight[col] = row;
        lo[col] = std::min(lo[col], row);
        hi[col] = std::max(hi[col], row);
    }
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setClipRect(clip);
    QPen pen(colour, 1);
    pen.setCosmetic(true);
    p.setPen(pen);
    for (std::size_t col = 0; col < lo.size(); ++col) {
        if (lo[col] == inf) continue;
        double top = lo[col], bottom = hi[col];
        if (t.Lines != 0 && col > 0 && lo[col - 1] != inf) {
            top = std::min(top, nearRight[col - 1]);
            bottom = std::max(bottom, nearRight[col - 1]);
        }
        const int x = clip.left() + static_cast<int>(col);
        p.drawLine(x, static_cast<int>(std::lround(top)), x, static_cast<int>(std::lround(bottom)));
    }
}

// Where two images differ: how many pixels, and the first one.
std::string Difference(const QImage& got, const QImage& want) {
    if (got.size() != want.size()) return "sizes differ";
    int count = 0;
    std::string first;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if ((got.pixel(x, y) | 0xFF000000u) != (want.pixel(x, y) | 0xFF000000u) && count++ == 0)
                first = " first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return count == 0 ? std::string() : std::to_string(count) + " pixels differ" + first;
}

TEST_F(RenderFixture, ColumnRunsArePixelForPixelThePainterLinesOfTheirExtremes) {
    constexpr int kN = 2000;
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float (*sample)(int i);
        std::int16_t lines = 1;
        float first = 0, interval = 100.0f / kN, xOffset = 0;
    };
    const Case cases[] = {
        {"square wave: vertical edges inside a column", [](int i) { return (i / 150) % 2 ? -0.7f : 0.6f; }},
        {"beyond the axis and infinite: runs clipped at the top and bottom",
         [](int i) { return i % 97 == 0 ? (i % 2 ? kInf : -kInf) : static_cast<float>(3 * std::sin(i * 0.01)); }},
        {"a level: one pixel per column", [](int) { return 0.3f; }},
        {"NaN samples and a stretch of columns with nothing but NaN",
         [](int i) {
             return i % 7 == 0 || (i >= 600 && i < 700) ? kNaN : static_cast<float>(0.5 * std::sin(i * 0.02));
         }},
        {"dots: no joins between columns", [](int i) { return static_cast<float>(std::sin(i * 0.05)); }, 0},
        {"falling interval: walked right to left",
         [](int i) { return static_cast<float>(0.8 * std::sin(i * 0.03) + 0.1 * ((i * 37) % 11) / 11.0); }, 1, 100.0f,
         -100.0f / kN},
        {"offset: data over part of the plot only", [](int i) { return static_cast<float>(std::cos(i * 0.011)); }, 1, 0,
         50.0f / kN, 30.0f},
    };
    const QColor colour = ToQColor(kYellow);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChartModel model;
        model.SetSize(kW, kH);
        model.SetPaneCount(2);
        model.SetAxesDisplay(3);
        model.SetFrameVisible(0);
        model.SetGridVisible(1);
        ChartRenderer renderer(model);
        renderer.SetTargetSize(kW, kH);
        const QImage base = renderer.RenderImage();
        SetColour(model, 4, kYellow);
        EditTrace(model, 2, [&](TraceSetup& s) {
            s.Axis = 2;
            s.Pane = 2;
            s.Color = 4;
            s.Lines = c.lines;
            s.XOffset = c.xOffset;
            s.Dims[0].FirstSampleValue = c.first;
            s.Dims[0].SampleInterval = c.interval;
        });
        ASSERT_TRUE(model.SetAxis(2, {.XMin = 0, .YMin = -1, .XSpan = 100, .YSpan = 2}));
        std::vector<float> y(kN);
        for (int i = 0; i < kN; ++i) y[static_cast<std::size_t>(i)] = c.sample(i);
        model.SetTracePoints(2, y);
        QImage want = base;
        DrawExpectedRuns(want, model, 2, colour);
        QImage got;
        renderer.Render(got);
        EXPECT_EQ(Difference(got, want), "");
        // Drawn again into the same image, nothing changes.
        renderer.Render(got);
        EXPECT_EQ(Difference(got, want), "") << "repaint into the same image";
        ASSERT_EQ(Difference(base, want).empty(), false) << "the case draws something";
    }
    // A level is a row of single pixels.
    SetupTrace(1, 1, 4, kN);
    SetColour(m, 4, kYellow);
    LoadLevel(1, 0.3f, kN);
    const QImage img = r.RenderImage();
    const QRect a = PaneArea(1);
    for (int x = a.left(); x <= a.right(); x += 37)
        EXPECT_EQ(CountColour(img, QRect(x, a.top(), 1, a.height()), kYellow), 1) << "column " << x;
}

// The static layer drawn with the painter's one-pixel lines and rectangles,
// as the chart drew it before it wrote the lines straight into the image.
QImage ExpectedStaticLayer(const ChartModel& model, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(ToQColor(kBackgroundColor));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    auto usePen = [&](ColorWord c) {
        QPen pen(ToQColor(c), 1);
        pen.setCosmetic(true);
        p.setPen(pen);
    };
    for (int i = 0; i < 3; ++i) {
        usePen(model.FocusBorder(i));
        p.drawRect(i, i, w - 1 - 2 * i, h - 1 - 2 * i);
    }
    const int panes = model.PaneCount();
    const int hDivs = std::max(1, 8 / panes);
    for (int pane = 1; pane <= panes; ++pane) {
        const PlotRect r = model.PlotRectOf(pane, w, h);
        const QRect pr(static_cast<int>(std::lround(r.left)), static_cast<int>(std::lround(r.top)),
                       std::max(1, static_cast<int>(std::lround(r.width))),
                       std::max(1, static_cast<int>(std::lround(r.height))));
        if (model.GridVisible() != 0) {
            usePen(kGridColor);
            for (int k = 1; k < 10; ++k) {
                const int x = pr.left() + static_cast<int>(std::lround(k * r.width / 10.0));
                p.drawLine(x, pr.top(), x, pr.bottom());
            }
            for (int k = 1; k < hDivs; ++k) {
                const int y = pr.top() + static_cast<int>(std::lround(k * r.height / hDivs));
                p.drawLine(pr.left(), y, pr.right(), y);
            }
        }
        if (model.AxesDisplay() == 0) {
            usePen(kAxisColor);
            const int cx = pr.left() + pr.width() / 2, cy = pr.top() + pr.height() / 2;
            p.drawLine(pr.left(), cy, pr.right(), cy);
            p.drawLine(cx, pr.top(), cx, pr.bottom());
            for (int k = 1; k < 50; ++k) {
                const int x = pr.left() + static_cast<int>(std::lround(k * r.width / 50.0));
                p.drawLine(x, cy - 2, x, cy + 2);
            }
            for (int k = 1; k < hDivs * 5; ++k) {
                const int y = pr.top() + static_cast<int>(std::lround(k * r.height / (hDivs * 5)));
                p.drawLine(cx - 2, y, cx + 2, y);
            }
        }
        if (model.FrameVisible() != 0) {
            usePen(kFrameColor);
            p.drawRect(pr.adjusted(-1, -1, 0, 0));
        }
    }
    return img;
}

TEST_F(RenderFixture, StaticLayerIsPixelForPixelThePaintersLines) {
    struct Case {
        int w, h;
        std::int16_t panes;
        double marginX = kPlotMarginX, marginY = kPlotMarginY;
    };
    const Case cases[] = {
        {400, 320, 1}, {384, 232, 1}, {384, 232, 2}, {383, 231, 4}, {1920, 1080, 4},
        // No margins: the frame and the ticks reach the image's edges and beyond.
        {200, 150, 1, 0, 0}, {201, 151, 4, 0, 0},
        // Margins wider than the image: the plot lies outside it.
        {60, 40, 2, 50, 30},
        // Images too small for the rings of the focus border.
        {1, 1, 1}, {2, 3, 1}, {5, 4, 2}, {6, 6, 4}, {13, 9, 1, 1, 1},
    };
    for (const Case& c : cases) {
        m.SetSize(c.w, c.h);
        r.SetTargetSize(c.w, c.h);
        m.SetPaneCount(c.panes);
        ASSERT_TRUE(m.SetPlotMargins(c.marginX, c.marginY));
        m.SetFocusBorderColor1(static_cast<std::int32_t>(kGreen));
        m.SetFocusBorderColor2(static_cast<std::int32_t>(kRed));
        m.SetFocusBorderColor3(static_cast<std::int32_t>(kBlue));
        for (std::int16_t grid : {0, 1})
            for (std::int16_t axes : {0, 3})
                for (std::int16_t frame : {0, 1}) {
                    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + ", " + std::to_string(c.panes) +
                                 " panes, margins " + std::to_string(c.marginX) + ", grid " + std::to_string(grid) +
                                 ", axes " + std::to_string(axes) + ", frame " + std::to_string(frame));
                    m.SetGridVisible(grid);
                    m.SetAxesDisplay(axes);
                    m.SetFrameVisible(frame);
                    const QImage want = ExpectedStaticLayer(m, c.w, c.h);
                    EXPECT_EQ(Difference(r.RenderImage(), want), "");
                    // A frame drawn into the image the last one left, over the
                    // kept copy of the layer made for it.
                    QImage kept;
                    r.Render(kept);
                    r.Render(kept);
                    EXPECT_EQ(Difference(kept, want), "") << "repaint into the same image";
                }
    }
    // A system colour with transparency is blended by the painter as before.
    m.SetSize(kW, kH);
    r.SetTargetSize(kW, kH);
    QPalette palette = QApplication::palette();
    const QPalette saved = palette;
    palette.setColor(QPalette::Button, QColor(200, 100, 50, 128));
    QApplication::setPalette(palette);
    m.SetFocusBorderColor2(static_cast<std::int32_t>(0x8000000F));
    const QImage want = ExpectedStaticLayer(m, kW, kH);
    const QImage got = r.RenderImage();
    QApplication::setPalette(saved);
    EXPECT_EQ(Difference(got, want), "");
}

TEST_F(RenderFixture, RepaintIntoTheSameImageMatchesAFreshDrawingAfterEveryChange) {
    constexpr int kN = 3000;
    m.SetPaneCount(2);
    m.SetGridVisible(1);
    m.SetFrameVisible(1);
    m.SetAxesDisplay(0);
    for (int e = 2; e <= 4; ++e) ASSERT_TRUE(m.SetPaletteEntry(e, {e == 2 ? kRed : e == 3 ? kGreen : kYellow, kCyan}));
    SetColour(m, 9, kBlue);
    auto wave = [](double f, double shift) {
        std::vector<float> y(kN);
        for (int i = 0; i < kN; ++i) {
            const double noise = std::sin(i * 12.9898 + shift) * 43758.5453;
            y[static_cast<std::size_t>(i)] =
                static_cast<float>(0.7 * std::sin(f * i / kN + shift) + 0.2 * (noise - std::floor(noise)));
        }
        return y;
    };
    SetupTrace(1, 1, 2, kN);
    m.SetTracePoints(1, wave(20, 0));
    SetupTrace(5, 1, 3, kN);
    m.SetTracePoints(5, wave(7, 1));
    SetupTrace(2, 2, 4, kN);
    m.SetTracePoints(2, wave(3, 2));
    SetupLine(13, 1, 9, 0.3f, -20, 0.3f, 20);
    SetupLine(15, 2, 9, 0, 0.6f, 1, 0.6f);
    SetupLine(9, 1, 9, 0.7f, -20, 0.7f, 20);

    // A second renderer of the same model draws each frame afresh.
    ChartRenderer fresh(m);
    fresh.SetTargetSize(kW, kH);
    QImage kept;
    r.Render(kept);
    ASSERT_EQ(Difference(kept, fresh.RenderImage()), "");
    const float sparse[] = {-0.5f, 0.5f, -0.2f, 0.9f};
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"nothing changed", [] {}},
        {"new data on a trace under another", [&] { m.SetTracePoints(1, wave(13, 5)); }},
        {"new data on the trace on top", [&] { m.SetTracePoints(5, wave(9, 4)); }},
        {"every trace reloaded with the same data",
         [&] {
             m.SetTracePoints(1, wave(13, 5));
             m.SetTracePoints(5, wave(9, 4));
             m.SetTracePoints(2, wave(3, 2));
         }},
        {"a trace hidden", [&] { m.HideTrace(5); }},
        {"a cursor moved", [&] { SetupLine(13, 1, 9, 0.55f, -20, 0.55f, 20); }},
        {"a trace highlighted", [&] { m.HighlightTrace(2, true); }},
        {"a trace's colour changed", [&] { SetColour(m, 2, kGreen); }},
        {"a trace moved to the other pane",
         [&] {
             EditTrace(m, 1, [](TraceSetup& s) { s.Pane = 2; });
             m.RedrawTrace(1);
         }},
        {"a trace shifted", [&] { EditTrace(m, 2, [](TraceSetup& s) { s.YOffset = 0.4f; }); }},
        {"a sparse trace drawn as a polyline",
         [&] {
             SetupTrace(3, 1, 4, 3);
             m.SetTracePoints(3, sparse);
         }},
        {"the sparse trace reloaded",
         [&] {
             const float other[] = {0.8f, -0.9f, 0.1f, -0.3f};
             m.SetTracePoints(3, other);
         }},
        {"the trace back with new data", [&] { m.SetTracePoints(5, wave(2, 3)); }},
        {"persistence on and two loads",
         [&] {
             m.SetPanePersist(1, 1);
             m.SetTracePoints(5, wave(4, 1));
             m.SetTracePoints(5, wave(4, 2));
         }},
        {"persistence off", [&] { m.SetPanePersist(1, 0); }},
        {"the image painted over by its owner",
         [&] {
             QPainter p(&kept);
             p.fillRect(QRect(10, 10, 200, 150), Qt::magenta);
         }},
        {"the grid switched off", [&] { m.SetGridVisible(0); }},
        {"new data after the grid change", [&] { m.SetTracePoints(2, wave(17, 6)); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        r.Render(kept);
        EXPECT_EQ(Difference(kept, fresh.RenderImage()), "");
    }
}

// --- Drawing at any resolution ------------------------------------------------

// Whether an antialiased pixel over black is the colour at half strength or
// more: its channels those of the colour scaled down.
bool Like(QRgb p, ColorWord c) {
    const QColor want = ToQColor(c);
    const double w[] = {want.redF(), want.greenF(), want.blueF()};
    const double got[] = {qRed(p) / 255.0, qGreen(p) / 255.0, qBlue(p) / 255.0};
    const double alpha = std::max({got[0], got[1], got[2]}) / std::max({w[0], w[1], w[2]});
    if (alpha < 0.5) return false;
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - alpha * w[i]) > 0.2) return false;
    return true;
}

// The rows of column x (between top and bottom) whose pixels are like the colour.
std::vector<int> RowsLike(const QImage& img, int x, int top, int bottom, ColorWord c) {
    std::vector<int> rows;
    for (int y = std::max(0, top); y <= std::min(img.height() - 1, bottom); ++y)
        if (Like(img.pixel(x, y), c)) rows.push_back(y);
    return rows;
}

// Painted eight times the target size with lines two device pixels wide,
// the chart is the screen's picture at that resolution: each line where the
// screen draws it, scaled, and as thin as asked (a scaled-up picture of the
// screen would make every line eight pixels wide); a trace with more samples
// than the painted plot has columns still reaches its extremes in each.
TEST_F(RenderFixture, PaintDrawsThePictureAtThePaintersResolutionWithThinLines) {
    constexpr int kScale = 8;
    constexpr double kLine = 2.0;
    m.SetGridVisible(1);
    m.SetFrameVisible(1);
    m.SetAxesDisplay(0);
    SetColour(m, 2, kRed);
    SetupTrace(1, 1, 2);
    LoadLevel(1, 0.5f);
    constexpr int kDense = 100000; // above two samples per column of the painted plot
    SetColour(m, 7, kCyan);
    SetupTrace(2, 1, 7, kDense);
    EditTrace(m, 2, [](TraceSetup& s) {
        s.Dims[0].DataKind = 2;
        s.Dims[0].FirstSampleValue = 0;
        s.Dims[0].SampleInterval = 1;
    });
    std::vector<float> square(kDense);
    for (int i = 0; i < kDense; ++i) square[static_cast<std::size_t>(i)] = (i / 2) % 2 ? -0.8f : 0.8f;
    m.SetTracePoints(2, square);
    SetColour(m, 9, kYellow);
    SetupLine(13, 1, 9, 0.25f, -20, 0.25f, 20);

    QImage big(kW * kScale, kH * kScale, QImage::Format_RGB32);
    big.fill(Qt::white);
    {
        QPainter p(&big);
        r.Paint(p, QRectF(0, 0, big.width(), big.height()), kLine);
    }
    const PlotRect pr = PanePlotRect(1, 1, kW, kH);
    auto deviceY = [&](double v) { return kScale * (pr.bottom() - (v + 1) / 2 * pr.height); };
    const int top = static_cast<int>(kScale * pr.top), bottom = static_cast<int>(kScale * pr.bottom());

    // The cyan band covers the plot from one extreme to the other in every
    // column looked at, and no further than the line's width.
    for (int k = 1; k < 40; ++k) {
        SCOPED_TRACE(k);
        const int x = static_cast<int>(kScale * (pr.left + pr.width * k / 40.0)) + 3;
        const std::vector<int> rows = RowsLike(big, x, top, bottom, kCyan);
        ASSERT_FALSE(rows.empty());
        EXPECT_NEAR(rows.front(), deviceY(0.8), kLine + 1);
        EXPECT_NEAR(rows.back(), deviceY(-0.8), kLine + 1);
    }
    // The red level, under the band until the band is hidden.
    m.HideTrace(2);
    QImage plain(big.size(), QImage::Format_RGB32);
    {
        QPainter p(&plain);
        r.Paint(p, QRectF(0, 0, plain.width(), plain.height()), kLine);
    }
    const QImage screen = r.RenderImage();
    const int xRed = static_cast<int>(kScale * (pr.left + pr.width * 0.6)) + 3; // off the grid and the cursor
    const std::vector<int> red = RowsLike(plain, xRed, top, bottom, kRed);
    ASSERT_FALSE(red.empty()) << "no red level in the painted chart";
    EXPECT_LE(red.size(), 4u) << "a line " << kLine << " pixels wide, not the screen's pixel scaled up";
    EXPECT_NEAR(red.front(), deviceY(0.5), kLine + 1);
    const std::vector<int> redOnScreen = RowsLike(screen, xRed / kScale, 0, kH - 1, kRed);
    ASSERT_EQ(redOnScreen.size(), 1u);
    EXPECT_NEAR(redOnScreen.front(), deviceY(0.5) / kScale, 1.0) << "the same place as on the screen";

    // The time cursor: a thin upright line at a quarter of the plot's width.
    const int yCursor = static_cast<int>(kScale * (pr.top + pr.height * 0.3)) + 3;
    int yellow = 0, first = -1;
    for (int x = 0; x < plain.width(); ++x) {
        if (!Like(plain.pixel(x, yCursor), kYellow)) continue;
        if (first < 0) first = x;
        ++yellow;
    }
    EXPECT_GE(yellow, 1);
    EXPECT_LE(yellow, 4);
    EXPECT_NEAR(first, kScale * (pr.left + 0.25 * pr.width), kLine + 1);

    // A grid line is as thin: along a row between the horizontal lines, the
    // first vertical one at a tenth of the width.
    const QRgb grid = ToQColor(kGridColor).rgb();
    const int yGrid = static_cast<int>(kScale * (pr.top + pr.height / 16.0));
    const int xGrid = static_cast<int>(kScale * (pr.left + pr.width / 10.0));
    int lit = 0;
    for (int x = xGrid - 2 * kScale; x <= xGrid + 2 * kScale; ++x)
        if (qGray(plain.pixel(x, yGrid)) >= qGray(grid) / 2) ++lit;
    EXPECT_GE(lit, 1);
    EXPECT_LE(lit, 4);
}

// --- The widget ---------------------------------------------------------------

class WidgetFixture : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        w.resize(320, 240);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    }
    struct AppFirst {
        AppFirst() { App(); }
    } appFirst; // the application exists before the widget
    zembra::testsupport::TempHome home;
    ChartWidget w;
};

TEST_F(WidgetFixture, PrintDisplayWritesAPdfAndFailsWithANonZeroResult) {
    // The desktop's print service, put back to the scripted one afterwards.
    zembra::forms::Services::SetPrinting(zembra::forms::qt::MakeQtPrinter());
    struct Restore {
        ~Restore() { zembra::forms::Services::SetPrinting(nullptr); }
    } restore;
    const std::string pdf = (home.root() / "chart.pdf").string();
    w.SetPrintFile(pdf);
    EXPECT_EQ(w.Model().PrintDisplay(0, 1, 1, 0, 0, "Zembra"), 0);
    QFile f(QString::fromStdString(pdf));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.read(5);
    EXPECT_EQ(head, QByteArray("%PDF-"));
    EXPECT_GT(f.size(), 1000);
    w.SetPrintFile((home.root() / "no-such-dir" / "chart.pdf").string());
    EXPECT_NE(w.Model().PrintDisplay(0, 1, 1, 0, 0, "Zembra"), 0);
}

// What a command prints, and whether it ran at all (false: not installed or failed).
bool RunTool(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return false;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    return pclose(pipe) == 0;
}

// A print into a PDF holds the chart as paths, not a picture: the PDF has no
// image at all (as the PDF tools list them), the title is text, and the page
// seen at 200 dots an inch shows the level where the chart has it, as thin
// as a line on paper (a picture of the screen stretched over the page would
// make it seven dots high).
TEST_F(WidgetFixture, PrintDisplayPutsTheChartIntoAPdfAsPathsAtThePagesResolution) {
    std::string out;
    for (const char* tool : {"pdfimages", "pdftotext", "pdftoppm"})
        if (!RunTool(std::string("command -v ") + tool, out))
            GTEST_SKIP() << tool << " is not installed (poppler-utils)";
    zembra::forms::Services::SetPrinting(zembra::forms::qt::MakeQtPrinter());
    struct Restore {
        ~Restore() { zembra::forms::Services::SetPrinting(nullptr); }
    } restore;
    ChartModel& m = w.Model();
    m.SetGridVisible(1);
    m.SetFrameVisible(1);
    m.SetAxesDisplay(0);
    SetColour(m, 2, kRed);
    EditTrace(m, 1, [](TraceSetup& s) {
        s.Axis = 1;
        s.Color = 2;
    });
    ASSERT_TRUE(m.SetAxis(1, {.XMin = 0, .YMin = -1, .XSpan = 100, .YSpan = 2}));
    m.SetTracePoints(1, std::vector<float>(101, 0.5f));
    const std::string pdf = (home.root() / "chart.pdf").string();
    w.SetPrintFile(pdf);
    ASSERT_EQ(m.PrintDisplay(0, 1, 1, 0, 0, "Zembra"), 0);

    ASSERT_TRUE(RunTool("pdfimages -list '" + pdf + "'", out)) << out;
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; at < out.size(); at = end + 1) {
        end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        if (end > at) lines.push_back(out.substr(at, end - at));
    }
    ASSERT_GE(lines.size(), 2u) << out; // the table's heading and rule
    EXPECT_EQ(lines.size(), 2u) << "pictures in the PDF:\n" << out;
    ASSERT_TRUE(RunTool("pdftotext '" + pdf + "' -", out));
    EXPECT_NE(out.find("Zembra"), std::string::npos) << "the title: " << out;

    const std::string stem = (home.root() / "page").string();
    ASSERT_TRUE(RunTool("pdftoppm -r 200 -png -singlefile '" + pdf + "' '" + stem + "'", out));
    const QImage page(QString::fromStdString(stem + ".png"));
    ASSERT_FALSE(page.isNull());
    // The chart's black background, inside the three border rings: the rows
    // black across most of their width (the title's letters are not).
    QRect black;
    for (int y = 0; y < page.height(); ++y) {
        int first = -1, last = -1, count = 0;
        for (int x = 0; x < page.width(); ++x) {
            const QRgb p = page.pixel(x, y);
            if (qRed(p) >= 8 || qGreen(p) >= 8 || qBlue(p) >= 8) continue;
            if (first < 0) first = x;
            last = x;
            ++count;
        }
        if (count > page.width() / 4 && count > (last - first) / 2)
            black = black.united(QRect(first, y, last - first + 1, 1));
    }
    ASSERT_GT(black.width(), page.width() / 2) << "no chart on the page";
    const double dots = black.width() / (m.Width() - 6.0); // page dots per pixel of the chart
    const double top = black.top() - 3 * dots;
    const PlotRect pr = m.PlotRectOf(1, m.Width(), m.Height());
    const double levelAt = top + (pr.bottom() - 0.75 * pr.height) * dots;
    const int x = black.left() + static_cast<int>((pr.left - 3 + pr.width * 0.55) * dots);
    std::vector<int> red;
    for (int y = black.top(); y <= black.bottom(); ++y)
        if (qRed(page.pixel(x, y)) > 128 && qGreen(page.pixel(x, y)) < 96 && qBlue(page.pixel(x, y)) < 96)
            red.push_back(y);
    ASSERT_FALSE(red.empty()) << "no level on the printed chart";
    EXPECT_LE(red.size(), 3u) << "the level is " << red.size() << " dots high";
    EXPECT_NEAR(red.front(), levelAt, 3.0);
}

TEST_F(WidgetFixture, CopyPutsAPngOfTheChartOnTheClipboard) {
    using namespace zembra::platform;
    Clipboard& cb = SystemClipboard();
    ASSERT_TRUE(cb.Open(0));
    cb.Empty();
    const ClipboardFormat link = RegisterClipboardFormat("Link");
    cb.SetData(link, "Zembra|System!ScopeDsp");
    // The caller holds the clipboard open: the image joins the link text.
    w.Model().CopyImage();
    cb.Close();
    EXPECT_TRUE(w.Model().LastCopySucceeded());
    EXPECT_TRUE(cb.HasFormat(link));
    auto png = cb.GetData(CF_BITMAP);
    ASSERT_TRUE(png.has_value());
    QImage img;
    ASSERT_TRUE(img.loadFromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG"));
    EXPECT_EQ(img.size(), QSize(320, 240));
    // Closed clipboard: the chart opens and closes it itself.
    w.Model().CopyImage();
    EXPECT_TRUE(w.Model().LastCopySucceeded());
    EXPECT_TRUE(cb.Open(0)) << "left closed";
    cb.Close();
}

TEST_F(WidgetFixture, MouseEventsArriveDownUpClickThenDblClickUp) {
    std::vector<std::string> log;
    ChartEvents ev;
    ev.PlotMouseDown = [&](const PlotMouseArgs& a) { log.push_back("Down" + std::to_string(a.Button)); };
    ev.PlotMouseUp = [&](const PlotMouseArgs& a) { log.push_back("Up" + std::to_string(a.Button)); };
    ev.PlotClick = [&] { log.push_back("Click"); };
    ev.PlotDblClick = [&] { log.push_back("DblClick"); };
    ev.GotFocus = [&] { log.push_back("GotFocus"); };
    w.Model().SetEvents(ev);
    // What the window system delivers for a double click: press, release,
    // double-click, release.
    auto send = [&](QEvent::Type type, Qt::MouseButtons held, Qt::KeyboardModifiers mods) {
        const QPointF pos(50, 60);
        QMouseEvent e(type, pos, w.mapToGlobal(pos), Qt::LeftButton, held, mods);
        QApplication::sendEvent(&w, &e);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::ShiftModifier);
    send(QEvent::MouseButtonRelease, Qt::NoButton, Qt::ShiftModifier);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::NoModifier);
    send(QEvent::MouseButtonRelease, Qt::NoButton, Qt::NoModifier);
    std::vector<std::string> mouse;
    for (const auto& e : log)
        if (e != "GotFocus") mouse.push_back(e);
    EXPECT_EQ(mouse, (std::vector<std::string>{"Down1", "Up1", "Click", "DblClick", "Up1"}));
    // A right-button click gives no Click.
    log.clear();
    QTest::mouseClick(&w, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(log, (std::vector<std::string>{"Down2", "Up2"}));
}

// A chart as the panel shows it: two panes with grid, ticks and frames, two
// reduced traces of 16,000 samples, a sparse one drawn as a polyline and a
// cursor.
void SetUpBusyChart(ChartModel& m) {
    m.SetPaneCount(2);
    m.SetGridVisible(1);
    m.SetFrameVisible(1);
    m.SetAxesDisplay(0);
    m.SetFocusBorderColor1(static_cast<std::int32_t>(kGreen));
    constexpr int kN = 16000;
    for (std::int16_t n = 1; n <= 2; ++n) {
        std::vector<float> y(kN);
        for (int i = 0; i < kN; ++i) {
            const double noise = std::sin(i * 12.9898 + n) * 43758.5453;
            y[static_cast<std::size_t>(i)] =
                static_cast<float>(0.7 * std::sin(0.002 * (n + 2) * i) + 0.2 * (noise - std::floor(noise)));
        }
        EditTrace(m, n, [n](TraceSetup& s) {
            s.Axis = n;
            s.Pane = n;
            s.Color = static_cast<std::int16_t>(n + 1);
        });
        ASSERT_TRUE(m.SetAxis(n, {.XMin = 0, .YMin = -1, .XSpan = kN, .YSpan = 2}));
        m.SetTracePoints(n, y);
    }
    const float sparse[] = {-0.5f, 0.5f, -0.2f, 0.9f, 2.5f};
    EditTrace(m, 3, [](TraceSetup& s) {
        s.Axis = 3;
        s.Pane = 1;
        s.Color = 4;
    });
    ASSERT_TRUE(m.SetAxis(3, {.XMin = 0, .YMin = -1, .XSpan = 4, .YSpan = 2}));
    m.SetTracePoints(3, sparse);
    ASSERT_TRUE(m.SetAxis(13, {.XSpan = 1, .YSpan = 1}));
    ASSERT_TRUE(m.SetCursor(13, {.Axis = 13, .Pane = 2, .Color = 9}));
    const float cursor[] = {0.3f, -20, 0.3f, 20};
    m.SetTracePoints(13, cursor);
}

// What a paint of the widget leaves in an image of a given format.
QImage Painted(ChartWidget& w, QImage::Format format) {
    QImage img(w.size(), format);
    img.fill(Qt::magenta);
    w.render(&img);
    return img;
}

TEST(ChartWidgetFirstPaint, TheFirstFrameDrawnOntoTheWidgetIsPixelForPixelTheLaterOnes) {
    App();
    struct Case {
        const char* name;
        std::function<void(ChartModel&)> extra;
    };
    const Case cases[] = {
        {"traces, polyline and cursor", [](ChartModel&) {}},
        {"a persistence layer shown",
         [](ChartModel& m) {
             m.SetPanePersist(1, 1);
             const float y[] = {0.9f, -0.9f, 0.4f, -0.1f};
             m.SetTracePoints(3, y);
             m.SetTracePoints(3, std::vector<float>{0.1f, 0.2f, -0.8f, 0.3f, 0.0f});
         }},
        {"a highlighted trace in a system colour",
         [](ChartModel& m) {
             m.SetPaletteEntry(2, {m.PaletteAt(2).Color, 0x8000000D});
             m.HighlightTrace(1, true);
         }},
    };
    for (const Case& c : cases) {
        for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
            SCOPED_TRACE(std::string(c.name) + (format == QImage::Format_RGB32 ? ", RGB32" : ", ARGB32 premultiplied"));
            ChartWidget w;
            w.resize(384, 232);
            SetUpBusyChart(w.Model());
            c.extra(w.Model());
            const QImage first = Painted(w, format);
            ASSERT_EQ(w.FramesDrawn(), 1);
            const QImage second = Painted(w, format);
            EXPECT_EQ(Difference(first, second), "") << "the second frame, drawn into the widget's image";
            const QImage third = Painted(w, format);
            EXPECT_EQ(Difference(first, third), "") << "a repaint into the same image";
            EXPECT_EQ(Difference(first, w.Renderer().RenderImage()), "") << "a fresh image of the chart";
        }
    }
    // Shown on the screen: what the first paint left in the window.
    ChartWidget w;
    w.resize(384, 232);
    SetUpBusyChart(w.Model());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
    ASSERT_EQ(w.FramesDrawn(), 1);
    const QImage shown = w.screen()->grabWindow(w.winId()).toImage();
    EXPECT_EQ(Difference(shown, w.Renderer().RenderImage()), "");
}

TEST(ChartWidgetFirstPaint, APaintInsideARedrawBatchAfterTheFirstFrameShowsThatFrame) {
    App();
    ChartWidget w;
    w.resize(320, 240);
    ChartModel& m = w.Model();
    SetUpBusyChart(m);
    const QImage before = Painted(w, QImage::Format_RGB32);
    m.SuspendRedraw();
    m.SetGridVisible(0);
    const float flat[] = {0.5f, 0.5f, 0.5f, 0.5f};
    m.SetTracePoints(1, flat);
    EXPECT_EQ(Difference(Painted(w, QImage::Format_RGB32), before), "") << "inside the batch";
    EXPECT_EQ(w.FramesDrawn(), 1);
    m.ResumeRedraw();
    const QImage after = Painted(w, QImage::Format_RGB32);
    EXPECT_EQ(w.FramesDrawn(), 2);
    EXPECT_NE(Difference(after, before), "");
    EXPECT_EQ(Difference(after, w.Renderer().RenderImage()), "") << "after the batch";
}

TEST_F(WidgetFixture, NoFrameIsDrawnWhileSuspendedAndOneAfterResume) {
    QApplication::processEvents();
    const int frames = w.FramesDrawn();
    ChartModel& m = w.Model();
    const float y[] = {0, 1, 0, 1};
    m.SuspendRedraw();
    for (int i = 0; i < 5; ++i) {
        m.SetTracePoints(1, y);
        w.repaint(); // even a forced paint draws nothing new
        QApplication::processEvents();
    }
    EXPECT_EQ(w.FramesDrawn(), frames);
    m.ResumeRedraw();
    QApplication::processEvents();
    EXPECT_EQ(w.FramesDrawn(), frames + 1);
}

TEST_F(WidgetFixture, APressOnATraceNamesItInTheEvent) {
    ChartModel& m = w.Model();
    EditTrace(m, 3, [](TraceSetup& s) { s.Axis = 3; });
    ASSERT_TRUE(m.SetAxis(3, {.XMin = 0, .YMin = -1, .XSpan = 10, .YSpan = 2}));
    const std::vector<float> flat(11, 0.0f);
    m.SetTracePoints(3, flat);
    std::vector<PlotMouseArgs> downs;
    ChartEvents ev;
    ev.PlotMouseDown = [&](const PlotMouseArgs& a) { downs.push_back(a); };
    m.SetEvents(ev);
    const PlotRect r = PanePlotRect(1, 1, 320, 240);
    const int y = static_cast<int>(std::lround(r.top + r.height / 2));
    QTest::mousePress(&w, Qt::LeftButton, Qt::ControlModifier, QPoint(100, y));
    QTest::mouseRelease(&w, Qt::LeftButton, Qt::ControlModifier, QPoint(100, y));
    QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, QPoint(100, y - 40));
    QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, QPoint(100, y - 40));
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0].Trace, 3);
    EXPECT_EQ(downs[0].Shift, 2);
    EXPECT_EQ(downs[0].X, 100);
    EXPECT_EQ(downs[0].Y, y);
    EXPECT_EQ(downs[1].Trace, 0);
}

TEST_F(WidgetFixture, SizeAndPointerShapeFollowTheWidget) {
    EXPECT_EQ(w.Model().Width(), 320);
    EXPECT_EQ(w.Model().Height(), 240);
    w.resize(500, 400);
    QApplication::processEvents();
    EXPECT_EQ(w.Model().Width(), 500);
    EXPECT_EQ(w.Model().Height(), 400);
    EXPECT_EQ(w.Renderer().TargetWidth(), 500);
    const struct {
        std::int32_t code;
        Qt::CursorShape shape;
    } cases[] = {{16, Qt::PointingHandCursor},
                 {9, Qt::SizeHorCursor},
                 {7, Qt::SizeVerCursor},
                 {5, Qt::SizeAllCursor},
                 {20, Qt::ArrowCursor}};
    for (const auto& c : cases) {
        w.Model().SetPointerShape(c.code);
        EXPECT_EQ(w.Model().PointerShape(), c.code);
        EXPECT_EQ(w.cursor().shape(), c.shape) << c.code;
    }
}

// --- Screenshot ---------------------------------------------------------------

TEST_F(RenderFixture, ScreenshotOfTwoLiveTracesWithCursorsAndZoomMarkers) {
    constexpr int kPts = 4000;
    ChartModel& c = m;
    ChartRenderer big(c);
    c.SetSize(960, 600);
    big.SetTargetSize(960, 600);
    c.SetPaneCount(2);
    c.SetAxesDisplay(0);
    c.SetFrameVisible(1);
    c.SetGridVisible(1);
    c.SetFocusBorderColor1(static_cast<std::int32_t>(kGreen));
    c.SetFocusBorderColor2(static_cast<std::int32_t>(kGreen));
    c.SetFocusBorderColor3(static_cast<std::int32_t>(kGreen));
    const std::int16_t entries[] = {4, 7}; // yellow, cyan
    std::vector<float> y1(kPts), y2(kPts);
    for (int i = 0; i < kPts; ++i) {
        const double t = i / static_cast<double>(kPts);
        const double noise = std::sin(i * 12.9898) * 43758.5453;
        y1[static_cast<std::size_t>(i)] =
            static_cast<float>(0.6 * std::sin(2 * M_PI * 5 * t) + 0.03 * (noise - std::floor(noise)));
        y2[static_cast<std::size_t>(i)] = std::fmod(t * 8, 1.0) < 0.5 ? 0.4f : -0.4f;
    }
    for (std::int16_t n = 1; n <= 2; ++n) {
        for (std::int16_t twin : {n, static_cast<std::int16_t>(n + 4)}) {
            EditTrace(c, twin, [&](TraceSetup& s) {
                s.Axis = twin;
                s.Pane = twin > 4 ? 2 : 1;
                s.Color = entries[n - 1];
                s.XOffset = twin > 4 ? -0.4f : 0.0f;
                s.Dims[0].SampleInterval = 1.0f / kPts;
            });
            ASSERT_TRUE(c.SetAxis(twin, {.XMin = 0, .YMin = -1, .XSpan = twin > 4 ? 0.2f : 1.0f, .YSpan = 2}));
            c.SetTracePoints(twin, n == 1 ? y1 : y2);
        }
    }
    SetupLine(9, 1, 9, 0.4f, -20, 0.4f, 20);  // zoom window start
    SetupLine(10, 1, 9, 0.6f, -20, 0.6f, 20); // zoom window end
    SetupLine(13, 2, 4, 0.3f, -20, 0.3f, 20); // time cursors on the zoomed trace 5
    SetupLine(14, 2, 4, 0.7f, -20, 0.7f, 20);
    SetupLine(15, 2, 4, 0, 0.8f, 1, 0.8f); // voltage cursor
    c.HighlightTrace(10, true);            // a marker held: contrast colour
    const QImage img = big.RenderImage();
    std::filesystem::create_directories(ZEMBRA_SCREENSHOT_DIR);
    const std::string path = std::string(ZEMBRA_SCREENSHOT_DIR) + "/chart.png";
    ASSERT_TRUE(img.save(QString::fromStdString(path), "PNG"));
    QImage back(QString::fromStdString(path));
    EXPECT_EQ(back.size(), QSize(960, 600));
    EXPECT_GT(CountColour(back, QRect(0, 0, 960, 300), kYellow), 500);
    EXPECT_GT(CountColour(back, QRect(0, 300, 960, 300), kCyan), 300);
}

} // namespace
