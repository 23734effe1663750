// Tests of the forms runtime's number conversions: strict and leading-number
// reading, integer rounding and overflow, general number text and patterns,
// in a '.' and a ',' locale.
#include "zembra/platform/runtime.h"

#include <gtest/gtest.h>

#include "zembra/testsupport/decimal_separator.h"
#include "zembra/testsupport/raises.h"
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <locale.h>
#include <optional>
#include <string>

namespace rt = zembra::platform::runtime;

namespace {

// The conversions raise plain runtime errors, not automation errors.
using zembra::testsupport::RuntimeErrorNumberOf;

// Pins the decimal separator for one test and gives the locale's back after.
class RuntimeTest : public ::testing::Test {
protected:
    // Passing 0 drops the pinned separator and brings back the locale's own decimal and group
    // separators. Without it, a separator pinned by one test would carry into later tests that
    // read the separators without pinning, such as the override test near the end.
    void TearDown() override { zembra::testsupport::ForceDecimalSeparator(0); }
    // The pin is global state that each conversion reads at call time. It sets the group separator
    // too: ',' makes '.' the group separator, and '.' makes ',' the group separator.
    static void Pin(char separator) { zembra::testsupport::ForceDecimalSeparator(separator); }
};

// ---- strict text to number ------------------------------------------------

struct StrictCase {
    // Each case is pinned before its text is read, so one table can mix '.' and ',' cases.
    char separator;
    const char* text;
    std::optional<double> expected; // nullopt: the text is refused
};

// Apart from blanks around it, the whole text must be one number. That means an optional sign,
// digits with at most one locale decimal point, and an exponent led by E or D in either case; &H
// hex and &O octal are also accepted. Hex of up to four digits is read as 16-bit two's complement,
// so &HFFFF is -1. Longer hex is 32-bit, so &H10000 is 65536 and &HFFFFFFFF is -1 again. Group
// separators, inner blanks, trailing letters, a bare sign or point, inf and nan are refused.
TEST_F(RuntimeTest, StrictConversionAcceptsOnlyWholeNumbersInTheLocaleForm) {
    const StrictCase cases[] = {
        {'.', "12", 12.0},
        {'.', "  -2.5\t", -2.5},
        {'.', "+.5", 0.5},
        {'.', "5.", 5.0},
        {'.', "1e3", 1000.0},
        {'.', "1.5E-2", 0.015},
        {'.', "2D2", 200.0},
        {'.', "2d+2", 200.0},
        {'.', "007", 7.0},
        {'.', "0.000", 0.0},
        {'.', "&H1F", 31.0},
        {'.', "&h7fff", 32767.0},
        {'.', "&HFFFF", -1.0},     // 16-bit two's complement
        {'.', "&H10000", 65536.0}, // beyond 16 bits: 32-bit
        {'.', "&HFFFFFFFF", -1.0},
        {'.', "&O17", 15.0},
        {'.', "1e-400", 0.0}, // underflow reads as 0
        {'.', "", std::nullopt},
        {'.', "   ", std::nullopt},
        {'.', "abc", std::nullopt},
        {'.', "1,5", std::nullopt}, // no digit grouping: never 15
        {'.', "1,000.5", std::nullopt},
        {'.', "1.2.3", std::nullopt},
        {'.', ".", std::nullopt},
        {'.', "-", std::nullopt},
        {'.', "1e", std::nullopt},
        {'.', "1e+", std::nullopt},
        {'.', "12abc", std::nullopt},
        {'.', "1 2", std::nullopt},
        {'.', "- 5", std::nullopt},
        {'.', "&H", std::nullopt},
        {'.', "&HG", std::nullopt},
        {'.', "&O8", std::nullopt},
        {'.', "&X1", std::nullopt},
        {'.', "inf", std::nullopt},
        {'.', "nan", std::nullopt},
        {',', "1,5", 1.5},
        {',', " -0,25 ", -0.25},
        {',', "1,5e3", 1500.0},
        {',', "1.5", std::nullopt}, // the group separator of a ',' locale
        {',', "1.000,5", std::nullopt},
    };
    for (const StrictCase& c : cases) {
        Pin(c.separator);
        // No case parses to this sentinel, so a refused text that still wrote the output shows up.
        double value = -12345.0;
        const bool ok = rt::TryParseNumber(c.text, value);
        SCOPED_TRACE(std::string("'") + c.separator + "' \"" + c.text + "\"");
        // Asserting stops the test at the first wrong accept or refuse, before a value is compared
        // for a case where it does not apply.
        ASSERT_EQ(ok, c.expected.has_value());
        if (c.expected) {
            EXPECT_DOUBLE_EQ(value, *c.expected);
        } else {
            EXPECT_EQ(value, -12345.0) << "a refused text must leave the output alone";
        }
    }
}

// The result must be the double nearest the decimal text, the same one the compiler gives for the
// literal, even when the text has more digits than a double holds.
TEST_F(RuntimeTest, StrictConversionIsCorrectlyRoundedAndWithoutNegativeZero) {
    Pin('.');
    double value = 0.0;
    ASSERT_TRUE(rt::TryParseNumber("0.1", value));
    EXPECT_EQ(value, 0.1);
    // This has thirty significant digits, so the equality holds only if the reader rounds the
    // whole digit string the way the compiler rounds the literal.
    ASSERT_TRUE(rt::TryParseNumber("123456789012345678901234567890", value));
    EXPECT_EQ(value, 123456789012345678901234567890.0);
    ASSERT_TRUE(rt::TryParseNumber("0.000000000000000000000000000001234", value));
    EXPECT_EQ(value, 1.234e-30);
    // Minus zero reads as positive zero. Only signbit can tell them apart, because -0.0 == 0.0.
    ASSERT_TRUE(rt::TryParseNumber("-0", value));
    EXPECT_FALSE(std::signbit(value));
}

// CDbl reads as strictly as TryParseNumber but raises instead of returning false. Text that is no
// number gives type mismatch, even when it would be one under the other separator. A well-formed
// number outside the double range gives overflow, and so does hex wider than 32 bits.
TEST_F(RuntimeTest, CDblRaisesTypeMismatchOrOverflow) {
    Pin('.');
    EXPECT_DOUBLE_EQ(rt::CDbl(" 3.25 "), 3.25);
    EXPECT_EQ(RuntimeErrorNumberOf([] { rt::CDbl("abc"); }), rt::kErrTypeMismatch);
    EXPECT_EQ(RuntimeErrorNumberOf([] { rt::CDbl(""); }), rt::kErrTypeMismatch);
    EXPECT_EQ(RuntimeErrorNumberOf([] { rt::CDbl("1,5"); }), rt::kErrTypeMismatch);
    EXPECT_EQ(RuntimeErrorNumberOf([] { rt::CDbl("1e400"); }), rt::kErrOverflow);
    // An exponent far beyond any int range must still be seen as overflow.
    EXPECT_EQ(RuntimeErrorNumberOf([] { rt::CDbl("-1e99999999999"); }), rt::kErrOverflow);
    // Nine hex digits, one more than 32 bits can hold.
    EXPECT_EQ(RuntimeErrorNumberOf([] { rt::CDbl("&H100000000"); }), rt::kErrOverflow);
    double value = 7.0;
    // The non-raising form refuses an overflowing number and leaves the output as it was.
    EXPECT_FALSE(rt::TryParseNumber("1e400", value));
    EXPECT_EQ(value, 7.0);
}

// ---- leading number -------------------------------------------------------

TEST_F(RuntimeTest, ValReadsTheLeadingNumberWhateverTheLocale) {
    struct Case {
        const char* text;
        double expected;
    };
    // Val never fails. It skips blanks anywhere, reads as far as the text keeps forming a number,
    // and gives 0 when no digit comes first. So " 1 2.5e1x" reads as 12.5e1 = 125, "1e2.5" stops
    // at the second point and gives 100, "1e+" keeps just 1, and "--5" is 0. A magnitude beyond
    // the double range gives the largest finite double with its sign. &H stops before a digit that
    // would need more than 32 bits, so "&H123456789" keeps eight digits.
    const Case cases[] = {
        {" 1 2.5e1x", 125.0},
        {"&H1F", 31.0},
        {"  &h 1f", 31.0},
        {"&HFFFF", -1.0},
        {"&O777", 511.0},
        {"&O8", 0.0},
        {"&", 0.0},
        {"&X5", 0.0},
        {"&H123456789", 0x12345678}, // a digit that would leave 32 bits stops
        {"abc", 0.0},
        {"", 0.0},
        {"-", 0.0},
        {".", 0.0},
        {"--5", 0.0},
        {"- 5", -5.0},
        {"+7", 7.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1.2.3", 1.2},
        {"1,5", 1.0}, // ',' is never a decimal point for Val
        {"2.5m", 2.5},
        {"1e-3", 0.001},
        {"1E", 1.0},
        {"1e+", 1.0},
        {"1ex", 1.0},
        {"3D2", 300.0},
        {"1 e 2", 100.0},
        {"1e2.5", 100.0},
        {"\t\n42\n", 42.0},
        {"10 µV", 10.0},
        {"0x1F", 0.0},
        {"1e400", std::numeric_limits<double>::max()},
        {"-1e400", -std::numeric_limits<double>::max()},
        {"1e-400", 0.0},
    };
    // Every case runs under both pinned separators, so the ',' case ("1,5" giving 1) is checked in
    // a ',' locale too.
    for (const char separator : {'.', ','}) {
        Pin(separator);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("'") + separator + "' \"" + c.text + "\"");
            EXPECT_DOUBLE_EQ(rt::Val(c.text), c.expected);
        }
    }
}

