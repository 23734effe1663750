// Tests of the simulated back end, loaded by file name through the host
// layer's loader and driven only through its exported Scope_* entry points.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "scopeapi.h"
#include "scopeapi_decimal.h"
#include "scopeapi_table.h"
#include "zembra/platform/dynlib.h"
#include "zembra/platform/messages.h"

namespace {

using namespace zembra::scopeapi;
using zembra::platform::DynamicLibrary;

// The back end is found by bare file name, so the loader's search path decides which copy is
// loaded.
constexpr const char* kLibraryFile = "libzmbhdemo32.so";

// The back end's entry points, bound by name from the one entry list.
struct DemoApi : ScopeEntryTable {
    // False (with the first missing name) when a required entry point is absent.
    bool Bind(const DynamicLibrary& library, std::string* missing) {
        // The callback gets each entry's slot and name, types the lookup from the slot itself,
        // records a required name that the library lacks, and reports whether the slot was bound,
        // so optional entries may stay null.
        return BindScopeEntries(*this, [&](auto& slot, const char* name, bool required) {
            slot = library.Function<std::remove_reference_t<decltype(slot)>>(name);
            if (slot == nullptr && required) *missing = name;
            return slot != nullptr;
        });
    }
};

// EXPECT rather than ASSERT: a failed load is reported with the loader's error text and still
// returns null, so each caller asserts on the result itself.
std::unique_ptr<DynamicLibrary> LoadDemo() {
    std::string error;
    auto library = DynamicLibrary::Load(kLibraryFile, &error);
    EXPECT_NE(library, nullptr) << error;
    return library;
}

// Reference signals and conversion, computed independently in double.
double RefA(int i) {
    // x is the entry's angle in radians, 2 degrees per entry, rounded to single precision before
    // the double-precision sine is taken.
    const double x = static_cast<float>(i * 0.034906585);
    return 2.0 * std::sin(10.0 * x) * std::sin(x);
}
double RefB(int i) {
    const double x = static_cast<float>(i * 0.034906585);
    return 3.0 * std::cos(x);
}
// Clamps to the converter's span, -fullScale up to one code below +fullScale, then truncates
// toward zero: at 8 V full scale 1 V gives 4096 x 1 / 16 = 256, +8 V clamps to 2047.5 and
// truncates to 2047, and -8 V gives -2048.
int RefCode(double volts, double fullScale) {
    const double v = std::fmin(std::fmax(volts, -fullScale), fullScale * 4095.0 / 4096.0);
    return static_cast<int>(std::trunc(4096.0 * v / (2.0 * fullScale)));
}
// One reference code per table entry, channel 0 from signal a and every other channel from signal
// b, both on the same full scale.
std::array<int, 360> RefCodes(bool channel0, double fullScale) {
    std::array<int, 360> codes{};
    for (int i = 0; i < 360; ++i) {
        codes[static_cast<std::size_t>(i)] = RefCode(channel0 ? RefA(i) : RefB(i), fullScale);
    }
    return codes;
}

// The smallest rotation of the reference that the record follows (within one
// code, for rounding at a boundary), or -1 when none fits. Both signals repeat
// every 180 entries, so the rotation is found modulo 180.
int PhaseOf(const std::int16_t* codes, int count, const std::array<int, 360>& ref) {
    // The tolerance of one code absorbs a truncation that falls the other way at a boundary. The
    // search runs upward, so the first rotation that fits is the one returned.
    for (int phase = 0; phase < 360; ++phase) {
        bool fits = true;
        for (int j = 0; j < count && fits; ++j) {
            fits = std::abs(codes[j] - ref[static_cast<std::size_t>((j + phase) % 360)]) <= 1;
        }
        if (fits) {
            return phase;
        }
    }
    return -1;
}

// The classic generator with seed 1, as a reference for the phases.
struct RefRandom {
    // Seed 1 and the same multiplier, increment and bits 16..30 as the library's generator, so its
    // draws can be predicted.
    std::uint32_t state = 1;
    int Next() {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) & 0x7FFFu);
    }
};

// Indices into the volts/div table checked below: 7 is 1 V/div (8 V full scale), 0 is 5 mV/div
// (0.04 V full scale).
constexpr std::int32_t k1VoltPerDiv = 7;
constexpr std::int32_t k5mVoltPerDiv = 0;

class DemoScopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_library = LoadDemo();
        ASSERT_NE(m_library, nullptr);
        std::string missing;
        ASSERT_TRUE(api.Bind(*m_library, &missing)) << missing;
        ASSERT_NE(api.Open(), nullptr);
        // The dirty flag is left set after opening; the settings test reads it back as 1 before
        // ever clearing it.
        api.SetDirty();
    }
    void TearDown() override {
        // Bind may fail before Close is bound, so TearDown guards against a null entry point.
        if (api.Close != nullptr) {
            api.Close();
        }
        m_library.reset();
    }

    // The control's push order, two analogue channels at the given sensitivity.
    void Configure(std::int32_t sensitivity, std::int32_t mode = AutoTigger, std::int32_t type = TriggerPosEdge,
                   std::int32_t trigChannel = 0, float level = 0.0f, std::int32_t samples = 4000) {
        api.SetConfig(0, 0, 0, 0);
        api.SetChnNum(2);
        api.SetClockSource(0);
        api.SetChannel(0, Normal, DC, 0, 1, 0.0f, sensitivity);
        api.SetChannel(1, Normal, DC, 1, 1, 0.0f, sensitivity);
        api.SetTrigger(mode, type, trigChannel, 0.0f, level, 0.0f, PostTrigger);
        // The timebase is pushed after the channels so the active count it is given already
        // includes both enabled channels.
        api.SetTimebase(6, 1e-4f, api.GetActiveChnNum());
        api.SetSamplesNum(samples, 0.0f);
        api.Setup();
        // Configure leaves the flag clear, so tests start from a clean, fully pushed setup.
        api.ClearDirty();
    }

    DemoApi api;

