// Mixed-radix FFT: decimation-in-frequency passes over the length's factors
// (radix 2 and 4 with rotation factors, special passes for 3 and 5, a general
// pass for other odd factors), the last pass writing its results to their
// places in natural order (the digit-reversal permutation). Each pass takes
// four offsets at a time in vector registers. Longer lengths are taken in
// tiles (RunTiled), split (RunSplit) or as a convolution (RunChirp).
#include "fft.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

#include "factors.h"
#include "roots.h"
#include "zembra/numeric/wavecalc32.h"

namespace zembra::numeric {
namespace {

// Everything that depends only on the length, kept for the next call.
struct Stage {
    int p = 0;
    std::int64_t len = 0;     // block length of the pass (p * m)
    std::int64_t m = 0;       // distance between the butterfly's points
    std::vector<double> twRe; // exp(+2 pi i q j / len) for q = 1 .. p-1, j = 0 .. m-1, at (q-1) * m + j
    std::vector<double> twIm;
    // The same factors for the j handled four at a time: for each group of
    // four j and each q, the four real parts, then the four imaginary parts.
    std::vector<double> twVec;
    std::vector<double> cs, sn; // cos and sin(2 pi t / p), t = 0 .. p-1 (odd p above 5)
};

struct Plan {
    std::int64_t n = 0;
    std::vector<Stage> stages;
    std::vector<std::int64_t> outIndex; // outIndex[pos]: output index of what the passes leave at pos
    // Two work arrays (a, b), each a real and an imaginary part, in four
    // slots of n + kSlack values. Where in its slot a starts is chosen for
    // each call (see PlaceWorkArray); b takes the last pass's results when
    // they cannot go straight to the caller's arrays.
    std::vector<double> work;
    double* aReSlot = nullptr;
    double* aImSlot = nullptr;
    double* bRe = nullptr;
    double* bIm = nullptr;
    std::vector<double> scratch; // six arrays of the largest factor, for the general pass
    std::size_t largest = 0;

    // Long lengths are split, n = n1 * n2 (see RunSplit): n1-point transforms
    // of the columns of the n1 x n2 matrix in a, rotated, then n2-point ones
    // of the rows of the result. Zero n1 when the length is not split.
    std::int64_t n1 = 0, n2 = 0;
    std::unique_ptr<Plan> colPlan, rowPlan; // lengths n1 and n2
    std::vector<double> splitTw;            // exp(2 pi i j2 k1 / n) at j2 * n1 + k1, real parts then imaginary
    std::int64_t ldA = 0;                   // distance of a's rows: n1 and a little more, against cache-set conflicts
    std::vector<double> block;              // kBlock sequences of max(n1, n2), real then imaginary parts

    // Lengths with a large prime factor are taken as a convolution (see
    // RunChirp): X(k) = w(k) sum x(j) w(j) conj(w(k - j)), w(t) = exp(-pi i t^2 / n),
    // the sum over a cyclic convolution of length chirpM >= 2n - 1 whose
    // factors are all small. Zero chirpM when the length is not taken so.
    std::int64_t chirpM = 0;
    std::unique_ptr<Plan> convPlan; // length chirpM
    std::vector<double> chirp;      // w(j), j = 0 .. n-1: real parts then imaginary
    std::vector<double> filter;     // conj(w) at t mod chirpM, transformed and divided by chirpM
    bool filterReady = false;       // filter holds the transform (made at the first call)
    std::vector<double> conv;       // the convolution's work sequence, real then imaginary

