// The mixed-radix FFT behind DoFFT and the resampler. Each length has a
// plan (fft_plan.cpp) that takes it by one of three paths:
// - direct: Stockham passes over the whole sequence (fft_stages.h), one per
//   radix, ping-ponging between the caller's arrays and a work array, the
//   last pass leaving the results in natural order;
// - tiled (longer lengths): the sequence as an n1 x n2 matrix whose columns,
//   then rows, are transformed kTile at a time side by side, each pass
//   within a tile that stays in the cache;
// - chirp (a prime factor above 61): a convolution of a smooth length.
// The kernels are chosen for the processor when the plan is made
// (fft_kernels.cpp).
#include "fft.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fft_plan.h"
#include "zembra/numeric/wavecalc32.h"

namespace zembra::numeric {
namespace {

using fft::kTile;
using fft::Passes;
using fft::Plan;
using fft::Stage;
using fft::StageArgs;
using fft::TakenPlan;

// Distance in bytes from one address up to another, modulo 4 KiB: a load
// whose address is a little above an earlier store's modulo 4 KiB waits for
// that store on many processors, so the work arrays should lie well above
// (modulo 4 KiB) the arrays the first pass reads, and apart from each other.
std::uintptr_t PageDistance(const void* from, const void* to) {
    return (reinterpret_cast<std::uintptr_t>(to) - reinterpret_cast<std::uintptr_t>(from)) & 4095u;
}

// The start, among eight places 512 bytes apart in the slot, farthest in
// that sense from the caller's arrays re and im and from other (if given).
double* PlaceWorkArray(double* slot, const double* re, const double* im, const double* other) {
    double* best = slot;
    std::uintptr_t bestScore = 0;
    for (int k = 0; k < 8; ++k) {
        double* at = slot + 64 * k;
        std::uintptr_t score = std::min(PageDistance(re, at), PageDistance(im, at));
        if (other != nullptr) score = std::min({score, PageDistance(other, at), PageDistance(at, other)});
        if (k == 0 || score > bestScore) {
            best = at;
            bestScore = score;
        }
    }
    return best;
}

StageArgs ArgsOf(const Stage& st) {
    StageArgs a;
    a.inLd = st.q;
    a.outLd = st.q;
    a.m = st.m;
    a.q = st.q;
    a.radix = st.radix;
    a.tw = st.tw.data();
    a.cs = st.cs.data();
    a.sn = st.sn.data();
    return a;
}

// Values left after each run of a padded work array (see StageArgs): a
// cache line.
constexpr std::int64_t kPad = 8;

// The padding between passes t and t + 1 when what t writes is a work array:
// a whole number of vectors of p per run where the pass goes across p.
std::int64_t PadAfter(const Passes& ps, std::size_t t) {
    if (t + 1 >= ps.stages.size()) return 0;
    const std::int64_t next = ps.stages[t + 1].m;
    if (ps.stages[t].kind == fft::Kind::AcrossP && next % 4 != 0) return 0;
    return kPad;
}

// The passes of one contiguous sequence (u). With three arrays the first
// writes w1, the others ping-pong between w2 and w1, and the last writes u:
// only the first reads and the last writes the caller's arrays, which often
// lie at the same offset modulo 4 KiB, their points in the same cache sets.
// Shorter sequences (see kThreeArraysFrom) ping-pong between u and w1
// alone, two arrays in the caches instead of three: the first pass writes w1,
// the others alternate, and with an odd count the last works in place (it
// has no rotation factors and reads each value before writing it).
void RunOnSequence(const Passes& ps, bool three, int sign, double* ur, double* ui, double* const (&w)[4]) {
    const std::size_t count = ps.stages.size();
    const double* sr = ur;
    const double* si = ui;
    std::int64_t padIn = 0;
    for (std::size_t t = 0; t < count; ++t) {
        const Stage& st = ps.stages[t];
        StageArgs a = ArgsOf(st);
        a.xr = sr;
        a.xi = si;
        a.padIn = padIn;
        const bool toU = t + 1 == count || (!three && t % 2 == 1);
        if (toU) {
            a.yr = ur;
            a.yi = ui;
        } else {
            const std::size_t k = three ? 2 * (t % 2) : 0;
            a.yr = w[k];
            a.yi = w[k + 1];
            a.padOut = PadAfter(ps, t);
            a.mNext = ps.stages[t + 1].m;
        }
        st.fn[sign > 0](a);
        sr = a.yr;
        si = a.yi;
        padIn = a.padOut;
    }
}

// The transform of a tile in place (see TilePasses): the first pass over
// the whole tile, then the other passes over each of its sub-transforms.
void RunTileInPlace(const fft::TilePasses& tp, int sign, double* tr, double* ti) {
    const std::size_t count = tp.stages.size();
    const Stage& first = tp.stages[0];
    StageArgs a = ArgsOf(first);
    a.xr = tr;
    a.xi = ti;
    a.inLd = kTile;
    a.padIn = tp.pad;
    a.blocks = 1;
    first.fn[sign > 0](a);
    if (count == 1) return;
    if (!tp.depthFirst) {
        // The tile fits the first-level cache: each pass over all of it.
        std::int64_t len = tp.sub;
        for (std::size_t t = 1; t < count; ++t) {
            const Stage& st = tp.stages[t];
            StageArgs b = ArgsOf(st);
            b.xr = tr;
            b.xi = ti;
            b.inLd = kTile;
            b.blocks = tp.n / len;
            b.blockLd = kTile * len;
            st.fn[sign > 0](b);
            len /= st.radix;
        }
        return;
    }
    const std::int64_t subs = tp.n / tp.sub;
    for (std::int64_t d = 0; d < subs; ++d) {
        double* sr = tr + tp.Place(d * tp.sub);
        double* si = ti + tp.Place(d * tp.sub);
        std::int64_t len = tp.sub;
        for (std::size_t t = 1; t < count; ++t) {
            const Stage& st = tp.stages[t];
            StageArgs b = ArgsOf(st);
            b.xr = sr;
            b.xi = si;
            b.inLd = kTile;
            b.blocks = tp.sub / len;
            b.blockLd = kTile * len;
            st.fn[sign > 0](b);
            len /= st.radix;
        }
    }
}

void Run(double* re, double* im, std::int64_t ntot, std::int64_t n, std::int64_t nspan, std::int64_t stride, int sign,
         Plan& plan);

// Every sequence of the caller's layout through the passes over the whole
// sequence; sequences that are not contiguous through the copy c.
void RunDirect(double* re, double* im, std::int64_t ntot, std::int64_t n, std::int64_t nspan, std::int64_t stride,
               int sign, Plan& plan) {
    const std::int64_t elementStep = nspan / n;
    const std::int64_t step = elementStep * stride;
    double* w[4];
    w[0] = PlaceWorkArray(plan.workSlot[0], re, im, nullptr);
    for (int k = 1; k < 4; ++k) w[k] = PlaceWorkArray(plan.workSlot[k], re, im, w[k - 1]);
    for (std::int64_t base = 0; base < ntot; base += nspan) {
        for (std::int64_t off = 0; off < elementStep; ++off) {
            const std::int64_t origin = (base + off) * stride;
            if (step == 1) {
                RunOnSequence(plan.passes, plan.threeArrays, sign, re + origin, im + origin, w);
                continue;
            }
            double* cr = plan.cRe;
            double* ci = plan.cIm;
            for (std::int64_t k = 0; k < n; ++k) {
                cr[k] = re[origin + k * step];
                ci[k] = im[origin + k * step];
            }
            RunOnSequence(plan.passes, plan.threeArrays, sign, cr, ci, w);
            for (std::int64_t k = 0; k < n; ++k) {
                re[origin + k * step] = cr[k];
                im[origin + k * step] = ci[k];
            }
        }
    }
}

double* LineUp(double* p) {
    return reinterpret_cast<double*>((reinterpret_cast<std::uintptr_t>(p) + 63) & ~std::uintptr_t{63});
}

// One sequence taken in tiles, its elements step apart: x(j1 n2 + j2) as an
// n1 x n2 matrix. The n1-point transforms of its columns, kTile columns at a
// time (in place in a tile, see TilePasses), rotated by exp(S 2 pi i k1 j2 / n),
// go to the row tiles of mid; the n2-point transforms of those, in place,
// give X(k1 + n1 k2), stored at k2 n1 + k1. The caller's arrays are read
// kColumnTiles and written kRowTiles tiles at a time, as many cache lines
// of each row: strided lines one at a time run at a third of the speed.
void RunTiled(double* re, double* im, std::int64_t step, int sign, Plan& plan) {
    const std::int64_t n1 = plan.n1, n2 = plan.n2;
    const fft::Kernels& kernels = fft::PickKernels(plan.wide);
    const std::int64_t tileSize = plan.colPasses.Place(n1) + 40;
    double* t[fft::kColumnTiles][2];
    for (int k = 0; k < fft::kColumnTiles; ++k) {
        t[k][0] = LineUp(plan.tiles.data()) + 2 * k * tileSize;
        t[k][1] = t[k][0] + tileSize;
    }
    const std::int64_t rowTiles = n1 / kTile + 1;
    double* mr = LineUp(plan.mid.data());
    double* mi = mr + rowTiles * plan.tileLd + 24;
    const double* twA = plan.twA.data();
    const double* twB = plan.twB.data();
    // Row tile t holds k1 = kTile t - shift ..: contiguous sequences whose
    // arrays lie at the same offset modulo a cache line have their results
    // stored in whole lines.
    const std::uintptr_t line = reinterpret_cast<std::uintptr_t>(re) & 63u;
    const bool lined = step == 1 && n1 % kTile == 0 && line == (reinterpret_cast<std::uintptr_t>(im) & 63u) &&
                       line % sizeof(double) == 0;
    const std::int64_t shift = lined ? static_cast<std::int64_t>(line / sizeof(double)) : 0;
    constexpr std::int64_t kColumns = fft::kColumnTiles * kTile;
    for (std::int64_t j0 = 0; j0 < n2; j0 += kColumns) {
        fft::ColumnsInArgs in;
        in.re = re + j0 * step;
        in.im = im + j0 * step;
        in.n1 = n1;
        in.n2 = n2;
        in.step = step;
        in.width = std::min(kColumns, n2 - j0);
        in.tile = &plan.colPasses;
        for (int k = 0; k < fft::kColumnTiles; ++k) {
            in.tr[k] = t[k][0];
            in.ti[k] = t[k][1];
        }
        kernels.columnsIn(in);
        for (int h = 0; h < fft::kColumnTiles && j0 + h * kTile < n2; ++h) {
            const std::int64_t j = j0 + h * kTile;
            RunTileInPlace(plan.colPasses, sign, t[h][0], t[h][1]);
            fft::ColumnsOutArgs out;
            out.tr = t[h][0];
            out.ti = t[h][1];
            out.n1 = n1;
            out.width = std::min(kTile, n2 - j);
            out.j0 = j;
            out.shift = shift;
            const std::int64_t tile = j / kTile;
            out.ar = twA + 2 * tile * n1;
            out.ai = twA + (2 * tile + 1) * n1;
            out.br = twB;
            out.bi = twB + kTile * n1;
            out.mr = mr;
            out.mi = mi;
            out.tileLd = plan.tileLd;
            out.col = &plan.colPasses;
            out.row = &plan.rowPasses;
            kernels.columnsOut[sign > 0](out);
        }
    }
    const std::int64_t tiles = (n1 + shift + kTile - 1) / kTile;
    for (std::int64_t tile = 0; tile < tiles; tile += fft::kRowTiles) {
        fft::RowsOutArgs out;
        out.count = static_cast<int>(std::min<std::int64_t>(fft::kRowTiles, tiles - tile));
        for (int g = 0; g < out.count; ++g) {
            double* ar = mr + (tile + g) * plan.tileLd;
            double* ai = mi + (tile + g) * plan.tileLd;
            RunTileInPlace(plan.rowPasses, sign, ar, ai);
            out.tr[g] = ar;
            out.ti[g] = ai;
        }
        out.k0 = kTile * tile - shift;
        out.lo = std::max<std::int64_t>(0, -out.k0);
        out.hi = std::min<std::int64_t>(out.count * kTile, n1 - out.k0);
        out.n2 = n2;
        out.n1 = n1;
        out.step = step;
        out.at = plan.rowPasses.at.data();
        out.around = plan.storeAround && lined;
        out.re = re;
        out.im = im;
        kernels.rowsOut(out);
    }
}

// One sequence of a length taken as a convolution, its elements step apart.
// The transform with S = +1 is the conjugate of that with S = -1 of the
// conjugate sequence, so one filter serves both signs.
void RunChirp(double* re, double* im, std::int64_t step, int sign, Plan& plan) {
    const std::int64_t n = plan.n, m = plan.chirpM;
    Plan& conv = *plan.convPlan;
    double* __restrict fr = plan.filter.data();
    double* __restrict fi = fr + m;
    if (!plan.filterReady) {
        Run(fr, fi, m, m, m, 1, -1, conv);
        const double scale = 1.0 / static_cast<double>(m);
        for (std::int64_t k = 0; k < 2 * m; ++k) fr[k] *= scale;
        plan.filterReady = true;
    }
    double* __restrict cr = plan.conv.data();
    double* __restrict ci = cr + m + 24; // 192 bytes beyond a multiple of 512
    const double* __restrict wr = plan.chirp.data();
    const double* __restrict wi = wr + n;
    const double s = sign > 0 ? -1.0 : 1.0; // the conjugation for S = +1
    for (std::int64_t j = 0; j < n; ++j) {
        const double xr = re[j * step], xi = s * im[j * step];
        cr[j] = xr * wr[j] - xi * wi[j];
        ci[j] = xr * wi[j] + xi * wr[j];
    }
    std::fill(cr + n, cr + m, 0.0);
    std::fill(ci + n, ci + m, 0.0);
    Run(cr, ci, m, m, m, 1, -1, conv);
    for (std::int64_t k = 0; k < m; ++k) {
        const double r = cr[k] * fr[k] - ci[k] * fi[k];
        ci[k] = cr[k] * fi[k] + ci[k] * fr[k];
        cr[k] = r;
    }
    Run(cr, ci, m, m, m, 1, 1, conv);
    for (std::int64_t k = 0; k < n; ++k) {
        re[k * step] = cr[k] * wr[k] - ci[k] * wi[k];
        im[k * step] = s * (cr[k] * wi[k] + ci[k] * wr[k]);
    }
}

// The transform of every sequence the caller's layout describes.
void Run(double* re, double* im, std::int64_t ntot, std::int64_t n, std::int64_t nspan, std::int64_t stride, int sign,
         Plan& plan) {
    if (plan.path == Plan::Path::Direct) {
        RunDirect(re, im, ntot, n, nspan, stride, sign, plan);
        return;
    }
    const std::int64_t elementStep = nspan / n;
    for (std::int64_t base = 0; base < ntot; base += nspan) {
        for (std::int64_t off = 0; off < elementStep; ++off) {
            const std::int64_t origin = (base + off) * stride;
            if (plan.path == Plan::Path::Tiled) {
                RunTiled(re + origin, im + origin, elementStep * stride, sign, plan);
            } else {
                RunChirp(re + origin, im + origin, elementStep * stride, sign, plan);
            }
        }
    }
}

} // namespace

void SetTiledFrom(std::int64_t n) {
    fft::SetTiledFromValue(n);
    fft::ClearPlans();
}

void SetWideKernelsAllowed(bool allowed) {
    fft::SetWideAllowedValue(allowed);
    fft::ClearPlans();
}

void MixedRadixFft(double* re, double* im, std::int64_t ntot, std::int64_t n, std::int64_t nspan, std::int64_t stride,
                   int sign) {
    if (n < 2) return;
    TakenPlan taken(n);
    Run(re, im, ntot, n, nspan, stride, sign < 0 ? -1 : 1, taken.Get());
}

void MixedRadixFft(double* re, double* im, int sign, fft::Plan& plan) {
    if (plan.n < 2) return;
    Run(re, im, plan.n, plan.n, plan.n, 1, sign < 0 ? -1 : 1, plan);
}

} // namespace zembra::numeric

ZEMBRA_C_EXPORT std::int16_t DoFFT(double* re, double* im, std::int32_t ntot, std::int32_t n, std::int32_t nspan,
                                   std::int32_t isn) {
    if (n < 2) return 1;
    if (re == nullptr || im == nullptr || isn == 0 || ntot < n || nspan < n || nspan % n != 0 || ntot % nspan != 0)
        return 0;
    try {
        zembra::numeric::MixedRadixFft(re, im, ntot, n, nspan, std::abs(static_cast<std::int64_t>(isn)),
                                       isn < 0 ? -1 : 1);
    } catch (...) {
        return 0; // memory for the length's tables could not be had; data unchanged
    }
    return 1;
}
