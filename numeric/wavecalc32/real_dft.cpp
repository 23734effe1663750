// Direct real DFT and its inverse, for short records.
#include <cmath>
#include <numbers>
#include <vector>

#include "roots.h"
#include "zembra/numeric/wavecalc32.h"

namespace {

// cos and sin of 2 pi t / n for t = 0 .. n-1: angles taken from the exact
// index (j k mod n) instead of a running sum, so the error does not grow
// with the record.
void RootTable(int n, std::vector<double>& c, std::vector<double>& s) {
    c.resize(static_cast<std::size_t>(n));
    s.resize(static_cast<std::size_t>(n));
    for (int t = 0; t < n; ++t) {
        zembra::numeric::RootOfUnity(t, n, c[static_cast<std::size_t>(t)], s[static_cast<std::size_t>(t)]);
    }
}

} // namespace

ZEMBRA_C_EXPORT std::int16_t DoDFTr(const float* x, float* re, float* im, std::int16_t n) {
    if (n <= 0 || x == nullptr || re == nullptr || im == nullptr) return 0;
    try {
        std::vector<double> c, s;
        RootTable(n, c, s);
        for (int k = 0; k <= n / 2; ++k) {
            double sr = x[0], si = 0.0;
            int e = 0;
            for (int j = 1; j < n; ++j) {
                e += k;
                if (e >= n) e -= n;
                sr += x[j] * c[static_cast<std::size_t>(e)];
                si -= x[j] * s[static_cast<std::size_t>(e)];
            }
            re[k] = static_cast<float>(sr);
            im[k] = static_cast<float>(si);
        }
    } catch (...) {
        return 0;
    }
    return 1;
}

ZEMBRA_C_EXPORT std::int16_t DoIDFTr(float* y, const float* re, const float* im, std::int16_t n) {
    if (n <= 0 || y == nullptr || re == nullptr || im == nullptr) return 0;
    try {
        std::vector<double> c, s;
        RootTable(n, c, s);
        const int h = n / 2;
        const bool even = n % 2 == 0;
        const int last = even ? h - 1 : h; // odd n: every bin up to h is a full pair
        for (int i = 0; i < n; ++i) {
            double sum = 0.0;
            int e = 0;
            for (int j = 1; j <= last; ++j) {
                e += i;
                if (e >= n) e -= n;
                sum += re[j] * c[static_cast<std::size_t>(e)] - im[j] * s[static_cast<std::size_t>(e)];
            }
            double v = re[0] + 2.0 * sum;
            if (even) v += (i % 2 == 0 ? 1.0 : -1.0) * re[h];
            y[i] = static_cast<float>(v / n);
        }
    } catch (...) {
        return 0;
    }
    return 1;
}