    // Lengths taken in tiles (see RunTiled), n = tileN1 * tileN2: the passes
    // of both factors, where they leave their outputs, the rotation factors
    // between them, and a (tileN1 rows of ldA) in work. Zero tileN1 when the
    // length is not taken so.
    std::int64_t tileN1 = 0, tileN2 = 0;
    std::vector<Stage> colStages, rowStages;
    std::vector<std::int64_t> colOut, rowOut;
    std::vector<double> tileTwA, tileTwB; // the rotation factors, see BuildTiledPlan
    std::vector<double> tile;             // two tiles of the longer factor
};

// Room after each work array, in doubles, for choosing where it starts.
constexpr std::size_t kSlack = 512;

// Lengths from the split length on are split into two factors when both are
// at least kSplitMin, so that their sub-transforms run within the cache. The
// passes over the whole sequence stay faster up to 2^20 and more (the
// transposes of the split cost more than the cache misses they save there);
// from 2^21 on the split wins.
constexpr std::int64_t kDefaultSplitFrom = std::int64_t{1} << 21;
std::atomic<std::int64_t> g_splitFrom{kDefaultSplitFrom};
constexpr std::int64_t kSplitMin = 64;
// Columns or rows taken together through a split transform: a cache line.
constexpr std::int64_t kBlock = 8;

// The divisor of n nearest to its square root from below, at least kSplitMin,
// preferring multiples of kBlock; 0 when there is none.
std::int64_t SplitFactor(std::int64_t n) {
    std::int64_t best = 0;
    for (std::int64_t d = kSplitMin; d * d <= n; ++d) {
        if (n % d != 0) continue;
        const bool aligned = d % kBlock == 0 && (n / d) % kBlock == 0;
        const bool bestAligned = best != 0 && best % kBlock == 0 && (n / best) % kBlock == 0;
        if (aligned || !bestAligned) best = d;
    }
    return best;
}

// Lengths from the tiled length on, below the split length, with factors
// of at most 7, are taken in tiles: the sequence as an n1 x n2 matrix whose
// columns, then rows, are transformed kTile at a time, one in each lane of
// the vectors (see RunTiled).
constexpr std::int64_t kDefaultTiledFrom = 4096;
std::atomic<std::int64_t> g_tiledFrom{kDefaultTiledFrom};
constexpr std::int64_t kTile = 8;
constexpr std::int64_t kTileMin = 16;

// The divisor of n nearest to its square root from below, at least
// kTileMin, preferring one whose cofactor is a multiple of kTile (whole
// cache lines of each row); 0 when there is none.
std::int64_t TileFactor(std::int64_t n) {
    std::int64_t best = 0;
    for (std::int64_t d = kTileMin; d * d <= n; ++d) {
        if (n % d != 0) continue;
        const bool aligned = (n / d) % kTile == 0;
        const bool bestAligned = best != 0 && (n / best) % kTile == 0;
        if (aligned || !bestAligned) best = d;
    }
    return best;
}

std::unique_ptr<Plan> BuildPlan(std::int64_t n, bool tiles = true);

// Lengths whose largest prime factor is above this go through the
// convolution: the general pass costs that factor's order per point.
constexpr int kChirpFrom = 61;

// The smallest length of the form 2^a 3^b 5^c, a >= 2, not below least.
std::int64_t SmoothLengthFrom(std::int64_t least) {
    std::int64_t best = 4;
    while (best < least) best *= 2;
    for (std::int64_t p5 = 4; p5 < best; p5 *= 5) {
        for (std::int64_t p35 = p5; p35 < best; p35 *= 3) {
            std::int64_t m = p35;
            while (m < least) m *= 2;
            best = std::min(best, m);
        }
    }
    return best;
}

// The plan of a length taken as a convolution (see Plan::chirpM).
std::unique_ptr<Plan> BuildChirpPlan(std::int64_t n) {
    auto made = std::make_unique<Plan>();
    Plan& plan = *made;
    plan.n = n;
    const std::int64_t m = SmoothLengthFrom(2 * n - 1);
    plan.chirpM = m;
    // The convolution's transforms keep to the passes over the whole
    // sequence: in tiles they ran slower there (for 32400 more than twice).
    plan.convPlan = BuildPlan(m, false);
    // j^2 taken modulo 2n: w has period 2n in t^2.
    plan.chirp.resize(static_cast<std::size_t>(2 * n));
    plan.filter.assign(static_cast<std::size_t>(2 * m), 0.0);
    double* fr = plan.filter.data();
    double* fi = fr + m;
    for (std::int64_t t = 0; t < n; ++t) {
        const std::int64_t sq = (t * t) % (2 * n);
        double c, sv;
        RootOfUnity(sq, 2 * n, c, sv); // exp(+pi i t^2 / n) = conj(w(t))
        plan.chirp[static_cast<std::size_t>(t)] = c;
        plan.chirp[static_cast<std::size_t>(n + t)] = -sv;
        fr[t] = c;
        fi[t] = sv;
        if (t != 0) {
            fr[m - t] = c;
            fi[m - t] = sv;
        }
    }
    // The convolution reads and writes the caller's layout itself: no copy b.
    plan.conv.resize(static_cast<std::size_t>(2 * m) + kSlack);
    return made;
}

// The plan of a length split into n1 x n2.
std::unique_ptr<Plan> BuildSplitPlan(std::int64_t n, std::int64_t n1) {
    auto made = std::make_unique<Plan>();
    Plan& plan = *made;
    plan.n = n;
    plan.n1 = n1;
    plan.n2 = n / n1;
    plan.colPlan = BuildPlan(plan.n1);
    plan.rowPlan = BuildPlan(plan.n2);
    plan.splitTw.resize(static_cast<std::size_t>(2 * n));
    double* twr = plan.splitTw.data();
    double* twi = twr + n;
    for (std::int64_t j2 = 0; j2 < plan.n2; ++j2) {
        for (std::int64_t k1 = 0; k1 < plan.n1; ++k1) {
            RootOfUnity(j2 * k1, n, twr[j2 * plan.n1 + k1], twi[j2 * plan.n1 + k1]);
        }
    }
    // a (the rotated column transforms, n2 rows of ldA) and, for callers
    // whose sequences are not contiguous, b, a copy of the sequence.
    plan.ldA = plan.n1 + kBlock;
    const std::size_t slot = static_cast<std::size_t>(plan.n2 * plan.ldA) + kSlack;
    plan.work.resize(4 * slot);
    plan.aReSlot = plan.work.data();
    plan.aImSlot = plan.aReSlot + slot;
    plan.bRe = plan.aReSlot + 2 * slot;
    plan.bIm = plan.bRe + n + 24;
    plan.block.resize(static_cast<std::size_t>(2 * kBlock * std::max(plan.n1, plan.n2) + 2 * kSlack));
    return made;
}

// The radices of the passes, in the order they run: the powers of two as
// passes of 4 (and one of 2), then the odd factors, then, when there are
// four factors of two to spare, the two passes of 4 that run fused. Any
// order gives the transform (the output places follow it); this one runs
// the long-stride passes on the cheap radices and ends on the fused pair.
std::vector<int> PassOrder(std::int64_t n) {
    int twos = 0;
    std::vector<int> odd;
    for (int p : Factorise(n).factors) {
        if (p == 4) {
            twos += 2;
        } else if (p == 2) {
            twos += 1;
        } else {
            odd.push_back(p);
        }
    }
    std::vector<int> order;
    const bool tail = twos >= 4 && (twos > 4 || !odd.empty());
    if (tail) twos -= 4;
    for (; twos >= 2; twos -= 2) order.push_back(4);
    if (twos == 1) order.push_back(2);
    order.insert(order.end(), odd.begin(), odd.end());
    if (tail) {
        order.push_back(4);
        order.push_back(4);
    }
    return order;
}

// The tables of the passes over the given factors, in the order they run.
std::vector<Stage> MakeStages(std::int64_t n, const std::vector<int>& factors) {
    std::vector<Stage> stages;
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
                const std::size_t at = static_cast<std::size_t>((q - 1) * m + j);
                RootOfUnity(q * j, len, st.twRe[at], st.twIm[at]);
            }
        }
        const std::int64_t groups = m / 4;
        st.twVec.resize(static_cast<std::size_t>(groups * (p - 1) * 8));
        for (std::int64_t g = 0; g < groups; ++g) {
            for (int q = 1; q < p; ++q) {
                for (int l = 0; l < 4; ++l) {
                    const std::size_t from = static_cast<std::size_t>((q - 1) * m + 4 * g + l);
                    const std::size_t to = static_cast<std::size_t>((g * (p - 1) + (q - 1)) * 8 + l);
                    st.twVec[to] = st.twRe[from];
                    st.twVec[to + 4] = st.twIm[from];
                }
            }
        }
        st.cs.resize(static_cast<std::size_t>(p));
        st.sn.resize(static_cast<std::size_t>(p));
        for (int t = 0; t < p; ++t) {
            RootOfUnity(t, p, st.cs[static_cast<std::size_t>(t)], st.sn[static_cast<std::size_t>(t)]);
        }
        stages.push_back(std::move(st));
        len /= p;
    }
    return stages;
}

// Where the passes over the given factors leave each output: index[pos] is
// the output index of what ends at pos. Output k = q1 + p1 q2 + p1 p2 q3 + ...
// ends at q1 m1 + q2 m2 + ..., m_i = n / (p1 ... p_i).
std::vector<std::int64_t> OutputIndex(std::int64_t n, const std::vector<int>& factors) {
    std::vector<std::int64_t> index(static_cast<std::size_t>(n), 0);
    for (std::int64_t k = 0; k < n; ++k) {
        std::int64_t rest = k;
        std::int64_t m = n;
        std::int64_t pos = 0;
        for (int p : factors) {
            m /= p;
            pos += (rest % p) * m;
            rest /= p;
        }
        index[static_cast<std::size_t>(pos)] = k;
    }
    return index;
}

// Radices the tile passes have fixed butterflies for.
bool TileRadices(const std::vector<int>& factors) {
    return std::all_of(factors.begin(), factors.end(), [](int p) { return p <= 5 || p == 7; });
}

// The plan of a length taken in tiles, n = n1 * n2 (see RunTiled).
std::unique_ptr<Plan> BuildTiledPlan(std::int64_t n, std::int64_t n1, const std::vector<int>& f1,
                                     const std::vector<int>& f2) {
    auto made = std::make_unique<Plan>();
    Plan& plan = *made;
    plan.n = n;
    plan.tileN1 = n1;
    plan.tileN2 = n / n1;
    const std::int64_t n2 = plan.tileN2;
    plan.colStages = MakeStages(n1, f1);
    plan.rowStages = MakeStages(n2, f2);
    plan.colOut = OutputIndex(n1, f1);
    plan.rowOut = OutputIndex(n2, f2);
    // exp(2 pi i k1 j2 / n) as a(k1, t) b(k1, c), j2 = t kTile + c: a for
    // each tile t at t * n1 + k1, b at k1 * kTile + c, each real parts first.
    const std::int64_t tiles = (n2 + kTile - 1) / kTile;
    plan.tileTwA.resize(static_cast<std::size_t>(2 * tiles * n1));
    plan.tileTwB.resize(static_cast<std::size_t>(2 * n1 * kTile));
    double* ar = plan.tileTwA.data();
    double* ai = ar + tiles * n1;
    double* br = plan.tileTwB.data();
    double* bi = br + n1 * kTile;
    for (std::int64_t k1 = 0; k1 < n1; ++k1) {
        for (std::int64_t t = 0; t < tiles; ++t) RootOfUnity(k1 * t * kTile, n, ar[t * n1 + k1], ai[t * n1 + k1]);
        for (std::int64_t c = 0; c < kTile; ++c) RootOfUnity(k1 * c, n, br[k1 * kTile + c], bi[k1 * kTile + c]);
    }
    // a: n1 rows of ldA, a cache line more than a row, so that the rows
    // read side by side fall into different cache sets.
    plan.ldA = n2 + kTile;
    const std::size_t area = static_cast<std::size_t>(n1 * plan.ldA);
    plan.work.resize(2 * area + 2 * kSlack);
    plan.tile.resize(static_cast<std::size_t>(4 * (kTile * std::max(n1, n2) + 24) + 8));
    return made;
}

