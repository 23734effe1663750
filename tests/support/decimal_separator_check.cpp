// The forced decimal separator reaches the host layer's own conversions:
// reading, number text and pattern formatting inside the library follow it,
// and with none forced they follow the user's locale again.
#include "zembra/testsupport/decimal_separator.h"

#include <gtest/gtest.h>

#include <string>

#include "zembra/platform/runtime.h"

namespace rt = zembra::platform::runtime;
using zembra::testsupport::ForceDecimalSeparator;

namespace {

class ForcedDecimalSeparatorTest : public ::testing::Test {
protected:
    void TearDown() override { ForceDecimalSeparator(0); }
};

struct ForcedCase {
    char separator;
    const char* accepted; // read as 1.5
    const char* refused;  // the other separator's form
    const char* text;     // CStr(1.5)
    const char* grouped;  // Format(1234567.5, "#,##0.00")
};

TEST_F(ForcedDecimalSeparatorTest, TheLibrarysConversionsUseTheForcedSeparator) {
    const ForcedCase cases[] = {
        {',', "1,5", "1.5", "1,5", "1.234.567,50"},
        {'.', "1.5", "1,5", "1.5", "1,234,567.50"},
    };
    // Each separator in turn, and each once more after the other, so that
    // neither can pass by being the locale's own.
    for (int round = 0; round < 2; ++round) {
        for (const ForcedCase& c : cases) {
            SCOPED_TRACE(std::string("forced '") + c.separator + "'");
            ForceDecimalSeparator(c.separator);
            double value = 0.0;
            ASSERT_TRUE(rt::TryParseNumber(c.accepted, value));
            EXPECT_EQ(value, 1.5);
            value = -7.0;
            EXPECT_FALSE(rt::TryParseNumber(c.refused, value));
            EXPECT_EQ(value, -7.0);
            EXPECT_EQ(rt::CDbl(c.accepted), 1.5);
            EXPECT_EQ(rt::CStr(1.5), c.text);
            EXPECT_EQ(rt::CStrSingle(1.5f), c.text);
            EXPECT_EQ(rt::Format(1234567.5, "#,##0.00"), c.grouped);
            EXPECT_EQ(rt::FormatSingle(2.5f, "0.0"), std::string("2") + c.separator + "5");
            EXPECT_EQ(rt::Str(1.5), " 1.5") << "Str always writes '.'";
        }
    }
}

TEST_F(ForcedDecimalSeparatorTest, WithNoneForcedTheLocalesSeparatorsComeBack) {
    const char locale = rt::DecimalSeparatorOfLocale(rt::NumericLocaleName());
    const char other = locale == ',' ? '.' : ',';
    ForceDecimalSeparator(other);
    ASSERT_EQ(rt::CStr(0.5), std::string("0") + other + "5");
    EXPECT_EQ(rt::DigitGroupSeparator(), std::string(1, locale == ',' ? ',' : '.'));
    ForceDecimalSeparator(0);
    EXPECT_EQ(rt::DecimalSeparator(), locale);
    EXPECT_EQ(rt::CStr(0.5), std::string("0") + locale + "5");
    double value = 0.0;
    ASSERT_TRUE(rt::TryParseNumber(std::string("2") + locale + "25", value));
    EXPECT_EQ(value, 2.25);
    const std::string group = rt::DigitGroupSeparator();
    EXPECT_FALSE(group.empty());
    EXPECT_NE(group, std::string(1, locale));
    EXPECT_EQ(rt::Format(1234.0, "#,##0"), "1" + group + "234");
}

} // namespace
