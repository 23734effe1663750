// Tests of the spectrum functions: the length test, the mixed-radix FFT
// against a direct DFT in long double, and the direct real transforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "factors.h"
#include "fft.h"
#include "zembra/numeric/wavecalc32.h"

namespace {

using zembra::numeric::Factorise;
using zembra::numeric::PassesFactorTest;
using zembra::numeric::SetTiledFrom;
using zembra::numeric::SetWideKernelsAllowed;

TEST(FactorTest, FactorOrderAndFindGoodN) {
    EXPECT_EQ(Factorise(1000).factors, (std::vector<int>{5, 2, 2, 5, 2, 5}));
    EXPECT_EQ(Factorise(28).factors, (std::vector<int>{2, 7, 2}));
    EXPECT_EQ(Factorise(64).factors, (std::vector<int>{4, 4, 4}));
    EXPECT_EQ(Factorise(12).factors, (std::vector<int>{2, 3, 2}));
    struct Case {
        std::int32_t n, step, expected;
    } cases[] = {
        {1000, 1, 1000}, {1, 1, -1},  {2, 1, 2},     {29, 1, 28},    {210, 1, 209}, {1 << 24, 1, 0 /* see below */},
        {0, 1, -1},      {-5, 1, -1}, {1000, 0, -1}, {1000, -3, -1}, // a step <= 0 would never end
        {31, 30, -1},                                                // 31 fails, next 1 is below 2
        {37, 2, 35},
    };
    // 2^24 needs 12 factors and fails; for that row the answer is checked as
    // the largest passing length below it.
    for (const auto& c : cases) {
        if (c.n == (1 << 24)) {
            EXPECT_FALSE(PassesFactorTest(1 << 24));
            const std::int32_t got = FindGoodN(c.n, c.step);
            EXPECT_LT(got, 1 << 24);
            EXPECT_TRUE(PassesFactorTest(got));
            for (std::int32_t m = got + 1; m < (1 << 24); ++m) ASSERT_FALSE(PassesFactorTest(m)) << m;
            continue;
        }
        EXPECT_EQ(FindGoodN(c.n, c.step), c.expected) << c.n << " step " << c.step;
    }
    EXPECT_FALSE(PassesFactorTest(210)); // square-free part 210
    EXPECT_TRUE(PassesFactorTest(209));
    EXPECT_FALSE(PassesFactorTest(29)); // prime above 23
    EXPECT_TRUE(PassesFactorTest(23));
    EXPECT_TRUE(PassesFactorTest(2048));
}

// Direct DFT in long double with a root table for the length, so each term
// costs one table look-up: X(k) = sum x(j) exp(sign 2 pi i j k / n).
void DirectDft(const std::vector<double>& re, const std::vector<double>& im, int sign, std::vector<long double>& outRe,
               std::vector<long double>& outIm) {
    const std::size_t n = re.size();
    std::vector<long double> c(n), s(n);
    for (std::size_t t = 0; t < n; ++t) {
        const long double a =
            2.0L * std::numbers::pi_v<long double> * static_cast<long double>(t) / static_cast<long double>(n);
        c[t] = std::cos(a);
        s[t] = sign * std::sin(a);
    }
    outRe.assign(n, 0.0L);
    outIm.assign(n, 0.0L);
    for (std::size_t k = 0; k < n; ++k) {
        long double sr = 0, si = 0;
        std::size_t e = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const long double xr = re[j], xi = im[j];
            sr += xr * c[e] - xi * s[e];
            si += xr * s[e] + xi * c[e];
            e += k;
            if (e >= n) e -= n;
        }
        outRe[k] = sr;
        outIm[k] = si;
    }
}

// Largest error of DoFFT against the direct DFT, relative to the input's
// 2-norm. Double rounding gives about 1e-16 * log2(n); 1e-12 leaves a wide
// margin while any wrong twiddle, pass or permutation gives errors near 1.
double FftError(int n, int sign, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> re(static_cast<std::size_t>(n)), im(static_cast<std::size_t>(n));
    double norm = 0;
    for (int i = 0; i < n; ++i) {
        re[static_cast<std::size_t>(i)] = u(gen);
        im[static_cast<std::size_t>(i)] = u(gen);
        norm += re[static_cast<std::size_t>(i)] * re[static_cast<std::size_t>(i)] +
                im[static_cast<std::size_t>(i)] * im[static_cast<std::size_t>(i)];
    }
    std::vector<long double> wr, wi;
    DirectDft(re, im, sign, wr, wi);
    EXPECT_EQ(DoFFT(re.data(), im.data(), n, n, n, sign), 1);
    double err = 0;
    for (int k = 0; k < n; ++k) {
        err = std::max(
            err, static_cast<double>(std::hypot(re[static_cast<std::size_t>(k)] - wr[static_cast<std::size_t>(k)],
                                                im[static_cast<std::size_t>(k)] - wi[static_cast<std::size_t>(k)])));
    }
    return err / std::sqrt(norm);
}

