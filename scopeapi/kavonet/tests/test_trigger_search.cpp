// The software trigger search over plain samples: which position each trigger
// type finds, how the track carries from one run to the next, and where the
// record starts around the hit for each delay and method.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "scopeapi.h"
#include "trigger_search.h"

namespace {

namespace sa = zembra::scopeapi;
using zembra::scopekavonet::FindTrigger;
using zembra::scopekavonet::RecordPlacement;
using zembra::scopekavonet::RecordStart;
using zembra::scopekavonet::TriggerCondition;
using zembra::scopekavonet::TriggerRun;
using zembra::scopekavonet::TriggerTrack;

// Search returns -1 for "no hit" by turning an empty optional from FindTrigger into it, so cases
// compare a single integer.
constexpr std::int64_t kNone = -1;

// One table row: a trigger type, its hi and lo levels, one channel's samples and the position
// expected to fire.
struct SearchCase {
    const char* what;
    std::int32_t type;
    // These go into TriggerCondition in the order {type, hi, lo}.
    float hi, lo;
    std::vector<float> samples;
    std::int64_t expected; // position of the hit, kNone for none
};

// The callback hands FindTrigger the sample at each position it asks for, and logs the position
// into asked when one is given. FindTrigger updates track in place, so a caller can inspect the
// track afterwards or carry it into the next run.
std::int64_t Search(const TriggerCondition& c, TriggerTrack& track, const std::vector<float>& samples,
                    const TriggerRun& run, std::vector<std::int64_t>* asked = nullptr) {
    const std::optional<std::int64_t> hit = FindTrigger(c, track, run, [&](std::int64_t p) {
        if (asked != nullptr) {
            asked->push_back(p);
        }
        // at() throws for a position past the samples, so a search that reads beyond the run fails
        // the test instead of reading stray memory.
        return samples.at(static_cast<std::size_t>(p));
    });
    return hit ? *hit : kNone;
}

// One channel, a fresh track, the whole run examined.
TEST(TriggerSearch, EachTypeFindsItsFirstHit) {
    // Rows trace like this. In "rising: starts above" (level 1.5), the first sample 2.0 is only
    // remembered and 3.0 is no crossing. 1.0 then falls, and 2.0 rises from 1.0 through 1.5, so
    // the hit is 3. The at-the-level rows show that a sample equal to the level counts as not yet
    // past it: 1.5 to 2.0 fires, while 1.0 to 1.5 does not.
    const SearchCase cases[] = {
        {"rising through the level", sa::TriggerPosEdge, 1.5f, 0.0f, {0.0f, 1.0f, 2.0f, 3.0f}, 2},
        {"rising from a sample at the level", sa::TriggerPosEdge, 1.5f, 0.0f, {0.0f, 1.5f, 2.0f}, 2},
        {"rising to the level only", sa::TriggerPosEdge, 1.5f, 0.0f, {0.0f, 1.0f, 1.5f, 1.5f}, kNone},
        {"rising: no crossing", sa::TriggerPosEdge, 1.5f, 0.0f, {0.0f, 0.5f, 1.0f, 1.4f}, kNone},
        {"rising: falling signal", sa::TriggerPosEdge, 1.5f, 0.0f, {3.0f, 2.0f, 1.0f}, kNone},
        {"rising: starts above", sa::TriggerPosEdge, 1.5f, 0.0f, {2.0f, 3.0f, 1.0f, 2.0f}, 3},
        {"falling through the level", sa::TriggerNegEdge, 1.5f, 0.0f, {3.0f, 2.0f, 1.0f}, 2},
        {"falling from a sample at the level", sa::TriggerNegEdge, 1.5f, 0.0f, {3.0f, 1.5f, 1.0f}, 2},
        {"falling to the level only", sa::TriggerNegEdge, 1.5f, 0.0f, {3.0f, 1.5f, 1.5f}, kNone},
        {"falling: rising signal", sa::TriggerNegEdge, 1.5f, 0.0f, {0.0f, 1.0f, 2.0f}, kNone},
        {"above: the first sample is only remembered", sa::TriggerAboveLevel, 1.0f, 0.0f, {2.0f, 2.0f}, 1},
        {"above: at the level is not above", sa::TriggerAboveLevel, 1.0f, 0.0f, {0.0f, 1.0f, 1.1f}, 2},
        {"below", sa::TriggerBelowLevel, 1.0f, -1.0f, {0.0f, -1.0f, -1.5f}, 2},
        {"inside: both ends belong", sa::TriggerInsideRange, 1.0f, -1.0f, {2.0f, 1.0f}, 1},
        {"inside: low end", sa::TriggerInsideRange, 1.0f, -1.0f, {2.0f, 3.0f, -1.0f}, 2},
        {"inside never", sa::TriggerInsideRange, 1.0f, -1.0f, {2.0f, -2.0f, 1.5f, -1.5f}, kNone},
        {"outside", sa::TriggerOutsideRange, 1.0f, -1.0f, {0.0f, 1.0f, -1.0f, -1.1f}, 3},
        {"outside above", sa::TriggerOutsideRange, 1.0f, -1.0f, {0.0f, 1.2f}, 1},
        {"none fires on the second sample", sa::TriggerNone, 1.0f, 0.0f, {5.0f, 5.0f, 5.0f}, 1},
        {"an unknown type never fires", 9, 1.0f, -1.0f, {-5.0f, 0.0f, 5.0f, -5.0f}, kNone},
        // Hysteresis: armed by rising through lo, fires rising through hi.
        {"positive hysteresis", sa::TriggerPosHys, 1.0f, 0.0f, {-0.5f, 0.5f, 1.5f}, 2},
        {"positive hysteresis never armed", sa::TriggerPosHys, 1.0f, 0.0f, {0.5f, 1.5f, 0.5f, 1.5f}, kNone},
        {"positive hysteresis armed from lo itself", sa::TriggerPosHys, 1.0f, 0.0f, {0.0f, 0.5f, 1.5f}, 2},
        {"positive hysteresis disarmed by falling through hi",
         sa::TriggerPosHys,
         1.0f,
         0.0f,
         {-0.5f, 0.5f, 1.0f, 0.9f, 1.5f},
         kNone},
        {"positive hysteresis in one step", sa::TriggerPosHys, 1.0f, 0.0f, {-1.0f, 2.0f}, 1},
        // Armed by falling through hi, fires falling through lo.
        {"negative hysteresis", sa::TriggerNegHys, 1.0f, 0.0f, {1.5f, 0.5f, -0.5f}, 2},
        {"negative hysteresis never armed", sa::TriggerNegHys, 1.0f, 0.0f, {0.5f, -0.5f, 0.5f, -0.5f}, kNone},
        {"negative hysteresis disarmed by rising through lo",
         sa::TriggerNegHys,
         1.0f,
         0.0f,
         {1.5f, 0.5f, 0.0f, 0.2f, -0.5f},
         kNone},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh track, so no case inherits a previous sample or an arming from
        // another.
        TriggerTrack track;
        std::vector<std::int64_t> asked;
        const std::int64_t to = static_cast<std::int64_t>(c.samples.size());
        // The run is {first, end, step, bound}. Positions run from 0 to to-1 one apart, and the
        // INT64_MAX bound never cuts the run short.
        const std::int64_t hit = Search({c.type, c.hi, c.lo}, track, c.samples, {0, to, 1, INT64_MAX}, &asked);
        EXPECT_EQ(hit, c.expected);
        // One sample asked for a position, in order, none after the hit.
        const std::int64_t last = hit == kNone ? to - 1 : hit;
        // Positions asked must be exactly 0..last. last is the hit, or the final sample when
        // nothing fires; "rising through the level" hits at 2, so asked is {0, 1, 2}.
        ASSERT_EQ(asked.size(), static_cast<std::size_t>(last + 1));
        for (std::size_t i = 0; i < asked.size(); ++i) {
            EXPECT_EQ(asked[i], static_cast<std::int64_t>(i));
        }
        // After a run that saw samples, first is 0 and prev holds the last sample examined: the
        // hit itself or the final sample.
        EXPECT_EQ(track.first, 0);
        EXPECT_EQ(track.prev, c.samples[static_cast<std::size_t>(last)]);
    }
}

// Runs of interleaved channels, a track carried between runs, auto mode's bound.
TEST(TriggerSearch, RunsStepAndCarryTheTrack) {
    const TriggerCondition rising{sa::TriggerPosEdge, 1.5f, 0.0f};
    // Two channels: the trigger channel at odd positions rises at position 7;
    // the other one would trigger at every even position.
    const std::vector<float> two = {0.0f, 0.0f, 9.0f, 1.0f, 0.0f, 1.2f, 9.0f, 2.0f, 0.0f, 3.0f};
    {
        TriggerTrack track;
        std::vector<std::int64_t> asked;
        // Starting at 1 with step 2, only odd positions are read, and reading stops at the hit.
        EXPECT_EQ(Search(rising, track, two, {1, 10, 2, INT64_MAX}, &asked), 7);
        EXPECT_EQ(asked, (std::vector<std::int64_t>{1, 3, 5, 7}));
    }
    {
        SCOPED_TRACE("a run that ends before the edge leaves its last sample to the next");
        TriggerTrack track;
        // This run reads 1, 3 and 5 and ends below the level, keeping 1.2 in prev. The next run
        // therefore compares position 7's 2.0 with 1.2 and fires at once.
        EXPECT_EQ(Search(rising, track, two, {1, 6, 2, INT64_MAX}), kNone);
        EXPECT_EQ(track.prev, 1.2f);
        EXPECT_EQ(Search(rising, track, two, {7, 10, 2, INT64_MAX}), 7);
    }
    {
        SCOPED_TRACE("a fresh track never fires on the run's first sample");
        TriggerTrack track;
        // Without a carried sample, 2.0 at position 7 is only remembered, and 3.0 at position 9
        // starts above the level, so nothing fires.
        EXPECT_EQ(Search(rising, track, two, {7, 10, 2, INT64_MAX}), kNone);
    }
    {
        SCOPED_TRACE("an empty run asks for nothing");
        TriggerTrack track;
        std::vector<std::int64_t> asked;
        // Start equals end, so no position is read and first stays 1, as in an untouched track.
        EXPECT_EQ(Search(rising, track, two, {5, 5, 1, INT64_MAX}, &asked), kNone);
        EXPECT_TRUE(asked.empty());
        EXPECT_EQ(track.first, 1);
    }
    {
        SCOPED_TRACE("the bound is examined, the position after it is not");
        TriggerTrack track;
        std::vector<std::int64_t> asked;
        // The bound is inclusive: with bound 7, position 7 is read and fires. With bound 6 the
        // search stops after 5.
        EXPECT_EQ(Search(rising, track, two, {1, 10, 2, 7}, &asked), 7);
        // The track is reset so the second search does not begin with the first search's prev or
        // first.
        track = {};
        asked.clear();
        EXPECT_EQ(Search(rising, track, two, {1, 10, 2, 6}, &asked), kNone);
        EXPECT_EQ(asked, (std::vector<std::int64_t>{1, 3, 5}));
    }
    {
        SCOPED_TRACE("hysteresis armed in an earlier run stays armed");
        const TriggerCondition hys{sa::TriggerPosHys, 1.0f, 0.0f};
        const std::vector<float> samples = {-0.5f, 0.5f, 0.8f, 1.5f};
        TriggerTrack track;
        // Position 1 rises from -0.5 through lo 0.0 and arms; the run ends before position 2.
        EXPECT_EQ(Search(hys, track, samples, {0, 2, 1, INT64_MAX}), kNone);
        EXPECT_EQ(track.armPos, 1);
        track.first = 1; // a new run: the sample before is forgotten, the arming is not
        // 0.8 at position 2 is only remembered. 1.5 then rises through hi from 0.8 with the arming
        // still held, so the hit is 3.
        EXPECT_EQ(Search(hys, track, samples, {2, 4, 1, INT64_MAX}), 3);
    }
}

// Where the record starts around a hit at position 40 of a 100-element ring.
TEST(TriggerSearch, RecordStartFollowsTheDelay) {
    // The delay counts per channel, so it moves the start by delay times channels: 5 with two
    // channels gives 40+10=50. The span runs from start to end in a ring of 100. Wrapped rows
    // trace like this. 40+70=110 wraps to 10, inside [0, 50). 40+20=60 falls in the gap [50, 80)
    // and is held to the span's end, 50. 40-70 wraps to 70, in the gap, and is held to the span's
    // start, 80. 40-50 wraps to 90.
    const struct {
        const char* what;
        std::int64_t delay;
        std::int32_t method;
        std::int64_t channels, start, end;
        std::int64_t expected;
    } cases[] = {
        {"no delay", 0, sa::PostTrigger, 1, 10, 90, 40},
        {"after the trigger", 5, sa::PostTrigger, 1, 10, 90, 45},
        {"after the trigger, two channels", 5, sa::PostTrigger, 2, 10, 90, 50},
        {"before the trigger", 5, sa::PreTrigger, 1, 10, 90, 35},
        {"before the trigger, two channels", 5, sa::PreTrigger, 2, 10, 90, 30},
        {"a negative delay after the trigger goes before it", -5, sa::PostTrigger, 1, 10, 90, 35},
        {"about the trigger ignores the delay", 5, sa::AboutTrigger, 1, 10, 90, 40},
        {"an empty span ignores the delay", 5, sa::PostTrigger, 1, 30, 30, 40},
        {"an unknown method goes to the ring's start, held to the span", 5, 7, 1, 10, 90, 10},
        {"held to the span's start", 40, sa::PreTrigger, 1, 10, 90, 10},
        {"held to the span's end", 55, sa::PostTrigger, 1, 10, 90, 90},
        {"exactly the span's end goes to its start", 50, sa::PostTrigger, 1, 10, 90, 10},
        // A span round the ring's end: [80, 100) and [0, 50).
        {"wrapped span, round the ring", 70, sa::PostTrigger, 1, 80, 50, 10},
        {"wrapped span, in the gap going on", 20, sa::PostTrigger, 1, 80, 50, 50},
        {"wrapped span, in the gap going back", -70, sa::PostTrigger, 1, 80, 50, 80},
        {"wrapped span, before the ring's start", 50, sa::PreTrigger, 1, 80, 50, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The 100 is the ring's size; each case varies the delay, the method, the channel count
        // and the span.
        const RecordPlacement placement{c.delay, c.method, c.channels, 100, c.start, c.end};
        // The hit is always at 40, so each expected value shows only the placement's effect:
        // 40+55=95 is held to 90, while exactly 90 goes to 10.
        EXPECT_EQ(RecordStart(40, placement), c.expected);
    }
}

} // namespace