private:
    std::unique_ptr<DynamicLibrary> m_library;
};

// --- Loading and exports -------------------------------------------------------

TEST(DemoLibrary, LoadsByFileNameAndExportsTheRequiredNamesOnly) {
    auto library = LoadDemo();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->path().filename(), kLibraryFile);
    // Every required name resolves, while the optional entry point stays absent from this back
    // end.
    for (const char* name : kRequiredEntryPoints) {
        EXPECT_NE(library->Symbol(name), nullptr) << name;
    }
    EXPECT_EQ(library->Symbol(kOptionalEntryPoint), nullptr);
    // Nothing of the implementation leaks out as a symbol.
    EXPECT_EQ(library->Symbol("_ZN6zembra9scopedemo9DemoScopeC1Ev"), nullptr);
}

// --- Instance map --------------------------------------------------------------

TEST(DemoInstanceMap, CallsWithoutADeviceAnswerNothingAndCloseReportsRemoval) {
    auto library = LoadDemo();
    ASSERT_NE(library, nullptr);
    DemoApi api;
    std::string missing;
    ASSERT_TRUE(api.Bind(*library, &missing)) << missing;

    // Before Open: no device, no crash, neutral answers.
    EXPECT_EQ(api.Close(), 0);
    api.SetChnNum(2);
    EXPECT_EQ(api.GetSamplesPerChn(), 0);
    EXPECT_EQ(api.GetCodes(0), nullptr);
    EXPECT_EQ(api.GetnBits(), 0);
    EXPECT_EQ(api.Initialize(nullptr), kScopeNotOpened);

    ASSERT_NE(api.Open(), nullptr);
    EXPECT_EQ(api.GetnBits(), 12);
    api.SetSamplesNum(123, 0.0f);
    EXPECT_EQ(api.GetSamplesPerChn(), 123);

    // A second Open replaces the device with a fresh one.
    ASSERT_NE(api.Open(), nullptr);
    EXPECT_EQ(api.GetSamplesPerChn(), 0);

    // Close answers 1 when it removed a device and 0 when there was none, and afterwards the
    // getters are neutral again.
    EXPECT_EQ(api.Close(), 1);
    EXPECT_EQ(api.Close(), 0);
    EXPECT_EQ(api.GetnBits(), 0);
}

TEST(DemoInstanceMap, AnotherProcessHasItsOwnDevice) {
    auto library = LoadDemo();
    ASSERT_NE(library, nullptr);
    DemoApi api;
    std::string missing;
    ASSERT_TRUE(api.Bind(*library, &missing)) << missing;
    ASSERT_NE(api.Open(), nullptr);
    api.SetSamplesNum(777, 0.0f);

    // The child exits with bit 1 set if it sees the parent's device before opening, and bit 2 if
    // its own Open fails or the new device is not fresh.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Same library image, different process key: no device until it opens one.
        int result = api.GetSamplesPerChn() == 0 ? 0 : 1;
        if (api.Open() == nullptr || api.GetSamplesPerChn() != 0) {
            result |= 2;
        }
        ::_exit(result);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The device is looked up by the low 16 bits of the process id, so a child whose id matches
    // ours in those bits would share the device, and the check is skipped.
    if ((static_cast<std::uint32_t>(child) & 0xFFFFu) == (static_cast<std::uint32_t>(::getpid()) & 0xFFFFu)) {
        GTEST_SKIP() << "the child's process key collides with ours";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child's Open and exit leave the parent's device and its 777 samples untouched.
    EXPECT_EQ(api.GetSamplesPerChn(), 777);
    EXPECT_EQ(api.Close(), 1);
}

// --- Tables and fixed properties -----------------------------------------------

TEST_F(DemoScopeTest, TablesAndFixedProperties) {
    const float vdiv[] = {0.005f, 0.01f, 0.02f, 0.05f, 0.1f, 0.2f, 0.5f, 1.0f, 2.0f, 5.0f};
    const float tdiv[] = {1e-5f, 2e-5f, 5e-5f, 1e-4f, 2e-4f, 5e-4f, 1e-3f, 2e-3f, 5e-3f, 0.01f, 0.02f};
    EXPECT_EQ(api.InitVDiv(0), 10);
    EXPECT_EQ(api.InitTDiv(0), 11);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(api.GetVDiv(i), vdiv[i]) << i;
    }
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(api.GetTDiv(i), tdiv[i]) << i;
    }
    // Any index outside the table, negative or past the end, reads the last entry: 5 V/div and 20
    // ms/div.
    for (int index : {10, 11, 1000, -1, std::numeric_limits<int>::min()}) {
        EXPECT_EQ(api.GetVDiv(index), 5.0f) << index;
        EXPECT_EQ(api.GetTDiv(index), 0.02f) << index;
    }
    EXPECT_EQ(api.GetnBits(), 12);
    EXPECT_EQ(api.GetSamplePeriod(), 5e-5f);
    EXPECT_EQ(api.MaxSampleRate(), 1e8f);
    // 40 V is 8 divisions of the largest volts/div entry, 5 V.
    EXPECT_EQ(api.MaxTriggerLevel(), 40.0f);
    EXPECT_EQ(api.MinTriggerLevel(), -40.0f);
    EXPECT_EQ(api.GetStartT(0), 0.0);
    EXPECT_EQ(api.Initialize(nullptr), kScopeOk);
    EXPECT_EQ(api.Start(0), kScopeOk);
    EXPECT_EQ(api.Stop(), kScopeOk);
}

