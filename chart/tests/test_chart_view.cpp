// Rendering and widget tests of the chart on Qt's offscreen platform: pixels
// of traces, grid, highlight, min/max reduction, persistence, X-Y traces,
// cursors; printing to PDF through the desktop's print service, the image
// copy, mouse events and coalescing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <cmath>
#include <filesystem>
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
        m.SetAxisIndex(13);
        m.SetAxisXSpan(1);
        m.SetAxisYSpan(1);
    }
    // Data trace n on its own axis: X 0..xSpan from generated samples, Y -1..1.
    void SetupTrace(std::int16_t n, std::int16_t pane, std::int16_t entry, double xSpan = 100) {
        m.SetTraceIndex(n);
        m.SetTraceAxis(n);
        m.SetTracePane(pane);
        m.SetTraceColor(entry);
        m.SetAxisIndex(n);
        m.SetAxisXMin(0);
        m.SetAxisXSpan(xSpan);
        m.SetAxisYMin(-1);
        m.SetAxisYSpan(2);
        m.SetTraceCommand(1);
    }
    void LoadLevel(std::int16_t n, float level, int count = 101) {
        std::vector<float> y(static_cast<std::size_t>(count), level);
        m.LoadTraceData(n, count, y);
    }
    // A two-point trace on axis 13 (cursor or marker).
    void SetupLine(std::int16_t n, std::int16_t pane, std::int16_t entry, float x0, float y0, float x1, float y1) {
        m.SetTraceIndex(n);
        m.SetTraceAxis(13);
        m.SetTracePane(pane);
        m.SetTraceColor(entry);
        for (std::int16_t d : {1, 0}) {
            m.SetDimensionIndex(d);
            m.SetDataKind(1);
        }
        const float pts[] = {x0, y0, x1, y1};
        m.LoadTraceData(n, 2, pts);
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
    m.SetPaletteIndex(2);
    m.SetPaletteColor(static_cast<std::int32_t>(kRed));
    SetupTrace(1, 2, 2);
    LoadLevel(1, 0.0f);
    const QImage img = r.RenderImage();
    const int row = RowOf(0.0, 2);
    const QRect p2 = PaneArea(2);
    EXPECT_GE(CountColour(img, QRect(p2.left(), row - 1, p2.width(), 3), kRed), p2.width() - 2);
    EXPECT_EQ(CountColour(img, PaneArea(1), kRed), 0);
    // Moved to pane 1 (command 6), it leaves pane 2.
    m.SetTraceIndex(1);
    m.SetTracePane(1);
    m.SetTraceCommand(6);
    const QImage moved = r.RenderImage();
    EXPECT_EQ(CountColour(moved, PaneArea(2), kRed), 0);
    EXPECT_GT(CountColour(moved, PaneArea(1), kRed), PaneArea(1).width() / 2);
    // Hidden (command 2), it is gone.
    m.SetTraceCommand(2);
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
    m.SetPaletteIndex(3);
    m.SetPaletteColor(static_cast<std::int32_t>(kGreen));
    m.SetPaletteContrastColor(static_cast<std::int32_t>(kYellow));
    SetupTrace(4, 1, 3);
    LoadLevel(4, 0.25f);
    const QRect all(0, 0, kW, kH);
    const QImage plain = r.RenderImage();
    EXPECT_GT(CountColour(plain, all, kGreen), 100);
    EXPECT_EQ(CountColour(plain, all, kYellow), 0);
    m.SetTraceIndex(4);
    m.SetTraceCommand(3);
    const QImage lit = r.RenderImage();
    EXPECT_EQ(CountColour(lit, all, kGreen), 0);
    EXPECT_EQ(CountColour(lit, all, kYellow), CountColour(plain, all, kGreen));
    m.SetTraceCommand(4);
    EXPECT_EQ(CountColour(r.RenderImage(), all, kYellow), 0);
}

TEST_F(RenderFixture, ReducedSquareWaveShowsBothLevelsInEveryColumn) {
    constexpr int kN = 16000;
    m.SetPaletteIndex(7);
    m.SetPaletteColor(static_cast<std::int32_t>(kCyan));
    SetupTrace(1, 1, 7, kN);
    std::vector<float> y(kN);
    for (int i = 0; i < kN; ++i) y[static_cast<std::size_t>(i)] = (i / 2) % 2 ? -0.8f : 0.8f;  // period 4 samples
    m.LoadTraceData(1, kN, y);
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
    m.SetTraceIndex(1);
    m.SetTraceYOffset(0.1f);
    r.RenderImage();
    EXPECT_EQ(r.ReductionCount(), before + 1);
    m.SetAxisIndex(1);
    m.SetAxisXSpan(kN / 2.0);
    r.RenderImage();
    EXPECT_EQ(r.ReductionCount(), before + 2);
    m.LoadTraceData(1, kN, y);
    r.RenderImage();
    EXPECT_EQ(r.ReductionCount(), before + 3);
}

