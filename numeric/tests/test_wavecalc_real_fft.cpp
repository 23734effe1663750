// Tests of the real transforms behind the resampler (the 2n-point real
// transform through the n-point complex one, and back) against the complex
// transform of the whole real sequence, with both kernel sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "fft.h"
#include "zembra/numeric/wavecalc32.h"

namespace {

using zembra::numeric::RealForwardFft;
using zembra::numeric::RealInverseFft;
using zembra::numeric::SetWideKernelsAllowed;

// Odd and even lengths; lengths with few and many passes; 4096, from which
// the passes over the whole sequence take two work arrays; 20000 and 128000,
// taken in tiles; 127 and 4001, primes taken as a convolution.
const int kLengths[] = {2, 3, 4, 5, 7, 9, 127, 315, 1215, 2000, 4096, 4001, 8000, 20000, 128000};

// Double rounding gives errors near 1e-16 log2(n) of the data's 2-norm; a
// root taken from the wrong place, in the wrong direction or in single
// precision gives 1e-8 or more.
constexpr double kTolerance = 1e-12;

// The transform of the whole sequence, in place: re + i im.
void ComplexFft(std::vector<double>& re, std::vector<double>& im, int sign) {
    const int len = static_cast<int>(re.size());
    ASSERT_EQ(DoFFT(re.data(), im.data(), len, len, len, sign), 1);
}

// Largest error of RealForwardFft of 2n random samples against twice the
// bins 0 .. n of their 2n-point complex transform, relative to the samples'
// 2-norm.
double ForwardError(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const std::size_t len = 2 * static_cast<std::size_t>(n);
    std::vector<double> x(len), zero(len, 0.0), re(static_cast<std::size_t>(n) + 1), im(re.size());
    double norm = 0;
    for (std::size_t t = 0; t < len; ++t) {
        x[t] = u(gen);
        norm += x[t] * x[t];
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        re[i] = x[2 * i];
        im[i] = x[2 * i + 1];
    }
    re[static_cast<std::size_t>(n)] = im[static_cast<std::size_t>(n)] = std::numeric_limits<double>::quiet_NaN();
    RealForwardFft(re.data(), im.data(), n);
    ComplexFft(x, zero, -1);
    double err = 0;
    for (std::size_t k = 0; k <= static_cast<std::size_t>(n); ++k) {
        const double e = std::hypot(re[k] - 2 * x[k], im[k] - 2 * zero[k]);
        err = std::isnan(e) ? std::numeric_limits<double>::infinity() : std::max(err, e);
    }
    return err / (2 * std::sqrt(norm));
}

// Largest error of RealInverseFft of random bins 0 .. n (0 and n real),
// those from kept on NaN (they must not be read), against the 2n-point
// complex transform of the whole spectrum Y, Y(2n - k) = conj(Y(k)), those
// bins zero; relative to sqrt(2n) times the spectrum's 2-norm (the norm of
// the result).
double InverseError(int n, std::int64_t kept, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const std::size_t len = 2 * static_cast<std::size_t>(n);
    std::vector<double> re(static_cast<std::size_t>(n) + 1), im(re.size()), yr(len, 0.0), yi(len, 0.0);
    double norm = 0;
    for (std::size_t k = 0; k <= static_cast<std::size_t>(n); ++k) {
        if (static_cast<std::int64_t>(k) >= kept) {
            re[k] = im[k] = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        re[k] = u(gen);
        im[k] = (k == 0 || k == static_cast<std::size_t>(n)) ? 0.0 : u(gen);
        yr[k] = re[k];
        yi[k] = im[k];
        if (k != 0 && k != static_cast<std::size_t>(n)) {
            yr[len - k] = re[k];
            yi[len - k] = -im[k];
        }
        norm += (k == 0 || k == static_cast<std::size_t>(n) ? 1.0 : 2.0) * (re[k] * re[k] + im[k] * im[k]);
    }
    RealInverseFft(re.data(), im.data(), n, kept);
    ComplexFft(yr, yi, 1);
    double err = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        const double e = std::max(std::abs(re[i] - yr[2 * i]), std::abs(im[i] - yr[2 * i + 1]));
        err = std::isnan(e) ? std::numeric_limits<double>::infinity() : std::max(err, e);
    }
    return err / std::sqrt(static_cast<double>(len) * std::max(norm, 1e-300));
}

TEST(RealFft, ForwardMatchesComplexTransformOfTheWholeSequence) {
    for (bool wide : {true, false}) {
        SetWideKernelsAllowed(wide);
        for (int n : kLengths)
            EXPECT_LT(ForwardError(n, static_cast<unsigned>(n)), kTolerance)
                << "n = " << n << (wide ? "" : ", baseline kernels");
        if (HasFailure()) break;
    }
    SetWideKernelsAllowed(true);
}

// Kept bins from all to none: every bin, all but bin n, most of them (pairs
// with both bins kept, with one, with none), a third, and bin 0 alone.
TEST(RealFft, InverseMatchesComplexTransformOfTheWholeSpectrum) {
    for (bool wide : {true, false}) {
        SetWideKernelsAllowed(wide);
        for (int n : kLengths) {
            const std::int64_t m = n;
            for (std::int64_t kept : {m + 1, m, (3 * m) / 4 + 1, m / 3 + 1, std::int64_t{1}}) {
                EXPECT_LT(InverseError(n, kept, static_cast<unsigned>(n + kept)), kTolerance)
                    << "n = " << n << " kept " << kept << (wide ? "" : ", baseline kernels");
            }
        }
        if (HasFailure()) break;
    }
    SetWideKernelsAllowed(true);
}

} // namespace
