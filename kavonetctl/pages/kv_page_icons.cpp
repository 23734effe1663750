// The driver-product controls' icons, drawn in code: a small scope screen in
// a grey bezel with a sine trace (logical device) or a request pulse (service
// request).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "kv_pages.h"

namespace zembra::kavonetctl::pages {

namespace {

constexpr int kSide = 32;
constexpr forms::Color kBezel = 0x808080;
constexpr forms::Color kBezelLight = 0xD0D0D0;
constexpr forms::Color kScreen = 0x202818;
constexpr forms::Color kGrid = 0x405030;
constexpr forms::Color kSine = 0x40FF40;  // green
constexpr forms::Color kPulse = 0x20C0FF; // amber

// A trace two pixels thick, joined from one column to the next.
void Trace(forms::Picture& picture, int x, int y, int previousY, forms::Color colour) {
    const int from = std::min(y, previousY), to = std::max(y, previousY);
    for (int row = from; row <= to + 1; ++row)
        if (row >= 3 && row < kSide - 3) picture.SetPixel(x, row, colour);
}

} // namespace

forms::Picture DriverIcon(IconKind kind) {
    forms::Picture icon(kSide, kSide, kBezel);
    for (int i = 0; i < kSide; ++i) {
        icon.SetPixel(i, 0, kBezelLight);
        icon.SetPixel(0, i, kBezelLight);
    }
    for (int y = 3; y < kSide - 3; ++y)
        for (int x = 3; x < kSide - 3; ++x) icon.SetPixel(x, y, (x % 5 == 0 && y % 5 == 0) ? kGrid : kScreen);
    int previous = -1;
    for (int x = 4; x < kSide - 4; ++x) {
        int y = 0;
        if (kind == IconKind::LogicalDevice) {
            const double phase = 2.0 * std::numbers::pi * (x - 4) / (kSide - 8);
            y = static_cast<int>(std::lround(15.0 - 8.0 * std::sin(phase)));
        } else {
            y = (x >= 11 && x < 21) ? 8 : 21;
        }
        Trace(icon, x, y, previous < 0 ? y : previous, kind == IconKind::LogicalDevice ? kSine : kPulse);
        previous = y;
    }
    return icon;
}

IconKind IconForAbout(const std::string& caption) {
    return caption == "About Kavonet LDD Control" ? IconKind::LogicalDevice : IconKind::ServiceRequest;
}

} // namespace zembra::kavonetctl::pages
