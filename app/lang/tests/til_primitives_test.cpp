// The calculator's primitives over a real waveform store: scalar kinds and
// display formats, waveform arithmetic with alignment and resampling, the
// interval ratio, X-Y pairs, screens, memories, measurements, selection and
// clearing, and that aborted runs give every temporary back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "calculator_test_support.h"
#include "scopeapi_decimal.h"
#include "zembra/lang/datafile_reader.h"
#include "zembra/lang/til_primitives.h"
#include "zembra/numeric/sample_interval.h"
#include "zembra/platform/runtime.h"
#include "zembra/testsupport/decimal_separator.h"

namespace zembra::lang {
namespace {

using namespace testing;
namespace rt = platform::runtime;

class PortsHost final : public TilHost {
public:
    explicit PortsHost(CalculatorPorts& ports) : m_ports(ports) {}
    void Beep() override { m_ports.Beep(); }
    void ShowError(const std::string& text) override { m_ports.ShowError(text); }

private:
    CalculatorPorts& m_ports;
};

class PrimitivesTest : public ::testing::Test {
protected:
    PrimitivesTest() {
        inst.SetLinks(&links);
        StoreChannel(inst.Waveforms, 1, Ramp(1000, 0.0f, 1.0f), 0.0f, 1e-6f);
        StoreChannel(inst.Waveforms, 2, Ramp(1000, 1000.0f, -1.0f), 0.0f, 1e-6f);
        prims.SetTilDisplayLabel(&label);
        til.InitTil();
    }
    ~PrimitivesTest() override { inst.SetLinks(nullptr); }

    // Runs a line: "#n" a 16-bit literal, "Ln" 32-bit, "Dx" double, "Fx"
    // single, anything else a word name.
    void Run(const std::vector<std::string>& program) {
        til.BeginDefinition("Goal");
        for (const std::string& item : program) {
            const std::string rest = item.size() > 1 ? item.substr(1) : std::string();
            if (item[0] == '#' && item.size() > 1)
                til.CompileNumber(TilValue(static_cast<std::int16_t>(std::stoi(rest))));
            else if (item[0] == 'L' && item.size() > 1 && std::isdigit(static_cast<unsigned char>(item[1])))
                til.CompileNumber(TilValue(static_cast<std::int32_t>(std::stol(rest))));
            else if (item[0] == 'D' && item.size() > 1 && !std::isalpha(static_cast<unsigned char>(item[1])))
                til.CompileNumber(TilValue(std::stod(rest)));
            else if (item[0] == 'F' && item.size() > 1 && !std::isalpha(static_cast<unsigned char>(item[1])))
                til.CompileNumber(TilValue(std::stof(rest)));
            else
                til.CompileWord(item);
        }
        til.CompileWord(";");
        til.EndDefinition();
        til.InterpretWord("Goal");
        til.ForgetWord("Goal");
    }

    // The slot of the waveform the last run left for Display (the last plot).
    std::int16_t LastPlotted() const { return ports.plotted.empty() ? -1 : ports.plotted.back(); }