// ---- integers ---------------------------------------------------------------

TEST_F(RuntimeTest, IntegerConversionRoundsHalvesToEven) {
    struct Case {
        double value;
        long expected;
    };
    // Halves go to the even neighbour in both directions: 2.5 gives 2, 3.5 gives 4, -0.5 gives 0
    // and -32768.5 gives -32768. Values off the half go to the nearer integer however close they
    // are, as 2.4999999 and 2.5000001 show. Every value here fits 16 bits, so CInt and CLng must
    // agree.
    const Case cases[] = {
        {2.5, 2},         {3.5, 4},           {-2.5, -2},         {-3.5, -4},  {0.5, 0},     {1.5, 2},
        {-0.5, 0},        {2.4999999, 2},     {2.5000001, 3},     {-1.49, -1}, {-1.51, -2},  {0.0, 0},
        {32767.4, 32767}, {-32768.5, -32768}, {-32767.5, -32768}, {1e-300, 0}, {-1e-300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(rt::CInt(c.value), c.expected);
        EXPECT_EQ(rt::CLng(c.value), c.expected);
    }
    // At the top of the 32-bit range the even neighbour 2147483646 is chosen, not 2147483647.
    EXPECT_EQ(rt::CLng(2147483646.5), 2147483646);
    EXPECT_EQ(rt::CLng(2147483647.4), 2147483647);
    // -2147483648.5 lies between the int32 minimum and the number one below it. The minimum is
    // even, so it is kept instead of raising overflow.
    EXPECT_EQ(rt::CLng(-2147483648.5), std::numeric_limits<std::int32_t>::min());
}

// The range check applies to the rounded result. 32767.5 rounds to the even 32768 and overflows
// CInt, while -32768.51 is past the half and rounds to -32769. Infinities and NaN raise overflow
// as well.
TEST_F(RuntimeTest, IntegerConversionRaisesOverflowOutsideItsRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double value : {32767.5, 32768.0, -32768.51, -32769.5, 1e10, inf, -inf, nan}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(RuntimeErrorNumberOf([value] { rt::CInt(value); }), rt::kErrOverflow);
    }
    for (const double value : {2147483647.5, 2147483648.0, -2147483648.51, -2147483649.5, 1e300, inf, -inf, nan}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(RuntimeErrorNumberOf([value] { rt::CLng(value); }), rt::kErrOverflow);
    }
    // The same 32767.5 that overflows CInt rounds to 32768, which CLng can hold.
    EXPECT_EQ(rt::CLng(32767.5), 32768); // fits 32 bits
}

