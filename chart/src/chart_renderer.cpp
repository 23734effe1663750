// Draws the chart into an image: static layer (grid, ticks, frames; its
// distinct rows kept to put back under moving traces), per-pane persistence
// layers, traces reduced to a minimum and maximum per pixel column.
#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

#include "draw_common.h"
#include "zembra/chart/chart_view.h"
#include "zembra/forms/qt/qt_color.h"

namespace zembra::chart {

namespace {

QColor SystemColor(unsigned index) {
    const QPalette pal = QGuiApplication::instance() ? QGuiApplication::palette() : QPalette();
    switch (index) {
    case 5:
        return pal.color(QPalette::Base);
    case 8:
        return pal.color(QPalette::Text);
    case 13:
        return pal.color(QPalette::Highlight);
    case 14:
        return pal.color(QPalette::HighlightedText);
    case 15:
        return pal.color(QPalette::Button);
    case 16:
        return pal.color(QPalette::Dark);
    case 18:
        return pal.color(QPalette::ButtonText);
    case 20:
        return pal.color(QPalette::Light);
    default:
        return pal.color(QPalette::Window);
    }
}

QRect PixelRect(const PlotRect& r) {
    const int l = static_cast<int>(std::lround(r.left));
    const int t = static_cast<int>(std::lround(r.top));
    const int w = std::max(1, static_cast<int>(std::lround(r.width)));
    const int h = std::max(1, static_cast<int>(std::lround(r.height)));
    return QRect(l, t, w, h);
}

// The smallest and largest of n values, NaN left out: +inf and -inf when
// none is a number. Four lanes at a time where the compiler has vectors;
// the last four values are taken again rather than one by one (a minimum
// does not mind seeing a value twice).
[[gnu::always_inline]] inline void MinMax(const float* v, std::int32_t n, float& lo, float& hi) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    auto less = [](float a, float b) { return b < a ? b : a; };
    auto more = [](float a, float b) { return b > a ? b : a; };
    float l = kInf, h = -kInf;
#if defined(__GNUC__)
    if (n >= 4) {
        typedef float Lanes __attribute__((vector_size(16)));
        Lanes vl = {kInf, kInf, kInf, kInf}, vh = -vl, x;
        std::int32_t k = 0;
        for (; k + 4 <= n; k += 4) {
            std::memcpy(&x, v + k, sizeof x);
            vl = x < vl ? x : vl;
            vh = x > vh ? x : vh;
        }
        if (k < n) {
            std::memcpy(&x, v + n - 4, sizeof x);
            vl = x < vl ? x : vl;
            vh = x > vh ? x : vh;
        }
        lo = less(less(vl[0], vl[1]), less(vl[2], vl[3]));
        hi = more(more(vh[0], vh[1]), more(vh[2], vh[3]));
        return;
    }
#endif
    for (std::int32_t k = 0; k < n; ++k) {
        l = less(l, v[k]);
        h = more(h, v[k]);
    }
    lo = l;
    hi = h;
}

// std::lround for a row already within the coordinate limit, without the
// library call: there v + 0.5 (away from zero) is exact in double, or too
// small to reach 1, so truncating it rounds halves away from zero.
[[gnu::always_inline]] inline int RoundRow(float v) {
    if (std::isnan(v)) return static_cast<int>(kCoordLimit);
    const double d = v;
    return static_cast<int>(d + std::copysign(0.5, d));
}

bool IsDataTrace(int n) { return (n >= 1 && n <= 8) || n == 98 || n == 99; }

} // namespace

QColor ToQColor(ColorWord word) {
    if (word & kSystemColorFlag) return SystemColor(word & 0xFFu);
    return forms::qt::ToQColor(word);
}

ChartRenderer::ChartRenderer(ChartModel& model) : m_model(model) {
    m_width = model.Width();
    m_height = model.Height();
    m_model.AddObserver(this);
}

ChartRenderer::~ChartRenderer() { m_model.RemoveObserver(this); }

void ChartRenderer::SetTargetSize(int width, int height) {
    width = std::max(1, width);
    height = std::max(1, height);
    if (width == m_width && height == m_height) return;
    m_width = width;
    m_height = height;
    ClearPersistence(0);
}

