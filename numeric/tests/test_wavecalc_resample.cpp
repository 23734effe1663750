// Tests of the FFT resampling: identity ratios, rate changes of a
// band-limited sine, length choice and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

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