// Text is first read strictly under the pinned ',' and only then rounded and range-checked. " 2,5
// " is 2.5 and rounds to 2, and "-3,5" rounds to -4. "2.5" is not a number in a ',' locale, so it
// gives type mismatch. "40000" reads fine but exceeds the 16-bit range.
TEST_F(RuntimeTest, IntegerConversionOfTextIsStrictThenRounded) {
    Pin(',');
    EXPECT_EQ(rt::CInt(" 2,5 "), 2);
    EXPECT_EQ(rt::CLng("-3,5"), -4);
    EXPECT_EQ(RuntimeErrorNumberOf([] { rt::CInt("2.5"); }), rt::kErrTypeMismatch);
    EXPECT_EQ(RuntimeErrorNumberOf([] { rt::CInt("40000"); }), rt::kErrOverflow);
}

// 0x1.fffffefp+127 lies below the halfway point between the largest float and 2^128, so it rounds
// down to the largest float. 0x1.ffffffp+127 is exactly that halfway point; as a tie it goes to
// the even 2^128 and overflows.
TEST_F(RuntimeTest, SingleConversionRaisesOverflowBeyondTheSingleRange) {
    EXPECT_EQ(rt::CSng(0.1), 0.1f);
    EXPECT_EQ(rt::CSng(static_cast<double>(std::numeric_limits<float>::max())), std::numeric_limits<float>::max());
    EXPECT_EQ(rt::CSng(0x1.fffffefp+127), std::numeric_limits<float>::max()); // rounds down to the largest
    EXPECT_EQ(RuntimeErrorNumberOf([] { rt::CSng(0x1.ffffffp+127); }), rt::kErrOverflow);
    EXPECT_EQ(RuntimeErrorNumberOf([] { rt::CSng(-1e39); }), rt::kErrOverflow);
    EXPECT_EQ(RuntimeErrorNumberOf([] { rt::CSng(std::numeric_limits<double>::infinity()); }), rt::kErrOverflow);
    // Unlike the integer conversions, CSng passes NaN through instead of raising.
    EXPECT_TRUE(std::isnan(rt::CSng(std::numeric_limits<double>::quiet_NaN())));
    Pin('.');
    // The text form reads strictly under the pinned separator, then applies the float range check.
    // So "1e39", which is a finite double, still overflows.
    EXPECT_EQ(rt::CSng(std::string_view("1.5")), 1.5f);
    EXPECT_EQ(RuntimeErrorNumberOf([] { rt::CSng(std::string_view("1e39")); }), rt::kErrOverflow);
}

