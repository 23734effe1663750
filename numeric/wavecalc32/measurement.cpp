// The measurement engine: levels from a histogram, reference-level crossings,
// edges, timing, and the running statistics of the configured measurements.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "measure_engine.h"
#include "zembra/numeric/measure_quantities.h"
#include "zembra/numeric/wavecalc32.h"

namespace zembra::numeric {
namespace {

constexpr std::size_t kMaxCrossingsPerLevel = 100;
constexpr int kMaxEdgesPerDirection = 100;

struct Crossing {
    int level; // 0 upper, 1 mid, 2 lower
    double time;
};

// Index of a value truncated toward zero; values that are not numbers count
// as below the range.
std::int64_t RawIndex(double v) {
    if (!(v > -1.0)) return -1; // also NaN
    if (v >= 1e15) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(v);
}

// Whether each of the four samples from x lies in the open interval (lo, hi),
// compared in double.
bool AllInside(const float* x, double lo, double hi) {
#if defined(__GNUC__)
    typedef float Floats __attribute__((vector_size(8)));
    typedef double Doubles __attribute__((vector_size(16)));
    typedef long long Masks __attribute__((vector_size(16)));
    Floats f0, f1;
    std::memcpy(&f0, x, sizeof f0);
    std::memcpy(&f1, x + 2, sizeof f1);
    const Doubles a = __builtin_convertvector(f0, Doubles), b = __builtin_convertvector(f1, Doubles);
    const Doubles l = {lo, lo}, h = {hi, hi};
    const Masks in = (a > l) & (a < h) & (b > l) & (b < h);
    return (in[0] & in[1]) != 0;
#else
    for (int k = 0; k < 4; ++k)
        if (!(x[k] > lo && x[k] < hi)) return false;
    return true;
#endif
}

// The crossings of the three reference levels in one pass over the record,
// each level's in time order in its own list (at most
// kMaxCrossingsPerLevel each). A sample equal to a level neither crosses it
// nor moves that level's anchor, the last sample off the level, from which a
// crossing's time is interpolated.
void FindCrossings(const float* x, std::int64_t n, double t0, double dt, const double (&levels)[3],
                   std::vector<Crossing> (&out)[3]) {
    int state[3];
    std::int64_t anchor[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) state[k] = x[0] > levels[k] ? 1 : (x[0] < levels[k] ? -1 : 0);
    // (lo, hi): the open interval in which a sample leaves every level's side
    // as it is; such a sample only moves the three anchors, which is kept as
    // one index, lastInside. Most samples fall there.
    double lo = 0, hi = 0;
    auto region = [&] {
        lo = -std::numeric_limits<double>::infinity();
        hi = std::numeric_limits<double>::infinity();
        for (int k = 0; k < 3; ++k) {
            if (state[k] > 0)
                lo = std::max(lo, levels[k]);
            else if (state[k] < 0)
                hi = std::min(hi, levels[k]);
            else
                lo = hi = 0; // on a level: no sample is inside
        }
        if (!(lo < hi)) lo = hi = 0;
    };
    region();
    std::int64_t lastInside = 0;
    for (std::int64_t j = 1; j < n; ++j) {
        // Four samples at a time while all of them are inside.
        while (j + 4 <= n && AllInside(x + j, lo, hi)) {
            lastInside = j + 3;
            j += 4;
        }
        if (j >= n) break;
        const double v = x[j];
        if (v > lo && v < hi) {
            lastInside = j;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            anchor[k] = std::max(anchor[k], lastInside);
            const double level = levels[k];
            const int side = v > level ? 1 : (v < level ? -1 : 0);
            if (side == 0) continue;
            if (side == -state[k] && out[k].size() < kMaxCrossingsPerLevel) {
                const double te = t0 + static_cast<double>(anchor[k]) * dt, tj = t0 + static_cast<double>(j) * dt;
                const double xe = x[anchor[k]];
                const double time = v == xe ? (te + tj) / 2 : te + (tj - te) * (level - xe) / (v - xe);
                out[k].push_back({k, time});
            }
            state[k] = side;
            anchor[k] = j;
        }
        region();
    }
}

void BuildEdges(const std::vector<Crossing>& crossings, int direction, std::vector<Edge>& edges) {
    const int leaves = direction == 0 ? 2 : 0;
    const int reaches = direction == 0 ? 0 : 2;
    bool open = false;
    double start = 0, midSum = 0;
    int midCount = 0, made = 0;
    for (const Crossing& c : crossings) {
        if (c.level == leaves) {
            open = true;
            start = c.time;
            midSum = 0;
            midCount = 0;
        } else if (c.level == 1) {
            if (open) {
                midSum += c.time;
                ++midCount;
            }
        } else if (c.level == reaches && open) {
            const double mid = midCount > 0 ? midSum / midCount : (start + c.time) / 2;
            if (made < kMaxEdgesPerDirection) {
                edges.push_back({direction, start, mid, c.time});
                ++made;
            }
            open = false;
        }
    }
}

// The smallest and largest of n >= 1 samples as a walk from the first one
// finds them, a sample replacing the minimum only when below it and the
// maximum only when above it: NaNs after the first sample are passed over, a
// NaN first sample stays. Four lanes at a time; where an extreme comes out
// zero, which of -0 and +0 the walk keeps depends on their order, so the
// walk itself gives it.
void Extremes(const float* x, std::int64_t n, double& mn, double& mx) {
    float lo = x[0], hi = x[0];
    std::int64_t i = 0;
#if defined(__GNUC__)
    typedef float Lanes __attribute__((vector_size(16)));
    if (n >= 8) {
        Lanes vl = {lo, lo, lo, lo}, vh = vl, v;
        for (; i + 4 <= n; i += 4) {
            std::memcpy(&v, x + i, sizeof v);
            vl = v < vl ? v : vl;
            vh = vh < v ? v : vh;
        }
        for (int k = 0; k < 4; ++k) {
            if (vl[k] < lo) lo = vl[k];
            if (hi < vh[k]) hi = vh[k];
        }
    }
#endif
    for (; i < n; ++i) {
        if (x[i] < lo) lo = x[i];
        if (hi < x[i]) hi = x[i];
    }
    if (lo == 0 || hi == 0) {
        lo = hi = x[0];
        for (i = 0; i < n; ++i) {
            if (x[i] < lo) lo = x[i];
            if (hi < x[i]) hi = x[i];
        }
    }
    mn = lo;
    mx = hi;
}

// The histogram h (its range and width set) of n samples into binCount bins,
// and the sum of the samples and of their squares, added in sample order.
// Consecutive samples count into four interleaved sets of bins, added at the
// end, so that a run of samples in one bin does not wait on its own count.
void FillHistogram(const float* x, std::int64_t n, Histogram& h, int binCount, double& sum, double& squares) {
    const std::size_t bins = static_cast<std::size_t>(binCount);
    std::vector<std::int32_t> parts(4 * bins, 0);
    std::int32_t* part = parts.data();
    std::int64_t below = 0, above = 0;
    double s = 0, q = 0;
    const double low = h.low, width = h.width;
    auto count = [&](double v, std::int32_t* into) {
        const std::int64_t idx = RawIndex((v - low) / width);
        if (idx < 0)
            ++below;
        else if (idx >= binCount)
            ++above;
        else
            ++into[idx];
    };
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const double v0 = x[i], v1 = x[i + 1], v2 = x[i + 2], v3 = x[i + 3];
        s += v0;
        q += v0 * v0;
        s += v1;
        q += v1 * v1;
        s += v2;
        q += v2 * v2;
        s += v3;
        q += v3 * v3;
        count(v0, part);
        count(v1, part + bins);
        count(v2, part + 2 * bins);
        count(v3, part + 3 * bins);
    }
    for (; i < n; ++i) {
        const double v = x[i];
        s += v;
        q += v * v;
        count(v, part);
    }
    h.bins.resize(bins);
    for (std::size_t b = 0; b < bins; ++b)
        h.bins[b] = part[b] + part[bins + b] + part[2 * bins + b] + part[3 * bins + b];
    h.below = static_cast<std::int32_t>(below);
    h.above = static_cast<std::int32_t>(above);
    h.total = static_cast<std::int32_t>(n);
    sum = s;
    squares = q;
}

double EdgeTimeAt(const Edge& e, int level) {
    if (level == 0) return e.direction == 0 ? e.end : e.start;
    if (level == 2) return e.direction == 0 ? e.start : e.end;
    return e.mid;
}

} // namespace

