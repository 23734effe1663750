// The acquisition engine's action table and its lookup guard.
#include <gtest/gtest.h>

#include "acquisition_table.h"

namespace sc = zembra::scopectl;

namespace {

struct LookupCase {
    std::int32_t state, event, driverType;
    std::int32_t action, next;
};

TEST(ActionTable, LookupGuardsAndTheDriverProductFreeRun) {
    const LookupCase cases[] = {
        {7, 0, 0, 8, 1},                                     // a state outside the table
        {-1, 0, 0, 8, 1}, {1, 10, 0, 8, 1},                  // an event outside the table
        {1, -1, 0, 8, 1}, {1, 1, 3, 1, 4},                   // auto trigger under the driver product: free run, state 4
        {1, 1, 9, 1, 4},  {1, 1, 1, 1, 4},  {1, 1, 0, 1, 6}, // simulated back end: the table's cell
        {1, 1, 10, 1, 6}, {1, 1, 21, 1, 6}, {1, 2, 3, 1, 6}, // other trigger modes are not redirected
        {2, 1, 3, 9, 4},                                     // only from idle
        {0, 9, 0, 4, 1},                                     // the only way out of state 0
        {0, 0, 0, 9, 0},  {5, 5, 0, 9, 5},                   // completion in state 5 changes nothing
        {6, 5, 0, 2, 1},                                     // in state 6 it stops
        {2, 0, 0, 9, 2},                                     // acquire again while waiting: nothing
        {3, 0, 0, 0, 2},                                     // after running without data: restart
        {2, 6, 0, 5, 6},                                     // new samples: Change
        {2, 8, 0, 7, 1},
    };
    for (const auto& c : cases) {
        const auto cell = sc::LookupAction(c.state, c.event, c.driverType);
        EXPECT_EQ(cell.action, c.action) << c.state << "/" << c.event << "/" << c.driverType;
        EXPECT_EQ(cell.next, c.next) << c.state << "/" << c.event << "/" << c.driverType;
    }
}

TEST(ActionTable, EveryStateStopsAndInitialisesToIdle) {
    for (int s = 1; s < sc::kStateCount; ++s) {
        EXPECT_EQ(sc::kActionTable[s][sc::kEventStop].action, sc::kActionStop) << s;
        EXPECT_EQ(sc::kActionTable[s][sc::kEventStop].next, sc::kStateIdle) << s;
        EXPECT_EQ(sc::kActionTable[s][sc::kEventInitialise].action, sc::kActionInitialise) << s;
        EXPECT_EQ(sc::kActionTable[s][sc::kEventInitialise].next, sc::kStateIdle) << s;
    }
}

} // namespace
