// The passes of the Stockham (autosort) transform. A sequence of length N,
// or B sequences side by side (element e of sequence c at c + B e), goes
// through one pass per radix R of its length. A pass with Q = B * (the
// product of the radices before it) and m = L / R (L the length of the
// sub-transforms still to do: N divided by that product) reads
//   x(q + Q (p + k m)),         k = 0 .. R-1,
// and writes
//   y(q + Q (R p + j)) = exp(S 2 pi i j p / L) * sum_k x(q + Q (p + k m)) exp(S 2 pi i j k / R)
// for q < Q, p < m, j < R; after the last pass (L = R, m = 1) y holds the
// transform in natural order: no digit reversal. Each pass reads one array
// and writes another (the last one may write where it reads).
//
// Three forms of a pass: across q, four (or two) values q at a time in
// the lanes of a vector, the rotation factor the same in every lane (Q at
// least the lanes); across p, for the first pass of one sequence (Q = 1),
// the rotation factors differing lane by lane and the results of each p,
// R consecutive values, transposed on their way out; and one value at a
// time, for what neither suits.
#pragma once

#include <cstdint>

#include "fft_codelets.h"
#include "fft_simd.h"

namespace zembra::numeric::fft {

// What a pass needs. inLd and outLd are the distances of consecutive
// elements e (q + Q e) in x and y: Q for the arrays of the transform, other
// distances where the first pass reads a matrix's columns.
//
// The work arrays are padded against cache-set conflicts: a pass reads its
// R points m Q apart, which for lengths with many factors of two is a
// multiple of 4 KiB, every point in the same cache set. An array read by a
// pass has padIn values after each run of m inLd (the points are m inLd +
// padIn apart); the pass writing it leaves them, padOut values after each
// run of mNext values of p (the next pass's m: its points).
struct StageArgs {
    const double* xr = nullptr;
    const double* xi = nullptr;
    double* yr = nullptr;
    double* yi = nullptr;
    std::int64_t inLd = 0, outLd = 0;
    std::int64_t m = 0, q = 0;
    std::int64_t padIn = 0, padOut = 0, mNext = 0;
    // In place (decimation in frequency, see StageInPlace): blocks blocks of
    // R m elements, blockLd apart.
    std::int64_t blocks = 0, blockLd = 0;
    int radix = 0;
    // Rotation factors exp(+2 pi i j p / L), j = 1 .. R-1. Across q: for each
    // p and j, at 2 (R - 1) t p + 2 t (j - 1), the real part t times, then the
    // imaginary part t times, t the lanes of the pass's vectors (1 for the
    // scalar form): loads as they are, the same in every lane. Across p: for
    // each j the m real parts at 2 m (j - 1), the m imaginary parts after them.
    const double* tw = nullptr;
    const double* cs = nullptr; // cos and sin of 2 pi t / R, t < R (odd radices above 5)
    const double* sn = nullptr;
};

using StageFn = void (*)(const StageArgs&);

enum class Kind : int { AcrossQ = 0, AcrossP = 1, Scalar = 2, InPlace = 3 };

// One butterfly: the R points xs apart from (xr, xi), their transform
// rotated (Rot) by the pairs at tw and stored ys apart from (yr, yi). Every
// point is loaded before any is stored.
// The address delta bytes beyond p: the imaginary parts are addressed from
// the real parts' pointer and one distance, which keeps the pointers the
// compiler holds in registers to half.
template <typename P>
inline P* Beyond(P* p, std::intptr_t bytes) {
    return reinterpret_cast<P*>(reinterpret_cast<std::uintptr_t>(p) + static_cast<std::uintptr_t>(bytes));
}
template <typename P, typename Q>
inline std::intptr_t BytesBetween(const P* from, const Q* to) {
    return static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(to) - reinterpret_cast<std::uintptr_t>(from));
}

// Vectors of q (or of p) taken together by a pass of radix R: two for the
// small radices, so that each pass reads and writes whole cache lines of
// each of its points one after the other. The caller's arrays often lie at
// the same offset modulo 4 KiB, and a pass's points n / R apart: all in the
// same cache sets, where a line read half by half is read twice.
template <int R>
inline constexpr int kGroup = R <= 4 ? 2 : 1;

// G butterflies, lanes apart: the R points xs apart from (xr, xi), their
// transforms rotated (Rot) by the pairs at tw and stored ys apart from
// (yr, yi). Every point is loaded before any is stored.
template <int TL, typename T>
inline void LoadTwiddle(T& v, const double* p) {
    if constexpr (kLanes<T> == TL) {
        Load(v, p);
    } else {
        v = *p;
    }
}

