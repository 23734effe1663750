// The software trigger search of the real back end: the first of a run of
// trigger-channel samples that meets the trigger condition. No device, no
// engine: the caller hands in the samples (volts by ring position) and keeps
// the track that one run leaves for the next.
#pragma once

#include <cstdint>
#include <optional>

#include "kavonet_bytes.h"
#include "scopeapi.h"

namespace zembra::scopekavonet {

// The condition: a trigger type (scopeapi::ScopeTriggerType, another value
// never fires) and its levels in volts.
struct TriggerCondition {
    std::int32_t type = scopeapi::TriggerNone;
    float hi = 0.0f; // the level of the level and edge types, the top of a range
    float lo = 0.0f; // the bottom of a range; the hysteresis types' second level
};

// What the search carries from one sample to the next.
struct TriggerTrack {
    // The next sample starts a run: it is only remembered, never a hit.
    std::int32_t first = 1;
    float prev = 0.0f; // the sample before, volts
    // Hysteresis: armed for a rising edge once the signal rose through lo,
    // for a falling one once it fell through hi (each disarms the other).
    std::int32_t armPos = 0;
    std::int32_t armNeg = 0;
};

// Tests one sample (volts) against a condition of type Type (fixed here, so
// a run's loop carries no choice of type) with a sample before it in the
// track, and moves the track on; true when the sample is a hit. Edges
// compare with the sample before: a rising edge is prev <= hi < v, a falling
// one prev >= hi > v; the hysteresis edges fire through hi (rising) or lo
// (falling) only when armed. A type outside scopeapi::ScopeTriggerType never
// fires.
template <std::int32_t Type>
inline bool StepTriggerAs(const TriggerCondition& c, TriggerTrack& t, float v) {
    const float prev = t.prev;
    // Rising through lo arms the rising edge, falling through hi the falling
    // one; each disarms the other (no sample does both).
    const bool up = prev <= c.lo && v > c.lo;
    const bool down = prev >= c.hi && v < c.hi;
    t.armPos = down ? 0 : up ? 1 : t.armPos;
    t.armNeg = down ? 1 : up ? 0 : t.armNeg;
    bool hit = false;
    if constexpr (Type == scopeapi::TriggerAboveLevel) {
        hit = v > c.hi;
    } else if constexpr (Type == scopeapi::TriggerBelowLevel) {
        hit = v < c.lo;
    } else if constexpr (Type == scopeapi::TriggerInsideRange) {
        hit = c.lo <= v && v <= c.hi;
    } else if constexpr (Type == scopeapi::TriggerOutsideRange) {
        hit = v < c.lo || v > c.hi;
    } else if constexpr (Type == scopeapi::TriggerPosEdge) {
        hit = prev <= c.hi && v > c.hi;
    } else if constexpr (Type == scopeapi::TriggerNegEdge) {
        hit = prev >= c.hi && v < c.hi;
    } else if constexpr (Type == scopeapi::TriggerPosHys) {
        hit = t.armPos != 0 && prev <= c.hi && v > c.hi;
    } else if constexpr (Type == scopeapi::TriggerNegHys) {
        hit = t.armNeg != 0 && prev >= c.lo && v < c.lo;
    } else if constexpr (Type == scopeapi::TriggerNone) {
        hit = true;
    }
    t.prev = v;
    return hit;
}

// The same for any track: the first sample of a run (t.first set) is only
// remembered, never a hit.
template <std::int32_t Type>
inline bool TestTriggerSampleAs(const TriggerCondition& c, TriggerTrack& t, float v) {
    if (t.first != 0) {
        t.first = 0;
        t.prev = v;
        return false;
    }
    return StepTriggerAs<Type>(c, t, v);
}

// A type that is none of scopeapi::ScopeTriggerType's.
inline constexpr std::int32_t kNeverFires = -1;

// Calls f.template operator()<Type>() for the condition's type.
template <typename F>
decltype(auto) WithTriggerType(std::int32_t type, F&& f) {
    switch (type) {
    case scopeapi::TriggerAboveLevel:
        return f.template operator()<scopeapi::TriggerAboveLevel>();
    case scopeapi::TriggerBelowLevel:
        return f.template operator()<scopeapi::TriggerBelowLevel>();
    case scopeapi::TriggerInsideRange:
        return f.template operator()<scopeapi::TriggerInsideRange>();
    case scopeapi::TriggerOutsideRange:
        return f.template operator()<scopeapi::TriggerOutsideRange>();
    case scopeapi::TriggerPosEdge:
        return f.template operator()<scopeapi::TriggerPosEdge>();
    case scopeapi::TriggerNegEdge:
        return f.template operator()<scopeapi::TriggerNegEdge>();
    case scopeapi::TriggerPosHys:
        return f.template operator()<scopeapi::TriggerPosHys>();
    case scopeapi::TriggerNegHys:
        return f.template operator()<scopeapi::TriggerNegHys>();
    case scopeapi::TriggerNone:
        return f.template operator()<scopeapi::TriggerNone>();
    default:
        return f.template operator()<kNeverFires>();
    }
}

// Tests one sample (volts) against the condition and moves the track on;
// true when the sample is a hit (TestTriggerSampleAs of the condition's type).
inline bool TestTriggerSample(const TriggerCondition& c, TriggerTrack& t, float v) {
    return WithTriggerType(c.type, [&]<std::int32_t Type>() { return TestTriggerSampleAs<Type>(c, t, v); });
}

// Positions examined: from, from + step, ... below `to` (step > 0); none
// past `giveUpAfter` (auto mode's bound; INT64_MAX for none).
struct TriggerRun {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::int64_t step = 1;
    std::int64_t giveUpAfter = INT64_MAX;
};

// The first position of the run whose sample is a hit; none when no sample
// of the run is. voltsAt(position) gives the sample at a position in volts;
// it is called once for each position examined, in order, and for none after
// the hit. It must not touch the track, which the run keeps to itself until
// it ends.
template <typename VoltsAt>
std::optional<std::int64_t> FindTrigger(const TriggerCondition& c, TriggerTrack& t, const TriggerRun& run,
                                        VoltsAt&& voltsAt) {
    // Positions past the bound are never examined: the run ends before them.
    const std::int64_t from = run.from;
    const std::int64_t end = run.giveUpAfter < run.to ? run.giveUpAfter + 1 : run.to;
    const std::int64_t step = run.step;
    return WithTriggerType(c.type, [&]<std::int32_t Type>() -> std::optional<std::int64_t> {
        // Copies the sample source's calls cannot reach: they stay in registers.
        const TriggerCondition condition = c;
        TriggerTrack track = t;
        std::int64_t p = from;
        if (track.first != 0 && p < end) {
            TestTriggerSampleAs<Type>(condition, track, voltsAt(p)); // only remembered
            p += step;
        }
        for (; p < end; p += step) {
            if (StepTriggerAs<Type>(condition, track, voltsAt(p))) [[unlikely]] {
                t = track;
                return p;
            }
        }
        t = track;
        return std::nullopt;
    });
}

// The record's place around a hit: the trigger delay in samples of one
// channel (scopeapi::ScopeTriggerMethod `method` says which way it goes), the
// elements of one scan, the elements of the ring and the span of ring
// positions the search examined, [start, end), past the ring's end and round
// to its beginning when start > end.
struct RecordPlacement {
    std::int64_t delay = 0;
    std::int32_t method = scopeapi::PostTrigger;
    std::int64_t channels = 1;
    std::int64_t ring = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// The ring position the record starts at for a hit at `hit`: the hit itself
// without a delay, for the about-trigger method or for an empty span; else
// the hit moved by the delay (later after the trigger, earlier before it),
// brought into the ring and held to the span examined.
inline std::int64_t RecordStart(std::int64_t hit, const RecordPlacement& r) {
    const std::int64_t d = r.delay;
    if (d == 0 || r.method == scopeapi::AboutTrigger || r.start == r.end) {
        return hit;
    }
    const std::int64_t step = r.channels * d;
    std::int64_t g = 0;
    if (r.method == scopeapi::PostTrigger) {
        g = Mod(hit + step, r.ring);
    } else if (r.method == scopeapi::PreTrigger) {
        g = Mod(hit - step, r.ring);
    }
    if (r.start < r.end) {
        if (g <= r.start) {
            g = r.start;
        } else if (g >= r.end) {
            g = g == r.end ? r.start : r.end;
        }
    } else if (!(g < r.end || g > r.start)) {
        g = d > 0 ? r.end : r.start;
    }
    return g;
}

} // namespace zembra::scopekavonet
