// Number to text in the forms runtime: the general conversions (Str, CStr
// and their single-precision forms) and the pattern formatter.
#include "zembra/platform/runtime.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "zembra/platform/ascii.h"

namespace zembra::platform::runtime {
namespace {

// Significant digits of the general form: 15 for double and 7 for float.
constexpr int kDoubleDigits = 15;
constexpr int kSingleDigits = 7;
// The general form switches to an exponent below 10^kSmallestFixedExponent.
constexpr int kSmallestFixedExponent = -4;

// A non-negative decimal number: 0.digits x 10^point. No leading or trailing
// zeros in digits; empty digits is zero.
struct Decimal {
    // Example: 12.5 is digits "125" with point 2, and 0.0012 is digits "12" with point -2.
    std::string digits;
    int point = 0;

    bool IsZero() const { return digits.empty(); }

    void StripTrailingZeros() {
        while (!digits.empty() && digits.back() == '0') {
            digits.pop_back();
        }
    }

    // Keeps the first `keep` digits, rounding halves away from zero.
    void RoundKeep(int keep) {
        if (static_cast<int>(digits.size()) <= keep) {
            return;
        }
        // A negative keep means the rounding place lies more than one position before the first
        // digit, so the value rounds to zero. With keep 0, the first digit decides: 0.005 rounded
        // to 2 decimals (digits "5", point -2) becomes "1" with point -1, i.e. 0.01.
        if (keep < 0) {
            digits.clear();
            return;
        }
        // Only the first dropped digit decides. Since the value is a magnitude, rounding halves up
        // rounds them away from zero.
        const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
        digits.resize(static_cast<std::size_t>(keep));
        if (up) {
            // Trailing 9s are dropped as the carry moves left. If every digit was 9, the value
            // becomes 1 at the next power of ten: "9996" with point 1 and keep 3 gives "1" with
            // point 2, i.e. 9.996 becomes 10.
            while (!digits.empty() && digits.back() == '9') {
                digits.pop_back();
            }
            if (digits.empty()) {
                digits = "1";
                ++point;
            } else {
                ++digits.back();
            }
        }
        // Rounding down can leave trailing zeros, for example "1204" kept to 3 digits is "120",
        // which is stripped to "12".
        StripTrailingZeros();
    }

    // Rounds to `decimals` digits after the point.
    void RoundToDecimals(int decimals) { RoundKeep(point + decimals); }

    // The digit at position k after the point (k < 0: before it).
    char DigitAfterPoint(int k) const {
        const int index = point + k;
        if (index < 0 || index >= static_cast<int>(digits.size())) {
            return '0';
        }
        return digits[static_cast<std::size_t>(index)];
    }

    // The integer digits, "" for a value below 1.
    std::string IntegerDigits() const {
        std::string result;
        // Positions past the stored digits give '0', so digits "12" with point 4 yield "1200".
        for (int k = -point; k < 0; ++k) {
            result.push_back(DigitAfterPoint(k));
        }
        return result;
    }
};

// Parses the shortest scientific text of to_chars ("1.25e-01").
Decimal FromScientific(const char* begin, const char* end) {
    Decimal d;
    const char* p = begin;
    // The '.' is skipped while digits are collected. The scientific text has one digit before its
    // point, so point is exponent + 1: "1.25e-01" gives digits "125" with point 0, i.e. 0.125.
    for (; p != end && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') {
            d.digits.push_back(*p);
        }
    }
    int exponent = 0;
    if (p != end) {
        ++p;
        // from_chars does not accept a leading '+', so the '+' is stepped over.
        std::from_chars(*p == '+' ? p + 1 : p, end, exponent);
    }
    d.point = exponent + 1;
    d.StripTrailingZeros();
    return d;
}

template <typename T>
Decimal ToDecimal(T magnitude) {
    // Zero is handled before conversion so that it gets the empty digits the Decimal rules
    // require.
    if (magnitude == 0) {
        return {};
    }
    std::array<char, 64> buffer{};
    // Scientific form without a precision gives the shortest digits that read back as the same
    // value.
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, std::chars_format::scientific);
    return FromScientific(buffer.data(), result.ptr);
}

