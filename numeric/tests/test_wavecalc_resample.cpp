// Tests of the FFT resampling: identity ratios, rate changes of a
// band-limited sine, any record against its band-limited interpolation,
// length choice and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <random>
#include <vector>

#include "factors.h"
#include "zembra/numeric/wavecalc32.h"

namespace {

std::vector<float> Sine(int count, double pointsPerPeriod, double amplitude = 1.0, double phase = 0.3) {
    std::vector<float> x(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        x[static_cast<std::size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * i / pointsPerPeriod + phase));
    return x;
}

TEST(Resample, RatiosReducingToOneCopyExactly) {
    // Any ratio up = down, also 2/2 and 7/7, is the identity: no transform
    // touches the signal, whatever its content at the Nyquist frequency.
    std::vector<float> in(100);
    for (int i = 0; i < 100; ++i)
        in[static_cast<std::size_t>(i)] = (i % 2 ? 1.0f : -1.0f) + 0.01f * static_cast<float>(i);
    for (int r : {1, 2, 7}) {
        std::vector<float> out(100, 0.0f);
        EXPECT_EQ(
            DoResample(out.data(), in.data(), 100, static_cast<std::int16_t>(r), static_cast<std::int16_t>(r), 100),
            100)
            << r;
        EXPECT_EQ(out, in) << r;
        std::vector<float> small(40, 0.0f);
        EXPECT_EQ(
            DoResample(small.data(), in.data(), 100, static_cast<std::int16_t>(r), static_cast<std::int16_t>(r), 40),
            40);
        EXPECT_TRUE(std::equal(small.begin(), small.end(), in.begin()));
    }
}

TEST(Resample, RateChangesOfABandLimitedSine) {
    // A whole number of periods, so the record is exactly band-limited and
    // periodic: the result must be the same sine at the new rate. Float
    // output and double transforms: 2e-5 of the amplitude.
    struct Case {
        const char* name;
        int count;
        std::int16_t down, up;
        double inPeriod, outPeriod;
        int expectedCount;
    } cases[] = {
        {"up 2: 16 -> 32 points per period", 1024, 1, 2, 16, 32, 2048},
        {"up 3", 960, 1, 3, 16, 48, 2880},
        {"2/4 halves the rate", 1000, 4, 2, 20, 10, 500},
        {"3/2", 960, 2, 3, 32, 48, 1440},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> in = Sine(c.count, c.inPeriod, 1.5);
        std::vector<float> out(static_cast<std::size_t>(c.expectedCount) + 10, 99.0f);
        ASSERT_EQ(DoResample(out.data(), in.data(), static_cast<std::int16_t>(c.count), c.down, c.up,
                             static_cast<std::int16_t>(out.size())),
                  c.expectedCount);
        const std::vector<float> want = Sine(c.expectedCount, c.outPeriod, 1.5);
        for (int i = 0; i < c.expectedCount; ++i)
            ASSERT_NEAR(out[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)], 2e-5) << i;
        EXPECT_EQ(out[static_cast<std::size_t>(c.expectedCount)], 99.0f); // nothing beyond the count
    }
}

// What DoResample should write for a record and a reduced ratio up / down,
// computed through complex transforms of the whole record, in double: the
// spectrum X of the first 2n samples; bins from h on dropped and, when all
// are kept, the old Nyquist bin n halved (it stands for n and 2f - n); the
// 2f-point sequence of that spectrum (X(2f - k) = conj(X(k))), divided by
// 2n; every down-th of its samples, 2f / down of them.
std::vector<double> Interpolated(const std::vector<float>& in, std::int64_t n, std::int64_t up, std::int64_t down) {
    const std::int64_t f = up * n, h = down > up ? f / down + 1 : n + 1;
    std::vector<double> xr(static_cast<std::size_t>(2 * n)), xi(xr.size(), 0.0);
    std::copy(in.begin(), in.begin() + 2 * n, xr.begin());
    EXPECT_EQ(DoFFT(xr.data(), xi.data(), static_cast<std::int32_t>(2 * n), static_cast<std::int32_t>(2 * n),
                    static_cast<std::int32_t>(2 * n), -1),
              1);
    std::vector<double> yr(static_cast<std::size_t>(2 * f), 0.0), yi(yr.size(), 0.0);
    for (std::int64_t k = 0; k < std::min(h, n + 1); ++k) {
        const double scale = (k == n ? 0.5 : 1.0) / static_cast<double>(2 * n);
        const auto at = static_cast<std::size_t>(k);
        yr[at] += scale * xr[at];
        yi[at] += scale * xi[at];
        if (k == 0) continue;
        yr[static_cast<std::size_t>(2 * f - k)] += scale * xr[at];
        yi[static_cast<std::size_t>(2 * f - k)] -= scale * xi[at];
    }
    EXPECT_EQ(DoFFT(yr.data(), yi.data(), static_cast<std::int32_t>(2 * f), static_cast<std::int32_t>(2 * f),
                    static_cast<std::int32_t>(2 * f), 1),
              1);
    std::vector<double> out;
    for (std::int64_t i = 0; i < 2 * f / down; ++i) out.push_back(yr[static_cast<std::size_t>(i * down)]);
    return out;
}

