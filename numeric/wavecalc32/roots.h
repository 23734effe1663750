// Roots of unity for the transforms' tables.
#pragma once

#include <cstdint>

namespace zembra::numeric {

// c + i s = exp(2 pi i k / den), den > 0, any k (taken modulo den). The angle
// is folded into the first octant with integer arithmetic before the sine and
// cosine are taken, so each value is within about one rounding of the exact
// one, as tables built in extended precision were, at a fraction of the cost.
void RootOfUnity(std::int64_t k, std::int64_t den, double& c, double& s);

} // namespace zembra::numeric
