// Value text: numbers with units and engineering prefixes, both directions.
#include "zembra/core/value_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "zembra/platform/ascii.h"
#include "zembra/platform/runtime.h"

namespace zembra::core {
namespace rt = platform::runtime;
namespace ascii = platform::ascii;

namespace {

constexpr std::string_view kMicro = "\xC2\xB5"; // the micro sign in UTF-8

struct UnitFactor {
    std::string_view unit; // upper case, as compared
    double factor;
};

// Matching order matters: longer units that end like shorter ones come
// first ("MHZ" before "HZ", "MS" before "S"). There is no megavolt row: a
// text ending in "MV" is always millivolts, case being ignored.
constexpr std::array<UnitFactor, 16> kUnits{{
    {"KHZ", 1e3},
    {"MHZ", 1e6},
    {"GHZ", 1e9},
    {"HZ", 1.0},
    {"NS", 1e-9},
    {"\xC2\xB5S", 1e-6},
    {"US", 1e-6},
    {"MS", 1e-3},
    {"S", 1.0},
    {"NV", 1e-9},
    {"\xC2\xB5V", 1e-6},
    {"UV", 1e-6},
    {"MV", 1e-3},
    {"KV", 1e3},
    {"V", 1.0},
    {"K", 1e3},
}};

// Strict locale-aware conversion rounded to single precision; false when the
// text is not a number or the number is beyond the single range.
bool ToSingle(std::string_view text, float& out) {
    double number = 0.0;
    if (!rt::TryParseNumber(text, number)) return false;
    try {
        out = rt::CSng(number);
    } catch (const rt::RuntimeError&) {
        return false;
    }
    return std::isfinite(out);
}

enum class Scaling { Down, Up };

struct CategoryUnits {
    std::array<std::string_view, 4> units;
    Scaling scaling;
    bool strictlyPositiveTest; // time: value > 0; others: value x 1000 > 0
};

CategoryUnits UnitsFor(std::string_view category, bool perDiv) {
    std::string c;
    for (char ch : category) {
        if (ch != ' ') c.push_back(ascii::Upper(ch));
    }
    if (c == "FREQ") return {{"Hz", "kHz", "MHz", "GHz"}, Scaling::Down, false};
    if (c == "TIME") {
        if (perDiv) return {{"s/div", "ms/div", "us/div", "ns/div"}, Scaling::Up, true};
        return {{"s", "ms", "us", "ns"}, Scaling::Up, true};
    }
    if (c == "VOLT") {
        if (perDiv) return {{"V/div", "mV/div", "uV/div", "nV/div"}, Scaling::Up, false};
        return {{"V", "mV", "uV", "nV"}, Scaling::Up, false};
    }
    return {{" ", "k", "M", "G"}, Scaling::Down, false};
}

// The magnitude is scaled and the sign put back afterwards, so a negative
// value gets the same unit as its positive counterpart and reads back
// without loss. The positivity test is done in double so that no value
// near the top of the single range can overflow on the way.
std::string FormatScaled(float value, std::string_view category, bool perDiv) {
    const CategoryUnits cu = UnitsFor(category, perDiv);
    if (!std::isfinite(value)) return std::string(cu.units[0]);

    const bool negative = value < 0.0f;
    float magnitude = std::fabs(value);
    std::size_t b = 0;
    const bool scale = cu.strictlyPositiveTest ? magnitude > 0.0f : static_cast<double>(magnitude) * 1000.0 > 0.0;
    if (scale) {
        if (cu.scaling == Scaling::Down) {
            while (magnitude > 1000.0f && b < 3) {
                magnitude = magnitude / 1000.0f;
                ++b;
            }
        } else {
            while (static_cast<double>(magnitude) + 0.0000001 < 1.0 && b < 3) {
                magnitude = magnitude * 1000.0f;
                ++b;
            }
        }
    }
    const float shown = negative ? -magnitude : magnitude;
    std::string text = shown == 0.0f ? std::string("0") : rt::FormatSingle(shown, "0.00");
    text += ' ';
    text += cu.units[b];
    return text;
}

// The prefix letter of an engineering exponent 3k, or nullptr outside the
// range that has one.
const char* PrefixFor(int exponent3k) {
    switch (exponent3k) {
    case 9:
        return "G";
    case 6:
        return "M";
    case 3:
        return "k";
    case 0:
        return "";
    case -3:
        return "m";
    case -6:
        return "u";
    case -9:
        return "n";
    case -12:
        return "p";
    case -15:
        return "f";
    default:
        return nullptr;
    }
}

} // namespace

bool ParseValueWithUnit(std::string_view text, float& value) {
    const std::string s = ascii::ToUpper(ascii::TrimBlanks(text));
    const std::string_view sv(s);

    std::string_view number = sv;
    double factor = 1.0;
    for (const UnitFactor& u : kUnits) {
        if (sv.size() >= u.unit.size() && sv.substr(sv.size() - u.unit.size()) == u.unit) {
            number = sv.substr(0, sv.size() - u.unit.size());
            factor = u.factor;
            break;
        }
    }
    float parsed = 0.0f;
    if (!ToSingle(number, parsed)) return false;
    float result = 0.0f;
    try {
        result = rt::CSng(static_cast<double>(parsed) * factor);
    } catch (const rt::RuntimeError&) {
        return false;
    }
    value = result;
    return true;
}

std::string FormatValueWithUnit(float value, std::string_view category) { return FormatScaled(value, category, false); }

std::string FormatValuePerDiv(float value, std::string_view category) { return FormatScaled(value, category, true); }

std::string FormatEngineering(float value) {
    if (value == 0.0f) return "0 ";
    if (!std::isfinite(value)) return rt::FormatSingle(value, "") + " ";

    const float a = std::fabs(value);
    int e = static_cast<int>(std::floor(std::log(static_cast<double>(a)) / std::log(10.0)));
    float m = static_cast<float>(static_cast<double>(a) / std::pow(10.0, e));
    // Carry a mantissa that would print as ten into the next decade.
    if (static_cast<float>(static_cast<double>(m) + 0.05) >= 10.0f) {
        m = m / 10.0f;
        ++e;
    }
    int k = e / 3;
    if (a >= 1.0f) {
        m = static_cast<float>(static_cast<double>(m) * std::pow(10.0, e % 3));
    } else if (e % 3 != 0) {
        --k;
        m = static_cast<float>(static_cast<double>(m) * std::pow(10.0, e - 3 * k));
    }
    const float signedMantissa = value < 0.0f ? -m : m;
    const char* prefix = PrefixFor(3 * k);
    if (prefix != nullptr) return rt::FormatSingle(signedMantissa, "#.0 ") + prefix;
    // No prefix letter this far out: an exponent keeps the magnitude.
    std::string text = rt::FormatSingle(signedMantissa, "#.0");
    const int exponent = 3 * k;
    text += exponent < 0 ? "E-" : "E+";
    const int absExponent = exponent < 0 ? -exponent : exponent;
    if (absExponent < 10) text += '0';
    text += std::to_string(absExponent);
    text += ' ';
    return text;
}

float ParseSiNumber(std::string_view text) {
    double factor = 1.0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, kMicro.size()) == kMicro) {
            factor = 1e-6;
            break;
        }
        bool found = true;
        switch (text[i]) {
        case 'f':
            factor = 1e-15;
            break;
        case 'p':
            factor = 1e-12;
            break;
        case 'n':
            factor = 1e-9;
            break;
        case 'm':
            factor = 1e-3;
            break;
        case 'k':
            factor = 1e3;
            break;
        case 'M':
            factor = 1e6;
            break;
        case 'G':
            factor = 1e9;
            break;
        default:
            found = false;
            break;
        }
        if (found) break;
    }
    // Beyond the single range the result is an infinity of the right sign
    // rather than an error: the caller's entry simply holds a huge value.
    return static_cast<float>(rt::Val(text) * factor);
}

std::uint32_t PaletteIndexToColour(int index) {
    constexpr std::array<std::uint32_t, 7> kColours{
        0x000000u, // black
        0x0000FFu, // red
        0x00FF00u, // green
        0x00FFFFu, // yellow
        0xFF0000u, // blue
        0xFF00FFu, // magenta
        0xFFFF00u, // cyan
    };
    if (index >= 0 && index < static_cast<int>(kColours.size())) {
        return kColours[static_cast<std::size_t>(index)];
    }
    return 0xFFFFFFu; // white
}

std::int16_t DualTimebaseStep(int index) {
    const long step = index <= 1 ? static_cast<long>(index) + 1 : 4L * index - 4;
    return static_cast<std::int16_t>(
        std::clamp<long>(step, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

} // namespace zembra::core
