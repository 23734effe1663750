// Storing an acquired two-channel record of 16,000 samples through the Done
// worker (fetch by dispatch, transfer buffer, waveform store), measurements
// excluded, against a plain copy of the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/core/run_state.h"
#include "zembra/core/settings.h"
#include "zembra/core/waveform_store.h"
#include "zembra/platform/dispatch.h"

namespace {

namespace zc = zembra::core;
namespace zp = zembra::platform;

// Every channel record holds 16,000 float samples, so each channel is 16,000 × 4 = 64,000 bytes.
constexpr std::int32_t kSamples = 16000;

// Serves GetWave for two channels from buffers of its own, as the control does.
class RecordSource final : public zp::Dispatch {
public:
    RecordSource() : m_channels{std::vector<float>(kSamples, 0.25F), std::vector<float>(kSamples, -0.5F)} {}
    // Answers only the GetWave method call and returns an empty value for anything else; the
    // channel index comes from args[7], and the outputs are written into args[0] to args[6].
    zp::Variant Invoke(zp::DispId id, zp::InvokeKind kind, std::span<zp::Variant> args) override {
        if (kind != zp::InvokeKind::Method || id != zc::scopeid::GetWave) return {};
        const auto chn = args[7].ToI2();
        // A channel outside 0..1 gets a sample count of 0, and none of the outputs are filled.
        if (chn < 0 || chn > 1) return zp::Variant(std::int16_t{0});
        args[0].Store(zp::Variant(0.0F));
        args[1].Store(zp::Variant(1e-5F));
        args[2].Store(zp::Variant(kSamples));
        args[3].Store(zp::Variant(kSamples));
        args[4].Store(zp::Variant(std::int16_t{12}));
        // Hands over a pointer to this source's own buffer rather than the samples themselves.
        args[5].Store(zp::Variant::FromPointer(m_channels[static_cast<std::size_t>(chn)].data()));
        args[6].Store(zp::Variant(std::int16_t{1}));
        return zp::Variant(static_cast<std::int16_t>(kSamples));
    }
    const std::vector<float>& Channel(int i) const { return m_channels[static_cast<std::size_t>(i)]; }

private:
    std::vector<float> m_channels[2];
};

// The store is initialised after the settings enable channels 1 and 2, turn XY off and set
// continuous mode, and before the timed loop.
void BM_StoreTwoChannelRecord(benchmark::State& state) {
    auto source = std::make_shared<RecordSource>();
    zc::Instrument inst;
    inst.SetScopeControl(source);
    inst.gSettings = zc::FactorySettings();
    inst.gSettings.Channel[1].Enabled = zc::kTrue;
    inst.gSettings.Channel[2].Enabled = zc::kTrue;
    inst.gSettings.Timebase.XYMode = zc::kFalse;
    inst.Run.gRunMode = zc::kModeContinuous;
    inst.Waveforms.InitWaveformStore();
    for (auto _ : state) {
        // Each iteration runs one full store pass. The checks below keep the compiler from
        // dropping the stored writes.
        zc::ProcessAcquiredData(inst);
        benchmark::DoNotOptimize(inst.Waveforms.Slots()[1].Wave.pData);
        benchmark::ClobberMemory();
    }
    // After the loop, slots 0 and 1 must both hold 16,000 samples, or the result is marked as an
    // error.
    if (inst.Waveforms.GetWaveformLength(0) != kSamples || inst.Waveforms.GetWaveformLength(1) != kSamples)
        state.SkipWithError("not stored");
    // Each iteration counts 2 × 16,000 × 4 = 128,000 bytes, the same figure as the plain copy.
    state.SetBytesProcessed(state.iterations() * 2 * kSamples * 4);
}

void BM_PlainCopyReference(benchmark::State& state) {
    RecordSource source;
    std::vector<float> a(kSamples), b(kSamples);
    for (auto _ : state) {
        // Copies the same two buffers directly, as the baseline for the store's cost.
        std::memcpy(a.data(), source.Channel(0).data(), kSamples * 4);
        std::memcpy(b.data(), source.Channel(1).data(), kSamples * 4);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * kSamples * 4);
}

BENCHMARK(BM_PlainCopyReference);
BENCHMARK(BM_StoreTwoChannelRecord);

} // namespace

BENCHMARK_MAIN();
