// One Scope_Status + Scope_GetVolts for two channels of 16000 samples on the
// simulated back end, beside a plain copy of the same bytes (codes and volts
// of both channels) measured in the same run; the ratio is printed as the
// counter "x_copy" of the back-end figure.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "scopeapi.h"
#include "zembra/platform/dynlib.h"

namespace {

using namespace zembra::scopeapi;
using zembra::platform::DynamicLibrary;

constexpr int kSamples = 16000;
// Each poll yields, for each of the two channels, 16000 codes of two bytes and 16000 volts of four
// bytes: 2 × 16000 × 6 = 192,000 bytes.
constexpr std::size_t kBytesPerPoll = 2u * kSamples * (sizeof(std::int16_t) + sizeof(float));

// The loaded back end and the entry points the benchmark polls. The pointers stay null when the
// library cannot be loaded, which the caller checks.
struct Demo {
    std::unique_ptr<DynamicLibrary> library;
    decltype(&Scope_Status) status = nullptr;
    decltype(&Scope_GetVolts) getVolts = nullptr;
    decltype(&Scope_Close) close = nullptr;
};

Demo OpenDemo() {
    Demo demo;
    std::string error;
    // On failure the error is printed and a Demo with null pointers is returned, so the benchmark
    // can skip rather than crash.
    demo.library = DynamicLibrary::Load("libzmbhdemo32.so", &error);
    if (!demo.library) {
        std::fprintf(stderr, "cannot load libzmbhdemo32.so: %s\n", error.c_str());
        return demo;
    }
    const DynamicLibrary& lib = *demo.library;
    // The back end is opened, set to two channels, triggered and started before the polled
    // functions are looked up. Each benchmark iteration then only polls.
    lib.Function<decltype(&Scope_Open)>("Scope_Open")();
    lib.Function<decltype(&Scope_SetChnNum)>("Scope_SetChnNum")(2);
    auto setChannel = lib.Function<decltype(&Scope_SetChannel)>("Scope_SetChannel");
    setChannel(0, Normal, DC, 0, 1, 0.0f, 7);
    setChannel(1, Normal, DC, 1, 1, 0.0f, 7);
    lib.Function<decltype(&Scope_SetTrigger)>("Scope_SetTrigger")(AutoTigger, TriggerPosEdge, 0, 0.0f, 0.0f, 0.0f,
                                                                  PostTrigger);
    lib.Function<decltype(&Scope_SetSamplesNum)>("Scope_SetSamplesNum")(kSamples, 0.0f);
    lib.Function<decltype(&Scope_Start)>("Scope_Start")(0);
    demo.status = lib.Function<decltype(&Scope_Status)>("Scope_Status");
    demo.getVolts = lib.Function<decltype(&Scope_GetVolts)>("Scope_GetVolts");
    demo.close = lib.Function<decltype(&Scope_Close)>("Scope_Close");
    return demo;
}

// Seconds per plain copy of the bytes one poll produces, measured now.
double CopySeconds() {
    std::vector<unsigned char> from(kBytesPerPoll, 1);
    std::vector<unsigned char> to(kBytesPerPoll);
    // Five attempts of 2000 copies each. The fastest attempt's mean per copy is kept, so a stray
    // interruption in one attempt does not inflate the figure.
    constexpr int kRounds = 2000;
    double best = 1e9;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; ++i) {
            // One byte of the source changes each round, so every round copies different data.
            from[static_cast<std::size_t>(i) % kBytesPerPoll] = static_cast<unsigned char>(i);
            std::memcpy(to.data(), from.data(), kBytesPerPoll);
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
        }
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        best = std::min(best, spent.count() / kRounds);
    }
    return best;
}

void BM_PlainCopy(benchmark::State& state) {
    std::vector<unsigned char> from(kBytesPerPoll, 1);
    std::vector<unsigned char> to(kBytesPerPoll);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kBytesPerPoll);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    // Reported as throughput: 192,000 bytes per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBytesPerPoll));
}
BENCHMARK(BM_PlainCopy);

void BM_StatusAndVolts(benchmark::State& state) {
    Demo demo = OpenDemo();
    if (!demo.status || !demo.getVolts) {
        state.SkipWithError("simulated back end not available");
        return;
    }
    // The copy is measured in this same run, just before the loop, so both figures share the
    // machine's current state.
    const double copySeconds = CopySeconds();
    // A wall clock of its own spans the whole loop and gives the per-poll time behind x_copy.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Each poll must find a finished record; otherwise the run is marked skipped and the loop
        // stops.
        if (demo.status() != kStatusFinished) {
            state.SkipWithError("no record");
            break;
        }
        benchmark::DoNotOptimize(demo.getVolts(0));
        benchmark::DoNotOptimize(demo.getVolts(1));
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    if (state.iterations() > 0 && copySeconds > 0.0) {
        // For example, 0.5 s over 1000 iterations is 500 µs per poll. Against a 20 µs copy, x_copy
        // is 25.
        state.counters["x_copy"] = spent.count() / static_cast<double>(state.iterations()) / copySeconds;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBytesPerPoll));
    // The back end is closed only on the path where it was opened and polled.
    demo.close();
}
BENCHMARK(BM_StatusAndVolts);

} // namespace

BENCHMARK_MAIN();