int Histogram::Clamped(double value) const {
    const std::int64_t i = RawIndex((value - low) / width);
    if (i < 0) return 0;
    return static_cast<int>(std::min<std::int64_t>(i, count() - 1));
}

NiceRangeResult NiceRange(double a, double b) {
    const double low = std::min(a, b), high = std::max(a, b);
    double step = 0.005;
    if (low < high) {
        const double d = high - low;
        const double v = std::pow(10.0, std::floor(std::log10(d)));
        const double w = d / v;
        step = w < 1 ? v : w < 2 ? 2 * v : w < 5 ? 5 * v : 10 * v;
    }
    return {(low + high - step) / 2, step};
}

double ModeLevel(const Histogram& h, double extreme, double middle) {
    const int f = h.Clamped(extreme);
    const int to = h.Clamped(middle);
    std::int64_t running = 0;
    if (extreme < h.low)
        running = h.below;
    else if (extreme > h.high)
        running = h.above;
    std::int64_t best = 0, previous = 0, walked = 0;
    int peak = f;
    const int dir = to >= f ? 1 : -1;
    for (int bin = f;; bin += dir) {
        const std::int64_t c = h.bins[static_cast<std::size_t>(bin)];
        running += c;
        ++walked;
        if (c > best) {
            previous = best;
            best = c;
            peak = bin;
        }
        if (bin == to) break;
    }
    // The middle's bin ends both walks: a peak there is no top or base level
    // but the signal crowding about its middle (a modulated carrier, noise),
    // and taking it would make the top and the base one level, with no edges
    // between them. Such a walk gives the extreme, as a wave with no plateau.
    const bool accepted = best > 5 && best * walked > 3 * running && peak != f && peak != to &&
                          static_cast<double>(best) > 1.2 * static_cast<double>(previous);
    return accepted ? h.low + h.width * (peak + 0.5) : extreme;
}