// --- Settings ------------------------------------------------------------------

TEST_F(DemoScopeTest, SamplesPerChannelModesAndLimit) {
    struct Case {
        std::int32_t mode;
        float sweepTime;
        std::int32_t expected;
    };
    const Case cases[] = {
        {0, 0.1f, 2000},       {0, 0.05f, 1000},      {0, 0.8f, 16000}, {0, 1e30f, 16000}, {0, -1.0f, 0},
        {0, std::nanf(""), 0}, {1, 0.0f, 4000},       {1, 99.0f, 4000}, {500, 0.0f, 500},  {16000, 0.0f, 16000},
        {20000, 0.0f, 16000},  {100000, 0.0f, 16000}, {-5, 0.0f, 0},
    };
    for (const Case& c : cases) {
        // SetSamplesNum always answers the 16000-sample limit, whatever it keeps.
        EXPECT_EQ(api.SetSamplesNum(c.mode, c.sweepTime), 16000);
        // Mode 0 takes the sweep time over the 50 us sample period (0.1 s gives 2000), clamped to
        // 0..16000, with a negative or NaN sweep giving 0. Mode 1 is a fixed 4000, and any other
        // mode is the count itself, clamped the same way.
        EXPECT_EQ(api.GetSamplesPerChn(), c.expected) << "mode " << c.mode << " sweep " << c.sweepTime;
    }
}

TEST_F(DemoScopeTest, SettersKeepWhatTheGettersReport) {
    // SetDevice and SetClockSource echo their argument.
    EXPECT_EQ(api.SetDevice(7), 7);
    EXPECT_EQ(api.SetDevice(3), 3);
    EXPECT_EQ(api.SetClockSource(1), 1);
    EXPECT_EQ(api.SetChnNum(4), 4);

    struct TbCase {
        std::int32_t index;
        std::int32_t expected;
    };
    // A timebase index outside 0..10 falls back to 0 rather than clamping to the end of the table.
    for (const TbCase& c : {TbCase{3, 3}, TbCase{10, 10}, TbCase{11, 0}, TbCase{-1, 0}}) {
        api.SetTimebase(c.index, 1e-3f, 2);
        EXPECT_EQ(api.GetTimeBase(), c.expected) << c.index;
    }

    // Sensitivity is kept as a table index, whatever was passed.
    struct SensCase {
        std::int32_t given;
        std::int32_t kept;
    };
    // The index is reduced into 0..9 modulo 10: 12 gives 2, -1 gives 9, and 0x8005 (32773) gives
    // 3.
    for (const SensCase& c : {SensCase{4, 4}, SensCase{12, 2}, SensCase{-1, 9}, SensCase{0x8005, 3}}) {
        api.SetChannel(2, Inverse, AC, 5, 1, -0.25f, c.given);
        EXPECT_EQ(api.GetVoltsDiv(2), c.kept) << c.given;
    }
    EXPECT_EQ(api.GetAttitude(2), Inverse);
    EXPECT_EQ(api.GetCoupling(2), AC);
    EXPECT_EQ(api.GetOffset(2), -0.25f);
    EXPECT_EQ(api.GetChnEnabled(2), 1);

    // A channel beyond the count is ignored.
    api.SetChannel(4, Inverse, Gnd, 0, 1, 1.0f, 5);
    api.SetChnNum(5);
    EXPECT_EQ(api.GetChnEnabled(4), 0);
    EXPECT_EQ(api.GetCoupling(4), 0);

    EXPECT_EQ(api.IsDirty(), 1);
    api.ClearDirty();
    EXPECT_EQ(api.IsDirty(), 0);
    api.SetDirty();
    EXPECT_EQ(api.IsDirty(), 1);
}

