// The transform's plans: everything that depends only on the length, made
// once and kept for the next calls (see fft_plan.cpp), and the kernels the
// plans point to (fft_kernels.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fft_stages.h"

namespace zembra::numeric::fft {

// One Stockham pass (see fft_stages.h) with its tables and its kernels.
struct Stage {
    int radix = 0;
    Kind kind = Kind::Scalar;
    std::int64_t m = 0, q = 0;
    std::vector<double> tw, cs, sn;
    StageFn fn[2] = {nullptr, nullptr}; // for the exponent signs -1 and +1
};

// The passes of batch sequences of length n side by side.
struct Passes {
    std::int64_t n = 0, batch = 1;
    std::vector<Stage> stages;
};

// Sequences taken together by the tiled path: a cache line of each row.
inline constexpr std::int64_t kTile = 8;

// The transform of a tile, kTile sequences of n points side by side, in
// place (see StageInPlace): the first pass over the whole tile, the others
// over each of the first pass's R1 outputs, n / R1 points (sub) that stay in
// the first-level cache through their passes (tiles that fit that cache
// whole take each pass over the whole tile). Point e of the tile is at
// Place(e) (a gap of pad values after each run of sub points, against
// cache-set conflicts of the first pass's points); output k ends at at[k]
// (digit-reversed).
struct TilePasses {
    std::int64_t n = 0, sub = 0, pad = 0;
    bool depthFirst = false; // sub-transform by sub-transform after the first pass (else pass by pass)
    std::vector<Stage> stages;
    std::vector<std::int64_t> at;
    std::int64_t Place(std::int64_t e) const { return kTile * e + (sub != 0 ? pad * (e / sub) : 0); }
};

// The tiled path's copy from a column tile to the middle array (see
// RunTiled in fft.cpp): output k1 < n1 of the column tile, c + col->at[k1],
// c < width, times exp(S 2 pi i k1 (j0 + c) / n) = a(k1) b(k1, c), goes to
// row tile (k1 + shift) / kTile of mid at row->Place(j0 + c) + (k1 + shift)
// % kTile, tiles tileLd apart (the shift lines the rows of a tile up with
// the cache lines of the caller's arrays).
struct ColumnsOutArgs {
    const double* tr = nullptr;
    const double* ti = nullptr;
    std::int64_t n1 = 0, width = 0, j0 = 0, shift = 0;
    const double* ar = nullptr; // a(k1) at k1
    const double* ai = nullptr;
    const double* br = nullptr; // b(k1, c) at k1 kTile + c
    const double* bi = nullptr;
    double* mr = nullptr;
    double* mi = nullptr;
    std::int64_t tileLd = 0;
    const TilePasses* col = nullptr;
    const TilePasses* row = nullptr;
};

// Column tiles read from the caller's arrays at a time: four cache lines
// of each row (strided lines one at a time run at a third of the speed of
// pairs; four at a time a little faster again).
inline constexpr int kColumnTiles = 4;

// The tiled path's copy from the caller's arrays (from re, im on, its
// elements step apart) of width <= kColumnTiles kTile columns of the
// n1 x n2 matrix to column tiles: x(j1 n2 + c) to tile c / kTile at
// c % kTile + Place(j1), zeros beyond the width.
struct ColumnsInArgs {
    const double* re = nullptr;
    const double* im = nullptr;
    std::int64_t n1 = 0, n2 = 0, step = 1, width = 0;
    const TilePasses* tile = nullptr; // where row j1 goes: Place(j1)
    double* tr[kColumnTiles] = {};
    double* ti[kColumnTiles] = {};
};

// Row tiles transformed before their results are copied out together:
// kRowTiles cache lines of each output at a time, each output's row of the
// caller's arrays (a page of its own at the long lengths) visited once for
// them. Measured against two: 262144 4-5 % faster, the other tiled lengths
// within 3 % either way; eight were slower than four at 262144.
inline constexpr int kRowTiles = 4;

// The tiled path's copy from count <= kRowTiles row tiles to the caller's
// arrays (re, im, elements step apart): lane r % kTile of tile r / kTile,
// lo <= r < hi, of output k2 (at at[k2] of its tile), goes to
// (k2 n1 + k0 + r) step, k2 < n2. around: whole lines (k0 and n1 a
// multiple of a cache line's values from 64-byte aligned arrays) stored
// around the caches.
struct RowsOutArgs {
    const double* tr[kRowTiles] = {};
    const double* ti[kRowTiles] = {};
    int count = 0;
    std::int64_t n2 = 0, n1 = 0, step = 1, k0 = 0, lo = 0, hi = 0;
    const std::int64_t* at = nullptr;
    bool around = false;
    double* re = nullptr;
    double* im = nullptr;
};

struct Kernels {
    void (*columnsIn)(const ColumnsInArgs&) = nullptr;
    void (*columnsOut[2])(const ColumnsOutArgs&) = {nullptr, nullptr}; // signs -1, +1
    void (*rowsOut)(const RowsOutArgs&) = nullptr;
    // The real transforms' steps (see real_steps.h).
    void (*forwardStep)(double* re, double* im, std::int64_t n, const double* roots) = nullptr;
    void (*inverseStep)(double* re, double* im, std::int64_t n, std::int64_t kept, const double* roots) = nullptr;
};

// The passes of batch sequences of length n side by side, with the kernels
// of the given instruction set.
Passes MakePasses(std::int64_t n, std::int64_t batch, bool wide);
TilePasses MakeTilePasses(std::int64_t n, bool wide);

// The kernels in 256-bit vectors with fused multiply-add (wide) or in the
// baseline instruction set.
StageFn PickStage(bool wide, int radix, Kind kind, int sign);
const Kernels& PickKernels(bool wide);
// The processor has AVX2 and FMA (and the wide kernels are built).
bool HasWideVectors();

// An array of doubles for the work of long lengths: aligned to 2 MiB and,
// on Linux, in huge pages where the system gives them (fewer address
// translations for the strided passes). Throws std::bad_alloc.
class WorkArray {
public:
    WorkArray() = default;
    explicit WorkArray(std::size_t count);
    double* data() { return m_data.get(); }
    std::size_t size() const { return m_size; }

private:
    struct Free {
        void operator()(double* p) const noexcept;
    };
    std::unique_ptr<double[], Free> m_data;
    std::size_t m_size = 0;
};

struct Plan {
    std::int64_t n = 0;
    bool wide = false;
    enum class Path { Direct, Tiled, Chirp } path = Path::Direct;