// The decimal of a finite magnitude kept to `significant` digits, rounded
// halves away from zero, unless rounding up would leave the type's range
// (the largest doubles): then the digits are cut instead, so that every
// finite value's text reads back as a number.
template <typename T>
Decimal KeptDigits(T magnitude, int significant) {
    Decimal d = ToDecimal(magnitude);
    Decimal rounded = d;
    rounded.RoundKeep(significant);
    // Only when rounding pushes the exponent past the type's largest decimal exponent is the
    // rounded text read back with strtod to check its range.
    if (rounded.point > std::numeric_limits<T>::max_exponent10) {
        const std::string text = "0." + rounded.digits + "e" + std::to_string(rounded.point);
        const double back = std::strtod(text.c_str(), nullptr);
        // For float, a result above the float maximum counts as out of range even though a double
        // can hold it. Cutting instead of rounding keeps the value no larger than the original.
        if (std::isinf(back) || back > static_cast<double>(std::numeric_limits<T>::max())) {
            if (static_cast<int>(d.digits.size()) > significant) {
                d.digits.resize(static_cast<std::size_t>(significant));
            }
            d.StripTrailingZeros();
            return d;
        }
    }
    return rounded;
}

std::string NonFiniteText(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    return value < 0 ? "-Inf" : "Inf";
}

// The general form of a finite magnitude with `significant` digits.
std::string GeneralText(Decimal d, int significant, char separator, bool leadingZero) {
    // Rounding happens before the form is chosen, so a value that rounds up to the next power of
    // ten uses the new exponent.
    d.RoundKeep(significant);
    if (d.IsZero()) {
        return "0";
    }
    const int exponent = d.point - 1;
    std::string text;
    // The exponent form is used below 1E-4 and from the digit count upward. With 15 digits, 1e15
    // prints as 1E+15, 0.0001 stays fixed as .0001 in Str, and 0.00001 becomes 1E-05.
    if (exponent < kSmallestFixedExponent || exponent >= significant) {
        text.push_back(d.digits[0]);
        if (d.digits.size() > 1) {
            text.push_back(separator);
            text.append(d.digits, 1, std::string::npos);
        }
        text.append(exponent < 0 ? "E-" : "E+");
        std::string e = std::to_string(std::abs(exponent));
        // The exponent always has at least two digits, so 5 is written 05.
        if (e.size() < 2) {
            e.insert(0, 1, '0');
        }
        text += e;
        return text;
    }
    // For values below 1, zeros fill the gap between the point and the first digit. Str leaves out
    // the leading 0 and CStr keeps it.
    if (d.point <= 0) {
        if (leadingZero) {
            text.push_back('0');
        }
        text.push_back(separator);
        text.append(static_cast<std::size_t>(-d.point), '0');
        text += d.digits;
        return text;
    }
    text = d.IntegerDigits();
    if (static_cast<int>(d.digits.size()) > d.point) {
        text.push_back(separator);
        text.append(d.digits, static_cast<std::size_t>(d.point), std::string::npos);
    }
    return text;
}

template <typename T>
std::string StrOf(T value, int significant) {
    if (!std::isfinite(value)) {
        const std::string text = NonFiniteText(static_cast<double>(value));
        // Non-finite values keep Str's sign column: Inf and NaN get a leading space, -Inf its
        // minus.
        return text[0] == '-' ? text : " " + text;
    }
    const std::string body = GeneralText(KeptDigits(std::fabs(value), significant), significant, '.', false);
    // Non-negative values get a space where the minus would go: 2.5 gives " 2.5" and -2.5 gives
    // "-2.5".
    return (value < 0 && body != "0" ? "-" : " ") + body;
}

template <typename T>
std::string CStrOf(T value, int significant) {
    if (!std::isfinite(value)) {
        return NonFiniteText(static_cast<double>(value));
    }
    const std::string body =
        GeneralText(KeptDigits(std::fabs(value), significant), significant, DecimalSeparator(), true);
    return (value < 0 && body != "0" ? "-" : "") + body;
}

// ---- Pattern formatting ---------------------------------------------------

enum class TokenKind { Literal, IntegerDigit, Point, FractionDigit, Exponent };

