// Text to number in the forms runtime: the strict locale-aware conversion,
// the leading-number reading that never fails, and the rounding conversions
// to 16- and 32-bit integers and to single precision.
#include "zembra/platform/runtime.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace zembra::platform::runtime {
namespace {

enum class Scan { Ok, Invalid, Overflow };

// Exponents are accumulated up to this size; anything larger is already far
// beyond the range of a double either way.
constexpr long long kExponentCap = 100000;
// Decimal magnitudes beyond these cannot be a finite double / a non-zero one.
constexpr long long kMaxDecimalMagnitude = 310;
constexpr long long kMinDecimalMagnitude = -330;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DigitValue(char c, int radix) {
    int v = -1;
    if (c >= '0' && c <= '9') {
        v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
    }
    return v < radix ? v : -1;
}

bool IsExponentLetter(char c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }

// Gathers the parts of a decimal number and turns them into the nearest
// double (correctly rounded).
class DecimalBuilder {
public:
    void AddIntegerDigit(char c) {
        AddDigit(c);
        ++m_point;
    }
    void AddFractionDigit(char c) { AddDigit(c); }
    void AddExponentDigit(char c) {
        if (m_exponent < kExponentCap) {
            m_exponent = m_exponent * 10 + (c - '0');
        }
    }
    void SetNegative(bool negative) { m_negative = negative; }
    void SetExponentNegative(bool negative) { m_exponentNegative = negative; }

    Scan Build(double& value) const {
        // Leading zeros were never stored; m_point counts the integer digits
        // seen, m_leadingZeros the zeros dropped before the first significant one.
        std::string digits = m_digits;
        while (!digits.empty() && digits.back() == '0') {
            digits.pop_back();
        }
        if (digits.empty()) {
            value = 0.0;
            return Scan::Ok;
        }
        // value = 0.digits x 10^magnitude
        const long long magnitude = (m_point - m_leadingZeros) + (m_exponentNegative ? -m_exponent : m_exponent);
        if (magnitude > kMaxDecimalMagnitude) {
            return Scan::Overflow;
        }
        if (magnitude < kMinDecimalMagnitude) {
            value = 0.0;
            return Scan::Ok;
        }
        std::string text = "0." + digits + "e" + std::to_string(magnitude);
        double magnitudeValue = 0.0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitudeValue);
        if (result.ec == std::errc::result_out_of_range) {
            if (magnitude > 0) {
                return Scan::Overflow;
            }
            magnitudeValue = 0.0;
        } else if (result.ec != std::errc() || std::isinf(magnitudeValue)) {
            return Scan::Overflow;
        }
        value = m_negative ? -magnitudeValue : magnitudeValue;
        if (value == 0.0) {
            value = 0.0; // no negative zero
        }
        return Scan::Ok;
    }

private:
    void AddDigit(char c) {
        if (m_digits.empty() && c == '0') {
            ++m_leadingZeros;
            return;
        }
        m_digits.push_back(c);
    }

    std::string m_digits;
    long long m_point = 0;        // integer digits seen, leading zeros included
    long long m_leadingZeros = 0; // zeros seen before the first significant digit
    long long m_exponent = 0;
    bool m_negative = false;
    bool m_exponentNegative = false;
};

// An "&H"/"&O" number's bits: values up to 16 bits are 16-bit two's
// complement, up to 32 bits 32-bit two's complement (so "&HFFFF" is -1).
double RadixValue(std::uint64_t bits) {
    if (bits <= 0xFFFFu) {
        return static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>(bits)));
    }
    return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
}

bool IsStrictBlank(char c) { return c == ' ' || c == '\t'; }

Scan ScanStrict(std::string_view text, char separator, double& value) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsStrictBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsStrictBlank(text[end - 1])) {
        --end;
    }
    const std::string_view s = text.substr(begin, end - begin);
    if (s.empty()) {
        return Scan::Invalid;
    }
    std::size_t i = 0;
    if (s[0] == '&') {
        if (s.size() < 3) {
            return Scan::Invalid;
        }
        const char kind = s[1];
        const int radix = (kind == 'h' || kind == 'H') ? 16 : (kind == 'o' || kind == 'O') ? 8 : 0;
        if (radix == 0) {
            return Scan::Invalid;
        }
        std::uint64_t bits = 0;
        for (i = 2; i < s.size(); ++i) {
            const int d = DigitValue(s[i], radix);
            if (d < 0) {
                return Scan::Invalid;
            }
            bits = bits * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
            if (bits > 0xFFFFFFFFu) {
                return Scan::Overflow;
            }
        }
        value = RadixValue(bits);
        return Scan::Ok;
    }

    DecimalBuilder number;
    if (s[i] == '+' || s[i] == '-') {
        number.SetNegative(s[i] == '-');
        ++i;
    }
    bool anyDigit = false;
    while (i < s.size() && IsDigit(s[i])) {
        number.AddIntegerDigit(s[i++]);
        anyDigit = true;
    }
    if (i < s.size() && s[i] == separator) {
        ++i;
        while (i < s.size() && IsDigit(s[i])) {
            number.AddFractionDigit(s[i++]);
            anyDigit = true;
        }
    }
    if (!anyDigit) {
        return Scan::Invalid;
    }
    if (i < s.size() && IsExponentLetter(s[i])) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            number.SetExponentNegative(s[i] == '-');
            ++i;
        }
        if (i >= s.size() || !IsDigit(s[i])) {
            return Scan::Invalid;
        }
        while (i < s.size() && IsDigit(s[i])) {
            number.AddExponentDigit(s[i++]);
        }
    }
    if (i != s.size()) {
        return Scan::Invalid;
    }
    return number.Build(value);
}

