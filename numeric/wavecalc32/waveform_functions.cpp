// Small waveform helpers: element-wise arithmetic of signals and constants, a
// display range, an integral between two times, and the edge-list hand-over.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "measure_engine.h"
#include "zembra/numeric/wavecalc32.h"

// Kinds 5 .. 8 are read element by element, kinds 2 .. 4 as the single value a[0] or b[0]. Returns
// 1 for bad counts, kinds or pointers, 3 for an unknown op, and -1 when out is written.
ZEMBRA_C_EXPORT std::int16_t DoCalculation(const float* a, std::int32_t kindA, std::int16_t countA, const float* b,
                                           std::int32_t kindB, std::int16_t countB, std::int32_t op, float* out) {
    if (countA < 1 || countB < 1) return 1;
    if (kindA < 2 || kindA > 8 || kindB < 2 || kindB > 8) return 1;
    if (a == nullptr || b == nullptr || out == nullptr) return 1;
    if (op < 1 || op > 4) return 3;
    const bool vecA = kindA >= 5, vecB = kindB >= 5;
    int length = 0;
    // Two signals give the shorter length; two constants give the larger count, so countA = 1,
    // countB = 4 writes the same value four times.
    if (vecA && vecB)
        length = std::min(countA, countB);
    else if (vecA)
        length = countA;
    else if (vecB)
        length = countB;
    else
        length = std::max(countA, countB);
    for (int i = 0; i < length; ++i) {
        const double x = vecA ? a[i] : a[0];
        const double y = vecB ? b[i] : b[0];
        double r = 0;
        switch (op) {
        case 1:
            r = x + y;
            break;
        case 2:
            r = x - y;
            break;
        case 3:
            r = x * y;
            break;
        default:
            // A zero divisor gives 0, not an infinity.
            r = y == 0 ? 0.0 : x / y;
            break;
        }
        out[i] = static_cast<float>(r);
    }
    return -1;
}

// Scans all nPoints samples for their minimum and maximum, hands them to NiceRange and returns its
// start and step; 0 on bad input, -1 otherwise.
ZEMBRA_C_EXPORT std::int16_t FindBestScale(const WaveVector* wave, float* start, float* span) {
    if (wave == nullptr || wave->pData == nullptr || start == nullptr || span == nullptr || wave->nPoints <= 0)
        return 0;
    const float* x = wave->pData;
    double mn = x[0], mx = x[0];
    for (std::int32_t i = 1; i < wave->nPoints; ++i) {
        mn = std::min<double>(mn, x[i]);
        mx = std::max<double>(mx, x[i]);
    }
    const zembra::numeric::NiceRangeResult r = zembra::numeric::NiceRange(mn, mx);
    *start = static_cast<float>(r.start);
    *span = static_cast<float>(r.step);
    return -1;
}

namespace {

// The sample index of time t, truncated toward zero and clamped to 0 .. last;
// clamped is set when the time lay outside the record.
int IndexOf(double t, double t0, double dt, int last, bool& clamped) {
    const double v = (t - t0) / dt;
    if (!(v >= 0)) {                    // negative or not a number
        clamped = clamped || !(v > -1); // -0.5 truncates to 0 inside the record
        return 0;
    }
    // With last = 9, v = 9.9 still lands on sample 9; v = 10 is past the record and flagged.
    if (v >= last + 1.0) {
        clamped = true;
        return last;
    }
    return std::min(static_cast<int>(v), last);
}

} // namespace

// Sums x[k] * dt over every sample from i1 to i2 inclusive, in long double. Returns 0 only when
// both times lay inside the record and in order; -1 when a time was clamped, the times were
// swapped, or the input was unusable.
ZEMBRA_C_EXPORT std::int16_t DoIntegration(const float* x, std::int16_t n, float t0, float dt, float t1, float t2,
                                           float* result) {
    if (result == nullptr) return -1;
    if (x == nullptr || n < 1 || std::isnan(dt)) {
        *result = 0;
        return -1;
    }
    bool changed = false;
    int i1 = IndexOf(t1, t0, dt, n - 1, changed);
    int i2 = IndexOf(t2, t0, dt, n - 1, changed);
    if (i1 > i2) {
        std::swap(i1, i2);
        changed = true;
    }
    long double sum = 0;
    for (int k = i1; k <= i2; ++k) sum += static_cast<long double>(x[k]) * dt;
    *result = static_cast<float>(sum);
    return changed ? -1 : 0;
}

ZEMBRA_C_EXPORT std::int16_t GetAllEdges(MeasureEdge** head, std::int16_t* directions, float* startTimes,
                                         float* midTimes, float* endTimes) {
    if (head == nullptr || directions == nullptr || startTimes == nullptr || midTimes == nullptr || endTimes == nullptr)
        return 0;
    std::int16_t written = 0;
    MeasureEdge* e = *head;
    // Copies each node's four fields, then frees it with std::free before moving on; stopping at
    // 32767 keeps the count within int16_t.
    while (e != nullptr && written < 32767) {
        directions[written] = e->direction;
        startTimes[written] = static_cast<float>(e->startTime);
        midTimes[written] = static_cast<float>(e->midTime);
        endTimes[written] = static_cast<float>(e->endTime);
        MeasureEdge* next = e->next;
        std::free(e);
        e = next;
        ++written;
    }
    *head = e;
    return written;
}