// Builds the tables and work arrays of one length, in tiles where the length
// allows and tiles is set. Throws std::bad_alloc when they cannot be had.
std::unique_ptr<Plan> BuildPlan(std::int64_t n, bool tiles) {
    if (n >= g_splitFrom.load(std::memory_order_relaxed)) {
        if (const std::int64_t n1 = SplitFactor(n); n1 != 0) return BuildSplitPlan(n, n1);
    }
    const std::vector<int> factors = PassOrder(n);
    if (*std::max_element(factors.begin(), factors.end()) > kChirpFrom) return BuildChirpPlan(n);
    if (tiles && n >= g_tiledFrom.load(std::memory_order_relaxed) && TileRadices(factors)) {
        if (const std::int64_t n1 = TileFactor(n); n1 != 0)
            return BuildTiledPlan(n, n1, PassOrder(n1), PassOrder(n / n1));
    }
    auto made = std::make_unique<Plan>();
    Plan& plan = *made;
    plan.stages = MakeStages(n, factors);
    plan.outIndex = OutputIndex(n, factors);
    const std::size_t slot = static_cast<std::size_t>(n) + kSlack;
    plan.work.resize(4 * slot);
    double* w = plan.work.data();
    plan.aReSlot = w;
    plan.aImSlot = w + slot;
    plan.bRe = w + 2 * slot;
    plan.bIm = plan.bRe + n + 24; // 192 bytes beyond a multiple of 512
    plan.largest = static_cast<std::size_t>(*std::max_element(factors.begin(), factors.end()));
    plan.scratch.resize(6 * plan.largest);
    plan.n = n;
    return made;
}

// The plans of the most recently used lengths. A call takes a plan for
// itself (its work arrays are written during the transform) and gives it
// back at the end; a second thread asking for a length whose plan is taken
// gets a plan of its own, which joins the cache when given back.
class PlanCache {
public:
    static constexpr std::size_t kCapacity = 8;

    PlanCache() { m_plans.reserve(kCapacity + 1); } // Give never allocates

    std::unique_ptr<Plan> Take(std::int64_t n) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_plans.begin(); it != m_plans.end(); ++it) {
                if ((*it)->n == n) {
                    std::unique_ptr<Plan> plan = std::move(*it);
                    m_plans.erase(it);
                    return plan;
                }
            }
        }
        return BuildPlan(n);
    }

    // Most recently used first; the oldest beyond the capacity is dropped.
    void Give(std::unique_ptr<Plan> plan) noexcept {
        std::unique_ptr<Plan> dropped;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_plans.insert(m_plans.begin(), std::move(plan));
        if (m_plans.size() > kCapacity) {
            dropped = std::move(m_plans.back());
            m_plans.pop_back();
        }
    }

    void Clear() noexcept {
        std::vector<std::unique_ptr<Plan>> dropped;
        std::lock_guard<std::mutex> lock(m_mutex);
        dropped.swap(m_plans);
        m_plans.reserve(kCapacity + 1);
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Plan>> m_plans;
};

PlanCache& Plans() {
    static PlanCache cache;
    return cache;
}

// Gives the plan back to the cache when the transform ends, also by an error.
class TakenPlan {
public:
    explicit TakenPlan(std::int64_t n) : m_plan(Plans().Take(n)) {}
    ~TakenPlan() { Plans().Give(std::move(m_plan)); }
    TakenPlan(const TakenPlan&) = delete;
    TakenPlan& operator=(const TakenPlan&) = delete;
    Plan& Get() { return *m_plan; }

private:
    std::unique_ptr<Plan> m_plan;
};

// Four or two doubles handled as one value, held in one of the processor's
// vector registers; its operators work element by element. The passes take
// four offsets j at a time, as one Vec4 or two Vec2.
using Vec4 = double __attribute__((vector_size(32)));
using Vec2 = double __attribute__((vector_size(16)));
constexpr std::int64_t kGroup = 4;

using Vec4Unaligned = double __attribute__((vector_size(32), aligned(8)));
using Vec2Unaligned = double __attribute__((vector_size(16), aligned(8)));
inline void Load(Vec4& v, const double* p) { v = *reinterpret_cast<const Vec4Unaligned*>(p); }
inline void Store(double* p, const Vec4& v) { *reinterpret_cast<Vec4Unaligned*>(p) = v; }
inline void Load(Vec2& v, const double* p) { v = *reinterpret_cast<const Vec2Unaligned*>(p); }
inline void Store(double* p, const Vec2& v) { *reinterpret_cast<Vec2Unaligned*>(p) = v; }

// Multiplies (re, im) by wr + i S wi in place.
template <int S, typename T>
inline void Rotate(T& re, T& im, const T& wr, const T& wi) {
    const T swi = S * wi;
    const T r = re * wr - im * swi;
    im = re * swi + im * wr;
    re = r;
}