template <int R, int S, typename T, bool Rot, int G, int TL>
inline void Butterfly(const double* xr, std::intptr_t dx, std::int64_t xs, double* yr, std::intptr_t dy,
                      std::int64_t ys, const double* tw, const double* cs, const double* sn) {
    constexpr int lanes = kLanes<T>;
    if constexpr (G == 1) {
        // Each point fetched when the butterfly needs it, each result stored
        // as soon as it is made (see DftStream).
        DftStream<R, S, T>(
            [&](int k, T& re, T& im) {
                Load(re, xr + k * xs);
                Load(im, Beyond(xr + k * xs, dx));
            },
            [&](int j, T& re, T& im) {
                if constexpr (Rot) {
                    if (j != 0) {
                        T wr, wi;
                        LoadTwiddle<TL>(wr, tw + 2 * TL * (j - 1));
                        LoadTwiddle<TL>(wi, tw + 2 * TL * (j - 1) + TL);
                        Rotate<S>(re, im, wr, wi);
                    }
                }
                Store(yr + j * ys, re);
                Store(Beyond(yr + j * ys, dy), im);
            },
            cs, sn);
        return;
    }
    T ar[G][R], ai[G][R];
    for (int k = 0; k < R; ++k) {
        for (int g = 0; g < G; ++g) Load(ar[g][k], xr + k * xs + g * lanes);
        for (int g = 0; g < G; ++g) Load(ai[g][k], Beyond(xr + k * xs + g * lanes, dx));
    }
    for (int g = 0; g < G; ++g) {
        Dft<R, S, T>(ar[g], ai[g], cs, sn);
        if constexpr (Rot) {
            for (int j = 1; j < R; ++j) {
                T wr, wi;
                LoadTwiddle<TL>(wr, tw + 2 * TL * (j - 1));
                LoadTwiddle<TL>(wi, tw + 2 * TL * (j - 1) + TL);
                Rotate<S>(ar[g][j], ai[g][j], wr, wi);
            }
        }
    }
    for (int j = 0; j < R; ++j) {
        for (int g = 0; g < G; ++g) Store(yr + j * ys + g * lanes, ar[g][j]);
        for (int g = 0; g < G; ++g) Store(Beyond(yr + j * ys + g * lanes, dy), ai[g][j]);
    }
}

// The butterflies of count consecutive q, kGroup vectors' lanes at a time,
// the rest one by one.
template <int R, int S, typename V, bool Rot>
inline void RunAcrossQ(const double* xr, const double* xi, std::int64_t xs, double* yr, double* yi, std::int64_t ys,
                       std::int64_t count, const double* tw, const double* cs, const double* sn) {
    constexpr int lanes = kLanes<V>, group = kGroup<R>;
    const std::intptr_t dx = BytesBetween(xr, xi), dy = BytesBetween(yr, yi);
    std::int64_t q = 0;
    if constexpr (group > 1) {
        for (; q + group * lanes <= count; q += group * lanes)
            Butterfly<R, S, V, Rot, group, lanes>(xr + q, dx, xs, yr + q, dy, ys, tw, cs, sn);
    }
    for (; q + lanes <= count; q += lanes)
        Butterfly<R, S, V, Rot, 1, lanes>(xr + q, dx, xs, yr + q, dy, ys, tw, cs, sn);
    if constexpr (lanes > 1) {
        for (; q < count; ++q) Butterfly<R, S, double, Rot, 1, lanes>(xr + q, dx, xs, yr + q, dy, ys, tw, cs, sn);
    }
}

// The passes across q with exactly G vectors of q (a Q of a few lanes, in
// the early passes): one loop over p, the butterflies of each p in one go.
template <int R, int S, typename V, int G>
inline void StageAcrossFewQ(const StageArgs& a) {
    constexpr int lanes = kLanes<V>;
    // Q = outLd = G lanes: the stores' offsets are constants.
    constexpr std::int64_t ys = G * lanes;
    const std::int64_t m = a.m, xs = a.inLd * m + a.padIn;
    const std::int64_t run = a.padOut != 0 ? a.mNext : m;
    const std::intptr_t dx = BytesBetween(a.xr, a.xi), dy = BytesBetween(a.yr, a.yi);
    const double* tw = a.tw + 2 * lanes * (R - 1);
    Butterfly<R, S, V, false, G, lanes>(a.xr, dx, xs, a.yr, dy, ys, nullptr, a.cs, a.sn);
    for (std::int64_t p0 = 0, pad = 0; p0 < m; p0 += run, pad += a.padOut) {
        const std::int64_t end = p0 + run < m ? p0 + run : m;
        const double* x = a.xr + p0 * a.inLd;
        double* y = a.yr + p0 * R * ys + pad;
        std::int64_t p = p0;
        if (p == 0) {
            ++p;
            x += a.inLd;
            y += R * ys;
        }
        for (; p < end; ++p, x += a.inLd, y += R * ys, tw += 2 * lanes * (R - 1))
            Butterfly<R, S, V, true, G, lanes>(x, dx, xs, y, dy, ys, tw, a.cs, a.sn);
    }
}

