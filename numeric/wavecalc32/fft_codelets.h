// The transform's butterflies: the R-point DFT with exponent sign S of R
// values held in registers, y_j = sum over k of x_k exp(S 2 pi i j k / R),
// in place and in natural order. T is a vector (one transform in each lane)
// or double. Radix 8 is taken as two of 4 after one of 2; other odd
// radices pair k with R - k, halving the multiplications, with the cosines
// and sines from a table.
#pragma once

#include "fft_simd.h"

namespace zembra::numeric::fft {

// cos 2 pi / 8, sin 2 pi / 3, and cos and sin of 2 pi / 5 and 4 pi / 5.
inline constexpr double kH = 0.70710678118654752440;
inline constexpr double kS3 = 0.86602540378443864676;
inline constexpr double kC51 = 0.30901699437494742410, kC52 = -0.80901699437494742410;
inline constexpr double kS51 = 0.95105651629515357212, kS52 = 0.58778525229247312917;

// The 4-point DFT of (a, b, c, d), results back in the same order.
template <int S, typename T>
inline void Dft4(T& ar, T& ai, T& br, T& bi, T& cr, T& ci, T& dr, T& di) {
    const T s02r = ar + cr, s02i = ai + ci, d02r = ar - cr, d02i = ai - ci;
    const T s13r = br + dr, s13i = bi + di, d13r = br - dr, d13i = bi - di;
    // i S d13
    const T jr = S > 0 ? -d13i : d13i, ji = S > 0 ? d13r : -d13r;
    ar = s02r + s13r;
    ai = s02i + s13i;
    cr = s02r - s13r;
    ci = s02i - s13i;
    br = d02r + jr;
    bi = d02i + ji;
    dr = d02r - jr;
    di = d02i - ji;
}

template <int R, int S, typename T>
inline void Dft(T (&xr)[R], T (&xi)[R], const double* cs, const double* sn) {
    if constexpr (R == 2) {
        const T ar = xr[0], ai = xi[0];
        xr[0] = ar + xr[1];
        xi[0] = ai + xi[1];
        xr[1] = ar - xr[1];
        xi[1] = ai - xi[1];
    } else if constexpr (R == 3) {
        const T tr = xr[1] + xr[2], ti = xi[1] + xi[2];
        const T dr = (S * kS3) * (xr[1] - xr[2]), di = (S * kS3) * (xi[1] - xi[2]);
        const T br = xr[0] - 0.5 * tr, bi = xi[0] - 0.5 * ti;
        xr[0] += tr;
        xi[0] += ti;
        xr[1] = br - di;
        xi[1] = bi + dr;
        xr[2] = br + di;
        xi[2] = bi - dr;
    } else if constexpr (R == 4) {
        Dft4<S>(xr[0], xi[0], xr[1], xi[1], xr[2], xi[2], xr[3], xi[3]);
    } else if constexpr (R == 5) {
        const T t1r = xr[1] + xr[4], t1i = xi[1] + xi[4], d1r = xr[1] - xr[4], d1i = xi[1] - xi[4];
        const T t2r = xr[2] + xr[3], t2i = xi[2] + xi[3], d2r = xr[2] - xr[3], d2i = xi[2] - xi[3];
        const T a1r = xr[0] + kC51 * t1r + kC52 * t2r, a1i = xi[0] + kC51 * t1i + kC52 * t2i;
        const T a2r = xr[0] + kC52 * t1r + kC51 * t2r, a2i = xi[0] + kC52 * t1i + kC51 * t2i;
        const T b1r = (S * kS51) * d1r + (S * kS52) * d2r, b1i = (S * kS51) * d1i + (S * kS52) * d2i;
        const T b2r = (S * kS52) * d1r - (S * kS51) * d2r, b2i = (S * kS52) * d1i - (S * kS51) * d2i;
        xr[0] += t1r + t2r;
        xi[0] += t1i + t2i;
        xr[1] = a1r - b1i;
        xi[1] = a1i + b1r;
        xr[4] = a1r + b1i;
        xi[4] = a1i - b1r;
        xr[2] = a2r - b2i;
        xi[2] = a2i + b2r;
        xr[3] = a2r + b2i;
        xi[3] = a2i - b2r;
    } else if constexpr (R == 8) {
        // a_k = x_k + x_{k+4}, b_k = (x_k - x_{k+4}) w^k, w = exp(S 2 pi i / 8);
        // y_{2r} is the 4-point DFT of a, y_{2r+1} that of b.
        T ar[4], ai[4], br[4], bi[4];
        for (int k = 0; k < 4; ++k) {
            ar[k] = xr[k] + xr[k + 4];
            ai[k] = xi[k] + xi[k + 4];
            br[k] = xr[k] - xr[k + 4];
            bi[k] = xi[k] - xi[k + 4];
        }
        {
            const T r1 = br[1], i1 = bi[1]; // times kH (1 + S i)
            br[1] = S > 0 ? kH * (r1 - i1) : kH * (r1 + i1);
            bi[1] = S > 0 ? kH * (i1 + r1) : kH * (i1 - r1);
            const T r2 = br[2]; // times S i
            br[2] = S > 0 ? -bi[2] : bi[2];
            bi[2] = S > 0 ? r2 : -r2;
            const T r3 = br[3], i3 = bi[3]; // times kH (-1 + S i)
            br[3] = S > 0 ? -kH * (r3 + i3) : kH * (i3 - r3);
            bi[3] = S > 0 ? kH * (r3 - i3) : -kH * (r3 + i3);
        }
        Dft4<S>(ar[0], ai[0], ar[1], ai[1], ar[2], ai[2], ar[3], ai[3]);
        Dft4<S>(br[0], bi[0], br[1], bi[1], br[2], bi[2], br[3], bi[3]);
        for (int r = 0; r < 4; ++r) {
            xr[2 * r] = ar[r];
            xi[2 * r] = ai[r];
            xr[2 * r + 1] = br[r];
            xi[2 * r + 1] = bi[r];
        }
    } else {
        static_assert(R % 2 == 1, "odd radices only beyond those above");
        // Pairs k and R - k share the cosine and sine terms.
        constexpr int half = (R - 1) / 2;
        T sumR[half + 1], sumI[half + 1], difR[half + 1], difI[half + 1];
        T y0r = xr[0], y0i = xi[0];
        for (int k = 1; k <= half; ++k) {
            sumR[k] = xr[k] + xr[R - k];
            sumI[k] = xi[k] + xi[R - k];
            difR[k] = xr[k] - xr[R - k];
            difI[k] = xi[k] - xi[R - k];
            y0r += sumR[k];
            y0i += sumI[k];
        }
        const T a0r = xr[0], a0i = xi[0];
        for (int j = 1; j <= half; ++j) {
            T ar = a0r, ai = a0i, br{}, bi{};
            for (int k = 1; k <= half; ++k) {
                const int e = (j * k) % R;
                const double c = cs[e], sv = S * sn[e];
                ar += c * sumR[k];
                ai += c * sumI[k];
                br += sv * difR[k];
                bi += sv * difI[k];
            }
            // i (br + i bi) is the odd part.
            xr[j] = ar - bi;
            xi[j] = ai + br;
            xr[R - j] = ar + bi;
            xi[R - j] = ai - br;
        }
        xr[0] = y0r;
        xi[0] = y0i;
    }
}

// The same transform with its inputs fetched by in(k, re, im) and its
// outputs handed to out(j, re, im) as soon as each is ready, so that the
// values held at any time stay within the vector registers where the
// radix allows: radix 8 fetches its points in the pairs of its first
// step and hands on the even outputs before it computes the odd ones.
template <int R, int S, typename T, typename In, typename Out>
inline void DftStream(In&& in, Out&& out, const double* cs, const double* sn) {
    if constexpr (R == 8) {
        T ar[4], ai[4], br[4], bi[4];
        for (int k = 0; k < 4; ++k) {
            T ur, ui, vr, vi;
            in(k, ur, ui);
            in(k + 4, vr, vi);
            ar[k] = ur + vr;
            ai[k] = ui + vi;
            br[k] = ur - vr;
            bi[k] = ui - vi;
        }
        Dft4<S>(ar[0], ai[0], ar[1], ai[1], ar[2], ai[2], ar[3], ai[3]);
        for (int r = 0; r < 4; ++r) out(2 * r, ar[r], ai[r]);
        {
            const T r1 = br[1], i1 = bi[1];
            br[1] = S > 0 ? kH * (r1 - i1) : kH * (r1 + i1);
            bi[1] = S > 0 ? kH * (i1 + r1) : kH * (i1 - r1);
            const T r2 = br[2];
            br[2] = S > 0 ? -bi[2] : bi[2];
            bi[2] = S > 0 ? r2 : -r2;
            const T r3 = br[3], i3 = bi[3];
            br[3] = S > 0 ? -kH * (r3 + i3) : kH * (i3 - r3);
            bi[3] = S > 0 ? kH * (r3 - i3) : -kH * (r3 + i3);
        }
        Dft4<S>(br[0], bi[0], br[1], bi[1], br[2], bi[2], br[3], bi[3]);
        for (int r = 0; r < 4; ++r) out(2 * r + 1, br[r], bi[r]);
    } else {
        T xr[R], xi[R];
        for (int k = 0; k < R; ++k) in(k, xr[k], xi[k]);
        Dft<R, S, T>(xr, xi, cs, sn);
        for (int j = 0; j < R; ++j) out(j, xr[j], xi[j]);
    }
}

} // namespace zembra::numeric::fft