// ---- number to text -------------------------------------------------------

TEST_F(RuntimeTest, StrAndCStrOfDoubles) {
    struct Case {
        double value;
        const char* str; // Str, always '.'
        const char* cstrDot;
        const char* cstrComma;
    };
    // Str puts a blank before a non-negative number and drops the zero before the point, always
    // using '.'. CStr does neither and uses the pinned separator. Both keep 15 significant digits,
    // so 0.1 + 0.2 prints as 0.3. Both switch to E form once the value reaches 1E+15 or falls
    // below 0.0001, with a signed exponent of at least two digits. Minus zero prints as 0.
    const Case cases[] = {
        {5.0, " 5", "5", "5"},
        {0.0, " 0", "0", "0"},
        {-0.0, " 0", "0", "0"},
        {-7.0, "-7", "-7", "-7"},
        {0.5, " .5", "0.5", "0,5"},
        {-0.5, "-.5", "-0.5", "-0,5"},
        {-2.5, "-2.5", "-2.5", "-2,5"},
        {0.1 + 0.2, " .3", "0.3", "0,3"}, // 15 significant digits
        {1.0 / 3.0, " .333333333333333", "0.333333333333333", "0,333333333333333"},
        {2.0 / 3.0, " .666666666666667", "0.666666666666667", "0,666666666666667"},
        {123456.789, " 123456.789", "123456.789", "123456,789"},
        {40000.0, " 40000", "40000", "40000"},
        {999999999999999.0, " 999999999999999", "999999999999999", "999999999999999"},
        {1e15, " 1E+15", "1E+15", "1E+15"},
        {1e16, " 1E+16", "1E+16", "1E+16"},
        {-1.5e20, "-1.5E+20", "-1.5E+20", "-1,5E+20"},
        {1e100, " 1E+100", "1E+100", "1E+100"},
        {0.0001, " .0001", "0.0001", "0,0001"},
        {0.000123, " .000123", "0.000123", "0,000123"},
        {0.00001, " 1E-05", "1E-05", "1E-05"},
        {-1.25e-7, "-1.25E-07", "-1.25E-07", "-1,25E-07"},
        {1e-300, " 1E-300", "1E-300", "1E-300"},
        {9.9999999999999999e14, " 1E+15", "1E+15", "1E+15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Pin('.');
        EXPECT_EQ(rt::Str(c.value), c.str);
        EXPECT_EQ(rt::CStr(c.value), c.cstrDot);
        Pin(',');
        EXPECT_EQ(rt::Str(c.value), c.str) << "Str ignores the locale";
        EXPECT_EQ(rt::CStr(c.value), c.cstrComma);
    }
}

TEST_F(RuntimeTest, StrAndCStrOfSinglesKeepSevenDigits) {
    struct Case {
        float value;
        const char* str;
        const char* cstrComma;
    };
    // Singles keep 7 significant digits, so 1/3 shows seven 3s. E form starts at eight integer
    // digits: 1234567 stays plain, while 12345678 becomes 1.234568E+07.
    const Case cases[] = {
        {0.1f, " .1", "0,1"},
        {90.0f, " 90", "90"},
        {-0.25f, "-.25", "-0,25"},
        {1.0f / 3.0f, " .3333333", "0,3333333"},
        {3.14159265f, " 3.141593", "3,141593"},
        {1234567.0f, " 1234567", "1234567"},
        {12345678.0f, " 1.234568E+07", "1,234568E+07"},
        {1e-5f, " 1E-05", "1E-05"},
        {16777216.0f, " 1.677722E+07", "1,677722E+07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Pin(',');
        EXPECT_EQ(rt::StrSingle(c.value), c.str);
        EXPECT_EQ(rt::CStrSingle(c.value), c.cstrComma);
    }
}

// Non-finite values print as words. Str still adds its blank before a positive value, and Format
// gives the word instead of applying the pattern.
TEST_F(RuntimeTest, TextOfNonFiniteValuesIsReadable) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(rt::CStr(inf), "Inf");
    EXPECT_EQ(rt::CStr(-inf), "-Inf");
    EXPECT_EQ(rt::CStr(std::nan("")), "NaN");
    EXPECT_EQ(rt::Str(inf), " Inf");
    EXPECT_EQ(rt::Format(-inf, "0.00"), "-Inf");
}

// CStr output, written with the pinned separator, must be accepted by the strict reader. Str
// output, always '.' with a leading blank, must read back through Val. Each value has at most 15
// significant digits, so the text keeps it.
TEST_F(RuntimeTest, GeneralTextReadsBackThroughTheStrictConversion) {
    for (const char separator : {'.', ','}) {
        Pin(separator);
        for (const double value : {0.5, -2.5, 1e-5, 1.5e20, 123456.789, -0.000123}) {
            double back = 0.0;
            // Asserting stops the test here, so a refused text is not also reported as a wrong
            // read-back of 0.
            ASSERT_TRUE(rt::TryParseNumber(rt::CStr(value), back)) << rt::CStr(value);
            EXPECT_DOUBLE_EQ(back, value);
            EXPECT_DOUBLE_EQ(rt::Val(rt::Str(value)), value);
        }
    }
}

// ---- patterns ---------------------------------------------------------------

struct FormatCase {
    double value;
    const char* pattern;
    const char* dot;   // with '.' as decimal separator (',' groups)
    const char* comma; // with ',' as decimal separator ('.' groups)
};

// Commas between digit places group the integer part using the pinned group separator. Each comma
// right before the point or the end divides by 1000: "0,.0" of 1234567 gives 1234.6, and "0,," of
// 2500000 gives 2.5, shown as 3. E+ always signs the exponent, E- only when it is negative, and
// the exponent is padded to the number of zeros after E. Sections apply to positive, negative and
// zero values in turn, and an empty negative section falls back to the first section with a minus.
TEST_F(RuntimeTest, FormatPatterns) {
    // Rounding is half away from zero on the decimal value. 2.675 and 1.005 are stored just below
    // their halves yet still round up. A result that rounds to zero keeps its minus sign, so
    // -0.002 gives -0.00, while minus zero gives 0.00. '#' shows a digit only when needed, so 0
    // under "#" is empty.
    const FormatCase cases[] = {
        // two decimals, halves away from zero on the decimal value
        {0.125, "0.00", "0.13", "0,13"},
        {-0.125, "0.00", "-0.13", "-0,13"},
        {2.675, "0.00", "2.68", "2,68"}, // binary 2.67499999...
        {1.005, "0.00", "1.01", "1,01"},
        {1500.0 / 1000.0, "0.00", "1.50", "1,50"},
        {1000.0, "0.00", "1000.00", "1000,00"},
        {5000.0, "0.00", "5000.00", "5000,00"},
        {-0.002, "0.00", "-0.00", "-0,00"},
        {-0.0, "0.00", "0.00", "0,00"},
        {1e-12, "0.00", "0.00", "0,00"},
        {9.995, "0.00", "10.00", "10,00"},
        {0.0, "0", "0", "0"},
        {2.5, "0", "3", "3"},
        {-2.5, "0", "-3", "-3"},
        {-0.4, "0", "-0", "-0"},
        {123.4567, "0.000", "123.457", "123,457"},
        {-0.0004, "0.000", "-0.000", "-0,000"},
        // one decimal, no leading zero, a blank after
        {1.0, "#.0 ", "1.0 ", "1,0 "},
        {0.5, "#.0 ", ".5 ", ",5 "},
        {500.0, "#.0 ", "500.0 ", "500,0 "},
        {-2.0, "#.0 ", "-2.0 ", "-2,0 "},
        {9.96, "#.0 ", "10.0 ", "10,0 "},
        {0.04, "#.0 ", ".0 ", ",0 "},
        {99.95, "##0.0", "100.0", "100,0"},
        {0.25, "##0.0", "0.3", "0,3"},
        // digit grouping
        {6.0, "##,##0", "6", "6"},
        {-32768.0, "##,##0", "-32,768", "-32.768"},
        {40000.0, "#,###,###,##0", "40,000", "40.000"},
        {2147483647.0, "#,###,###,##0", "2,147,483,647", "2.147.483.647"},
        {123456789012.0, "##,##0", "123,456,789,012", "123.456.789.012"},
        {3.5, "#,###,##0.0##", "3.5", "3,5"},
        {0.001, "#,###,##0.0##", "0.001", "0,001"},
        {0.0015, "#,###,##0.0##", "0.002", "0,002"},
        {1234567.891, "#,###,##0.0##", "1,234,567.891", "1.234.567,891"},
        {9999999.9996, "#,###,##0.0##", "10,000,000.0", "10.000.000,0"},
        {1234.5, "#,##0.00", "1,234.50", "1.234,50"},
        {1234.5, "Standard", "1,234.50", "1.234,50"},
        // exponents
        {12345678.9, "Scientific", "1.23E+07", "1,23E+07"},
        {0.0005, "scientific", "5.00E-04", "5,00E-04"},
        {-12345.0, "0.00E+00", "-1.23E+04", "-1,23E+04"},
        {9.999e9, "0.00E+00", "1.00E+10", "1,00E+10"},
        {0.0, "0.00E+00", "0.00E+00", "0,00E+00"},
        {1e100, "0.00E+00", "1.00E+100", "1,00E+100"},
        {12345.0, "0.000E-00", "1.235E04", "1,235E04"},
        {0.00012345, "0.000e-0", "1.235e-4", "1,235e-4"},
        {12345.0, "00.00E+00", "12.35E+03", "12,35E+03"},
        // percent, scaling, literal text, sections
        {0.5, "Percent", "50.00%", "50,00%"},
        {0.12345, "0.00%", "12.35%", "12,35%"},
        {1.5, "Fixed", "1.50", "1,50"},
        {1234567.0, "0,.0", "1234.6", "1234,6"},
        {2500000.0, "0,,", "3", "3"},
        {5.0, "0.00 \"V\"", "5.00 V", "5,00 V"},
        {5.0, "\\#0", "#5", "#5"},
        {1234.0, "00-00", "12-34", "12-34"},
        {-5.0, "0.0;(0.0)", "(5.0)", "(5,0)"},
        {5.0, "0.0;(0.0)", "5.0", "5,0"},
        {0.0, "0.0;(0.0);\"zero\"", "zero", "zero"},
        {-5.0, "0.0;", "-5.0", "-5,0"},
        {7.0, "#", "7", "7"},
        {0.0, "#", "", ""},
        {5.0, "#.##", "5.", "5,"},
        {5.5, "", "5.5", "5,5"},
        {0.5, "General Number", "0.5", "0,5"},
    };
    // The pattern is always written with '.' and ','; only the output follows the pin.
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " of " + std::to_string(c.value));
        Pin('.');
        EXPECT_EQ(rt::Format(c.value, c.pattern), c.dot);
        Pin(',');
        EXPECT_EQ(rt::Format(c.value, c.pattern), c.comma);
    }
}