// A pass across q (with V = double, the scalar form of any pass).
template <int R, int S, typename V>
inline void StageAcrossQ(const StageArgs& a) {
    constexpr int lanes = kLanes<V>;
    if constexpr (lanes > 1) {
        if (a.q == lanes) {
            StageAcrossFewQ<R, S, V, 1>(a);
            return;
        }
        if (kGroup<R> > 1 && a.q == kGroup<R> * lanes) {
            StageAcrossFewQ<R, S, V, kGroup<R>>(a);
            return;
        }
    }
    const std::int64_t m = a.m, xs = a.inLd * m + a.padIn, ys = a.outLd;
    const std::int64_t run = a.padOut != 0 ? a.mNext : m;
    const double* tw = a.tw;
    for (std::int64_t p0 = 0, pad = 0; p0 < m; p0 += run, pad += a.padOut) {
        const std::int64_t end = p0 + run < m ? p0 + run : m;
        for (std::int64_t p = p0; p < end; ++p) {
            const std::int64_t in = p * a.inLd, out = p * R * a.outLd + pad;
            if (p == 0) {
                RunAcrossQ<R, S, V, false>(a.xr, a.xi, xs, a.yr + out, a.yi + out, ys, a.q, nullptr, a.cs, a.sn);
            } else {
                RunAcrossQ<R, S, V, true>(a.xr + in, a.xi + in, xs, a.yr + out, a.yi + out, ys, a.q,
                                          tw + 2 * kLanes<V> * (R - 1) * p, a.cs, a.sn);
            }
        }
    }
}

// y(R l + j) = v[j] lane l: the R results of each lane's p, consecutive.
template <int R, typename V>
inline void StoreTransposed(double* y, V (&v)[R]) {
    constexpr int lanes = kLanes<V>;
    if constexpr (R % lanes == 0) {
        for (int g = 0; g < R; g += lanes) {
            V b[lanes];
            for (int i = 0; i < lanes; ++i) b[i] = v[g + i];
            Transpose(b);
            for (int l = 0; l < lanes; ++l) Store(y + R * l + g, b[l]);
        }
    } else {
        for (int l = 0; l < lanes; ++l) {
            for (int j = 0; j < R; ++j) y[R * l + j] = v[j][l];
        }
    }
}

// G vectors of p from p on, for StageAcrossP.
template <int R, int S, typename V, int G>
inline void AcrossPGroup(const StageArgs& a, std::int64_t p, std::int64_t xs, double* yr, double* yi) {
    constexpr int lanes = kLanes<V>;
    const std::int64_t m = a.m;
    V ar[G][R], ai[G][R];
    for (int k = 0; k < R; ++k) {
        for (int g = 0; g < G; ++g) Load(ar[g][k], a.xr + p + g * lanes + k * xs);
        for (int g = 0; g < G; ++g) Load(ai[g][k], a.xi + p + g * lanes + k * xs);
    }
    for (int g = 0; g < G; ++g) {
        const std::int64_t pg = p + g * lanes;
        Dft<R, S, V>(ar[g], ai[g], a.cs, a.sn);
        for (int j = 1; j < R; ++j) {
            V wr, wi;
            Load(wr, a.tw + 2 * m * (j - 1) + pg);
            Load(wi, a.tw + 2 * m * (j - 1) + m + pg);
            Rotate<S>(ar[g][j], ai[g][j], wr, wi);
        }
        StoreTransposed<R, V>(yr + R * pg, ar[g]);
        StoreTransposed<R, V>(yi + R * pg, ai[g]);
    }
}