constexpr double kTolerance = 1e-12;

// Every length up to 2,000 that passes the length test, in four groups so
// they can run side by side.
class FftAllGoodLengths : public ::testing::TestWithParam<int> {};

TEST_P(FftAllGoodLengths, MatchesDirectDft) {
    const int from = GetParam() * 500 + 2, to = GetParam() * 500 + 501;
    int tested = 0;
    for (int n = from; n <= std::min(to, 2000); ++n) {
        if (!PassesFactorTest(n)) continue;
        ++tested;
        const int sign = (n % 2 == 0) ? -1 : 1;
        ASSERT_LT(FftError(n, sign, static_cast<unsigned>(n)), kTolerance) << "n = " << n << " isn = " << sign;
    }
    EXPECT_GT(tested, 50); // the range really held lengths to test
}

INSTANTIATE_TEST_SUITE_P(Ranges, FftAllGoodLengths, ::testing::Values(0, 1, 2, 3));

TEST(Fft, LargerLengthsAndLengthsFailingTheTest) {
    // Sampled larger lengths (factors 2, 4, 3, 5, 7 and the general odd pass
    // with 11..23), then lengths the test refuses, transformed exactly anyway.
    for (int n :
         {4096, 8000, 3 * 5 * 7 * 11, 2 * 13 * 17 * 19 / 2, 23 * 23 * 4, 16000, 29, 2 * 31, 4 * 3 * 5 * 7 * 2}) {
        ASSERT_LT(FftError(n, -1, 7u), kTolerance) << n;
        ASSERT_LT(FftError(n, 1, 8u), kTolerance) << n;
    }
}

// The same DFT for long lengths by another algorithm, in long double:
// X(k) = c(k) sum c(j) x(j) conj(c(k - j)), c(m) = exp(sign pi i m^2 / n), the
// convolution taken by radix-2 transforms of a power-of-two length M >= 2n.
// Its error is about 1e-19 * log2(M) * ||x||, far below what is checked.
void LongDoubleFft(std::vector<long double>& re, std::vector<long double>& im, int sign) {
    const std::size_t m = re.size();
    for (std::size_t i = 1, j = 0; i < m; ++i) {
        std::size_t bit = m >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    std::vector<long double> c(m / 2), s(m / 2);
    for (std::size_t t = 0; t < m / 2; ++t) {
        const long double a =
            2.0L * std::numbers::pi_v<long double> * static_cast<long double>(t) / static_cast<long double>(m);
        c[t] = std::cos(a);
        s[t] = sign * std::sin(a);
    }
    for (std::size_t len = 2; len <= m; len *= 2) {
        const std::size_t half = len / 2, step = m / len;
        for (std::size_t b = 0; b < m; b += len) {
            for (std::size_t k = 0; k < half; ++k) {
                const long double wr = c[k * step], wi = s[k * step];
                const std::size_t u = b + k, v = u + half;
                const long double tr = re[v] * wr - im[v] * wi, ti = re[v] * wi + im[v] * wr;
                re[v] = re[u] - tr;
                im[v] = im[u] - ti;
                re[u] += tr;
                im[u] += ti;
            }
        }
    }
}

void ChirpDft(const std::vector<double>& re, const std::vector<double>& im, int sign, std::vector<long double>& outRe,
              std::vector<long double>& outIm) {
    const std::size_t n = re.size();
    std::size_t m = 1;
    while (m < 2 * n) m *= 2;
    std::vector<long double> cr(n), ci(n);
    for (std::size_t t = 0; t < n; ++t) {
        const unsigned long long sq = (static_cast<unsigned long long>(t) * t) % (2 * n);
        const long double a =
            std::numbers::pi_v<long double> * static_cast<long double>(sq) / static_cast<long double>(n);
        cr[t] = std::cos(a);
        ci[t] = sign * std::sin(a);
    }
    std::vector<long double> ar(m, 0.0L), ai(m, 0.0L), br(m, 0.0L), bi(m, 0.0L);
    for (std::size_t t = 0; t < n; ++t) {
        ar[t] = re[t] * cr[t] - im[t] * ci[t];
        ai[t] = re[t] * ci[t] + im[t] * cr[t];
        br[t] = cr[t];
        bi[t] = -ci[t];
        if (t != 0) {
            br[m - t] = cr[t];
            bi[m - t] = -ci[t];
        }
    }
    LongDoubleFft(ar, ai, -1);
    LongDoubleFft(br, bi, -1);
    for (std::size_t t = 0; t < m; ++t) {
        const long double r = ar[t] * br[t] - ai[t] * bi[t], i = ar[t] * bi[t] + ai[t] * br[t];
        ar[t] = r;
        ai[t] = i;
    }
    LongDoubleFft(ar, ai, 1);
    outRe.resize(n);
    outIm.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const long double vr = ar[k] / static_cast<long double>(m), vi = ai[k] / static_cast<long double>(m);
        outRe[k] = vr * cr[k] - vi * ci[k];
        outIm[k] = vr * ci[k] + vi * cr[k];
    }
}

