// Tests of the measurement engine: value by value on known records, levels
// from the histogram, reference levels in volts, timing limits and the
// running statistics.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "measure_engine.h"
#include "zembra/numeric/wavecalc32.h"

namespace {

using zembra::numeric::Histogram;
using zembra::numeric::ModeLevel;
using zembra::numeric::NiceRange;

constexpr double kDt = 1e-3;

MeasureParameters Percent(std::int16_t widthLevel = 1) {
    MeasureParameters p{};
    p.ThresholdUnit = 0;
    p.UpperThreshold = 90;
    p.MidThreshold = 50;
    p.LowerThreshold = 10;
    p.WidthPlus = widthLevel;
    p.WidthMinus = widthLevel;
    return p;
}

// One item of each quantity 0..14 watching source, delay on the given edge.
std::vector<MeasureItem> AllQuantities(std::int16_t source, std::int16_t edgeNum = 1, std::int16_t slope = 0,
                                       std::int16_t level = 1) {
    std::vector<MeasureItem> items(15);
    for (std::int16_t q = 0; q < 15; ++q)
        items[static_cast<std::size_t>(q)] = MeasureItem{q, edgeNum, source, slope, level, 0, -1, -1, -1, -1};
    return items;
}

struct Record {
    std::vector<float> x;
    WaveVector v{};
    explicit Record(std::vector<float> samples, std::int16_t bits = 12, float t0 = 0.0f,
                    float dt = static_cast<float>(kDt))
        : x(std::move(samples)) {
        v = WaveVector{t0,       dt, static_cast<std::int32_t>(x.size()), static_cast<std::int32_t>(x.size()), bits,
                       x.data(), 1};
    }
};

// Runs of `run` samples alternating low/high, starting low; each high run
// may begin with a spike.
std::vector<float> Square(int count, int run, float low, float high, float spike) {
    std::vector<float> x(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const bool hi = (i / run) % 2 == 1;
        x[static_cast<std::size_t>(i)] = hi ? (i % run == 0 ? spike : high) : low;
    }
    return x;
}

TEST(MeasureHelpers, NiceRangeCentresAStepAboveTheSpan) {
    struct Case {
        double a, b, start, step;
    } cases[] = {
        {0.3, 0.9, 0.1, 1.0}, {2, 2, 1.9975, 0.005}, {0, 1.2, -0.4, 2},
        {-1, -3, -4.5, 5},    {0, 7, -1.5, 10},      {0, 0.04, -0.005, 0.05},
    };
    for (const auto& c : cases) {
        const auto r = NiceRange(c.a, c.b);
        EXPECT_NEAR(r.step, c.step, 1e-12) << c.a << " " << c.b;
        EXPECT_NEAR(r.start, c.start, 1e-12) << c.a << " " << c.b;
    }
}

TEST(MeasureHelpers, ModeLevelAcceptsOnlyAStandingOutPeakAndClampsIndices) {
    Histogram h;
    h.bins = {0, 0, 0, 0, 0, 0, 20, 1};
    h.low = 0;
    h.high = 1;
    h.width = 0.125;
    // The extreme at the very top of the range lies past the last bin: the
    // walk starts at the last bin.
    EXPECT_DOUBLE_EQ(ModeLevel(h, 1.0, 0.1), 0.8125);
    // Samples above the range weigh in when the extreme lies above it.
    h.above = 100;
    EXPECT_DOUBLE_EQ(ModeLevel(h, 1.5, 0.1), 1.5);
    h.above = 0;
    // The extreme's own bin holding the peak gives the extreme itself.
    h.bins = {0, 0, 0, 0, 0, 0, 1, 20};
    EXPECT_DOUBLE_EQ(ModeLevel(h, 0.99, 0.1), 0.99);
    // Too few counts (5) or not 1.2 times the earlier best: the extreme.
    h.bins = {0, 0, 0, 0, 0, 0, 5, 1};
    EXPECT_DOUBLE_EQ(ModeLevel(h, 0.99, 0.1), 0.99);
    h.bins = {0, 0, 0, 0, 10, 0, 11, 1};
    EXPECT_DOUBLE_EQ(ModeLevel(h, 0.99, 0.1), 0.8125); // only bins walked before the peak count as the earlier best
    h.bins = {0, 0, 0, 11, 10, 0, 0, 1};
    EXPECT_DOUBLE_EQ(ModeLevel(h, 0.99, 0.1), 0.99); // 11 is not 1.2 x the 10 walked before it
    // Walking up from the minimum.
    h.bins = {1, 20, 0, 0, 0, 0, 0, 0};
    EXPECT_DOUBLE_EQ(ModeLevel(h, 0.0, 0.9), 0.1875);
    // Samples crowding about the middle (bin 4): no level stands out at
    // either side, so both walks give their extremes, not one shared level.
    h.bins = {2, 3, 6, 12, 80, 12, 6, 3};
    EXPECT_DOUBLE_EQ(ModeLevel(h, 0.99, 0.55), 0.99);
    EXPECT_DOUBLE_EQ(ModeLevel(h, 0.01, 0.55), 0.01);
    // A plateau beside the middle still counts.
    h.bins = {2, 3, 6, 40, 12, 12, 6, 3};
    EXPECT_DOUBLE_EQ(ModeLevel(h, 0.01, 0.55), 0.4375);
}

TEST(Measurement, SquareWaveValueByValue) {
    // 1,000 samples in runs of 100 between 0 and 1 V, each high run starting
    // with 1.2 V; 12 bits (1,024 bins over -0.4 .. 1.6).
    Record r(Square(1000, 100, 0.0f, 1.0f, 1.2f));
    const MeasureParameters p = [] {
        MeasureParameters q = Percent(1);
        q.XOffset = 0.5f;
        q.YOffset = 0.25f;
        return q;
    }();
    auto items = AllQuantities(3, 2, 1, 0); // delay: second falling edge at the upper level
    items[12].EdgeNum = 1;
    items[13].EdgeNum = 1;
    ASSERT_EQ(DoMeasurement(&p, &r.v, items.data(), 3, static_cast<std::int16_t>(items.size())), -1);

    // Levels: Vtop is the centre of the bin holding 1.0.
    const double spike = 1.2f;
    const double start = (spike - 2.0) / 2, width = 2.0 / 1024;
    const double vtop = start + width * (std::floor((1.0 - start) / width) + 0.5);
    ASSERT_NEAR(vtop, 0.9994, 1e-4);
    const double U = 0.9 * vtop, M = 0.5 * vtop, L = 0.1 * vtop;
    // Edges cross between samples 99 and 100 (0 -> 1.2) and 199 and 200 (1 -> 0).
    const double riseMid = 99 + M / spike, fallMid = 199 + (1 - M);
    const double widthPlus = (fallMid - riseMid) * kDt, widthMinus = (299 + M / spike - fallMid) * kDt;
    const double period = 200 * kDt;
    struct Expect {
        int q;
        double value;
        double tol;
    } expected[] = {
        {0, vtop + 0.25, 1e-6},
        {1, 0.0 + 0.25, 1e-7},
        {2, spike, 1e-6},
        {3, spike + 0.25, 1e-6},
        {4, 0.25, 1e-7},
        {5, std::sqrt((5 * spike * spike + 495) / 1000), 1e-6}, // DC included
        {6, (5 * spike + 495) / 1000 + 0.25, 1e-6},
        {7, period, 1e-8},
        {8, 1 / period, 1e-5},
        {9, widthPlus / period, 1e-6},
        {10, widthPlus, 1e-8},
        {11, widthMinus, 1e-8},
        {12, (U - L) / spike * kDt, 1e-9},
        {13, (U - L) * kDt, 1e-9},
        {14, (399 + (1 - U)) * kDt + 0.5, 1e-7},
    };
    for (const auto& e : expected) {
        const MeasureItem& it = items[static_cast<std::size_t>(e.q)];
        EXPECT_NEAR(it.Value, e.value, e.tol) << "quantity " << e.q;
        EXPECT_EQ(it.Count, 1) << e.q;
        EXPECT_EQ(it.Mean, it.Value) << e.q;
        EXPECT_EQ(it.Max, it.Value) << e.q;
        EXPECT_EQ(it.Min, it.Value) << e.q;
    }

    // The same record again: statistics of two equal values.
    ASSERT_EQ(DoMeasurement(&p, &r.v, items.data(), 3, static_cast<std::int16_t>(items.size())), -1);
    for (const auto& e : expected) {
        const MeasureItem& it = items[static_cast<std::size_t>(e.q)];
        EXPECT_EQ(it.Count, 2);
        EXPECT_FLOAT_EQ(it.Mean, it.Value);
    }
}

TEST(Measurement, FlatOneSampleAndUnmeasurableRecords) {
    const MeasureParameters p = [] {
        MeasureParameters q = Percent();
        q.XOffset = 0.125f;
        return q;
    }();
    for (int count : {50, 1}) {
        SCOPED_TRACE(count);
        Record r(std::vector<float>(static_cast<std::size_t>(count), 0.75f));
        auto items = AllQuantities(0);
        ASSERT_EQ(DoMeasurement(&p, &r.v, items.data(), 0, 15), -1);
        const double expected[15] = {0.75, 0.75, 0, 0.75, 0.75, 0.75, 0.75, 0, 0, 0.5, 0, 0, 0, 0, 0.125};
        for (int q = 0; q < 15; ++q) {
            EXPECT_NEAR(items[static_cast<std::size_t>(q)].Value, expected[q], 1e-7) << q;
            EXPECT_EQ(items[static_cast<std::size_t>(q)].Count, 1);
            EXPECT_EQ(items[static_cast<std::size_t>(q)].Min, items[static_cast<std::size_t>(q)].Value);
        }
    }

    // Not measured: every watching item takes 0 into its statistics; others
    // keep theirs.
    std::vector<float> samples{1, 2, 3};
    struct Case {
        const char* name;
        std::int32_t nPoints;
        float dt;
        bool nullData;
    } cases[] = {{"no points", 0, 1e-3f, false},
                 {"zero interval", 3, 0.0f, false},
                 {"negative interval", 3, -1e-3f, false},
                 {"no data", 3, 1e-3f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WaveVector v{0, c.dt, c.nPoints, 3, 12, c.nullData ? nullptr : samples.data(), 1};
        MeasureItem items[2] = {{3, 1, 5, 0, 0, 1, 2.0f, 2.0f, 2.0f, 2.0f}, {3, 1, 6, 0, 0, 4, 9.0f, 9.0f, 9.0f, 9.0f}};
        EXPECT_EQ(DoMeasurement(&p, &v, items, 5, 2), 0);
        EXPECT_EQ(items[0].Value, 0.0f);
        EXPECT_EQ(items[0].Count, 2);
        EXPECT_EQ(items[0].Mean, 1.0f);
        EXPECT_EQ(items[0].Max, 2.0f);
        EXPECT_EQ(items[0].Min, 0.0f);
        EXPECT_EQ(items[1].Count, 4);
        EXPECT_EQ(items[1].Value, 9.0f);
    }
}

TEST(Measurement, VoltThresholdsWithOffsetAndMissingEdges) {
    // 0/2 V square wave; thresholds in displayed volts with a 0.5 V offset:
    // 1.5, 1.0 and 0.7 V look for 1.0, 0.5 and 0.2 V in the samples.
    Record r(Square(400, 100, 0.0f, 2.0f, 2.0f));
    MeasureParameters p{};
    p.ThresholdUnit = 1;
    p.UpperThreshold = 1.5f;
    p.MidThreshold = 1.0f;
    p.LowerThreshold = 0.7f;
    p.YOffset = 0.5f;
    p.XOffset = 0.25f;
    std::vector<MeasureItem> items = AllQuantities(1, 1, 0, 0);
    items[12].EdgeNum = 1;
    ASSERT_EQ(DoMeasurement(&p, &r.v, items.data(), 1, 15), -1);
    EXPECT_NEAR(items[0].Value, 2.5, 1e-6);                          // Vtop + offset
    EXPECT_NEAR(items[12].Value, (1.0 - 0.2) / 2 * kDt, 1e-9);       // T-rise between 0.2 and 1.0 V
    EXPECT_NEAR(items[14].Value, (99 + 1.0 / 2) * kDt + 0.25, 1e-7); // first rising edge at the upper level
    EXPECT_NEAR(items[7].Value, 200 * kDt, 1e-8);                    // two rising edges
    EXPECT_NEAR(items[10].Value, 100 * kDt, 1e-8);                   // +Width at the upper level
    EXPECT_NEAR(items[9].Value, 0.5, 1e-6);

    // Edge number 0 or past the last edge finds nothing.
    for (std::int16_t edge : {0, 3}) {
        auto more = AllQuantities(1, edge, 0, 0);
        ASSERT_EQ(DoMeasurement(&p, &r.v, more.data(), 1, 15), -1);
        EXPECT_EQ(more[12].Value, 0.0f) << edge;
        EXPECT_EQ(more[13].Value, 0.0f) << edge;
        EXPECT_EQ(more[14].Value, 0.25f) << edge;
    }
}

TEST(Measurement, PeriodOfEightIntervalsIsRejected) {
    struct Case {
        int low, high;
        double period;
    } cases[] = {{4, 4, 0.0}, {4, 5, 9 * kDt}};
    for (const auto& c : cases) {
        std::vector<float> x;
        while (x.size() < 90) {
            x.insert(x.end(), static_cast<std::size_t>(c.low), 0.0f);
            x.insert(x.end(), static_cast<std::size_t>(c.high), 1.0f);
        }
        Record r(x);
        const MeasureParameters p = Percent();
        auto items = AllQuantities(0);
        ASSERT_EQ(DoMeasurement(&p, &r.v, items.data(), 0, 15), -1);
        EXPECT_NEAR(items[7].Value, c.period, 1e-9) << c.low + c.high;
        EXPECT_NEAR(items[8].Value, c.period == 0 ? 0 : 1 / c.period, 1e-3) << c.low + c.high;
        EXPECT_NEAR(items[9].Value, c.period == 0 ? 0.5 : 5.0 / 9.0, 1e-6) << c.low + c.high;
    }
}

TEST(Measurement, StatisticsAcrossCallsSourcesAndRestart) {
    const MeasureParameters p = Percent();
    MeasureItem avg{6, 1, 2, 0, 0, 0, 0, 0, 0, 0};
    MeasureItem other{6, 1, 4, 0, 0, 7, 1.5f, 1.5f, 1.5f, 1.5f};
    for (float level : {1.0f, 3.0f, 2.0f}) {
        Record r(std::vector<float>(10, level));
        MeasureItem items[2] = {avg, other};
        ASSERT_EQ(DoMeasurement(&p, &r.v, items, 2, 2), -1);
        avg = items[0];
        EXPECT_EQ(items[1].Count, 7); // another source: untouched
        EXPECT_EQ(items[1].Value, 1.5f);
    }
    EXPECT_EQ(avg.Count, 3);
    EXPECT_FLOAT_EQ(avg.Mean, 2.0f);
    EXPECT_EQ(avg.Max, 3.0f);
    EXPECT_EQ(avg.Min, 1.0f);

    // The 32,768th update and a negative count both restart at 1.
    for (std::int16_t start : {std::int16_t{32767}, std::int16_t{-4}}) {
        Record r(std::vector<float>(10, 5.0f));
        MeasureItem it{6, 1, 0, 0, 0, start, 1, 1, 100, -100};
        ASSERT_EQ(DoMeasurement(&p, &r.v, &it, 0, 1), -1);
        EXPECT_EQ(it.Count, 1);
        EXPECT_EQ(it.Mean, 5.0f);
        EXPECT_EQ(it.Max, 5.0f);
        EXPECT_EQ(it.Min, 5.0f);
    }
    // A quantity outside 0..14 keeps its value, which still enters the statistics.
    Record r(std::vector<float>(10, 5.0f));
    MeasureItem odd{15, 1, 0, 0, 0, 0, 42, 0, 0, 0};
    ASSERT_EQ(DoMeasurement(&p, &r.v, &odd, 0, 1), -1);
    EXPECT_EQ(odd.Value, 42.0f);
    EXPECT_EQ(odd.Mean, 42.0f);
}

TEST(Measurement, RecordsLongerThan32767PointsAreMeasuredWhole) {
    // 80,000 samples in runs of 20,000: each level holds about 40,000 samples,
    // more than a 16-bit count can hold; the top still comes from its bin.
    Record r(Square(80000, 20000, 0.0f, 1.0f, 1.2f));
    const MeasureParameters p = Percent();
    auto items = AllQuantities(0);
    ASSERT_EQ(DoMeasurement(&p, &r.v, items.data(), 0, 15), -1);
    EXPECT_NEAR(items[0].Value, 0.9994, 1e-4);
    EXPECT_NEAR(items[7].Value, 40000 * kDt, 1e-5);
    EXPECT_NEAR(items[6].Value, (2 * 1.2 + 39998.0) / 80000, 1e-5);
}

// Samples that sit exactly on a reference level neither cross it nor move
// the sample a crossing is measured from, also after a long run of samples
// that cross nothing; a sample that is not a number is passed over the same
// way. Each rising edge here waits three samples on the 1.0 V mid level, so
// the mid crossing lies two samples after the last low one.
TEST(Measurement, SamplesOnALevelAndNotANumberCrossNothing) {
    std::vector<float> x;
    for (int period = 0; period < 3; ++period) {
        x.insert(x.end(), 100, 0.0f);
        x.insert(x.end(), 3, 1.0f); // exactly on the mid level
        x.insert(x.end(), 96, 2.0f);
        x.push_back(std::nanf(""));
    }
    Record r(x);
    MeasureParameters p{};
    p.ThresholdUnit = 1;
    p.UpperThreshold = 1.5f;
    p.MidThreshold = 1.0f;
    p.LowerThreshold = 0.5f;
    p.WidthPlus = p.WidthMinus = 1;
    for (std::int16_t edge : {1, 2, 3}) {
        SCOPED_TRACE(edge);
        std::vector<MeasureItem> items = AllQuantities(1, edge, 0, 1);
        ASSERT_EQ(DoMeasurement(&p, &r.v, items.data(), 1, 15), -1);
        const double lastLow = (edge - 1) * 200 + 99;
        EXPECT_NEAR(items[14].Value, (lastLow + 2) * kDt, 1e-7); // rising edge at the mid level
    }
    std::vector<MeasureItem> items = AllQuantities(1, 1, 0, 1);
    ASSERT_EQ(DoMeasurement(&p, &r.v, items.data(), 1, 15), -1);
    EXPECT_NEAR(items[7].Value, 200 * kDt, 1e-8); // period from the first two rising edges
    // Rise time from the lower level (0.5 V at 99.5) to the upper (1.5 V at 102.5).
    EXPECT_NEAR(items[12].Value, (102.5 - 99.5) * kDt, 1e-8);
}

// The extremes, sums and histogram of a record are those of a plain walk in
// sample order: the minimum replaced only by a sample below it and the
// maximum only by one above it (so of -0 and +0 the first seen stays, NaNs
// after the first sample are passed over and a NaN first sample stays), the
// sums added one sample after the other, each sample counted in its bin.
// Records of every length round the engine's four-sample steps, with the
// extreme at each place.
TEST(Measurement, ExtremesSumsAndHistogramAreThoseOfTheWalkInSampleOrder) {
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<float> x;
    };
    std::vector<Case> cases = {
        {"one sample", {0.25f}},
        {"-0 then +0", {-0.0f, 0.0f, 0.0f, -0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        // The first zero of the extreme comes after a zero of the other sign
        // four samples on, or four samples before it.
        {"minimum: +0 before -0", {1.0f, 1.0f, 1.0f, 0.0f, -0.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
        {"minimum: -0 before +0", {1.0f, 1.0f, 1.0f, -0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
        {"maximum: -0 before +0", {-1.0f, -1.0f, -1.0f, -0.0f, 0.0f, -1.0f, -1.0f, -1.0f, -1.0f}},
        {"maximum: +0 before -0", {-1.0f, -1.0f, -1.0f, 0.0f, -0.0f, -1.0f, -1.0f, -1.0f, -1.0f}},
        {"a NaN first", {nan, 1.0f, -2.0f, 3.0f, -4.0f, 5.0f, 0.5f, 0.25f, 2.0f, 1.0f}},
        {"NaNs inside", {1.0f, nan, -2.0f, nan, 3.0f, nan, nan, nan, -4.0f, 0.5f, nan}},
        {"infinities", {0.5f, inf, 0.25f, -inf, 1.0f, 0.75f, 0.0f, 0.1f, 0.2f}},
    };
    for (int n = 1; n <= 13; ++n) {
        for (int at = 0; at < n; ++at) {
            std::vector<float> x(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = 0.1f * static_cast<float>((i * 7) % 5) - 0.2f;
            x[static_cast<std::size_t>(at)] = (at % 2 == 0) ? 3.0f : -3.0f;
            cases.push_back({"an extreme at each place", std::move(x)});
        }
    }
    std::vector<float> sine(1001);
    for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = static_cast<float>(1.3 * std::sin(0.037 * i) + 0.001 * i);
    cases.push_back({"a long record of odd length", sine});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t n = static_cast<std::int64_t>(c.x.size());
        double mn = c.x[0], mx = c.x[0], sum = 0, squares = 0;
        for (float f : c.x) {
            const double v = f;
            if (v < mn) mn = v;
            if (mx < v) mx = v;
            sum += v;
            squares += v * v;
        }
        zembra::numeric::MeasureContext ctx;
        ASSERT_TRUE(zembra::numeric::MeasureRecord(ctx, c.x.data(), n, 8, 0.0, kDt));
        auto same = [](double a, double b) {
            return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
        };
        EXPECT_TRUE(same(ctx.minimum, mn)) << ctx.minimum << " against " << mn;
        EXPECT_TRUE(same(ctx.maximum, mx)) << ctx.maximum << " against " << mx;
        EXPECT_TRUE(same(ctx.average, sum / static_cast<double>(n))) << ctx.average;
        EXPECT_TRUE(same(ctx.rms, std::sqrt(squares / static_cast<double>(n)))) << ctx.rms;
        const Histogram& h = ctx.histogram;
        ASSERT_EQ(h.count(), 256);
        std::vector<std::int32_t> bins(256, 0);
        std::int32_t below = 0, above = 0;
        for (float f : c.x) {
            const double i = (static_cast<double>(f) - h.low) / h.width;
            if (!(i > -1.0))
                ++below;
            else if (i >= 256)
                ++above;
            else
                ++bins[static_cast<std::size_t>(i)];
        }
        EXPECT_EQ(h.bins, bins);
        EXPECT_EQ(h.below, below);
        EXPECT_EQ(h.above, above);
        EXPECT_EQ(h.total, n);
    }
}

// The engine's working state belongs to the call: two callers measuring at
// once each get the values of their own record, the same as alone.
TEST(Measurement, CallersAtTheSameTimeEachGetTheirOwnRecordsValues) {
    const MeasureParameters p = Percent(1);
    Record slow(Square(4000, 200, 0.0f, 2.0f, 2.0f));
    Record fast(Square(3000, 30, -1.0f, 0.5f, 0.5f), 10);
    auto alone = [&](Record& r) {
        auto items = AllQuantities(0);
        EXPECT_EQ(DoMeasurement(&p, &r.v, items.data(), 0, static_cast<std::int16_t>(items.size())), -1);
        return items;
    };
    const auto slowAlone = alone(slow), fastAlone = alone(fast);
    ASSERT_NE(slowAlone[8].Value, fastAlone[8].Value);

    std::atomic<int> mismatches{0};
    auto run = [&](Record& r, const std::vector<MeasureItem>& expected) {
        for (int round = 0; round < 2000; ++round) {
            auto items = AllQuantities(0);
            if (DoMeasurement(&p, &r.v, items.data(), 0, static_cast<std::int16_t>(items.size())) != -1) ++mismatches;
            for (std::size_t q = 0; q < items.size(); ++q)
                if (!(items[q].Value == expected[q].Value)) ++mismatches;
        }
    };
    std::thread a(run, std::ref(slow), std::cref(slowAlone));
    std::thread b(run, std::ref(fast), std::cref(fastAlone));
    a.join();
    b.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