// FormatSingle rounds the single's seven-digit decimal value, not the wider value the same bits
// have as a double.
TEST_F(RuntimeTest, FormatOfSinglesRoundsTheSinglesDecimalValue) {
    Pin('.');
    // As a double 2.675f is 2.6749999523..., as a single it reads 2.675.
    EXPECT_EQ(rt::Format(2.675f, "0.00"), "2.67");
    EXPECT_EQ(rt::FormatSingle(2.675f, "0.00"), "2.68");
    // As a double, 0.1f has a nonzero ninth decimal. The zero padding shows that the single's
    // decimal value 0.1 is what gets formatted.
    EXPECT_EQ(rt::FormatSingle(0.1f, "0.0000000000"), "0.1000000000");
    EXPECT_EQ(rt::FormatSingle(-0.002f, "0.00"), "-0.00");
    // 999.96 rounds up to 1000.0, so the carry adds an integer digit.
    EXPECT_EQ(rt::FormatSingle(999.96f, "#.0 "), "1000.0 ");
    EXPECT_EQ(rt::FormatSingle(0.5f, ""), "0.5");
}

// ---- locale -----------------------------------------------------------------

class ScopedEnv {
public:
    // The old value is copied into a string, since a later setenv may overwrite what getenv
    // pointed to.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        // A null value unsets the variable, which differs from setting it empty; the locale test
        // uses both.
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Restores the saved value, or unsets the variable if it had none.
    ~ScopedEnv() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; string literals satisfy that
    // here.
    const char* m_name;
    std::optional<std::string> m_old;
};

