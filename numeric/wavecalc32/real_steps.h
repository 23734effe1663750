// The steps between the n-point complex transform of 2n real samples and
// their 2n-point real transform (see RealForwardFft and RealInverseFft in
// fft.h), plain loops over the bin pairs that the compiler vectorises;
// fft_kernels.cpp builds them for each instruction set.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zembra::numeric::fft {

// The forward step's pairing of bins a = j and b = n - j, w = exp(-pi i j / n).
// With a = b (j = n / 2) the values written last, those of b, stand.
inline void ForwardPair(double* re, double* im, std::int64_t a, std::int64_t b, double wr, double wi) {
    const double zjr = re[a], zji = im[a], zkr = re[b], zki = im[b];
    const double er = zjr + zkr, ei = zji - zki; // Zj + conj(Zk)
    const double dr = zjr - zkr, di = zji + zki; // Zj - conj(Zk)
    const double orr = di, oi = -dr;             // -i (Zj - conj(Zk))
    const double tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
    re[a] = er + tr;
    im[a] = ei + ti;
    re[b] = er - tr;
    im[b] = -(ei - ti);
}

// The inverse step's pairing, w = exp(+pi i j / n) (the table's conjugate).
inline void InversePair(double* re, double* im, std::int64_t a, std::int64_t b, double wr, double wi) {
    const double yjr = re[a], yji = im[a], ykr = re[b], yki = im[b];
    const double er = yjr + ykr, ei = yji - yki; // Yj + conj(Yk)
    const double dr = yjr - ykr, di = yji + yki; // Yj - conj(Yk)
    const double orr = dr * wr - di * wi, oi = dr * wi + di * wr;
    // Z[j] = E + iO, Z[n-j] = conj(E) + i conj(O)
    re[a] = er - oi;
    im[a] = ei + orr;
    re[b] = er + oi;
    im[b] = -ei + orr;
}

// Turns the n-point complex transform of 2n interleaved real samples into
// bins 0 .. n of their 2n-point real transform (each twice its value). The
// pairs 0 < j < n - j touch disjoint elements: that loop has no dependence
// from one j to the next.
inline void ForwardStep(double* __restrict re, double* __restrict im, std::int64_t n, const double* __restrict roots) {
    const std::int64_t half = n / 2 + 1;
    const double* __restrict cs = roots;
    const double* __restrict sn = roots + half;
    re[n] = re[0];
    im[n] = im[0];
    ForwardPair(re, im, 0, n, cs[0], sn[0]);
    const std::int64_t last = (n - 1) / 2;
#pragma GCC ivdep
    for (std::int64_t j = 1; j <= last; ++j) ForwardPair(re, im, j, n - j, cs[j], sn[j]);
    if (n % 2 == 0) ForwardPair(re, im, n / 2, n / 2, cs[n / 2], sn[n / 2]);
}

// The inverse pairing with bin b zero (not read).
inline void InverseHalfPair(double* re, double* im, std::int64_t a, std::int64_t b, double wr, double wi) {
    const double yjr = re[a], yji = im[a];
    const double orr = yjr * wr - yji * wi, oi = yjr * wi + yji * wr;
    re[a] = yjr - oi;
    im[a] = yji + orr;
    re[b] = yjr + oi;
    im[b] = -yji + orr;
}

inline void ZeroPair(double* re, double* im, std::int64_t a, std::int64_t b) {
    re[a] = im[a] = re[b] = im[b] = 0.0;
}

// The reverse: bins 0 .. n of a 2n-point real transform, those from kept
// on taken as zero and not read, into the n-point complex sequence whose
// inverse transform interleaves the real samples. Pairs whose bins are
// both zero give zeros; those with one zero bin take half the work.
inline void InverseStep(double* __restrict re, double* __restrict im, std::int64_t n, std::int64_t kept,
                 const double* __restrict roots) {
    const std::int64_t half = n / 2 + 1;
    const double* __restrict cs = roots;
    const double* __restrict sn = roots + half;
    auto pair = [&](std::int64_t j) {
        const std::int64_t b = n - j;
        if (b < kept) {
            InversePair(re, im, j, b, cs[j], -sn[j]);
        } else if (j < kept) {
            InverseHalfPair(re, im, j, b, cs[j], -sn[j]);
        } else {
            ZeroPair(re, im, j, b);
        }
    };
    pair(0);
    const std::int64_t last = (n - 1) / 2;
    // 0 < j <= last in three runs: j < kept <= n - j, then both bins
    // below kept, then both from kept on.
    const std::int64_t halfEnd = std::min({kept - 1, n - kept, last});
    const std::int64_t fullFrom = std::max<std::int64_t>(1, n - kept + 1), fullEnd = std::min(kept - 1, last);
    const std::int64_t zeroFrom = std::max<std::int64_t>(1, kept);
#pragma GCC ivdep
    for (std::int64_t j = 1; j <= halfEnd; ++j) InverseHalfPair(re, im, j, n - j, cs[j], -sn[j]);
#pragma GCC ivdep
    for (std::int64_t j = fullFrom; j <= fullEnd; ++j) InversePair(re, im, j, n - j, cs[j], -sn[j]);
#pragma GCC ivdep
    for (std::int64_t j = zeroFrom; j <= last; ++j) ZeroPair(re, im, j, n - j);
    if (n % 2 == 0) pair(n / 2);
}

} // namespace zembra::numeric::fft
