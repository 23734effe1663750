// The numeric libraries as the program binds them: the vector library
// libmxdso32.so and the measurement and spectrum library libwavecalc32.so,
// each loaded by name through the host layer's loader on first use and kept
// for the rest of the process. This is the one binding: the waveform store
// and the measurements both take their functions from here.
//
// Any thread may ask; the binding is made once (a failed load is not tried
// again). The libraries themselves are called from the window thread only.
#pragma once

#include <string>

#include "zembra/numeric/mxdso32.h"
#include "zembra/numeric/wavecalc32.h"

namespace zembra::core {

inline constexpr const char* kVectorLibrary = "libmxdso32.so";
inline constexpr const char* kMeasureLibrary = "libwavecalc32.so";

// The bound functions; each is null when its library or the function is
// missing, and the library's text then says why (empty when all is bound).
struct NumericFunctions {
    decltype(&::hMemcpy) memcpyFn = nullptr;
    decltype(&::VecOps) vecOps = nullptr;
    decltype(&::VecScaOps) vecScaOps = nullptr;
    decltype(&::ScaVecOps) scaVecOps = nullptr;
    decltype(&::VecVecOps) vecVecOps = nullptr;
    decltype(&::DoResample) doResample = nullptr;
    decltype(&::DoMeasurement) doMeasurement = nullptr;
    std::string vectorFailure;  // why a function of libmxdso32.so is missing
    std::string measureFailure; // why a function of libwavecalc32.so is missing
};

// The process's binding, made by the first call.
const NumericFunctions& Numeric();

} // namespace zembra::core
