// Splitting a positive value into a four-digit mantissa and a decimal
// exponent (value ~ mantissa x 10^exponent), as the Scope_Get*Mantissa and
// Scope_Get*Exponent entry points report full scales and sample periods.
#pragma once

#include <cmath>
#include <cstdint>

namespace zembra::scopeapi {

struct DecimalSplit {
    std::int32_t mantissa = 0; // 1000..9999, or 0 for a value that is not positive and finite
    std::int32_t exponent = 0;
};

// The value is taken as given (a single passed here is widened to double
// first, so 5e-5 held as a single gives 4999 and -8); the mantissa is the
// integer part, never rounded up. Zero, negative, infinite and NaN values
// give 0 and 0.
inline DecimalSplit SplitDecimal(double value) {
    if (!(value > 0.0) || !std::isfinite(value)) {
        return {};
    }
    // Integer part of value x 10^(3 - e) with a single rounding: exact powers of
    // ten are used on the side where they are exact.
    auto scaled = [value](int e) {
        const int shift = 3 - e;
        return shift >= 0 ? value * std::pow(10.0, shift) : value / std::pow(10.0, -shift);
    };
    int e = static_cast<int>(std::floor(std::log10(value)));
    double m = std::trunc(scaled(e));
    // The logarithm can land one off right at a power of ten; keep four digits.
    if (m >= 10000.0) {
        ++e;
        m = std::trunc(scaled(e));
    } else if (m < 1000.0) {
        --e;
        m = std::trunc(scaled(e));
    }
    return {static_cast<std::int32_t>(m), static_cast<std::int32_t>(e - 3)};
}

} // namespace zembra::scopeapi
