// Band-limited change of sample rate by a ratio of integers, through the
// spectrum of the record.
#include <algorithm>
#include <memory>
#include <numeric>

#include "factors.h"
#include "fft.h"
#include "zembra/numeric/wavecalc32.h"

ZEMBRA_C_EXPORT std::int16_t DoResample(float* out, const float* in, std::int16_t count, std::int16_t down,
                                        std::int16_t up, std::int16_t capacity) {
    using namespace zembra::numeric;
    if (down <= 0 || up <= 0 || count <= 0 || capacity <= 0 || out == nullptr || in == nullptr) return 0;
    const int g = std::gcd(static_cast<int>(up), static_cast<int>(down));
    const std::int64_t upR = up / g, downR = down / g;
    if (upR == 1 && downR == 1) {
        const int copied = std::min<int>(count, capacity);
        std::copy(in, in + copied, out);
        return static_cast<std::int16_t>(copied);
    }
    std::int64_t n = count / 2;
    if (n <= 1) return 0;
    for (; n >= 2; --n) {
        if (PassesFactorTest(n) && PassesFactorTest(upR * n)) break;
    }
    if (n < 2) return 0;
    const std::int64_t f = upR * n;
    const std::int64_t h = downR > upR ? f / downR + 1 : n + 1;
    try {
        // Both arrays in one block, the second 192 bytes beyond a multiple
        // of 512 from the first: two blocks of 2 MiB each (256000 points
        // back) went back to the system at every call and cost a thousand
        // page faults at the next, where the allocator kept one of 4 MiB.
        // Not cleared: every element is written before it is read, the
        // packed samples and bin n by the forward transform, and bins h ..
        // f are zero, which the inverse transform takes without reading them.
        const std::size_t imAt = static_cast<std::size_t>((f + 1 + 63) / 64 * 64 + 24);
        std::unique_ptr<double[]> work(new double[imAt + static_cast<std::size_t>(f + 1)]);
        double* re = work.get();
        double* im = re + imAt;
        for (std::int64_t i = 0; i < n; ++i) {
            re[i] = in[2 * i];
            im[i] = in[2 * i + 1];
        }
        RealForwardFft(re, im, n);
        if (h == n + 1) re[n] *= 0.5; // the old Nyquist bin now stands for two frequencies
        RealInverseFft(re, im, f, h);
        const std::int64_t produced = std::min<std::int64_t>(2 * f / downR, capacity);
        const double scale = 1.0 / (4.0 * static_cast<double>(n));
        if (downR == 1) {
            for (std::int64_t k = 0; k < produced / 2; ++k) {
                out[2 * k] = static_cast<float>(re[k] * scale);
                out[2 * k + 1] = static_cast<float>(im[k] * scale);
            }
            if (produced % 2 != 0) out[produced - 1] = static_cast<float>(re[produced / 2] * scale);
        } else {
            // Real sample s is re[s / 2] (even s) or im[s / 2] (odd s).
            const double* const parts[2] = {re, im};
            std::int64_t s = 0;
            for (std::int64_t i = 0; i < produced; ++i, s += downR)
                out[i] = static_cast<float>(parts[s & 1][s >> 1] * scale);
        }
        return static_cast<std::int16_t>(produced);
    } catch (...) {
        return 0;
    }
}
