// The transforms of 2n real samples through the n-point complex transform
// of their pairs, and back: the complex transform, and the step that pairs
// bin j with bin n - j, rotated by exp(-+ pi i j / n) from the table the
// length's plan keeps (see HalfRoots), in the kernels the plan chose (see
// real_steps.h).
#include <algorithm>
#include <cstdint>

#include "fft.h"
#include "fft_plan.h"

namespace zembra::numeric {

void RealForwardFft(double* re, double* im, std::int64_t n) {
    fft::TakenPlan taken(n);
    fft::Plan& plan = taken.Get();
    const double* roots = fft::HalfRoots(plan);
    MixedRadixFft(re, im, -1, plan);
    fft::PickKernels(plan.wide).forwardStep(re, im, n, roots);
}

void RealInverseFft(double* re, double* im, std::int64_t n, std::int64_t kept) {
    fft::TakenPlan taken(n);
    fft::Plan& plan = taken.Get();
    const double* roots = fft::HalfRoots(plan);
    fft::PickKernels(plan.wide).inverseStep(re, im, n, std::clamp<std::int64_t>(kept, 0, n + 1), roots);
    MixedRadixFft(re, im, +1, plan);
}

} // namespace zembra::numeric