void ChartRenderer::PersistenceCleared(std::int16_t pane) { ClearPersistence(pane); }

void ChartRenderer::ClearPersistence(int pane) {
    for (int p = 1; p <= kMaxPanes; ++p) {
        if (pane != 0 && pane != p) continue;
        const std::size_t i = static_cast<std::size_t>(p - 1);
        m_persistUsed[i] = false;
        m_persist[i] = QImage();
    }
}

// The static layer's one-pixel horizontal and vertical lines, clipped to an
// RGB32 image: the pixels the painter's cosmetic one-pixel pen sets for the
// same lines and rectangles, written straight for an opaque colour (the
// painter, made on first use, draws any other).
class ChartRenderer::StaticLines {
public:
    // Into an RGB32 image.
    explicit StaticLines(QImage& image)
        : m_image(&image), m_bits(reinterpret_cast<std::uint32_t*>(image.bits())), m_stride(image.bytesPerLine() / 4),
          m_width(image.width()), m_height(image.height()) {}
    // With a painter already open (every line through it); its state is changed.
    explicit StaticLines(QPainter& painter) : m_external(&painter) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBrush(Qt::NoBrush);
    }

    void SetColour(const QColor& colour) {
        m_opaque = m_bits && colour.alpha() == 255;
        m_word = colour.rgba();
        if (!m_opaque) {
            QPen pen(colour, 1);
            pen.setCosmetic(true);
            Painter().setPen(pen);
        }
    }
    // Row y from column x0 to x1, both ends included.
    void HLine(long long x0, long long x1, long long y) {
        if (!m_opaque) {
            Painter().drawLine(Coord(x0), Coord(y), Coord(x1), Coord(y));
            return;
        }
        if (x0 > x1) std::swap(x0, x1);
        if (y < 0 || y >= m_height) return;
        x0 = std::max(x0, 0LL);
        x1 = std::min(x1, m_width - 1LL);
        if (x0 > x1) return;
        std::uint32_t* row = m_bits + y * m_stride;
        std::fill(row + x0, row + x1 + 1, m_word);
    }
    // Column x from row y0 to y1, both ends included.
    void VLine(long long x, long long y0, long long y1) {
        if (!m_opaque) {
            Painter().drawLine(Coord(x), Coord(y0), Coord(x), Coord(y1));
            return;
        }
        if (y0 > y1) std::swap(y0, y1);
        if (x < 0 || x >= m_width) return;
        y0 = std::max(y0, 0LL);
        y1 = std::min(y1, m_height - 1LL);
        for (std::uint32_t* px = m_bits + y0 * m_stride + x; y0 <= y1; ++y0, px += m_stride) *px = m_word;
    }
    // The painter's rectangle (x, y, w, h) drawn with a one-pixel pen: columns
    // x and x + w, rows y and y + h; nothing for a null one (w and h 0).
    void Outline(long long x, long long y, long long w, long long h) {
        if (w == 0 && h == 0) return;
        if (!m_opaque) {
            Painter().drawRect(Coord(x), Coord(y), Coord(w), Coord(h));
            return;
        }
        HLine(x, x + w, y);
        HLine(x, x + w, y + h);
        VLine(x, y, y + h);
        VLine(x + w, y, y + h);
    }

private:
    static int Coord(long long v) {
        return static_cast<int>(
            std::clamp(v, static_cast<long long>(-kCoordLimit), static_cast<long long>(kCoordLimit)));
    }
    QPainter& Painter() {
        if (m_external) return *m_external;
        if (!m_painter) {
            m_painter.emplace(m_image);
            m_painter->setRenderHint(QPainter::Antialiasing, false);
            m_painter->setBrush(Qt::NoBrush);
        }
        return *m_painter;
    }
    QImage* m_image = nullptr;
    QPainter* m_external = nullptr;
    std::uint32_t* m_bits = nullptr;
    qsizetype m_stride = 0;
    int m_width = 0, m_height = 0;
    bool m_opaque = true;
    std::uint32_t m_word = 0;
    std::optional<QPainter> m_painter;
};

