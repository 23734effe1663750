// The vector library (libmxdso32.so): element-wise arithmetic on wave
// descriptors, raw-memory helpers and the "XlTable" clipboard export. The
// program binds these by name on first use; no function throws.
#pragma once

#include <cstdint>

#include "zembra/numeric/wave_vector.h"
#include "zembra/platform/export.h"

// Status of the vector operations.
constexpr std::int32_t kVecOk = 0;
constexpr std::int32_t kVecIntervalsDiffer = 2; // sample intervals more than 1e-9 s apart (IntervalsCombine)
constexpr std::int32_t kVecStartsDiffer = 3;    // start times differ by an interval or more
constexpr std::int32_t kVecBadOperand = 4; // operand/destination missing or unusable; VecScaOps: x = 0 in a division

// Operation codes (the low 16 bits of op count): 5 add, 6 subtract,
// 7 multiply, 8 divide; VecOps: 6 and 10 negate. Any other code writes no
// sample but sets the destination header and returns 0.
//
// Every operation combines element i of each operand (each at its own stride)
// for i < count = min(operands' nPoints, dst.nMaxPoints), correctly
// rounded to float, into element i of dst (dst may be an operand).
// dst then gets nPoints = count (0 when an operand's nPoints is negative),
// startT/deltaT/nBits of a (VecVecOps: the smaller nBits of a and b).
// dst's nMaxPoints, pData and incr never change. Any non-zero status leaves
// dst untouched. No state; any thread.

// dst = a op b. Division by a zero element gives the element of a. Operands
// must lie on the same grid: their intervals within 1e-9 s of each other
// (IntervalsCombine, zembra/numeric/sample_interval.h; else 2) and
// |a.startT - b.startT| < a.deltaT (else 3). dst takes a's interval.
ZEMBRA_C_EXPORT std::int32_t VecVecOps(WaveVector* dst, const WaveVector* a, std::int32_t op, const WaveVector* b);
// dst = a op x. Division by x = 0 returns 4 when there is any sample to write.
ZEMBRA_C_EXPORT std::int32_t VecScaOps(WaveVector* dst, const WaveVector* a, std::int32_t op, float x);
// dst = x op a. Division by a zero element gives x.
ZEMBRA_C_EXPORT std::int32_t ScaVecOps(WaveVector* dst, float x, std::int32_t op, const WaveVector* a);
// dst = op a (op 6 or 10: -a).
ZEMBRA_C_EXPORT std::int32_t VecOps(WaveVector* dst, const WaveVector* a, std::int32_t op);

// The address of a variable, or of an array element, passed by reference.
ZEMBRA_C_EXPORT std::intptr_t AddrOf(void* variable);
ZEMBRA_C_EXPORT std::intptr_t AddrOfArray(void* element);
// Copies length bytes from source to destination and returns length.
// Overlapping ranges are copied correctly in either direction. Null addresses
// with a non-zero length copy nothing and return 0.
ZEMBRA_C_EXPORT std::uint32_t hMemcpy(void* destination, const void* source, std::uint32_t length);

// Puts a rows x cols table of samples (row r, column c at values[r * cols + c])
// on the clipboard in the "XlTable" format, added to the formats already there
// (the clipboard is not emptied), opened in the name of its current owner or
// of hwnd when nobody owns it. When dx != 0 a first column holds x = 0, dx,
// 2dx, ... (a running sum). Cells are 64-bit floats: SetXlTableV widens the
// floats, SetXlTableR multiplies each integer by scale. A table of more than
// 8,191 cells is written as several float records. Returns 1 when the table
// reached the clipboard; 0, with the clipboard untouched, for negative rows or
// cols, more than 65,535 rows or columns, a null values address with cells to
// write, or when the format cannot be registered; 0 also when the clipboard
// could not be opened or refused the data. Window (UI) thread.
ZEMBRA_C_EXPORT std::int32_t SetXlTableV(std::uint32_t hwnd, std::int32_t rows, std::int32_t cols, double dx,
                                         const float* values);
ZEMBRA_C_EXPORT std::int32_t SetXlTableR(std::uint32_t hwnd, std::int32_t rows, std::int32_t cols, double dx,
                                         double scale, const std::int32_t* values);