    // Direct: the passes over the whole sequence, from the caller's arrays
    // through the work arrays w1 and w2 (real and imaginary parts in the four
    // slots) back to them; c is a contiguous copy for callers whose
    // sequences are not contiguous. Each slot holds n values and kSlack; where
    // in its slot an array starts is chosen for each call (see PlaceWorkArray
    // in fft.cpp).
    Passes passes;
    bool threeArrays = false;
    std::vector<double> work;
    double* workSlot[4] = {nullptr, nullptr, nullptr, nullptr};
    double* cRe = nullptr;
    double* cIm = nullptr;

    // Tiled: n = n1 n2 as an n1 x n2 matrix; the column transforms (n1
    // points) kTile columns at a time, rotated, into mid, the row transforms
    // (n2 points) kTile rows at a time out of it (see RunTiled).
    std::int64_t n1 = 0, n2 = 0;
    TilePasses colPasses, rowPasses;
    std::vector<double> twA; // exp(2 pi i k1 j0 / n) for each column tile j0 / kTile: n1 real, n1 imaginary parts
    std::vector<double> twB; // exp(2 pi i k1 c / n) at k1 kTile + c: real parts, then imaginary
    WorkArray mid; // ceil(n1 / kTile) row tiles of kTile n2 values and a little, real then imaginary
    std::int64_t tileLd = 0;
    bool storeAround = false; // results stored around the caches where the arrays allow (see RowsOutArgs)
    std::vector<double> tiles; // kColumnTiles column tiles, real and imaginary parts

    // Chirp: lengths with a large prime factor as a convolution (see
    // RunChirp): X(k) = w(k) sum x(j) w(j) conj(w(k - j)), w(t) = exp(-pi i t^2 / n),
    // the sum over a cyclic convolution of length chirpM >= 2n - 1 whose
    // factors are all small.
    std::int64_t chirpM = 0;
    std::unique_ptr<Plan> convPlan; // length chirpM
    std::vector<double> chirp;      // w(j), j = 0 .. n-1: real parts then imaginary
    std::vector<double> filter;     // conj(w) at t mod chirpM, transformed and divided by chirpM
    bool filterReady = false;       // filter holds the transform (made at the first call)
    std::vector<double> conv;       // the convolution's work sequence, real then imaginary

    // exp(-pi i j / n), j = 0 .. n / 2, real parts then imaginary: the
    // rotations that join the n-point transform of 2n real values to their
    // real transform (see real_fft.cpp). Made by the first call that needs
    // them (HalfRoots), empty until then.
    std::vector<double> halfRoots;
};

// Room after each work array, in doubles, for choosing where it starts and
// for its padding.
inline constexpr std::size_t kSlack = 1024;

// The plan of one length. Throws std::bad_alloc when its tables cannot be had.
std::unique_ptr<Plan> BuildPlan(std::int64_t n);

// The plans of the most recently used lengths (see fft_plan.cpp).
std::unique_ptr<Plan> TakePlan(std::int64_t n);
void GivePlan(std::unique_ptr<Plan> plan) noexcept;
void ClearPlans() noexcept;

// A plan taken from the cache for one call, given back when it ends, also
// by an error; no other call uses it meanwhile.
class TakenPlan {
public:
    explicit TakenPlan(std::int64_t n) : m_plan(TakePlan(n)) {}
    ~TakenPlan() { GivePlan(std::move(m_plan)); }
    TakenPlan(const TakenPlan&) = delete;
    TakenPlan& operator=(const TakenPlan&) = delete;
    Plan& Get() { return *m_plan; }

private:
    std::unique_ptr<Plan> m_plan;
};

// The plan's halfRoots, made at the first call: cos, then sin, each
// n / 2 + 1 values. Throws std::bad_alloc (the plan unchanged).
const double* HalfRoots(Plan& plan);

// Lengths from this on are taken in tiles where they have a factor pair.
std::int64_t TiledFrom();
void SetTiledFromValue(std::int64_t n);

// Whether new plans may take the wide kernels where the processor has them
// (true unless a test asked for the baseline kernels).
bool WideAllowed();
void SetWideAllowedValue(bool allowed);

} // namespace zembra::numeric::fft
