// A compiled calculator line "Chn 1 + Chn 2 =" run by the TIL on two
// channels of 16,000 samples (alignment, a temporary, the vector operation;
// the display port draws nothing), beside a plain loop adding two float
// arrays of the same length. The line's first result is checked against
// the loop's before the timing counts, so a line that does nothing fails.
#include <benchmark/benchmark.h>

#include <cstdint>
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
constexpr int kReps = 20; // runs of each side per timed iteration

class QuietPorts final : public zl::CalculatorPorts, public zl::TilHost {
public:
    explicit QuietPorts(zc::Instrument& inst) : m_inst(inst) {}
    void Beep() override {}
    void ShowError(const std::string&) override { ++errors; }
    // Keeps the samples of the first slot given; only counts the others.
    void PlotWaveform(std::int16_t slot, bool, bool) override {
        if (plots++ == 0 && slot >= zc::kFirstTempSlot) {
            first.resize(static_cast<std::size_t>(zc::GetWaveformLength(m_inst, slot)));
            zc::GetWaveformSamples(m_inst, slot, first);
        }
    }
    void PlotXYMemories(std::int16_t, std::int16_t, bool, bool) override {}
    std::int16_t PaneCount() const override { return 1; }
    void SetTracePane(std::int16_t, std::int16_t) override {}
    std::vector<zl::ShownTrace> ShownTraces() const override { return {}; }
    float MeasureWaveform(std::int16_t, std::int16_t) override { return 0; }
    bool SetReadout(std::int16_t, std::int16_t, std::int16_t, std::int16_t) override { return true; }
    void BringChannelForward(std::int16_t) override {}
    void ShowKeyPage(std::int16_t, std::int16_t) override {}
    int errors = 0;
    int plots = 0;
    std::vector<float> first;

private:
    zc::Instrument& m_inst;
};

void BM_CompiledSumOfTwoChannels(benchmark::State& state) {
    zc::Instrument inst;
    QuietPorts ports(inst);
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
    // Once outside the timing: the line gives the loop's sum and leaves no temporary.
    til.InterpretWord("Goal");
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] = a[i] + b[i];
    if (ports.errors != 0 || ports.plots != 1 || ports.first != sum || til.StackDepth() != 0 ||
        zc::AllocateTempWaveform(inst, 1) != zc::kFirstTempSlot) {
        state.SkipWithError("the line does not give the sum of the two channels");
        return;
    }
    zc::FreeTempWaveform(inst, zc::kFirstTempSlot);
    zembra::bench::Compare(
        state, kReps, [&] { til.InterpretWord("Goal"); },
        [&] {
            const float* x = a.data();
            const float* y = b.data();
            float* r = sum.data();
            for (int i = 0; i < kSamples; ++i) r[i] = x[i] + y[i];
            benchmark::DoNotOptimize(r);
            benchmark::ClobberMemory();
        });
    if (ports.errors != 0 || ports.plots != 1 + static_cast<int>(state.iterations()) * kReps)
        state.SkipWithError("a run of the line reported an error or plotted nothing");
}
BENCHMARK(BM_CompiledSumOfTwoChannels)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