TEST(Fft, ChirpReferenceAgreesWithDirectDft) {
    // The long-length reference is itself checked where both can be had.
    for (int n : {1000, 1024, 3 * 7 * 11}) {
        std::vector<double> re(static_cast<std::size_t>(n)), im(re.size());
        for (int i = 0; i < n; ++i) {
            re[static_cast<std::size_t>(i)] = std::sin(0.3 * i * i);
            im[static_cast<std::size_t>(i)] = std::cos(1.7 * i);
        }
        std::vector<long double> dr, di, cr, ci;
        DirectDft(re, im, 1, dr, di);
        ChirpDft(re, im, 1, cr, ci);
        long double err = 0;
        for (std::size_t k = 0; k < re.size(); ++k) err = std::max(err, std::hypot(dr[k] - cr[k], di[k] - ci[k]));
        EXPECT_LT(static_cast<double>(err), 1e-14 * n) << n;
    }
}

// DoFFT of one length against the long-double reference, in every caller
// layout: contiguous, interleaved (|isn| = 2) and a line of a two-line array
// (nspan = 2n).
void ExpectEveryLayoutMatchesReference(int n, int sign) {
    std::mt19937 gen(static_cast<unsigned>(n));
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> re(static_cast<std::size_t>(n)), im(re.size());
    double norm = 0;
    for (std::size_t k = 0; k < re.size(); ++k) {
        re[k] = u(gen);
        im[k] = u(gen);
        norm += re[k] * re[k] + im[k] * im[k];
    }
    norm = std::sqrt(norm);
    std::vector<long double> wr, wi;
    ChirpDft(re, im, sign, wr, wi);
    auto error = [&](auto getRe, auto getIm) {
        long double err = 0;
        for (int k = 0; k < n; ++k) {
            err = std::max(err, std::hypot(getRe(k) - wr[static_cast<std::size_t>(k)],
                                           getIm(k) - wi[static_cast<std::size_t>(k)]));
        }
        return static_cast<double>(err) / norm;
    };
    std::vector<double> a = re, b = im;
    ASSERT_EQ(DoFFT(a.data(), b.data(), n, n, n, sign), 1);
    EXPECT_LT(error([&](int k) { return a[static_cast<std::size_t>(k)]; },
                    [&](int k) { return b[static_cast<std::size_t>(k)]; }),
              kTolerance)
        << "contiguous n = " << n;
    std::vector<double> mixed(2 * re.size());
    for (std::size_t k = 0; k < re.size(); ++k) {
        mixed[2 * k] = re[k];
        mixed[2 * k + 1] = im[k];
    }
    ASSERT_EQ(DoFFT(mixed.data(), mixed.data() + 1, n, n, n, 2 * sign), 1);
    EXPECT_LT(error([&](int k) { return mixed[2 * static_cast<std::size_t>(k)]; },
                    [&](int k) { return mixed[2 * static_cast<std::size_t>(k) + 1]; }),
              kTolerance)
        << "interleaved n = " << n;
    std::vector<double> twoRe(2 * re.size(), 0.5), twoIm(2 * re.size(), 0.0);
    for (std::size_t k = 0; k < re.size(); ++k) {
        twoRe[2 * k + 1] = re[k];
        twoIm[2 * k + 1] = im[k];
    }
    ASSERT_EQ(DoFFT(twoRe.data(), twoIm.data(), 2 * n, n, 2 * n, sign), 1);
    EXPECT_LT(error([&](int k) { return twoRe[2 * static_cast<std::size_t>(k) + 1]; },
                    [&](int k) { return twoIm[2 * static_cast<std::size_t>(k) + 1]; }),
              kTolerance)
        << "strided n = " << n;
    EXPECT_NEAR(twoRe[0], 0.5 * n, 1e-9 * n); // line 0 is a constant: all in bin 0
    EXPECT_NEAR(twoRe[2], 0.0, 1e-9 * n);
}