TEST_F(RenderFixture, SparseTraceIsAPlainPolyline) {
    // Five samples across the plot: a sloped line, so every column between
    // has exactly the interpolated row (no columns of min/max).
    m.SetPaletteIndex(2);
    m.SetPaletteColor(static_cast<std::int32_t>(kRed));
    SetupTrace(2, 1, 2, 4);
    const float y[] = {-1, -0.5f, 0, 0.5f, 1};
    m.LoadTraceData(2, 5, y);
    const QImage img = r.RenderImage();
    const QRect a = PaneArea(1);
    const int x = a.left() + a.width() / 4;  // sample 1, value -0.5
    EXPECT_EQ(img.pixel(x, RowOf(-0.5, 1)), Rgb(kRed));
    int redInColumn = CountColour(img, QRect(x, a.top(), 1, a.height()), kRed);
    EXPECT_LE(redInColumn, 3);
}

TEST_F(RenderFixture, PersistenceKeepsEveryLoadUntilSwitchedOff) {
    m.SetPaletteIndex(5);
    m.SetPaletteColor(static_cast<std::int32_t>(kBlue));
    SetupTrace(3, 1, 5);
    m.SetPaneIndex(1);
    m.SetPanePersist(1);
    // Two loads inside one redraw batch: both are kept although no paint ran between.
    m.SetDisplayCommand(5);
    LoadLevel(3, 0.5f);
    LoadLevel(3, -0.5f);
    m.SetDisplayCommand(6);
    const QRect a = PaneArea(1);
    const QImage img = r.RenderImage();
    EXPECT_GT(CountColour(img, QRect(a.left(), RowOf(0.5, 1), a.width(), 1), kBlue), a.width() - 4);
    EXPECT_GT(CountColour(img, QRect(a.left(), RowOf(-0.5, 1), a.width(), 1), kBlue), a.width() - 4);
    m.SetPanePersist(0);
    const QImage off = r.RenderImage();
    EXPECT_EQ(CountColour(off, QRect(a.left(), RowOf(0.5, 1), a.width(), 1), kBlue), 0);
    EXPECT_GT(CountColour(off, QRect(a.left(), RowOf(-0.5, 1), a.width(), 1), kBlue), a.width() - 4);
    // On again, then the pane count changes: the layer is emptied.
    m.SetPanePersist(1);
    LoadLevel(3, 0.5f);
    m.SetPaneCount(2);
    m.SetPaneCount(1);
    LoadLevel(3, -0.5f);
    const QImage after = r.RenderImage();
    EXPECT_EQ(CountColour(after, QRect(a.left(), RowOf(0.5, 1), a.width(), 1), kBlue), 0);
}

TEST_F(RenderFixture, XYTraceAndCursorsOnTheirAxes) {
    m.SetPaletteIndex(7);
    m.SetPaletteColor(static_cast<std::int32_t>(kCyan));
    m.SetPaletteIndex(9);
    m.SetPaletteColor(static_cast<std::int32_t>(kBlue));
    // X-Y: both coordinates from data, a diagonal from (-1,-1) to (1,1).
    m.SetTraceIndex(98);
    m.SetTraceAxis(98);
    m.SetTraceColor(7);
    for (std::int16_t d : {0, 1}) {
        m.SetDimensionIndex(d);
        m.SetDataKind(0);
    }
    m.SetAxisIndex(98);
    m.SetAxisXMin(-1);
    m.SetAxisXSpan(2);
    m.SetAxisYMin(-1);
    m.SetAxisYSpan(2);
    std::vector<float> xs(200), ys(200);
    for (int i = 0; i < 200; ++i) xs[static_cast<std::size_t>(i)] = ys[static_cast<std::size_t>(i)] = -1 + 2.0f * i / 199;
    m.LoadTraceData(98, 200, ys, xs);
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
    } appFirst;  // the application exists before the widget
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