struct Token {
    TokenKind kind = TokenKind::Literal;
    std::string text;     // Literal: the text shown
    char placeholder = 0; // IntegerDigit/FractionDigit: '0' or '#'
    char letter = 'E';    // Exponent: 'E' or 'e'
    // For an exponent written with '+', positive exponents show a '+' too.
    bool alwaysSigned = false;
    int exponentZeros = 0; // Exponent: minimum digits
};

struct Pattern {
    std::vector<Token> tokens;
    int integerPlaceholders = 0;
    int fractionPlaceholders = 0;
    // Example: "#,##0.00" has integer placeholders #, #, # and 0, so firstIntegerZero is 3 and at
    // least one integer digit is always shown.
    int firstIntegerZero = -1; // index among the integer placeholders
    bool grouping = false;
    int thousandsScale = 0; // each divides by 1000
    int percentCount = 0;   // each multiplies by 100
    bool hasExponent = false;
};

void AppendLiteral(Pattern& pattern, std::string_view text) {
    // Consecutive literal characters, whether quoted, escaped or plain, merge into one token.
    if (!pattern.tokens.empty() && pattern.tokens.back().kind == TokenKind::Literal) {
        pattern.tokens.back().text.append(text);
        return;
    }
    Token token;
    token.text = std::string(text);
    pattern.tokens.push_back(std::move(token));
}

Pattern ParsePattern(std::string_view s) {
    Pattern pattern;
    bool inFraction = false;
    std::vector<int> commaPositions; // integer placeholders before each comma
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            const std::size_t close = s.find('"', i + 1);
            // Quoted text is copied as it stands, and an unclosed quote runs to the end of the
            // pattern.
            const std::size_t stop = close == std::string_view::npos ? s.size() : close;
            AppendLiteral(pattern, s.substr(i + 1, stop - i - 1));
            i = stop;
        } else if (c == '\\') {
            // A trailing backslash with nothing after it is dropped.
            if (i + 1 < s.size()) {
                AppendLiteral(pattern, s.substr(++i, 1));
            }
        } else if ((c == '0' || c == '#') && !pattern.hasExponent) {
            Token token;
            token.placeholder = c;
            if (inFraction) {
                token.kind = TokenKind::FractionDigit;
                ++pattern.fractionPlaceholders;
            } else {
                token.kind = TokenKind::IntegerDigit;
                if (c == '0' && pattern.firstIntegerZero < 0) {
                    pattern.firstIntegerZero = pattern.integerPlaceholders;
                }
                ++pattern.integerPlaceholders;
            }
            pattern.tokens.push_back(token);
        } else if (c == '.' && !inFraction && !pattern.hasExponent) {
            inFraction = true;
            Token token;
            token.kind = TokenKind::Point;
            pattern.tokens.push_back(token);
        } else if (c == ',' && !inFraction && !pattern.hasExponent) {
            commaPositions.push_back(pattern.integerPlaceholders);
        } else if ((c == 'E' || c == 'e') && !pattern.hasExponent && i + 1 < s.size() &&
                   (s[i + 1] == '+' || s[i + 1] == '-')) {
            Token token;
            token.kind = TokenKind::Exponent;
            token.letter = c;
            token.alwaysSigned = s[i + 1] == '+';
            i += 2;
            while (i < s.size() && (s[i] == '0' || s[i] == '#')) {
                if (s[i] == '0') {
                    ++token.exponentZeros;
                }
                ++i;
            }
            // This steps back one so that the loop's ++i lands on the first character not
            // consumed.
            --i;
            pattern.hasExponent = true;
            pattern.tokens.push_back(token);
        } else {
            if (c == '%') {
                ++pattern.percentCount;
            }
            AppendLiteral(pattern, s.substr(i, 1));
        }
    }
    // A comma between integer placeholders turns on grouping, and each comma right after the last
    // one divides by 1000: "#,##0" groups, "0," divides by 1000 and "0,," by a million. A comma
    // before every placeholder does neither.
    for (const int before : commaPositions) {
        if (before > 0 && before < pattern.integerPlaceholders) {
            pattern.grouping = true;
        } else if (before > 0 && before == pattern.integerPlaceholders) {
            ++pattern.thousandsScale;
        }
    }
    return pattern;
}

