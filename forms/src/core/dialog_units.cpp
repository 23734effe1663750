// Dialog units to pixels and twips from the dialog font's base units.
#include "zembra/forms/dialog_units.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "zembra/forms/controls.h"

namespace zembra::forms {

// Computes a * b / c in 64 bits, so the product cannot overflow, and rounds half away from zero.
// For example, MulDivRound(7, 6, 4) takes 42 to (42 + 2) / 4 = 11, and MulDivRound(-7, 6, 4) gives
// -11.
int MulDivRound(int a, int b, int c) {
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    const std::int64_t divisor = c;
    // Round half away from zero on magnitudes, then put the sign back.
    const bool negative = (product < 0) != (divisor < 0);
    const std::uint64_t magnitude = static_cast<std::uint64_t>(product < 0 ? -product : product);
    const std::uint64_t by = static_cast<std::uint64_t>(divisor < 0 ? -divisor : divisor);
    const std::uint64_t rounded = (magnitude + by / 2) / by;
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    // A negative result may reach one past INT_MAX in magnitude, which is exactly INT_MIN. Larger
    // magnitudes clamp to INT_MIN, and positive results above INT_MAX clamp to INT_MAX.
    if (negative)
        return rounded > kMax + 1 ? std::numeric_limits<int>::min()
                                  : static_cast<int>(-static_cast<std::int64_t>(rounded));
    return rounded > kMax ? std::numeric_limits<int>::max() : static_cast<int>(rounded);
}

// Requiring at least one pixel for the font's base units keeps the divisors of FromPixelsX/Y
// nonzero. Requiring at least one twip per pixel does the same for FromTwipsX/Y.
DialogUnits::DialogUnits(DialogFont font, int twipsPerPixelX, int twipsPerPixelY)
    : m_font(font), m_twipsPerPixelX(twipsPerPixelX), m_twipsPerPixelY(twipsPerPixelY) {
    if (font.averageCharWidth < 1 || font.charHeight < 1) {
        throw std::invalid_argument("dialog font base units must be at least one pixel");
    }
    if (twipsPerPixelX < 1 || twipsPerPixelY < 1) throw std::invalid_argument("twips per pixel must be at least 1");
}

// A horizontal unit is a quarter of the average character width and a vertical unit an eighth of
// the character height. With a width of 6, 10 units give 60 / 4 = 15 pixels; with a height of 13,
// 10 units give 130 / 8 = 16.25, which rounds to 16 pixels.
int DialogUnits::ToPixelsX(int units) const { return MulDivRound(units, m_font.averageCharWidth, 4); }
int DialogUnits::ToPixelsY(int units) const { return MulDivRound(units, m_font.charHeight, 8); }
int DialogUnits::FromPixelsX(int pixels) const { return MulDivRound(pixels, 4, m_font.averageCharWidth); }
int DialogUnits::FromPixelsY(int pixels) const { return MulDivRound(pixels, 8, m_font.charHeight); }
// Twips go through whole pixels first, so a result is always a multiple of twips per pixel. For
// example, 15 pixels at 15 twips per pixel give 225 twips. Converting back rounds twice, so a
// round trip need not return the starting value.
int DialogUnits::ToTwipsX(int units) const { return MulDivRound(ToPixelsX(units), m_twipsPerPixelX, 1); }
int DialogUnits::ToTwipsY(int units) const { return MulDivRound(ToPixelsY(units), m_twipsPerPixelY, 1); }
int DialogUnits::FromTwipsX(int twips) const { return FromPixelsX(MulDivRound(twips, 1, m_twipsPerPixelX)); }
int DialogUnits::FromTwipsY(int twips) const { return FromPixelsY(MulDivRound(twips, 1, m_twipsPerPixelY)); }

DialogRect DialogUnits::ToPixels(const DialogRect& u) const {
    return {ToPixelsX(u.x), ToPixelsY(u.y), ToPixelsX(u.width), ToPixelsY(u.height)};
}

DialogRect DialogUnits::ToTwips(const DialogRect& u) const {
    return {ToTwipsX(u.x), ToTwipsY(u.y), ToTwipsX(u.width), ToTwipsY(u.height)};
}

// Converts the whole rectangle to twips, because Move takes twips.
void DialogUnits::Place(Control& control, const DialogRect& units) const {
    const DialogRect t = ToTwips(units);
    control.Move(t.x, t.y, t.width, t.height);
}

} // namespace zembra::forms