// The locale name comes from the first of LC_ALL, LC_NUMERIC and LANG that is set and non-empty,
// and is "C" when none is. Each block's objects restore the environment when the block closes.
TEST_F(RuntimeTest, LocaleNameComesFromLcAllThenLcNumericThenLang) {
    {
        ScopedEnv all("LC_ALL", "fr_FR.UTF-8");
        ScopedEnv numeric("LC_NUMERIC", "de_DE.UTF-8");
        ScopedEnv lang("LANG", "en_US.UTF-8");
        EXPECT_EQ(rt::NumericLocaleName(), "fr_FR.UTF-8");
    }
    {
        ScopedEnv all("LC_ALL", "");
        ScopedEnv numeric("LC_NUMERIC", "de_DE.UTF-8");
        ScopedEnv lang("LANG", "en_US.UTF-8");
        EXPECT_EQ(rt::NumericLocaleName(), "de_DE.UTF-8");
    }
    {
        ScopedEnv all("LC_ALL", nullptr);
        ScopedEnv numeric("LC_NUMERIC", nullptr);
        ScopedEnv lang("LANG", "en_US.UTF-8");
        EXPECT_EQ(rt::NumericLocaleName(), "en_US.UTF-8");
    }
    {
        ScopedEnv all("LC_ALL", nullptr);
        ScopedEnv numeric("LC_NUMERIC", nullptr);
        ScopedEnv lang("LANG", nullptr);
        EXPECT_EQ(rt::NumericLocaleName(), "C");
    }
}