// The P-point transform with exponent sign S of (xr, xi), in place:
// y_q = sum over r of x_r exp(S 2 pi i q r / P). cs and sn hold cos and sin
// of 2 pi t / P (used for odd P above 5).
template <int P, int S, typename T>
inline void Butterfly(T (&xr)[P], T (&xi)[P], const double* cs, const double* sn) {
    constexpr double s = S;
    if constexpr (P == 2) {
        const T ar = xr[0], ai = xi[0], br = xr[1], bi = xi[1];
        xr[0] = ar + br;
        xi[0] = ai + bi;
        xr[1] = ar - br;
        xi[1] = ai - bi;
    } else if constexpr (P == 4) {
        const T s02r = xr[0] + xr[2], s02i = xi[0] + xi[2], d02r = xr[0] - xr[2], d02i = xi[0] - xi[2];
        const T s13r = xr[1] + xr[3], s13i = xi[1] + xi[3], d13r = xr[1] - xr[3], d13i = xi[1] - xi[3];
        const T q13r = -s * d13i, q13i = s * d13r; // i * sign * d13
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
        const double s1 = s * 0.86602540378443864676; // sqrt(3) / 2
        const T tr = xr[1] + xr[2], ti = xi[1] + xi[2], dr = xr[1] - xr[2], di = xi[1] - xi[2];
        const T br = xr[0] + c1 * tr, bi = xi[0] + c1 * ti;
        xr[0] += tr;
        xi[0] += ti;
        xr[1] = br - s1 * di;
        xi[1] = bi + s1 * dr;
        xr[2] = br + s1 * di;
        xi[2] = bi - s1 * dr;
    } else if constexpr (P == 5) {
        constexpr double c1 = 0.30901699437494742410, c2 = -0.80901699437494742410;    // cos(2 pi / 5), cos(4 pi / 5)
        const double s1 = s * 0.95105651629515357212, s2 = s * 0.58778525229247312917; // sin(2 pi / 5), sin(4 pi / 5)
        const T t1r = xr[1] + xr[4], t1i = xi[1] + xi[4], d1r = xr[1] - xr[4], d1i = xi[1] - xi[4];
        const T t2r = xr[2] + xr[3], t2i = xi[2] + xi[3], d2r = xr[2] - xr[3], d2i = xi[2] - xi[3];
        const T a1r = xr[0] + c1 * t1r + c2 * t2r, a1i = xi[0] + c1 * t1i + c2 * t2i;
        const T a2r = xr[0] + c2 * t1r + c1 * t2r, a2i = xi[0] + c2 * t1i + c1 * t2i;
        const T b1r = s1 * d1r + s2 * d2r, b1i = s1 * d1i + s2 * d2i;
        const T b2r = s2 * d1r - s1 * d2r, b2i = s2 * d1i - s1 * d2i;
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
        T sumR[half + 1], sumI[half + 1], difR[half + 1], difI[half + 1];
        T y0r = xr[0], y0i = xi[0];
        for (int r = 1; r <= half; ++r) {
            sumR[r] = xr[r] + xr[P - r];
            sumI[r] = xi[r] + xi[P - r];
            difR[r] = xr[r] - xr[P - r];
            difI[r] = xi[r] - xi[P - r];
            y0r += sumR[r];
            y0i += sumI[r];
        }
        const T a0r = xr[0], a0i = xi[0];
        for (int q = 1; q <= half; ++q) {
            T ar = a0r, ai = a0i, br{}, bi{};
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

// The butterfly of one pass at offset j of the block at b, rotated by
// (wr, wi) and stored at the same positions in (dr, di), which may be
// (sr, si): every value is loaded before any is stored.
template <int P, int S>
inline void ScalarColumn(const double* sr, const double* si, double* dr, double* di, std::int64_t b, std::int64_t m,
                         std::int64_t j, const double* twr, const double* twi, const double* cs, const double* sn) {
    double xr[P], xi[P];
    for (int q = 0; q < P; ++q) {
        xr[q] = sr[b + q * m + j];
        xi[q] = si[b + q * m + j];
    }
    Butterfly<P, S, double>(xr, xi, cs, sn);
    dr[b + j] = xr[0];
    di[b + j] = xi[0];
    for (int q = 1; q < P; ++q) {
        Rotate<S, double>(xr[q], xi[q], twr[(q - 1) * m + j], twi[(q - 1) * m + j]);
        dr[b + q * m + j] = xr[q];
        di[b + q * m + j] = xi[q];
    }
}

// The same for the offsets j onwards that a V holds: the real parts of the
// rotation factors at tw + 8 (q - 1), their imaginary parts 4 further on (see
// Stage::twVec).
template <int P, int S, typename V>
inline void VecColumn(const double* sr, const double* si, double* dr, double* di, std::int64_t b, std::int64_t m,
                      std::int64_t j, const double* tw, const double* cs, const double* sn) {
    // Small factors load the rotation factors first; large ones at their
    // use, to keep the values within the vector registers.
    constexpr bool early = P <= 5;
    V xr[P], xi[P], wr[P], wi[P];
    for (int q = 0; q < P; ++q) {
        Load(xr[q], sr + b + q * m + j);
        Load(xi[q], si + b + q * m + j);
    }
    if constexpr (early) {
        for (int q = 1; q < P; ++q) {
            Load(wr[q], tw + (q - 1) * 8);
            Load(wi[q], tw + (q - 1) * 8 + 4);
        }
    }
    Butterfly<P, S, V>(xr, xi, cs, sn);
    Store(dr + b + j, xr[0]);
    Store(di + b + j, xi[0]);
    for (int q = 1; q < P; ++q) {
        if constexpr (!early) {
            Load(wr[q], tw + (q - 1) * 8);
            Load(wi[q], tw + (q - 1) * 8 + 4);
        }
        Rotate<S, V>(xr[q], xi[q], wr[q], wi[q]);
        Store(dr + b + q * m + j, xr[q]);
        Store(di + b + q * m + j, xi[q]);
    }
}

// One pass of radix P over blocks of length len = P * m, from (sr, si) to
// (dr, di) at the same positions (in place when they are the same arrays),
// four offsets j at a time in vectors of type V.
template <int P, int S, typename V>
inline void FixedPass(const double* sr, const double* si, double* dr, double* di, std::int64_t n, const Stage& st) {
    const std::int64_t len = st.len, m = st.m;
    const double* twr = st.twRe.data();
    const double* twi = st.twIm.data();
    const double* cs = st.cs.data();
    const double* sn = st.sn.data();
    const std::int64_t vecEnd = m - m % kGroup;
    for (std::int64_t b = 0; b < n; b += len) {
        const double* tw = st.twVec.data();
        for (std::int64_t j = 0; j < vecEnd; j += kGroup, tw += (P - 1) * 8) {
            if constexpr (sizeof(V) == 4 * sizeof(double)) {
                VecColumn<P, S, V>(sr, si, dr, di, b, m, j, tw, cs, sn);
            } else {
                VecColumn<P, S, V>(sr, si, dr, di, b, m, j, tw, cs, sn);
                VecColumn<P, S, V>(sr, si, dr, di, b, m, j + 2, tw + 2, cs, sn);
            }
        }
        for (std::int64_t j = vecEnd; j < m; ++j) ScalarColumn<P, S>(sr, si, dr, di, b, m, j, twr, twi, cs, sn);
    }
}

// A pass for any odd factor, the factor known only at run time.
template <int S>
inline void GeneralPass(const double* sr, const double* si, double* dr, double* di, std::int64_t n, const Stage& st,
                        double* sumR, double* sumI, double* difR, double* difI, double* yr, double* yi) {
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
                if (m > 1) Rotate<S, double>(vr, vi, twr[(q - 1) * m + j], twi[(q - 1) * m + j]);
                dr[at + q * m] = vr;
                di[at + q * m] = vi;
            }
        }
    }
}

// Gathers point q of the blocks of P at b, b + P, ... into the lanes of v.
template <int P>
inline void LoadAcross(Vec4& v, const double* p, int q) {
    const Vec2 low{p[q], p[P + q]}, high{p[2 * P + q], p[3 * P + q]};
    v = __builtin_shufflevector(low, high, 0, 1, 2, 3);
}
template <int P>
inline void LoadAcross(Vec2& v, const double* p, int q) {
    v = Vec2{p[q], p[P + q]};
}

// Transposes the 4 x 4 values in x: lane l of x[q] becomes lane q of x[l].
inline void Transpose4(Vec4 (&x)[4]) {
    using Mask = long long __attribute__((vector_size(32)));
    const Vec4 r0 = x[0], r1 = x[1], r2 = x[2], r3 = x[3];
    const Vec4 t0 = __builtin_shuffle(r0, r1, Mask{0, 4, 2, 6}), t1 = __builtin_shuffle(r0, r1, Mask{1, 5, 3, 7});
    const Vec4 t2 = __builtin_shuffle(r2, r3, Mask{0, 4, 2, 6}), t3 = __builtin_shuffle(r2, r3, Mask{1, 5, 3, 7});
    x[0] = __builtin_shuffle(t0, t2, Mask{0, 1, 4, 5});
    x[1] = __builtin_shuffle(t1, t3, Mask{0, 1, 4, 5});
    x[2] = __builtin_shuffle(t0, t2, Mask{2, 3, 6, 7});
    x[3] = __builtin_shuffle(t1, t3, Mask{2, 3, 6, 7});
}

// The four blocks of four at p, transposed: x[q] holds point q of each.
inline void LoadTransposed4(Vec4 (&x)[4], const double* p) {
    for (int q = 0; q < 4; ++q) Load(x[q], p + 4 * q);
    Transpose4(x);
}

// The last pass (m = 1, no rotation factors) for a fixed factor: each block
// of P is transformed and its results stored at their output indices,
// outIndex[pos] * step from (outR, outI). Runs of blocks as many as a V has
// lanes are transformed together, one block in each lane.
template <int P, int S, typename V, bool UnitStep>
inline void FixedLastPass(const double* __restrict sr, const double* __restrict si, std::int64_t n, const Stage& st,
                          double* __restrict outR, double* __restrict outI, std::int64_t step,
                          const std::int64_t* __restrict outIndex) {
    const double* cs = st.cs.data();
    const double* sn = st.sn.data();
    constexpr int lanes = sizeof(V) / sizeof(double);
    const std::int64_t vecEnd = n - n % (lanes * P);
    for (std::int64_t b = 0; b < vecEnd; b += lanes * P) {
        V xr[P], xi[P];
        if constexpr (P == 4 && lanes == 4) {
            LoadTransposed4(xr, sr + b);
            LoadTransposed4(xi, si + b);
        } else {
            for (int q = 0; q < P; ++q) {
                LoadAcross<P>(xr[q], sr + b, q);
                LoadAcross<P>(xi[q], si + b, q);
            }
        }
        Butterfly<P, S, V>(xr, xi, cs, sn);
        for (int l = 0; l < lanes; ++l) {
            for (int q = 0; q < P; ++q) {
                const std::int64_t at = UnitStep ? outIndex[b + l * P + q] : outIndex[b + l * P + q] * step;
                outR[at] = xr[q][l];
                outI[at] = xi[q][l];
            }
        }
    }
    for (std::int64_t b = vecEnd; b < n; b += P) {
        double xr[P], xi[P];
        for (int q = 0; q < P; ++q) {
            xr[q] = sr[b + q];
            xi[q] = si[b + q];
        }
        Butterfly<P, S, double>(xr, xi, cs, sn);
        for (int q = 0; q < P; ++q) {
            const std::int64_t at = UnitStep ? outIndex[b + q] : outIndex[b + q] * step;
            outR[at] = xr[q];
            outI[at] = xi[q];
        }
    }
}

