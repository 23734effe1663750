// Band-limited change of sample rate by a ratio of integers, through the
// spectrum of the record.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

#include "factors.h"
#include "fft.h"
#include "roots.h"
#include "zembra/numeric/wavecalc32.h"

namespace zembra::numeric {
namespace {

// Turns the n-point complex transform of 2n interleaved real samples into
// bins 0 .. n of their 2n-point real transform (each twice its value).
void RealForwardStep(std::vector<double>& re, std::vector<double>& im, std::int64_t n) {
    re[static_cast<std::size_t>(n)] = re[0];
    im[static_cast<std::size_t>(n)] = im[0];
    for (std::int64_t j = 0; j <= n / 2; ++j) {
        const std::size_t a = static_cast<std::size_t>(j), b = static_cast<std::size_t>(n - j);
        double wr, wi;
        RootOfUnity(-j, 2 * n, wr, wi); // exp(-i pi j / n)
        const double zjr = re[a], zji = im[a], zkr = re[b], zki = im[b];
        const double er = zjr + zkr, ei = zji - zki; // Zj + conj(Zk)
        const double dr = zjr - zkr, di = zji + zki; // Zj - conj(Zk)
        const double orr = di, oi = -dr;             // -i (Zj - conj(Zk))
        const double tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
        re[a] = er + tr;
        im[a] = ei + ti;
        re[b] = er - tr;
        im[b] = -(ei - ti);
    }
}

// The reverse: bins 0 .. f of a 2f-point real transform into the f-point
// complex sequence whose inverse transform interleaves the real samples.
void RealInverseStep(std::vector<double>& re, std::vector<double>& im, std::int64_t f) {
    for (std::int64_t j = 0; j <= f / 2; ++j) {
        const std::size_t a = static_cast<std::size_t>(j), b = static_cast<std::size_t>(f - j);
        double wr, wi;
        RootOfUnity(j, 2 * f, wr, wi); // exp(i pi j / f)
        const double yjr = re[a], yji = im[a], ykr = re[b], yki = im[b];
        const double er = yjr + ykr, ei = yji - yki; // Yj + conj(Yk)
        const double dr = yjr - ykr, di = yji + yki; // Yj - conj(Yk)
        const double orr = dr * wr - di * wi, oi = dr * wi + di * wr;
        // Z[j] = E + iO, Z[f-j] = conj(E) + i conj(O)
        re[a] = er - oi;
        im[a] = ei + orr;
        re[b] = er + oi;
        im[b] = -ei + orr;
    }
}

} // namespace
} // namespace zembra::numeric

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
        std::vector<double> re(static_cast<std::size_t>(f + 1), 0.0), im(static_cast<std::size_t>(f + 1), 0.0);
        for (std::int64_t i = 0; i < n; ++i) {
            re[static_cast<std::size_t>(i)] = in[2 * i];
            im[static_cast<std::size_t>(i)] = in[2 * i + 1];
        }
        MixedRadixFft(re.data(), im.data(), n, n, n, 1, -1);
        RealForwardStep(re, im, n);
        if (h == n + 1) re[static_cast<std::size_t>(n)] *= 0.5; // the old Nyquist bin now stands for two frequencies
        for (std::int64_t k = h; k <= f; ++k) re[static_cast<std::size_t>(k)] = im[static_cast<std::size_t>(k)] = 0.0;
        RealInverseStep(re, im, f);
        MixedRadixFft(re.data(), im.data(), f, f, f, 1, +1);
        const std::int64_t produced = std::min<std::int64_t>(2 * f / downR, capacity);
        const double scale = 1.0 / (4.0 * static_cast<double>(n));
        for (std::int64_t i = 0; i < produced; ++i) {
            const std::int64_t s = i * downR;
            const double v = (s % 2 == 0) ? re[static_cast<std::size_t>(s / 2)] : im[static_cast<std::size_t>(s / 2)];
            out[i] = static_cast<float>(v * scale);
        }
        return static_cast<std::int16_t>(produced);
    } catch (...) {
        return 0;
    }
}