// Long lengths in every layout: as they are usually taken (in tiles where
// their factors allow) and through the passes over the whole sequence. The
// lengths include lengths whose tiles are not all full (50000 = 200 x 250,
// 19683 = 81 x 243), factors that are multiples of a cache line and factors
// that are not (189 x 189), and a length whose only split is uneven
// (64 x 1031).
TEST(Fft, LongLengthsMatchLongDoubleReference) {
    for (std::int64_t tiledFrom : {std::int64_t{0}, std::int64_t{1} << 40}) {
        SetTiledFrom(tiledFrom);
        for (int n : {4000, 4096, 32768, 65536, 131072, 262144, 256000, 50000, 19683, 189 * 189, 64 * 1031})
            ExpectEveryLayoutMatchesReference(n, n % 3 == 0 ? 1 : -1);
        if (HasFailure()) break;
    }
    SetTiledFrom(0);
}

// Short lengths taken in tiles: every length from 256 to 2,000 that passes
// the length test and has no factor above 7 against the direct DFT (most
// leave a last tile part empty), and every layout for a few.
TEST(Fft, ShortLengthsInTilesMatchDirectDft) {
    SetTiledFrom(256);
    int tested = 0;
    for (int n = 256; n <= 2000; ++n) {
        if (!PassesFactorTest(n)) continue;
        const std::vector<int> f = Factorise(n).factors;
        if (*std::max_element(f.begin(), f.end()) > 7) continue;
        ++tested;
        const int sign = (n % 2 == 0) ? 1 : -1;
        EXPECT_LT(FftError(n, sign, static_cast<unsigned>(n)), kTolerance) << "n = " << n << " isn = " << sign;
        if (HasFailure()) break;
    }
    EXPECT_GT(tested, 50);
    for (int n : {256, 1000, 3360, 4096}) ExpectEveryLayoutMatchesReference(n, -1);
    SetTiledFrom(0);
}

// Each path and butterfly at short lengths, both signs, against the direct
// DFT: single passes and powers of two; first passes of every radix across
// p; passes across q of one vector of q, of two, and of more; passes one
// value at a time where Q is below the lanes (2 x 3^k, 3^k); the general
// odd butterfly (17 to 61) and the specialised odd ones (7, 11, 13); the
// passes over the whole sequence with one work array (below 4096) and with
// two (from 4096). Then the same lengths in tiles (from 64 on): tiles not
// all full in either direction, odd radices within tiles, tiles split
// unevenly. A wrong rotation factor, sign, index or butterfly output gives
// errors near 1 against a tolerance of 1e-12.
TEST(Fft, EveryPathAndButterflyAtShortLengths) {
    const int lengths[] = {
        2, 3, 4, 5, 7, 8, 11, 13, 16, 32, 64, 128, 512,                        // single passes, powers of two
        18, 54, 81, 162, 243, 486, 2187,                                      // passes one value at a time
        2 * 17, 19 * 4, 23 * 8, 29 * 2, 31 * 4, 37, 41 * 3, 43 * 5, 47 * 8, 53, 59 * 2, 61 * 4, // general
        7 * 11 * 13, 11 * 11 * 4, 13 * 13 * 2, 2401, 3125,                    // odd radices
        96, 200, 1000, 1024, 2000, 2048, 3000, 3072, 3360, 4000, 4096, 6000,  // mixed, around 4096
    };
    // Both kernel sets: the wide ones where the processor has them, and the
    // baseline ones a processor without them runs.
    for (bool wide : {true, false}) {
        SetWideKernelsAllowed(wide);
        for (std::int64_t tiledFrom : {std::int64_t{1} << 40, std::int64_t{64}}) {
            SetTiledFrom(tiledFrom);
            for (int n : lengths) {
                for (int sign : {-1, 1}) {
                    EXPECT_LT(FftError(n, sign, static_cast<unsigned>(n + sign)), kTolerance)
                        << "n = " << n << " isn = " << sign << " tiled from " << tiledFrom
                        << (wide ? "" : ", baseline kernels");
                }
            }
            if (HasFailure()) break;
        }
        if (HasFailure()) break;
    }
    SetWideKernelsAllowed(true);
    SetTiledFrom(0);
}