// An unknown or empty locale name gives '.' rather than failing.
TEST_F(RuntimeTest, SeparatorOfKnownAndUnknownLocales) {
    EXPECT_EQ(rt::DecimalSeparatorOfLocale("C"), '.');
    EXPECT_EQ(rt::DecimalSeparatorOfLocale("POSIX"), '.');
    EXPECT_EQ(rt::DecimalSeparatorOfLocale("xx_NOWHERE.UTF-8"), '.');
    EXPECT_EQ(rt::DecimalSeparatorOfLocale(""), '.');
    // A comma locale, when this machine has one installed.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "nl_NL.UTF-8", "de_DE", "fr_FR"}) {
        // newlocale returns null when the locale is not installed, so this only probes. The probe
        // is freed before the runtime looks the name up itself.
        if (locale_t loc = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr))) {
            freelocale(loc);
            EXPECT_EQ(rt::DecimalSeparatorOfLocale(name), ',') << name;
            // One comma locale is enough, so the test ends at the first one found.
            return;
        }
    }
    GTEST_SKIP() << "no comma-decimal locale installed here";
}

// The user's separators are read before any pin in this test, which relies on TearDown having
// cleared earlier pins. They must be '.' or ',' with a different, non-empty group separator.
TEST_F(RuntimeTest, TestOverrideSetsBothSeparatorsAndClears) {
    const char user = rt::DecimalSeparator();
    const std::string userGroup = rt::DigitGroupSeparator();
    EXPECT_TRUE(user == '.' || user == ',');
    EXPECT_FALSE(userGroup.empty());
    EXPECT_NE(userGroup, std::string(1, user));
    Pin(',');
    EXPECT_EQ(rt::DecimalSeparator(), ',');
    EXPECT_EQ(rt::DigitGroupSeparator(), ".");
    Pin('.');
    EXPECT_EQ(rt::DecimalSeparator(), '.');
    EXPECT_EQ(rt::DigitGroupSeparator(), ",");
    Pin(0);
    EXPECT_EQ(rt::DecimalSeparator(), user);
    EXPECT_EQ(rt::DigitGroupSeparator(), userGroup);
}

