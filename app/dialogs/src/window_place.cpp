// The settings' form of a window's place.
#include "zembra/dialogs/window_place.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zembra::dialogs {

// Rounds to the nearest whole twip, then saturates to the int16 range: 40000.4 gives 32767 and
// -0.6 gives -1.
std::int16_t ClampTwips(double twips) {
    // NaN is unordered, so clamp could not bound it; it maps to 0 instead.
    if (std::isnan(twips)) return 0;
    const double r = std::round(twips);
    return static_cast<std::int16_t>(std::clamp(r, static_cast<double>(std::numeric_limits<std::int16_t>::min()),
                                                static_cast<double>(std::numeric_limits<std::int16_t>::max())));
}

} // namespace zembra::dialogs