// The first pass of one sequence (Q = 1, inLd = outLd = 1) across p; with
// padOut, mNext is a multiple of the lanes.
template <int R, int S, typename V>
inline void StageAcrossP(const StageArgs& a) {
    constexpr int lanes = kLanes<V>;
    const std::int64_t m = a.m, xs = m + a.padIn;
    const std::int64_t run = a.padOut != 0 ? a.mNext : m;
    for (std::int64_t p0 = 0, pad = 0; p0 < m; p0 += run, pad += a.padOut) {
        const std::int64_t end = p0 + run < m ? p0 + run : m;
        double* yr = a.yr + pad;
        double* yi = a.yi + pad;
        std::int64_t p = p0;
        if constexpr (kGroup<R> > 1) {
            for (; p + kGroup<R> * lanes <= end; p += kGroup<R> * lanes)
                AcrossPGroup<R, S, V, kGroup<R>>(a, p, xs, yr, yi);
        }
        for (; p + lanes <= end; p += lanes) AcrossPGroup<R, S, V, 1>(a, p, xs, yr, yi);
        for (; p < end; ++p) {
            double ar[R], ai[R];
            for (int k = 0; k < R; ++k) {
                ar[k] = a.xr[p + k * xs];
                ai[k] = a.xi[p + k * xs];
            }
            Dft<R, S, double>(ar, ai, a.cs, a.sn);
            for (int j = 1; j < R; ++j)
                Rotate<S>(ar[j], ai[j], a.tw[2 * m * (j - 1) + p], a.tw[2 * m * (j - 1) + m + p]);
            for (int j = 0; j < R; ++j) {
                yr[R * p + j] = ar[j];
                yi[R * p + j] = ai[j];
            }
        }
    }
}

// Odd radices up to kMaxGeneral known only at run time, across q (or one
// value at a time with V = double); the rotation factors as across q.
inline constexpr int kMaxGeneral = 61;

template <int S, typename T, int TL>
inline void GeneralButterfly(int r, const double* xr, const double* xi, std::int64_t xs, double* yr, double* yi,
                             std::int64_t ys, const double* tw, const double* cs, const double* sn) {
    constexpr int kHalf = (kMaxGeneral - 1) / 2;
    const int half = (r - 1) / 2;
    T sumR[kHalf + 1], sumI[kHalf + 1], difR[kHalf + 1], difI[kHalf + 1];
    T a0r, a0i;
    Load(a0r, xr);
    Load(a0i, xi);
    T y0r = a0r, y0i = a0i;
    for (int k = 1; k <= half; ++k) {
        T ur, ui, vr, vi;
        Load(ur, xr + k * xs);
        Load(ui, xi + k * xs);
        Load(vr, xr + (r - k) * xs);
        Load(vi, xi + (r - k) * xs);
        sumR[k] = ur + vr;
        sumI[k] = ui + vi;
        difR[k] = ur - vr;
        difI[k] = ui - vi;
        y0r += sumR[k];
        y0i += sumI[k];
    }
    // Every input is read: the results may go where they came from.
    Store(yr, y0r);
    Store(yi, y0i);
    for (int j = 1; j <= half; ++j) {
        T ar = a0r, ai = a0i, br{}, bi{};
        int e = 0;
        for (int k = 1; k <= half; ++k) {
            e += j;
            if (e >= r) e -= r;
            const double c = cs[e], sv = S * sn[e];
            ar += c * sumR[k];
            ai += c * sumI[k];
            br += sv * difR[k];
            bi += sv * difI[k];
        }
        T ur = ar - bi, ui = ai + br, vr = ar + bi, vi = ai - br;
        if (tw != nullptr) {
            T wr, wi;
            LoadTwiddle<TL>(wr, tw + 2 * TL * (j - 1));
            LoadTwiddle<TL>(wi, tw + 2 * TL * (j - 1) + TL);
            Rotate<S>(ur, ui, wr, wi);
            LoadTwiddle<TL>(wr, tw + 2 * TL * (r - j - 1));
            LoadTwiddle<TL>(wi, tw + 2 * TL * (r - j - 1) + TL);
            Rotate<S>(vr, vi, wr, wi);
        }
        Store(yr + j * ys, ur);
        Store(yi + j * ys, ui);
        Store(yr + (r - j) * ys, vr);
        Store(yi + (r - j) * ys, vi);
    }
}

