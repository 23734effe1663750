// Tests of the vector operations and memory helpers of the vector library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "zembra/numeric/mxdso32.h"

namespace {

// A descriptor over its own buffer.
struct Wave {
    std::vector<float> data;
    WaveVector v{};
    Wave(std::vector<float> samples, std::int32_t nPoints, std::int32_t nMax, float t0 = 0.0f, float dt = 1e-3f,
         std::int16_t bits = 12, std::int16_t incr = 1)
        : data(std::move(samples)) {
        v = WaveVector{t0, dt, nPoints, nMax, bits, data.empty() ? nullptr : data.data(), incr};
    }
    static Wave Of(std::vector<float> samples) {
        const auto n = static_cast<std::int32_t>(samples.size());
        return Wave(std::move(samples), n, n);
    }
};

struct BinaryCase {
    const char* name;
    int op;
    std::vector<float> a, b, expected;
};

TEST(VecVecOps, ArithmeticElementByElement) {
    const BinaryCase cases[] = {
        {"add", 5, {1, 2, 3}, {10, 20, 30}, {11, 22, 33}},
        {"sub", 6, {1, 2, 3}, {10, 20, 30}, {-9, -18, -27}},
        {"mul", 7, {1, 2, 3}, {10, 20, 30}, {10, 40, 90}},
        {"div, zero divisor keeps a", 8, {1, 2, 3}, {2, 0, 4}, {0.5f, 2, 0.75f}},
        {"op in the high half of the 32 bits ignored", 0x10005, {1, 2}, {1, 1}, {2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Wave a = Wave::Of(c.a), b = Wave::Of(c.b),
             dst = Wave(std::vector<float>(c.a.size(), -99.0f), 0, static_cast<std::int32_t>(c.a.size()));
        ASSERT_EQ(VecVecOps(&dst.v, &a.v, c.op, &b.v), kVecOk);
        EXPECT_EQ(dst.v.nPoints, static_cast<std::int32_t>(c.expected.size()));
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_FLOAT_EQ(dst.data[i], c.expected[i]) << i;
    }
}

TEST(VecVecOps, GridChecksAndUnusableOperandsLeaveDestinationUntouched) {
    struct Case {
        const char* name;
        float dtB, t0B;
        std::int32_t expected;
    } cases[] = {
        {"intervals 1 ms and 2 ms", 2e-3f, 0.0f, kVecIntervalsDiffer},
        {"start times one interval apart", 1e-3f, 1e-3f, kVecStartsDiffer},
        {"intervals within 1e-9 and starts within an interval", 1e-3f, 0.5e-3f, kVecOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Wave a = Wave::Of({1, 2}), b({3, 4}, 2, 2, c.t0B, c.dtB), dst({7, 7}, 0, 2, 5.0f, 9.0f, 3);
        EXPECT_EQ(VecVecOps(&dst.v, &a.v, 5, &b.v), c.expected);
        if (c.expected != kVecOk) {
            EXPECT_EQ(dst.data, (std::vector<float>{7, 7}));
            EXPECT_EQ(dst.v.nPoints, 0);
            EXPECT_EQ(dst.v.startT, 5.0f);
        }
    }
    Wave good = Wave::Of({1}), noCapacity({1}, 1, 0), dst({0}, 0, 1);
    WaveVector nullData = good.v;
    nullData.pData = nullptr;
    EXPECT_EQ(VecVecOps(&dst.v, &noCapacity.v, 5, &good.v), kVecBadOperand);
    EXPECT_EQ(VecVecOps(&dst.v, &good.v, 5, &nullData), kVecBadOperand);
    EXPECT_EQ(VecVecOps(nullptr, &good.v, 5, &good.v), kVecBadOperand);
    EXPECT_EQ(VecVecOps(&noCapacity.v, &good.v, 5, &good.v), kVecBadOperand);
    EXPECT_EQ(dst.data[0], 0.0f);
}

// Two signals combine sample by sample only when their intervals lie within
// 1e-9 s of each other, whatever their size: 49.99 us against 50 us, or two
// intervals 0.2 % apart, are refused (the caller decides whether such a pair
// is one grid and hands it over as one); the result is at a's interval; a
// pair without a usable interval is refused.
TEST(VecVecOps, IntervalsMoreThanANanosecondApartAreRefused) {
    struct Case {
        float dtA, dtB;
        std::int32_t expected;
    } cases[] = {
        {50e-6f, 50e-6f, kVecOk},
        {1.4999e-6f, 1.5001e-6f, kVecOk},         // 0.2 ns apart
        {1e-6f, 1.0009e-6f, kVecOk},              // 0.9 ns apart
        {1e-8f, 0.999e-8f, kVecOk},               // 0.01 ns apart
        {1e-6f, 1.0011e-6f, kVecIntervalsDiffer}, // 1.1 ns apart
        {50e-6f, 49.99e-6f, kVecIntervalsDiffer}, // a four-digit rate against its own interval
        {49.99e-6f, 50e-6f, kVecIntervalsDiffer},
        {50e-6f, 50.1e-6f, kVecIntervalsDiffer},   // 0.2 % apart: 32 samples of drift over 16,000
        {1e-3f, 1.00001e-3f, kVecIntervalsDiffer}, // 10 ns apart, one part in 1e5
        {1.499e-5f, 1.501e-5f, kVecIntervalsDiffer},
        {1e-6f, 1.01e-6f, kVecIntervalsDiffer},
        {1e-6f, 2e-6f, kVecIntervalsDiffer},
        {2e-6f, 1e-6f, kVecIntervalsDiffer},
        {1e-6f, 1.6e-6f, kVecIntervalsDiffer},
        {5e-5f, 4.6e-5f, kVecIntervalsDiffer},
        {1e-3f, 0.0f, kVecIntervalsDiffer},
        {1e-3f, NAN, kVecIntervalsDiffer},
        {INFINITY, INFINITY, kVecIntervalsDiffer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dtA << " with " << c.dtB);
        Wave a({1, 2, 3}, 3, 3, 0.0f, c.dtA), b({1, 1, 1}, 3, 3, 0.0f, c.dtB), dst({7, 7, 7}, 0, 3, 5.0f, 9.0f);
        ASSERT_EQ(VecVecOps(&dst.v, &a.v, 6, &b.v), c.expected);
        if (c.expected == kVecOk) {
            EXPECT_EQ(dst.data, (std::vector<float>{0, 1, 2}));
            EXPECT_EQ(dst.v.deltaT, c.dtA);
        } else {
            EXPECT_EQ(dst.data, (std::vector<float>{7, 7, 7}));
            EXPECT_EQ(dst.v.deltaT, 9.0f);
        }
    }
}

TEST(VecVecOps, LengthsHeaderStridesAndAliasing) {
    // Shorter operand and smaller destination bound the count; the header
    // comes from a, bits the smaller of both; capacity, data and stride stay.
    Wave a({1, 2, 3, 4, 5}, 5, 5, 0.25f, 0.5f, 12), b({1, 1, 1, 1}, 4, 4, 0.25f, 0.5f, 8),
        dst({0, 0, 0}, 0, 3, 0, 0, 16);
    ASSERT_EQ(VecVecOps(&dst.v, &a.v, 5, &b.v), kVecOk);
    EXPECT_EQ(dst.v.nPoints, 3);
    EXPECT_EQ(dst.v.startT, 0.25f);
    EXPECT_EQ(dst.v.deltaT, 0.5f);
    EXPECT_EQ(dst.v.nBits, 8);
    EXPECT_EQ(dst.v.nMaxPoints, 3);
    EXPECT_EQ(dst.v.pData, dst.data.data());
    EXPECT_EQ(dst.data, (std::vector<float>{2, 3, 4}));

    // Stride 2 operand into stride 1 destination: every second sample.
    Wave strided({1, -1, 2, -1, 3, -1}, 3, 3, 0, 1e-3f, 12, 2), one = Wave::Of({0, 0, 0}), out({9, 9, 9}, 0, 3);
    ASSERT_EQ(VecVecOps(&out.v, &strided.v, 5, &one.v), kVecOk);
    EXPECT_EQ(out.data, (std::vector<float>{1, 2, 3}));

    // dst the same descriptor as a.
    Wave self = Wave::Of({1, 2, 3}), twos = Wave::Of({2, 2, 2});
    ASSERT_EQ(VecVecOps(&self.v, &self.v, 7, &twos.v), kVecOk);
    EXPECT_EQ(self.data, (std::vector<float>{2, 4, 6}));

    // An empty but allocated operand: status 0, nPoints 0, a's timing.
    Wave empty({0, 0}, 0, 2, 0.5e-3f, 1e-3f), dst2({5, 5}, 2, 2);
    ASSERT_EQ(VecVecOps(&dst2.v, &empty.v, 5, &twos.v), kVecOk);
    EXPECT_EQ(dst2.v.nPoints, 0);
    EXPECT_EQ(dst2.v.startT, 0.5e-3f);
    EXPECT_EQ(dst2.data, (std::vector<float>{5, 5}));
}

TEST(ScalarOps, VecScaScaVecAndVecOps) {
    struct Case {
        const char* name;
        int which; // 0 VecScaOps, 1 ScaVecOps, 2 VecOps
        int op;
        float x;
        std::vector<float> a, expected;
        std::int32_t status;
    } cases[] = {
        {"a + x", 0, 5, 2, {1, 2}, {3, 4}, kVecOk},
        {"a - x", 0, 6, 2, {1, 2}, {-1, 0}, kVecOk},
        {"a * x", 0, 7, 2, {1, 2}, {2, 4}, kVecOk},
        {"a / x", 0, 8, 2, {1, 2}, {0.5f, 1}, kVecOk},
        {"a / 0 refused, nothing written", 0, 8, 0, {1, 2}, {-7, -7}, kVecBadOperand},
        {"unknown op: header only", 0, 9, 2, {1, 2}, {-7, -7}, kVecOk},
        {"x - a", 1, 6, 10, {1, 2}, {9, 8}, kVecOk},
        {"x / a, zero element gives x", 1, 8, 6, {3, 0}, {2, 6}, kVecOk},
        {"x * a", 1, 7, 3, {1, 2}, {3, 6}, kVecOk},
        {"negate with 6", 2, 6, 0, {1, -2}, {-1, 2}, kVecOk},
        {"negate with 10", 2, 10, 0, {1, -2}, {-1, 2}, kVecOk},
        {"5 header only", 2, 5, 0, {1, -2}, {-7, -7}, kVecOk},
        {"7 header only", 2, 7, 0, {1, -2}, {-7, -7}, kVecOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Wave a({c.a}, 2, 2, 1.5f, 2e-3f, 10), dst({-7, -7}, 0, 2, 0, 0, 3);
        std::int32_t status = -1;
        if (c.which == 0) status = VecScaOps(&dst.v, &a.v, c.op, c.x);
        if (c.which == 1) status = ScaVecOps(&dst.v, c.x, c.op, &a.v);
        if (c.which == 2) status = VecOps(&dst.v, &a.v, c.op);
        ASSERT_EQ(status, c.status);
        EXPECT_EQ(dst.data, c.expected);
        EXPECT_EQ(dst.v.nPoints, c.status == kVecOk ? 2 : 0);
        EXPECT_EQ(dst.v.startT, c.status == kVecOk ? 1.5f : 0.0f);
        EXPECT_EQ(dst.v.nBits, c.status == kVecOk ? 10 : 3);
    }
    // Dividing an empty signal by zero is no error: the header is set.
    Wave empty({0}, 0, 1, 4.0f, 1e-3f), dst({1}, 1, 1);
    EXPECT_EQ(VecScaOps(&dst.v, &empty.v, 8, 0.0f), kVecOk);
    EXPECT_EQ(dst.v.nPoints, 0);
    EXPECT_EQ(dst.v.startT, 4.0f);
    EXPECT_EQ(VecOps(&dst.v, nullptr, 6), kVecBadOperand);
    EXPECT_EQ(ScaVecOps(nullptr, 1.0f, 5, &empty.v), kVecBadOperand);
}

TEST(MemoryHelpers, AddressesAndCopies) {
    int variable = 0;
    float array[4] = {};
    EXPECT_EQ(AddrOf(&variable), reinterpret_cast<std::intptr_t>(&variable));
    EXPECT_EQ(AddrOfArray(&array[2]), reinterpret_cast<std::intptr_t>(&array[2]));

    char src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    char dst[8] = {};
    EXPECT_EQ(hMemcpy(dst, src, 0), 0u);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(hMemcpy(dst, src, 7), 7u);
    EXPECT_EQ(std::memcmp(dst, src, 7), 0);
    EXPECT_EQ(dst[7], 0);

    // Overlap in both directions copies what the source held.
    char buf[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(hMemcpy(buf + 2, buf, 7), 7u);
    EXPECT_EQ(std::vector<char>(buf, buf + 10), (std::vector<char>{0, 1, 0, 1, 2, 3, 4, 5, 6, 9}));
    char buf2[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(hMemcpy(buf2, buf2 + 3, 7), 7u);
    EXPECT_EQ(std::vector<char>(buf2, buf2 + 10), (std::vector<char>{3, 4, 5, 6, 7, 8, 9, 7, 8, 9}));
    EXPECT_EQ(hMemcpy(nullptr, src, 4), 0u);
}

} // namespace
