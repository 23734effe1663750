// The measurement and spectrum library (libwavecalc32.so): FFT and real DFTs,
// transform lengths, FFT resampling, the measurement engine with running
// statistics, and small waveform helpers. The transforms keep process-wide
// work areas: call them from one thread only. A measurement keeps nothing
// between calls but its caller's items, so DoMeasurement may run on several
// threads at once over different items. No function throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zembra/numeric/wave_vector.h"
#include "zembra/platform/export.h"

extern "C" {

// One configured measurement with its running statistics.
struct MeasureItem {
    std::int16_t Quantity; // the quantity's code (zembra/numeric/measure_quantities.h); others leave Value
    std::int16_t EdgeNum;  // edge counted from 1 (T-rise, T-fall, delay)
    std::int16_t Source;   // waveform slot watched
    std::int16_t Slope;    // delay: 0 rising, 1 falling
    std::int16_t Level;    // delay: 0 upper, 1 mid, 2 lower reference level
    std::int16_t Count;    // values in the statistics; <= 0 restarts them
    float Value;
    float Mean;
    float Max;
    float Min;
};

// Thresholds and offsets driving the measurement engine.
struct MeasureParameters {
    std::int16_t ThresholdUnit; // 0: thresholds in percent of Vbase..Vtop; else volts (displayed)
    float UpperThreshold;
    float MidThreshold;
    float LowerThreshold;
    std::int16_t WidthPlus;      // level of +Width: 0 upper, 1 mid, 2 lower
    std::int16_t WidthMinus;     // level of -Width
    std::int16_t DelayFromSlope; // the rest up to XOffset is kept for the program, not read here
    std::int16_t DelayFromNumber;
    std::int16_t DelayFromThreshold;
    std::int16_t DelayFromChannel;
    std::int16_t DelayToSlope;
    std::int16_t DelayToNumber;
    std::int16_t DelayToThreshold;
    std::int16_t DelayToChannel;
    float XOffset; // added to delay results, seconds
    float YOffset; // added to level results, taken off volt thresholds
};

// One edge in the engine's list format, as GetAllEdges takes it. Each edge is
// allocated with malloc by whoever builds the list; GetAllEdges frees it.
struct MeasureEdge {
    std::int16_t direction; // 0 rising, 1 falling
    double startTime;
    double midTime;
    double endTime;
    MeasureEdge* next;
};

} // extern "C"

static_assert(sizeof(MeasureItem) == 28);
static_assert(offsetof(MeasureItem, Count) == 10);
static_assert(offsetof(MeasureItem, Value) == 12);
static_assert(offsetof(MeasureItem, Min) == 24);
static_assert(sizeof(MeasureParameters) == 44);
static_assert(offsetof(MeasureParameters, UpperThreshold) == 4);
static_assert(offsetof(MeasureParameters, WidthPlus) == 16);
static_assert(offsetof(MeasureParameters, DelayToChannel) == 34);
static_assert(offsetof(MeasureParameters, XOffset) == 36);
static_assert(offsetof(MeasureParameters, YOffset) == 40);

// In-place mixed-radix FFT of the n-point sequences along one dimension of an
// array of ntot complex values (re[], im[] 64-bit). nspan = n times the
// product of the dimensions stored before this one (ntot = n = nspan for one
// dimension). sign(isn) is the exponent's sign (-1 forward, +1 inverse); |isn|
// is the element distance in both arrays (2: re/im interleaved, im = re + 1).
// Unscaled. Lengths passing FindGoodN's test are fastest; any other length is
// still transformed exactly, at a cost growing with its largest prime factor.
// Returns 1 (also for n < 2, where nothing is done); 0, with nothing changed,
// when the arguments describe no transform (null arrays, isn = 0, n not
// dividing nspan or nspan not dividing ntot).
ZEMBRA_C_EXPORT std::int16_t DoFFT(double* re, double* im, std::int32_t ntot, std::int32_t n, std::int32_t nspan,
                                   std::int32_t isn);