TEST_F(DemoScopeTest, PerChannelGettersAnswerNothingOutsideTheChannelCount) {
    // Give channels 0..3 state and a record, then shrink the count to 2.
    api.SetChnNum(4);
    for (int chn = 0; chn < 4; ++chn) {
        api.SetChannel(chn, Inverse, AC, chn, 1, 0.5f, 9);
    }
    api.SetSamplesNum(100, 0.0f);
    ASSERT_EQ(api.Start(0), 0);
    ASSERT_EQ(api.Status(), kStatusFinished);
    ASSERT_NE(api.GetCodes(3), nullptr);
    // Lowering the count hides channels 2 and 3 along with the records they already hold.
    api.SetChnNum(2);

    // Negative and huge indices must be rejected as well as those just past the count.
    for (std::int32_t chn : {2, 3, 255, 256, 100000, -1, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(chn);
        EXPECT_EQ(api.GetnPoints(chn), 0);
        EXPECT_EQ(api.GetCodes(chn), nullptr);
        EXPECT_EQ(api.GetVolts(chn), nullptr);
        EXPECT_EQ(api.GetChnEnabled(chn), 0);
        EXPECT_EQ(api.GetAttitude(chn), 0);
        EXPECT_EQ(api.GetCoupling(chn), 0);
        EXPECT_EQ(api.GetVoltsDiv(chn), 0);
        EXPECT_EQ(api.GetOffset(chn), 0.0f);
        EXPECT_EQ(api.GetVoltsMantissa(chn), 0);
        EXPECT_EQ(api.GetVoltsExponent(chn), 0);
    }
    EXPECT_EQ(api.GetnPoints(1), 100);

    // A count above the records held never reaches past them.
    EXPECT_EQ(api.SetChnNum(300), 300);
    api.SetChannel(299, Normal, DC, 0, 1, 0.0f, 7);
    // Channel 255 has not been set yet, so it reads as disabled until the SetChannel below.
    EXPECT_EQ(api.GetChnEnabled(299), 0);
    EXPECT_EQ(api.GetChnEnabled(255), 0);
    api.SetChannel(255, Normal, DC, 0, 1, 0.0f, 7);
    EXPECT_EQ(api.GetChnEnabled(255), 1);
    // Stop first, because a Start while running keeps the old setup; the restart then records
    // channel 255 too.
    api.Stop();
    EXPECT_EQ(api.Start(0), 0);
    EXPECT_EQ(api.Status(), kStatusFinished);
    EXPECT_EQ(api.GetnPoints(255), 100);
}

// --- Mantissa and exponent ------------------------------------------------------

TEST(DecimalSplit, FourDigitsOfTheValueAsHeld) {
    struct Case {
        double value;
        std::int32_t mantissa;
        std::int32_t exponent;
    };
    // Four significant digits of the value exactly as stored, truncated: 5e-5f lies just below
    // 5e-5 and gives 4999 x 10^-8, while 0.001f lies just above and gives 1000. Zero, negative,
    // NaN and infinite values split to 0 and 0.
    const Case cases[] = {
        {5e-5f, 4999, -8},     {1e-5f, 9999, -9},    {0.001f, 1000, -6},
        {0.001, 1000, -6},     {8.0, 8000, -3},      {40.0, 4000, -2},
        {16.0, 1600, -2},      {1000.0, 1000, 0},    {9999.9, 9999, 0},
        {12345678.0, 1234, 4}, {0.04f, 3999, -5},    {0.0, 0, 0},
        {-1.0, 0, 0},          {std::nan(""), 0, 0}, {std::numeric_limits<double>::infinity(), 0, 0},
    };
    for (const Case& c : cases) {
        const DecimalSplit split = SplitDecimal(c.value);
        EXPECT_EQ(split.mantissa, c.mantissa) << c.value;
        EXPECT_EQ(split.exponent, c.exponent) << c.value;
    }
}

TEST_F(DemoScopeTest, FullScaleAndSamplePeriodAsMantissaAndExponent) {
    // The time split is that of the fixed sample period, 5e-5f.
    EXPECT_EQ(api.GetTimeMantissa(), 4999);
    EXPECT_EQ(api.GetTimeExponent(), -8);

    // 8 divisions x volts/div, each as the single the table holds.
    const std::int32_t expected[10][2] = {{3999, -5}, {7999, -5}, {1599, -4}, {4000, -4}, {8000, -4},
                                          {1600, -3}, {4000, -3}, {8000, -3}, {1600, -2}, {4000, -2}};
    api.SetChnNum(1);
    for (int s = 0; s < 10; ++s) {
        api.SetChannel(0, Normal, DC, 0, 1, 0.0f, s);
        EXPECT_EQ(api.GetVoltsMantissa(0), expected[s][0]) << s;
        EXPECT_EQ(api.GetVoltsExponent(0), expected[s][1]) << s;
    }
}

// --- Records --------------------------------------------------------------------

TEST_F(DemoScopeTest, AutoModeRecordsFollowTheSignalsOnEachChannelsScale) {
    Configure(k1VoltPerDiv);
    ASSERT_EQ(api.Start(0), 0);
    ASSERT_EQ(api.Status(), kStatusFinished);

    struct Expect {
        std::int32_t chn;
        bool signalA;
        int limit;
    };
    // At 1 V/div one code is 8 / 2048 = 1/256 V, so signal a's 2 V peak is 512 codes and signal
    // b's 3 V peak is 768.
    for (const Expect& e : {Expect{0, true, 512}, Expect{1, false, 768}}) {
        SCOPED_TRACE(e.chn);
        ASSERT_EQ(api.GetnPoints(e.chn), 4000);
        const std::int16_t* codes = api.GetCodes(e.chn);
        ASSERT_NE(codes, nullptr);
        int lo = 0;
        int hi = 0;
        for (int j = 0; j < 4000; ++j) {
            lo = std::min<int>(lo, codes[j]);
            hi = std::max<int>(hi, codes[j]);
        }
        EXPECT_GE(lo, -e.limit);
        EXPECT_LE(hi, e.limit);
        // The record spans (nearly) the whole signal.
        EXPECT_LT(lo, -e.limit * 9 / 10);
        EXPECT_GT(hi, e.limit * 9 / 10);
        // The record must be an unbroken rotation of its channel's reference signal on the 8 V
        // full scale.
        EXPECT_GE(PhaseOf(codes, 4000, RefCodes(e.signalA, 8.0)), 0);

        // Volts are the codes on the channel's scale: 1/256 V per code at 1 V/div.
        std::vector<std::int16_t> copy(codes, codes + 4000);
        const float* volts = api.GetVolts(e.chn);
        ASSERT_NE(volts, nullptr);
        for (int j = 0; j < 4000; ++j) {
            ASSERT_EQ(volts[j], static_cast<float>(copy[static_cast<std::size_t>(j)]) / 256.0f) << j;
        }
    }
    // The volts kept with the record follow a volts/div changed after it: the
    // same codes on the new scale (2 V/div: 1/128 V per code).
    const std::vector<std::int16_t> codes(api.GetCodes(0), api.GetCodes(0) + 4000);
    // Only the volts/div changes; no new record is taken, so the reconversion must use the kept
    // codes at the new step.
    api.SetChannel(0, Normal, DC, 0, 1, 0.0f, 8);
    const float* volts = api.GetVolts(0);
    ASSERT_NE(volts, nullptr);
    for (int j = 0; j < 4000; ++j) {
        ASSERT_EQ(volts[j], static_cast<float>(codes[static_cast<std::size_t>(j)]) / 128.0f) << j;
    }
}

// A record's volts converted again on a new scale come from that record's
// codes, whether or not its codes were asked for before.
TEST_F(DemoScopeTest, VoltsOnANewScaleComeFromTheRecordsOwnCodes) {
    // Each pass takes a new record at 1 V/div, switches to 2 V/div, and asks for volts before
    // codes, so the volts come from codes that have not yet been read out.
    Configure(k1VoltPerDiv);
    ASSERT_EQ(api.Start(0), 0);
    for (int record = 0; record < 3; ++record) {
        SCOPED_TRACE(record);
        api.SetChannel(0, Normal, DC, 0, 1, 0.0f, 7); // 1 V/div: 1/256 V per code
        ASSERT_EQ(api.Status(), kStatusFinished);
        api.SetChannel(0, Normal, DC, 0, 1, 0.0f, 8); // 2 V/div: 1/128 V per code
        const float* volts = api.GetVolts(0);
        ASSERT_NE(volts, nullptr);
        const std::vector<float> converted(volts, volts + 4000);
        const std::int16_t* codes = api.GetCodes(0);
        ASSERT_NE(codes, nullptr);
        // The codes still follow the reference at 8 V full scale: the record was taken at 1 V/div,
        // even though the channel now reads 2 V/div.
        EXPECT_GE(PhaseOf(codes, 4000, RefCodes(true, 8.0)), 0) << "the record's codes, on its own 1 V/div scale";
        for (int j = 0; j < 4000; ++j) {
            ASSERT_EQ(converted[static_cast<std::size_t>(j)], static_cast<float>(codes[j]) / 128.0f) << j;
        }
    }
}

TEST_F(DemoScopeTest, SmallestStepSaturatesAtTheConverterLimits) {
    Configure(k5mVoltPerDiv);
    ASSERT_EQ(api.Start(0), 0);
    ASSERT_EQ(api.Status(), kStatusFinished);
    const std::int16_t* codes = api.GetCodes(0);
    ASSERT_NE(codes, nullptr);
    // At 5 mV/div the full scale is 0.04 V, so signal a (up to 2 V) saturates over much of the
    // record.
    const int phase = PhaseOf(codes, 4000, RefCodes(true, 0.04));
    ASSERT_GE(phase, 0);
    int atTop = 0;
    int atBottom = 0;
    for (int j = 0; j < 4000; ++j) {
        const double a = RefA((j + phase) % 360);
        ASSERT_GE(codes[j], -2048);
        ASSERT_LE(codes[j], 2047);
        // The 0.0401 V threshold stays clear of samples whose reference sits right at the clamp,
        // where the rounding may go either way.
        if (a > 0.0401) {
            ASSERT_EQ(codes[j], 2047) << j;
            ++atTop;
        } else if (a < -0.0401) {
            ASSERT_EQ(codes[j], -2048) << j;
            ++atBottom;
        }
    }
    EXPECT_GT(atTop, 100);
    EXPECT_GT(atBottom, 100);
    const float* volts = api.GetVolts(0);
    ASSERT_NE(volts, nullptr);
    // The saturated volts are the clamp codes times the step: 2047 x 0.04 / 2048 at the top, and
    // -2048 steps, which is exactly -0.04 V, at the bottom.
    EXPECT_FLOAT_EQ(*std::max_element(volts, volts + 4000), 2047.0f * 0.04f / 2048.0f);
    EXPECT_FLOAT_EQ(*std::min_element(volts, volts + 4000), -0.04f);
}

TEST_F(DemoScopeTest, NormalModeEdgesStartEveryChannelAtTheCrossing) {
    struct Case {
        std::int32_t type;
        std::int32_t trigChannel;
        float level;
        int phase;
    };
    // A[0] = 0 < A[1]; B = 3 cos(x) passes 1 V going down between 70 and 72
    // degrees (entries 35, 36) and going up between 288 and 290 (144, 145).
    const Case cases[] = {
        {TriggerPosEdge, 0, 0.0f, 1},
        {TriggerNegEdge, 1, 1.0f, 36},
        {TriggerPosEdge, 1, 1.0f, 145},
    };
    const auto refA = RefCodes(true, 8.0);
    const auto refB = RefCodes(false, 8.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " channel " << c.trigChannel);
        api.Stop();
        Configure(k1VoltPerDiv, NormalTrigger, c.type, c.trigChannel, c.level);
        ASSERT_EQ(api.Start(0), 0);
        // Each poll in normal mode finds the same crossing again, and every channel starts there,
        // not only the trigger channel.
        for (int poll = 0; poll < 3; ++poll) {
            ASSERT_EQ(api.Status(), kStatusFinished);
            const std::int16_t* a = api.GetCodes(0);
            const std::int16_t* b = api.GetCodes(1);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            EXPECT_NEAR(a[0], refA[static_cast<std::size_t>(c.phase)], 1);
            EXPECT_NEAR(b[0], refB[static_cast<std::size_t>(c.phase)], 1);
            // Compared modulo 180 because PhaseOf returns the smallest rotation, and both signals
            // repeat every 180 entries.
            EXPECT_EQ(PhaseOf(a, 4000, refA) % 180, c.phase % 180);
            EXPECT_EQ(PhaseOf(b, 4000, refB) % 180, c.phase % 180);
        }
    }
}

