// The spin buttons' decade step.
#include "zembra/dialogs/decade_step.h"

#include <cmath>

namespace zembra::dialogs {

double DecadeStep(double x, double minimum) {
    const double magnitude = std::fabs(x);
    // Zero and values that are not finite have no decade.
    if (!std::isfinite(magnitude) || magnitude == 0.0 || magnitude < minimum) return minimum;
    auto e = static_cast<float>(std::floor(std::log(magnitude) / std::log(10.0)));
    if (magnitude / std::pow(10.0, e) >= 10.0) e += 1.0F;
    return std::pow(10.0, static_cast<double>(e) - 1.0);
}

} // namespace zembra::dialogs