// The baseline kernels on the long paths: tiles of full and partial rows,
// the length whose results the wide kernels store around the caches, and
// lengths taken as a convolution.
TEST(Fft, BaselineKernelsOnLongAndConvolvedLengths) {
    SetWideKernelsAllowed(false);
    for (int n : {65536, 50000, 256000, 16004, 10007}) ExpectEveryLayoutMatchesReference(n, n % 2 == 0 ? -1 : 1);
    SetWideKernelsAllowed(true);
}

// Tiled lengths with the caller's arrays at every relation of offsets
// modulo a cache line: at the same offset (the rows of the tiles are then
// shifted to the lines; from 200000 on the results are stored around the
// caches) and at different ones (no shift, ordinary stores).
TEST(Fft, TiledLengthsWithArraysAtAnyLineOffset) {
    for (int n : {65536, 256000}) {
        std::mt19937 gen(static_cast<unsigned>(n));
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> re(static_cast<std::size_t>(n)), im(re.size());
        double norm = 0;
        for (std::size_t k = 0; k < re.size(); ++k) {
            re[k] = u(gen);
            im[k] = u(gen);
            norm += re[k] * re[k] + im[k] * im[k];
        }
        norm = std::sqrt(norm);
        std::vector<long double> wr, wi;
        ChirpDft(re, im, -1, wr, wi);
        const std::size_t gap = (re.size() + 64) / 8 * 8; // a multiple of 64 bytes
        struct Offsets {
            std::size_t re, im;
        };
        for (Offsets o : {Offsets{0, 0}, Offsets{2, 2}, Offsets{7, 7}, Offsets{0, 3}, Offsets{5, 1}}) {
            std::vector<double> block(2 * gap + 16);
            // The first value at a multiple of 64 bytes, then the offsets.
            const std::size_t lead = (64 - reinterpret_cast<std::uintptr_t>(block.data()) % 64) % 64 / sizeof(double);
            double* r = block.data() + lead + o.re;
            double* i = block.data() + lead + gap + o.im;
            std::copy(re.begin(), re.end(), r);
            std::copy(im.begin(), im.end(), i);
            ASSERT_EQ(DoFFT(r, i, n, n, n, -1), 1);
            long double err = 0;
            for (int k = 0; k < n; ++k) {
                err = std::max(err, std::hypot(r[k] - wr[static_cast<std::size_t>(k)],
                                               i[k] - wi[static_cast<std::size_t>(k)]));
            }
            EXPECT_LT(static_cast<double>(err) / norm, kTolerance)
                << "n = " << n << " offsets " << o.re << ", " << o.im;
        }
    }
}

// Lengths with a prime factor too large for a pass of its own are taken as a
// convolution of a smoothly factored length; both signs, every layout.
TEST(Fft, LengthsWithLargePrimeFactorsMatchReference) {
    struct Case {
        int n;
        int sign;
    };
    // Against the direct DFT: primes just above and well above the general
    // pass's range, with small factors beside them.
    for (Case c : {Case{67, 1}, Case{2 * 67, -1}, Case{3 * 97, 1}, Case{127, -1}, Case{4 * 257, 1}, Case{1009, -1},
                   Case{5 * 5 * 71, 1}}) {
        EXPECT_LT(FftError(c.n, c.sign, 11u), kTolerance) << c.n << " isn = " << c.sign;
        EXPECT_LT(FftError(c.n, -c.sign, 12u), kTolerance) << c.n << " isn = " << -c.sign;
    }
    // Against the long-double reference: 4 * 4001, 8 * 2003, 2 * 8191, 3 * 4001,
    // the primes 10007 and 65537 (its convolution split in pieces) and
    // 2 * 131071.
    for (Case c : {Case{16004, -1}, Case{16024, 1}, Case{16382, -1}, Case{12003, 1}, Case{10007, 1}, Case{65537, -1},
                   Case{262142, 1}}) {
        ExpectEveryLayoutMatchesReference(c.n, c.sign);
    }
}