ChartRenderer::StaticKey ChartRenderer::CurrentStaticKey() const {
    StaticKey key;
    key.width = m_width;
    key.height = m_height;
    key.paneCount = m_model.PaneCount();
    key.frame = m_model.FrameVisible();
    key.axes = m_model.AxesDisplay();
    key.grid = m_model.GridVisible();
    key.marginX = m_model.PlotMarginX();
    key.marginY = m_model.PlotMarginY();
    for (int i = 0; i < 3; ++i) key.border[i] = m_model.FocusBorder(i);
    return key;
}

void ChartRenderer::BuildStaticLayer(const StaticKey& key) {
    if (key == m_staticKey && !m_staticRowAt.empty()) return;
    QImage layer(m_width, m_height, QImage::Format_RGB32);
    DrawStaticLayer(layer, key);
    // Rows kept once each: found again by a hash of their pixels, then compared.
    const std::size_t width = static_cast<std::size_t>(m_width);
    const std::size_t rowBytes = width * sizeof(std::uint32_t);
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> seen;
    m_staticRows.clear();
    m_staticRowAt.assign(static_cast<std::size_t>(m_height), 0);
    for (int y = 0; y < m_height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(layer.constScanLine(y));
        std::uint64_t hash = 14695981039346656037ull;
        for (std::size_t x = 0; x < width; ++x) hash = (hash ^ row[x]) * 1099511628211ull;
        std::vector<std::size_t>& same = seen[hash];
        std::size_t at = m_staticRows.size();
        for (std::size_t o : same) {
            if (std::memcmp(m_staticRows.data() + o, row, rowBytes) == 0) {
                at = o;
                break;
            }
        }
        if (at == m_staticRows.size()) {
            m_staticRows.insert(m_staticRows.end(), row, row + width);
            same.push_back(at);
        }
        m_staticRowAt[static_cast<std::size_t>(y)] = at;
    }
    m_staticKey = key;
}

void ChartRenderer::DrawStaticLayer(QImage& target, const StaticKey& key) const {
    target.fill(ToQColor(kBackgroundColor));
    StaticLines lines(target);
    DrawStaticLines(lines, key);
}

void ChartRenderer::DrawStaticLines(StaticLines& lines, const StaticKey& key) const {
    // Focus border: three rings from the outside in.
    for (int i = 0; i < 3; ++i) {
        lines.SetColour(ToQColor(key.border[i]));
        lines.Outline(i, i, m_width - 1 - 2 * i, m_height - 1 - 2 * i);
    }
    const int panes = key.paneCount;
    const int hDivs = std::max(1, 8 / panes);
    for (int pane = 1; pane <= panes; ++pane) {
        const PlotRect r = m_model.PlotRectOf(pane, m_width, m_height);
        const QRect pr = PixelRect(r);
        const long long left = pr.left(), top = pr.top();
        const long long right = left + pr.width() - 1, bottom = top + pr.height() - 1;
        if (key.grid != 0) {
            lines.SetColour(ToQColor(kGridColor));
            for (int k = 1; k < 10; ++k) lines.VLine(left + std::lround(k * r.width / 10.0), top, bottom);
            for (int k = 1; k < hDivs; ++k) lines.HLine(left, right, top + std::lround(k * r.height / hDivs));
        }
        if (key.axes == 0) {
            // Graticule ticks, five to a division, on the centre lines.
            lines.SetColour(ToQColor(kAxisColor));
            const long long cx = left + pr.width() / 2;
            const long long cy = top + pr.height() / 2;
            lines.HLine(left, right, cy);
            lines.VLine(cx, top, bottom);
            for (int k = 1; k < 50; ++k) {
                const long long x = left + std::lround(k * r.width / 50.0);
                lines.VLine(x, cy - 2, cy + 2);
            }
            const int vTicks = hDivs * 5;
            for (int k = 1; k < vTicks; ++k) {
                const long long y = top + std::lround(k * r.height / vTicks);
                lines.HLine(cx - 2, cx + 2, y);
            }
        }
        if (key.frame != 0) {
            lines.SetColour(ToQColor(kFrameColor));
            lines.Outline(left - 1, top - 1, pr.width() + 1, pr.height() + 1);
        }
    }
}

