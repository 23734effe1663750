// The chart drawn with a painter at the painter's own resolution (a printer's
// page, a PDF): the same picture as the renderer's image, laid out at the
// target size and scaled, but every line and trace a path at its exact place
// instead of pixels.
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <vector>

#include "draw_common.h"
#include "zembra/chart/chart_view.h"

namespace zembra::chart {

namespace {

// Chart coordinates (pixels of the target size) to the painter's.
struct Scale {
    QRectF area;
    double sx = 1.0, sy = 1.0;
    QPointF operator()(double x, double y) const { return {area.left() + x * sx, area.top() + y * sy}; }
    QRectF operator()(double left, double top, double width, double height) const {
        return {area.left() + left * sx, area.top() + top * sy, width * sx, height * sy};
    }
    QRectF operator()(const PlotRect& r) const { return (*this)(r.left, r.top, r.width, r.height); }
};

QPen LinePen(const QColor& colour, double width) {
    QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setCosmetic(false);
    return pen;
}

// A trace of generated X with more samples than the plot has device
// columns: the band between each column's lowest and highest sample, one
// polygon over every run of neighbouring columns that have samples, filled
// and outlined with the trace's pen (the line joins the extremes of one
// column to the next as the screen's runs do, and a flat stretch keeps the
// pen's width).
void PaintColumns(QPainter& painter, const Trace& t, const Axis& axis, const PlotRect& r, const Scale& scale,
                  std::int32_t i0, std::int32_t i1, int columns) {
    const Dimension& dx = t.Dims[0];
    const QRectF plot = scale(r);
    const double perColumn = plot.width() / columns;
    const double yScale = r.height / axis.YSpan;
    const double yBase = r.bottom() + (axis.YMin - t.YOffset) * yScale;
    struct Column {
        bool any = false;
        float lo = 0, hi = 0;
    };
    std::vector<Column> column(static_cast<std::size_t>(columns));
    for (std::int32_t i = i0; i <= i1; ++i) {
        const float v = t.Y[static_cast<std::size_t>(i)];
        if (std::isnan(v)) continue;
        const double at = std::floor(
            (dx.FirstSampleValue + static_cast<double>(i) * dx.SampleInterval + t.XOffset - axis.XMin) / axis.XSpan *
            columns);
        if (!(at >= 0.0 && at < columns)) continue;
        Column& c = column[static_cast<std::size_t>(at)];
        if (!c.any) {
            c = {true, v, v};
            continue;
        }
        c.lo = std::min(c.lo, v);
        c.hi = std::max(c.hi, v);
    }
    auto y = [&](float v) { return scale(0.0, ClampCoord(yBase - v * yScale)).y(); };
    auto x = [&](int c) { return plot.left() + (c + 0.5) * perColumn; };
    painter.setBrush(painter.pen().color());
    std::vector<QPointF> band;
    for (int c = 0; c < columns;) {
        if (!column[static_cast<std::size_t>(c)].any) {
            ++c;
            continue;
        }
        int end = c;
        while (end < columns && column[static_cast<std::size_t>(end)].any) ++end;
        band.clear();
        for (int k = c; k < end; ++k) band.emplace_back(x(k), y(column[static_cast<std::size_t>(k)].hi));
        for (int k = end - 1; k >= c; --k) band.emplace_back(x(k), y(column[static_cast<std::size_t>(k)].lo));
        painter.drawPolygon(band.data(), static_cast<int>(band.size()));
        c = end;
    }
    painter.setBrush(Qt::NoBrush);
}

} // namespace

void ChartRenderer::Paint(QPainter& painter, const QRectF& area, double lineWidth) const {
    if (area.isEmpty() || !(lineWidth > 0.0)) return;
    const double w = m_width, h = m_height;
    const Scale scale{area, area.width() / w, area.height() / h};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setClipRect(area, Qt::IntersectClip);
    painter.fillRect(area, ToQColor(kBackgroundColor));

    // Focus border: three rings one chart pixel wide, from the outside in.
    for (int i = 0; i < 3; ++i) {
        QPainterPath ring;
        ring.setFillRule(Qt::OddEvenFill);
        ring.addRect(scale(i, i, w - 2.0 * i, h - 2.0 * i));
        ring.addRect(scale(i + 1, i + 1, w - 2.0 * i - 2.0, h - 2.0 * i - 2.0));
        painter.fillPath(ring, ToQColor(m_model.FocusBorder(i)));
    }

    const int panes = m_model.PaneCount();
    const int hDivs = std::max(1, 8 / panes);
    std::vector<QLineF> lines;
    painter.setBrush(Qt::NoBrush);
    for (int pane = 1; pane <= panes; ++pane) {
        const PlotRect r = m_model.PlotRectOf(pane, w, h);
        if (m_model.GridVisible() != 0) {
            lines.clear();
            for (int k = 1; k < 10; ++k) {
                const double x = r.left + k * r.width / 10.0;
                lines.emplace_back(scale(x, r.top), scale(x, r.bottom()));
            }
            for (int k = 1; k < hDivs; ++k) {
                const double y = r.top + k * r.height / hDivs;
                lines.emplace_back(scale(r.left, y), scale(r.right(), y));
            }
            painter.setPen(LinePen(ToQColor(kGridColor), lineWidth));
            painter.drawLines(lines.data(), static_cast<int>(lines.size()));
        }
        if (m_model.AxesDisplay() == 0) {
            // Centre lines with ticks, five to a division, two chart pixels each side.
            const double cx = r.left + r.width / 2.0, cy = r.top + r.height / 2.0;
            lines.clear();
            lines.emplace_back(scale(r.left, cy), scale(r.right(), cy));
            lines.emplace_back(scale(cx, r.top), scale(cx, r.bottom()));
            for (int k = 1; k < 50; ++k) {
                const double x = r.left + k * r.width / 50.0;
                lines.emplace_back(scale(x, cy - 2.0), scale(x, cy + 2.0));
            }
            const int vTicks = hDivs * 5;
            for (int k = 1; k < vTicks; ++k) {
                const double y = r.top + k * r.height / vTicks;
                lines.emplace_back(scale(cx - 2.0, y), scale(cx + 2.0, y));
            }
            painter.setPen(LinePen(ToQColor(kAxisColor), lineWidth));
            painter.drawLines(lines.data(), static_cast<int>(lines.size()));
        }
        if (m_model.FrameVisible() != 0) {
            painter.setPen(LinePen(ToQColor(kFrameColor), lineWidth));
            painter.drawRect(scale(r));
        }
    }

    // Earlier frames kept as pixels, under this one's traces.
    for (int pane = 1; pane <= panes; ++pane) {
        const std::size_t i = static_cast<std::size_t>(pane - 1);
        if (m_persistUsed[i] && m_model.PanePersistOn(pane)) painter.drawImage(area, m_persist[i]);
    }

    std::vector<QPointF> points;
    for (int n : kDrawOrder) {
        const Trace* t = m_model.TraceAt(n);
        if (!t->Visible || t->Count <= 0 || t->Pane > panes) continue;
        const Axis* a = m_model.AxisAt(t->Axis);
        if (!a) continue;
        const PaletteEntry& e = m_model.PaletteAt(t->Color);
        const PlotRect r = m_model.PlotRectOf(t->Pane, w, h);
        painter.save();
        painter.setClipRect(scale(r), Qt::IntersectClip);
        QPen pen(ToQColor(t->Highlighted ? e.Contrast : e.Color), lineWidth, Qt::SolidLine, Qt::RoundCap,
                 Qt::RoundJoin);
        painter.setPen(pen);

        const Dimension& dx = t->Dims[0];
        const bool generated = dx.DataKind == 2 && t->Dims[1].DataKind == 0 && dx.SampleInterval != 0.0f;
        std::int32_t i0 = 0, i1 = t->Count - 1;
        if (generated && !VisibleSamples(*t, *a, i0, i1)) {
            painter.restore();
            continue;
        }
        const int columns = static_cast<int>(std::clamp(std::ceil(scale(r).width()), 1.0, kCoordLimit));
        if (generated && i1 - i0 + 1 > columns && static_cast<std::size_t>(i1) < t->Y.size()) {
            PaintColumns(painter, *t, *a, r, scale, i0, i1, columns);
        } else {
            points.clear();
            for (std::int32_t i = i0; i <= i1; ++i) {
                double sx = 0, sy = 0;
                if (m_model.PointOnScreen(*t, i, w, h, sx, sy)) points.push_back(scale(ClampCoord(sx), ClampCoord(sy)));
            }
            if (t->Lines != 0 && points.size() >= 2)
                painter.drawPolyline(points.data(), static_cast<int>(points.size()));
            else if (!points.empty())
                painter.drawPoints(points.data(), static_cast<int>(points.size()));
        }
        painter.restore();
    }
    painter.restore();
}

} // namespace zembra::chart