template <int S, typename V>
inline void StageGeneral(const StageArgs& a) {
    constexpr int lanes = kLanes<V>;
    const int r = a.radix;
    const std::int64_t m = a.m, xs = a.inLd * m + a.padIn, ys = a.outLd;
    const std::int64_t run = a.padOut != 0 ? a.mNext : m;
    for (std::int64_t p = 0; p < m; ++p) {
        const double* tw = p == 0 ? nullptr : a.tw + 2 * lanes * (r - 1) * p;
        const std::int64_t in = p * a.inLd, out = p * r * a.outLd + (p / run) * a.padOut;
        std::int64_t q = 0;
        for (; q + lanes <= a.q; q += lanes) {
            GeneralButterfly<S, V, lanes>(r, a.xr + in + q, a.xi + in + q, xs, a.yr + out + q, a.yi + out + q, ys, tw, a.cs,
                                   a.sn);
        }
        for (; q < a.q; ++q) {
            GeneralButterfly<S, double, lanes>(r, a.xr + in + q, a.xi + in + q, xs, a.yr + out + q, a.yi + out + q, ys, tw,
                                        a.cs, a.sn);
        }
    }
}

// A pass of the in-place decimation in frequency over q-wide elements
// (q values side by side, at least the lanes), for the tiles: in each block
// (blocks of them, blockLd apart) of L = R m elements inLd apart, the
// points j + k m (k < R) of each j < m go through the butterfly, output k
// rotated by exp(S 2 pi i j k / L) and stored back at j + k m. The points
// are m inLd + padIn apart. Each block's outputs are the L / R-point
// transforms still to do, one in each run of m; the transform's outputs end
// in digit-reversed order. Rotation factors as across q, for each j.
template <int R, int S, typename V>
inline void StageInPlace(const StageArgs& a) {
    constexpr int lanes = kLanes<V>;
    const std::int64_t m = a.m, xs = a.inLd * m + a.padIn;
    for (std::int64_t b = 0; b < a.blocks; ++b) {
        double* xr = const_cast<double*>(a.xr) + b * a.blockLd;
        double* xi = const_cast<double*>(a.xi) + b * a.blockLd;
        RunAcrossQ<R, S, V, false>(xr, xi, xs, xr, xi, xs, a.q, nullptr, a.cs, a.sn);
        for (std::int64_t j = 1; j < m; ++j) {
            RunAcrossQ<R, S, V, true>(xr + j * a.inLd, xi + j * a.inLd, xs, xr + j * a.inLd, xi + j * a.inLd, xs, a.q,
                                      a.tw + 2 * lanes * (R - 1) * j, a.cs, a.sn);
        }
    }
}

template <int S, typename V>
inline void StageGeneralInPlace(const StageArgs& a) {
    constexpr int lanes = kLanes<V>;
    const int r = a.radix;
    const std::int64_t m = a.m, xs = a.inLd * m + a.padIn;
    for (std::int64_t b = 0; b < a.blocks; ++b) {
        double* xr = const_cast<double*>(a.xr) + b * a.blockLd;
        double* xi = const_cast<double*>(a.xi) + b * a.blockLd;
        for (std::int64_t j = 0; j < m; ++j) {
            const double* tw = j == 0 ? nullptr : a.tw + 2 * lanes * (r - 1) * j;
            double* pr = xr + j * a.inLd;
            double* pi = xi + j * a.inLd;
            std::int64_t q = 0;
            for (; q + lanes <= a.q; q += lanes)
                GeneralButterfly<S, V, lanes>(r, pr + q, pi + q, xs, pr + q, pi + q, xs, tw, a.cs, a.sn);
            for (; q < a.q; ++q)
                GeneralButterfly<S, double, lanes>(r, pr + q, pi + q, xs, pr + q, pi + q, xs, tw, a.cs, a.sn);
        }
    }
}

// The pass of radix R (0: any odd radix, known at run time) in the given
// form, vectors of type V.
template <int R, int S, Kind K, typename V>
inline void StageBody(const StageArgs& a) {
    if constexpr (R == 0) {
        if constexpr (K == Kind::AcrossQ) {
            StageGeneral<S, V>(a);
        } else if constexpr (K == Kind::InPlace) {
            StageGeneralInPlace<S, V>(a);
        } else {
            StageGeneral<S, double>(a);
        }
    } else if constexpr (K == Kind::InPlace) {
        StageInPlace<R, S, V>(a);
    } else if constexpr (K == Kind::AcrossQ) {
        StageAcrossQ<R, S, V>(a);
    } else if constexpr (K == Kind::AcrossP) {
        StageAcrossP<R, S, V>(a);
    } else {
        StageAcrossQ<R, S, double>(a);
    }
}

} // namespace zembra::numeric::fft