bool FindEdgeTime(const std::vector<Edge>& edges, int direction, int level, int number, double& time, int direction2,
                  int level2, int number2, double* time2) {
    if (number <= 0) return false;
    std::size_t i = 0;
    int seen = 0;
    for (; i < edges.size(); ++i) {
        if (edges[i].direction == direction && ++seen == number) break;
    }
    if (i == edges.size()) return false;
    time = EdgeTimeAt(edges[i], level);
    if (number2 <= 0 || time2 == nullptr) return true;
    seen = 0;
    for (++i; i < edges.size(); ++i) {
        if (edges[i].direction == direction2 && ++seen == number2) {
            *time2 = EdgeTimeAt(edges[i], level2);
            return true;
        }
    }
    return false;
}

bool MeasureRecord(MeasureContext& ctx, const float* x, std::int64_t n, int bits, double t0, double dt) {
    if (dt == 0 || n <= 0) return false;
    ctx.t0 = t0;
    ctx.dt = dt;
    // The extremes first: the histogram's range needs them.
    double mn = 0, mx = 0;
    Extremes(x, n, mn, mx);
    ctx.minimum = mn;
    ctx.maximum = mx;
    ctx.vpp = mx - mn;
    // Histogram of levels over a range centred on the data, in the same pass
    // as the sums (whose additions, in sample order, set its pace).
    const NiceRangeResult range = NiceRange(mn, mx);
    Histogram& h = ctx.histogram;
    const int binCount = (bits <= 0 || bits > 10) ? 1024 : (1 << bits);
    h.low = range.start;
    h.high = range.start + range.step;
    h.width = range.step / binCount;
    double sum = 0, squares = 0;
    FillHistogram(x, n, h, binCount, sum, squares);
    ctx.average = sum / static_cast<double>(n);
    ctx.rms = std::sqrt(squares / static_cast<double>(n));
    const double middle = (mx + mn) / 2;
    ctx.vtop = ModeLevel(h, mx, middle);
    ctx.vbase = ModeLevel(h, mn, middle);

    ctx.edges.clear();
    if (ctx.vtop != ctx.vbase) {
        double levels[3];
        for (int k = 0; k < 3; ++k) {
            levels[k] = ctx.thresholdMode == 0 ? ctx.vbase + (ctx.vtop - ctx.vbase) * ctx.thresholds[k] * 0.01
                                               : ctx.thresholds[k];
        }
        std::vector<Crossing> perLevel[3];
        FindCrossings(x, n, t0, dt, levels, perLevel);
        // Upper, mid and lower in turn, then by time: equal times keep that order.
        std::vector<Crossing> crossings;
        crossings.reserve(perLevel[0].size() + perLevel[1].size() + perLevel[2].size());
        for (const auto& list : perLevel) crossings.insert(crossings.end(), list.begin(), list.end());
        std::stable_sort(crossings.begin(), crossings.end(),
                         [](const Crossing& a, const Crossing& b) { return a.time < b.time; });
        BuildEdges(crossings, 0, ctx.edges);
        BuildEdges(crossings, 1, ctx.edges);
        std::stable_sort(ctx.edges.begin(), ctx.edges.end(),
                         [](const Edge& a, const Edge& b) { return a.mid < b.mid; });
    }

    double a = 0, b = 0;
    ctx.widthPlus = FindEdgeTime(ctx.edges, 0, ctx.widthPlusLevel, 1, a, 1, ctx.widthPlusLevel, 1, &b) ? b - a : 0.0;
    ctx.widthMinus = FindEdgeTime(ctx.edges, 1, ctx.widthMinusLevel, 1, a, 0, ctx.widthMinusLevel, 1, &b) ? b - a : 0.0;

    double first = 0, second = 0;
    double period = 0;
    if (FindEdgeTime(ctx.edges, 0, 1, 1, first) && FindEdgeTime(ctx.edges, 0, 1, 2, second))
        period = second - first;
    else if (FindEdgeTime(ctx.edges, 1, 1, 1, first) && FindEdgeTime(ctx.edges, 1, 1, 2, second))
        period = second - first;
    if (std::fabs(period) <= 8 * dt) {
        ctx.period = 0;
        ctx.frequency = 0;
        ctx.duty = 0.5;
    } else {
        ctx.period = period;
        ctx.frequency = 1 / period;
        ctx.duty = ctx.widthPlus / period;
    }

    return true;
}

