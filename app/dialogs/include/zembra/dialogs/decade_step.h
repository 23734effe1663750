// The step of the panels' and dialogs' spin buttons over a value's decade.
#pragma once

namespace zembra::dialogs {

// The step of a spin button for a value x: one decade below the decade of
// |x|; `minimum` when |x| is below it, and also for x = 0 or a value that
// is not finite.
double DecadeStep(double x, double minimum);

} // namespace zembra::dialogs