    zc::Instrument inst;
    RecordingLinks links;
    RecordingPorts ports;
    ShownDisplay display{inst, ports};
    PortsHost host{ports};
    TilPrimitives prims{inst, ports};
    Til til{host, &prims};
    TextLabel label;
};

TEST(IntervalRatioTest, RatiosOfIntervalsAsSixteenBitIntegers) {
    struct Case {
        float da, db;
        bool ok;
        int p, q;
    };
    const Case cases[] = {
        {2e-6f, 1e-6f, true, 2, 1},   {1e-6f, 2e-6f, true, 1, 2},    {4e-6f, 2e-6f, true, 2, 1},
        {3e-6f, 2e-6f, true, 3, 2},   {5e-3f, 1e-3f, true, 5, 1},    {1.0f, 1.0f, true, 1, 1},
        {0.0f, 1e-6f, false, 0, 0},   {1e-6f, 0.0f, false, 0, 0},    {1e-6f, -1e-6f, false, 0, 0},
        {1e-6f, 1e-20f, false, 0, 0}, {1.0f, 1e-9f, false, 0, 0},    {1e-6f, NAN, false, 0, 0},
        {INFINITY, 1e-6f, false, 0, 0}};
    for (const Case& c : cases) {
        const IntervalRatioResult r = IntervalRatio(c.da, c.db);
        EXPECT_EQ(r.ok, c.ok) << c.da << " / " << c.db;
        if (c.ok) {
            EXPECT_EQ(r.p, c.p) << c.da << " / " << c.db;
            EXPECT_EQ(r.q, c.q) << c.da << " / " << c.db;
        }
    }
}

TEST(ScalarTest, ArithmeticKeepsOrWidensTheKind) {
    using V = TilValue;
    struct Case {
        V x;
        std::int16_t op;
        V y;
        V result;
    };
    const Case cases[] = {
        {V(std::int16_t{2}), kPrimMultiply, V(std::int16_t{3}), V(std::int16_t{6})},
        {V(std::int16_t{32767}), kPrimAdd, V(std::int16_t{1}), V(std::int32_t{32768})},
        {V(std::int16_t{-32768}), kPrimSubtract, V(std::int16_t{1}), V(std::int32_t{-32769})},
        {V(std::int16_t{20000}), kPrimMultiply, V(std::int16_t{2}), V(std::int32_t{40000})},
        {V(std::int32_t{70000}), kPrimSubtract, V(std::int32_t{69999}), V(std::int32_t{1})},
        {V(std::int32_t{2000000000}), kPrimAdd, V(std::int32_t{2000000000}), V(4000000000.0)},
        {V(std::int16_t{7}), kPrimDivide, V(std::int16_t{2}), V(3.5)},
        {V(std::int16_t{4}), kPrimDivide, V(std::int16_t{2}), V(2.0)},
        {V(std::int16_t{1}), kPrimAdd, V(0.5f), V(1.5f)},
        {V(0.5f), kPrimDivide, V(std::int16_t{2}), V(0.25f)},
        {V(std::int32_t{1}), kPrimAdd, V(0.5f), V(1.5)},
        {V(0.5f), kPrimMultiply, V(2.0), V(1.0)},
    };
    for (const Case& c : cases) {
        const V r = ScalarArithmetic(c.x, c.op, c.y);
        EXPECT_EQ(r.index(), c.result.index()) << TilNumberText(c.x) << " op " << c.op << " " << TilNumberText(c.y);
        EXPECT_EQ(TilToDouble(r), TilToDouble(c.result));
    }
    EXPECT_EQ(ScalarNegate(V(std::int16_t{-32768})), V(std::int32_t{32768}));
    EXPECT_EQ(ScalarNegate(V(std::int16_t{5})), V(std::int16_t{-5}));
    EXPECT_EQ(ScalarNegate(V(0.25f)), V(-0.25f));
    const auto numberOf = [](const V& x, const V& y) {
        try {
            ScalarArithmetic(x, kPrimDivide, y);
        } catch (const rt::RuntimeError& e) {
            return e.number();
        }
        return 0;
    };
    EXPECT_EQ(numberOf(V(std::int16_t{1}), V(std::int16_t{0})), 11);
    EXPECT_EQ(numberOf(V(std::int16_t{0}), V(0.0)), 6);
    EXPECT_THROW(ScalarArithmetic(V(1e300), kPrimMultiply, V(1e300)), rt::RuntimeError);
    EXPECT_THROW(ScalarArithmetic(V(3e38f), kPrimMultiply, V(10.0f)), rt::RuntimeError);
}

TEST(ScalarTest, DisplayFormatFollowsTheKind) {
    using V = TilValue;
    const std::pair<V, const char*> cases[] = {
        {V(std::int16_t{7}), "7"},        {V(std::int16_t{-5}), "-5"},       {V(std::int32_t{40000}), "40,000"},
        {V(std::int32_t{32768}), "32,768"}, {V(3.5), "3.5"},                 {V(2.0), "2.0"},
        {V(0.5), "0.5"},                  {V(12345678.9), "1.23E+07"},       {V(0.0005), "5.00E-04"},
        {V(1234.56789), "1,234.568"},     {V(0.25f), "0.25"},                {V(-0.001), "-0.001"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(FormatScalar(value), text) << TilNumberText(value);
    zembra::testsupport::ForceDecimalSeparator(',');
    EXPECT_EQ(FormatScalar(V(3.5)), "3,5");
    EXPECT_EQ(FormatScalar(V(std::int32_t{40000})), "40.000");
    zembra::testsupport::ForceDecimalSeparator(0);
}

TEST_F(PrimitivesTest, ScalarLineShowsItsResultInTheLabel) {
    Run({"#1", "#2", "#3", "*", "+", "Display"});
    EXPECT_EQ(label.Caption(), "7");
    EXPECT_EQ(links.topics, (std::vector<std::string>{"Statistics", "Measures", "Cursors", "Readout"}));
    Run({"#1", "#0", "/", "Display"});
    EXPECT_EQ(ports.errors, (std::vector<std::string>{"Division by zero"}));
    EXPECT_EQ(label.Caption(), "7");
    EXPECT_EQ(ports.beeps, 2); // the run's and the message box's
}

TEST_F(PrimitivesTest, SameTimeBaseAddsSampleBySample) {
    Run({"#1", "Chn", "#2", "Chn", "+", "Display"});
    ASSERT_TRUE(ports.errors.empty()) << ports.errors[0];
    const std::int16_t t = LastPlotted();
    ASSERT_GE(t, zc::kFirstTempSlot);
    // Display gave the temporary back after plotting it.
    EXPECT_EQ(TemporariesInUse(inst.Waveforms), 0);
    ports.onPlot = [&](std::int16_t slot) {
        const std::vector<float> s = Samples(inst.Waveforms, slot);
        ASSERT_EQ(s.size(), 1000u);
        for (float v : s) ASSERT_EQ(v, 1000.0f);
    };
    Run({"#1", "Chn", "#2", "Chn", "+", "Display"});
    // Scalars on either side.
    ports.onPlot = [&](std::int16_t slot) {
        const std::vector<float> s = Samples(inst.Waveforms, slot);
        ASSERT_EQ(s.size(), 1000u);
        EXPECT_EQ(s[10], -9.0f); // 1 - 10
    };
    Run({"#1", "#1", "Chn", "-", "Display"});
    EXPECT_TRUE(ports.errors.empty());
}

TEST_F(PrimitivesTest, ShiftedStartsAreCutToTheCommonTime) {
    StoreChannel(inst.Waveforms, 2, Ramp(1000, 0.0f, 1.0f), 10e-6f, 1e-6f);
    ports.onPlot = [&](std::int16_t slot) {
        float start = 0, interval = 0;
        std::int16_t stride = 0, bits = 0;
        inst.Waveforms.GetWaveformScaling(slot, start, interval, stride, bits);
        EXPECT_NEAR(start, 10e-6f, 1e-12);
        const std::vector<float> s = Samples(inst.Waveforms, slot);
        ASSERT_EQ(s.size(), 989u);
        EXPECT_EQ(s[0], 10.0f);  // channel 1 at 10 us (10) + channel 2 at 10 us (0)
        EXPECT_EQ(s[5], 20.0f);
    };
    Run({"#1", "Chn", "#2", "Chn", "+", "Display"});
    EXPECT_TRUE(ports.errors.empty());
    EXPECT_EQ(TemporariesInUse(inst.Waveforms), 0);
}

TEST_F(PrimitivesTest, NoCommonTimeCannotAllocateWorkspace) {
    StoreChannel(inst.Waveforms, 2, Ramp(100, 0.0f, 1.0f), 5e-3f, 1e-6f);
    Run({"#1", "Chn", "#2", "Chn", "+", "Display"});
    EXPECT_EQ(ports.errors, (std::vector<std::string>{"Can't allocate workspace memory"}));
    EXPECT_EQ(TemporariesInUse(inst.Waveforms), 0);
}

// A temporary that cannot be had for the aligned operands ends the line with
// the workspace message (after the store's own report), on the same time
// base and on a cut to the common time alike, and leaves no temporary.
TEST_F(PrimitivesTest, NoRoomForTheAlignedOperandsCannotAllocateWorkspace) {
    const struct {
        const char* what;
        float start2;
    } cases[] = {{"the same time base", 0.0f}, {"shifted starts", 10e-6f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreChannel(inst.Waveforms, 2, Ramp(1000, 0.0f, 1.0f), c.start2, 1e-6f);
        ports.errors.clear();
        inst.Waveforms.SetAllocationFilter([](std::int64_t) { return false; });
        Run({"#1", "Chn", "#2", "Chn", "+", "Display"});
        inst.Waveforms.SetAllocationFilter(nullptr);
        ASSERT_FALSE(ports.errors.empty());
        EXPECT_EQ(ports.errors.back(), "Can't allocate workspace memory");
        EXPECT_EQ(TemporariesInUse(inst.Waveforms), 0);
    }
}

TEST_F(PrimitivesTest, CoarserOperandIsResampledOntoTheFinerInterval) {
    StoreChannel(inst.Waveforms, 2, std::vector<float>(500, 2.0f), 0.0f, 2e-6f);
    for (const auto& program : {std::vector<std::string>{"#1", "Chn", "#2", "Chn", "+", "Display"},
                                std::vector<std::string>{"#2", "Chn", "#1", "Chn", "+", "Display"}}) {
        ports.plotted.clear();
        ports.onPlot = [&](std::int16_t slot) {
            float start = 1, interval = 0;
            std::int16_t stride = 0, bits = 0;
            inst.Waveforms.GetWaveformScaling(slot, start, interval, stride, bits);
            EXPECT_FLOAT_EQ(interval, 1e-6f);
            EXPECT_EQ(start, 0.0f);
            // The window 0..998 us holds 499 samples; the library's transform
            // takes the first 490 (a length its FFT suits) and doubles them.
            EXPECT_EQ(inst.Waveforms.GetWaveformLength(slot), 980);
        };
        Run(program);
        EXPECT_TRUE(ports.errors.empty()) << (ports.errors.empty() ? "" : ports.errors[0]);
        EXPECT_EQ(ports.plotted.size(), 1u);
        EXPECT_EQ(TemporariesInUse(inst.Waveforms), 0);
    }
}

TEST_F(PrimitivesTest, IntervalsEqualWithinTheToleranceAreTakenAsEqual) {
    // 1 us against 1 us plus one part in 1e7: equal for the vector operation.
    StoreChannel(inst.Waveforms, 2, Ramp(1000, 0.0f, 1.0f), 10e-6f, 1.0000001e-6f);
    Run({"#1", "Chn", "#2", "Chn", "+", "Display"});
    EXPECT_TRUE(ports.errors.empty()) << (ports.errors.empty() ? "" : ports.errors[0]);
    EXPECT_EQ(ports.plotted.size(), 1u);
}

// Chn 1 - Chn 2 for pairs of sample intervals. Intervals within what a
// data file's four-digit rate loses (50 us against the 49.99 us it writes,
// 20 us against 19.99 us) are one: both operands cut to their common time
// and subtracted sample by sample, the result at the first operand's
// interval. A real ratio resamples the coarser onto the finer; no common
// time cannot allocate the workspace; two intervals 0.2 % apart are not one
// and have no ratio to resample by (1/1), so they are refused, not combined
// sample by sample with a drift of one sample in 500.
TEST_F(PrimitivesTest, PairsOfIntervalsCombinedCutOrResampled) {
    struct Case {
        const char* what;
        int n1;
        float dt1;
        int n2;
        float dt2, start2;
        const char* error;     // nullptr: a result is shown
        float dt;              // the result's interval
        int length;            // the result's length
        bool zeros;            // every sample 0 (both hold the same ramp 0, 1, 2, ...)
    };
    const Case cases[] = {
        {"equal", 1000, 1e-6f, 1000, 1e-6f, 0.0f, nullptr, 1e-6f, 1000, true},
        // The common time 0 .. 999 x 49.99 us holds 999 samples of either.
        {"50 us with 49.99 us", 1000, 50e-6f, 1000, 49.99e-6f, 0.0f, nullptr, 50e-6f, 999, true},
        {"49.99 us with 50 us", 1000, 49.99e-6f, 1000, 50e-6f, 0.0f, nullptr, 49.99e-6f, 999, true},
        {"50 us with 49.99 us, shifted by 100 samples", 1000, 50e-6f, 1000, 49.99e-6f, 100 * 49.99e-6f, nullptr, 50e-6f,
         899, false},
        // 5 parts in 1e4 apart, the most a four-digit rate of the 1-2-5 steps
        // loses; the common time 0 .. 899 x 19.99 us holds 899 samples of either.
        {"20 us with 19.99 us", 900, 20e-6f, 900, 19.99e-6f, 0.0f, nullptr, 20e-6f, 899, true},
        {"19.99 us with 20 us", 900, 19.99e-6f, 900, 20e-6f, 0.0f, nullptr, 19.99e-6f, 899, true},
        // 0 .. 998 us: 499 samples at 2 us, of which the transform takes 490.
        {"1 us with 2 us", 1000, 1e-6f, 500, 2e-6f, 0.0f, nullptr, 1e-6f, 980, false},
        {"2 us with 1 us", 500, 2e-6f, 1000, 1e-6f, 0.0f, nullptr, 1e-6f, 980, false},
        // A memory of a 2 ms record (written 1999 x 1e-6 s) with a 1 ms
        // channel: resampled by 2 it lies at 0.9995 ms, one with 1 ms.
        {"1 ms with 1.999 ms", 1000, 1e-3f, 500, 1.999e-3f, 0.0f, nullptr, 1e-3f, 980, false},
        {"1.999 ms with 1 ms", 500, 1.999e-3f, 1000, 1e-3f, 0.0f, nullptr, 1e-3f, 980, false},
        {"no common time", 1000, 50e-6f, 1000, 49.99e-6f, 1.0f, "Can't allocate workspace memory", 0, 0, false},
        // The ratio makes these 1/1 as well (5 and 5 in units of 10 us), but
        // they are 8 % apart: not one interval, and no ratio to resample by.
        {"50 us with 46 us", 1000, 50e-6f, 1000, 46e-6f, 0.0f, "Can't allocate workspace memory", 0, 0, false},
        {"50 us with 50.1 us", 16000, 50e-6f, 16000, 50.1e-6f, 0.0f, "Can't allocate workspace memory", 0, 0, false},
        {"50.1 us with 50 us", 16000, 50.1e-6f, 16000, 50e-6f, 0.0f, "Can't allocate workspace memory", 0, 0, false},
        {"1 ms with 1.0006 ms", 1000, 1e-3f, 1000, 1.0006e-3f, 0.0f, "Can't allocate workspace memory", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreChannel(inst.Waveforms, 1, Ramp(c.n1, 0.0f, 1.0f), 0.0f, c.dt1);
        StoreChannel(inst.Waveforms, 2, Ramp(c.n2, 0.0f, 1.0f), c.start2, c.dt2);
        ports.errors.clear();
        ports.plotted.clear();
        bool checked = false;
        ports.onPlot = [&](std::int16_t slot) {
            float start = -1, interval = 0;
            std::int16_t stride = 0, bits = 0;
            inst.Waveforms.GetWaveformScaling(slot, start, interval, stride, bits);
            EXPECT_EQ(interval, c.dt);
            EXPECT_NEAR(start, c.start2, c.dt1 / 2);
            const std::vector<float> s = Samples(inst.Waveforms, slot);
            EXPECT_EQ(static_cast<int>(s.size()), c.length);
            if (c.zeros) {
                for (std::size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s[i], 0.0f) << "sample " << i;
            }
            checked = true;
        };
        Run({"#1", "Chn", "#2", "Chn", "-", "Display"});
        if (c.error) {
            EXPECT_EQ(ports.errors, (std::vector<std::string>{c.error}));
            EXPECT_TRUE(ports.plotted.empty());
        } else {
            EXPECT_TRUE(ports.errors.empty()) << ports.errors.front();
            EXPECT_TRUE(checked) << "nothing was shown";
        }
        EXPECT_EQ(TemporariesInUse(inst.Waveforms), 0);
    }
}

// The rule the calculator cuts its operands by: pairs up to five parts in
// ten thousand apart are one in every decade and either order, pairs six
// parts in ten thousand or more apart never, however short the intervals
// (1e-9 s is a large part of a nanosecond's interval).
TEST(IntervalRatioTest, IntervalsAreOneWithinFivePartsInTenThousand) {
    int ones = 0, others = 0;
    for (int e = -9; e <= 0; ++e) {
        const double decade = std::pow(10.0, e);
        for (double m : {1.0, 1.2, 1.4999, 1.999, 2.0, 4.999, 5.0, 7.3, 9.999}) {
            for (double f : {1.0, 1.0002, 1.0004, 1.0006, 1.0009, 1.0015, 1.01, 1.3, 1.6, 2.0, 2.5, 10.0}) {
                const auto db = static_cast<float>(m * decade);
                const auto da = static_cast<float>(m * decade * f);
                const bool one = numeric::SameSampleInterval(da, db);
                EXPECT_EQ(one, f < 1.0005) << da << " with " << db;
                EXPECT_EQ(one, numeric::SameSampleInterval(db, da)) << da << " with " << db;
                ++(one ? ones : others);
            }
        }
    }
    // Both kinds of pair were met.
    EXPECT_GT(ones, 0);
    EXPECT_GT(others, 0);
}

// A record saved and imported again: the file keeps the interval as the
// back end's four-digit mantissa and exponent, and the memory's interval read
// from them is one with the channel's for every time base step (1, 2 and 5
// in each decade from 1 ns to 10 s, held as a single as the back ends hold
// them), also where the mantissa loses the most (20 us is written 1999).
TEST(IntervalRatioTest, AnIntervalAndItsFourDigitRateAreOne) {
    int steps = 0;
    for (int e = -9; e <= 1; ++e) {
        const double decade = std::pow(10.0, e);
        for (double step : {1.0, 2.0, 5.0}) {
            const auto live = static_cast<float>(step * decade);
            const scopeapi::DecimalSplit split = scopeapi::SplitDecimal(live);
            ImportDataSet set;
            set.RateMantissa = static_cast<std::int16_t>(split.mantissa);
            set.RateExponent = static_cast<std::int16_t>(split.exponent);
            const float stored = SampleInterval(set);
            ASSERT_GT(stored, 0.0f) << live;
            EXPECT_TRUE(numeric::SameSampleInterval(live, stored)) << live << " read back as " << stored;
            EXPECT_TRUE(numeric::SameSampleInterval(stored, live)) << live << " read back as " << stored;
            ++steps;
        }
    }
    EXPECT_EQ(steps, 33);
    // The worst step, and a pair just past what the mantissa loses.
    EXPECT_EQ(scopeapi::SplitDecimal(20e-6f).mantissa, 1999);
    EXPECT_FALSE(numeric::SameSampleInterval(20e-6f, 19.98e-6f));
}

TEST_F(PrimitivesTest, MemoryWithoutARateIsRefusedAtOnce) {
    const std::vector<float> samples = Ramp(100, 0.0f, 1.0f);
    inst.Waveforms.StoreImportedData(0, samples, 100, 0.0f, 0.0f, 1, 12);
    for (const auto& program : {std::vector<std::string>{"#0", "Mem", "#1", "Chn", "+", "Display"},
                                std::vector<std::string>{"#1", "Chn", "#0", "Mem", "*", "Display"}}) {
        ports.errors.clear();
        Run(program);
        EXPECT_EQ(ports.errors, (std::vector<std::string>{"Error calculating binary vector op"}));
        EXPECT_EQ(TemporariesInUse(inst.Waveforms), 0);
    }
}

TEST_F(PrimitivesTest, XYPairsAndTheirRefusals) {
    Run({"#1", "Chn", "#2", "Chn", "XY", "Display"});
    EXPECT_EQ(ports.calls.back(), "PlotXY 0 1");
    struct Case {
        std::vector<std::string> program;
        const char* error;
    };
    StoreChannel(inst.Waveforms, 2, Ramp(800, 0.0f, 1.0f), 0.0f, 1e-6f);
    const Case cases[] = {
        {{"#1", "Chn", "#2", "Chn", "XY", "Display"}, "length(x) <> length(y)"},
        {{"#1", "Chn", "#1", "+", "#2", "Chn", "XY", "Display"}, "length(x) <> length(y)"},
        {{"#1", "#2", "XY", "Display"}, "scalar xy scalar not allowed"},
        {{"#1", "Chn", "#1", "+", "#2", "XY", "Display"}, "vector xy scalar not allowed"},
        {{"#2", "#1", "Chn", "#1", "+", "XY", "Display"}, "scalar xy vector not allowed"},
        {{"#1", "Chn", "#1", "Chn", "XY", "#5", "+", "Display"}, "Unexpected operand"},
        {{"#1", "Chn", "#1", "Chn", "#1", "+", "XY", "#1", "Chn", "*", "Display"}, "Unexpected operand"},
        {{"#1", "Chn", "#1", "Chn", "XY", "#1", "Chn", "XY", "Display"}, "Unexpected operand"},
        {{"#1", "Chn", "#1", "Chn", "XY", "negate", "Display"}, "Unexpected operand"},
    };
    for (const Case& c : cases) {
        ports.errors.clear();
        Run(c.program);
        EXPECT_EQ(ports.errors, (std::vector<std::string>{c.error})) << c.program.size();
        EXPECT_EQ(TemporariesInUse(inst.Waveforms), 0) << c.error;
    }
}

TEST_F(PrimitivesTest, ThePlottedXYPairIsLeftToTheDisplay) {
    // Two computed waveforms: the display takes both slots and their samples
    // must still be there for its redraws.
    Run({"#1", "Chn", "#2", "*", "#2", "Chn", "negate", "XY", "Display"});
    ASSERT_TRUE(ports.errors.empty()) << ports.errors.front();
    ASSERT_EQ(TemporariesInUse(inst.Waveforms), 2);
    const std::string call = ports.calls.back();
    int x = -1, y = -1;
    ASSERT_EQ(std::sscanf(call.c_str(), "PlotXY %d %d", &x, &y), 2) << call;
    const std::vector<float> xs = Samples(inst.Waveforms, static_cast<std::int16_t>(x));
    const std::vector<float> ys = Samples(inst.Waveforms, static_cast<std::int16_t>(y));
    ASSERT_EQ(xs.size(), 1000U);
    ASSERT_EQ(ys.size(), 1000U);
    EXPECT_FLOAT_EQ(xs[10], 20.0f);
    EXPECT_FLOAT_EQ(ys[10], -990.0f);
}

TEST_F(PrimitivesTest, ScreensOfTheDisplay) {
    Run({"#3", "Dsp", "Display"});
    EXPECT_EQ(ports.errors, (std::vector<std::string>{"No waveform found for Dsp 3"}));
    ports.errors.clear();
    ports.panes = 2;
    ports.shown = {{1, 0}, {2, 1}};
    Run({"#3", "#1", "Chn", "DefDsp"});
    EXPECT_EQ(ports.errors, (std::vector<std::string>{"Dsp 3 not visible"}));
    ports.errors.clear();
    ports.panes = 4;
    inst.gSettings.Display.nScreens = 4;
    inst.gSettings.Display.DualDisplay = -1;
    Run({"#3", "#1", "Chn", "DefDsp"});
    EXPECT_EQ(ports.errors, (std::vector<std::string>{"Dsp 3 not allowed when dual timebase on"}));
    ports.errors.clear();
    ports.calls.clear();
    Run({"#2", "#1", "Chn", "DefDsp"});
    EXPECT_TRUE(ports.errors.empty());
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"Pane 1 2", "Pane 5 4"}));
    EXPECT_EQ(ports.GetWaveformScreen(0), 2);
    // The waveforms of screen 2 move to screen 1 (a display description).
    ports.calls.clear();
    Run({"#1", "#2", "DspDescr", "DefDsp"});
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"Pane 1 1", "Pane 5 3"}));
    // Dsp finds the shown channel on its screen.
    ports.calls.clear();
    Run({"#1", "Dsp", "Display"});
    EXPECT_TRUE(ports.errors.empty());
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"Plot 0"}));
    // Sel and Clr of screens.
    ports.calls.clear();
    Run({"#2", "SelDspScn", "#9", "SelDspScn", "#1", "ClrDspScn"});
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"Pane 3 2", "Plot 1 erase", "Plot 2 erase"}));
}

