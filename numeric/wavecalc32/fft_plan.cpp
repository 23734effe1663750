// The transform's plans: the radices of each length and the order of its
// passes, their rotation factors, the path a length takes (passes over the
// whole sequence, tiles of an n1 x n2 matrix, or a chirp convolution), and
// the cache of the plans of recent lengths.
#include "fft_plan.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#if defined(__linux__)
#include <sys/mman.h>
#endif
#include <cstdlib>

#include "factors.h"
#include "roots.h"

namespace zembra::numeric::fft {
namespace {

// Radices with butterflies of their own; other odd ones take the general
// butterfly (up to kMaxGeneral; larger prime factors go to the chirp).
bool Specialised(int r) {
    return r == 2 || r == 3 || r == 4 || r == 5 || r == 7 || r == 8 || r == 11 || r == 13;
}

// The passes of 8, and one of 4 or 2 for the rest, for twos factors of
// two. No passes of 16: their butterflies do not fit the vector registers,
// and ran 10-15 % slower than 8 and 2 (in tiles and in the passes over the
// whole sequence alike).
std::vector<int> PowerOfTwoRadices(int twos) {
    if (twos == 0) return {};
    if (twos <= 2) return {1 << twos};
    std::vector<int> two(static_cast<std::size_t>(twos / 3), 8);
    if (twos % 3 != 0) two.push_back(1 << (twos % 3));
    return two;
}

// The radices of a length in the order the passes take them: powers of two
// as passes of 8 (see PowerOfTwoRadices), the first pass a power of two of
// at least four where there is one (a single sequence's first pass goes
// across p, whose transposed stores suit radices that are multiples of the
// lanes, and every later pass then runs across q), then the odd factors,
// largest first, then the other powers of two. A single sequence with six
// factors of two or more begins and ends on passes of 4: they read and
// write the caller's arrays two vectors (a whole cache line) of each point
// at a time (see kGroup).
std::vector<int> Radices(std::int64_t n, bool single) {
    int twos = 0;
    std::int64_t k = n;
    while (k % 2 == 0) {
        k /= 2;
        ++twos;
    }
    std::vector<int> odd;
    for (std::int64_t p = 3; p * p <= k; p += 2) {
        while (k % p == 0) {
            odd.push_back(static_cast<int>(p));
            k /= p;
        }
    }
    if (k > 1) odd.push_back(static_cast<int>(k));
    std::sort(odd.begin(), odd.end(), std::greater<int>());
    std::vector<int> order;
    if (single && twos >= 6) {
        order.push_back(4);
        order.insert(order.end(), odd.begin(), odd.end());
        for (int r : PowerOfTwoRadices(twos - 4)) order.push_back(r);
        order.push_back(4);
        return order;
    }
    std::vector<int> two = PowerOfTwoRadices(twos);
    if (!two.empty() && two.front() >= 4) {
        order.push_back(two.front());
        two.erase(two.begin());
    }
    order.insert(order.end(), odd.begin(), odd.end());
    order.insert(order.end(), two.begin(), two.end());
    return order;
}

} // namespace

namespace {

// Values left after each of the first pass's runs in a tile (see
// TilePasses): a cache line, so that the pass's points n / R1 apart do not
// all fall into one cache set.
constexpr std::int64_t kTilePad = kTile;
// Tiles longer than this (16 KiB of values) take their passes sub-transform
// by sub-transform; shorter ones fit the first-level cache.
constexpr std::int64_t kDepthFirstFrom = 128;

// One pass of radix r over sub-transforms of length len, Q = q, in the
// given form, with its tables and kernels.
Stage MakeStage(int r, std::int64_t len, std::int64_t q, Kind kind, bool wide) {
    const std::int64_t lanes = wide ? 4 : 2;
    Stage st;
    st.radix = r;
    const std::int64_t m = len / r;
    st.m = m;
    st.q = q;
    st.kind = kind;
    // Across q (and in place) each factor is repeated for every lane (see
    // StageArgs).
    const std::int64_t tl = kind == Kind::AcrossQ || kind == Kind::InPlace ? lanes : 1;
    st.tw.resize(static_cast<std::size_t>(2 * tl * (r - 1) * m));
    for (std::int64_t p = 0; p < m; ++p) {
        for (int j = 1; j < r; ++j) {
            double c, s;
            RootOfUnity(j * p, len, c, s);
            if (kind == Kind::AcrossP) {
                st.tw[static_cast<std::size_t>(2 * m * (j - 1) + p)] = c;
                st.tw[static_cast<std::size_t>(2 * m * (j - 1) + m + p)] = s;
            } else {
                const std::int64_t at = 2 * tl * ((r - 1) * p + (j - 1));
                for (std::int64_t l = 0; l < tl; ++l) {
                    st.tw[static_cast<std::size_t>(at + l)] = c;
                    st.tw[static_cast<std::size_t>(at + tl + l)] = s;
                }
            }
        }
    }
    if (r % 2 == 1 && r > 5) {
        st.cs.resize(static_cast<std::size_t>(r));
        st.sn.resize(static_cast<std::size_t>(r));
        for (int t = 0; t < r; ++t)
            RootOfUnity(t, r, st.cs[static_cast<std::size_t>(t)], st.sn[static_cast<std::size_t>(t)]);
    }
    const int kernelRadix = Specialised(r) ? r : 0;
    st.fn[0] = PickStage(wide, kernelRadix, kind, -1);
    st.fn[1] = PickStage(wide, kernelRadix, kind, 1);
    return st;
}

} // namespace

Passes MakePasses(std::int64_t n, std::int64_t batch, bool wide) {
    const std::int64_t lanes = wide ? 4 : 2;
    Passes ps;
    ps.n = n;
    ps.batch = batch;
    std::int64_t q = batch, len = n;
    for (int r : Radices(n, batch == 1)) {
        const std::int64_t m = len / r;
        Kind kind = Kind::Scalar;
        if (q >= lanes) {
            kind = Kind::AcrossQ;
        } else if (q == 1 && m >= lanes && Specialised(r)) {
            kind = Kind::AcrossP;
        }
        ps.stages.push_back(MakeStage(r, len, q, kind, wide));
        q *= r;
        len = m;
    }
    return ps;
}

TilePasses MakeTilePasses(std::int64_t n, bool wide) {
    TilePasses tp;
    tp.n = n;
    const std::vector<int> radices = Radices(n, false);
    std::int64_t len = n;
    for (int r : radices) {
        tp.stages.push_back(MakeStage(r, len, kTile, Kind::InPlace, wide));
        len /= r;
    }
    tp.sub = n / radices.front();
    tp.depthFirst = n > kDepthFirstFrom;
    tp.pad = radices.size() > 1 && tp.depthFirst ? kTilePad : 0;
    // Output k = d1 + R1 d2 + R1 R2 d3 + ... ends at d1 (n / R1) + d2 (n / (R1 R2)) + ...
    tp.at.resize(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k < n; ++k) {
        std::int64_t rest = k, span = n, e = 0;
        for (int r : radices) {
            span /= r;
            e += (rest % r) * span;
            rest /= r;
        }
        tp.at[static_cast<std::size_t>(k)] = tp.Place(e);
    }
    return tp;
}

namespace {

// Lengths from the tiled length on with a factor pair of at least kTileMin
// are taken in tiles.
constexpr std::int64_t kDefaultTiledFrom = 16384;
std::atomic<std::int64_t> g_tiledFrom{kDefaultTiledFrom};
std::atomic<bool> g_wideAllowed{true};
constexpr std::int64_t kTileMin = 16;

// The divisor of n nearest to its square root from below, at least
// kTileMin, preferring one whose cofactor is a multiple of kTile (whole
// cache lines of each row) and then one that is a multiple itself; 0 when
// there is none.
std::int64_t TileFactor(std::int64_t n) {
    std::int64_t best = 0;
    int bestScore = -1;
    for (std::int64_t d = kTileMin; d * d <= n; ++d) {
        if (n % d != 0) continue;
        const int score = ((n / d) % kTile == 0 ? 2 : 0) + (d % kTile == 0 ? 1 : 0);
        if (score >= bestScore) {
            best = d;
            bestScore = score;
        }
    }
    return best;
}

// Lengths whose largest prime factor is above this go through the
// convolution: the general butterfly costs that factor's order per point.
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

std::int64_t LargestPrimeFactor(std::int64_t n) {
    std::int64_t largest = 1;
    for (std::int64_t p = 2; p * p <= n; ++p) {
        while (n % p == 0) {
            largest = p;
            n /= p;
        }
    }
    return std::max(largest, n);
}

// Direct lengths from this on ping-pong between two work arrays of their
// own (see RunOnSequence); shorter ones between the caller's arrays and
// one. Measured: 2048, 3000, 3360 and 4000 5-8 % faster with one than
// with two.
constexpr std::int64_t kThreeArraysFrom = 4096;

void BuildDirect(Plan& plan) {
    const std::int64_t n = plan.n;
    plan.passes = MakePasses(n, 1, plan.wide);
    plan.threeArrays = n >= kThreeArraysFrom;
    const std::size_t slot = static_cast<std::size_t>(n) + kSlack;
    plan.work.resize(6 * slot);
    double* w = plan.work.data();
    for (int k = 0; k < 4; ++k) plan.workSlot[k] = w + k * slot;
    plan.cRe = w + 4 * slot;
    plan.cIm = plan.cRe + n + 24; // 192 bytes beyond a multiple of 512
}

// Tiled lengths from this on store their results around the caches: the
// sequence and the middle array (32 n bytes) crowd the last-level cache,
// and strided lines written through the caches are each first read from
// memory. Measured: 256000 and 262144 5-15 % faster (most on a loaded
// machine), 131072 5-10 % slower.
constexpr std::int64_t kStoreAroundFrom = 200000;

void BuildTiled(Plan& plan, std::int64_t n1) {
    const std::int64_t n = plan.n;
    plan.path = Plan::Path::Tiled;
    plan.n1 = n1;
    plan.n2 = n / n1;
    const std::int64_t n2 = plan.n2;
    plan.colPasses = MakeTilePasses(n1, plan.wide);
    plan.rowPasses = MakeTilePasses(n2, plan.wide);
    const std::int64_t colTiles = (n2 + kTile - 1) / kTile;
    plan.twA.resize(static_cast<std::size_t>(2 * colTiles * n1));
    plan.twB.resize(static_cast<std::size_t>(2 * kTile * n1));
    double* ar = plan.twA.data();
    double* br = plan.twB.data();
    for (std::int64_t t = 0; t < colTiles; ++t) {
        for (std::int64_t k1 = 0; k1 < n1; ++k1) {
            RootOfUnity(k1 * t * kTile, n, ar[2 * t * n1 + k1], ar[(2 * t + 1) * n1 + k1]);
        }
    }
    for (std::int64_t k1 = 0; k1 < n1; ++k1) {
        for (std::int64_t c = 0; c < kTile; ++c)
            RootOfUnity(k1 * c, n, br[k1 * kTile + c], br[kTile * n1 + k1 * kTile + c]);
    }
    // One row tile more for the shift (see ColumnsOutArgs); the row tiles
    // of mid a cache line and a little apart, so that the column step's
    // stores into them do not keep to the same cache sets.
    const std::int64_t rowTiles = n1 / kTile + 1;
    plan.tileLd = plan.rowPasses.Place(n2) + 72;
    plan.storeAround = n >= kStoreAroundFrom;
    // Zeros where the first and last row tiles have no rows: their lanes
    // are transformed with the others.
    plan.mid = WorkArray(static_cast<std::size_t>(2 * rowTiles * plan.tileLd + 64));
    plan.tiles.resize(static_cast<std::size_t>(2 * kColumnTiles * (plan.colPasses.Place(n1) + 40) + 8));
}

std::unique_ptr<Plan> BuildChirp(std::int64_t n, bool wide) {
    auto made = std::make_unique<Plan>();
    Plan& plan = *made;
    plan.n = n;
    plan.wide = wide;
    plan.path = Plan::Path::Chirp;
    const std::int64_t m = SmoothLengthFrom(2 * n - 1);
    plan.chirpM = m;
    plan.convPlan = BuildPlan(m);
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
    plan.conv.resize(static_cast<std::size_t>(2 * m) + kSlack);
    return made;
}

} // namespace

WorkArray::WorkArray(std::size_t count) : m_size(count) {
    constexpr std::size_t kHuge = std::size_t{1} << 21;
    const std::size_t bytes = (count * sizeof(double) + kHuge - 1) / kHuge * kHuge;
    void* p = std::aligned_alloc(kHuge, bytes);
    if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if (bytes >= kHuge) madvise(p, bytes, MADV_HUGEPAGE);
#endif
    m_data.reset(static_cast<double*>(p));
    std::fill(m_data.get(), m_data.get() + count, 0.0);
}

void WorkArray::Free::operator()(double* p) const noexcept { std::free(p); }

std::int64_t TiledFrom() { return g_tiledFrom.load(std::memory_order_relaxed); }
void SetTiledFromValue(std::int64_t n) { g_tiledFrom.store(n > 0 ? n : kDefaultTiledFrom, std::memory_order_relaxed); }
bool WideAllowed() { return g_wideAllowed.load(std::memory_order_relaxed); }
void SetWideAllowedValue(bool allowed) { g_wideAllowed.store(allowed, std::memory_order_relaxed); }

std::unique_ptr<Plan> BuildPlan(std::int64_t n) {
    const bool wide = HasWideVectors() && WideAllowed();
    if (LargestPrimeFactor(n) > kChirpFrom) return BuildChirp(n, wide);
    auto made = std::make_unique<Plan>();
    Plan& plan = *made;
    plan.n = n;
    plan.wide = wide;
    if (n >= TiledFrom()) {
        if (const std::int64_t n1 = TileFactor(n); n1 != 0) {
            BuildTiled(plan, n1);
            return made;
        }
    }
    BuildDirect(plan);
    return made;
}

namespace {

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

} // namespace

const double* HalfRoots(Plan& plan) {
    const std::int64_t half = plan.n / 2 + 1;
    if (plan.halfRoots.empty()) {
        std::vector<double> roots(static_cast<std::size_t>(2 * half));
        for (std::int64_t j = 0; j < half; ++j)
            RootOfUnity(-j, 2 * plan.n, roots[static_cast<std::size_t>(j)], roots[static_cast<std::size_t>(half + j)]);
        plan.halfRoots = std::move(roots);
    }
    return plan.halfRoots.data();
}

std::unique_ptr<Plan> TakePlan(std::int64_t n) { return Plans().Take(n); }
void GivePlan(std::unique_ptr<Plan> plan) noexcept { Plans().Give(std::move(plan)); }
void ClearPlans() noexcept { Plans().Clear(); }

} // namespace zembra::numeric::fft
