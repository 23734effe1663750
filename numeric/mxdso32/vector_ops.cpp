// Element-wise arithmetic on wave descriptors and the raw-memory helpers of
// the vector library.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "zembra/numeric/mxdso32.h"
#include "zembra/numeric/sample_interval.h"

namespace zembra::numeric {
namespace {

constexpr int kOpAdd = 5;
constexpr int kOpSub = 6;
constexpr int kOpMul = 7;
constexpr int kOpDiv = 8;
constexpr int kOpNeg = 10;

bool Usable(const WaveVector* v) { return v != nullptr && v->nMaxPoints > 0 && v->pData != nullptr; }

// Element i of a descriptor at its own stride.
inline float& At(const WaveVector& v, std::int32_t i) { return v.pData[static_cast<std::ptrdiff_t>(i) * v.incr]; }

// The operand header is copied before any sample is written, because dst may
// be the operand itself.
struct Header {
    float startT;
    float deltaT;
    std::int16_t nBits;
};

void SetHeader(WaveVector& dst, const Header& h, std::int32_t count) {
    dst.nPoints = std::max<std::int32_t>(count, 0);
    dst.startT = h.startT;
    dst.deltaT = h.deltaT;
    dst.nBits = h.nBits;
}

// Runs f(element of a, element of b) into dst for i < count; the
// contiguous case gets its own loop so the compiler can vectorise it. b may
// be null (a scalar operation).
template <typename F>
void Loop(const WaveVector& dst, const WaveVector& a, const WaveVector* b, std::int32_t count, F f) {
    if (dst.incr == 1 && a.incr == 1 && (b == nullptr || b->incr == 1)) {
        float* d = dst.pData;
        const float* x = a.pData;
        const float* y = b != nullptr ? b->pData : x;
        for (std::int32_t i = 0; i < count; ++i) d[i] = f(x[i], y[i]);
        return;
    }
    const WaveVector& bb = b != nullptr ? *b : a;
    for (std::int32_t i = 0; i < count; ++i) At(dst, i) = f(At(a, i), At(bb, i));
}

// The operation on floats. One IEEE operation is correctly rounded, so this
// is the same float that any wider intermediate format would round to; a
// zero divisor yields the left operand.
template <typename Apply>
void Dispatch(int op, Apply apply) {
    switch (op) {
    case kOpAdd:
        apply([](float x, float y) { return x + y; });
        break;
    case kOpSub:
        apply([](float x, float y) { return x - y; });
        break;
    case kOpMul:
        apply([](float x, float y) { return x * y; });
        break;
    case kOpDiv:
        apply([](float x, float y) { return y == 0.0f ? x : x / y; });
        break;
    default:
        break; // header only
    }
}

} // namespace
} // namespace zembra::numeric

using namespace zembra::numeric;

ZEMBRA_C_EXPORT std::int32_t VecVecOps(WaveVector* dst, const WaveVector* a, std::int32_t op32, const WaveVector* b) {
    if (!Usable(a) || !Usable(b) || !Usable(dst)) return kVecBadOperand;
    if (!IntervalsCombine(a->deltaT, b->deltaT)) return kVecIntervalsDiffer;
    if (!(std::fabs(static_cast<double>(a->startT) - static_cast<double>(b->startT)) < static_cast<double>(a->deltaT)))
        return kVecStartsDiffer;
    const int op = static_cast<std::int16_t>(op32);
    const std::int32_t count = std::min({a->nPoints, b->nPoints, dst->nMaxPoints});
    const Header h{a->startT, a->deltaT, std::min(a->nBits, b->nBits)};
    Dispatch(op, [&](auto f) { Loop(*dst, *a, b, count, [f](float x, float y) { return f(x, y); }); });
    SetHeader(*dst, h, count);
    return kVecOk;
}

ZEMBRA_C_EXPORT std::int32_t VecScaOps(WaveVector* dst, const WaveVector* a, std::int32_t op32, float x) {
    if (!Usable(a) || !Usable(dst)) return kVecBadOperand;
    const int op = static_cast<std::int16_t>(op32);
    const std::int32_t count = std::min(a->nPoints, dst->nMaxPoints);
    if (op == kOpDiv && x == 0.0f && count > 0) return kVecBadOperand;
    const Header h{a->startT, a->deltaT, a->nBits};
    Dispatch(op, [&](auto f) { Loop(*dst, *a, nullptr, count, [f, x](float v, float) { return f(v, x); }); });
    SetHeader(*dst, h, count);
    return kVecOk;
}

ZEMBRA_C_EXPORT std::int32_t ScaVecOps(WaveVector* dst, float x, std::int32_t op32, const WaveVector* a) {
    if (!Usable(a) || !Usable(dst)) return kVecBadOperand;
    const int op = static_cast<std::int16_t>(op32);
    const std::int32_t count = std::min(a->nPoints, dst->nMaxPoints);
    const Header h{a->startT, a->deltaT, a->nBits};
    Dispatch(op, [&](auto f) { Loop(*dst, *a, nullptr, count, [f, x](float v, float) { return f(x, v); }); });
    SetHeader(*dst, h, count);
    return kVecOk;
}

ZEMBRA_C_EXPORT std::int32_t VecOps(WaveVector* dst, const WaveVector* a, std::int32_t op32) {
    if (!Usable(a) || !Usable(dst)) return kVecBadOperand;
    const int op = static_cast<std::int16_t>(op32);
    const std::int32_t count = std::min(a->nPoints, dst->nMaxPoints);
    const Header h{a->startT, a->deltaT, a->nBits};
    if (op == kOpSub || op == kOpNeg) Loop(*dst, *a, nullptr, count, [](float v, float) { return -v; });
    SetHeader(*dst, h, count);
    return kVecOk;
}

ZEMBRA_C_EXPORT std::intptr_t AddrOf(void* variable) { return reinterpret_cast<std::intptr_t>(variable); }

ZEMBRA_C_EXPORT std::intptr_t AddrOfArray(void* element) { return reinterpret_cast<std::intptr_t>(element); }

ZEMBRA_C_EXPORT std::uint32_t hMemcpy(void* destination, const void* source, std::uint32_t length) {
    if (length == 0) return 0;
    if (destination == nullptr || source == nullptr) return 0;
    std::memmove(destination, source, length);
    return length;
}
