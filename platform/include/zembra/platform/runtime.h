// The number conversions of the forms runtime that the program relies on:
// strict text-to-number conversion, the leading-number reading that never
// fails, integer conversion with halves to even, number-to-text and pattern
// formatting. The decimal separator comes from the user's numeric locale
// (LC_ALL, then LC_NUMERIC, then LANG), read once.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "zembra/platform/export.h"

namespace zembra::platform::runtime {

// Runtime error numbers.
constexpr int kErrOverflow = 6;
constexpr int kErrTypeMismatch = 13;

// A runtime error with its number (6 overflow, 13 type mismatch).
class ZPLATFORM_API RuntimeError : public std::runtime_error {
public:
    RuntimeError(int number, const std::string& text) : std::runtime_error(text), m_number(number) {}
    int number() const { return m_number; }

private:
    int m_number;
};

// The decimal separator in force ('.' or ',').
// Thread-safe; the locale is read on first use and kept.
ZPLATFORM_API char DecimalSeparator();

// The digit-group (thousands) separator that goes with the decimal separator
// in force: the locale's own (it may be more than one byte, e.g. a narrow
// no-break space in UTF-8), else ',' beside '.' and '.' beside ','.
ZPLATFORM_API std::string DigitGroupSeparator();

// The numeric locale's name as the environment gives it now: LC_ALL, else
// LC_NUMERIC, else LANG, else "C" (not cached).
ZPLATFORM_API std::string NumericLocaleName();
// The decimal separator of the named locale ("de_DE.UTF-8", "C", ...) as the
// system's locale data give it; '.' when the locale is unknown or its
// separator is neither '.' nor ','.
ZPLATFORM_API char DecimalSeparatorOfLocale(const std::string& localeName);

// Strict conversion: blanks around allowed, optional sign, digits with the
// locale's decimal separator, optional exponent (E/D), or "&H"/"&O" integers.
// Empty, non-numeric or trailing text fails; digit grouping is refused, so
// "1,5" fails where '.' is the separator. "&H"/"&O" values up to 0xFFFF are
// 16-bit two's complement ("&HFFFF" is -1), up to 0xFFFFFFFF 32-bit.
// A number beyond the double range fails; one below it reads as 0.
[[nodiscard]] ZPLATFORM_API bool TryParseNumber(std::string_view text, double& value);
// As TryParseNumber, raising RuntimeError 13 on failure (6 when the number
// is beyond the range of a double).
ZPLATFORM_API double CDbl(std::string_view text);

// The leading number of a text; never fails (no number gives 0). Blanks are
// skipped anywhere (blank, tab, line feed), '.' is always the point, E/D
// exponents (an exponent letter without digits ends the number), "&H"/"&O"
// read as in TryParseNumber (a digit that would leave 32 bits ends them).
// A number beyond the double range gives the largest double of its sign.
ZPLATFORM_API double Val(std::string_view text);

// Round to the nearest integer, halves to even; RuntimeError 6 when the result
// does not fit.
// NaN and infinities raise 6 as well.
ZPLATFORM_API std::int16_t CInt(double value);
ZPLATFORM_API std::int32_t CLng(double value);
// Text through CDbl (13 when not numeric), then rounded as above.
ZPLATFORM_API std::int16_t CInt(std::string_view text);
ZPLATFORM_API std::int32_t CLng(std::string_view text);

// Round to single precision; RuntimeError 6 when the value is beyond the
// single range (an infinity included). NaN stays NaN.
ZPLATFORM_API float CSng(double value);
// Text through CDbl, then CSng.
ZPLATFORM_API float CSng(std::string_view text);

// Number to text: Str keeps a leading blank for non-negative numbers
// (" 5", " .5", "-2.5"), CStr has none ("5", "0.5"). Up to 15 significant
// digits for doubles, 7 for singles; the exponent form ("1E+16", "1E-05",
// "-1.5E+20") below 1E-04 and from 1E+15 (1E+07 for singles). Str always
// writes '.', CStr the locale's decimal separator.
ZPLATFORM_API std::string Str(double value);
ZPLATFORM_API std::string StrSingle(float value);
ZPLATFORM_API std::string CStr(double value);
ZPLATFORM_API std::string CStrSingle(float value);

// Pattern formatting ("0.00", "0", "#.0 ", "##,##0", "#,###,##0.0##",
// "0.00E+00", "0.00%", ...): halves rounded away from zero on the decimal
// value (the shortest decimal text that reads back as the same number),
// "-0.00" for a negative value that rounds to zero, the locale's decimal and
// digit-group separators in the result.
//
// Pattern characters: '0' a digit or 0; '#' a digit or nothing; '.' the
// decimal point; ',' between integer digits groups them by three, directly
// left of the point (or at the end of the digits) divides by 1000; '%'
// multiplies by 100 and is shown; "E+0", "E-0" (or 'e') an exponent with at
// least as many digits as zeros, '+' always signed, '-' signed only when
// negative; "\x" and "..." literal text; any other character is shown as it
// stands. Up to three sections separated by ';': positive; negative (shown
// without a minus sign); zero. Named patterns (any letter case):
// "General Number" (as CStr), "Fixed" ("0.00"), "Standard" ("#,##0.00"),
// "Percent" ("0.00%"), "Scientific" ("0.00E+00"). An empty pattern gives
// CStr. NaN gives "NaN", infinities "Inf" and "-Inf".
ZPLATFORM_API std::string Format(double value, std::string_view pattern);
// As Format, for a single-precision value: the decimal value is the shortest
// text that reads back as the same single (so 2.675f rounds to "2.68").
ZPLATFORM_API std::string FormatSingle(float value, std::string_view pattern);

} // namespace zembra::platform::runtime
