// The route of a sample from the control to the picture: a two-channel
// record of 16,000 samples a channel, served from the control's own buffers
// through its typed view, taken by the Done worker into the store (measured
// there by the program's measurements), plotted on the chart and drawn,
// beside a plain loop over the same samples (copy, min/max, a polyline of
// each pixel column's extremes drawn by hand into an image of the same size). Also
// counts the copies a sample takes on the route: the store's (it counts
// them) and the chart's (one per loaded point, counted from its
// notifications), per acquired sample.
#include <benchmark/benchmark.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zembra/benchsupport/compare.h"
#include "zembra/chart/chart_view.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/core/run_state.h"
#include "zembra/core/settings.h"
#include "zembra/core/setups.h"
#include "zembra/core/waveform_store.h"
#include "zembra/display/cursors.h"
#include "zembra/display/measure.h"
#include "zembra/display/scope_display.h"
#include "zembra/display/trace_display.h"
#include "zembra/platform/dispatch.h"
#include "zembra/scopectl/wave_source.h"

namespace {

namespace zc = zembra::core;
namespace zd = zembra::display;
namespace zp = zembra::platform;
using zembra::bench::Compare;

constexpr std::int32_t kSamples = 16000;
constexpr int kW = 1920, kH = 1080;
constexpr float kDeltaT = 1e-6F;

// Two records of a sine each, a different phase every other frame.
std::vector<float> Signal(int k, int phase) {
    std::vector<float> y(kSamples);
    for (int i = 0; i < kSamples; ++i)
        y[static_cast<std::size_t>(i)] =
            static_cast<float>(1.5 * std::sin(2 * M_PI * (k + 2) * (i + phase) / kSamples));
    return y;
}

// The control as the core sees it: GetWave for late-bound callers and the
// typed view, both over buffers of its own.
class RecordSource final : public zp::Dispatch, public zembra::scopectl::WaveSource {
public:
    RecordSource() {
        for (int phase = 0; phase < 2; ++phase)
            for (int k = 0; k < 2; ++k) m_records[phase][k] = Signal(k, phase * 50);
    }
    zp::Variant Invoke(zp::DispId id, zp::InvokeKind kind, std::span<zp::Variant> args) override {
        if (kind != zp::InvokeKind::Method || id != zc::scopeid::GetWave) return {};
        WaveSpan w;
        const std::int16_t n = ChannelWave(args[7].ToI2(), w);
        if (n < 1) return zp::Variant(std::int16_t{0});
        args[0].Store(zp::Variant(w.startT));
        args[1].Store(zp::Variant(w.deltaT));
        args[2].Store(zp::Variant(w.count));
        args[3].Store(zp::Variant(w.capacity));
        args[4].Store(zp::Variant(w.nBits));
        args[5].Store(zp::Variant::FromPointer(w.data));
        args[6].Store(zp::Variant(w.incr));
        return zp::Variant(n);
    }
    std::int16_t ChannelWave(std::int16_t chn, WaveSpan& wave) override {
        if (chn < 0 || chn > 1) return 0;
        const std::vector<float>& r = m_records[m_phase][chn];
        wave = WaveSpan{r.data(), kSamples, kSamples, 0.0F, kDeltaT, 12, 1};
        return static_cast<std::int16_t>(kSamples);
    }
    void NextRecord() { m_phase ^= 1; }
    const std::vector<float>& Record(int chn) const { return m_records[m_phase][chn]; }

private:
    std::vector<float> m_records[2][2];
    int m_phase = 0;
};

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
    float TimePerDiv(std::int16_t) override { return 0.0016F; }
};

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

// The trace display measuring each store, as the program's does.
class MeasuredDisplay final : public zd::ScopeDisplay {
public:
    using zd::ScopeDisplay::ScopeDisplay;
    std::int16_t UpdateMeasurements(std::int16_t slot) override {
        return measurements != nullptr ? measurements->UpdateMeasurements(slot) : std::int16_t{0};
    }
    zembra::measure::Measurements* measurements = nullptr;
};

// Counts the points the chart copies in: every load notifies its trace.
class LoadCounter final : public zembra::chart::ChartObserver {
public:
    explicit LoadCounter(zembra::chart::ChartModel& chart) : m_chart(chart) { chart.AddObserver(this); }
    ~LoadCounter() override { m_chart.RemoveObserver(this); }
    void TraceDataLoaded(std::int16_t trace) override {
        if (const auto* t = m_chart.TraceAt(trace)) points += static_cast<std::uint64_t>(t->Count);
    }
    std::uint64_t points = 0;

private:
    zembra::chart::ChartModel& m_chart;
};

