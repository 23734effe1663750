// The acquisition engine's action table: seven states by ten events, each
// cell an action and the next state, and the lookup that guards it.
#pragma once

#include <cstdint>

namespace zembra::scopectl {

inline constexpr int kStateCount = 7;
inline constexpr int kEventCount = 10;

// States: 0 not initialised, 1 idle, 2 started with trigger wait (no status
// yet), 3 trigger wait running, 4 free run under the driver product (no
// status yet), 5 free run running, 6 new data flowing.
inline constexpr std::int32_t kStateIdle = 1;

// Events.
inline constexpr std::int32_t kEventAcquireNormal = 0; // acquire, normal trigger
inline constexpr std::int32_t kEventAcquireAuto = 1;   // acquire, auto trigger
inline constexpr std::int32_t kEventAcquireOther = 2;  // acquire, any other trigger mode
inline constexpr std::int32_t kEventStop = 4;          // stop command, window destroyed
inline constexpr std::int32_t kEventComplete = 5;      // record complete, service done, data lost
inline constexpr std::int32_t kEventNewSamples = 6;    // new samples
inline constexpr std::int32_t kEventRunning = 7;       // running, nothing new
inline constexpr std::int32_t kEventInitialise = 9;    // initialise command, status 0
inline constexpr std::int32_t kInitialLastEvent = 11;

// Actions.
inline constexpr std::int32_t kActionStartTriggered = 0;
inline constexpr std::int32_t kActionStartFreeRun = 1;
inline constexpr std::int32_t kActionStop = 2;
inline constexpr std::int32_t kActionNone3 = 3;
inline constexpr std::int32_t kActionInitialise = 4;
inline constexpr std::int32_t kActionChange = 5;
inline constexpr std::int32_t kActionDone = 6;
inline constexpr std::int32_t kActionNone7 = 7;
inline constexpr std::int32_t kActionInternalError = 8;
inline constexpr std::int32_t kActionNone9 = 9;
inline constexpr std::int32_t kInitialLastAction = 2;

struct ActionCell {
    std::int8_t action;
    std::int8_t next;
};

// Rows are states, columns events.
inline constexpr ActionCell kActionTable[kStateCount][kEventCount] = {
    {{9, 0}, {9, 0}, {9, 0}, {9, 0}, {9, 0}, {9, 0}, {9, 0}, {9, 0}, {9, 0}, {4, 1}},
    {{0, 2}, {1, 6}, {1, 6}, {9, 1}, {2, 1}, {2, 1}, {2, 1}, {2, 1}, {2, 1}, {4, 1}},
    {{9, 2}, {9, 4}, {9, 4}, {9, 2}, {2, 1}, {2, 1}, {5, 6}, {3, 3}, {7, 1}, {4, 1}},
    {{0, 2}, {1, 4}, {1, 4}, {0, 2}, {2, 1}, {2, 1}, {9, 6}, {9, 3}, {2, 1}, {4, 1}},
    {{9, 2}, {9, 4}, {9, 4}, {9, 4}, {2, 1}, {2, 1}, {5, 6}, {3, 5}, {7, 1}, {4, 1}},
    {{0, 2}, {1, 6}, {1, 6}, {1, 6}, {2, 1}, {9, 5}, {9, 6}, {9, 5}, {2, 1}, {4, 1}},
    {{9, 6}, {9, 6}, {9, 6}, {9, 6}, {2, 1}, {2, 1}, {5, 6}, {9, 6}, {9, 6}, {4, 1}},
};

// The cell for an event in a state: an internal error (action 8, back to
// idle) for a state or event outside the table; free run under the driver
// product (action 1, state 4) for an auto-trigger start from idle with a
// driver type 1 to 9; else the table's cell.
constexpr ActionCell LookupAction(std::int32_t state, std::int32_t event, std::int32_t driverType) {
    if (state < 0 || state >= kStateCount || event < 0 || event >= kEventCount)
        return {kActionInternalError, kStateIdle};
    if (driverType >= 1 && driverType <= 9 && state == kStateIdle && event == kEventAcquireAuto)
        return {kActionStartFreeRun, 4};
    return kActionTable[state][event];
}

} // namespace zembra::scopectl
