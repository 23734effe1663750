// DoFFT beside FFTW (double, same lengths, forward, in place).
#include <fftw3.h>

#include <cmath>
#include <vector>

#include "bench_common.h"
#include "zembra/numeric/wavecalc32.h"

namespace {

void BM_Fft(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<double> re(static_cast<std::size_t>(n)), im(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        re[static_cast<std::size_t>(i)] = std::sin(0.01 * i);
        im[static_cast<std::size_t>(i)] = std::cos(0.02 * i);
    }
    fftw_complex* buf = fftw_alloc_complex(static_cast<std::size_t>(n));
    fftw_plan plan = fftw_plan_dft_1d(n, buf, buf, FFTW_FORWARD, FFTW_MEASURE);
    for (int i = 0; i < n; ++i) {
        buf[i][0] = re[static_cast<std::size_t>(i)];
        buf[i][1] = im[static_cast<std::size_t>(i)];
    }
    DoFFT(re.data(), im.data(), n, n, n, -1);  // tables for the length made before timing
    // Forward transforms grow the data; alternate the sign so values stay bounded.
    int sign = 1;
    zembra::bench::Compare(
        state, 4,
        [&] {
            DoFFT(re.data(), im.data(), n, n, n, sign);
            sign = -sign;
            benchmark::DoNotOptimize(re.data());
        },
        [&] {
            fftw_execute(plan);
            benchmark::DoNotOptimize(buf);
        });
    fftw_destroy_plan(plan);
    fftw_free(buf);
}

// 1000 = 2^3 5^3, 4096 = 4^6, 8000, 16000, 3360 = 2^5 3 5 7, 11025 = 3^2 5^2 7^2.
BENCHMARK(BM_Fft)->Arg(1000)->Arg(4096)->Arg(8000)->Arg(16000)->Arg(3360)->Arg(11025)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
