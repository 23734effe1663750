// The transform's factorisation of a length and the length test shared by the
// FFT, FindGoodN and the resampler.
#pragma once

#include <cstdint>
#include <vector>

namespace zembra::numeric {

struct Factorisation {
    std::vector<int> factors;    // in the order the passes run: squares, square-free part, squares reversed
    int squareCount = 0;         // leading square factors
    std::int64_t squareFree = 1; // product of the factors between the two copies of the squares
};

// Full factorisation of n >= 2 (no limit on the number or size of factors).
Factorisation Factorise(std::int64_t n);
// The length suits the transform: n >= 2, at most 11 factors, none above 23,
// square-free part at most 209.
bool PassesFactorTest(std::int64_t n);

} // namespace zembra::numeric
