// The chart drawn by Qt: an offscreen renderer into a QImage (with its static
// layer, per-trace min/max reduction and per-pane persistence layer cached),
// and the widget that shows it, feeds mouse and focus input to the model,
// prints and copies an image. UI thread only.
#pragma once

#include <QImage>
#include <QLine>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zembra/chart/chart_model.h"
#include "zembra/forms/services.h"

class QPainter;

namespace zembra::chart {

// Colours of the static layer (0x00BBGGRR).
constexpr ColorWord kBackgroundColor = 0x000000;
constexpr ColorWord kGridColor = 0x404040;
constexpr ColorWord kFrameColor = 0xA0A0A0;
constexpr ColorWord kAxisColor = 0x808080;

// 0x00BBGGRR (or a system colour word) as an opaque QColor.
ZCHART_API QColor ToQColor(ColorWord word);

class ZCHART_API ChartRenderer : public ChartObserver {
public:
    // Observes the model for data loads and persistence; the model must
    // outlive the renderer.
    explicit ChartRenderer(ChartModel& model);
    ~ChartRenderer() override;
    ChartRenderer(const ChartRenderer&) = delete;
    ChartRenderer& operator=(const ChartRenderer&) = delete;

    // Size of the images drawn, in pixels; a change clears the persistence layers.
    void SetTargetSize(int width, int height);
    int TargetWidth() const { return m_width; }
    int TargetHeight() const { return m_height; }

    // Draws the whole chart into image (resized to the target size when it
    // differs; RGB32). Into the image the last call drew, unchanged since,
    // only what lies over the static layer is put back and drawn again; the
    // pixels are the same as a full drawing. Allocates nothing while the size
    // and the traces' reach stay the same.
    void Render(QImage& image);
    // Draws the whole chart with painter, open on a device of any format,
    // over (0, 0)..(target size) in its coordinates and within its clip: the
    // same pixels as Render, with no image of the renderer's own. The next
    // Render draws its image whole.
    void RenderOnto(QPainter& painter);
    // Draws the whole chart with painter into area (the painter's
    // coordinates) at the painter's own resolution, laid out as at the
    // target size and scaled to fill the area: background, focus border,
    // grid, ticks and frames as rectangles and lines at their exact places,
    // each trace, cursor and marker as one path through its points (where a
    // trace has more points than the area has device columns, through each
    // column's extremes), every line lineWidth wide in the painter's units.
    // On a PDF or a printer these stay vector paths; only a pane's
    // persistence layer, which keeps earlier frames as pixels, goes as a
    // picture. Changes nothing the renderer keeps.
    void Paint(QPainter& painter, const QRectF& area, double lineWidth) const;
    // A fresh image of the chart, and the same as PNG bytes (the "ScopeDsp"
    // item of the link server and the clipboard copy use these).
    QImage RenderImage();
    std::string RenderPng();

    // How many reductions were computed (for tests of the cache).
    std::uint64_t ReductionCount() const { return m_reductions; }

    void TraceDataLoaded(std::int16_t trace) override;
    void PersistenceCleared(std::int16_t pane) override;

private:
    // The traces in the order they are drawn: data traces, then cursors,
    // then markers on top (the hit test's order reversed).
    static constexpr int kDrawOrder[] = {1, 2, 3, 4, 5, 6, 7, 8, 98, 99, 13, 14, 15, 16, 9, 10, 11, 12};
    // One vertical run of pixels, rows y0..y1 of column x, already inside the pane.
    struct Span {
        int x = 0, y0 = 0, y1 = 0;
    };
    struct Reduction {
        // What the reduction was made from; any change recomputes it.
        std::uint64_t dataVersion = ~0ull;
        float xMin = 0, xSpan = 0, yMin = 0, ySpan = 0, xOffset = 0, yOffset = 0;
        float first = 0, interval = 0;
        std::int16_t kindX = -1, kindY = -1, lines = -1, pane = -1, paneCount = -1;
        int width = -1, height = -1;
        double marginX = -1, marginY = -1;
        bool columns = false;        // true: min/max per column in spans; false: polyline in points
        std::vector<Span> spans;     // at most one per pixel column, clipped to the pane
        std::vector<QPointF> points; // plain polyline or dots
    };
    struct Canvas;
    struct FrameItems;
    class StaticLines;