ChartRenderer::Reduction& ChartRenderer::Reduce(int number, const Trace& t) {
    Reduction& c = m_cache[static_cast<std::size_t>(SlotOf(number))];
    const Axis* a = m_model.AxisAt(t.Axis);
    const Axis axis = a ? *a : Axis{};
    const Dimension& dx = t.Dims[0];
    const bool same = c.dataVersion == t.DataVersion && c.xMin == axis.XMin && c.xSpan == axis.XSpan &&
                      c.yMin == axis.YMin && c.ySpan == axis.YSpan && c.xOffset == t.XOffset &&
                      c.yOffset == t.YOffset && c.first == dx.FirstSampleValue && c.interval == dx.SampleInterval &&
                      c.kindX == dx.DataKind && c.kindY == t.Dims[1].DataKind && c.lines == t.Lines &&
                      c.pane == t.Pane && c.paneCount == m_model.PaneCount() && c.width == m_width &&
                      c.height == m_height && c.marginX == m_model.PlotMarginX() && c.marginY == m_model.PlotMarginY();
    if (same) return c;
    ++m_reductions;
    c.dataVersion = t.DataVersion;
    c.xMin = axis.XMin;
    c.xSpan = axis.XSpan;
    c.yMin = axis.YMin;
    c.ySpan = axis.YSpan;
    c.xOffset = t.XOffset;
    c.yOffset = t.YOffset;
    c.first = dx.FirstSampleValue;
    c.interval = dx.SampleInterval;
    c.kindX = dx.DataKind;
    c.kindY = t.Dims[1].DataKind;
    c.lines = t.Lines;
    c.pane = t.Pane;
    c.paneCount = m_model.PaneCount();
    c.width = m_width;
    c.height = m_height;
    c.marginX = m_model.PlotMarginX();
    c.marginY = m_model.PlotMarginY();
    c.spans.clear();
    c.points.clear();
    c.columns = false;

    const PlotRect r = m_model.PlotRectOf(t.Pane, m_width, m_height);
    const bool generated = dx.DataKind == 2 && t.Dims[1].DataKind == 0 && dx.SampleInterval != 0.0f;
    std::int32_t i0 = 0, i1 = t.Count - 1;
    // Only the samples inside the axis range (and one beyond each edge).
    if (generated && t.Count > 0 && !VisibleSamples(t, axis, i0, i1)) return c;
    const int cols = std::max(1, static_cast<int>(std::lround(r.width)));
    const std::int32_t visible = i1 - i0 + 1;
    if (generated && visible >= 2 * cols && static_cast<std::size_t>(i1) < t.Y.size()) {
        c.columns = true;
        const QRect clip = PixelRect(r);
        const double xScale = r.width / axis.XSpan;
        const double yScale = r.height / axis.YSpan;
        const double x0 = (dx.FirstSampleValue + t.XOffset - axis.XMin) * xScale;
        const double dxs = dx.SampleInterval * xScale;
        const double yBase = r.bottom() + (axis.YMin - t.YOffset) * yScale;
        const float* y = t.Y.data();
        auto row = [&](float v) { return static_cast<float>(ClampCoord(yBase - v * yScale)); };
        // Columns arrive from left to right. A column's run goes from its
        // highest to its lowest sample; with lines it also reaches the
        // neighbouring column's sample next to it, when that column has any.
        c.spans.reserve(static_cast<std::size_t>(cols));
        int prevCol = -2;
        float prevEdge = 0.0f;
        auto putColumn = [&](int col, float top, float bottom, float edge) __attribute__((always_inline)) {
            if (t.Lines != 0 && prevCol == col - 1) {
                top = std::min(top, prevEdge);
                bottom = std::max(bottom, prevEdge);
            }
            prevCol = col;
            prevEdge = edge;
            const int y0 = std::max(clip.top(), RoundRow(top));
            const int y1 = std::min(clip.bottom(), RoundRow(bottom));
            if (y0 <= y1) c.spans.push_back({clip.left() + col, y0, y1});
        };
        if (dxs > 0.0) {
            // Column col holds the samples from first(col) to first(col + 1) - 1:
            // a plain minimum and maximum over contiguous values per column.
            const double inv = 1.0 / dxs;
            const double lowest = static_cast<double>(i0), highest = static_cast<double>(i1) + 1.0;
            auto firstOf = [&](int col) {
                // The smallest index whose column is col or more (a cheap ceiling).
                const double v = std::clamp((col - x0) * inv, lowest, highest);
                const std::int32_t k = static_cast<std::int32_t>(v);
                return k + static_cast<std::int32_t>(static_cast<double>(k) < v);
            };
            std::int32_t s = firstOf(0);
            for (int col = 0; col < cols; ++col) {
                const std::int32_t e = firstOf(col + 1);
                if (e <= s) continue;
                float lo, hi;
                MinMax(y + s, e - s, lo, hi);
                if (lo <= hi) {
                    std::int32_t last = e - 1;
                    while (std::isnan(y[last])) --last; // stops at a number: lo <= hi
                    const float atHi = row(hi), atLo = row(lo);
                    putColumn(col, std::min(atHi, atLo), std::max(atHi, atLo), row(y[last]));
                }
                s = e;
            }
        } else {
            // Falling order: walked from the last sample back, so that the
            // columns still come from left to right; the column's extremes
            // stay in registers until the column changes.
            int cur = -1;
            float mn = 0, mx = 0, edge = 0;
            for (std::int32_t i = i1; i >= i0; --i) {
                const double sx = x0 + i * dxs;
                if (sx < 0.0 || sx >= cols || std::isnan(y[i])) continue;
                const int col = static_cast<int>(sx);
                const float sy = row(y[i]);
                if (col != cur) {
                    if (cur >= 0) putColumn(cur, mn, mx, edge);
                    cur = col;
                    mn = mx = sy;
                } else {
                    mn = std::min(mn, sy);
                    mx = std::max(mx, sy);
                }
                edge = sy;
            }
            if (cur >= 0) putColumn(cur, mn, mx, edge);
        }
        return c;
    }
    c.points.reserve(static_cast<std::size_t>(std::max(0, visible)));
    for (std::int32_t i = i0; i <= i1; ++i) {
        double sx, sy;
        if (m_model.PointOnScreen(t, i, m_width, m_height, sx, sy))
            c.points.emplace_back(ClampCoord(sx), ClampCoord(sy));
    }
    return c;
}