std::string ExponentText(const Token& token, int exponent) {
    std::string text(1, token.letter);
    if (exponent < 0) {
        text.push_back('-');
    } else if (token.alwaysSigned) {
        text.push_back('+');
    }
    std::string digits = std::to_string(std::abs(exponent));
    const std::size_t width = static_cast<std::size_t>(std::max(token.exponentZeros, 1));
    if (digits.size() < width) {
        digits.insert(0, width - digits.size(), '0');
    }
    return text + digits;
}

// Formats a magnitude with one pattern section; `minus` puts a sign in front.
std::string FormatSection(Decimal d, const Pattern& pattern, bool minus) {
    const char separator = DecimalSeparator();
    const std::string group = DigitGroupSeparator();

    if (!d.IsZero()) {
        // Each % adds 2 to the point and each scaling comma subtracts 3. Example: 0.125 with
        // "0.0%" moves the point from 0 to 2 and gives 12.5%.
        d.point += 2 * pattern.percentCount - 3 * pattern.thousandsScale;
    }
    int exponent = 0;
    if (pattern.hasExponent) {
        if (!d.IsZero()) {
            // The number of integer placeholders fixes how many digits stand before the point, and
            // the rest becomes the exponent. Example: "0.00E+00" with 1234 (digits "1234", point
            // 4) gives exponent 3 and point 1, rounds to 1.23 and prints 1.23E+03.
            const int target = pattern.integerPlaceholders;
            exponent = d.point - target;
            d.point = target;
            d.RoundToDecimals(pattern.fractionPlaceholders);
            if (d.point > target) { // 9.995 -> 10.00: back to one integer digit
                --d.point;
                ++exponent;
            }
        }
    } else {
        // Without an exponent, the value is rounded to the number of fraction placeholders.
        d.RoundToDecimals(pattern.fractionPlaceholders);
    }

    // Zero has no integer digits of its own; the '0' placeholders supply them.
    std::string integerDigits = d.IsZero() ? std::string() : d.IntegerDigits();
    if (pattern.firstIntegerZero >= 0) {
        // Padding covers the placeholders from the first '0' onward: "000" with 7 gives "007", and
        // "#0" with 0 gives "0".
        const std::size_t minimum = static_cast<std::size_t>(pattern.integerPlaceholders - pattern.firstIntegerZero);
        if (integerDigits.size() < minimum) {
            integerDigits.insert(0, minimum - integerDigits.size(), '0');
        }
    }
    const int length = static_cast<int>(integerDigits.size());

    std::string fraction;
    for (int k = 0; k < pattern.fractionPlaceholders; ++k) {
        fraction.push_back(d.IsZero() ? '0' : d.DigitAfterPoint(k));
    }
    // Optional fraction digits ('#') drop their trailing zeros.
    int shownFraction = pattern.fractionPlaceholders;
    {
        std::vector<char> placeholders;
        for (const Token& token : pattern.tokens) {
            if (token.kind == TokenKind::FractionDigit) {
                placeholders.push_back(token.placeholder);
            }
        }
        // Example: "0.0#" with 1.5 gives fraction "50"; the last digit is a '#' showing '0', so it
        // is dropped and the result is 1.5. A '0' placeholder stops the trimming.
        while (shownFraction > 0 && placeholders[static_cast<std::size_t>(shownFraction - 1)] == '#' &&
               fraction[static_cast<std::size_t>(shownFraction - 1)] == '0') {
            --shownFraction;
        }
    }

    std::string out = minus ? "-" : "";
    auto emitIntegerDigit = [&](int j) {
        out.push_back(integerDigits[static_cast<std::size_t>(j)]);
        // A group separator follows a digit when the number of integer digits to its right is a
        // positive multiple of three, counted over the whole integer part.
        const int remaining = length - 1 - j;
        if (pattern.grouping && remaining > 0 && remaining % 3 == 0) {
            out += group;
        }
    };
    bool integerShown = pattern.integerPlaceholders > 0;
    int integerIndex = 0;
    int fractionIndex = 0;
    for (const Token& token : pattern.tokens) {
        switch (token.kind) {
        case TokenKind::Literal:
            out += token.text;
            break;
        case TokenKind::IntegerDigit: {
            // Digits beyond the placeholders go with the first one.
            const int last = integerIndex + length - pattern.integerPlaceholders;
            const int first = integerIndex == 0 ? 0 : last;
            for (int j = std::max(first, 0); j <= last; ++j) {
                emitIntegerDigit(j);
            }
            ++integerIndex;
            break;
        }
        case TokenKind::Point:
            if (!integerShown) { // ".00": the integer digits go before the point
                for (int j = 0; j < length; ++j) {
                    emitIntegerDigit(j);
                }
                integerShown = true;
            }
            out.push_back(separator);
            break;
        case TokenKind::FractionDigit:
            if (fractionIndex < shownFraction) {
                out.push_back(fraction[static_cast<std::size_t>(fractionIndex)]);
            }
            ++fractionIndex;
            break;
        case TokenKind::Exponent:
            out += ExponentText(token, exponent);
            break;
        }
    }
    return out;
}

