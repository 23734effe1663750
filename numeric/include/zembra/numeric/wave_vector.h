// The wave descriptor shared by the program, the scope-hardware control and
// the numeric libraries: timing, size and the address of one sampled signal.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// One signal of 32-bit float samples (volts for channel data). Element i lies
// at pData[i * incr]. The buffer belongs to whoever filled the descriptor; the
// numeric libraries only read and write through pData. A descriptor is usable
// as an operand or destination when nMaxPoints > 0 and pData is not null;
// nPoints may be 0 (an empty but allocated signal). nMaxPoints counts the
// elements the descriptor can hold at its own stride.
struct WaveVector {
    float startT;            // time of the first sample, seconds
    float deltaT;            // sample interval, seconds
    std::int32_t nPoints;    // number of valid samples
    std::int32_t nMaxPoints; // capacity, in samples
    std::int16_t nBits;      // converter resolution the samples came from
    float* pData;            // first sample (native pointer: shared in-process only)
    std::int16_t incr;       // stride between successive samples, in samples
};

} // extern "C"

// The field order and types are fixed; only pData is pointer-sized.
static_assert(offsetof(WaveVector, startT) == 0);
static_assert(offsetof(WaveVector, deltaT) == 4);
static_assert(offsetof(WaveVector, nPoints) == 8);
static_assert(offsetof(WaveVector, nMaxPoints) == 12);
static_assert(offsetof(WaveVector, nBits) == 16);
static_assert(offsetof(WaveVector, pData) == (sizeof(void*) == 8 ? 24 : 20));
static_assert(offsetof(WaveVector, incr) == (sizeof(void*) == 8 ? 32 : 24));
static_assert(sizeof(WaveVector) == (sizeof(void*) == 8 ? 40 : 28));

// Samples lent by their owner, typed: `count` samples from `data` (element i
// at data[i * incr]) and how they were taken. The owner keeps the buffer; the
// view is valid until the owner's next acquisition or store into it, so a
// reader copies what it keeps. No samples: data null or count 0.
struct WaveSpan {
    const float* data = nullptr;
    std::int32_t count = 0;    // valid samples
    std::int32_t capacity = 0; // what the owner's record holds, in samples (nMaxPoints)
    float startT = 0;          // time of the first sample, seconds
    float deltaT = 0;          // sample interval, seconds
    std::int16_t nBits = 0;    // converter resolution the samples came from
    std::int16_t incr = 1;     // stride between successive samples, in samples
};

// The span a descriptor describes (its buffer, its valid samples).
inline WaveSpan SpanOf(const WaveVector& w) {
    return WaveSpan{w.pData, w.nPoints, w.nMaxPoints, w.startT, w.deltaT, w.nBits, w.incr};
}
