// Tests of the small waveform helpers: calculation of signals and constants,
// display range, integration and the edge-list hand-over; and that the
// library exports every function by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "zembra/numeric/wavecalc32.h"

namespace {

// Each case gives both operands with a kind, a count and a pointer, plus an op code; the expected
// vectors pin down each op's result. For example, scalar 2 with op 2 against {10, 20, 30} gives
// {-8, -18, -28}, and the output length follows the vector, not the scalar's larger count.
TEST(DoCalculation, OperandKindsLengthsAndOperations) {
    const float five[] = {1, 2, 3, 4, 5}, three[] = {10, 20, 30}, two[] = {2}, zeroes[] = {0, 1, 0};
    struct Case {
        const char* name;
        const float* a;
        int kindA, countA;
        const float* b;
        int kindB, countB, op;
        std::vector<float> expected;
    } cases[] = {
        {"vector times scalar", five, 5, 5, two, 2, 1, 3, {2, 4, 6, 8, 10}},
        {"two vectors: the shorter", five, 6, 5, three, 8, 3, 1, {11, 22, 33}},
        {"two scalars", two, 3, 1, two, 4, 1, 2, {0}},
        {"scalar count above the vector: never past the vector", two, 2, 5, three, 7, 3, 2, {-8, -18, -28}},
        {"zero divisor gives 0", three, 5, 3, zeroes, 5, 3, 4, {0, 20, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 99 fill lets the check below catch any write past the expected length.
        std::vector<float> out(8, 99.0f);
        ASSERT_EQ(DoCalculation(c.a, c.kindA, static_cast<std::int16_t>(c.countA), c.b, c.kindB,
                                static_cast<std::int16_t>(c.countB), c.op, out.data()),
                  -1);
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << i;
        EXPECT_EQ(out[c.expected.size()], 99.0f);
    }
    // Each call here is refused, with codes 1 or 3 instead of the -1 of success. The 7 left in
    // out[0] shows a refusal writes nothing.
    float out[4] = {7, 7, 7, 7};
    EXPECT_EQ(DoCalculation(five, 9, 5, two, 2, 1, 1, out), 1);
    EXPECT_EQ(DoCalculation(five, 5, 0, two, 2, 1, 1, out), 1);
    EXPECT_EQ(DoCalculation(five, 1, 5, two, 2, 1, 1, out), 1);
    EXPECT_EQ(DoCalculation(five, 5, 5, two, 2, 1, 5, out), 3);
    EXPECT_EQ(DoCalculation(nullptr, 5, 5, two, 2, 1, 1, out), 1);
    EXPECT_EQ(out[0], 7.0f);
}

TEST(FindBestScale, RangeCentredOnTheData) {
    // The three points used run from 0.3 to 0.9, centred on 0.6. The range found is a span of 1.0
    // starting at 0.6 - 0.5 = 0.1.
    std::vector<float> x{0.3f, 0.9f, 0.5f, 100.0f}; // the fourth is beyond nPoints
    WaveVector v{0, 1e-3f, 3, 4, 12, x.data(), 7};  // incr is not used
    float start = 0, span = 0;
    ASSERT_EQ(FindBestScale(&v, &start, &span), -1);
    EXPECT_NEAR(span, 1.0f, 1e-6);
    EXPECT_NEAR(start, 0.1f, 1e-6);
    // With no points, or with no vector, the result is 0 instead of -1.
    v.nPoints = 0;
    EXPECT_EQ(FindBestScale(&v, &start, &span), 0);
    EXPECT_EQ(FindBestScale(nullptr, &start, &span), 0);
}

// Ten unit samples 0.1 apart. Limits inside the record and in order return 0, while limits clamped
// to the record or swapped return -1. For example, (0, 5) is cut to the whole record, giving 1.0,
// and equal limits still count one sample, giving 0.1.
TEST(DoIntegration, RectangleRuleClampingAndSwapping) {
    const std::vector<float> x(10, 1.0f);
    struct Case {
        float t1, t2;
        float expected;
        int result;
    } cases[] = {
        {0.0f, 0.45f, 0.5f, 0},   {0.0f, 5.0f, 1.0f, -1}, {0.45f, 0.0f, 0.5f, -1},
        {-1.0f, 0.05f, 0.1f, -1}, {0.2f, 0.2f, 0.1f, 0},
    };
    for (const auto& c : cases) {
        float integral = -1;
        EXPECT_EQ(DoIntegration(x.data(), 10, 0.0f, 0.1f, c.t1, c.t2, &integral), c.result) << c.t1 << " " << c.t2;
        EXPECT_NEAR(integral, c.expected, 1e-6) << c.t1 << " " << c.t2;
    }
    float integral = -1;
    // With a zero count the integral is still written, as 0.
    EXPECT_EQ(DoIntegration(x.data(), 0, 0.0f, 0.1f, 0.0f, 1.0f, &integral), -1);
    EXPECT_EQ(integral, 0.0f);
}

TEST(GetAllEdges, HandsOverAndFreesTheList) {
    MeasureEdge* head = nullptr;
    std::int16_t dirs[3] = {9, 9, 9};
    float s[3] = {}, m[3] = {}, e[3] = {};
    // An empty list returns 0 and leaves the arrays as they were.
    EXPECT_EQ(GetAllEdges(&head, dirs, s, m, e), 0);
    EXPECT_EQ(dirs[0], 9);
    // Building from i = 1 down to 0 makes edge 0 the head. Each node is malloc'd because
    // GetAllEdges frees the list and clears head.
    for (int i = 1; i >= 0; --i) {
        auto* edge = static_cast<MeasureEdge*>(std::malloc(sizeof(MeasureEdge)));
        *edge = MeasureEdge{static_cast<std::int16_t>(i), 1.0 + i, 2.0 + i, 3.0 + i, head};
        head = edge;
    }
    EXPECT_EQ(GetAllEdges(&head, dirs, s, m, e), 2);
    EXPECT_EQ(head, nullptr);
    // Arrays follow list order. The three doubles of edge i, 1 + i, 2 + i and 3 + i, go to s, m
    // and e, so m[0] is 2 and e[1] is 4. Only as many entries as edges are written, so dirs[2]
    // stays 9.
    EXPECT_EQ(dirs[0], 0);
    EXPECT_EQ(dirs[1], 1);
    EXPECT_EQ(s[1], 2.0f);
    EXPECT_EQ(m[0], 2.0f);
    EXPECT_EQ(e[1], 4.0f);
    EXPECT_EQ(dirs[2], 9);
}

TEST(Exports, EveryFunctionIsBoundByName) {
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here and not at
    // the first call.
    void* lib = dlopen(ZEMBRA_TEST_LIB_DIR "/libwavecalc32.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"DoFFT", "DoDFTr", "DoIDFTr", "FindGoodN", "DoResample", "DoMeasurement", "DoCalculation",
                             "FindBestScale", "DoIntegration", "GetAllEdges"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    // An internal C++ symbol must not be found by name.
    EXPECT_EQ(dlsym(lib, "_ZN6zembra7numeric10ModeLevelERKNS0_9HistogramEdd"), nullptr); // internals stay hidden
    auto findGoodN = reinterpret_cast<decltype(&FindGoodN)>(dlsym(lib, "FindGoodN"));
    // Calling through the looked-up pointer steps down from 29, a prime above 23 that fails the
    // factor test, to 28, which passes.
    EXPECT_EQ(findGoodN(29, 1), 28);
    dlclose(lib);

    void* mx = dlopen(ZEMBRA_TEST_LIB_DIR "/libmxdso32.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(mx, nullptr) << dlerror();
    for (const char* name : {"VecVecOps", "VecScaOps", "ScaVecOps", "VecOps", "AddrOf", "AddrOfArray", "hMemcpy",
                             "SetXlTableV", "SetXlTableR"})
        EXPECT_NE(dlsym(mx, name), nullptr) << name;
    dlclose(mx);
}

} // namespace