TEST(Fft, SmallKnownTransformsAndRoundTrip) {
    std::vector<double> re{1, 0, 0, 0}, im(4, 0.0);
    ASSERT_EQ(DoFFT(re.data(), im.data(), 4, 4, 4, -1), 1);
    EXPECT_EQ(re, (std::vector<double>{1, 1, 1, 1}));
    EXPECT_EQ(im, (std::vector<double>{0, 0, 0, 0}));
    ASSERT_EQ(DoFFT(re.data(), im.data(), 4, 4, 4, 1), 1);
    EXPECT_EQ(re, (std::vector<double>{4, 0, 0, 0}));

    // Forward then inverse multiplies by n.
    std::vector<double> r(360), i(360);
    for (int k = 0; k < 360; ++k) {
        r[static_cast<std::size_t>(k)] = std::sin(k * 0.1);
        i[static_cast<std::size_t>(k)] = k % 7;
    }
    const auto r0 = r, i0 = i;
    DoFFT(r.data(), i.data(), 360, 360, 360, -1);
    DoFFT(r.data(), i.data(), 360, 360, 360, 1);
    for (int k = 0; k < 360; ++k) {
        EXPECT_NEAR(r[static_cast<std::size_t>(k)], 360 * r0[static_cast<std::size_t>(k)], 1e-10);
        EXPECT_NEAR(i[static_cast<std::size_t>(k)], 360 * i0[static_cast<std::size_t>(k)], 1e-10);
    }
}

TEST(Fft, ArgumentsThatDescribeNoTransformChangeNothing) {
    std::vector<double> re{1, 2, 3, 4}, im(4, 0.0);
    const auto before = re;
    EXPECT_EQ(DoFFT(re.data(), im.data(), 4, 1, 1, -1), 1); // n < 2: nothing to do
    EXPECT_EQ(DoFFT(re.data(), im.data(), 4, 4, 4, 0), 0);
    EXPECT_EQ(DoFFT(re.data(), im.data(), 4, 3, 3, -1), 0); // 3 does not divide 4
    EXPECT_EQ(DoFFT(re.data(), im.data(), 2, 4, 4, -1), 0);
    EXPECT_EQ(DoFFT(nullptr, im.data(), 4, 4, 4, -1), 0);
    EXPECT_EQ(re, before);
}

// A 2-D array of rows x cols values stored row by row (column index varying
// fastest): the column dimension has nspan = cols; the row dimension has
// nspan = rows * cols.
TEST(Fft, MultidimensionalAndInterleavedArrays) {
    const int rows = 6, cols = 10, total = rows * cols;
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> re(total), im(total);
    for (int k = 0; k < total; ++k) {
        re[static_cast<std::size_t>(k)] = u(gen);
        im[static_cast<std::size_t>(k)] = u(gen);
    }
    // Reference: 1-D transforms of each row, then of each column.
    std::vector<long double> ref_re(re.begin(), re.end()), ref_im(im.begin(), im.end());
    auto transformLines = [&](int count, int length, int lineStep, int elementStep) {
        for (int line = 0; line < count; ++line) {
            std::vector<double> lr(static_cast<std::size_t>(length)), li(static_cast<std::size_t>(length));
            for (int k = 0; k < length; ++k) {
                lr[static_cast<std::size_t>(k)] =
                    static_cast<double>(ref_re[static_cast<std::size_t>(line * lineStep + k * elementStep)]);
                li[static_cast<std::size_t>(k)] =
                    static_cast<double>(ref_im[static_cast<std::size_t>(line * lineStep + k * elementStep)]);
            }
            std::vector<long double> orr, oi;
            DirectDft(lr, li, -1, orr, oi);
            for (int k = 0; k < length; ++k) {
                ref_re[static_cast<std::size_t>(line * lineStep + k * elementStep)] = orr[static_cast<std::size_t>(k)];
                ref_im[static_cast<std::size_t>(line * lineStep + k * elementStep)] = oi[static_cast<std::size_t>(k)];
            }
        }
    };
    transformLines(rows, cols, cols, 1);
    transformLines(cols, rows, 1, cols);

    // Separate arrays, isn = -1.
    std::vector<double> a = re, b = im;
    ASSERT_EQ(DoFFT(a.data(), b.data(), total, cols, cols, -1), 1);
    ASSERT_EQ(DoFFT(a.data(), b.data(), total, rows, total, -1), 1);
    // One interleaved array, isn = -2: real parts at even, imaginary at odd.
    std::vector<double> mixed(2 * static_cast<std::size_t>(total));
    for (int k = 0; k < total; ++k) {
        mixed[2 * static_cast<std::size_t>(k)] = re[static_cast<std::size_t>(k)];
        mixed[2 * static_cast<std::size_t>(k) + 1] = im[static_cast<std::size_t>(k)];
    }
    ASSERT_EQ(DoFFT(mixed.data(), mixed.data() + 1, total, cols, cols, -2), 1);
    ASSERT_EQ(DoFFT(mixed.data(), mixed.data() + 1, total, rows, total, -2), 1);
    for (int k = 0; k < total; ++k) {
        const double er = static_cast<double>(ref_re[static_cast<std::size_t>(k)]),
                     ei = static_cast<double>(ref_im[static_cast<std::size_t>(k)]);
        EXPECT_NEAR(a[static_cast<std::size_t>(k)], er, 1e-12) << k;
        EXPECT_NEAR(b[static_cast<std::size_t>(k)], ei, 1e-12) << k;
        EXPECT_NEAR(mixed[2 * static_cast<std::size_t>(k)], er, 1e-12) << k;
        EXPECT_NEAR(mixed[2 * static_cast<std::size_t>(k) + 1], ei, 1e-12) << k;
    }
}