// Reads characters for Val, skipping the blanks it ignores anywhere.
class ValReader {
public:
    explicit ValReader(std::string_view text) : m_text(text) {}

    char Peek() {
        while (m_pos < m_text.size() && IsValBlank(m_text[m_pos])) {
            ++m_pos;
        }
        return m_pos < m_text.size() ? m_text[m_pos] : '\0';
    }
    void Next() { ++m_pos; }
    std::size_t Position() const { return m_pos; }
    void Rewind(std::size_t pos) { m_pos = pos; }

private:
    static bool IsValBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

double ValRadix(ValReader& reader, int radix) {
    std::uint64_t bits = 0;
    for (;;) {
        const int d = DigitValue(reader.Peek(), radix);
        if (d < 0) {
            break;
        }
        const std::uint64_t next = bits * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
        if (next > 0xFFFFFFFFu) {
            break; // a digit that would leave 32 bits cannot continue the number
        }
        bits = next;
        reader.Next();
    }
    return RadixValue(bits);
}

std::int64_t RoundToInteger(double value, std::int64_t low, std::int64_t high) {
    if (!std::isfinite(value)) {
        throw RuntimeError(kErrOverflow, "Overflow");
    }
    // Halves to even, independent of the floating-point rounding mode.
    double rounded = std::floor(value);
    const double fraction = value - rounded;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0)) {
        rounded += 1.0;
    }
    if (rounded < static_cast<double>(low) || rounded > static_cast<double>(high)) {
        throw RuntimeError(kErrOverflow, "Overflow");
    }
    return static_cast<std::int64_t>(rounded);
}

} // namespace

bool TryParseNumber(std::string_view text, double& value) {
    double parsed = 0.0;
    if (ScanStrict(text, DecimalSeparator(), parsed) != Scan::Ok) {
        return false;
    }
    value = parsed;
    return true;
}

double CDbl(std::string_view text) {
    double value = 0.0;
    switch (ScanStrict(text, DecimalSeparator(), value)) {
    case Scan::Ok:
        return value;
    case Scan::Overflow:
        throw RuntimeError(kErrOverflow, "Overflow");
    case Scan::Invalid:
        break;
    }
    throw RuntimeError(kErrTypeMismatch, "Type mismatch");
}

double Val(std::string_view text) {
    ValReader reader(text);
    if (reader.Peek() == '&') {
        const std::size_t amp = reader.Position();
        reader.Next();
        const char kind = reader.Peek();
        if (kind == 'h' || kind == 'H' || kind == 'o' || kind == 'O') {
            reader.Next();
            return ValRadix(reader, (kind == 'h' || kind == 'H') ? 16 : 8);
        }
        reader.Rewind(amp);
        return 0.0;
    }

    DecimalBuilder number;
    char c = reader.Peek();
    if (c == '+' || c == '-') {
        number.SetNegative(c == '-');
        reader.Next();
    }
    bool anyDigit = false;
    while (IsDigit(c = reader.Peek())) {
        number.AddIntegerDigit(c);
        reader.Next();
        anyDigit = true;
    }
    if (reader.Peek() == '.') {
        reader.Next();
        while (IsDigit(c = reader.Peek())) {
            number.AddFractionDigit(c);
            reader.Next();
            anyDigit = true;
        }
    }
    if (!anyDigit) {
        return 0.0;
    }
    if (IsExponentLetter(reader.Peek())) {
        // The exponent counts only when digits follow; otherwise reading
        // stops before the letter.
        const std::size_t letter = reader.Position();
        reader.Next();
        c = reader.Peek();
        bool negative = false;
        if (c == '+' || c == '-') {
            negative = c == '-';
            reader.Next();
        }
        if (IsDigit(reader.Peek())) {
            number.SetExponentNegative(negative);
            while (IsDigit(c = reader.Peek())) {
                number.AddExponentDigit(c);
                reader.Next();
            }
        } else {
            reader.Rewind(letter);
        }
    }
    double value = 0.0;
    if (number.Build(value) == Scan::Overflow) {
        // Val never fails: a number beyond the range gives the largest one.
        const char first = ValReader(text).Peek();
        return first == '-' ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
    }
    return value;
}

std::int16_t CInt(double value) {
    return static_cast<std::int16_t>(
        RoundToInteger(value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

std::int32_t CLng(double value) {
    return static_cast<std::int32_t>(
        RoundToInteger(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int16_t CInt(std::string_view text) { return CInt(CDbl(text)); }

std::int32_t CLng(std::string_view text) { return CLng(CDbl(text)); }

float CSng(double value) {
    if (std::isnan(value)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    // Halfway between the largest single and the next power of two rounds up
    // to infinity; anything from there on does not fit.
    constexpr double kSingleLimit = 0x1.ffffffp+127;
    if (std::fabs(value) >= kSingleLimit) {
        throw RuntimeError(kErrOverflow, "Overflow");
    }
    return static_cast<float>(value);
}

float CSng(std::string_view text) { return CSng(CDbl(text)); }

} // namespace zembra::platform::runtime
