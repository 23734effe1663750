// Timing of a figure beside its reference in the same run, reported as a ratio;
// the one comparison every benchmark folder uses (target zembra_benchsupport).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace zembra::bench {

// Runs ours and the reference alternately, reps times each per iteration;
// reports ours as the benchmark's time (per rep, for UseManualTime) and both,
// with their ratio, as counters ours_us, ref_us and ratio. reps >= 1.
template <typename Ours, typename Reference>
void Compare(benchmark::State& state, int reps, Ours ours, Reference reference) {
    using Clock = std::chrono::steady_clock;
    double oursTotal = 0, refTotal = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < reps; ++i) ours();
        auto t1 = Clock::now();
        for (int i = 0; i < reps; ++i) reference();
        auto t2 = Clock::now();
        const double o = std::chrono::duration<double>(t1 - t0).count();
        oursTotal += o;
        refTotal += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(o / reps);
    }
    const double n = static_cast<double>(state.iterations()) * reps;
    state.counters["ours_us"] = oursTotal / n * 1e6;
    state.counters["ref_us"] = refTotal / n * 1e6;
    state.counters["ratio"] = refTotal > 0 ? oursTotal / refTotal : 0;
}

} // namespace zembra::bench
