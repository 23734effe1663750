// The state-machine tables: create's checks, cell positions, steps, errors
// and the shared history ring.
#include <gtest/gtest.h>

#include "zembra/display/fsm.h"

namespace zd = zembra::display;

namespace {

// Runs the call and returns the number carried by the FsmError it throws, or 0 if nothing is
// thrown; any other exception passes through to the test framework.
int ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const zd::FsmError& e) {
        return e.Number();
    }
    return 0;
}

} // namespace

TEST(FsmCreate, RefusesCountsInItsOwnOrder) {
    struct Case {
        int events, states, start, error;
    };
    // The first case has both counts bad and expects 206, the number that events of 0 or 255 give,
    // so the event count is checked before the state count. Likewise 254 by 125 is accepted while
    // 254 by 126 gives 205. A start of 255 is accepted.
    const Case cases[] = {
        {0, 0, 1, 206},    {255, 1, 1, 206}, {1, 0, 1, 207},   {1, 255, 1, 207},
        {254, 126, 1, 205}, {1, 1, 256, 208}, {1, 1, -1, 208}, {254, 125, 255, 0},
    };
    for (const Case& c : cases) {
        zd::FsmTable t;
        EXPECT_EQ(ErrorOf([&] { zd::FsmCreate(t, 1, c.events, c.states, c.start); }), c.error)
            << c.events << " x " << c.states << " start " << c.start;
    }
}

TEST(FsmTable, CellsSitWhereTheRowStrideSays) {
    zd::FsmTable t;
    zd::FsmCreate(t, 88, 12, 7, 1);
    // Each cell takes two characters, so a row holds 2 × 12 = 24 characters and the table holds 2
    // × 12 × 7 = 168.
    ASSERT_EQ(t.Cells.size(), 2u * 12 * 7);
    EXPECT_EQ(t.Stride, 24);
    // Event 3 in state 2 lands at (2 − 1) × 24 + (3 − 1) × 2 = 28: action 40 goes in character 28
    // and next state 5 in character 29, counting from 0.
    zd::FsmDefine(t, 3, 2, 40, 5);
    // 1-based characters 29 and 30.
    EXPECT_EQ(static_cast<unsigned char>(t.Cells[28]), 40);
    EXPECT_EQ(static_cast<unsigned char>(t.Cells[29]), 5);
    for (std::size_t i = 0; i < t.Cells.size(); ++i) {
        if (i != 28 && i != 29) {
            // Undefined cells are filled with 255.
            EXPECT_EQ(static_cast<unsigned char>(t.Cells[i]), 255) << i;
        }
    }
    EXPECT_EQ(ErrorOf([&] { zd::FsmDefine(t, 13, 1, 1, 1); }), 201);
    EXPECT_EQ(ErrorOf([&] { zd::FsmDefine(t, 0, 8, 1, 1); }), 201) << "the event is checked first";
    EXPECT_EQ(ErrorOf([&] { zd::FsmDefine(t, 1, 8, 1, 1); }), 208);
}

TEST(FsmStep, UndefinedCellLeavesNoValidStateAndTheNextStepRaises203) {
    zd::FsmTable t;
    zd::FsmHistory h;
    zd::FsmCreate(t, 1, 4, 3, 1);
    // The only defined cell is event 2 in state 1, which gives action 17 and leads to state 3.
    zd::FsmDefine(t, 2, 1, 17, 3);
    EXPECT_EQ(zd::FsmStep(t, h, 2), 17);
    EXPECT_EQ(t.State, 3);
    EXPECT_EQ(t.LastAction, 17);
    // No cell is defined for event 1 in state 3, so the step returns 255 and moves the machine
    // into state 255.
    EXPECT_EQ(zd::FsmStep(t, h, 1), 255);
    EXPECT_EQ(t.State, 255);
    const zd::FsmTable before = t;
    EXPECT_EQ(ErrorOf([&] { zd::FsmStep(t, h, 1); }), 203);
    EXPECT_EQ(t.LastEvent, before.LastEvent) << "a refused step changes nothing";
    // Two steps were recorded: the defined one and the undefined one. The refused third step
    // leaves WriteIndex at 2.
    EXPECT_EQ(h.WriteIndex, 2) << "nor advances the history";
    EXPECT_EQ(ErrorOf([&] { zd::FsmStep(t, h, 5); }), 201);
    // State 0 is accepted here, and the next step refuses it with 202, not 203.
    zd::FsmSetState(t, 0);
    EXPECT_EQ(ErrorOf([&] { zd::FsmStep(t, h, 1); }), 202);
}

TEST(FsmSetState, AcceptsNoValidStateButNothingAboveTheCount) {
    zd::FsmTable t;
    zd::FsmCreate(t, 1, 2, 7, 1);
    // 255 is accepted as a state even though the table has only 7.
    EXPECT_EQ(ErrorOf([&] { zd::FsmSetState(t, 255); }), 0);
    EXPECT_EQ(t.State, 255);
    EXPECT_EQ(ErrorOf([&] { zd::FsmSetState(t, 8); }), 208);
    EXPECT_EQ(ErrorOf([&] { zd::FsmSetState(t, -1); }), 208);
    EXPECT_EQ(t.State, 255);
}

// A next state or start above S names no row of the table: stepping it must
// not read past the cells, it is no valid state.
TEST(FsmStep, StateAboveTheCountStepsAsNoValidState) {
    zd::FsmTable t;
    zd::FsmHistory h;
    zd::FsmCreate(t, 1, 12, 7, 1);
    // The next state 200 is above the 7 states the table has.
    zd::FsmDefine(t, 12, 1, 9, 200);
    EXPECT_EQ(zd::FsmStep(t, h, 12), 9);
    EXPECT_EQ(t.State, 200);
    EXPECT_EQ(ErrorOf([&] { zd::FsmStep(t, h, 12); }), 203);

    zd::FsmTable started;
    // A start state of 254 is accepted by create, but the first step refuses it with 203, as it
    // does for 255.
    zd::FsmCreate(started, 2, 12, 7, 254);
    EXPECT_EQ(ErrorOf([&] { zd::FsmStep(started, h, 12); }), 203);
}

TEST(FsmHistory, ElevenStepsOverwriteTheFirstRecord) {
    zd::FsmTable t;
    zd::FsmHistory h;
    zd::FsmCreate(t, 7, 11, 1, 1);
    for (int e = 1; e <= 11; ++e) zd::FsmDefine(t, e, 1, 100 + e, 1);
    // The ring holds ten records, so the eleventh step overwrites slot 0 and leaves WriteIndex at
    // 1. Each record keeps the table id passed to create, which is 7 here.
    for (int e = 1; e <= 11; ++e) zd::FsmStep(t, h, e);
    EXPECT_EQ(h.WriteIndex, 1);
    EXPECT_EQ(h.Records[0].Event, 11);
    EXPECT_EQ(h.Records[0].Action, 111);
    EXPECT_EQ(h.Records[0].Id, 7);
    EXPECT_EQ(h.Records[1].Event, 2);
    EXPECT_EQ(h.Records[9].Event, 10);
}
