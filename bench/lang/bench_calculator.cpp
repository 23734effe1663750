// Compiled calculator lines run by the TIL on two channels (alignment, the
// temporaries, the vector operations; the display port draws nothing),
// beside plain loops over float arrays that compute the same expression one
// operation at a time into buffers made once. "Chn 1 + Chn 2 =" and
// "Chn 1 * Chn 2 - Chn 1 =" at 16,000 and 1,048,576 samples. The line's
// first result is checked against the loop's before the timing counts, so a
// line that does nothing fails. Each run of the line and of the loop is
// timed on its own, alternately; the counters give the median and the mean
// of both, their ratios and the aim for the ratios (aim 1.2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <vector>

#include "zembra/core/instrument.h"
#include "zembra/core/waveform_store.h"
#include "zembra/lang/til.h"
#include "zembra/lang/til_primitives.h"

namespace {

namespace zl = zembra::lang;
namespace zc = zembra::core;

constexpr double kAim = 1.2; // the most the line may take, in runs of the plain loop

class QuietPorts final : public zl::CalculatorPorts, public zl::TilHost {
public:
    explicit QuietPorts(zc::WaveformStore& waveforms) : m_waveforms(waveforms) {}
    void Beep() override {}
    void ShowError(const std::string&) override { ++errors; }
    // Keeps the samples of the first slot given; only counts the others.
    void PlotWaveform(std::int16_t slot, bool, bool) override {
        if (plots++ == 0 && slot >= zc::kFirstTempSlot) {
            first.resize(static_cast<std::size_t>(m_waveforms.GetWaveformLength(slot)));
            m_waveforms.GetWaveformSamples(slot, first);
        }
    }
    void PlotXYMemories(std::int16_t, std::int16_t, bool, bool) override {}
    std::int16_t PaneCount() const override { return 1; }
    void SetTracePane(std::int16_t, std::int16_t) override {}
    std::vector<zl::ShownTrace> ShownTraces() const override { return {}; }
    std::int16_t TraceShowing(std::int16_t) const override { return 0; }
    std::int16_t GetWaveformScreen(std::int16_t) override { return 1; }
    void SetWaveformScreen(std::int16_t, std::int16_t) override {}
    std::int16_t FindWaveformOnScreen(std::int16_t) override { return -1; }
    float MeasureWaveform(std::int16_t, std::int16_t) override { return 0; }
    bool SetReadout(std::int16_t, std::int16_t, std::int16_t, std::int16_t) override { return true; }
    void BringChannelForward(std::int16_t) override {}
    void ShowKeyPage(std::int16_t, std::int16_t) override {}
    int errors = 0;
    int plots = 0;
    std::vector<float> first;

private:
    zc::WaveformStore& m_waveforms;
};

enum class Line { Sum, ProductMinus };

// Median and mean of run times, in seconds.
struct Spread {
    double median = 0;
    double mean = 0;
};

Spread SpreadOf(std::vector<double> t) {
    if (t.empty()) return {};
    std::sort(t.begin(), t.end());
    const std::size_t m = t.size() / 2;
    const double median = t.size() % 2 ? t[m] : (t[m - 1] + t[m]) / 2;
    return {median, std::accumulate(t.begin(), t.end(), 0.0) / static_cast<double>(t.size())};
}

void CompileLine(zl::Til& til, Line line) {
    til.BeginDefinition("Goal");
    til.CompileNumber(zl::TilValue(std::int16_t{1}));
    til.CompileWord("Chn");
    til.CompileNumber(zl::TilValue(std::int16_t{2}));
    til.CompileWord("Chn");
    if (line == Line::Sum) {
        til.CompileWord("+");
    } else {
        til.CompileWord("*");
        til.CompileNumber(zl::TilValue(std::int16_t{1}));
        til.CompileWord("Chn");
        til.CompileWord("-");
    }
    til.CompileWord("Display");
    til.CompileWord(";");
    til.EndDefinition();
}

void BM_CompiledLine(benchmark::State& state, Line line) {
    using Clock = std::chrono::steady_clock;
    const int samples = static_cast<int>(state.range(0));
    const auto n = static_cast<std::size_t>(samples);
    zc::Instrument inst;
    QuietPorts ports(inst.Waveforms);
    zl::TilPrimitives prims(inst, ports);
    zl::Til til(ports, &prims);
    std::vector<float> a(n), b(n), step(n), result(n);
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = static_cast<float>(i % 97);
        b[i] = static_cast<float>(i % 89);
    }
    inst.Waveforms.StoreChannelData(1, a, samples, 0.0f, 1e-6f, 1, 12);
    inst.Waveforms.StoreChannelData(2, b, samples, 0.0f, 1e-6f, 1, 12);
    CompileLine(til, line);
    auto reference = [&] {
        const float* x = a.data();
        const float* y = b.data();
        float* r = result.data();
        if (line == Line::Sum) {
            for (int i = 0; i < samples; ++i) r[i] = x[i] + y[i];
        } else {
            float* t = step.data();
            for (int i = 0; i < samples; ++i) t[i] = x[i] * y[i];
            for (int i = 0; i < samples; ++i) r[i] = t[i] - x[i];
        }
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    };
    // Once outside the timing: the line gives the loop's result and leaves no temporary.
    til.InterpretWord("Goal");
    reference();
    if (ports.errors != 0 || ports.plots != 1 || ports.first != result || til.StackDepth() != 0 ||
        inst.Waveforms.AllocateTempWaveform(1) != zc::kFirstTempSlot) {
        state.SkipWithError("the line does not give the loop's result");
        return;
    }
    inst.Waveforms.FreeTempWaveform(zc::kFirstTempSlot);
    std::vector<double> ours, ref;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        til.InterpretWord("Goal");
        const auto t1 = Clock::now();
        reference();
        const auto t2 = Clock::now();
        const double o = std::chrono::duration<double>(t1 - t0).count();
        ours.push_back(o);
        ref.push_back(std::chrono::duration<double>(t2 - t1).count());
        state.SetIterationTime(o);
    }
    if (ports.errors != 0 || ports.plots != 1 + static_cast<int>(state.iterations())) {
        state.SkipWithError("a run of the line reported an error or plotted nothing");
        return;
    }
    const Spread o = SpreadOf(ours), r = SpreadOf(ref);
    state.counters["ours_med_us"] = o.median * 1e6;
    state.counters["ref_med_us"] = r.median * 1e6;
    state.counters["ratio_med"] = r.median > 0 ? o.median / r.median : 0;
    state.counters["ours_mean_us"] = o.mean * 1e6;
    state.counters["ref_mean_us"] = r.mean * 1e6;
    state.counters["ratio_mean"] = r.mean > 0 ? o.mean / r.mean : 0;
    state.counters["aim"] = kAim;
}
BENCHMARK_CAPTURE(BM_CompiledLine, sum, Line::Sum)->Arg(16000)->Arg(1 << 20)->UseManualTime();
BENCHMARK_CAPTURE(BM_CompiledLine, product_minus, Line::ProductMinus)->Arg(16000)->Arg(1 << 20)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