TEST_F(DemoScopeTest, NormalModeLevelTypesStartWhereTheTriggerSignalMeetsTheLevel) {
    struct Case {
        std::int32_t type;
        std::int32_t trigChannel;
        float level;
    };
    const Case cases[] = {
        {TriggerAboveLevel, 0, 1.5f},
        {TriggerBelowLevel, 1, -2.9f},
        {TriggerAboveLevel, 1, 2.95f},
    };
    const auto refA = RefCodes(true, 8.0);
    const auto refB = RefCodes(false, 8.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " channel " << c.trigChannel);
        api.Stop();
        Configure(k1VoltPerDiv, NormalTrigger, c.type, c.trigChannel, c.level);
        ASSERT_EQ(api.Start(0), 0);
        for (int poll = 0; poll < 5; ++poll) {
            ASSERT_EQ(api.Status(), kStatusFinished);
            // Each channel draws its own phase; at each, the trigger signal meets the level.
            for (std::int32_t chn : {0, 1}) {
                // For level triggers the phase is not fixed, so the test recovers each channel's
                // phase and checks the trigger signal's reference value there.
                const int phase = PhaseOf(api.GetCodes(chn), 4000, chn == 0 ? refA : refB);
                ASSERT_GE(phase, 0);
                const double s = c.trigChannel == 0 ? RefA(phase) : RefB(phase);
                if (c.type == TriggerAboveLevel) {
                    // Signal b only reaches above 2.95 V within a few entries of 0 degrees, so
                    // that case needs the phase to land in that narrow window.
                    EXPECT_GE(s, c.level - 1e-6) << chn;
                } else {
                    EXPECT_LE(s, c.level + 1e-6) << chn;
                }
            }
        }
    }
}