// Splits at ';' outside quotes and escapes.
std::vector<std::string_view> SplitSections(std::string_view pattern) {
    std::vector<std::string_view> sections;
    std::size_t start = 0;
    bool quoted = false;
    // Inside quotes a backslash is literal, and outside them it skips the next character. At least
    // one section, possibly empty, is always returned.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && !quoted) {
            ++i;
        } else if (c == ';' && !quoted) {
            sections.push_back(pattern.substr(start, i - start));
            start = i + 1;
        }
    }
    sections.push_back(pattern.substr(start));
    return sections;
}

// Named patterns; empty when the name is not one of them.
std::string_view NamedPattern(std::string_view name) {
    struct Named {
        std::string_view name;
        std::string_view pattern;
    };
    static constexpr std::array<Named, 4> kNamed{{
        {"Fixed", "0.00"},
        {"Standard", "#,##0.00"},
        {"Percent", "0.00%"},
        {"Scientific", "0.00E+00"},
    }};
    for (const Named& named : kNamed) {
        // Pattern names match without regard to case, so "fixed" works as well as "Fixed".
        if (ascii::EqualNoCase(name, named.name)) {
            return named.pattern;
        }
    }
    return {};
}

template <typename T>
std::string FormatOf(T value, std::string_view pattern, int generalDigits) {
    if (!std::isfinite(value)) {
        return NonFiniteText(static_cast<double>(value));
    }
    // An empty pattern or "General Number" uses CStr's form with the type's digit count.
    if (pattern.empty() || ascii::EqualNoCase(pattern, "General Number")) {
        return CStrOf(value, generalDigits);
    }
    if (const std::string_view named = NamedPattern(pattern); !named.empty()) {
        pattern = named;
    }
    const std::vector<std::string_view> sections = SplitSections(pattern);
    const bool negative = value < 0;
    std::string_view section = sections[0];
    bool minus = negative;
    // The negative section is used without a minus, so it has to show the sign itself: "0;(0)"
    // with -5 gives "(5)". The zero section is chosen only when the value compares equal to zero.
    if (negative && sections.size() > 1 && !sections[1].empty()) {
        section = sections[1];
        minus = false;
    } else if (value == 0 && sections.size() > 2 && !sections[2].empty()) {
        section = sections[2];
    }
    // The section always formats the magnitude. A negative value that falls to the first section
    // gets its sign through `minus`.
    return FormatSection(ToDecimal(std::fabs(value)), ParsePattern(section), minus);
}

} // namespace

std::string Str(double value) { return StrOf(value, kDoubleDigits); }

// The float forms round to 7 significant digits, so 0.1f prints as " .1".
std::string StrSingle(float value) { return StrOf(value, kSingleDigits); }

std::string CStr(double value) { return CStrOf(value, kDoubleDigits); }

std::string CStrSingle(float value) { return CStrOf(value, kSingleDigits); }

std::string Format(double value, std::string_view pattern) { return FormatOf(value, pattern, kDoubleDigits); }

std::string FormatSingle(float value, std::string_view pattern) { return FormatOf(value, pattern, kSingleDigits); }

} // namespace zembra::platform::runtime