// The same transform through every memory layout the caller may give: one
// contiguous pair of arrays, one interleaved array (|isn| = 2), a strided
// line of a two-line array (nspan > n), and re and im placed a multiple of
// 512 bytes apart. Lengths ending in two factors of 4 and with 3, 5 and 7
// take the transform's fused and odd passes.
TEST(Fft, EveryLayoutGivesTheDirectDft) {
    for (int n : {256, 1000, 3360, 4096}) {
        std::mt19937 gen(static_cast<unsigned>(n));
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> re(static_cast<std::size_t>(n)), im(static_cast<std::size_t>(n));
        double norm = 0;
        for (std::size_t k = 0; k < re.size(); ++k) {
            re[k] = u(gen);
            im[k] = u(gen);
            norm += re[k] * re[k] + im[k] * im[k];
        }
        norm = std::sqrt(norm);
        for (int sign : {-1, 1}) {
            std::vector<long double> wr, wi;
            DirectDft(re, im, sign, wr, wi);
            auto check = [&](const char* layout, auto getRe, auto getIm) {
                double err = 0;
                for (int k = 0; k < n; ++k) {
                    err = std::max(err, static_cast<double>(std::hypot(getRe(k) - wr[static_cast<std::size_t>(k)],
                                                                       getIm(k) - wi[static_cast<std::size_t>(k)])));
                }
                EXPECT_LT(err / norm, kTolerance) << layout << " n = " << n << " isn = " << sign;
            };

            // Interleaved: real parts at even places, imaginary at odd.
            std::vector<double> mixed(2 * re.size());
            for (std::size_t k = 0; k < re.size(); ++k) {
                mixed[2 * k] = re[k];
                mixed[2 * k + 1] = im[k];
            }
            ASSERT_EQ(DoFFT(mixed.data(), mixed.data() + 1, n, n, n, 2 * sign), 1);
            check(
                "interleaved", [&](int k) { return mixed[2 * static_cast<std::size_t>(k)]; },
                [&](int k) { return mixed[2 * static_cast<std::size_t>(k) + 1]; });

            // Two lines stored element by element: line 1 holds the data,
            // line 0 a different signal that must not leak into it.
            std::vector<double> twoRe(2 * re.size()), twoIm(2 * re.size());
            for (std::size_t k = 0; k < re.size(); ++k) {
                twoRe[2 * k] = 0.5;
                twoIm[2 * k] = -0.25;
                twoRe[2 * k + 1] = re[k];
                twoIm[2 * k + 1] = im[k];
            }
            ASSERT_EQ(DoFFT(twoRe.data(), twoIm.data(), 2 * n, n, 2 * n, sign), 1);
            check(
                "strided", [&](int k) { return twoRe[2 * static_cast<std::size_t>(k) + 1]; },
                [&](int k) { return twoIm[2 * static_cast<std::size_t>(k) + 1]; });
            EXPECT_NEAR(twoRe[0], 0.5 * n, 1e-9); // line 0 is a constant: all in bin 0
            EXPECT_NEAR(twoRe[2], 0.0, 1e-9);

            // re and im at the same offset modulo 512 bytes in one block.
            const std::size_t gap = (re.size() + 63) / 64 * 64;
            std::vector<double> block(2 * gap);
            std::copy(re.begin(), re.end(), block.begin());
            std::copy(im.begin(), im.end(), block.begin() + static_cast<std::ptrdiff_t>(gap));
            ASSERT_EQ(DoFFT(block.data(), block.data() + gap, n, n, n, sign), 1);
            check(
                "aliased", [&](int k) { return block[static_cast<std::size_t>(k)]; },
                [&](int k) { return block[gap + static_cast<std::size_t>(k)]; });
        }
    }
}

