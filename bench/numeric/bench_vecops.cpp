// The vector operations beside a plain loop doing the same arithmetic.
#include <vector>

#include "bench_common.h"
#include "zembra/numeric/mxdso32.h"

namespace {

// Arg 0 is the length and arg 1 the op code; the timed side runs VecVecOps into d from a and b,
// and the reference side runs a plain loop.
void BM_VecVec(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int op = static_cast<int>(state.range(1));
    std::vector<float> a(static_cast<std::size_t>(n), 1.5f), b(static_cast<std::size_t>(n), 2.5f),
        d(static_cast<std::size_t>(n));
    // vb and vd copy every field of va and change only the data pointer, so all three describe
    // vectors of the same length.
    WaveVector va{0, 1e-6f, n, n, 12, a.data(), 1}, vb = va, vd = va;
    vb.pData = b.data();
    vd.pData = d.data();
    zembra::bench::Compare(
        state, 8,
        [&] {
            VecVecOps(&vd, &va, op, &vb);
            benchmark::DoNotOptimize(d.data());
        },
        [&] {
            float* dd = d.data();
            const float* x = a.data();
            const float* y = b.data();
            // The reference reads op 5 as add, op 7 as multiply and any other op as divide,
            // keeping x where y is zero; with a = 1.5 and b = 2.5 the quotient is 0.6.
            if (op == 5)
                for (int i = 0; i < n; ++i) dd[i] = x[i] + y[i];
            else if (op == 7)
                for (int i = 0; i < n; ++i) dd[i] = x[i] * y[i];
            else
                for (int i = 0; i < n; ++i) dd[i] = y[i] == 0 ? x[i] : x[i] / y[i];
            benchmark::DoNotOptimize(d.data());
        });
}
// The three op codes, each on 16,000 points.
BENCHMARK(BM_VecVec)->Args({16000, 5})->Args({16000, 7})->Args({16000, 8})->UseManualTime();

} // namespace

BENCHMARK_MAIN();
