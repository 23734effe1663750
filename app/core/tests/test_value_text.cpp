// Tests of value text: unit parsing, unit and per-division formatting,
// engineering prefixes both ways, and the two panel value tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "zembra/core/value_text.h"
#include "zembra/testsupport/decimal_separator.h"

namespace zembra::core {
namespace {

using testsupport::ForceDecimalSeparator;

// Every test runs with '.' as the decimal separator unless it says otherwise.
class ValueTextTest : public ::testing::Test {
protected:
    void SetUp() override { ForceDecimalSeparator('.'); }
    void TearDown() override { ForceDecimalSeparator(0); }
};

struct ParseCase {
    const char* text;
    bool ok;
    float expected; // value written on success
};

TEST_F(ValueTextTest, ParseValueWithUnitReadsNumbersAndUnitWords) {
    const ParseCase cases[] = {
        {"  1.5 ms  ", true, 0.0015f},
        {"12", true, 12.0f},
        {"3k", true, 3000.0f},
        {"2 kV", true, 2000.0f},
        {"5 kHz", true, 5000.0f},
        {"5KHZ", true, 5000.0f},
        {"2 MS", true, 0.002f}, // the millisecond row, not seconds
        {"1 MHz", true, 1e6f},  // not taken by "Hz"
        {"3 GHz", true, 3e9f},
        {"100 Hz", true, 100.0f},
        {"10 ns", true, 1e-8f},
        {"4 \xC2\xB5s", true, 4e-6f},
        {"4 us", true, 4e-6f},
        {"2 s", true, 2.0f},
        {"3 nV", true, 3e-9f},
        {"7 \xC2\xB5V", true, 7e-6f},
        {"7 uV", true, 7e-6f},
        {"250 mV", true, 0.25f},
        {"2 MV", true, 0.002f}, // case is ignored: always millivolts
        {"1.5 V", true, 1.5f},
        {"-2.00 mV", true, -0.002f},
        {"1e-3 V", true, 0.001f},
        {"Hz", false, 0.0f}, // empty number
        {"", false, 0.0f},
        {"abc", false, 0.0f},
        {"5 kHz x", false, 0.0f},  // a unit only counts at the very end
        {"1,5 V", false, 0.0f},    // not the decimal separator in force
        {"1e39", false, 0.0f},     // beyond the single range
        {"1e36 kHz", false, 0.0f}, // in range, but not after the factor
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        float value = -123.0f;
        EXPECT_EQ(ParseValueWithUnit(c.text, value), c.ok);
        if (c.ok) {
            EXPECT_FLOAT_EQ(value, c.expected);
        } else {
            EXPECT_EQ(value, -123.0f) << "a failed parse must leave the output alone";
        }
    }
}

TEST_F(ValueTextTest, ParseValueWithUnitFollowsTheLocaleSeparator) {
    ForceDecimalSeparator(',');
    float value = 0.0f;
    ASSERT_TRUE(ParseValueWithUnit("1,5 ms", value));
    EXPECT_FLOAT_EQ(value, 0.0015f);
    value = 7.0f;
    EXPECT_FALSE(ParseValueWithUnit("1.5 ms", value));
    EXPECT_EQ(value, 7.0f);
}

struct FormatCase {
    const char* category;
    float value;
    const char* expected;
};

TEST_F(ValueTextTest, FormatValueWithUnitScalesByMagnitudeAndKeepsTheSign) {
    const FormatCase cases[] = {
        {"FREQ", 1500.0f, "1.50 kHz"},
        {"TIME", 0.0005f, "500.00 us"},
        {"VOLT", 0.0f, "0 V"},
        {"TIME", 2.0f, "2.00 s"},
        {"VOLT", -0.25f, "-250.00 mV"}, // as 0.25 reads, with its sign
        {"VOLT", 0.25f, "250.00 mV"},
        {"VOLT", -2.5f, "-2.50 V"},
        {"VOLT", -0.002f, "-2.00 mV"}, // negative values are scaled too
        {"TIME", -0.0005f, "-500.00 us"},
        {"FREQ", -1500.0f, "-1.50 kHz"},
        {"FREQ", 1000.0f, "1000.00 Hz"}, // only above 1000 moves up
        {"TIME", 1.0f, "1.00 s"},
        {"OTHER", 5.0f, "5.00  "}, // unit 1 is one blank
        {"", 1.5e6f, "1.50 M"},
        {"FREQ", 2.5e9f, "2.50 GHz"},
        {"FREQ", 5e12f, "5000.00 GHz"}, // no fifth unit
        {"TIME", 1e-12f, "0.00 ns"},    // three steps at most
        {"VOLT", 3e-8f, "30.00 nV"},
        {"FREQ", 0.0f, "0 Hz"},
        {"TIME", 0.0f, "0 s"},
        {" vo lt ", 0.002f, "2.00 mV"}, // category: blanks removed, case ignored
        {"time", 0.02f, "20.00 ms"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::string(c.category) + " " + std::to_string(c.value));
        EXPECT_EQ(FormatValueWithUnit(c.value, c.category), c.expected);
    }
}

TEST_F(ValueTextTest, FormatValuePerDivUsesPerDivisionUnits) {
    const FormatCase cases[] = {
        {"VOLT", 0.002f, "2.00 mV/div"},    {"VOLT", 5.0f, "5.00 V/div"},   {"VOLT", -0.005f, "-5.00 mV/div"},
        {"TIME", 0.0005f, "500.00 us/div"}, {"TIME", 5e-9f, "5.00 ns/div"}, {"TIME", 0.0f, "0 s/div"},
        {"FREQ", 1500.0f, "1.50 kHz"}, // frequency and others have no per-division units
        {"OTHER", 2000.0f, "2.00 k"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::string(c.category) + " " + std::to_string(c.value));
        EXPECT_EQ(FormatValuePerDiv(c.value, c.category), c.expected);
    }
}

TEST_F(ValueTextTest, FormattedValuesReadBackAsTheSameValue) {
    // A box that shows its own text and applies it back (the channel offset
    // after a V/div change) must not lose the value, whatever its sign.
    const float values[] = {-0.002f, 0.002f, -0.25f, 0.0123f, -5e-7f, 3.3f, -47.5f};
    for (const char* category : {"VOLT", "TIME"}) {
        for (float v : values) {
            SCOPED_TRACE(std::string(category) + " " + std::to_string(v));
            float back = 0.0f;
            ASSERT_TRUE(ParseValueWithUnit(FormatValueWithUnit(v, category), back));
            EXPECT_NEAR(back, v, std::fabs(v) * 0.005f);
        }
    }
}

TEST_F(ValueTextTest, FormatValueWithUnitOfNonFiniteGivesTheBareUnit) {
    EXPECT_EQ(FormatValueWithUnit(std::numeric_limits<float>::quiet_NaN(), "VOLT"), "V");
    EXPECT_EQ(FormatValuePerDiv(std::numeric_limits<float>::infinity(), "TIME"), "s/div");
    float value = 1.0f;
    EXPECT_FALSE(ParseValueWithUnit(FormatValueWithUnit(std::numeric_limits<float>::infinity(), "VOLT"), value));
}

TEST_F(ValueTextTest, FormatValueWithUnitWritesTheLocaleSeparator) {
    ForceDecimalSeparator(',');
    EXPECT_EQ(FormatValueWithUnit(1500.0f, "FREQ"), "1,50 kHz");
    EXPECT_EQ(FormatValuePerDiv(-0.002f, "VOLT"), "-2,00 mV/div");
}

struct EngineeringCase {
    float value;
    const char* expected;
};

TEST_F(ValueTextTest, FormatEngineeringPicksMantissaAndPrefix) {
    const EngineeringCase cases[] = {
        {1500.0f, "1.5 k"},
        {0.0005f, "500.0 u"},
        {0.05f, "50.0 m"},
        {1.0f, "1.0 "},
        {999.96f, "1.0 k"}, // the carry reaches the next prefix
        {9.96f, "10.0 "},   // the carry stays within the prefix
        {-0.002f, "-2.0 m"},
        {0.5f, "500.0 m"},
        {0.0f, "0 "},
        {1000.0f, "1.0 k"},
        {0.001f, "1.0 m"},
        {1e-4f, "100.0 u"},
        {0.09996f, "100.0 m"},
        {2.2e9f, "2.2 G"},
        {4.7e6f, "4.7 M"},
        {3.3e-9f, "3.3 n"},
        {1e-12f, "1.0 p"},
        {1e-15f, "1.0 f"},
        {9.9e11f, "990.0 G"},
        {-12.0f, "-12.0 "},
        // Outside the prefix letters the engineering exponent is written.
        {1e-17f, "10.0E-18 "},
        {-3e-16f, "-300.0E-18 "},
        {1e12f, "1.0E+12 "},
        {5e12f, "5.0E+12 "},
        {3e20f, "300.0E+18 "},
    };
    for (const EngineeringCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FormatEngineering(c.value), c.expected);
    }
}

TEST_F(ValueTextTest, FormatEngineeringReadsBackThroughParseSiNumber) {
    const float values[] = {1500.0f, -0.002f, 2.5e-7f, 1e-17f, -3e-16f, 5e12f, 7.5e25f, 3.3e-9f};
    for (float v : values) {
        SCOPED_TRACE(v);
        const float back = ParseSiNumber(FormatEngineering(v));
        EXPECT_NEAR(back, v, std::fabs(v) * 0.04f);
    }
}

TEST_F(ValueTextTest, FormatEngineeringOfNonFiniteDoesNotFail) {
    EXPECT_EQ(FormatEngineering(std::numeric_limits<float>::infinity()), "Inf ");
    EXPECT_EQ(FormatEngineering(-std::numeric_limits<float>::infinity()), "-Inf ");
    EXPECT_EQ(FormatEngineering(std::numeric_limits<float>::quiet_NaN()), "NaN ");
}

struct SiCase {
    const char* text;
    float expected;
};

TEST_F(ValueTextTest, ParseSiNumberAppliesTheFirstPrefixLetter) {
    const SiCase cases[] = {
        {"2.5m", 0.0025f},   {"10 \xC2\xB5V", 0.00001f},
        {"1e-3", 0.001f},   // the e is no prefix
        {"5 Gain", 5e9f},   // the first prefix letter, wherever it stands
        {"3 uV", 3.0f},     // u is no prefix
        {"3 units", 3e-9f}, // its n
        {"100 pF", 1e-10f},  {"\xC2\xB5", 0.0f},
        {"", 0.0f},          {"volts", 0.0f},
        {"4f", 4e-15f},      {"2k", 2000.0f},
        {"2K", 2.0f}, // case matters
        {"7M", 7e6f},        {" - 1.5 mV", -0.0015f},
        {"&H10k", 16000.0f},
    };
    for (const SiCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FLOAT_EQ(ParseSiNumber(c.text), c.expected);
    }
}

TEST_F(ValueTextTest, ParseSiNumberAlwaysReadsAPoint) {
    ForceDecimalSeparator(',');
    EXPECT_FLOAT_EQ(ParseSiNumber("2.5m"), 0.0025f);
    EXPECT_FLOAT_EQ(ParseSiNumber("2,5m"), 0.002f);
}

TEST(ValueTables, PaletteIndexToColourGivesTheChannelColours) {
    const struct {
        int index;
        std::uint32_t colour;
    } cases[] = {
        {0, 0x000000u}, {1, 0x0000FFu}, {2, 0x00FF00u}, {3, 0x00FFFFu},  {4, 0xFF0000u},
        {5, 0xFF00FFu}, {6, 0xFFFF00u}, {7, 0xFFFFFFu}, {-1, 0xFFFFFFu}, {100, 0xFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(PaletteIndexToColour(c.index), c.colour);
    }
}

TEST(ValueTables, DualTimebaseStepGivesTheZoomFactors) {
    const std::int16_t expected[] = {1, 2, 4, 8, 12, 16, 20};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(DualTimebaseStep(i), expected[i]);
    }
}

} // namespace
} // namespace zembra::core