TEST(Resample, AnyRecordGivesItsBandLimitedInterpolation) {
    // Random samples fill every bin, so every rotation of the spectrum's
    // way there and back counts. Odd transform lengths, odd ratios, ratios
    // that trim the spectrum (one whose new Nyquist bin is kept whole), the
    // largest prime factor up may have, records whose last samples are not
    // used, and long records: 2 x 16000 samples raised sixteenfold (256000
    // points back, the output cut at its capacity) and trimmed to 3/7.
    struct Case {
        int count;
        std::int16_t down, up;
        int capacity;
    } cases[] = {
        {631, 1, 2, 4000},      // n = 315, odd; the last sample unused
        {2431, 2, 3, 8000},     // n = 1215, f = 3645: both odd
        {2430, 7, 3, 8000},     // trimmed: 1215 bins to 521
        {2000, 5, 2, 8000},     // trimmed to bin 400, the new Nyquist bin
        {1001, 6, 4, 8000},     // 3/2 reduced
        {1000, 1, 23, 32767},   // f = 11500
        {32000, 1, 16, 32767},  // f = 256000
        {32000, 7, 3, 32767},   // f = 48000, trimmed
        {32767, 3, 2, 32767},   // n = 16000 after 16383 .. 16001 fail
    };
    std::mt19937 gen(20240611);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " samples, " << c.up << "/" << c.down);
        std::vector<float> in(static_cast<std::size_t>(c.count));
        for (float& x : in) x = u(gen);
        const int g = std::gcd(c.up, c.down);
        const std::int64_t up = c.up / g, down = c.down / g;
        std::int64_t n = c.count / 2;
        while (!(zembra::numeric::PassesFactorTest(n) && zembra::numeric::PassesFactorTest(up * n))) --n;
        const std::vector<double> want = Interpolated(in, n, up, down);
        const int expected = std::min(static_cast<int>(want.size()), c.capacity);
        std::vector<float> out(static_cast<std::size_t>(c.capacity), 99.0f);
        ASSERT_EQ(DoResample(out.data(), in.data(), static_cast<std::int16_t>(c.count), c.down, c.up,
                             static_cast<std::int16_t>(c.capacity)),
                  expected);
        // Within a rounding to float of the double result.
        for (int i = 0; i < expected; ++i) {
            const double w = want[static_cast<std::size_t>(i)];
            EXPECT_NEAR(out[static_cast<std::size_t>(i)], w, 6e-8 * std::abs(w) + 1e-12) << i;
            if (HasFailure()) return;
        }
        if (expected < c.capacity) {
            EXPECT_EQ(out[static_cast<std::size_t>(expected)], 99.0f); // nothing beyond the count
        }
    }
}

TEST(Resample, LengthChoiceCapacityAndRefusals) {
    std::vector<float> in(1000, 0.5f), out(4000, 0.0f);
    EXPECT_EQ(DoResample(out.data(), in.data(), 1000, 1, 3, 4000), 3000);
    EXPECT_EQ(DoResample(out.data(), in.data(), 1000, 1, 3, 1234), 1234);
    EXPECT_NEAR(out[1233], 0.5f, 1e-5);                                // a constant stays that constant
    EXPECT_EQ(DoResample(out.data(), in.data(), 58, 1, 2, 4000), 112); // n = 28: 29 fails the test
    struct Case {
        const char* name;
        std::int16_t count, down, up, capacity;
    } refusals[] = {
        {"count 3: transform length 1", 3, 1, 2, 100},
        {"up 29: prime above 23", 1000, 1, 29, 4000},
        {"zero down", 1000, 0, 2, 100},
        {"negative up", 1000, 1, -2, 100},
        {"zero count", 0, 1, 2, 100},
        {"zero capacity", 1000, 1, 2, 0},
        {"negative capacity, identity", 1000, 1, 1, -5},
    };
    for (const auto& c : refusals) {
        std::vector<float> o(4000, 7.0f);
        EXPECT_EQ(DoResample(o.data(), in.data(), c.count, c.down, c.up, c.capacity), 0) << c.name;
        EXPECT_EQ(o[0], 7.0f) << c.name;
    }
}

} // namespace
