// Mixed-radix FFT: decimation-in-frequency passes over the length's factors
// (radix 2 and 4 with rotation factors, special passes for 3 and 5, a general
// pass for other odd factors), the last pass writing its results straight to
// their places in natural order (the digit-reversal permutation).
#include "fft.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "factors.h"
#include "zembra/numeric/wavecalc32.h"

namespace zembra::numeric {
namespace {

// Everything that depends only on the length, kept for the next call.
struct Stage {
    int p = 0;
    std::int64_t len = 0;         // block length of the pass (p * m)
    std::int64_t m = 0;           // distance between the butterfly's points
    std::vector<double> twRe;     // exp(+2 pi i q j / len) for q = 1 .. p-1, j = 0 .. m-1, at (q-1) * m + j
    std::vector<double> twIm;
    std::vector<double> cs, sn;   // cos and sin(2 pi t / p), t = 0 .. p-1 (odd p above 5)
};

struct Plan {
    std::int64_t n = 0;
    std::vector<Stage> stages;
    std::vector<std::int64_t> outIndex;  // outIndex[pos]: output index of what the passes leave at pos
    // The passes alternate between two work arrays (a, b), each a real and
    // an imaginary part, held in one block and set apart by a few cache lines
    // so that equal offsets in them do not compete for the same cache sets.
    std::vector<double> work;
    double* aRe = nullptr;
    double* aIm = nullptr;
    double* bRe = nullptr;
    double* bIm = nullptr;
    std::vector<double> scratch;              // six arrays of the largest factor, for the general pass
    std::size_t largest = 0;
};

Plan& PlanFor(std::int64_t n) {
    static Plan plan;
    if (plan.n == n) return plan;
    plan.n = 0;  // stays unusable if a table cannot be allocated
    const std::vector<int> factors = Factorise(n).factors;
    plan.stages.clear();
    std::int64_t len = n;
    for (int p : factors) {
        Stage st;
        st.p = p;
        st.len = len;
        const std::int64_t m = len / p;
        st.m = m;
        st.twRe.resize(static_cast<std::size_t>((p - 1) * m));
        st.twIm.resize(st.twRe.size());
        for (int q = 1; q < p; ++q) {
            for (std::int64_t j = 0; j < m; ++j) {
                const long double a = 2.0L * std::numbers::pi_v<long double> * static_cast<long double>(q * j) / static_cast<long double>(len);
                st.twRe[static_cast<std::size_t>((q - 1) * m + j)] = static_cast<double>(std::cos(a));
                st.twIm[static_cast<std::size_t>((q - 1) * m + j)] = static_cast<double>(std::sin(a));
            }
        }
        st.cs.resize(static_cast<std::size_t>(p));
        st.sn.resize(static_cast<std::size_t>(p));
        for (int t = 0; t < p; ++t) {
            const long double a = 2.0L * std::numbers::pi_v<long double> * t / p;
            st.cs[static_cast<std::size_t>(t)] = static_cast<double>(std::cos(a));
            st.sn[static_cast<std::size_t>(t)] = static_cast<double>(std::sin(a));
        }
        plan.stages.push_back(std::move(st));
        len /= p;
    }
    // Output k = q1 + p1 q2 + p1 p2 q3 + ... ends at q1 m1 + q2 m2 + ...,
    // m_i = n / (p1 ... p_i).
    plan.outIndex.assign(static_cast<std::size_t>(n), 0);
    for (std::int64_t k = 0; k < n; ++k) {
        std::int64_t rest = k;
        std::int64_t m = n;
        std::int64_t pos = 0;
        for (int p : factors) {
            m /= p;
            pos += (rest % p) * m;
            rest /= p;
        }
        plan.outIndex[static_cast<std::size_t>(pos)] = k;
    }
    constexpr std::size_t kGap = 24;  // doubles: three cache lines
    const std::size_t un = static_cast<std::size_t>(n);
    plan.work.resize(4 * un + 10 * kGap + 8);
    double* w = plan.work.data();
    plan.aRe = w;
    plan.aIm = w + un + kGap;
    plan.bRe = w + 2 * un + 3 * kGap;
    plan.bIm = w + 3 * un + 6 * kGap;
    plan.largest = static_cast<std::size_t>(*std::max_element(factors.begin(), factors.end()));
    plan.scratch.resize(6 * plan.largest);
    plan.n = n;
    return plan;
}

// Multiplies (re, im) by wr + i S wi in place.
template <int S>
inline void Rotate(double& re, double& im, double wr, double wi) {
    const double swi = S * wi;
    const double r = re * wr - im * swi;
    im = re * swi + im * wr;
    re = r;
}

// The P-point transform with exponent sign S of (xr, xi), in place:
// y_q = sum over r of x_r exp(S 2 pi i q r / P). cs and sn hold cos and sin
// of 2 pi t / P (used for odd P above 5).
template <int P, int S>
inline void Butterfly(double (&xr)[P], double (&xi)[P], const double* cs, const double* sn) {
    constexpr double s = S;
    if constexpr (P == 2) {
        const double ar = xr[0], ai = xi[0], br = xr[1], bi = xi[1];
        xr[0] = ar + br;
        xi[0] = ai + bi;
        xr[1] = ar - br;
        xi[1] = ai - bi;
    } else if constexpr (P == 4) {
        const double s02r = xr[0] + xr[2], s02i = xi[0] + xi[2], d02r = xr[0] - xr[2], d02i = xi[0] - xi[2];
        const double s13r = xr[1] + xr[3], s13i = xi[1] + xi[3], d13r = xr[1] - xr[3], d13i = xi[1] - xi[3];
        const double q13r = -s * d13i, q13i = s * d13r;  // i * sign * d13
        xr[0] = s02r + s13r;
        xi[0] = s02i + s13i;
        xr[1] = d02r + q13r;
        xi[1] = d02i + q13i;
        xr[2] = s02r - s13r;
        xi[2] = s02i - s13i;
        xr[3] = d02r - q13r;
        xi[3] = d02i - q13i;
    } else if constexpr (P == 3) {
        constexpr double c1 = -0.5;
        const double s1 = s * 0.86602540378443864676;  // sqrt(3) / 2
        const double tr = xr[1] + xr[2], ti = xi[1] + xi[2], dr = xr[1] - xr[2], di = xi[1] - xi[2];
        const double br = xr[0] + c1 * tr, bi = xi[0] + c1 * ti;
        xr[0] += tr;
        xi[0] += ti;
        xr[1] = br - s1 * di;
        xi[1] = bi + s1 * dr;
        xr[2] = br + s1 * di;
        xi[2] = bi - s1 * dr;
    } else if constexpr (P == 5) {
        constexpr double c1 = 0.30901699437494742410, c2 = -0.80901699437494742410;  // cos(2 pi / 5), cos(4 pi / 5)
        const double s1 = s * 0.95105651629515357212, s2 = s * 0.58778525229247312917;  // sin(2 pi / 5), sin(4 pi / 5)
        const double t1r = xr[1] + xr[4], t1i = xi[1] + xi[4], d1r = xr[1] - xr[4], d1i = xi[1] - xi[4];
        const double t2r = xr[2] + xr[3], t2i = xi[2] + xi[3], d2r = xr[2] - xr[3], d2i = xi[2] - xi[3];
        const double a1r = xr[0] + c1 * t1r + c2 * t2r, a1i = xi[0] + c1 * t1i + c2 * t2i;
        const double a2r = xr[0] + c2 * t1r + c1 * t2r, a2i = xi[0] + c2 * t1i + c1 * t2i;
        const double b1r = s1 * d1r + s2 * d2r, b1i = s1 * d1i + s2 * d2i;
        const double b2r = s2 * d1r - s1 * d2r, b2i = s2 * d1i - s1 * d2i;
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
    } else {
        // Pairs r and P - r share the cosine and sine terms, halving the
        // multiplications.
        constexpr int half = (P - 1) / 2;
        double sumR[half + 1], sumI[half + 1], difR[half + 1], difI[half + 1];
        double y0r = xr[0], y0i = xi[0];
        for (int r = 1; r <= half; ++r) {
            sumR[r] = xr[r] + xr[P - r];
            sumI[r] = xi[r] + xi[P - r];
            difR[r] = xr[r] - xr[P - r];
            difI[r] = xi[r] - xi[P - r];
            y0r += sumR[r];
            y0i += sumI[r];
        }
        const double a0r = xr[0], a0i = xi[0];
        for (int q = 1; q <= half; ++q) {
            double ar = a0r, ai = a0i, br = 0, bi = 0;
            for (int r = 1; r <= half; ++r) {
                const int e = (q * r) % P;
                const double c = cs[e], sv = s * sn[e];
                ar += c * sumR[r];
                ai += c * sumI[r];
                br += sv * difR[r];
                bi += sv * difI[r];
            }
            // sv carries the sign, so i * (br, bi) is the odd part.
            xr[q] = ar - bi;
            xi[q] = ai + br;
            xr[P - q] = ar + bi;
            xi[P - q] = ai - br;
        }
        xr[0] = y0r;
        xi[0] = y0i;
    }
}

// One pass of radix P over blocks of length len = P * m, from (sr, si) to
// (dr, di) at the same positions. The j loop runs over contiguous data and
// twiddle tables, so it vectorises.
template <int P, int S>
inline void FixedPass(const double* __restrict sr, const double* __restrict si, double* __restrict dr, double* __restrict di, std::int64_t n,
                      const Stage& st) {
    const std::int64_t len = st.len, m = st.m;
    const double* __restrict twr = st.twRe.data();
    const double* __restrict twi = st.twIm.data();
    const double* cs = st.cs.data();
    const double* sn = st.sn.data();
    for (std::int64_t b = 0; b < n; b += len) {
        for (std::int64_t j = 0; j < m; ++j) {
            double xr[P], xi[P];
            for (int q = 0; q < P; ++q) {
                xr[q] = sr[b + q * m + j];
                xi[q] = si[b + q * m + j];
            }
            Butterfly<P, S>(xr, xi, cs, sn);
            dr[b + j] = xr[0];
            di[b + j] = xi[0];
            for (int q = 1; q < P; ++q) {
                Rotate<S>(xr[q], xi[q], twr[(q - 1) * m + j], twi[(q - 1) * m + j]);
                dr[b + q * m + j] = xr[q];
                di[b + q * m + j] = xi[q];
            }
        }
    }
}

// A pass for any odd factor, the factor known only at run time.
template <int S>
inline void GeneralPass(const double* __restrict sr, const double* __restrict si, double* __restrict dr, double* __restrict di, std::int64_t n,
                        const Stage& st, double* sumR, double* sumI, double* difR, double* difI, double* yr, double* yi) {
    const int p = st.p;
    const std::int64_t len = st.len, m = st.m;
    const double s = S;
    const int half = (p - 1) / 2;
    const double* twr = st.twRe.data();
    const double* twi = st.twIm.data();
    const double* cs = st.cs.data();
    const double* sn = st.sn.data();
    for (std::int64_t b = 0; b < n; b += len) {
        for (std::int64_t j = 0; j < m; ++j) {
            const std::int64_t at = b + j;
            const double a0r = sr[at], a0i = si[at];
            double y0r = a0r, y0i = a0i;
            for (int r = 1; r <= half; ++r) {
                const std::int64_t u = at + r * m, v = at + (p - r) * m;
                sumR[r] = sr[u] + sr[v];
                sumI[r] = si[u] + si[v];
                difR[r] = sr[u] - sr[v];
                difI[r] = si[u] - si[v];
                y0r += sumR[r];
                y0i += sumI[r];
            }
            for (int q = 1; q <= half; ++q) {
                double ar = a0r, ai = a0i, br = 0, bi = 0;
                int e = 0;
                for (int r = 1; r <= half; ++r) {
                    e += q;
                    if (e >= p) e -= p;
                    const double c = cs[e], sv = s * sn[e];
                    ar += c * sumR[r];
                    ai += c * sumI[r];
                    br += sv * difR[r];
                    bi += sv * difI[r];
                }
                yr[q] = ar - bi;
                yi[q] = ai + br;
                yr[p - q] = ar + bi;
                yi[p - q] = ai - br;
            }
            dr[at] = y0r;
            di[at] = y0i;
            for (int q = 1; q < p; ++q) {
                double vr = yr[q], vi = yi[q];
                if (m > 1) Rotate<S>(vr, vi, twr[(q - 1) * m + j], twi[(q - 1) * m + j]);
                dr[at + q * m] = vr;
                di[at + q * m] = vi;
            }
        }
    }
}

// The last pass (m = 1, no rotation factors) for a fixed factor: each block
// of P is transformed and its results stored at their output indices,
// outIndex[pos] * step from (outR, outI).
template <int P, int S>
inline void FixedLastPass(const double* __restrict sr, const double* __restrict si, std::int64_t n, const Stage& st, double* __restrict outR,
                          double* __restrict outI, std::int64_t step, const std::int64_t* __restrict outIndex) {
    const double* cs = st.cs.data();
    const double* sn = st.sn.data();
    for (std::int64_t b = 0; b < n; b += P) {
        double xr[P], xi[P];
        for (int q = 0; q < P; ++q) {
            xr[q] = sr[b + q];
            xi[q] = si[b + q];
        }
        Butterfly<P, S>(xr, xi, cs, sn);
        for (int q = 0; q < P; ++q) {
            const std::int64_t at = outIndex[b + q] * step;
            outR[at] = xr[q];
            outI[at] = xi[q];
        }
    }
}

template <int S>
void Run(double* re, double* im, std::int64_t ntot, std::int64_t n, std::int64_t nspan, std::int64_t stride, Plan& plan) {
    const std::int64_t elementStep = nspan / n;
    const std::int64_t step = elementStep * stride;
    const std::size_t passes = plan.stages.size();
    double* aR = plan.aRe;
    double* aI = plan.aIm;
    double* bR = plan.bRe;
    double* bI = plan.bIm;
    const std::int64_t* outIndex = plan.outIndex.data();
    double* sc = plan.scratch.data();
    const std::size_t up = plan.largest;
    for (std::int64_t base = 0; base < ntot; base += nspan) {
        for (std::int64_t off = 0; off < elementStep; ++off) {
            const std::int64_t origin = (base + off) * stride;
            const double* curR;
            const double* curI;
            if (step == 1 && passes > 1) {
                // Contiguous: the first pass reads the caller's arrays.
                curR = re + origin;
                curI = im + origin;
            } else {
                for (std::int64_t k = 0; k < n; ++k) {
                    aR[k] = re[origin + k * step];
                    aI[k] = im[origin + k * step];
                }
                curR = aR;
                curI = aI;
            }
            for (std::size_t i = 0; i + 1 < passes; ++i) {
                const Stage& st = plan.stages[i];
                double* dR = (curR == aR) ? bR : aR;
                double* dI = (curR == aR) ? bI : aI;
                switch (st.p) {
                    case 2: FixedPass<2, S>(curR, curI, dR, dI, n, st); break;
                    case 3: FixedPass<3, S>(curR, curI, dR, dI, n, st); break;
                    case 4: FixedPass<4, S>(curR, curI, dR, dI, n, st); break;
                    case 5: FixedPass<5, S>(curR, curI, dR, dI, n, st); break;
                    case 7: FixedPass<7, S>(curR, curI, dR, dI, n, st); break;
                    case 11: FixedPass<11, S>(curR, curI, dR, dI, n, st); break;
                    case 13: FixedPass<13, S>(curR, curI, dR, dI, n, st); break;
                    default: GeneralPass<S>(curR, curI, dR, dI, n, st, sc, sc + up, sc + 2 * up, sc + 3 * up, sc + 4 * up, sc + 5 * up); break;
                }
                curR = dR;
                curI = dI;
            }
            const Stage& last = plan.stages[passes - 1];
            double* outR = re + origin;
            double* outI = im + origin;
            switch (last.p) {
                case 2: FixedLastPass<2, S>(curR, curI, n, last, outR, outI, step, outIndex); break;
                case 3: FixedLastPass<3, S>(curR, curI, n, last, outR, outI, step, outIndex); break;
                case 4: FixedLastPass<4, S>(curR, curI, n, last, outR, outI, step, outIndex); break;
                case 5: FixedLastPass<5, S>(curR, curI, n, last, outR, outI, step, outIndex); break;
                case 7: FixedLastPass<7, S>(curR, curI, n, last, outR, outI, step, outIndex); break;
                default: {
                    // The general pass with m = 1 into a work array, then to
                    // the output places.
                    double* dR = (curR == aR) ? bR : aR;
                    double* dI = (curR == aR) ? bI : aI;
                    GeneralPass<S>(curR, curI, dR, dI, n, last, sc, sc + up, sc + 2 * up, sc + 3 * up, sc + 4 * up, sc + 5 * up);
                    for (std::int64_t pos = 0; pos < n; ++pos) {
                        outR[outIndex[pos] * step] = dR[pos];
                        outI[outIndex[pos] * step] = dI[pos];
                    }
                    break;
                }
            }
        }
    }
}

// The code runs in a form for current processors (wider vectors) where the
// processor has it, chosen once when the library is loaded.
__attribute__((target_clones("arch=x86-64-v3", "default"), flatten)) void Transform(double* re, double* im, std::int64_t ntot, std::int64_t n,
                                                                                      std::int64_t nspan, std::int64_t stride, int sign, Plan& plan) {
    if (sign < 0) {
        Run<-1>(re, im, ntot, n, nspan, stride, plan);
    } else {
        Run<1>(re, im, ntot, n, nspan, stride, plan);
    }
}

} // namespace

void MixedRadixFft(double* re, double* im, std::int64_t ntot, std::int64_t n, std::int64_t nspan, std::int64_t stride, int sign) {
    if (n < 2) return;
    Transform(re, im, ntot, n, nspan, stride, sign, PlanFor(n));
}

} // namespace zembra::numeric

ZEMBRA_C_EXPORT std::int16_t DoFFT(double* re, double* im, std::int32_t ntot, std::int32_t n, std::int32_t nspan, std::int32_t isn) {
    if (n < 2) return 1;
    if (re == nullptr || im == nullptr || isn == 0 || ntot < n || nspan < n || nspan % n != 0 || ntot % nspan != 0) return 0;
    try {
        zembra::numeric::MixedRadixFft(re, im, ntot, n, nspan, std::abs(static_cast<std::int64_t>(isn)), isn < 0 ? -1 : 1);
    } catch (...) {
        return 0;  // memory for the length's tables could not be had; data unchanged
    }
    return 1;
}
