// The trace display's cost over the chart's own: two 16,000-sample channels
// plotted with their zoom twins (2 panes split for the zoom window) and
// repainted, beside the same four traces loaded and repainted straight on
// the chart; and one trace-drag step through the pointer machine with its
// repaint, beside that repaint after the same offset written straight; and
// a display refresh with the measurements (store, measure, plot with the zoom
// twins, repaint) beside the chart's repaint of the same traces alone.
#include <benchmark/benchmark.h>

#include <QImage>

#include <cmath>
#include <memory>
#include <vector>

#include "zembra/benchsupport/compare.h"
#include "zembra/chart/chart_view.h"
#include "zembra/core/instrument.h"
#include "zembra/core/setups.h"
#include "zembra/core/waveform_store.h"
#include "zembra/display/cursors.h"
#include "zembra/display/measure.h"
#include "zembra/display/scope_display.h"
#include "zembra/display/trace_display.h"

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
    void ZoomMarkerDragged() override {}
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
        inst.Waveforms.SetListener(display.get());
        display->FormLoad();
        display->Traces().SetupDisplay();
        renderer.SetTargetSize(kW, kH);
        for (int phase = 0; phase < 2; ++phase) {
            for (int k = 0; k < 2; ++k) records[phase][k] = Signal(k, phase * 50);
        }
        Acquire(0);
    }
    ~Scene() {
        inst.SetDisplay(nullptr);
        inst.Waveforms.SetListener(nullptr);
    }
    void Acquire(int phase) {
        for (std::int16_t slot = 0; slot < 2; ++slot) {
            inst.Waveforms.StoreSamples(slot, records[phase][slot], kPoints, 0, 1e-6F, 1, 12);
            inst.Waveforms.MutableSlot(slot).Kind = zc::SlotChannelData;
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
            for (std::int16_t t : {1, 5}) reference.chart.SetTracePoints(t, r[0]);
            for (std::int16_t t : {2, 6}) reference.chart.SetTracePoints(t, r[1]);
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
                zembra::chart::TraceSetup setup = reference.chart.TraceSetupOf(t);
                setup.XOffset = offset - (t == 5 ? 0.006F : 0.0F);
                reference.chart.SetTrace(t, setup);
            }
            reference.renderer.Render(reference.image);
            ++referenceStep;
        });
}
BENCHMARK(BM_TraceDragStep)->UseManualTime()->Unit(benchmark::kMillisecond);

// The four readouts in both panes and auto-measure on, as the program's
// Measure menu and Auto Measure item leave them.
class ShownPanes final : public zembra::measure::ReadoutView {
public:
    bool MeasPictureVisible() const override { return true; }
    bool StatPictureVisible() const override { return true; }
    bool AutoMeasureOn() const override { return true; }
    std::string Caption(zembra::measure::ReadoutField field, int index) const override {
        return m_text[static_cast<std::size_t>(field)][static_cast<std::size_t>(index & 3)];
    }
    void SetCaption(zembra::measure::ReadoutField field, int index, const std::string& text) override {
        m_text[static_cast<std::size_t>(field)][static_cast<std::size_t>(index & 3)] = text;
    }

private:
    std::string m_text[zembra::measure::kReadoutFieldCount][zembra::measure::kReadoutCount];
};

// The measurements' way to the trace display: its offsets and cursors.
class DisplayCursors final : public zembra::measure::MeasureDisplay {
public:
    explicit DisplayCursors(zd::ScopeDisplay& display) : m_display(display) {}
    void TraceOffsets(int trace, float& x, float& y) const override {
        x = m_display.Traces().StateOf(trace).XOffset;
        y = m_display.Traces().StateOf(trace).YOffset;
    }
    float ValueToFraction(float value, int cursor, bool time) const override {
        return m_display.Traces().ValueToFraction(value, m_display.CursorSet().CursorTrace(cursor), time);
    }
    void SetCursorPosition(int cursor, float fraction) override {
        m_display.Traces().CursorPositions[static_cast<std::size_t>((cursor - 1) & 3)] = fraction;
    }
    void UpdateCursorReadout(int cursor) override { m_display.CursorSet().UpdateCursorReadout(cursor); }
    void DrawCursorTrace(int cursor, float fraction, bool time) override {
        m_display.CursorSet().DrawCursorTrace(zd::TraceOfCursor(cursor), fraction, time, true);
    }
    void AttachCursor(int cursor, int trace) override {
        m_display.CursorSet().AttachCursor(cursor, static_cast<std::int16_t>(trace));
    }
    void ShowError(const std::string&) override {}

private:
    zd::ScopeDisplay& m_display;
};

// The trace display answering the store's measurement call, as the program's.
class MeasuredDisplay final : public zd::ScopeDisplay {
public:
    using zd::ScopeDisplay::ScopeDisplay;
    std::int16_t UpdateMeasurements(std::int16_t slot) override {
        return measurements != nullptr ? measurements->UpdateMeasurements(slot) : std::int16_t{0};
    }
    zembra::measure::Measurements* measurements = nullptr;
};

void BM_DisplayRefreshWithMeasurements(benchmark::State& state) {
    Scene ours;
    // The scene's display replaced by one that measures what the store holds.
    ours.inst.SetDisplay(nullptr);
    ours.inst.Waveforms.SetListener(nullptr);
    ours.display.reset();
    auto display = std::make_unique<MeasuredDisplay>(ours.inst, ours.chart, ours.panel, ours.scaling);
    MeasuredDisplay& measured = *display;
    ours.display = std::move(display);
    ours.inst.SetDisplay(ours.display.get());
    ours.inst.Waveforms.SetListener(ours.display.get());
    ours.display->FormLoad();
    ours.display->Traces().SetupDisplay();
    zc::MeasurementSetup setup = zc::FactoryMeasurements();
    ShownPanes panes;
    DisplayCursors cursors(measured);
    zembra::measure::Measurements measurements(ours.inst, setup, panes, cursors);
    measurements.SetDefaultReadouts();
    std::string error;
    if (zembra::measure::BindDoMeasurement(error) == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    measured.measurements = &measurements;
    for (int n = 1; n <= 4; ++n) ours.display->CursorSet().AttachCursor(n, 1);

    // The reference repaints the same four traces, each frame's samples
    // loaded straight (a repaint of unchanged traces would draw nothing new).
    Scene reference;
    reference.display->PlotWaveform(0, false, false);
    reference.display->PlotWaveform(1, false, false);
    int frame = 0;
    int referenceFrame = 0;
    Compare(
        state, 5,
        [&] {
            const auto& r = ours.records[frame++ & 1];
            for (std::int16_t channel = 1; channel <= 2; ++channel)
                ours.inst.Waveforms.StoreChannelData(channel, r[channel - 1], kPoints, 0, 1e-6F, 1, 12);
            ours.display->PlotWaveform(0, false, false);
            ours.display->PlotWaveform(1, false, false);
            ours.renderer.Render(ours.image);
        },
        [&] {
            const auto& r = reference.records[referenceFrame++ & 1];
            for (std::int16_t t : {1, 5}) reference.chart.SetTracePoints(t, r[0]);
            for (std::int16_t t : {2, 6}) reference.chart.SetTracePoints(t, r[1]);
            reference.renderer.Render(reference.image);
        });
    // Every frame measured channel 1's four readouts.
    if (setup.MeasureItems[0].Count < frame) state.SkipWithError("the stores were not measured");
    state.counters["freq_hz"] = setup.MeasureItems[0].Value;
}
BENCHMARK(BM_DisplayRefreshWithMeasurements)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
