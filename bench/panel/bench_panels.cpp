// A V/div change and a time/div change in a continuous run, from the
// handler to the repainted chart (4 traces of 16,000 points on 2 panes),
// beside one plain repaint of the same chart: each action should draw once.
// The counter draws_per_action counts the chart's repaint requests.
#include <benchmark/benchmark.h>

#include <QImage>

#include <cmath>
#include <vector>

#include "recorders.h"
#include "zembra/benchsupport/compare.h"
#include "zembra/chart/chart_model.h"
#include "zembra/chart/chart_view.h"
#include "zembra/core/instrument.h"
#include "zembra/core/run_state.h"
#include "zembra/core/value_text.h"
#include "zembra/display/scope_display.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/window/display_port.h"
#include "zembra/window/panel_sync.h"
#include "zembra/window/scope_panel.h"

namespace {

namespace zc = zembra::core;
namespace zw = zembra::window;
using zembra::bench::Compare;

constexpr int kPoints = 16000;
constexpr int kW = 1280, kH = 720;

zembra::forms::qt::QtApplication& App() {
    static int argc = 1;
    static char name[] = "bench_panels";
    static char* argv[] = {name, nullptr};
    static auto* app = new zembra::forms::qt::QtApplication(argc, argv, false);
    return *app;
}

// Counts the chart's repaint requests as the widget would take them: each one
// is painted (and done) before the next can come.
class RepaintCounter : public zembra::chart::ChartObserver {
public:
    void RepaintRequested() override { ++requests; }
    long requests = 0;
};

// One repaint as the widget does it.
void Paint(zembra::chart::ChartModel& model, zembra::chart::ChartRenderer& renderer, QImage& image) {
    renderer.Render(image);
    model.RepaintDone();
    benchmark::DoNotOptimize(image.constBits());
}

struct AppReady {
    AppReady() { App(); }
};

// The instrument running, the window wired, its chart with four traces.
struct Rig {
    Rig() {
        inst.gSettings = zc::FactorySettings();
        inst.gSettings.Display.nScreens = 2;
        inst.Run.gRunState = zc::kRunRunning;
        inst.Run.gRunMode = zc::kModeContinuous;
        for (int i = 0; i < 4; ++i)
            for (float v : fake.scope->vdiv) w.ChanVdivCombo(i).AddItem(zc::FormatValuePerDiv(v, "VOLT"));
        fake.scope->tdiv = {1e-4F, 2e-4F, 5e-4F, 1e-3F};
        for (float t : fake.scope->tdiv) w.TimeDivCombo.AddItem(zc::FormatValuePerDiv(t, "TIME"));
        for (int k = 0; k < 7; ++k) w.DualTimeDivCombo.AddItem(std::to_string(k));
        zw::WirePanels(ctx);
        zembra::chart::ChartModel& model = w.Chart();
        model.SetSize(kW, kH);
        model.SetPaneCount(2);
        std::vector<float> y(kPoints);
        for (std::int16_t n = 1; n <= 4; ++n) {
            for (int i = 0; i < kPoints; ++i)
                y[static_cast<std::size_t>(i)] = static_cast<float>(0.7 * std::sin(2 * M_PI * (n + 2) * i / kPoints));
            zembra::chart::TraceSetup setup = model.TraceSetupOf(n);
            setup.Axis = n;
            setup.Pane = static_cast<std::int16_t>((n - 1) % 2 + 1);
            setup.Color = static_cast<std::int16_t>(n + 1);
            setup.Dims[0].SampleInterval = 1.0F / kPoints;
            model.SetTrace(n, setup);
            zembra::chart::AxisSetup range = *model.AxisAt(n);
            range.XSpan = 1.0F;
            range.YMin = -1.0F;
            range.YSpan = 2.0F;
            model.SetAxis(n, range);
            model.SetTracePoints(n, y);
        }
        model.AddObserver(&counter);
        renderer.SetTargetSize(kW, kH);
        renderer.Render(image);
    }
    ~Rig() { w.Chart().RemoveObserver(&counter); }

    AppReady app;
    zc::Instrument inst;
    coretest::FakeScopeInstalled fake{inst};
    zw::ScopePanel w;
    zw::PanelServices services;
    zw::ScopePanelPort displayPort{w, nullptr};
    zembra::display::CoreScaling scaling{inst};
    zembra::display::ScopeDisplay traceDisplay{inst, w.Chart(), displayPort, scaling};
    zw::PanelContext ctx{inst, w, services, traceDisplay.Traces()};
    RepaintCounter counter;
    zembra::chart::ChartRenderer renderer{w.Chart()};
    QImage image{kW, kH, QImage::Format_RGB32};
};

// Arg 0: V/div of channel 1 between two entries; arg 1: time/div. The
// reference makes the same change of scale straight on the chart and
// repaints once, so both sides redraw the same traces anew. (The time/div's
// chart work belongs to the trace display, not built yet: here its
// handler's time spans reach a display that draws nothing, so its ratio is
// the handler beside a repaint of four rescaled traces.)
void BM_PanelActionToRepaint(benchmark::State& state) {
    Rig rig;
    zembra::chart::ChartModel& model = rig.w.Chart();
    const bool timeDiv = state.range(0) == 1;
    int entry = 0;
    int step = 0;
    long actions = 0;
    const long before = rig.counter.requests;
    Compare(
        state, 5,
        [&] {
            entry = entry == 0 ? 1 : 0;
            if (timeDiv)
                rig.w.TimeDivCombo.UserSelect(entry);
            else
                rig.w.ChanVdivCombo(0).UserSelect(4 + entry);
            ++actions;
            if (actions % 64 == 0) rig.fake.scope->calls.clear(); // the stand-in's record, not the panels'
            Paint(model, rig.renderer, rig.image);
        },
        [&] {
            const long counted = rig.counter.requests;
            step = step == 0 ? 1 : 0;
            if (timeDiv) {
                for (std::int16_t axis = 1; axis <= 4; ++axis) {
                    zembra::chart::AxisSetup range = *model.AxisAt(axis);
                    range.XSpan = step == 0 ? 1.0F : 0.5F;
                    model.SetAxis(axis, range);
                }
            } else {
                // What the V/div handler asks of the chart, straight.
                for (std::int16_t axis : {std::int16_t{1}, std::int16_t{5}}) {
                    zembra::chart::AxisSetup range = *model.AxisAt(axis);
                    range.YSpan = step == 0 ? 0.8F : 1.6F;
                    range.YMin = step == 0 ? -0.4F : -0.8F;
                    model.SetAxis(axis, range);
                }
                model.Redraw();
            }
            Paint(model, rig.renderer, rig.image);
            rig.counter.requests = counted; // only the panels' requests are counted
        });
    state.counters["draws_per_action"] =
        actions > 0 ? static_cast<double>(rig.counter.requests - before) / static_cast<double>(actions) : 0;
}
BENCHMARK(BM_PanelActionToRepaint)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
