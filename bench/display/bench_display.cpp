// The trace display's cost over the chart's own: two 16,000-sample channels
// plotted with their zoom twins (2 panes split for the zoom window) and
// repainted, beside the same four traces loaded and repainted straight on
// the chart; and one trace-drag step through the pointer machine with its
// repaint, beside that repaint after the same offset written straight.
#include <benchmark/benchmark.h>

#include <QImage>

#include <cmath>
#include <memory>
#include <vector>

#include "zembra/benchsupport/compare.h"
#include "zembra/chart/chart_view.h"
#include "zembra/core/instrument.h"
#include "zembra/core/waveform_store.h"
#include "zembra/display/scope_display.h"

namespace {

namespace zc = zembra::core;
namespace zd = zembra::display;
using zembra::bench::Compare;
using zembra::chart::ChartModel;
using zembra::chart::ChartRenderer;

constexpr int kPoints = 16000;
constexpr int kW = 1920, kH = 1080;

class QuietPanel : public zd::PanelPort {
public:
    void SetCaption(zd::Label, int, const std::string&) override {}
    void SetLabelVisible(zd::Label, bool) override {}
    bool MenuChecked(zd::Menu) const override { return false; }
    void SetMenuChecked(zd::Menu, bool) override {}
    void SetRepeatTimer(bool) override {}
    zd::ScrollBarState DualPosScroll() const override { return {}; }
    void SetDualPosValue(int) override {}
    void FocusChart() override {}
};

class FixedScaling : public zd::Scaling {
public:
    float VoltsPerDiv(std::int16_t) override { return 0.5F; }
    float TimePerDiv(std::int16_t) override { return 0.001F; }
};

std::vector<float> Signal(int k, int phase) {
    std::vector<float> y(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        y[static_cast<std::size_t>(i)] = static_cast<float>(1.5 * std::sin(2 * M_PI * (k + 2) * (i + phase) / kPoints));
    }
    return y;
}

// An instrument, a chart and the display over it, laid out for two panes
// with the zoom window; channels 1 and 2 hold 16,000 samples.
struct Scene {
    Scene() {
        chart.SetSize(kW, kH);
        zc::ApplyFactorySettings(inst.gSettings);
        auto& s = inst.gSettings;
        s.Display.nScreens = 2;
        s.Display.DualDisplay = zc::kTrue;
        s.Timebase.DualTimebase = zc::kTrue;
        s.Timebase.MainWindowStart = 0;
        s.Timebase.MainWindowEnd = 0.016F;
        s.Timebase.ZoomWindowStart = 0.006F;
        s.Timebase.ZoomWindowEnd = 0.010F;
        display = std::make_unique<zd::ScopeDisplay>(inst, chart, panel, scaling);
        inst.SetDisplay(display.get());
        display->FormLoad();
        display->Traces().SetupDisplay();
        renderer.SetTargetSize(kW, kH);
        for (int phase = 0; phase < 2; ++phase) {
            for (int k = 0; k < 2; ++k) records[phase][k] = Signal(k, phase * 50);
        }
        Acquire(0);
    }
    ~Scene() { inst.SetDisplay(nullptr); }
    void Acquire(int phase) {
        for (std::int16_t slot = 0; slot < 2; ++slot) {
            zc::StoreSamples(inst, slot, records[phase][slot], kPoints, 0, 1e-6F, 1, 12);
            inst.Waveforms.gWaveforms[static_cast<std::size_t>(slot)].Kind = zc::SlotChannelData;
        }
    }

    zc::Instrument inst;
    ChartModel chart;
    QuietPanel panel;
    FixedScaling scaling;
    std::unique_ptr<zd::ScopeDisplay> display;
    ChartRenderer renderer{chart};
    QImage image;
    std::vector<float> records[2][2];
};

void BM_PlotTwoChannelsWithTwins(benchmark::State& state) {
    Scene ours;
    Scene reference; // the same layout and scaling; its traces are then loaded straight
    reference.display->PlotWaveform(0, false, false);
    reference.display->PlotWaveform(1, false, false);
    int frame = 0;
    int referenceFrame = 0;
    Compare(
        state, 5,
        [&] {
            ours.Acquire(frame & 1);
            ours.display->PlotWaveform(0, false, false);
            ours.display->PlotWaveform(1, false, false);
            ours.renderer.Render(ours.image);
            ++frame;
        },
        [&] {
            const auto& r = reference.records[referenceFrame++ & 1];
            for (std::int16_t t : {1, 5}) reference.chart.LoadTraceData(t, kPoints, r[0]);
            for (std::int16_t t : {2, 6}) reference.chart.LoadTraceData(t, kPoints, r[1]);
            reference.renderer.Render(reference.image);
        });
}
BENCHMARK(BM_PlotTwoChannelsWithTwins)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TraceDragStep(benchmark::State& state) {
    Scene ours;
    Scene reference;
    for (Scene* s : {&ours, &reference}) {
        s->display->PlotWaveform(0, false, false);
        s->display->PlotWaveform(1, false, false);
        s->renderer.Render(s->image);
    }
    // Trace 1 is held; each step moves it by a few pixels and back.
    auto& pm = ours.display->Pointer();
    pm.HandlePlotMouseDown(1, 0, 400, 200, 1);
    int step = 0;
    int referenceStep = 0;
    Compare(
        state, 20,
        [&] {
            const float x = (step & 1) ? 400.0F : 404.0F;
            pm.HandlePlotMouseMove(1, 0, x, 200, 1);
            ours.renderer.Render(ours.image);
            ++step;
        },
        [&] {
            // The same step of 4 px (4 / 1920 of the 16 ms window) and back.
            const float offset = (referenceStep & 1) ? 0.0F : 4.0F / kW * 0.016F;
            for (std::int16_t t : {1, 5}) {
                reference.chart.SetTraceIndex(t);
                reference.chart.SetTraceXOffset(offset - (t == 5 ? 0.006F : 0.0F));
                reference.chart.SetTraceCommand(9);
            }
            reference.renderer.Render(reference.image);
            ++referenceStep;
        });
}
BENCHMARK(BM_TraceDragStep)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
