// One tick of the scope-hardware control with a complete two-channel record
// on the simulated back end (Scope_Status, Change, Done, and GetWave of both
// channels from the Done handler, whose samples are copied out as the
// program does) beside a plain copy of the same samples, as a ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "scope_ctrl.h"
#include "scope_messages.h"
#include "scope_typelib.h"
#include "zembra/platform/automation.h"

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

    Host() {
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
        sink = zp::ScopedConnection(*ctl->Events(), [this](zp::DispId id, std::span<Variant>) {
            if (id != sc::eventid::Done) return;
            ++done;
            for (std::int16_t chn = 0; chn < 2; ++chn) {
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
double gCopyNs = 0;

void BM_Tick(benchmark::State& state) {
    Host host;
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
    gTickNs = total / static_cast<double>(ticks ? ticks : 1);
    state.counters["ns_per_tick"] = gTickNs;
}
BENCHMARK(BM_Tick)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
    if (gTickNs > 0 && gCopyNs > 0) state.counters["tick_over_copy"] = gTickNs / gCopyNs;
}
BENCHMARK(BM_PlainCopy)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