TEST_F(WidgetFixture, CopyPutsAPngOfTheChartOnTheClipboard) {
    using namespace zembra::platform;
    Clipboard& cb = SystemClipboard();
    ASSERT_TRUE(cb.Open(0));
    cb.Empty();
    const ClipboardFormat link = RegisterClipboardFormat("Link");
    cb.SetData(link, "Zembra|System!ScopeDsp");
    // The caller holds the clipboard open: the image joins the link text.
    w.Model().SetDisplayCommand(2);
    cb.Close();
    EXPECT_TRUE(w.Model().LastCopySucceeded());
    EXPECT_TRUE(cb.HasFormat(link));
    auto png = cb.GetData(CF_BITMAP);
    ASSERT_TRUE(png.has_value());
    QImage img;
    ASSERT_TRUE(img.loadFromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG"));
    EXPECT_EQ(img.size(), QSize(320, 240));
    // Closed clipboard: the chart opens and closes it itself.
    w.Model().SetDisplayCommand(2);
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

TEST_F(WidgetFixture, NoFrameIsDrawnWhileSuspendedAndOneAfterResume) {
    QApplication::processEvents();
    const int frames = w.FramesDrawn();
    ChartModel& m = w.Model();
    const float y[] = {0, 1, 0, 1};
    m.SetDisplayCommand(5);
    for (int i = 0; i < 5; ++i) {
        m.LoadTraceData(1, 4, y);
        w.repaint();  // even a forced paint draws nothing new
        QApplication::processEvents();
    }
    EXPECT_EQ(w.FramesDrawn(), frames);
    m.SetDisplayCommand(6);
    QApplication::processEvents();
    EXPECT_EQ(w.FramesDrawn(), frames + 1);
}

TEST_F(WidgetFixture, APressOnATraceNamesItInTheEvent) {
    ChartModel& m = w.Model();
    m.SetTraceIndex(3);
    m.SetTraceAxis(3);
    m.SetAxisIndex(3);
    m.SetAxisXMin(0);
    m.SetAxisXSpan(10);
    m.SetAxisYMin(-1);
    m.SetAxisYSpan(2);
    const std::vector<float> flat(11, 0.0f);
    m.LoadTraceData(3, 11, flat);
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
    } cases[] = {{16, Qt::PointingHandCursor}, {9, Qt::SizeHorCursor}, {7, Qt::SizeVerCursor},
                 {5, Qt::SizeAllCursor},       {20, Qt::ArrowCursor}};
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
    const std::int16_t entries[] = {4, 7};  // yellow, cyan
    std::vector<float> y1(kPts), y2(kPts);
    for (int i = 0; i < kPts; ++i) {
        const double t = i / static_cast<double>(kPts);
        const double noise = std::sin(i * 12.9898) * 43758.5453;
        y1[static_cast<std::size_t>(i)] = static_cast<float>(0.6 * std::sin(2 * M_PI * 5 * t) + 0.03 * (noise - std::floor(noise)));
        y2[static_cast<std::size_t>(i)] = std::fmod(t * 8, 1.0) < 0.5 ? 0.4f : -0.4f;
    }
    for (std::int16_t n = 1; n <= 2; ++n) {
        for (std::int16_t twin : {n, static_cast<std::int16_t>(n + 4)}) {
            c.SetTraceIndex(twin);
            c.SetTraceAxis(twin);
            c.SetTracePane(twin > 4 ? 2 : 1);
            c.SetTraceColor(entries[n - 1]);
            c.SetAxisIndex(twin);
            c.SetAxisXMin(0);
            c.SetAxisXSpan(twin > 4 ? 0.2 : 1.0);
            c.SetAxisYMin(-1);
            c.SetAxisYSpan(2);
            c.SetTraceXOffset(twin > 4 ? -0.4f : 0.0f);
            c.SetDimensionIndex(0);
            c.SetSampleInterval(1.0f / kPts);
            c.LoadTraceData(twin, kPts, n == 1 ? y1 : y2);
        }
    }
    SetupLine(9, 1, 9, 0.4f, -20, 0.4f, 20);    // zoom window start
    SetupLine(10, 1, 9, 0.6f, -20, 0.6f, 20);   // zoom window end
    SetupLine(13, 2, 4, 0.3f, -20, 0.3f, 20);   // time cursors on the zoomed trace 5
    SetupLine(14, 2, 4, 0.7f, -20, 0.7f, 20);
    SetupLine(15, 2, 4, 0, 0.8f, 1, 0.8f);      // voltage cursor
    c.SetTraceIndex(10);
    c.SetTraceCommand(3);                        // a marker held: contrast colour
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