template <int P, int S, typename V>
inline void LastPass(const double* sr, const double* si, std::int64_t n, const Stage& st, double* outR, double* outI,
                     std::int64_t step, const std::int64_t* outIndex) {
    if (step == 1) {
        FixedLastPass<P, S, V, true>(sr, si, n, st, outR, outI, step, outIndex);
    } else {
        FixedLastPass<P, S, V, false>(sr, si, n, st, outR, outI, step, outIndex);
    }
}

// Distance in bytes from one address up to another, modulo 4 KiB: a load
// whose address is a little above an earlier store's modulo 4 KiB waits for
// that store on many processors, so the passes' work arrays should lie well
// above (modulo 4 KiB) the arrays the first pass reads, and apart from each
// other.
inline std::uintptr_t PageDistance(const void* from, const void* to) {
    return (reinterpret_cast<std::uintptr_t>(to) - reinterpret_cast<std::uintptr_t>(from)) & 4095u;
}

// The start, among eight places 512 bytes apart in the slot, farthest in
// that sense from the caller's arrays re and im and from other (if given).
inline double* PlaceWorkArray(double* slot, const double* re, const double* im, const double* other) {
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

// The last two passes when both are of radix 4 (blocks of 16), in one go:
// the first (m = 4) as in FixedPass, then, transposed, the last, whose
// results are stored at their output indices as in FixedLastPass.
template <int S>
inline void FusedLast16(const double* sr, const double* si, std::int64_t n, const Stage& first, double* outR,
                        double* outI, std::int64_t step, const std::int64_t* outIndex) {
    const double* tw = first.twVec.data();
    Vec4 wr[4], wi[4];
    for (int q = 1; q < 4; ++q) {
        Load(wr[q], tw + (q - 1) * 8);
        Load(wi[q], tw + (q - 1) * 8 + 4);
    }
    for (std::int64_t b = 0; b < n; b += 16) {
        Vec4 xr[4], xi[4];
        for (int q = 0; q < 4; ++q) {
            Load(xr[q], sr + b + 4 * q);
            Load(xi[q], si + b + 4 * q);
        }
        Butterfly<4, S, Vec4>(xr, xi, nullptr, nullptr);
        for (int q = 1; q < 4; ++q) Rotate<S, Vec4>(xr[q], xi[q], wr[q], wi[q]);
        Transpose4(xr);
        Transpose4(xi);
        Butterfly<4, S, Vec4>(xr, xi, nullptr, nullptr);
        for (int l = 0; l < 4; ++l) {
            for (int q = 0; q < 4; ++q) {
                const std::int64_t at = outIndex[b + 4 * l + q] * step;
                outR[at] = xr[q][l];
                outI[at] = xi[q][l];
            }
        }
    }
}

template <int S, typename V>
void RunPasses(double* re, double* im, std::int64_t ntot, std::int64_t n, std::int64_t nspan, std::int64_t stride,
               Plan& plan);
template <int S, typename V>
void Run(double* re, double* im, std::int64_t ntot, std::int64_t n, std::int64_t nspan, std::int64_t stride,
         Plan& plan);

// dst(c, r) = src(r, c) for a rows x cols tile, the rows of src and of dst
// the given strides apart; in 4 x 4 tiles where the vectors hold four. The
// tiles run along the longer side, so that both halves of a cache line of
// the short side are read or written one after the other.
template <typename V>
inline void MoveTransposed(const double* __restrict src, std::int64_t srcStride, double* __restrict dst,
                           std::int64_t dstStride, std::int64_t rows, std::int64_t cols) {
    if constexpr (sizeof(V) == 4 * sizeof(double)) {
        if (rows % 4 == 0 && cols % 4 == 0) {
            auto tile = [&](std::int64_t r, std::int64_t c) {
                Vec4 x[4];
                for (int q = 0; q < 4; ++q) Load(x[q], src + (r + q) * srcStride + c);
                Transpose4(x);
                for (int q = 0; q < 4; ++q) Store(dst + (c + q) * dstStride + r, x[q]);
            };
            if (rows >= cols) {
                for (std::int64_t r = 0; r < rows; r += 4) {
                    for (std::int64_t c = 0; c < cols; c += 4) tile(r, c);
                }
            } else {
                for (std::int64_t c = 0; c < cols; c += 4) {
                    for (std::int64_t r = 0; r < rows; r += 4) tile(r, c);
                }
            }
            return;
        }
    }
    if (rows >= cols) {
        for (std::int64_t r = 0; r < rows; ++r) {
            for (std::int64_t c = 0; c < cols; ++c) dst[c * dstStride + r] = src[r * srcStride + c];
        }
    } else {
        for (std::int64_t c = 0; c < cols; ++c) {
            for (std::int64_t r = 0; r < rows; ++r) dst[c * dstStride + r] = src[r * srcStride + c];
        }
    }
}

// (re, im)(k) times wr(k) + i S wi(k), k = 0 .. count-1.
template <int S, typename V>
inline void RotateAll(double* re, double* im, const double* wr, const double* wi, std::int64_t count) {
    constexpr std::int64_t lanes = sizeof(V) / sizeof(double);
    std::int64_t k = 0;
    for (; k + lanes <= count; k += lanes) {
        V r, i, c, sv;
        Load(r, re + k);
        Load(i, im + k);
        Load(c, wr + k);
        Load(sv, wi + k);
        Rotate<S, V>(r, i, c, sv);
        Store(re + k, r);
        Store(im + k, i);
    }
    for (; k < count; ++k) Rotate<S, double>(re[k], im[k], wr[k], wi[k]);
}

// One contiguous sequence of a split length, n = n1 n2, x(j1 n2 + j2):
// the n1-point transforms of the columns j2 go to rows j2 of a (n2 x n1),
// each rotated by exp(S 2 pi i j2 k1 / n); the n2-point transforms of the
// columns k1 of a then give X(k1 + n1 k2), stored back at k2 n1 + k1.
// Columns are moved kBlock at a time, a cache line of each row.
template <int S, typename V>
void RunSplit(double* re, double* im, Plan& plan) {
    const std::int64_t n = plan.n, n1 = plan.n1, n2 = plan.n2, ldA = plan.ldA;
    // The sub-transforms take their real and imaginary parts from a and from
    // the block buffer: each pair lies 192 bytes off a multiple of 512 apart,
    // so that they neither share cache sets nor need the copy of RunPasses.
    double* aR = PlaceWorkArray(plan.aReSlot, re, im, nullptr);
    double* aI = PlaceWorkArray(plan.aImSlot, re, im, aR) + 24; // within the slot: its slack is 512
    const double* twr = plan.splitTw.data();
    const double* twi = twr + n;
    for (std::int64_t jb = 0; jb < n2; jb += kBlock) {
        const std::int64_t w = std::min(kBlock, n2 - jb);
        MoveTransposed<V>(re + jb, n2, aR + jb * ldA, ldA, n1, w);
        MoveTransposed<V>(im + jb, n2, aI + jb * ldA, ldA, n1, w);
        for (std::int64_t c = 0; c < w; ++c) {
            double* r = aR + (jb + c) * ldA;
            double* i = aI + (jb + c) * ldA;
            Run<S, V>(r, i, n1, n1, n1, 1, *plan.colPlan);
            RotateAll<S, V>(r, i, twr + (jb + c) * n1, twi + (jb + c) * n1, n1);
        }
    }
    double* bufR = plan.block.data();
    double* bufI = bufR + kBlock * n2 + 24;
    for (std::int64_t kb = 0; kb < n1; kb += kBlock) {
        const std::int64_t w = std::min(kBlock, n1 - kb);
        MoveTransposed<V>(aR + kb, ldA, bufR, n2, n2, w);
        MoveTransposed<V>(aI + kb, ldA, bufI, n2, n2, w);
        for (std::int64_t c = 0; c < w; ++c) Run<S, V>(bufR + c * n2, bufI + c * n2, n2, n2, n2, 1, *plan.rowPlan);
        MoveTransposed<V>(bufR, n2, re + kb, n1, w, n2);
        MoveTransposed<V>(bufI, n2, im + kb, n1, w, n2);
    }
}

// A pass of radix P over the n points of a tile: each point is kTile values
// side by side (one sequence in each lane), so every butterfly runs across
// the sequences, its rotation factor the same in every lane. Point r is read
// at (sr, si) + r * ld and written to the tile (dr, di) at r * kTile, which
// may be where it was read: every value is loaded before any is stored.
template <int P, int S, typename V>
inline void TilePass(const double* sr, const double* si, std::int64_t ld, double* dr, double* di, std::int64_t n,
                     const Stage& st) {
    constexpr std::int64_t lanes = sizeof(V) / sizeof(double);
    const std::int64_t len = st.len, m = st.m;
    const double* twr = st.twRe.data();
    const double* twi = st.twIm.data();
    const double* cs = st.cs.data();
    const double* sn = st.sn.data();
    for (std::int64_t b = 0; b < n; b += len) {
        for (std::int64_t j = 0; j < m; ++j) {
            V wr[P], wi[P];
            for (int q = 1; q < P; ++q) {
                wr[q] = V{} + twr[(q - 1) * m + j];
                wi[q] = V{} + twi[(q - 1) * m + j];
            }
            const double* pr = sr + (b + j) * ld;
            const double* pi = si + (b + j) * ld;
            double* qr = dr + (b + j) * kTile;
            double* qi = di + (b + j) * kTile;
            for (std::int64_t h = 0; h < kTile; h += lanes) {
                V xr[P], xi[P];
                for (int q = 0; q < P; ++q) {
                    Load(xr[q], pr + q * m * ld + h);
                    Load(xi[q], pi + q * m * ld + h);
                }
                Butterfly<P, S, V>(xr, xi, cs, sn);
                Store(qr + h, xr[0]);
                Store(qi + h, xi[0]);
                for (int q = 1; q < P; ++q) {
                    Rotate<S, V>(xr[q], xi[q], wr[q], wi[q]);
                    Store(qr + q * m * kTile + h, xr[q]);
                    Store(qi + q * m * kTile + h, xi[q]);
                }
            }
        }
    }
}

// Rotation of the rows a tile's last pass writes: row k times
// (ar + i ai)(k) (br + i bi)(k, lane), the second kTile values a row; none
// when ar is null.
struct TileRotation {
    const double* ar = nullptr;
    const double* ai = nullptr;
    const double* br = nullptr;
    const double* bi = nullptr;
};

// The last pass (m = 1, no rotation factors of its own) of a tile: the
// results of point r go to row out[r] of (dr, di), rows ld apart.
template <int P, int S, typename V>
inline void TileLastPass(const double* tr, const double* ti, double* dr, double* di, std::int64_t ld, std::int64_t n,
                         const Stage& st, const std::int64_t* out, const TileRotation& rot) {
    constexpr std::int64_t lanes = sizeof(V) / sizeof(double);
    const double* cs = st.cs.data();
    const double* sn = st.sn.data();
    for (std::int64_t b = 0; b < n; b += P) {
        for (std::int64_t h = 0; h < kTile; h += lanes) {
            V xr[P], xi[P];
            for (int q = 0; q < P; ++q) {
                Load(xr[q], tr + (b + q) * kTile + h);
                Load(xi[q], ti + (b + q) * kTile + h);
            }
            Butterfly<P, S, V>(xr, xi, cs, sn);
            for (int q = 0; q < P; ++q) {
                const std::int64_t k = out[b + q];
                if (rot.ar != nullptr) {
                    V wr, wi;
                    Load(wr, rot.br + k * kTile + h);
                    Load(wi, rot.bi + k * kTile + h);
                    Rotate<1, V>(wr, wi, V{} + rot.ar[k], V{} + rot.ai[k]);
                    Rotate<S, V>(xr[q], xi[q], wr, wi);
                }
                Store(dr + k * ld + h, xr[q]);
                Store(di + k * ld + h, xi[q]);
            }
        }
    }
}

// Every pass of a tile of n points: the first reads (sr, si), rows ld apart
// (the tile itself when ld is kTile), the others work in the tile (tr, ti),
// the last writes row out[r] of (dr, di), rows dld apart.
template <int S, typename V>
void TileTransform(const double* sr, const double* si, std::int64_t ld, double* tr, double* ti, std::int64_t n,
                   const std::vector<Stage>& stages, double* dr, double* di, std::int64_t dld, const std::int64_t* out,
                   const TileRotation& rot) {
    const std::size_t count = stages.size();
    for (std::size_t s = 0; s + 1 < count; ++s) {
        const Stage& st = stages[s];
        switch (st.p) {
        case 2:
            TilePass<2, S, V>(sr, si, ld, tr, ti, n, st);
            break;
        case 3:
            TilePass<3, S, V>(sr, si, ld, tr, ti, n, st);
            break;
        case 4:
            TilePass<4, S, V>(sr, si, ld, tr, ti, n, st);
            break;
        case 5:
            TilePass<5, S, V>(sr, si, ld, tr, ti, n, st);
            break;
        default:
            TilePass<7, S, V>(sr, si, ld, tr, ti, n, st);
            break;
        }
        sr = tr;
        si = ti;
        ld = kTile;
    }
    if (ld != kTile) { // a single pass: the tile is filled first
        for (std::int64_t r = 0; r < n; ++r) {
            std::copy(sr + r * ld, sr + r * ld + kTile, tr + r * kTile);
            std::copy(si + r * ld, si + r * ld + kTile, ti + r * kTile);
        }
    }
    const Stage& last = stages[count - 1];
    switch (last.p) {
    case 2:
        TileLastPass<2, S, V>(tr, ti, dr, di, dld, n, last, out, rot);
        break;
    case 3:
        TileLastPass<3, S, V>(tr, ti, dr, di, dld, n, last, out, rot);
        break;
    case 4:
        TileLastPass<4, S, V>(tr, ti, dr, di, dld, n, last, out, rot);
        break;
    case 5:
        TileLastPass<5, S, V>(tr, ti, dr, di, dld, n, last, out, rot);
        break;
    default:
        TileLastPass<7, S, V>(tr, ti, dr, di, dld, n, last, out, rot);
        break;
    }
}

// One sequence of a length taken in tiles, its elements step apart:
// x(j1 n2 + j2) as an n1 x n2 matrix. The n1-point transforms of its columns,
// kTile columns at a time, rotated by exp(S 2 pi i k1 j2 / n), go to the rows
// k1 of a; the n2-point transforms of a's rows, kTile rows at a time, give
// X(k1 + n1 k2), stored at k2 n1 + k1. Whole column tiles are read from the
// caller's arrays by their first pass, in whole cache lines; a's rows are transposed on their way into the row tiles.
// Column tiles that are not full, and other layouts, go through the tile buffer.
template <int S, typename V>
void RunTiled(double* re, double* im, std::int64_t step, Plan& plan) {
    constexpr std::int64_t lanes = sizeof(V) / sizeof(double);
    const std::int64_t n1 = plan.tileN1, n2 = plan.tileN2, ld = plan.ldA;
    const auto lineUp = [](double* p) {
        return reinterpret_cast<double*>((reinterpret_cast<std::uintptr_t>(p) + 63) & ~std::uintptr_t{63});
    };
    double* aR = lineUp(plan.work.data());
    double* aI = aR + n1 * ld + 24; // 192 bytes beyond a multiple of 512
    const std::int64_t tileSize = kTile * std::max(n1, n2) + 24;
    double* tr = lineUp(plan.tile.data());
    double* ti = tr + tileSize;
    double* ur = ti + tileSize; // the second tile: a row tile's sorted results
    double* ui = ur + tileSize;
    const std::int64_t tiles = (n2 + kTile - 1) / kTile;
    const double* twA = plan.tileTwA.data();
    const double* twB = plan.tileTwB.data();
    for (std::int64_t jb = 0; jb < n2; jb += kTile) {
        const std::int64_t w = std::min(kTile, n2 - jb);
        const double* sr = re + jb;
        const double* si = im + jb;
        std::int64_t sld = n2;
        if (w != kTile || step != 1) {
            for (std::int64_t j1 = 0; j1 < n1; ++j1) {
                for (std::int64_t c = 0; c < kTile; ++c) {
                    const bool in = c < w;
                    tr[j1 * kTile + c] = in ? re[(j1 * n2 + jb + c) * step] : 0.0;
                    ti[j1 * kTile + c] = in ? im[(j1 * n2 + jb + c) * step] : 0.0;
                }
            }
            sr = tr;
            si = ti;
            sld = kTile;
        }
        // a's rows have room for a whole tile beyond n2.
        const std::int64_t t = jb / kTile;
        const TileRotation rot{twA + t * n1, twA + (tiles + t) * n1, twB, twB + n1 * kTile};
        TileTransform<S, V>(sr, si, sld, tr, ti, n1, plan.colStages, aR + jb, aI + jb, ld, plan.colOut.data(), rot);
    }
    for (std::int64_t kb = 0; kb < n1; kb += kTile) {
        const std::int64_t w = std::min(kTile, n1 - kb);
        const double* sr = aR + kb * ld;
        const double* si = aI + kb * ld;
        std::int64_t j2 = 0;
        if constexpr (sizeof(V) == 4 * sizeof(double)) {
            if (w == kTile) {
                for (; j2 + 4 <= n2; j2 += 4) {
                    for (std::int64_t h = 0; h < kTile; h += 4) {
                        Vec4 xr[4], xi[4];
                        for (int r = 0; r < 4; ++r) {
                            Load(xr[r], sr + (h + r) * ld + j2);
                            Load(xi[r], si + (h + r) * ld + j2);
                        }
                        Transpose4(xr);
                        Transpose4(xi);
                        for (int q = 0; q < 4; ++q) {
                            Store(tr + (j2 + q) * kTile + h, xr[q]);
                            Store(ti + (j2 + q) * kTile + h, xi[q]);
                        }
                    }
                }
            }
        }
        for (; j2 < n2; ++j2) {
            for (std::int64_t c = 0; c < kTile; ++c) {
                const bool in = c < w;
                tr[j2 * kTile + c] = in ? sr[c * ld + j2] : 0.0;
                ti[j2 * kTile + c] = in ? si[c * ld + j2] : 0.0;
            }
        }
        // The results are sorted in the second tile first, then stored row
        // by row: both halves of a cache line one after the other, the rows
        // in the order of their addresses. Stored straight from the last
        // pass, a tile's rows, n1 apart, would fall into a few cache sets.
        TileTransform<S, V>(tr, ti, kTile, tr, ti, n2, plan.rowStages, ur, ui, kTile, plan.rowOut.data(),
                            TileRotation{});
        if (w == kTile && step == 1) {
            for (std::int64_t k2 = 0; k2 < n2; ++k2) {
                for (std::int64_t h = 0; h < kTile; h += lanes) {
                    V r, i;
                    Load(r, ur + k2 * kTile + h);
                    Load(i, ui + k2 * kTile + h);
                    Store(re + k2 * n1 + kb + h, r);
                    Store(im + k2 * n1 + kb + h, i);
                }
            }
            continue;
        }
        for (std::int64_t k2 = 0; k2 < n2; ++k2) {
            for (std::int64_t c = 0; c < w; ++c) {
                re[(k2 * n1 + kb + c) * step] = ur[k2 * kTile + c];
                im[(k2 * n1 + kb + c) * step] = ui[k2 * kTile + c];
            }
        }
    }
}

// One sequence of a length taken as a convolution, its elements step apart.
// The transform with S = +1 is the conjugate of that with S = -1 of the
// conjugate sequence, so one filter serves both signs.
template <int S, typename V>
void RunChirp(double* re, double* im, std::int64_t step, Plan& plan) {
    const std::int64_t n = plan.n, m = plan.chirpM;
    Plan& conv = *plan.convPlan;
    double* __restrict fr = plan.filter.data();
    double* __restrict fi = fr + m;
    if (!plan.filterReady) {
        Run<-1, V>(fr, fi, m, m, m, 1, conv);
        const double scale = 1.0 / static_cast<double>(m);
        for (std::int64_t k = 0; k < 2 * m; ++k) fr[k] *= scale;
        plan.filterReady = true;
    }
    double* __restrict cr = plan.conv.data();
    double* __restrict ci = cr + m + 24; // 192 bytes beyond a multiple of 512
    const double* __restrict wr = plan.chirp.data();
    const double* __restrict wi = wr + n;
    constexpr double s = -S; // the conjugation for S = +1
    for (std::int64_t j = 0; j < n; ++j) {
        const double xr = re[j * step], xi = s * im[j * step];
        cr[j] = xr * wr[j] - xi * wi[j];
        ci[j] = xr * wi[j] + xi * wr[j];
    }
    std::fill(cr + n, cr + m, 0.0);
    std::fill(ci + n, ci + m, 0.0);
    Run<-1, V>(cr, ci, m, m, m, 1, conv);
    for (std::int64_t k = 0; k < m; ++k) {
        const double r = cr[k] * fr[k] - ci[k] * fi[k];
        ci[k] = cr[k] * fi[k] + ci[k] * fr[k];
        cr[k] = r;
    }
    Run<1, V>(cr, ci, m, m, m, 1, conv);
    for (std::int64_t k = 0; k < n; ++k) {
        re[k * step] = cr[k] * wr[k] - ci[k] * wi[k];
        im[k * step] = s * (cr[k] * wi[k] + ci[k] * wr[k]);
    }
}

// The transform of every sequence the caller's layout describes. Split
// lengths take their sequences one by one through RunSplit (through a
// contiguous copy when they are not contiguous); the others RunPasses.
template <int S, typename V>
void Run(double* re, double* im, std::int64_t ntot, std::int64_t n, std::int64_t nspan, std::int64_t stride,
         Plan& plan) {
    const std::int64_t elementStep = nspan / n;
    if (plan.chirpM != 0) {
        for (std::int64_t base = 0; base < ntot; base += nspan) {
            for (std::int64_t off = 0; off < elementStep; ++off) {
                const std::int64_t origin = (base + off) * stride;
                RunChirp<S, V>(re + origin, im + origin, elementStep * stride, plan);
            }
        }
        return;
    }
    if (plan.tileN1 != 0) {
        for (std::int64_t base = 0; base < ntot; base += nspan) {
            for (std::int64_t off = 0; off < elementStep; ++off) {
                const std::int64_t origin = (base + off) * stride;
                RunTiled<S, V>(re + origin, im + origin, elementStep * stride, plan);
            }
        }
        return;
    }
    if (plan.n1 == 0) {
        RunPasses<S, V>(re, im, ntot, n, nspan, stride, plan);
        return;
    }
    {
        const std::int64_t step = elementStep * stride;
        for (std::int64_t base = 0; base < ntot; base += nspan) {
            for (std::int64_t off = 0; off < elementStep; ++off) {
                const std::int64_t origin = (base + off) * stride;
                if (step == 1) {
                    RunSplit<S, V>(re + origin, im + origin, plan);
                    continue;
                }
                // Other layouts go through a contiguous copy.
                double* cR = plan.bRe;
                double* cI = plan.bIm;
                for (std::int64_t k = 0; k < n; ++k) {
                    cR[k] = re[origin + k * step];
                    cI[k] = im[origin + k * step];
                }
                RunSplit<S, V>(cR, cI, plan);
                for (std::int64_t k = 0; k < n; ++k) {
                    re[origin + k * step] = cR[k];
                    im[origin + k * step] = cI[k];
                }
            }
        }
    }
}

template <int S, typename V>
void RunPasses(double* re, double* im, std::int64_t ntot, std::int64_t n, std::int64_t nspan, std::int64_t stride,
               Plan& plan) {
    const std::int64_t elementStep = nspan / n;
    const std::int64_t step = elementStep * stride;
    const std::size_t passes = plan.stages.size();
    // Lengths ending in two factors 4 finish with FusedLast16 (after at least
    // one other pass, so that it reads a work array).
    const bool fused = sizeof(V) == 4 * sizeof(double) && passes >= 3 && plan.stages[passes - 1].p == 4 &&
                       plan.stages[passes - 2].p == 4;
    const std::size_t plainPasses = fused ? passes - 2 : passes - 1;
    const std::uintptr_t apart = PageDistance(re, im) & 511u;
    const bool badlyPlaced = apart < 64 || apart > 448;
    double* aR = PlaceWorkArray(plan.aReSlot, re, im, nullptr);
    double* aI = PlaceWorkArray(plan.aImSlot, re, im, aR);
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
            for (std::size_t i = 0; i < plainPasses; ++i) {
                const Stage& st = plan.stages[i];
                // The first pass moves the data to a; the others work in place.
                double* dR = aR;
                double* dI = aI;
                switch (st.p) {
                case 2:
                    FixedPass<2, S, V>(curR, curI, dR, dI, n, st);
                    break;
                case 3:
                    FixedPass<3, S, V>(curR, curI, dR, dI, n, st);
                    break;
                case 4:
                    FixedPass<4, S, V>(curR, curI, dR, dI, n, st);
                    break;
                case 5:
                    FixedPass<5, S, V>(curR, curI, dR, dI, n, st);
                    break;
                case 7:
                    FixedPass<7, S, V>(curR, curI, dR, dI, n, st);
                    break;
                case 11:
                    FixedPass<11, S, V>(curR, curI, dR, dI, n, st);
                    break;
                case 13:
                    FixedPass<13, S, V>(curR, curI, dR, dI, n, st);
                    break;
                default:
                    GeneralPass<S>(curR, curI, dR, dI, n, st, sc, sc + up, sc + 2 * up, sc + 3 * up, sc + 4 * up,
                                   sc + 5 * up);
                    break;
                }
                curR = dR;
                curI = dI;
            }
            const Stage& last = plan.stages[passes - 1];
            // Contiguous results are scattered into b and then copied out in
            // order when the caller's two arrays start at nearly the same
            // offset modulo 512 bytes: scattering straight into them then
            // keeps hitting the same cache sets, which is slower than the copy.
            const bool viaB = badlyPlaced && step == 1 && last.p <= 7 && last.p != 6;
            double* outR = viaB ? bR : re + origin;
            double* outI = viaB ? bI : im + origin;
            switch (fused ? 0 : last.p) {
            case 0:
                FusedLast16<S>(curR, curI, n, plan.stages[passes - 2], outR, outI, step, outIndex);
                break;
            case 2:
                LastPass<2, S, V>(curR, curI, n, last, outR, outI, step, outIndex);
                break;
            case 3:
                LastPass<3, S, V>(curR, curI, n, last, outR, outI, step, outIndex);
                break;
            case 4:
                LastPass<4, S, V>(curR, curI, n, last, outR, outI, step, outIndex);
                break;
            case 5:
                LastPass<5, S, V>(curR, curI, n, last, outR, outI, step, outIndex);
                break;
            case 7:
                LastPass<7, S, V>(curR, curI, n, last, outR, outI, step, outIndex);
                break;
            default: {
                // The general pass with m = 1 into a work array, then to
                // the output places.
                double* dR = (curR == aR) ? bR : aR;
                double* dI = (curR == aR) ? bI : aI;
                GeneralPass<S>(curR, curI, dR, dI, n, last, sc, sc + up, sc + 2 * up, sc + 3 * up, sc + 4 * up,
                               sc + 5 * up);
                for (std::int64_t pos = 0; pos < n; ++pos) {
                    outR[outIndex[pos] * step] = dR[pos];
                    outI[outIndex[pos] * step] = dI[pos];
                }
                break;
            }
            }
            if (viaB) {
                std::copy(bR, bR + n, re + origin);
                std::copy(bI, bI + n, im + origin);
            }
        }
    }
}

