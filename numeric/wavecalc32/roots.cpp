// Roots of unity in double precision, folded into the first octant.
#include "roots.h"

#include <cmath>
#include <numbers>

namespace zembra::numeric {

// Reduces k to 0 .. den-1, finds which eighth of the circle 2 pi k / den falls in, maps it to an
// angle theta in 0 .. pi/4 held exactly as the integer m over 4 den, and rebuilds cos and sin from
// the octant's symmetry.
void RootOfUnity(std::int64_t k, std::int64_t den, double& c, double& s) {
    k %= den;
    // C++ % keeps the sign of k: k = -3, den = 8 gives -3, then 5.
    if (k < 0) k += den;
    const std::int64_t octant = (8 * k) / den;
    // theta = 2 pi m / (4 den), 0 <= theta <= pi / 4.
    std::int64_t m = 0;
    switch (octant) {
    case 0:
        m = 4 * k;
        break;
    case 1:
        m = den - 4 * k;
        break;
    case 2:
        m = 4 * k - den;
        break;
    case 3:
        m = 2 * den - 4 * k;
        break;
    case 4:
        m = 4 * k - 2 * den;
        break;
    case 5:
        m = 3 * den - 4 * k;
        break;
    case 6:
        m = 4 * k - 3 * den;
        break;
    default:
        m = 4 * den - 4 * k;
        break;
    }
    const double theta = (2.0 * std::numbers::pi * static_cast<double>(m)) / (4.0 * static_cast<double>(den));
    const double ct = std::cos(theta);
    const double st = std::sin(theta);
    // Example: k = 3, den = 16 is octant 1, m = 4, theta = pi/8, and cos(3 pi/8) = sin(pi/8).
    switch (octant) {
    case 0:
        c = ct;
        s = st;
        break;
    case 1:
        c = st;
        s = ct;
        break;
    case 2:
        c = -st;
        s = ct;
        break;
    case 3:
        c = -ct;
        s = st;
        break;
    case 4:
        c = -ct;
        s = -st;
        break;
    case 5:
        c = -st;
        s = -ct;
        break;
    case 6:
        c = st;
        s = -ct;
        break;
    default:
        c = ct;
        s = -st;
        break;
    }
}

} // namespace zembra::numeric