// Where one frame is drawn: the pixels for runs written straight into the
// image, a painter (made on first use) for everything else.
struct ChartRenderer::Canvas {
    explicit Canvas(QImage& target)
        : image(&target), pixels(reinterpret_cast<std::uint32_t*>(target.bits())), stride(target.bytesPerLine() / 4),
          direct(target.format() == QImage::Format_RGB32 || target.format() == QImage::Format_ARGB32_Premultiplied) {}
    // Everything through a painter already open.
    explicit Canvas(QPainter& target) : external(&target) {}
    QPainter& Painter() {
        if (external) return *external;
        if (!painter) {
            painter.emplace(image);
            painter->setRenderHint(QPainter::Antialiasing, false);
        }
        return *painter;
    }
    QImage* image = nullptr;
    QPainter* external = nullptr;
    std::uint32_t* pixels = nullptr;
    qsizetype stride = 0;
    bool direct = false;
    std::optional<QPainter> painter;
};

void ChartRenderer::DrawTrace(Canvas& canvas, const Reduction& c, const Trace& t, const QColor& color, QRect* rect) {
    if (rect) *rect = QRect();
    if (c.columns) {
        if (canvas.direct && color.alpha() == 255) {
            // An opaque colour is the same word in both image formats.
            const std::uint32_t word = color.rgba();
            for (const Span& s : c.spans) {
                std::uint32_t* px = canvas.pixels + s.y0 * canvas.stride + s.x;
                for (int y = s.y0; y <= s.y1; ++y, px += canvas.stride) *px = word;
            }
        } else {
            QPainter& p = canvas.Painter();
            QPen pen(color, 1);
            pen.setCosmetic(true);
            p.setPen(pen);
            m_lines.clear();
            m_lines.reserve(c.spans.size());
            for (const Span& s : c.spans) m_lines.emplace_back(s.x, s.y0, s.x, s.y1);
            p.drawLines(m_lines.data(), static_cast<int>(m_lines.size()));
        }
        return;
    }
    if (c.points.empty()) return;
    const QRect clip = PixelRect(m_model.PlotRectOf(t.Pane, m_width, m_height));
    QPainter& p = canvas.Painter();
    p.setClipRect(clip);
    QPen pen(color, 1);
    pen.setCosmetic(true);
    p.setPen(pen);
    if (t.Lines != 0 && c.points.size() >= 2)
        p.drawPolyline(c.points.data(), static_cast<int>(c.points.size()));
    else
        p.drawPoints(c.points.data(), static_cast<int>(c.points.size()));
    p.setClipping(false);
    if (rect) {
        // Every pixel a one-pixel line or dot sets lies within a pixel of its points.
        double l = c.points.front().x(), r = l, tp = c.points.front().y(), b = tp;
        for (const QPointF& q : c.points) {
            l = std::min(l, q.x());
            r = std::max(r, q.x());
            tp = std::min(tp, q.y());
            b = std::max(b, q.y());
        }
        const QRect reach(QPoint(static_cast<int>(std::floor(l)) - 1, static_cast<int>(std::floor(tp)) - 1),
                          QPoint(static_cast<int>(std::ceil(r)) + 1, static_cast<int>(std::ceil(b)) + 1));
        *rect = reach.intersected(clip).intersected(QRect(0, 0, m_width, m_height));
    }
}

