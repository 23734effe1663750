// The one binding of the numeric libraries (see numeric_library.h).
#include "zembra/core/numeric_library.h"

#include <memory>

#include "zembra/platform/dynlib.h"

namespace zembra::core {

namespace {

namespace zp = zembra::platform;

// Binds one function; the first reason a function is missing is kept.
template <class F>
void Bind(const zp::DynamicLibrary& library, const char* name, F& fn, std::string& failure) {
    std::string why;
    fn = library.Function<F>(name, &why);
    if (fn == nullptr && failure.empty()) failure = why.empty() ? std::string(name) + " is missing" : why;
}

} // namespace

const NumericFunctions& Numeric() {
    static const NumericFunctions functions = [] {
        NumericFunctions f;
        // Kept loaded for the life of the process: the functions point into them.
        static std::unique_ptr<zp::DynamicLibrary> vector = zp::DynamicLibrary::Load(kVectorLibrary, &f.vectorFailure);
        static std::unique_ptr<zp::DynamicLibrary> calc = zp::DynamicLibrary::Load(kMeasureLibrary, &f.measureFailure);
        if (vector) {
            f.vectorFailure.clear();
            Bind(*vector, "hMemcpy", f.memcpyFn, f.vectorFailure);
            Bind(*vector, "VecOps", f.vecOps, f.vectorFailure);
            Bind(*vector, "VecScaOps", f.vecScaOps, f.vectorFailure);
            Bind(*vector, "ScaVecOps", f.scaVecOps, f.vectorFailure);
            Bind(*vector, "VecVecOps", f.vecVecOps, f.vectorFailure);
        } else if (f.vectorFailure.empty()) {
            f.vectorFailure = std::string(kVectorLibrary) + " could not be loaded";
        }
        if (calc) {
            f.measureFailure.clear();
            // DoMeasurement first: its reason is the one the measurements report.
            Bind(*calc, "DoMeasurement", f.doMeasurement, f.measureFailure);
            Bind(*calc, "DoResample", f.doResample, f.measureFailure);
        } else if (f.measureFailure.empty()) {
            f.measureFailure = std::string(kMeasureLibrary) + " could not be loaded";
        }
        return f;
    }();
    return functions;
}

} // namespace zembra::core
