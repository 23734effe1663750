// DoFFT beside FFTW (double, same lengths, forward, in place), planned both
// with FFTW_ESTIMATE and FFTW_MEASURE, each figure with its aim (counter aim,
// the ratio to stay at or below); lengths with a large prime factor beside
// FFTW_ESTIMATE; DoFFT alternating two lengths beside
// the same transforms at steady lengths; DoResample beside its two transforms
// (aim 1.5).
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "bench_common.h"
#include "zembra/numeric/wavecalc32.h"

namespace {

void Fill(std::vector<double>& re, std::vector<double>& im) {
    for (std::size_t i = 0; i < re.size(); ++i) {
        re[i] = std::sin(0.01 * static_cast<double>(i));
        im[i] = std::cos(0.02 * static_cast<double>(i));
    }
}

// Each timed block starts from the same input, restored between blocks and
// not timed: transforms taken in a row grow the data by the length each
// time, and data grown to infinities and NaNs after a few hundred transforms
// would time arithmetic on them instead of on signals.
void FftBeside(benchmark::State& state, unsigned flags, double aim) {
    using Clock = std::chrono::steady_clock;
    constexpr int kReps = 4;
    const int n = static_cast<int>(state.range(0));
    std::vector<double> re0(static_cast<std::size_t>(n)), im0(static_cast<std::size_t>(n));
    Fill(re0, im0);
    std::vector<double> re = re0, im = im0;
    fftw_complex* buf = fftw_alloc_complex(static_cast<std::size_t>(n));
    fftw_plan plan = fftw_plan_dft_1d(n, buf, buf, FFTW_FORWARD, flags);
    auto restore = [&] {
        std::copy(re0.begin(), re0.end(), re.begin());
        std::copy(im0.begin(), im0.end(), im.begin());
        for (int i = 0; i < n; ++i) {
            buf[i][0] = re0[static_cast<std::size_t>(i)];
            buf[i][1] = im0[static_cast<std::size_t>(i)];
        }
    };
    DoFFT(re.data(), im.data(), n, n, n, -1); // tables for the length made before timing
    double oursTotal = 0, refTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        restore();
        state.ResumeTiming();
        auto t0 = Clock::now();
        for (int i = 0; i < kReps; ++i) DoFFT(re.data(), im.data(), n, n, n, -1);
        benchmark::DoNotOptimize(re.data());
        auto t1 = Clock::now();
        for (int i = 0; i < kReps; ++i) fftw_execute(plan);
        benchmark::DoNotOptimize(buf);
        auto t2 = Clock::now();
        const double o = std::chrono::duration<double>(t1 - t0).count();
        oursTotal += o;
        refTotal += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(o / kReps);
    }
    const double count = static_cast<double>(state.iterations()) * kReps;
    state.counters["ours_us"] = oursTotal / count * 1e6;
    state.counters["ref_us"] = refTotal / count * 1e6;
    state.counters["ratio"] = refTotal > 0 ? oursTotal / refTotal : 0;
    state.counters["aim"] = aim;
    fftw_destroy_plan(plan);
    fftw_free(buf);
}

void BM_FftVsEstimate(benchmark::State& state) { FftBeside(state, FFTW_ESTIMATE, 1.0); }
void BM_FftVsMeasure(benchmark::State& state) { FftBeside(state, FFTW_MEASURE, 1.3); }
void BM_FftLargePrimeVsEstimate(benchmark::State& state) { FftBeside(state, FFTW_ESTIMATE, 3.0); }

// 1000 = 2^3 5^3, 3000, 10000, 16000, 50000, 4000, 8000, 3360 = 2^5 3 5 7,
// 11025 = 3^2 5^2 7^2, every power of two from 1024 to 262144, and lengths
// whose data no longer fit the cache.
void SmoothLengths(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 3000, 10000, 16000, 50000, 4000, 8000, 11025, 3360, 256000}) b->Arg(n);
    for (int n = 1024; n <= 262144; n *= 2) b->Arg(n);
    b->UseManualTime();
}
BENCHMARK(BM_FftVsEstimate)->Apply(SmoothLengths);
BENCHMARK(BM_FftVsMeasure)->Apply(SmoothLengths);

// 16004 = 4 4001, 16024 = 8 2003, 16382 = 2 8191, the primes 10007, 65537
// and 131071, and 2 131071: no small factors to take them apart.
BENCHMARK(BM_FftLargePrimeVsEstimate)
    ->Arg(16004)
    ->Arg(16024)
    ->Arg(16382)
    ->Arg(10007)
    ->Arg(65537)
    ->Arg(131071)
    ->Arg(262142)
    ->UseManualTime();

