// Factorisation of transform lengths: factors of 4 first, odd squares, the
// square-free rest in ascending order, then the squares again in reverse.
#include "factors.h"

#include <algorithm>

#include "zembra/numeric/wavecalc32.h"

namespace zembra::numeric {

Factorisation Factorise(std::int64_t n) {
    Factorisation f;
    std::int64_t k = n;
    while (k % 16 == 0) {
        f.factors.push_back(4);
        k /= 16;
    }
    for (std::int64_t j = 3; j * j <= k; j += 2) {
        while (k % (j * j) == 0) {
            f.factors.push_back(static_cast<int>(j));
            k /= j * j;
        }
    }
    if (k <= 4) {
        f.squareCount = static_cast<int>(f.factors.size());
        if (k != 1) f.factors.push_back(static_cast<int>(k));
        f.squareFree = k;
    } else {
        if (k % 4 == 0) {
            f.factors.push_back(2);
            k /= 4;
        }
        f.squareCount = static_cast<int>(f.factors.size());
        f.squareFree = k;
        // The rest is square-free: each prime divides it once. Past sqrt(k)
        // what remains is one prime.
        for (std::int64_t j = 2; j <= k;) {
            if (j * j > k) {
                f.factors.push_back(static_cast<int>(k));
                break;
            }
            if (k % j == 0) {
                f.factors.push_back(static_cast<int>(j));
                k /= j;
            }
            j = (j == 2) ? 3 : j + 2;
        }
    }
    for (int i = f.squareCount - 1; i >= 0; --i) f.factors.push_back(f.factors[static_cast<std::size_t>(i)]);
    return f;
}

bool PassesFactorTest(std::int64_t n) {
    if (n < 2) return false;
    const Factorisation f = Factorise(n);
    if (f.factors.size() > 11) return false;
    if (f.squareFree > 209) return false;
    return *std::max_element(f.factors.begin(), f.factors.end()) <= 23;
}

} // namespace zembra::numeric

ZEMBRA_C_EXPORT std::int32_t FindGoodN(std::int32_t n, std::int32_t step) {
    if (n <= 1 || step <= 0) return -1;
    for (std::int64_t m = n; m >= 2; m -= step) {
        if (zembra::numeric::PassesFactorTest(m)) return static_cast<std::int32_t>(m);
    }
    return -1;
}