// Real DFT of n samples: re[k], im[k] for k = 0 .. n/2 (exponent sign -1,
// unscaled). Returns 0 for n <= 0 (nothing written), else 1.
ZEMBRA_C_EXPORT std::int16_t DoDFTr(const float* x, float* re, float* im, std::int16_t n);
// Inverse of DoDFTr: y[0..n-1] from bins 0 .. n/2. Even n takes bin n/2 as the
// Nyquist bin (its imaginary part and im[0] are ignored); odd n uses every bin
// 1 .. n/2 in full, so it inverts DoDFTr for every n. Returns 0 for n <= 0.
ZEMBRA_C_EXPORT std::int16_t DoIDFTr(float* y, const float* re, const float* im, std::int16_t n);

// The first of n, n - step, n - 2 step, ... (>= 2) whose factors suit the FFT
// (at most 11 factors, none above 23, square-free part at most 209); -1 when
// n <= 1, step <= 0, or the steps leave the lengths >= 2 without a match.
ZEMBRA_C_EXPORT std::int32_t FindGoodN(std::int32_t n, std::int32_t step);

// Changes the rate of count samples by up/down through the spectrum
// (band-limited). Writes min(2f/down', capacity) samples and returns that
// number, where the ratio reduced to up'/down' and f = up' * transform length;
// a ratio that reduces to 1/1 copies min(count, capacity) samples unchanged.
// Returns 0, writing nothing, for arguments <= 0, a record too short, an up'
// with a prime factor above 23, or when memory is short. Trailing samples
// beyond the transform length are not used.
ZEMBRA_C_EXPORT std::int16_t DoResample(float* out, const float* in, std::int16_t count, std::int16_t down,
                                        std::int16_t up, std::int16_t capacity);

// Measures the record of wave (nPoints consecutive floats at pData; incr is
// not used) and updates the items whose Source equals source. Records of any
// length are measured (counts are 32-bit). Vrms is the plain root mean square
// of the samples (DC included, as a true-RMS meter in AC+DC mode reads), with
// no offset added. Returns -1 when measured; 0 when the record has no points,
// no positive interval or no data (every watching item then takes Value 0).
ZEMBRA_C_EXPORT std::int16_t DoMeasurement(const MeasureParameters* params, const WaveVector* wave, MeasureItem* items,
                                           std::int16_t source, std::int16_t count);

// Element-wise a op b (1 +, 2 -, 3 *, 4 / with a zero divisor giving 0) into
// out as floats. Kinds 2-4 make an operand a scalar (its first element),
// 5-8 a vector. Output length: both vectors the smaller count; one vector its
// count (the vector is never read past its end); two scalars the larger
// count. Returns -1 done; 1 a count below 1, an unknown kind or a null
// address; 3 an unknown operation (nothing written).
ZEMBRA_C_EXPORT std::int16_t DoCalculation(const float* a, std::int32_t kindA, std::int16_t countA, const float* b,
                                           std::int32_t kindB, std::int16_t countB, std::int32_t op, float* out);
// A display range centred on the record's data: *start and *span (span the
// smallest 2, 5 or 10 times a power of ten above the data span; 0.005 when
// flat). Reads nPoints samples one after the other. -1 done; 0 no points or
// null addresses.
ZEMBRA_C_EXPORT std::int16_t FindBestScale(const WaveVector* wave, float* start, float* span);
// Rectangle-rule integral of x[i1..i2] * dt, i = (t - t0) / dt truncated.
// Returns 0 when both times lay in the record in order; -1 when a time was
// clamped to the record or the two were swapped; -1 with *result = 0 when
// n < 1, dt is not a number, or an address is null.
ZEMBRA_C_EXPORT std::int16_t DoIntegration(const float* x, std::int16_t n, float t0, float dt, float t1, float t2,
                                           float* result);
// Hands an edge list over into arrays (direction 0/1, start, mid and end
// times as floats) in list order, frees each edge and empties *head. Returns
// the number written (at most 32,767; any rest stays in *head). 0, touching
// nothing, when head or an array is null.
ZEMBRA_C_EXPORT std::int16_t GetAllEdges(MeasureEdge** head, std::int16_t* directions, float* startTimes,
                                         float* midTimes, float* endTimes);
