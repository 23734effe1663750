// A compiled calculator line "Chn 1 + Chn 2 =" run by the TIL on two
// channels of 16,000 samples (alignment, a temporary, the vector operation;
// the display port draws nothing), beside a plain loop adding two float
// arrays of the same length.
#include <benchmark/benchmark.h>

#include <vector>

#include "zembra/lang/til.h"
#include "zembra/lang/til_primitives.h"
#include "zembra/benchsupport/compare.h"
#include "zembra/core/instrument.h"
#include "zembra/core/waveform_store.h"

namespace {

namespace zl = zembra::lang;
namespace zc = zembra::core;

constexpr int kSamples = 16000;

class QuietPorts final : public zl::CalculatorPorts, public zl::TilHost {
public:
    void Beep() override {}
    void ShowError(const std::string&) override { ++errors; }
    void PlotWaveform(std::int16_t, bool, bool) override {}
    void PlotXYMemories(std::int16_t, std::int16_t, bool, bool) override {}
    std::int16_t PaneCount() const override { return 1; }
    void SetTracePane(std::int16_t, std::int16_t) override {}
    std::vector<zl::ShownTrace> ShownTraces() const override { return {}; }
    float MeasureWaveform(std::int16_t, std::int16_t) override { return 0; }
    bool SetReadout(std::int16_t, std::int16_t, std::int16_t, std::int16_t) override { return true; }
    void BringChannelForward(std::int16_t) override {}
    void ShowKeyPage(std::int16_t, std::int16_t) override {}
    int errors = 0;
};

void BM_CompiledSumOfTwoChannels(benchmark::State& state) {
    zc::Instrument inst;
    QuietPorts ports;
    zl::TilPrimitives prims(inst, ports);
    zl::Til til(ports, &prims);
    std::vector<float> a(kSamples), b(kSamples), sum(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        a[static_cast<std::size_t>(i)] = static_cast<float>(i % 97);
        b[static_cast<std::size_t>(i)] = static_cast<float>(i % 89);
    }
    zc::StoreChannelData(inst, 1, a, kSamples, 0.0f, 1e-6f, 1, 12);
    zc::StoreChannelData(inst, 2, b, kSamples, 0.0f, 1e-6f, 1, 12);
    til.BeginDefinition("Goal");
    til.CompileNumber(zl::TilValue(std::int16_t{1}));
    til.CompileWord("Chn");
    til.CompileNumber(zl::TilValue(std::int16_t{2}));
    til.CompileWord("Chn");
    til.CompileWord("+");
    til.CompileWord("Display");
    til.CompileWord(";");
    til.EndDefinition();
    zembra::bench::Compare(
        state, 20, [&] { til.InterpretWord("Goal"); },
        [&] {
            const float* x = a.data();
            const float* y = b.data();
            float* r = sum.data();
            for (int i = 0; i < kSamples; ++i) r[i] = x[i] + y[i];
            benchmark::DoNotOptimize(r);
            benchmark::ClobberMemory();
        });
    if (ports.errors != 0) state.SkipWithError("the line reported an error");
}
BENCHMARK(BM_CompiledSumOfTwoChannels)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