TEST(RealDft, KnownSpectraAndInverse) {
    const float x[] = {1, 0, -1, 0};
    float re[3] = {-9, -9, -9}, im[3] = {-9, -9, -9};
    ASSERT_EQ(DoDFTr(x, re, im, 4), 1);
    const float eRe[] = {0, 2, 0}, eIm[] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(re[k], eRe[k], 1e-6) << k;
        EXPECT_NEAR(im[k], eIm[k], 1e-6) << k;
    }
    float y[4] = {};
    ASSERT_EQ(DoIDFTr(y, re, im, 4), 1);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(y[k], x[k], 1e-6) << k;

    float one = 5.0f, r1 = 0, i1 = 9;
    ASSERT_EQ(DoDFTr(&one, &r1, &i1, 1), 1);
    EXPECT_EQ(r1, 5.0f);
    EXPECT_EQ(i1, 0.0f);
    EXPECT_EQ(DoDFTr(x, re, im, 0), 0);
    EXPECT_EQ(DoIDFTr(y, re, im, -3), 0);
}

TEST(RealDft, MatchesDirectSumAndRoundTripsForEvenAndOddLengths) {
    // Float results: a tolerance of 1e-4 relative to the 2-norm covers float
    // rounding of sums of up to a few hundred terms.
    for (int n : {2, 3, 7, 16, 101, 250}) {
        std::vector<float> x(static_cast<std::size_t>(n));
        std::mt19937 gen(static_cast<unsigned>(n));
        std::uniform_real_distribution<float> u(-1, 1);
        for (auto& v : x) v = u(gen);
        std::vector<double> dr(x.begin(), x.end()), di(static_cast<std::size_t>(n), 0.0);
        std::vector<long double> wr, wi;
        DirectDft(dr, di, -1, wr, wi);
        std::vector<float> re(static_cast<std::size_t>(n / 2 + 1)), im(re.size()), y(static_cast<std::size_t>(n));
        ASSERT_EQ(DoDFTr(x.data(), re.data(), im.data(), static_cast<std::int16_t>(n)), 1);
        const double tol = 1e-5 * std::sqrt(static_cast<double>(n));
        for (int k = 0; k <= n / 2; ++k) {
            EXPECT_NEAR(re[static_cast<std::size_t>(k)], static_cast<double>(wr[static_cast<std::size_t>(k)]), tol)
                << n << " " << k;
            EXPECT_NEAR(im[static_cast<std::size_t>(k)], static_cast<double>(wi[static_cast<std::size_t>(k)]), tol)
                << n << " " << k;
        }
        ASSERT_EQ(DoIDFTr(y.data(), re.data(), im.data(), static_cast<std::int16_t>(n)), 1);
        for (int k = 0; k < n; ++k)
            EXPECT_NEAR(y[static_cast<std::size_t>(k)], x[static_cast<std::size_t>(k)], 1e-5) << n << " " << k;
    }
}

// The length's tables are kept for several lengths and shared between
// threads: lengths taken in turn, more lengths than are kept, and threads
// transforming the same and different lengths at once all give exactly what
// one transform of each length alone gives.
TEST(Fft, KeptTablesServeAlternatingLengthsAndThreads) {
    const std::vector<int> lengths = {1000, 4096, 3360, 11025, 8000, 64, 1001, 2 * 3 * 5 * 7 * 11, 16000, 96, 4000};
    auto input = [](int n, std::vector<double>& re, std::vector<double>& im) {
        re.resize(static_cast<std::size_t>(n));
        im.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            re[static_cast<std::size_t>(i)] = std::sin(0.37 * i) + 0.001 * i;
            im[static_cast<std::size_t>(i)] = std::cos(0.11 * i);
        }
    };
    std::vector<std::vector<double>> expectRe, expectIm;
    for (int n : lengths) {
        std::vector<double> re, im;
        input(n, re, im);
        ASSERT_EQ(DoFFT(re.data(), im.data(), n, n, n, -1), 1);
        expectRe.push_back(re);
        expectIm.push_back(im);
    }
    auto transformAll = [&](int rounds, int startAt) {
        int mismatches = 0;
        for (int r = 0; r < rounds; ++r) {
            for (std::size_t k = 0; k < lengths.size(); ++k) {
                const std::size_t i = (k + static_cast<std::size_t>(startAt)) % lengths.size();
                const int n = lengths[i];
                std::vector<double> re, im;
                input(n, re, im);
                if (DoFFT(re.data(), im.data(), n, n, n, -1) != 1 || re != expectRe[i] || im != expectIm[i])
                    ++mismatches;
            }
        }
        return mismatches;
    };
    EXPECT_EQ(transformAll(3, 0), 0);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(6, -1);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] { mismatches[static_cast<std::size_t>(t)] = transformAll(4, t % 2 == 0 ? 0 : t); });
    }
    for (auto& th : threads) th.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

} // namespace
