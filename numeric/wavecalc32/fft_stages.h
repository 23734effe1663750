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
struct StageArgs {
    const double* xr = nullptr;
    const double* xi = nullptr;
    double* yr = nullptr;
    double* yi = nullptr;
    std::int64_t inLd = 0, outLd = 0;
    std::int64_t m = 0, q = 0;
    int radix = 0;
    // Rotation factors exp(+2 pi i j p / L), j = 1 .. R-1. Across q: for each
    // p the R - 1 pairs (real, imaginary) at 2 (R - 1) p. Across p: for each
    // j the m real parts at 2 m (j - 1), the m imaginary parts after them.
    const double* tw = nullptr;
    const double* cs = nullptr; // cos and sin of 2 pi t / R, t < R (odd radices above 5)
    const double* sn = nullptr;
};

using StageFn = void (*)(const StageArgs&);

enum class Kind : int { AcrossQ = 0, AcrossP = 1, Scalar = 2 };

// One butterfly: the R points xs apart from (xr, xi), their transform
// rotated (Rot) by the pairs at tw and stored ys apart from (yr, yi). Every
// point is loaded before any is stored.
template <int R, int S, typename T, bool Rot>
inline void Butterfly(const double* xr, const double* xi, std::int64_t xs, double* yr, double* yi, std::int64_t ys,
                      const double* tw, const double* cs, const double* sn) {
    T ar[R], ai[R];
    for (int k = 0; k < R; ++k) {
        Load(ar[k], xr + k * xs);
        Load(ai[k], xi + k * xs);
    }
    Dft<R, S, T>(ar, ai, cs, sn);
    Store(yr, ar[0]);
    Store(yi, ai[0]);
    for (int j = 1; j < R; ++j) {
        if constexpr (Rot) {
            T wr, wi;
            Splat(wr, tw + 2 * (j - 1));
            Splat(wi, tw + 2 * (j - 1) + 1);
            Rotate<S>(ar[j], ai[j], wr, wi);
        }
        Store(yr + j * ys, ar[j]);
        Store(yi + j * ys, ai[j]);
    }
}

// The butterflies of count consecutive q, a vector's lanes at a time, the
// rest one by one.
template <int R, int S, typename V, bool Rot>
inline void RunAcrossQ(const double* xr, const double* xi, std::int64_t xs, double* yr, double* yi, std::int64_t ys,
                       std::int64_t count, const double* tw, const double* cs, const double* sn) {
    constexpr int lanes = kLanes<V>;
    std::int64_t q = 0;
    for (; q + lanes <= count; q += lanes) Butterfly<R, S, V, Rot>(xr + q, xi + q, xs, yr + q, yi + q, ys, tw, cs, sn);
    if constexpr (lanes > 1) {
        for (; q < count; ++q) Butterfly<R, S, double, Rot>(xr + q, xi + q, xs, yr + q, yi + q, ys, tw, cs, sn);
    }
}

// A pass across q (with V = double, the scalar form of any pass).
template <int R, int S, typename V>
inline void StageAcrossQ(const StageArgs& a) {
    const std::int64_t m = a.m, xs = a.inLd * m, ys = a.outLd;
    RunAcrossQ<R, S, V, false>(a.xr, a.xi, xs, a.yr, a.yi, ys, a.q, nullptr, a.cs, a.sn);
    const double* tw = a.tw + 2 * (R - 1);
    for (std::int64_t p = 1; p < m; ++p, tw += 2 * (R - 1)) {
        const std::int64_t in = p * a.inLd, out = p * R * a.outLd;
        RunAcrossQ<R, S, V, true>(a.xr + in, a.xi + in, xs, a.yr + out, a.yi + out, ys, a.q, tw, a.cs, a.sn);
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

// The first pass of one sequence (Q = 1, inLd = outLd = 1) across p.
template <int R, int S, typename V>
inline void StageAcrossP(const StageArgs& a) {
    constexpr int lanes = kLanes<V>;
    const std::int64_t m = a.m;
    std::int64_t p = 0;
    for (; p + lanes <= m; p += lanes) {
        V ar[R], ai[R];
        for (int k = 0; k < R; ++k) {
            Load(ar[k], a.xr + p + k * m);
            Load(ai[k], a.xi + p + k * m);
        }
        Dft<R, S, V>(ar, ai, a.cs, a.sn);
        for (int j = 1; j < R; ++j) {
            V wr, wi;
            Load(wr, a.tw + 2 * m * (j - 1) + p);
            Load(wi, a.tw + 2 * m * (j - 1) + m + p);
            Rotate<S>(ar[j], ai[j], wr, wi);
        }
        StoreTransposed<R, V>(a.yr + R * p, ar);
        StoreTransposed<R, V>(a.yi + R * p, ai);
    }
    for (; p < m; ++p) {
        double ar[R], ai[R];
        for (int k = 0; k < R; ++k) {
            ar[k] = a.xr[p + k * m];
            ai[k] = a.xi[p + k * m];
        }
        Dft<R, S, double>(ar, ai, a.cs, a.sn);
        for (int j = 1; j < R; ++j) Rotate<S>(ar[j], ai[j], a.tw[2 * m * (j - 1) + p], a.tw[2 * m * (j - 1) + m + p]);
        for (int j = 0; j < R; ++j) {
            a.yr[R * p + j] = ar[j];
            a.yi[R * p + j] = ai[j];
        }
    }
}

// Odd radices up to kMaxGeneral known only at run time, across q (or one
// value at a time with V = double); the rotation factors as across q.
inline constexpr int kMaxGeneral = 61;

template <int S, typename T>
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
            Splat(wr, tw + 2 * (j - 1));
            Splat(wi, tw + 2 * (j - 1) + 1);
            Rotate<S>(ur, ui, wr, wi);
            Splat(wr, tw + 2 * (r - j - 1));
            Splat(wi, tw + 2 * (r - j - 1) + 1);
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
    const std::int64_t m = a.m, xs = a.inLd * m, ys = a.outLd;
    for (std::int64_t p = 0; p < m; ++p) {
        const double* tw = p == 0 ? nullptr : a.tw + 2 * (r - 1) * p;
        const std::int64_t in = p * a.inLd, out = p * r * a.outLd;
        std::int64_t q = 0;
        for (; q + lanes <= a.q; q += lanes) {
            GeneralButterfly<S, V>(r, a.xr + in + q, a.xi + in + q, xs, a.yr + out + q, a.yi + out + q, ys, tw, a.cs,
                                   a.sn);
        }
        for (; q < a.q; ++q) {
            GeneralButterfly<S, double>(r, a.xr + in + q, a.xi + in + q, xs, a.yr + out + q, a.yi + out + q, ys, tw,
                                        a.cs, a.sn);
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
        } else {
            StageGeneral<S, double>(a);
        }
    } else if constexpr (K == Kind::AcrossQ) {
        StageAcrossQ<R, S, V>(a);
    } else if constexpr (K == Kind::AcrossP) {
        StageAcrossP<R, S, V>(a);
    } else {
        StageAcrossQ<R, S, double>(a);
    }
}

} // namespace zembra::numeric::fft
