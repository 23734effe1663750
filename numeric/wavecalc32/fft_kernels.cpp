// The transform's kernels, each built twice: in vectors of two doubles for
// the baseline instruction set, and, on x86-64, in vectors of four with
// AVX2 and fused multiply-add (one rounding in place of two), chosen at run
// time. Each kernel is a function of its own with every call inlined into
// it (flatten), so that the templates it uses are compiled for its
// instruction set and for nothing else. ZEMBRA_FFT_BASELINE_ONLY leaves the
// wide kernels out, so that the baseline ones can be tested on a processor
// that has AVX2.
#include <cstdint>

#include "fft_plan.h"
#include "fft_simd.h"
#include "fft_stages.h"
#include "real_steps.h"

namespace zembra::numeric::fft {
namespace {

// The tiled path's copies (see ColumnsOutArgs and RowsOutArgs).
template <int S, typename V>
inline void ColumnsOutBody(const ColumnsOutArgs& a) {
    constexpr int lanes = kLanes<V>;
    const std::int64_t n1 = a.n1;
    const std::int64_t* at = a.col->at.data();
    std::int64_t to[kTile]; // where column j0 + c goes in a row tile
    for (int c = 0; c < kTile; ++c) to[c] = a.row->Place(a.j0 + c);
    for (std::int64_t t = 0; kTile * t - a.shift < n1; ++t) {
        const std::int64_t r0 = kTile * t - a.shift; // k1 of the tile's lane 0
        double* mr = a.mr + t * a.tileLd;
        double* mi = a.mi + t * a.tileLd;
        if (a.width == kTile && r0 >= 0 && r0 + kTile <= n1) {
            for (std::int64_t cg = 0; cg < kTile; cg += lanes) {
                for (std::int64_t rg = 0; rg < kTile; rg += lanes) {
                    V xr[lanes], xi[lanes];
                    for (int i = 0; i < lanes; ++i) {
                        const std::int64_t k1 = r0 + rg + i;
                        Load(xr[i], a.tr + at[k1] + cg);
                        Load(xi[i], a.ti + at[k1] + cg);
                        V war, wai, wr, wi;
                        Splat(war, a.ar + k1);
                        Splat(wai, a.ai + k1);
                        Load(wr, a.br + kTile * k1 + cg);
                        Load(wi, a.bi + kTile * k1 + cg);
                        Rotate<1>(wr, wi, war, wai);
                        Rotate<S>(xr[i], xi[i], wr, wi);
                    }
                    Transpose(xr);
                    Transpose(xi);
                    for (int i = 0; i < lanes; ++i) {
                        Store(mr + to[cg + i] + rg, xr[i]);
                        Store(mi + to[cg + i] + rg, xi[i]);
                    }
                }
            }
            continue;
        }
        for (std::int64_t r = 0; r < kTile; ++r) {
            const std::int64_t k1 = r0 + r;
            if (k1 < 0 || k1 >= n1) continue;
            for (std::int64_t c = 0; c < a.width; ++c) {
                double xr = a.tr[at[k1] + c], xi = a.ti[at[k1] + c];
                double wr = a.br[kTile * k1 + c], wi = a.bi[kTile * k1 + c];
                Rotate<1>(wr, wi, a.ar[k1], a.ai[k1]);
                Rotate<S>(xr, xi, wr, wi);
                mr[to[c] + r] = xr;
                mi[to[c] + r] = xi;
            }
        }
    }
}

template <typename V>
inline void ColumnsInBody(const ColumnsInArgs& a) {
    constexpr int lanes = kLanes<V>;
    if (a.width == kColumnTiles * kTile && a.step == 1) {
        for (std::int64_t j1 = 0, to = 0, run = 0; j1 < a.n1; ++j1, to += kTile) {
            // to = Place(j1), counted up: a pad after each run of sub.
            if (run == a.tile->sub) {
                to += a.tile->pad;
                run = 0;
            }
            ++run;
            for (int t = 0; t < kColumnTiles; ++t) {
                for (std::int64_t h = 0; h < kTile; h += lanes) {
                    V r, i;
                    Load(r, a.re + j1 * a.n2 + t * kTile + h);
                    Load(i, a.im + j1 * a.n2 + t * kTile + h);
                    Store(a.tr[t] + to + h, r);
                    Store(a.ti[t] + to + h, i);
                }
            }
        }
        return;
    }
    for (std::int64_t j1 = 0; j1 < a.n1; ++j1) {
        const std::int64_t to = a.tile->Place(j1);
        for (std::int64_t c = 0; c < kColumnTiles * kTile; ++c) {
            const bool in = c < a.width;
            a.tr[c / kTile][to + c % kTile] = in ? a.re[(j1 * a.n2 + c) * a.step] : 0.0;
            a.ti[c / kTile][to + c % kTile] = in ? a.im[(j1 * a.n2 + c) * a.step] : 0.0;
        }
    }
}

// A store that goes around the caches to memory (the line is not read
// first); p a multiple of the vector's size. Only the wide kernels have it.
// The wide form carries its own target, so that a build which does not
// inline (an unoptimised one) still compiles the instruction.
__attribute__((target("avx2,fma"))) inline void StoreAround(double* p, const Vec4& v) {
    asm("vmovntpd %1, %0" : "=m"(*reinterpret_cast<Vec4*>(p)) : "x"(v));
}

template <typename V>
inline void StoreAround(double* p, const V& v) {
    Store(p, v);
}

// Count whole row tiles from tile g0 on, to contiguous values: a vector
// at a time, the rows k2 one after the other.
template <typename V, int Count>
inline void RowsOutWhole(const RowsOutArgs& a, int g0, bool around) {
    constexpr int lanes = kLanes<V>;
    const double* tr[Count];
    const double* ti[Count];
    for (int g = 0; g < Count; ++g) {
        tr[g] = a.tr[g0 + g];
        ti[g] = a.ti[g0 + g];
    }
    const std::int64_t* at = a.at;
    const std::int64_t n1 = a.n1, n2 = a.n2;
    double* re = a.re + a.k0 + g0 * kTile;
    double* im = a.im + a.k0 + g0 * kTile;
    for (std::int64_t k2 = 0; k2 < n2; ++k2, re += n1, im += n1) {
        const std::int64_t from = at[k2];
        for (int g = 0; g < Count; ++g) {
            for (int h = 0; h < kTile; h += lanes) {
                V r, i;
                Load(r, tr[g] + from + h);
                Load(i, ti[g] + from + h);
                if (around) {
                    StoreAround(re + g * kTile + h, r);
                    StoreAround(im + g * kTile + h, i);
                } else {
                    Store(re + g * kTile + h, r);
                    Store(im + g * kTile + h, i);
                }
            }
        }
    }
}

template <typename V>
inline void RowsOutBody(const RowsOutArgs& a) {
    // The tiles whose lanes all go out, to contiguous values (a run: only
    // the first and last row tiles can be partial), a vector at a time; the
    // others, and every tile of a strided caller, value by value.
    int g0 = 0, g1 = 0;
    if (a.step == 1) {
        g0 = static_cast<int>((a.lo + kTile - 1) / kTile);
        g1 = static_cast<int>(a.hi / kTile);
        if (g1 < g0) g1 = g0;
    }
    const bool around = kLanes<V> == 4 && a.around;
    switch (g1 - g0) {
    case 1:
        RowsOutWhole<V, 1>(a, g0, around);
        break;
    case 2:
        RowsOutWhole<V, 2>(a, g0, around);
        break;
    case 3:
        RowsOutWhole<V, 3>(a, g0, around);
        break;
    case 4:
        RowsOutWhole<V, 4>(a, g0, around);
        break;
    default:
        break;
    }
    static_assert(kRowTiles == 4, "RowsOutBody takes runs of up to four whole tiles");
    for (int g = 0; g < a.count; ++g) {
        if (g >= g0 && g < g1) continue;
        const std::int64_t lo = a.lo > g * kTile ? a.lo : g * kTile;
        const std::int64_t hi = a.hi < (g + 1) * kTile ? a.hi : (g + 1) * kTile;
        for (std::int64_t k2 = 0; k2 < a.n2; ++k2) {
            const std::int64_t from = a.at[k2] - g * kTile, to = k2 * a.n1 + a.k0;
            for (std::int64_t r = lo; r < hi; ++r) {
                a.re[(to + r) * a.step] = a.tr[g][from + r];
                a.im[(to + r) * a.step] = a.ti[g][from + r];
            }
        }
    }
    // Such stores are ordered with the others only by a fence.
    if (around) asm volatile("sfence" ::: "memory");
}

struct BaseIsa {
    template <int R, int S, Kind K>
    __attribute__((flatten)) static void Stage(const StageArgs& a) {
        StageBody<R, S, K, Vec2>(a);
    }
    template <int S>
    __attribute__((flatten)) static void ColumnsOut(const ColumnsOutArgs& a) {
        ColumnsOutBody<S, Vec2>(a);
    }
    __attribute__((flatten)) static void ColumnsIn(const ColumnsInArgs& a) { ColumnsInBody<Vec2>(a); }
    __attribute__((flatten)) static void RowsOut(const RowsOutArgs& a) { RowsOutBody<Vec2>(a); }
    __attribute__((flatten)) static void Forward(double* re, double* im, std::int64_t n, const double* roots) {
        ForwardStep(re, im, n, roots);
    }
    __attribute__((flatten)) static void Inverse(double* re, double* im, std::int64_t n, std::int64_t kept,
                                                 const double* roots) {
        InverseStep(re, im, n, kept, roots);
    }
};

#if defined(__x86_64__) && !defined(ZEMBRA_FFT_BASELINE_ONLY)
#define ZEMBRA_FFT_WIDE 1
struct WideIsa {
    template <int R, int S, Kind K>
    __attribute__((target("avx2,fma"), flatten)) static void Stage(const StageArgs& a) {
        StageBody<R, S, K, Vec4>(a);
    }
    template <int S>
    __attribute__((target("avx2,fma"), flatten)) static void ColumnsOut(const ColumnsOutArgs& a) {
        ColumnsOutBody<S, Vec4>(a);
    }
    __attribute__((target("avx2,fma"), flatten)) static void ColumnsIn(const ColumnsInArgs& a) {
        ColumnsInBody<Vec4>(a);
    }
    __attribute__((target("avx2,fma"), flatten)) static void RowsOut(const RowsOutArgs& a) { RowsOutBody<Vec4>(a); }
    __attribute__((target("avx2,fma"), flatten)) static void Forward(double* re, double* im, std::int64_t n,
                                                                     const double* roots) {
        ForwardStep(re, im, n, roots);
    }
    __attribute__((target("avx2,fma"), flatten)) static void Inverse(double* re, double* im, std::int64_t n,
                                                                     std::int64_t kept, const double* roots) {
        InverseStep(re, im, n, kept, roots);
    }
};
#endif

template <typename Isa, int R>
StageFn PickFor(Kind kind, int sign) {
    switch (kind) {
    case Kind::AcrossQ:
        return sign < 0 ? &Isa::template Stage<R, -1, Kind::AcrossQ> : &Isa::template Stage<R, 1, Kind::AcrossQ>;
    case Kind::AcrossP:
        return sign < 0 ? &Isa::template Stage<R, -1, Kind::AcrossP> : &Isa::template Stage<R, 1, Kind::AcrossP>;
    case Kind::InPlace:
        return sign < 0 ? &Isa::template Stage<R, -1, Kind::InPlace> : &Isa::template Stage<R, 1, Kind::InPlace>;
    default:
        return sign < 0 ? &Isa::template Stage<R, -1, Kind::Scalar> : &Isa::template Stage<R, 1, Kind::Scalar>;
    }
}

template <typename Isa>
StageFn Pick(int radix, Kind kind, int sign) {
    switch (radix) {
    case 2:
        return PickFor<Isa, 2>(kind, sign);
    case 3:
        return PickFor<Isa, 3>(kind, sign);
    case 4:
        return PickFor<Isa, 4>(kind, sign);
    case 5:
        return PickFor<Isa, 5>(kind, sign);
    case 7:
        return PickFor<Isa, 7>(kind, sign);
    case 8:
        return PickFor<Isa, 8>(kind, sign);
    case 11:
        return PickFor<Isa, 11>(kind, sign);
    case 13:
        return PickFor<Isa, 13>(kind, sign);
    default:
        return PickFor<Isa, 0>(kind, sign);
    }
}

template <typename Isa>
Kernels MakeKernels() {
    Kernels k;
    k.columnsOut[0] = &Isa::template ColumnsOut<-1>;
    k.columnsOut[1] = &Isa::template ColumnsOut<1>;
    k.columnsIn = &Isa::ColumnsIn;
    k.rowsOut = &Isa::RowsOut;
    k.forwardStep = &Isa::Forward;
    k.inverseStep = &Isa::Inverse;
    return k;
}

} // namespace

StageFn PickStage(bool wide, int radix, Kind kind, int sign) {
#ifdef ZEMBRA_FFT_WIDE
    if (wide) return Pick<WideIsa>(radix, kind, sign);
#endif
    return Pick<BaseIsa>(radix, kind, sign);
}

const Kernels& PickKernels(bool wide) {
    static const Kernels base = MakeKernels<BaseIsa>();
#ifdef ZEMBRA_FFT_WIDE
    static const Kernels wideKernels = MakeKernels<WideIsa>();
    if (wide) return wideKernels;
#endif
    return base;
}

bool HasWideVectors() {
#ifdef ZEMBRA_FFT_WIDE
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
#else
    return false;
#endif
}

} // namespace zembra::numeric::fft
