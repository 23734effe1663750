// The measurement engine's internals: level histogram, top/base levels,
// crossings, edges and the working state of one measurement.
#pragma once

#include <cstdint>
#include <vector>

namespace zembra::numeric {

struct NiceRangeResult {
    double start;
    double step;
};

// A range centred on [a, b] whose step is the smallest 2, 5 or 10 times the
// power of ten below the span that exceeds it (0.005 for a flat span).
NiceRangeResult NiceRange(double a, double b);

struct Histogram {
    std::vector<std::int32_t> bins = std::vector<std::int32_t>(1024, 0);
    std::int32_t total = 0;
    std::int32_t below = 0;
    std::int32_t above = 0;
    double low = 0.0;
    double high = 1.0;
    double width = 1.0 / 1024;
    int count() const { return static_cast<int>(bins.size()); }
    // Bin index of a value, truncated toward zero, taken into 0 .. bins-1.
    int Clamped(double value) const;
};

// The most populated level between an extreme and the middle of the signal
// when it stands out, else the extreme itself.
double ModeLevel(const Histogram& h, double extreme, double middle);

struct Edge {
    int direction; // 0 rising, 1 falling
    double start;
    double mid;
    double end;
};

// One measurement's working state: the record's levels and timings, its
// histogram and edges. Each DoMeasurement call has its own.
struct MeasureContext {
    double vtop = 0, vbase = 0, vpp = 0, minimum = 0, maximum = 0, rms = 0, average = 0;
    double frequency = 0, period = 0, duty = 0.5, widthPlus = 0, widthMinus = 0;
    int thresholdMode = 0;
    double thresholds[3] = {0, 0, 0}; // upper, mid, lower
    int widthPlusLevel = 0, widthMinusLevel = 0;
    double t0 = 0, dt = 0;
    Histogram histogram;
    std::vector<Edge> edges; // ascending mid time
};

// Runs the engine over n samples; false when the record cannot be measured.
bool MeasureRecord(MeasureContext& ctx, const float* x, std::int64_t n, int bits, double t0, double dt);

// Time of the number-th edge of direction at level, and optionally of the
// second-th edge of direction2 after it; false when an edge is missing.
bool FindEdgeTime(const std::vector<Edge>& edges, int direction, int level, int number, double& time,
                  int direction2 = 0, int level2 = 0, int number2 = 0, double* time2 = nullptr);

} // namespace zembra::numeric
