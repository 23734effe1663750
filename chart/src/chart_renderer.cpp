// Draws the chart into an image: cached static layer, per-pane persistence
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

#include "zembra/chart/chart_view.h"

namespace zembra::chart {

namespace {

// Keeps pixel coordinates far outside the image within what the painter's
// integer arithmetic handles.
constexpr double kCoordLimit = 1.0e6;

double ClampCoord(double v) { return std::clamp(v, -kCoordLimit, kCoordLimit); }

QColor SystemColor(unsigned index) {
    const QPalette pal = QGuiApplication::instance() ? QGuiApplication::palette() : QPalette();
    switch (index) {
    case 5: return pal.color(QPalette::Base);
    case 8: return pal.color(QPalette::Text);
    case 13: return pal.color(QPalette::Highlight);
    case 14: return pal.color(QPalette::HighlightedText);
    case 15: return pal.color(QPalette::Button);
    case 16: return pal.color(QPalette::Dark);
    case 18: return pal.color(QPalette::ButtonText);
    case 20: return pal.color(QPalette::Light);
    default: return pal.color(QPalette::Window);
    }
}

QRect PixelRect(const PlotRect& r) {
    const int l = static_cast<int>(std::lround(r.left));
    const int t = static_cast<int>(std::lround(r.top));
    const int w = std::max(1, static_cast<int>(std::lround(r.width)));
    const int h = std::max(1, static_cast<int>(std::lround(r.height)));
    return QRect(l, t, w, h);
}

bool IsDataTrace(int n) { return (n >= 1 && n <= 8) || n == 98 || n == 99; }

} // namespace

QColor ToQColor(ColorWord word) {
    if (word & kSystemColorFlag) return SystemColor(word & 0xFFu);
    return QColor(static_cast<int>(word & 0xFF), static_cast<int>((word >> 8) & 0xFF),
                  static_cast<int>((word >> 16) & 0xFF));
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

void ChartRenderer::BuildStaticLayer() {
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
    if (key == m_staticKey && !m_static.isNull()) return;
    m_staticKey = key;
    if (m_static.width() != m_width || m_static.height() != m_height || m_static.format() != QImage::Format_RGB32)
        m_static = QImage(m_width, m_height, QImage::Format_RGB32);
    m_static.fill(ToQColor(kBackgroundColor));

    QPainter p(&m_static);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Focus border: three rings from the outside in.
    for (int i = 0; i < 3; ++i) {
        QPen pen(ToQColor(key.border[i]), 1);
        pen.setCosmetic(true);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(i, i, m_width - 1 - 2 * i, m_height - 1 - 2 * i);
    }
    const int panes = key.paneCount;
    const int hDivs = std::max(1, 8 / panes);
    for (int pane = 1; pane <= panes; ++pane) {
        const PlotRect r = m_model.PlotRectOf(pane, m_width, m_height);
        const QRect pr = PixelRect(r);
        if (key.grid != 0) {
            QPen pen(ToQColor(kGridColor), 1);
            pen.setCosmetic(true);
            p.setPen(pen);
            for (int k = 1; k < 10; ++k) {
                const int x = pr.left() + static_cast<int>(std::lround(k * r.width / 10.0));
                p.drawLine(x, pr.top(), x, pr.top() + pr.height() - 1);
            }
            for (int k = 1; k < hDivs; ++k) {
                const int y = pr.top() + static_cast<int>(std::lround(k * r.height / hDivs));
                p.drawLine(pr.left(), y, pr.left() + pr.width() - 1, y);
            }
        }
        if (key.axes == 0) {
            // Graticule ticks, five to a division, on the centre lines.
            QPen pen(ToQColor(kAxisColor), 1);
            pen.setCosmetic(true);
            p.setPen(pen);
            const int cx = pr.left() + pr.width() / 2;
            const int cy = pr.top() + pr.height() / 2;
            p.drawLine(pr.left(), cy, pr.left() + pr.width() - 1, cy);
            p.drawLine(cx, pr.top(), cx, pr.top() + pr.height() - 1);
            for (int k = 1; k < 50; ++k) {
                const int x = pr.left() + static_cast<int>(std::lround(k * r.width / 50.0));
                p.drawLine(x, cy - 2, x, cy + 2);
            }
            const int vTicks = hDivs * 5;
            for (int k = 1; k < vTicks; ++k) {
                const int y = pr.top() + static_cast<int>(std::lround(k * r.height / vTicks));
                p.drawLine(cx - 2, y, cx + 2, y);
            }
        }
        if (key.frame != 0) {
            QPen pen(ToQColor(kFrameColor), 1);
            pen.setCosmetic(true);
            p.setPen(pen);
            p.drawRect(pr.adjusted(-1, -1, 0, 0));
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
                      c.height == m_height && c.marginX == m_model.PlotMarginX() &&
                      c.marginY == m_model.PlotMarginY();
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
    c.lines_.clear();
    c.points.clear();
    c.columns = false;

    const PlotRect r = m_model.PlotRectOf(t.Pane, m_width, m_height);
    const bool generated = dx.DataKind == 2 && t.Dims[1].DataKind == 0 && dx.SampleInterval != 0.0f;
    std::int32_t i0 = 0, i1 = t.Count - 1;
    if (generated && t.Count > 0) {
        // Only the samples inside the axis range (and one beyond each edge).
        const double lo = (axis.XMin - t.XOffset - dx.FirstSampleValue) / dx.SampleInterval;
        const double hi = (axis.XMin + axis.XSpan - t.XOffset - dx.FirstSampleValue) / dx.SampleInterval;
        const double a0 = std::floor(std::min(lo, hi)) - 1.0, a1 = std::ceil(std::max(lo, hi)) + 1.0;
        const double last = static_cast<double>(t.Count - 1);
        if (a1 < 0.0 || a0 > last) return c;
        i0 = static_cast<std::int32_t>(std::clamp(a0, 0.0, last));
        i1 = static_cast<std::int32_t>(std::clamp(a1, 0.0, last));
    }
    const int cols = std::max(1, static_cast<int>(std::lround(r.width)));
    const std::int32_t visible = i1 - i0 + 1;
    if (generated && visible >= 2 * cols && static_cast<std::size_t>(i1) < t.Y.size()) {
        c.columns = true;
        const std::size_t n = static_cast<std::size_t>(cols);
        const float inf = std::numeric_limits<float>::infinity();
        c.colMin.assign(n, inf);
        c.colMax.assign(n, -inf);
        c.colFirst.resize(n);
        c.colLast.resize(n);
        const double xScale = r.width / axis.XSpan;
        const double yScale = r.height / axis.YSpan;
        const double x0 = (dx.FirstSampleValue + t.XOffset - axis.XMin) * xScale;
        const double dxs = dx.SampleInterval * xScale;
        const double yBase = r.bottom() + (axis.YMin - t.YOffset) * yScale;
        const float* y = t.Y.data();
        if (dxs > 0.0) {
            // Column col holds the samples from first(col) to first(col + 1) - 1:
            // a plain minimum and maximum over contiguous values per column.
            const double inv = 1.0 / dxs;
            const double lowest = static_cast<double>(i0), highest = static_cast<double>(i1) + 1.0;
            auto firstOf = [&](int col) {
                // The smallest index whose column is col or more (a cheap ceiling).
                const double v = std::clamp((col - x0) * inv, lowest, highest);
                std::int32_t k = static_cast<std::int32_t>(v);
                if (static_cast<double>(k) < v) ++k;
                return k;
            };
            std::int32_t s = firstOf(0);
            for (int col = 0; col < cols; ++col) {
                const std::int32_t e = firstOf(col + 1);
                if (e <= s) continue;
                float lo = y[s], hi = y[s];
                for (std::int32_t k = s + 1; k < e; ++k) {
                    lo = std::min(lo, y[k]);
                    hi = std::max(hi, y[k]);
                }
                const float top = static_cast<float>(ClampCoord(yBase - hi * yScale));
                const float bottom = static_cast<float>(ClampCoord(yBase - lo * yScale));
                const std::size_t k = static_cast<std::size_t>(col);
                c.colMin[k] = std::min(top, bottom);
                c.colMax[k] = std::max(top, bottom);
                c.colFirst[k] = static_cast<float>(ClampCoord(yBase - y[s] * yScale));
                c.colLast[k] = static_cast<float>(ClampCoord(yBase - y[e - 1] * yScale));
                s = e;
            }
        } else {
            // Samples in falling column order: keep the column's extremes in
            // registers and store them when the column changes.
            int cur = -1;
            float mn = 0, mx = 0, fst = 0, lst = 0;
            auto flush = [&] {
                if (cur < 0) return;
                const std::size_t k = static_cast<std::size_t>(cur);
                c.colMin[k] = mn;
                c.colMax[k] = mx;
                c.colFirst[k] = fst;
                c.colLast[k] = lst;
            };
            for (std::int32_t i = i0; i <= i1; ++i) {
                const double sx = x0 + i * dxs;
                if (sx < 0.0 || sx >= cols) continue;
                const int col = static_cast<int>(sx);
                const float sy = static_cast<float>(ClampCoord(yBase - y[i] * yScale));
                if (col != cur) {
                    flush();
                    cur = col;
                    mn = mx = fst = lst = sy;
                } else {
                    mn = std::min(mn, sy);
                    mx = std::max(mx, sy);
                    lst = sy;
                }
            }
            flush();
        }
        c.lines_.reserve(n);
        const int left = static_cast<int>(std::lround(r.left));
        bool havePrev = false;
        float prevLast = 0.0f;
        for (std::size_t col = 0; col < n; ++col) {
            if (c.colMin[col] == inf) {
                havePrev = false;
                continue;
            }
            float lo = c.colMin[col], hi = c.colMax[col];
            if (havePrev && t.Lines != 0) {
                // Joins the previous column's last sample to this one.
                lo = std::min(lo, prevLast);
                hi = std::max(hi, prevLast);
            }
            const int x = left + static_cast<int>(col);
            c.lines_.emplace_back(x, static_cast<int>(std::lround(lo)), x, static_cast<int>(std::lround(hi)));
            prevLast = c.colLast[col];
            havePrev = true;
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

void ChartRenderer::DrawTrace(QPainter& p, int number, const Trace& t, const QColor& color) {
    const Reduction& c = Reduce(number, t);
    const QRect clip = PixelRect(m_model.PlotRectOf(t.Pane, m_width, m_height));
    p.setClipRect(clip);
    QPen pen(color, 1);
    pen.setCosmetic(true);
    p.setPen(pen);
    if (c.columns) {
        p.drawLines(c.lines_.data(), static_cast<int>(c.lines_.size()));
    } else if (t.Lines != 0 && c.points.size() >= 2) {
        p.drawPolyline(c.points.data(), static_cast<int>(c.points.size()));
    } else if (!c.points.empty()) {
        p.drawPoints(c.points.data(), static_cast<int>(c.points.size()));
    }
    p.setClipping(false);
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
    QPainter p(&m_persist[i]);
    p.setRenderHint(QPainter::Antialiasing, false);
    DrawTrace(p, number, *t, ToQColor(m_model.PaletteAt(t->Color).Color));
    m_persistUsed[i] = true;
}

void ChartRenderer::Render(QImage& image) {
    BuildStaticLayer();
    if (image.width() != m_width || image.height() != m_height || image.format() != QImage::Format_RGB32)
        image = QImage(m_width, m_height, QImage::Format_RGB32);
    std::memcpy(image.bits(), m_static.constBits(), static_cast<std::size_t>(m_static.sizeInBytes()));

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    const int panes = m_model.PaneCount();
    for (int pane = 1; pane <= panes; ++pane) {
        const std::size_t i = static_cast<std::size_t>(pane - 1);
        if (m_persistUsed[i] && m_model.PanePersistOn(pane)) p.drawImage(0, 0, m_persist[i]);
    }
    // Data traces, then cursors, then markers on top (the hit test's order reversed).
    static constexpr int kDrawOrder[] = {1, 2, 3, 4, 5, 6, 7, 8, 98, 99, 13, 14, 15, 16, 9, 10, 11, 12};
    for (int n : kDrawOrder) {
        const Trace* t = m_model.TraceAt(n);
        if (!t->Visible || t->Count <= 0 || t->Pane > panes) continue;
        const PaletteEntry& e = m_model.PaletteAt(t->Color);
        DrawTrace(p, n, *t, ToQColor(t->Highlighted ? e.Contrast : e.Color));
    }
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