void ChartRenderer::TraceDataLoaded(std::int16_t number) {
    const Trace* t = m_model.TraceAt(number);
    if (!t || !IsDataTrace(number) || !t->Visible || t->Count <= 0) return;
    if (t->Pane > m_model.PaneCount() || !m_model.PanePersistOn(t->Pane)) return;
    // Captured now, at the load, so that loads between two paints all stay.
    const std::size_t i = static_cast<std::size_t>(t->Pane - 1);
    if (m_persist[i].width() != m_width || m_persist[i].height() != m_height) {
        m_persist[i] = QImage(m_width, m_height, QImage::Format_ARGB32_Premultiplied);
        m_persist[i].fill(Qt::transparent);
    }
    Canvas canvas(m_persist[i]);
    DrawTrace(canvas, Reduce(number, *t), *t, ToQColor(m_model.PaletteAt(t->Color).Color));
    m_persistUsed[i] = true;
}

void ChartRenderer::EraseLastFrame(QImage& image, const std::array<const std::vector<Span>*, kTraceSlots>& now) {
    std::uint32_t* dst = reinterpret_cast<std::uint32_t*>(image.bits());
    const std::uint32_t* rows = m_staticRows.data();
    const std::size_t* rowAt = m_staticRowAt.data();
    const qsizetype stride = image.bytesPerLine() / 4;
    auto restore = [&](int x, int y0, int y1) {
        std::uint32_t* px = dst + y0 * stride + x;
        for (int y = y0; y <= y1; ++y, px += stride) *px = rows[rowAt[y] + static_cast<std::size_t>(x)];
    };
    // A pixel the trace writes again this frame needs no putting back: what
    // is drawn over it comes after, in the same order as before.
    for (std::size_t slot = 0; slot < m_last.spans.size(); ++slot) {
        static const std::vector<Span> kNone;
        const std::vector<Span>& next = now[slot] ? *now[slot] : kNone;
        std::size_t j = 0;
        for (const Span& o : m_last.spans[slot]) {
            while (j < next.size() && next[j].x < o.x) ++j;
            if (j < next.size() && next[j].x == o.x) {
                restore(o.x, o.y0, std::min(o.y1, next[j].y0 - 1));
                restore(o.x, std::max(o.y0, next[j].y1 + 1), o.y1);
            } else {
                restore(o.x, o.y0, o.y1);
            }
        }
    }
    for (const QRect& r : m_last.rects) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            std::memcpy(dst + y * stride + r.left(), rows + rowAt[y] + r.left(),
                        sizeof(std::uint32_t) * static_cast<std::size_t>(r.width()));
        }
    }
}

// What one frame draws over the static layer, in order.
struct ChartRenderer::FrameItems {
    struct Item {
        std::size_t slot;
        const Trace* trace;
        const Reduction* reduction;
        QColor color;
    };
    int panes = 1;
    bool persist = false; // a persistence layer is shown
    std::array<Item, std::size(kDrawOrder)> items;
    std::size_t count = 0;
    // The runs each trace writes exactly (every pixel replaced), null for none.
    std::array<const std::vector<Span>*, kTraceSlots> exactRuns{};
};