// Every finite number's text reads back as a number: the largest doubles,
// whose 15-digit rounding would lie beyond the range, are cut instead, and
// the read-back stays within one unit of the 15th digit.
TEST(RuntimeText, EveryFiniteDoublesTextReadsBack) {
    const double big = std::numeric_limits<double>::max();
    struct Case {
        double value;
        const char* text; // expected CStr, or null to check only the read-back
    };
    // The largest double rounded to 15 digits would be 1.79769313486232E+308, which is beyond the
    // range, so the text is cut to ...231 instead. Its neighbour below gives the same text.
    // 9.999999999999999e307 still rounds up normally to 1E+308. For the smallest normal and
    // subnormal values, only the read-back is checked.
    const Case cases[] = {
        {big, "1.79769313486231E+308"},
        {-big, "-1.79769313486231E+308"},
        {std::nextafter(big, 0.0), "1.79769313486231E+308"},
        {1.7976931348623e308, "1.7976931348623E+308"},
        {1e308, "1E+308"},
        {9.999999999999999e307, "1E+308"},
        {std::numeric_limits<double>::min(), nullptr},
        {std::numeric_limits<double>::denorm_min(), nullptr},
        {-std::numeric_limits<double>::denorm_min(), nullptr},
        {123456789012345678.0, "1.23456789012346E+17"},
        {0.1 + 0.2, "0.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string text = rt::CStr(c.value);
        if (c.text != nullptr) {
            EXPECT_EQ(text, c.text);
        }
        double back = 0;
        ASSERT_TRUE(rt::TryParseNumber(text, back)) << text;
        EXPECT_TRUE(std::isfinite(back)) << text;
        // A difference of one unit in the 15th significant digit is at most 1e-14 of the value, so
        // that is the tolerance.
        EXPECT_LE(std::fabs(back - c.value), std::fabs(c.value) * 1e-14) << text;
        // CDbl must accept Str's blank and missing leading zero, and the cut text must not raise
        // overflow.
        EXPECT_NO_THROW(rt::CDbl(rt::Str(c.value))) << rt::Str(c.value);
    }
    // Singles: the largest float keeps its seven digits and reads back.
    const float fbig = std::numeric_limits<float>::max();
    // The largest float, about 3.40282347e38, rounds down at seven digits, and CSng reads that
    // text back without overflow.
    EXPECT_EQ(rt::CStrSingle(fbig), "3.402823E+38");
    EXPECT_EQ(rt::CSng(rt::CStrSingle(fbig)), 3.402823e38f);
}

} // namespace