TEST_F(DemoScopeTest, NormalModeWithoutATriggerGivesNoRecord) {
    struct Case {
        std::int32_t type;
        std::int32_t trigChannel;
        float level;
    };
    // Every case here has a trigger that never comes: range and hysteresis types, TriggerNone,
    // levels past the signal's peak (b peaks at 3 V, a at 2 V), the external input, and channels
    // outside the count of 2.
    const Case cases[] = {
        {TriggerInsideRange, 0, 0.0f}, {TriggerOutsideRange, 0, 0.0f},
        {TriggerPosHys, 0, 0.0f},      {TriggerNegHys, 1, 0.0f},
        {TriggerNone, 0, 0.0f},        {TriggerPosEdge, 1, 3.5f},
        {TriggerNegEdge, 1, 3.5f},     {TriggerAboveLevel, 0, 2.5f},
        {TriggerBelowLevel, 1, -3.5f}, {TriggerPosEdge, kExternalTriggerChannel, 0.0f},
        {TriggerPosEdge, 3, 0.0f},     {TriggerPosEdge, -1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " channel " << c.trigChannel << " level " << c.level);
        // A record from an automatic poll first, so a stale one would show.
        api.Stop();
        Configure(k1VoltPerDiv, AutoTigger, c.type, c.trigChannel, c.level);
        ASSERT_EQ(api.Start(0), 0);
        ASSERT_EQ(api.Status(), kStatusFinished);
        ASSERT_EQ(api.GetnPoints(1), 4000);

        // Only the mode changes, with no restart; the next poll must replace the automatic record
        // with nothing rather than keep it.
        api.SetTrigger(NormalTrigger, c.type, c.trigChannel, 0.0f, c.level, 0.0f, PostTrigger);
        for (int poll = 0; poll < 3; ++poll) {
            EXPECT_EQ(api.Status(), kStatusNoTrigger);
        }
        for (std::int32_t chn : {0, 1}) {
            EXPECT_EQ(api.GetnPoints(chn), 0) << chn;
            EXPECT_EQ(api.GetCodes(chn), nullptr) << chn;
            EXPECT_EQ(api.GetVolts(chn), nullptr) << chn;
        }
    }
}

