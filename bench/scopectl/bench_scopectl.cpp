// One tick of the scope-hardware control with a complete two-channel record
// on the simulated back end (Scope_Status, Change, Done, and both channels
// fetched from the Done handler, whose samples are copied out once as the
// program does: through the typed WaveSource, and through the late-bound
// GetWave) beside a plain copy of the same samples, as a ratio; and the
// late-bound tick over the typed one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "scope_ctrl.h"
#include "scope_messages.h"
#include "scope_typelib.h"
#include "zembra/platform/automation.h"
#include "zembra/scopectl/wave_source.h"

namespace {

namespace sc = zembra::scopectl;
namespace zp = zembra::platform;
using zp::Variant;

constexpr std::int32_t kSamples = 4000;

struct Host {
    zp::BasicSite site{true};
    std::shared_ptr<zp::ManualClock> clock = std::make_shared<zp::ManualClock>();
    std::shared_ptr<sc::CZMBHScopeCtrl> ctl = std::make_shared<sc::CZMBHScopeCtrl>(clock);
    zp::DispatchProxy scope{ctl};
    std::vector<float> store = std::vector<float>(2 * kSamples);
    zp::ScopedConnection sink;
    int done = 0;

    // lateBound: the host fetches by GetWave's variants; else by the typed view.
    explicit Host(bool lateBound) {
        ctl->SetClientSite(&site);
        ctl->OnResetState();
        ctl->CreateControlWindow();
        scope.Put(sc::dispid::DriverType, std::int16_t{0});
        scope.Put(sc::dispid::Action, std::int16_t{4});
        scope.Put(sc::dispid::Action, std::int16_t{2});
        scope.Put(sc::dispid::ChnNum, std::int16_t{2});
        scope.Put(sc::dispid::ChnThis, std::int16_t{1});
        scope.Put(sc::dispid::ChnEnabled, true);
        scope.Put(sc::dispid::ChnThis, std::int16_t{0});
        scope.Put(sc::dispid::ChnEnabled, true);
        scope.Put(sc::dispid::SamplesPerChn, kSamples);
        scope.Put(sc::dispid::TriggerMode, std::int16_t{0});
        const std::shared_ptr<sc::WaveSource> source = zp::QueryInterface<sc::WaveSource>(ctl);
        sink = zp::ScopedConnection(*ctl->Events(), [this, lateBound, source](zp::DispId id, std::span<Variant>) {
            if (id != sc::eventid::Done) return;
            ++done;
            for (std::int16_t chn = 0; chn < 2; ++chn) {
                if (!lateBound) {
                    WaveSpan w;
                    const auto count = source->ChannelWave(chn, w);
                    if (count > 0 && w.data)
                        std::memcpy(store.data() + chn * kSamples, w.data,
                                    static_cast<std::size_t>(count) * sizeof(float));
                    continue;
                }
                float startT = 0, deltaT = 0;
                std::int32_t n = 0, maxPoints = 0;
                std::int16_t bits = 0, incr = 0;
                Variant data;
                const auto count = scope.Call<std::int16_t>(
                    sc::dispid::GetWave, Variant::Ref(startT), Variant::Ref(deltaT), Variant::Ref(n),
                    Variant::Ref(maxPoints), Variant::Ref(bits), Variant::Ref(data), Variant::Ref(incr), chn);
                std::memcpy(store.data() + chn * kSamples, reinterpret_cast<const float*>(data.ToAddress()),
                            static_cast<std::size_t>(count) * sizeof(float));
            }
        });
    }
    ~Host() {
        sink.Disconnect();
        ctl->DestroyControlWindow();
        ctl->SetClientSite(nullptr);
    }
};

double gTickNs = 0;
double gLateBoundTickNs = 0;
double gCopyNs = 0;

// The mean time of one tick, the next record armed untimed before each.
double TimeTicks(benchmark::State& state, bool lateBound) {
    Host host(lateBound);
    const zp::MessageId tick = sc::Messages().timerDone;
    double total = 0;
    std::int64_t ticks = 0;
    for (auto _ : state) {
        host.scope.Put(sc::dispid::Action, std::int16_t{0}); // arm the next record (not timed)
        const auto t0 = std::chrono::steady_clock::now();
        zp::PostMessage(host.ctl->Window(), tick);
        zp::PumpMessages();
        const auto t1 = std::chrono::steady_clock::now();
        const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
        state.SetIterationTime(ns * 1e-9);
        total += ns;
        ++ticks;
    }
    if (host.done != ticks) state.SkipWithError("a tick did not complete its record");
    if (host.store[0] == 0.0f && host.store[kSamples - 1] == 0.0f) state.SkipWithError("no samples reached the host");
    return total / static_cast<double>(ticks ? ticks : 1);
}

// The program's path: the typed view.
void BM_Tick(benchmark::State& state) {
    gTickNs = TimeTicks(state, false);
    state.counters["ns_per_tick"] = gTickNs;
}
BENCHMARK(BM_Tick)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A late-bound host's path: GetWave.
void BM_TickLateBound(benchmark::State& state) {
    gLateBoundTickNs = TimeTicks(state, true);
    state.counters["ns_per_tick"] = gLateBoundTickNs;
}
BENCHMARK(BM_TickLateBound)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PlainCopy(benchmark::State& state) {
    std::vector<float> source(2 * kSamples, 1.0f);
    std::vector<float> target(2 * kSamples);
    double total = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(target.data(), source.data(), target.size() * sizeof(float));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
        state.SetIterationTime(ns * 1e-9);
        total += ns;
        ++n;
    }
    gCopyNs = total / static_cast<double>(n ? n : 1);
    state.counters["ns_per_copy"] = gCopyNs;
    if (gTickNs > 0 && gCopyNs > 0) {
        state.counters["tick_over_copy"] = gTickNs / gCopyNs;
        state.counters["aim_tick_over_copy"] = 5;
    }
    if (gLateBoundTickNs > 0 && gCopyNs > 0) state.counters["late_bound_tick_over_copy"] = gLateBoundTickNs / gCopyNs;
    // What the late-bound path adds to a tick, free of the copy's spread.
    if (gLateBoundTickNs > 0 && gTickNs > 0) state.counters["late_bound_over_typed_tick"] = gLateBoundTickNs / gTickNs;
}
BENCHMARK(BM_PlainCopy)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