    struct StaticKey {
        int width = -1, height = -1, paneCount = -1;
        std::int16_t frame = -1, axes = -1, grid = -1;
        double marginX = -1, marginY = -1;
        ColorWord border[3] = {0, 0, 0};
        bool operator==(const StaticKey&) const = default;
    };
    // What the static layer (background, focus border, grid, ticks, frames)
    // is drawn from now.
    StaticKey CurrentStaticKey() const;
    // Draws the static layer of key into target (RGB32, the target size).
    void DrawStaticLayer(QImage& target, const StaticKey& key) const;
    // Its lines and rectangles (over a background already filled).
    void DrawStaticLines(StaticLines& lines, const StaticKey& key) const;
    // What a frame draws over the static layer, reduced; and drawing it
    // (remember: noting what was drawn, for EraseLastFrame).
    void CollectItems(FrameItems& f);
    void DrawItems(Canvas& canvas, const FrameItems& f, bool remember);
    // Makes m_staticRows the static layer of key, unless it already is.
    void BuildStaticLayer(const StaticKey& key);
    // Draws one trace from its reduction; with rect, also gives the pixels
    // a painter may have touched (empty when the runs were written exactly).
    void DrawTrace(Canvas& canvas, const Reduction& c, const Trace& t, const QColor& color, QRect* rect = nullptr);
    Reduction& Reduce(int number, const Trace& t);
    void ClearPersistence(int pane);
    // Puts the static layer back under what the last frame drew and this
    // one does not draw again: now[slot] are the runs this frame writes
    // exactly (null for none).
    void EraseLastFrame(QImage& image, const std::array<const std::vector<Span>*, kTraceSlots>& now);

    ChartModel& m_model;
    int m_width = 640, m_height = 480;
    // The static layer that EraseLastFrame puts back, made by the first
    // frame that needs it, and what it was drawn from: each distinct row of
    // pixels once (a grid has few, so putting pixels back reads a block that
    // stays in cache), and for each image row the offset of its pixels there.
    std::vector<std::uint32_t> m_staticRows;
    std::vector<std::size_t> m_staticRowAt;
    StaticKey m_staticKey;
    std::array<Reduction, kTraceSlots> m_cache;
    std::array<QImage, kMaxPanes> m_persist;
    std::array<bool, kMaxPanes> m_persistUsed{};
    std::uint64_t m_reductions = 0;
    std::vector<QLine> m_lines; // runs handed to a painter at once
    // The image the last frame went into, as it was left (its cache key
    // changes with any write), and the pixels drawn over the static layer
    // there: each trace's runs, and rectangles round what a painter drew.
    // A repaint into the same untouched image puts back only those.
    struct LastFrame {
        bool valid = false;
        StaticKey staticKey; // the static layer under it
        qint64 key = 0;
        const uchar* bits = nullptr;
        std::array<std::vector<Span>, kTraceSlots> spans;
        std::vector<QRect> rects;
    } m_last;
};

// The chart as a widget: owns its model and renderer. The model's size
// follows the widget's pixel size; repaints asked by the model are coalesced
// and nothing is drawn while redraw is suspended (the last frame is shown).
// The first frame is drawn straight onto the widget, the later ones into an
// image of the widget's own, where only what changed is drawn again.
class ZCHART_API ChartWidget : public QWidget, public ChartObserver, public ChartHost {
public:
    explicit ChartWidget(QWidget* parent = nullptr);
    ~ChartWidget() override;

    ChartModel& Model() { return m_model; }
    ChartRenderer& Renderer() { return m_renderer; }

    // What PrintDisplay prints with: the printer, paper and orientation
    // chosen in the printer set-up (PrintSetup), the copies and page range
    // of the print dialog (SetPrintSettings); landscape and the default
    // printer until then. The chart is one page: a range that leaves out
    // page 1 prints nothing and PrintDisplay reports it.
    const forms::PrintSettings& PrintSettings() const { return m_print; }
    void SetPrintSettings(const forms::PrintSettings& settings) { m_print = settings; }
    // Shows the print service's printer and page set-up over the current
    // settings; false when the user cancelled (the settings stay as they were).
    bool PrintSetup();
    // Where PrintDisplay writes a PDF; empty (the default) prints to the
    // chosen printer.
    void SetPrintFile(const std::string& path) { m_print.pdfFile = path; }

    // ChartHost. PrintDisplay prints the title and the chart through the
    // print service, the chart drawn on the page at the printer's resolution
    // (Paint; vector paths in a PDF) when the job is the Qt service's, and as
    // the screen's picture for a job that takes pictures only: 0 on success;
    // 2 when the printer cannot be opened, 3 when
    // the chart cannot be drawn or the job fails, 4 when the PDF asked for
    // was not written, 5 when the chosen page range starts after page 1.
    std::int32_t PrintDisplay(std::uint32_t window, std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d,
                              const std::string& title) override;
    bool CopyImage() override;

    // ChartObserver
    void RepaintRequested() override;
    void PointerShapeChanged(std::int32_t shape) override;
    void RedrawSuspending() override;

    // How many frames were drawn (for tests of coalescing).
    int FramesDrawn() const { return m_framesDrawn; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    ChartModel m_model;
    ChartRenderer m_renderer;
    // The last frame, once a frame was drawn into it (the first goes
    // straight onto the widget).
    QImage m_frame;
    bool m_frameKept = false;
    int m_framesDrawn = 0;
    forms::PrintSettings m_print;
};

} // namespace zembra::chart