TEST_F(DemoScopeTest, AutoAndNoneModesRecordWhateverTheSource) {
    for (std::int32_t mode : {AutoTigger, NoneTrigger}) {
        for (std::int32_t source : {0, 1, kExternalTriggerChannel}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " source " << source);
            api.Stop();
            // Type, source and a 100 V level never reached make no difference: auto and none modes
            // record on every poll.
            Configure(k1VoltPerDiv, mode, TriggerInsideRange, source, 100.0f);
            ASSERT_EQ(api.Start(0), 0);
            EXPECT_EQ(api.Status(), kStatusFinished);
            EXPECT_EQ(api.GetnPoints(0), 4000);
            EXPECT_EQ(api.GetnPoints(1), 4000);
        }
    }
}

TEST_F(DemoScopeTest, PhasesFollowTheUnseededGeneratorAndRepeatAfterReload) {
    // The phases of the first polls after a fresh load, found from the records.
    auto firstPhases = [this] {
        Configure(k1VoltPerDiv);
        EXPECT_EQ(api.Start(0), 0);
        std::vector<int> phases;
        for (int poll = 0; poll < 4; ++poll) {
            EXPECT_EQ(api.Status(), kStatusFinished);
            phases.push_back(PhaseOf(api.GetCodes(0), 4000, RefCodes(true, 8.0)));
            phases.push_back(PhaseOf(api.GetCodes(1), 4000, RefCodes(false, 8.0)));
        }
        return phases;
    };
    // Reloading the library by hand is expected to restart its generator at seed 1, so both runs
    // draw the same phases.
    TearDown();
    SetUp();
    const std::vector<int> first = firstPhases();
    TearDown();
    SetUp();
    const std::vector<int> second = firstPhases();
    EXPECT_EQ(first, second);

    RefRandom random;
    std::vector<int> expected;
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Draws are taken one per channel per poll, channel 0 before channel 1; a draw modulo 360
        // is the table phase, and the further modulo 180 matches the smallest rotation PhaseOf
        // reports.
        expected.push_back(random.Next() % 360 % 180);
    }
    EXPECT_EQ(first, expected);
}

// --- Trigger settings -----------------------------------------------------------

TEST_F(DemoScopeTest, TriggerLevelsConvertOnTheTriggerChannelsScale) {
    Configure(k1VoltPerDiv);
    api.SetChannel(1, Normal, DC, 1, 1, 0.0f, 9); // 5 V/div: 40/2048 V per code

    struct Case {
        std::int32_t channel;
        float hi;
        float lo;
        float expectHi;
        float expectLo;
    };
    // A level becomes a code on the trigger channel's scale and reads back as that code times the
    // step: 100 V clamps to 2047/256 V, 0.003 V is under one 1/256 V step and truncates to 0, and
    // 10 V at 5 V/div is 512 codes of 40/2048 V.
    const Case cases[] = {
        {0, 1.0f, -0.5f, 1.0f, -0.5f},
        {0, 100.0f, -100.0f, 2047.0f / 256.0f, -8.0f}, // beyond full scale: the converter's limits
        {0, 0.003f, -0.003f, 0.0f, 0.0f},              // below one code: toward zero
        {1, 10.0f, -10.0f, 512.0f * 40.0f / 2048.0f, -10.0f},
        {kExternalTriggerChannel, 1.0f, -1.0f, 0.0f, 0.0f}, // not a channel (count 2)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        api.SetTrigger(NormalTrigger, TriggerPosEdge, c.channel, 0.0f, c.hi, c.lo, AboutTrigger);
        EXPECT_EQ(api.GetTrigLevelHi(), c.expectHi);
        EXPECT_EQ(api.GetTrigLevelLo(), c.expectLo);
        EXPECT_EQ(api.GetTrigMode(), NormalTrigger);
        EXPECT_EQ(api.GetTrigType(), TriggerPosEdge);
        EXPECT_EQ(api.GetTrigChn(), c.channel);
    }

    // The external input with a third channel: the stored codes are cleared.
    api.SetChnNum(3);
    api.SetTrigger(NormalTrigger, TriggerPosEdge, kExternalTriggerChannel, 0.0f, 1.0f, -1.0f, PostTrigger);
    EXPECT_EQ(api.GetTrigLevelHi(), 0.0f);
    EXPECT_EQ(api.GetTrigLevelLo(), 0.0f);
}

TEST_F(DemoScopeTest, TriggerDelayInSamplesCountsActiveChannels) {
    api.SetChnNum(4);
    api.SetChannel(0, Normal, DC, 0, 1, 0.0f, 7);
    struct Case {
        std::int32_t trigChannel;
        float delay;
        std::int32_t active;
        std::int32_t samples;
    };
    // Samples are delay / 50 us times the active channel count: 1 ms with 2 active channels is 20
    // x 2 = 40. The result saturates to the int16 range (10 s would be 400000) and NaN gives 0.
    // The active count in each case is channel 0 plus the trigger source whenever that is another
    // channel within the count.
    const Case cases[] = {
        {0, 0.001f, 1, 20},   {1, 0.001f, 2, 40},     {3, 5e-5f, 2, 2},   {1, -0.001f, 2, -40},     {1, 0.0f, 2, 0},
        {1, 10.0f, 2, 32767}, {1, -10.0f, 2, -32768}, {7, 0.001f, 1, 20}, {1, std::nanf(""), 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.trigChannel << " delay " << c.delay);
        EXPECT_EQ(api.SetTrigger(AutoTigger, TriggerPosEdge, c.trigChannel, c.delay, 0.0f, 0.0f, PostTrigger),
                  c.samples);
        EXPECT_EQ(api.GetActiveChnNum(), c.active);
        EXPECT_EQ(api.GetChnEnabled(c.trigChannel), c.trigChannel < 4 ? 1 : 0);
    }
    // Channel 2 is never a source or set, so it stays disabled throughout.
    EXPECT_EQ(api.GetChnEnabled(2), 0);
}