namespace {

double QuantityValue(const MeasureContext& c, const MeasureItem& item, const MeasureParameters& p, double current) {
    double t = 0;
    switch (item.Quantity) {
    case kQuantityVtop:
        return c.vtop + p.YOffset;
    case kQuantityVbase:
        return c.vbase + p.YOffset;
    case kQuantityVpp:
        return c.vpp;
    case kQuantityVmax:
        return c.maximum + p.YOffset;
    case kQuantityVmin:
        return c.minimum + p.YOffset;
    case kQuantityVrms:
        return c.rms;
    case kQuantityVavg:
        return c.average + p.YOffset;
    case kQuantityPeriod:
        return c.period;
    case kQuantityFreq:
        return c.frequency;
    case kQuantityDutyCycle:
        return c.duty;
    case kQuantityWidthPlus:
        return c.widthPlus;
    case kQuantityWidthMinus:
        return c.widthMinus;
    case kQuantityRise:
    case kQuantityFall: {
        const int dir = item.Quantity == kQuantityRise ? 0 : 1;
        double endT = 0;
        if (!FindEdgeTime(c.edges, dir, 2, item.EdgeNum, t)) return 0;
        FindEdgeTime(c.edges, dir, 0, item.EdgeNum, endT);
        // Rising: lower (start) to upper (end); falling: upper (start) to lower (end).
        return dir == 0 ? endT - t : t - endT;
    }
    case kQuantityEdgeTime:
        return FindEdgeTime(c.edges, item.Slope, item.Level, item.EdgeNum, t) ? t + p.XOffset : p.XOffset;
    default:
        return current;
    }
}

void UpdateStatistics(MeasureItem& item) {
    if (item.Count < 0 || item.Count >= 32767)
        item.Count = 1;
    else
        ++item.Count;
    if (item.Count == 1) {
        item.Mean = item.Max = item.Min = item.Value;
        return;
    }
    if (!(item.Value < item.Max)) item.Max = item.Value;
    if (!(item.Value > item.Min)) item.Min = item.Value;
    item.Mean = static_cast<float>(
        (static_cast<double>(item.Value) + (item.Count - 1) * static_cast<double>(item.Mean)) / item.Count);
}

} // namespace
} // namespace zembra::numeric

ZEMBRA_C_EXPORT std::int16_t DoMeasurement(const MeasureParameters* params, const WaveVector* wave, MeasureItem* items,
                                           std::int16_t source, std::int16_t count) {
    using namespace zembra::numeric;
    // The working state of this call alone: nothing is kept between calls
    // but what the caller's items hold.
    MeasureContext ctx;
    bool measured = false;
    const MeasureParameters p = params != nullptr ? *params : MeasureParameters{};
    try {
        if (params != nullptr && wave != nullptr && wave->pData != nullptr && wave->nPoints > 0 && wave->deltaT > 0) {
            ctx.thresholdMode = p.ThresholdUnit;
            const float given[3] = {p.UpperThreshold, p.MidThreshold, p.LowerThreshold};
            for (int k = 0; k < 3; ++k) ctx.thresholds[k] = p.ThresholdUnit == 0 ? given[k] : given[k] - p.YOffset;
            ctx.widthPlusLevel = p.WidthPlus;
            ctx.widthMinusLevel = p.WidthMinus;
            measured = MeasureRecord(ctx, wave->pData, wave->nPoints, wave->nBits, wave->startT, wave->deltaT);
        }
    } catch (...) {
        measured = false; // out of memory for the lists: reported as not measured
    }
    if (items != nullptr) {
        for (int i = 0; i < count; ++i) {
            MeasureItem& item = items[i];
            if (item.Source != source) continue;
            item.Value = measured ? static_cast<float>(QuantityValue(ctx, item, p, item.Value)) : 0.0f;
            UpdateStatistics(item);
        }
    }
    return measured ? -1 : 0;
}
