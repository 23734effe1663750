// The chart's LoadTraceData beside a plain copy of the same points, and a
// full repaint of 4 panes with 6 traces of 16,000 points, cursors and markers
// into a 1920 x 1080 image beside the same data drawn as plain polylines.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPointF>

#include <cmath>
#include <cstring>
#include <vector>

#include "zembra/benchsupport/compare.h"
#include "zembra/chart/chart_dispatch.h"
#include "zembra/chart/chart_view.h"

namespace {

using zembra::chart::ChartModel;
using zembra::chart::ChartRenderer;

using zembra::bench::Compare;

constexpr int kPoints = 16000;
constexpr int kTraces = 6;
constexpr int kW = 1920, kH = 1080;

std::vector<float> Signal(int k) {
    std::vector<float> y(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        const double noise = std::sin(i * 12.9898 + k) * 43758.5453;
        y[static_cast<std::size_t>(i)] =
            static_cast<float>(0.7 * std::sin(2 * M_PI * (k + 2) * i / kPoints) + 0.1 * (noise - std::floor(noise)));
    }
    return y;
}

void BM_LoadTraceData(benchmark::State& state) {
    ChartModel model;
    zembra::chart::ChartAddressing at(model); // set up as a late-bound caller does
    const std::vector<float> y = Signal(1);
    std::vector<float> copy(kPoints);
    at.LoadTraceData(1, kPoints, y); // first load sizes the trace's buffer
    Compare(
        state, 50,
        [&] {
            at.LoadTraceData(1, kPoints, y);
            benchmark::DoNotOptimize(model.TraceAt(1)->Y.data());
            benchmark::ClobberMemory();
        },
        [&] {
            std::memcpy(copy.data(), y.data(), sizeof(float) * kPoints);
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        });
}
BENCHMARK(BM_LoadTraceData)->UseManualTime();

// Arg 0: a repaint with unchanged data (reductions cached); arg 1: every
// trace reloaded before each repaint, as in a running acquisition; arg 2:
// reloaded with other samples every frame (two records in turn), so that
// each repaint also moves every run.
void BM_FullRepaint(benchmark::State& state) {
    const bool reload = state.range(0) != 0;
    const bool alternate = state.range(0) == 2;
    ChartModel model;
    zembra::chart::ChartAddressing at(model); // set up as a late-bound caller does
    model.SetSize(kW, kH);
    model.SetPaneCount(4);
    ChartRenderer renderer(model);
    renderer.SetTargetSize(kW, kH);
    std::vector<std::vector<float>> data;
    for (int k = 0; k < kTraces; ++k) data.push_back(Signal(k));
    std::vector<std::vector<float>> other;
    for (int k = 0; k < kTraces; ++k) other.push_back(Signal(k + kTraces));
    bool second = false;
    for (std::int16_t n = 1; n <= kTraces; ++n) {
        at.SetTraceIndex(n);
        at.SetTraceAxis(n);
        at.SetTracePane(static_cast<std::int16_t>((n - 1) % 4 + 1));
        at.SetTraceColor(static_cast<std::int16_t>(n + 1));
        at.SetDimensionIndex(0);
        at.SetSampleInterval(1.0f / kPoints);
        at.SetAxisIndex(n);
        at.SetAxisXSpan(1.0);
        at.SetAxisYMin(-1.0);
        at.SetAxisYSpan(2.0);
        at.LoadTraceData(n, kPoints, data[static_cast<std::size_t>(n - 1)]);
    }
    at.SetAxisIndex(13);
    at.SetAxisXSpan(1.0);
    at.SetAxisYSpan(1.0);
    for (std::int16_t n = 9; n <= 16; ++n) {
        at.SetTraceIndex(n);
        at.SetTraceAxis(13);
        at.SetTracePane(static_cast<std::int16_t>(n <= 12 ? 1 : (n - 12)));
        at.SetTraceColor(9);
        for (std::int16_t d : {1, 0}) {
            at.SetDimensionIndex(d);
            at.SetDataKind(1);
        }
        const float f = 0.1f * static_cast<float>(n - 8);
        const float vertical[] = {f, -20, f, 20};
        const float horizontal[] = {0, f, 1, f};
        at.LoadTraceData(n, 2, n == 15 || n == 16 ? horizontal : vertical);
    }
    QImage image(kW, kH, QImage::Format_RGB32);
    renderer.Render(image);

    // The reference: the same samples as pixel polylines, transformed once beforehand.
    QImage refImage(kW, kH, QImage::Format_RGB32);
    std::vector<std::vector<QPointF>> polylines(kTraces);
    for (int k = 0; k < kTraces; ++k) {
        const zembra::chart::PlotRect r = zembra::chart::PanePlotRect(k % 4 + 1, 4, kW, kH);
        for (int i = 0; i < kPoints; ++i)
            polylines[static_cast<std::size_t>(k)].emplace_back(
                r.left + r.width * i / kPoints,
                r.bottom() - (data[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] + 1) / 2 * r.height);
    }
    Compare(
        state, 3,
        [&] {
            if (reload) {
                const auto& record = alternate && second ? other : data;
                second = !second;
                for (std::int16_t n = 1; n <= kTraces; ++n)
                    at.LoadTraceData(n, kPoints, record[static_cast<std::size_t>(n - 1)]);
            }
            renderer.Render(image);
            benchmark::DoNotOptimize(image.constBits());
        },
        [&] {
            QPainter p(&refImage);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.fillRect(refImage.rect(), Qt::black);
            p.setPen(QPen(Qt::yellow, 1));
            for (const auto& pl : polylines) p.drawPolyline(pl.data(), static_cast<int>(pl.size()));
            p.end();
            benchmark::DoNotOptimize(refImage.constBits());
        });
}
BENCHMARK(BM_FullRepaint)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