// --- Buffers --------------------------------------------------------------------

TEST_F(DemoScopeTest, BuffersBelongToTheDeviceAndFollowStartAndEnable) {
    Configure(k1VoltPerDiv, AutoTigger, TriggerPosEdge, 0, 0.0f, 100);
    ASSERT_EQ(api.Start(0), 0);
    ASSERT_EQ(api.Status(), kStatusFinished);

    // Repeated reads reuse the channel's buffers.
    float* volts = api.GetVolts(0);
    ASSERT_NE(volts, nullptr);
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(api.GetVolts(0), volts);
    }
    EXPECT_EQ(api.GetCodes(0), api.GetCodes(0));

    // Start while running changes nothing: the buffers keep their size.
    api.SetSamplesNum(16000, 0.0f);
    ASSERT_EQ(api.Start(0), 0);
    ASSERT_EQ(api.Status(), kStatusFinished);
    EXPECT_EQ(api.GetnPoints(0), 100);

    // After a restart the record and both buffers grow to the new count.
    api.Stop();
    ASSERT_EQ(api.Start(0), 0);
    ASSERT_EQ(api.Status(), kStatusFinished);
    ASSERT_EQ(api.GetnPoints(0), 16000);
    const std::int16_t* codes = api.GetCodes(0);
    ASSERT_NE(codes, nullptr);
    const std::vector<std::int16_t> copy(codes, codes + 16000);
    volts = api.GetVolts(0);
    ASSERT_NE(volts, nullptr);
    for (int j = 0; j < 16000; ++j) {
        ASSERT_EQ(volts[j], static_cast<float>(copy[static_cast<std::size_t>(j)]) / 256.0f) << j;
    }

    // Disabling frees the channel; enabling again gives samples only after the next Start.
    api.SetChannel(1, Normal, DC, 1, 0, 0.0f, 7);
    EXPECT_EQ(api.GetnPoints(1), 0);
    EXPECT_EQ(api.GetCodes(1), nullptr);
    EXPECT_EQ(api.GetVolts(1), nullptr);
    // Re-enabling a channel gives no samples from polls alone; it needs a fresh Start.
    api.SetChannel(1, Normal, DC, 1, 1, 0.0f, 7);
    ASSERT_EQ(api.Status(), kStatusFinished);
    EXPECT_EQ(api.GetnPoints(1), 0);
    EXPECT_EQ(api.GetCodes(1), nullptr);
    api.Stop();
    ASSERT_EQ(api.Start(0), 0);
    ASSERT_EQ(api.Status(), kStatusFinished);
    EXPECT_EQ(api.GetnPoints(1), 16000);

    // No samples per channel: Start and Status work, nothing is held.
    api.Stop();
    // -1 clamps to 0 samples per channel, and with that Start and Status still succeed but hold no
    // buffers.
    api.SetSamplesNum(-1, 0.0f);
    ASSERT_EQ(api.Start(0), 0);
    EXPECT_EQ(api.Status(), kStatusFinished);
    EXPECT_EQ(api.GetnPoints(0), 0);
    EXPECT_EQ(api.GetCodes(0), nullptr);
    EXPECT_EQ(api.GetVolts(0), nullptr);
}

// --- Window ---------------------------------------------------------------------

TEST_F(DemoScopeTest, KeepsOnlyALiveWindowAndNeverSendsTheErrorMessage) {
    namespace platform = zembra::platform;
    const platform::MessageId errorMessage = platform::RegisterWindowMessage(kDriverErrorMessageName);
    ASSERT_GE(errorMessage, platform::kFirstRegisteredMessage);
    int received = 0;
    const platform::WindowHandle window = platform::CreateWindow([&](const platform::Message& m) -> std::intptr_t {
        received += m.id == errorMessage ? 1 : 0;
        return 0;
    });
    ASSERT_NE(window, 0u);

    // An address that is not a live window is refused, and SetHwnd answers 0 instead of storing
    // it.
    EXPECT_EQ(api.SetHwnd(window + 1000), 0u);
    EXPECT_EQ(api.SetHwnd(window), window);
    // Normal mode with no trigger type on the external input never triggers, yet it still posts no
    // driver error.
    Configure(k1VoltPerDiv, NormalTrigger, TriggerNone, kExternalTriggerChannel, 0.0f);
    api.Initialize(nullptr);
    api.Start(1);
    api.Status();
    api.Stop();
    // The window's messages are pumped before counting, so an error message posted during these
    // calls would have been delivered and counted.
    platform::PumpMessages();
    EXPECT_EQ(received, 0);

    platform::DestroyWindow(window);
    // Once the window is destroyed, the same handle is refused as well.
    EXPECT_EQ(api.SetHwnd(window), 0u);
}

} // namespace