TEST_F(PrimitivesTest, MeasurementsAndReadouts) {
    ports.measured = 2.5f;
    Run({"#1", "Chn", "#5", "Meas", "Display"});
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"Measure 5 0"}));
    EXPECT_EQ(label.Caption(), "2.5");
    Run({"#1", "#5", "Meas", "Display"});
    EXPECT_EQ(ports.errors, (std::vector<std::string>{"Can't measure scalars"}));
    ports.errors.clear();
    ports.calls.clear();
    Run({"#2", "#1", "Chn", "#5", "DefDsp"});
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"Readout 1 0 5 1"}));
    ports.readoutAccepted = false;
    Run({"#2", "#1", "Chn", "#5", "DefDsp"});
    EXPECT_EQ(ports.errors, (std::vector<std::string>{"Can't display measurement"}));
}

TEST_F(PrimitivesTest, MemoriesHoldValuesAndWaveforms) {
    Run({"#3", "D2.5", "DefMem"});
    EXPECT_TRUE(inst.Waveforms.IsMemoryScalar(3));
    Run({"#3", "Mem", "#2", "*", "Display"});
    EXPECT_EQ(label.Caption(), "5.0");
    Run({"#4", "#1", "Chn", "#2", "*", "DefMem"});
    EXPECT_TRUE(ports.errors.empty());
    EXPECT_EQ(TemporariesInUse(inst.Waveforms), 0);
    const std::vector<float> m = Samples(inst.Waveforms, zc::MemorySlot(4));
    ASSERT_EQ(m.size(), 1000u);
    EXPECT_EQ(m[7], 14.0f);
    Run({"#4", "#1", "#1", "XY", "DefMem"});
    EXPECT_FALSE(ports.errors.empty());
    prims.SetMemoryText(4, "  imported ");
    EXPECT_EQ(prims.MemoryText(4), "<imported>");
    Run({"#4", "SelMem"});
    EXPECT_EQ(label.Caption(), "<imported>");
    Run({"#4", "ClrMem"});
    EXPECT_TRUE(inst.Waveforms.IsWaveformEmpty(zc::MemorySlot(4)));
    EXPECT_EQ(prims.MemoryText(4), "");
}