void ChartRenderer::CollectItems(FrameItems& f) {
    f.panes = m_model.PaneCount();
    for (int pane = 1; pane <= f.panes; ++pane)
        f.persist = f.persist || (m_persistUsed[static_cast<std::size_t>(pane - 1)] && m_model.PanePersistOn(pane));
    // Each reduced before anything is drawn.
    for (int n : kDrawOrder) {
        const Trace* t = m_model.TraceAt(n);
        if (!t->Visible || t->Count <= 0 || t->Pane > f.panes) continue;
        const PaletteEntry& e = m_model.PaletteAt(t->Color);
        const Reduction& c = Reduce(n, *t);
        const QColor color = ToQColor(t->Highlighted ? e.Contrast : e.Color);
        const std::size_t slot = static_cast<std::size_t>(SlotOf(n));
        f.items[f.count++] = FrameItems::Item{slot, t, &c, color};
        // Runs in an opaque colour are written straight: every pixel replaced.
        if (c.columns && color.alpha() == 255) f.exactRuns[slot] = &c.spans;
    }
}

void ChartRenderer::DrawItems(Canvas& canvas, const FrameItems& f, bool remember) {
    if (f.persist) {
        for (int pane = 1; pane <= f.panes; ++pane) {
            const std::size_t i = static_cast<std::size_t>(pane - 1);
            if (m_persistUsed[i] && m_model.PanePersistOn(pane)) canvas.Painter().drawImage(0, 0, m_persist[i]);
        }
    }
    for (std::size_t k = 0; k < f.count; ++k) {
        const FrameItems::Item& it = f.items[k];
        QRect rect;
        DrawTrace(canvas, *it.reduction, *it.trace, it.color, remember ? &rect : nullptr);
        if (!remember) continue;
        if (it.reduction->columns) m_last.spans[it.slot] = it.reduction->spans;
        if (!rect.isEmpty()) m_last.rects.push_back(rect);
    }
}

void ChartRenderer::Render(QImage& image) {
    const StaticKey key = CurrentStaticKey();
    FrameItems f;
    CollectItems(f);

    // The image is kept when it is the one the last frame left, untouched,
    // over the same static layer.
    const bool keep = m_last.valid && key == m_last.staticKey && !f.persist && image.width() == m_width &&
                      image.height() == m_height && image.format() == QImage::Format_RGB32 &&
                      image.cacheKey() == m_last.key && image.constBits() == m_last.bits;
    if (keep) {
        BuildStaticLayer(key);
        EraseLastFrame(image, f.exactRuns);
    } else {
        // Drawn straight into the frame: the kept copy of the static layer
        // is made when a later frame first puts pixels back from it.
        if (image.width() != m_width || image.height() != m_height || image.format() != QImage::Format_RGB32)
            image = QImage(m_width, m_height, QImage::Format_RGB32);
        DrawStaticLayer(image, key);
    }
    m_last.valid = false;
    for (std::vector<Span>& v : m_last.spans) v.clear();
    m_last.rects.clear();
    {
        Canvas canvas(image);
        DrawItems(canvas, f, true);
    }
    // The persistence layers' pixels are not in the footprint: such a frame
    // is drawn whole the next time.
    m_last.valid = !f.persist;
    m_last.staticKey = key;
    m_last.key = image.cacheKey();
    m_last.bits = image.constBits();
}

void ChartRenderer::RenderOnto(QPainter& painter) {
    const StaticKey key = CurrentStaticKey();
    FrameItems f;
    CollectItems(f);
    painter.save();
    painter.fillRect(QRect(0, 0, m_width, m_height), ToQColor(kBackgroundColor));
    {
        StaticLines lines(painter);
        DrawStaticLines(lines, key);
    }
    painter.setClipping(false);
    Canvas canvas(painter);
    DrawItems(canvas, f, false);
    painter.restore();
    // No image holds this frame: the next Render draws its image whole.
    m_last.valid = false;
}

QImage ChartRenderer::RenderImage() {
    QImage image(m_width, m_height, QImage::Format_RGB32);
    Render(image);
    return image;
}

std::string ChartRenderer::RenderPng() {
    const QImage image = RenderImage();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace zembra::chart