// Two lengths taken in turn against the same number of transforms of each
// length taken in a row: the ratio shows what changing length costs.
void BM_FftAlternating(benchmark::State& state) {
    const int a = static_cast<int>(state.range(0)), b = static_cast<int>(state.range(1));
    std::vector<double> ra(static_cast<std::size_t>(a)), ia(ra.size()), rb(static_cast<std::size_t>(b)), ib(rb.size());
    Fill(ra, ia);
    Fill(rb, ib);
    using Clock = std::chrono::steady_clock;
    constexpr int kReps = 8;
    double alternating = 0, steady = 0;
    int sign = 1;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kReps; ++i) {
            DoFFT(ra.data(), ia.data(), a, a, a, sign);
            DoFFT(rb.data(), ib.data(), b, b, b, sign);
            sign = -sign;
        }
        auto t1 = Clock::now();
        for (int i = 0; i < kReps; ++i) {
            DoFFT(ra.data(), ia.data(), a, a, a, sign);
            sign = -sign;
        }
        for (int i = 0; i < kReps; ++i) {
            DoFFT(rb.data(), ib.data(), b, b, b, sign);
            sign = -sign;
        }
        auto t2 = Clock::now();
        const double o = std::chrono::duration<double>(t1 - t0).count();
        alternating += o;
        steady += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(o / kReps);
        benchmark::DoNotOptimize(ra.data());
        benchmark::DoNotOptimize(rb.data());
    }
    const double pairs = static_cast<double>(state.iterations()) * kReps;
    state.counters["ours_us"] = alternating / pairs * 1e6;
    state.counters["ref_us"] = steady / pairs * 1e6;
    state.counters["ratio"] = steady > 0 ? alternating / steady : 0;
}
BENCHMARK(BM_FftAlternating)->Args({1000, 4096})->Args({8000, 16000})->UseManualTime();

// DoResample raising the rate of count samples by up beside the two
// transforms it needs: count / 2 points forward, f = up count / 2 back (the
// counts benchmarked pass the length test as they are). Each reference
// block starts from the same input, restored untimed (see FftBeside);
// the output is as long as DoResample may write, 32767 samples at most.
void BM_Resample(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr int kReps = 2;
    const int count = static_cast<int>(state.range(0)), up = static_cast<int>(state.range(1));
    const int n = count / 2, f = up * n;
    const int capacity = std::min(2 * f, 32767);
    std::vector<float> in(static_cast<std::size_t>(count)), out(static_cast<std::size_t>(capacity));
    for (int i = 0; i < count; ++i) in[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(0.013 * i));
    std::vector<double> r10(static_cast<std::size_t>(n)), i10(r10.size()), r20(static_cast<std::size_t>(f)), i20(r20.size());
    Fill(r10, i10);
    Fill(r20, i20);
    // The transforms' arrays laid out as DoResample lays out its own: real
    // and imaginary parts in one block, 192 bytes beyond a multiple of 512
    // apart (separate vectors of the long length start at the same offset
    // in their pages, and their transform ran some 5 % slower there).
    const std::size_t imAt = static_cast<std::size_t>((f + 1 + 63) / 64 * 64 + 24);
    std::vector<double> block1(imAt + static_cast<std::size_t>(n)), block2(imAt + static_cast<std::size_t>(f));
    double* const r1 = block1.data();
    double* const i1 = r1 + imAt;
    double* const r2 = block2.data();
    double* const i2 = r2 + imAt;
    auto resample = [&] {
        return DoResample(out.data(), in.data(), static_cast<std::int16_t>(count), 1, static_cast<std::int16_t>(up),
                          static_cast<std::int16_t>(capacity));
    };
    if (resample() != capacity) { // the lengths' tables made before timing
        state.SkipWithError("DoResample wrote fewer samples than expected");
        return;
    }
    DoFFT(r1, i1, n, n, n, -1);
    DoFFT(r2, i2, f, f, f, 1);
    double oursTotal = 0, refTotal = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kReps; ++i) benchmark::DoNotOptimize(resample());
        const double o = std::chrono::duration<double>(Clock::now() - t0).count();
        for (int i = 0; i < kReps; ++i) {
            std::copy(r10.begin(), r10.end(), r1);
            std::copy(i10.begin(), i10.end(), i1);
            std::copy(r20.begin(), r20.end(), r2);
            std::copy(i20.begin(), i20.end(), i2);
            auto t1 = Clock::now();
            DoFFT(r1, i1, n, n, n, -1);
            DoFFT(r2, i2, f, f, f, 1);
            benchmark::DoNotOptimize(r2);
            refTotal += std::chrono::duration<double>(Clock::now() - t1).count();
        }
        oursTotal += o;
        state.SetIterationTime(o / kReps);
    }
    const double calls = static_cast<double>(state.iterations()) * kReps;
    state.counters["ours_us"] = oursTotal / calls * 1e6;
    state.counters["ref_us"] = refTotal / calls * 1e6;
    state.counters["ratio"] = refTotal > 0 ? oursTotal / refTotal : 0;
    state.counters["aim"] = 1.5;
    state.counters["back"] = f; // the length of the transform back
}
// 16000 samples doubled (8000 points forward, 16000 back) and 32000 raised
// sixteenfold (16000 forward, 256000 back).
BENCHMARK(BM_Resample)->Args({16000, 2})->Args({32000, 16})->UseManualTime();

} // namespace

BENCHMARK_MAIN();
