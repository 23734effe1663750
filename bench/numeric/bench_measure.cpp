// DoMeasurement on a 16,000-sample record beside one pass that only finds
// the minimum, maximum and sum.
#include <cmath>
#include <numbers>
#include <vector>

#include "bench_common.h"
#include "zembra/numeric/wavecalc32.h"

namespace {

// Runs DoMeasurement for 15 items over one record, beside a single pass over the same samples that
// finds only their minimum, maximum and sum.
void BM_Measure(benchmark::State& state) {
    const int n = 16000;
    std::vector<float> x(n);
    // Each level holds for 200 samples (i / 200 alternates 0, 1, ...), so one period is 400
    // samples and 16000 / 400 gives the 40 periods, with noise of at most 0.01.
    for (int i = 0; i < n; ++i) // a noisy square wave, 40 periods
        x[static_cast<std::size_t>(i)] = ((i / 200) % 2 ? 1.0f : 0.0f) + 0.01f * static_cast<float>(std::sin(i * 1.7));
    WaveVector v{0, 1e-6f, n, n, 12, x.data(), 1};
    MeasureParameters p{};
    p.UpperThreshold = 90;
    p.MidThreshold = 50;
    p.LowerThreshold = 10;
    p.WidthPlus = p.WidthMinus = 1;
    std::vector<MeasureItem> items(15);
    // One item for each q from 0 to 14, matching the start 0 and count 15 passed to DoMeasurement.
    for (std::int16_t q = 0; q < 15; ++q)
        items[static_cast<std::size_t>(q)] = MeasureItem{q, 1, 0, 0, 1, 0, 0, 0, 0, 0};
    zembra::bench::Compare(
        state, 4, [&] { benchmark::DoNotOptimize(DoMeasurement(&p, &v, items.data(), 0, 15)); },
        [&] {
            // The reference adds into a double, so 16,000 float additions keep their precision.
            float mn = x[0], mx = x[0];
            double sum = 0;
            for (float s : x) {
                mn = std::min(mn, s);
                mx = std::max(mx, s);
                sum += s;
            }
            // Keeps all three results live, so the reference loop cannot be dropped.
            benchmark::DoNotOptimize(mn);
            benchmark::DoNotOptimize(mx);
            benchmark::DoNotOptimize(sum);
        });
}
BENCHMARK(BM_Measure)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