// The transform in the baseline instruction set, vectors of two.
__attribute__((flatten)) void TransformBaseline(double* re, double* im, std::int64_t ntot, std::int64_t n,
                                                std::int64_t nspan, std::int64_t stride, int sign, Plan& plan) {
    if (sign < 0) {
        Run<-1, Vec2>(re, im, ntot, n, nspan, stride, plan);
    } else {
        Run<1, Vec2>(re, im, ntot, n, nspan, stride, plan);
    }
}

// On x86-64 processors with 256-bit vectors and fused multiply-add the
// transform runs in vectors of four (the compiler fuses multiplies and adds
// there: one rounding in place of two). ZEMBRA_FFT_BASELINE_ONLY leaves this
// out, so that the baseline form can be tested on such a processor.
#if defined(__x86_64__) && !defined(ZEMBRA_FFT_BASELINE_ONLY)
#define ZEMBRA_FFT_WIDE 1
__attribute__((target("avx2,fma"), flatten)) void TransformWide(double* re, double* im, std::int64_t ntot,
                                                                std::int64_t n, std::int64_t nspan, std::int64_t stride,
                                                                int sign, Plan& plan) {
    if (sign < 0) {
        Run<-1, Vec4>(re, im, ntot, n, nspan, stride, plan);
    } else {
        Run<1, Vec4>(re, im, ntot, n, nspan, stride, plan);
    }
}

bool HasWideVectors() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}
#endif

} // namespace

void SetSplitFrom(std::int64_t n) {
    g_splitFrom.store(n > 0 ? n : kDefaultSplitFrom, std::memory_order_relaxed);
    Plans().Clear();
}

void SetTiledFrom(std::int64_t n) {
    g_tiledFrom.store(n > 0 ? n : kDefaultTiledFrom, std::memory_order_relaxed);
    Plans().Clear();
}

void MixedRadixFft(double* re, double* im, std::int64_t ntot, std::int64_t n, std::int64_t nspan, std::int64_t stride,
                   int sign) {
    if (n < 2) return;
    TakenPlan taken(n);
    Plan& plan = taken.Get();
#ifdef ZEMBRA_FFT_WIDE
    if (HasWideVectors()) {
        TransformWide(re, im, ntot, n, nspan, stride, sign, plan);
        return;
    }
#endif
    TransformBaseline(re, im, ntot, n, nspan, stride, sign, plan);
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
