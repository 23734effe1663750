// Fuzz harness of the number conversions: the input is a number text (and,
// read as raw bytes, a double and a format pattern). Checks that the strict
// reading and CDbl agree, that every finite double's text reads back (to the
// digits CStr and Str keep) and that reading and writing a text again is
// stable, that the leading-number reading never fails or gives a non-finite
// value, that rounding to integers is halves-to-even or overflow, and that
// pattern formatting of any value with any pattern returns.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "fuzz_support.h"
#include "zembra/platform/runtime.h"
#include "zembra/testsupport/decimal_separator.h"

namespace rt = zembra::platform::runtime;
using zembra::fuzz::ByteReader;

namespace {

bool Close(double a, double b, double relative) {
    return a == b || std::fabs(a - b) <= relative * std::max(std::fabs(a), std::fabs(b));
}

// The text of a finite value reads back to within the digits the text keeps.
void CheckTextOf(double value) {
    const std::string text = rt::CStr(value);
    double back = 0;
    ZFUZZ_CHECK(rt::TryParseNumber(text, back), "CStr text '" + text + "' does not read back");
    ZFUZZ_CHECK(Close(back, value, 1e-14) || std::fabs(value) < 1e-300,
                "CStr text '" + text + "' reads as another value");
    // Reading the text and writing it again gives the same text.
    ZFUZZ_CHECK(rt::CStr(back) == text, "CStr of the value read from '" + text + "' is '" + rt::CStr(back) + "'");

    const std::string str = rt::Str(value);
    const double valBack = rt::Val(str);
    ZFUZZ_CHECK(Close(valBack, value, 1e-14) || std::fabs(value) < 1e-300,
                "Str text '" + str + "' reads as another value");

    const auto single = static_cast<double>(static_cast<float>(value));
    if (std::isfinite(single) && std::fabs(value) <= FLT_MAX) {
        const std::string singleText = rt::CStrSingle(static_cast<float>(value));
        double singleBack = 0;
        ZFUZZ_CHECK(rt::TryParseNumber(singleText, singleBack),
                    "CStrSingle text '" + singleText + "' does not read back");
        ZFUZZ_CHECK(Close(singleBack, single, 1e-6) || std::fabs(single) < 1e-37,
                    "CStrSingle text '" + singleText + "' reads as another value");
    }
}

// Rounding to an integer type: the nearest integer with halves to even, or
// overflow (error 6) when that does not fit.
template <typename Int, typename Fn>
void CheckRounding(double value, Fn convert, const char* name) {
    const double nearest = std::nearbyint(value); // the default rounding mode is to nearest, ties to even
    const bool fits = std::isfinite(nearest) && nearest >= static_cast<double>(std::numeric_limits<Int>::min()) &&
                      nearest <= static_cast<double>(std::numeric_limits<Int>::max());
    try {
        const Int result = convert(value);
        ZFUZZ_CHECK(fits, std::string(name) + " of a value that does not fit gave a result");
        ZFUZZ_CHECK(static_cast<double>(result) == nearest, std::string(name) + " did not round to nearest even");
    } catch (const rt::RuntimeError& e) {
        ZFUZZ_CHECK(!fits, std::string(name) + " refused a value that fits");
        ZFUZZ_CHECK(e.number() == rt::kErrOverflow, std::string(name) + " raised another error than overflow");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    const std::uint8_t mode = in.Byte();
    zembra::testsupport::ForceDecimalSeparator((mode & 1) != 0 ? ',' : '.');
    const double raw = in.Raw<double>();
    const std::string pattern = in.Text(24);
    const std::string text(in.Rest());

    // Strict reading and CDbl agree on every text.
    double parsed = 0;
    const bool ok = rt::TryParseNumber(text, parsed);
    try {
        const double viaCDbl = rt::CDbl(text);
        ZFUZZ_CHECK(ok, "CDbl read '" + text + "' that TryParseNumber refuses");
        ZFUZZ_CHECK(viaCDbl == parsed || (std::isnan(viaCDbl) && std::isnan(parsed)), "CDbl and TryParseNumber differ");
    } catch (const rt::RuntimeError& e) {
        ZFUZZ_CHECK(!ok, "CDbl refused '" + text + "' that TryParseNumber reads");
        ZFUZZ_CHECK(e.number() == rt::kErrTypeMismatch || e.number() == rt::kErrOverflow,
                    "CDbl raised an unknown error");
    }
    if (ok) {
        ZFUZZ_CHECK(std::isfinite(parsed), "a read text gave a non-finite value");
        CheckTextOf(parsed);
        CheckRounding<std::int16_t>(
            parsed, [](double v) { return rt::CInt(v); }, "CInt");
        CheckRounding<std::int32_t>(
            parsed, [](double v) { return rt::CLng(v); }, "CLng");
    }

    // The leading-number reading never fails and stays finite.
    const double leading = rt::Val(text);
    ZFUZZ_CHECK(std::isfinite(leading), "Val gave a non-finite value for '" + text + "'");

    // Any double: its texts read back, rounding follows the rule, singles too.
    if (std::isfinite(raw)) {
        CheckTextOf(raw);
    }
    CheckRounding<std::int16_t>(
        raw, [](double v) { return rt::CInt(v); }, "CInt");
    CheckRounding<std::int32_t>(
        raw, [](double v) { return rt::CLng(v); }, "CLng");
    try {
        const float single = rt::CSng(raw);
        ZFUZZ_CHECK(std::isnan(raw) || std::isfinite(single), "CSng gave an infinity");
    } catch (const rt::RuntimeError& e) {
        ZFUZZ_CHECK(e.number() == rt::kErrOverflow, "CSng raised another error than overflow");
        ZFUZZ_CHECK(!std::isfinite(raw) || std::fabs(raw) > FLT_MAX, "CSng refused a value in the single range");
    }

    // Pattern formatting returns for any value and pattern; the empty pattern is CStr.
    (void)rt::Format(raw, pattern);
    (void)rt::FormatSingle(static_cast<float>(std::isfinite(raw) && std::fabs(raw) <= FLT_MAX ? raw : 0.0), pattern);
    if (std::isfinite(raw)) {
        ZFUZZ_CHECK(rt::Format(raw, "") == rt::CStr(raw), "the empty pattern differs from CStr");
    }
    if (ok) {
        (void)rt::Format(parsed, pattern);
    }
    zembra::testsupport::ForceDecimalSeparator(0);
    return 0;
}