TEST_F(PrimitivesTest, DescriptionsSelectionAndClearing) {
    label.SetCaption(" Def Fn1 = Chn1 * 2 =");
    EXPECT_EQ(prims.DefinitionText(), "<Fn1 = Chn1 * 2>");
    EXPECT_FALSE(prims.IsFunctionDefined(1));
    prims.SetFunctionText(1);
    prims.SetFunctionText(11); // out of range: nothing
    EXPECT_TRUE(prims.IsFunctionDefined(1));
    EXPECT_FALSE(prims.IsFunctionDefined(11));
    EXPECT_FALSE(prims.IsFunctionDefined(-1));
    Run({"#1", "SelFn"});
    EXPECT_EQ(label.Caption(), "<Fn1 = Chn1 * 2>");
    Run({"#1", "ClrFn"});
    EXPECT_FALSE(prims.IsFunctionDefined(1));
    Run({"#5", "SelChn", "#2", "SelChn", "#7", "ClrDspText"});
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"Forward 2"}));
    ports.calls.clear();
    Run({"#2", "ClrChn"});
    EXPECT_TRUE(inst.Waveforms.IsWaveformEmpty(1));
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"Plot 1"}));
    EXPECT_TRUE(ports.errors.empty());
}

TEST_F(PrimitivesTest, AbortedRunsGiveEveryTemporaryBack) {
    const std::vector<std::vector<std::string>> programs = {
        {"#1", "Chn", "#1", "+", "+"},                              // underflow below a temporary
        {"#1", "Chn", "#1", "+", "#1", "Chn", "#2", "*", "#1", "#0", "/", "Display"},
        {"#1", "Chn", "negate", "#1", "Chn", "#1", "+", "#9", "Dsp"},
        {"#1", "Chn", "#1", "+", "#1", "Chn", "#1", "+", "XY", "#1", "*"},
        {"#1", "Chn", "#1", "+", "#1", "Chn", "#1", "+", "XY"},       // left on the stack
        {"#1", "Chn", "F1e30", "*", "D1e300", "*"},
        {"#1", "Chn", "D1e300", "+", "Display"},                     // the single conversion overflows
    };
    for (const auto& program : programs) {
        Run(program);
        til.ResetTil(); // as the calculator does after every line
        EXPECT_EQ(TemporariesInUse(inst.Waveforms), 0) << program.size();
    }
    EXPECT_FALSE(ports.errors.empty());
}

} // namespace
} // namespace zembra::lang