// The program's route, one pane, both channels running.
struct Route {
    Route()
        : display(std::make_unique<MeasuredDisplay>(inst, chart, panel, scaling)),
          cursors(std::make_unique<DisplayCursors>(*display)) {
        chart.SetSize(kW, kH);
        zc::ApplyFactorySettings(inst.gSettings);
        auto& s = inst.gSettings;
        s.Display.nScreens = 1;
        s.Display.DualDisplay = zc::kFalse;
        s.Timebase.DualTimebase = zc::kFalse;
        s.Timebase.MainWindowStart = 0;
        s.Timebase.MainWindowEnd = kSamples * kDeltaT;
        s.Timebase.XYMode = zc::kFalse;
        s.Channel[1].Enabled = zc::kTrue;
        s.Channel[2].Enabled = zc::kTrue;
        inst.Run.gRunMode = zc::kModeContinuous;
        inst.SetScopeControl(source);
        inst.SetDisplay(display.get());
        inst.Waveforms.SetListener(display.get());
        display->FormLoad();
        display->Traces().SetupDisplay();
        measurements.SetDefaultReadouts();
        display->measurements = &measurements;
        for (int n = 1; n <= 4; ++n) display->CursorSet().AttachCursor(n, 1);
        renderer.SetTargetSize(kW, kH);
        inst.Waveforms.InitWaveformStore();
    }
    ~Route() {
        inst.SetDisplay(nullptr);
        inst.Waveforms.SetListener(nullptr);
        inst.SetScopeControl(nullptr);
    }
    void Frame() {
        source->NextRecord();
        zc::ProcessAcquiredData(inst);
        renderer.Render(image);
    }

    std::shared_ptr<RecordSource> source = std::make_shared<RecordSource>();
    zc::Instrument inst;
    zembra::chart::ChartModel chart;
    QuietPanel panel;
    FixedScaling scaling;
    std::unique_ptr<MeasuredDisplay> display;
    zc::MeasurementSetup setup = zc::FactoryMeasurements();
    ShownPanes panes;
    std::unique_ptr<DisplayCursors> cursors;
    zembra::measure::Measurements measurements{inst, setup, panes, *cursors};
    zembra::chart::ChartRenderer renderer{chart};
    LoadCounter loads{chart};
    QImage image;
};

// The same samples the plain way: copied, their extremes found, and each
// pixel column's extremes joined to the last column's into a vertical run of
// pixels (a polyline drawn by hand) in a cleared image of the same size.
struct PlainLoop {
    PlainLoop() : pixels(static_cast<std::size_t>(kW) * kH) {
        for (auto& c : copies) c.resize(kSamples);
    }
    static int Row(float v) { return std::clamp(static_cast<int>((1.0F - (v + 4.0F) / 8.0F) * kH), 0, kH - 1); }
    void Frame() {
        source.NextRecord();
        std::fill(pixels.begin(), pixels.end(), 0U);
        for (int chn = 0; chn < 2; ++chn) {
            std::vector<float>& y = copies[chn];
            std::memcpy(y.data(), source.Record(chn).data(), kSamples * sizeof(float));
            const auto [lo, hi] = std::minmax_element(y.begin(), y.end());
            extremes[chn] = *hi - *lo;
            const std::uint32_t colour = chn == 0 ? 0x00FFFF00U : 0x00FF0000U;
            int lastRow = Row(y.front());
            for (int x = 0; x < kW; ++x) {
                const auto first = static_cast<std::size_t>(static_cast<std::int64_t>(x) * kSamples / kW);
                const auto last = static_cast<std::size_t>(static_cast<std::int64_t>(x + 1) * kSamples / kW);
                const auto [a, b] = std::minmax_element(y.begin() + first, y.begin() + std::max(last, first + 1));
                // Rows grow downwards: the maximum is the top row.
                const int top = std::min(Row(*b), lastRow);
                const int bottom = std::max(Row(*a), lastRow);
                for (int r = top; r <= bottom; ++r) pixels[static_cast<std::size_t>(r) * kW + x] = colour;
                lastRow = Row(y[std::max(last, first + 1) - 1]);
            }
        }
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }

    RecordSource source;
    std::vector<float> copies[2];
    float extremes[2]{};
    std::vector<std::uint32_t> pixels;
};

void BM_RoutePerSample(benchmark::State& state) {
    Route route;
    PlainLoop plain;
    std::string error;
    if (zembra::measure::BindDoMeasurement(error) == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    route.Frame(); // the traces' set-up is not a frame of the route
    plain.Frame();
    const std::uint64_t copiedBefore = route.inst.Waveforms.SamplesCopied();
    const std::uint64_t loadedBefore = route.loads.points;
    std::uint64_t frames = 0;
    Compare(
        state, 3,
        [&] {
            route.Frame();
            ++frames;
        },
        [&] { plain.Frame(); });
    const std::uint64_t acquired = frames * 2 * kSamples;
    const std::uint64_t copies =
        (route.inst.Waveforms.SamplesCopied() - copiedBefore) + (route.loads.points - loadedBefore);
    if (acquired == 0 || route.inst.Waveforms.GetWaveformLength(0) != kSamples) {
        state.SkipWithError("nothing was stored");
        return;
    }
    if (static_cast<double>(route.setup.MeasureItems[0].Count) < static_cast<double>(frames))
        state.SkipWithError("the stores were not measured");
    state.counters["copies_per_sample"] = static_cast<double>(copies) / static_cast<double>(acquired);
    state.counters["aim_copies_per_sample"] = 2;
    state.counters["aim_ratio"] = 1.2;
    state.counters["ns_per_sample"] = state.counters["ours_us"] * 1e3 / (2 * kSamples);
    // What the two sides do differently, so that the ratio reads for what it is.
    state.SetLabel("route also: grid/ticks/frame under the traces, 4 cursor lines, the full measurements, "
                   "traces twice the reference's height; reference also: clears the whole image each frame");
}
BENCHMARK(BM_RoutePerSample)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
