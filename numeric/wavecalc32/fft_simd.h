// The transform's vectors: four or two doubles held in one of the
// processor's vector registers (GCC vector extensions), operators working
// element by element, and the few operations the kernels build on. Every
// template also takes plain double, one lane, for the ends of the loops.
// Vectors go by reference: passed by value they would change the calling
// convention between the baseline and the AVX2 kernels.
#pragma once

#include <cstdint>

namespace zembra::numeric::fft {

using Vec4 = double __attribute__((vector_size(32)));
using Vec2 = double __attribute__((vector_size(16)));
using Vec4Unaligned = double __attribute__((vector_size(32), aligned(8)));
using Vec2Unaligned = double __attribute__((vector_size(16), aligned(8)));

template <typename V>
inline constexpr int kLanes = sizeof(V) / sizeof(double);

inline void Load(double& v, const double* p) { v = *p; }
inline void Load(Vec2& v, const double* p) { v = *reinterpret_cast<const Vec2Unaligned*>(p); }
inline void Load(Vec4& v, const double* p) { v = *reinterpret_cast<const Vec4Unaligned*>(p); }
inline void Store(double* p, const double& v) { *p = v; }
inline void Store(double* p, const Vec2& v) { *reinterpret_cast<Vec2Unaligned*>(p) = v; }
inline void Store(double* p, const Vec4& v) { *reinterpret_cast<Vec4Unaligned*>(p) = v; }

// Every lane set to *p (s - 0 is s for every s, so the subtraction folds
// away, leaving a broadcast load).
template <typename V>
inline void Splat(V& v, const double* p) {
    v = *p - V{};
}

// (re + i im) times (wr + i S wi), in place.
template <int S, typename T>
inline void Rotate(T& re, T& im, const T& wr, const T& wi) {
    const T r = S > 0 ? re * wr - im * wi : re * wr + im * wi;
    im = S > 0 ? re * wi + im * wr : im * wr - re * wi;
    re = r;
}

// Transposes the kLanes x kLanes values in x: lane l of x[q] becomes lane q
// of x[l].
inline void Transpose(Vec4 (&x)[4]) {
    const Vec4 r0 = x[0], r1 = x[1], r2 = x[2], r3 = x[3];
    const Vec4 t0 = __builtin_shufflevector(r0, r1, 0, 4, 2, 6), t1 = __builtin_shufflevector(r0, r1, 1, 5, 3, 7);
    const Vec4 t2 = __builtin_shufflevector(r2, r3, 0, 4, 2, 6), t3 = __builtin_shufflevector(r2, r3, 1, 5, 3, 7);
    x[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    x[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    x[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    x[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}
inline void Transpose(Vec2 (&x)[2]) {
    const Vec2 r0 = x[0], r1 = x[1];
    x[0] = __builtin_shufflevector(r0, r1, 0, 2);
    x[1] = __builtin_shufflevector(r0, r1, 1, 3);
}
inline void Transpose(double (&)[1]) {}

// The kLanes x kLanes block at src (rows srcLd apart) to dst (rows dstLd
// apart), transposed.
template <typename V>
inline void MoveBlockTransposed(const double* src, std::int64_t srcLd, double* dst, std::int64_t dstLd) {
    constexpr int lanes = kLanes<V>;
    V x[lanes];
    for (int r = 0; r < lanes; ++r) Load(x[r], src + r * srcLd);
    Transpose(x);
    for (int r = 0; r < lanes; ++r) Store(dst + r * dstLd, x[r]);
}

} // namespace zembra::numeric::fft
