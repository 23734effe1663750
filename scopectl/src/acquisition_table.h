// The acquisition engine's action table: seven states by ten events, each
// cell an action and the next state, and the lookup that guards it. Every
// state, event and action has its name here, and the table is written in
// them.
#pragma once

#include <cstdint>

namespace zembra::scopectl {

inline constexpr int kStateCount = 7;
inline constexpr int kEventCount = 10;

// States.
inline constexpr std::int32_t kStateUninitialised = 0;      // only kEventInitialise leaves it; nothing leads here
inline constexpr std::int32_t kStateIdle = 1;               // no acquisition
inline constexpr std::int32_t kStateTriggerWait = 2;        // started with trigger wait, no status seen yet
inline constexpr std::int32_t kStateTriggerWaitRunning = 3; // trigger wait, the back end runs without new data
inline constexpr std::int32_t kStateFreeRunWait = 4;        // free run under the driver product, no status seen yet
inline constexpr std::int32_t kStateFreeRunRunning = 5;     // free run, the back end runs without new data
inline constexpr std::int32_t kStateDataFlowing = 6;        // new data flowing (free run, or after the first data)

// Events.
inline constexpr std::int32_t kEventAcquireNormal = 0; // acquire, normal trigger
inline constexpr std::int32_t kEventAcquireAuto = 1;   // acquire, auto trigger
inline constexpr std::int32_t kEventAcquireOther = 2;  // acquire, any other trigger mode
inline constexpr std::int32_t kEventUnraised = 3;      // raised by nothing; its column stays in the table
inline constexpr std::int32_t kEventStop = 4;          // stop command, window destroyed
inline constexpr std::int32_t kEventComplete = 5;      // record complete, service done, data lost
inline constexpr std::int32_t kEventNewSamples = 6;    // new samples
inline constexpr std::int32_t kEventRunning = 7;       // running, nothing new
inline constexpr std::int32_t kEventUnraisedLast = 8;  // raised by nothing; its column stays in the table
inline constexpr std::int32_t kEventInitialise = 9;    // initialise command, status 0
inline constexpr std::int32_t kInitialLastEvent = 11;

// Actions.
inline constexpr std::int32_t kActionStartTriggered = 0; // start with trigger wait
inline constexpr std::int32_t kActionStartFreeRun = 1;   // start free-running
inline constexpr std::int32_t kActionStop = 2;           // stop; Done unless it fired
inline constexpr std::int32_t kActionFirstRunning = 3;   // a start's first running status: nothing to do
inline constexpr std::int32_t kActionInitialise = 4;     // initialise the back end
inline constexpr std::int32_t kActionChange = 5;         // Change, then the link's advise
inline constexpr std::int32_t kActionDone = 6;           // Done (in no cell)
inline constexpr std::int32_t kActionUnraised = 7;       // in kEventUnraisedLast's column: nothing to do
inline constexpr std::int32_t kActionInternalError = 8;  // from the lookup guard
inline constexpr std::int32_t kActionNothing = 9;        // nothing to do
inline constexpr std::int32_t kInitialLastAction = kActionStop;

struct ActionCell {
    std::int8_t action;
    std::int8_t next;
};

// Rows are states, columns events, both in the order of their numbers.
inline constexpr ActionCell kActionTable[kStateCount][kEventCount] = {
    // kStateUninitialised
    {
        {kActionNothing, kStateUninitialised}, // kEventAcquireNormal
        {kActionNothing, kStateUninitialised}, // kEventAcquireAuto
        {kActionNothing, kStateUninitialised}, // kEventAcquireOther
        {kActionNothing, kStateUninitialised}, // kEventUnraised
        {kActionNothing, kStateUninitialised}, // kEventStop
        {kActionNothing, kStateUninitialised}, // kEventComplete
        {kActionNothing, kStateUninitialised}, // kEventNewSamples
        {kActionNothing, kStateUninitialised}, // kEventRunning
        {kActionNothing, kStateUninitialised}, // kEventUnraisedLast
        {kActionInitialise, kStateIdle},       // kEventInitialise
    },
    // kStateIdle
    {
        {kActionStartTriggered, kStateTriggerWait}, // kEventAcquireNormal
        {kActionStartFreeRun, kStateDataFlowing},   // kEventAcquireAuto
        {kActionStartFreeRun, kStateDataFlowing},   // kEventAcquireOther
        {kActionNothing, kStateIdle},               // kEventUnraised
        {kActionStop, kStateIdle},                  // kEventStop
        {kActionStop, kStateIdle},                  // kEventComplete
        {kActionStop, kStateIdle},                  // kEventNewSamples
        {kActionStop, kStateIdle},                  // kEventRunning
        {kActionStop, kStateIdle},                  // kEventUnraisedLast
        {kActionInitialise, kStateIdle},            // kEventInitialise
    },
    // kStateTriggerWait
    {
        {kActionNothing, kStateTriggerWait},             // kEventAcquireNormal
        {kActionNothing, kStateFreeRunWait},             // kEventAcquireAuto
        {kActionNothing, kStateFreeRunWait},             // kEventAcquireOther
        {kActionNothing, kStateTriggerWait},             // kEventUnraised
        {kActionStop, kStateIdle},                       // kEventStop
        {kActionStop, kStateIdle},                       // kEventComplete
        {kActionChange, kStateDataFlowing},              // kEventNewSamples
        {kActionFirstRunning, kStateTriggerWaitRunning}, // kEventRunning
        {kActionUnraised, kStateIdle},                   // kEventUnraisedLast
        {kActionInitialise, kStateIdle},                 // kEventInitialise
    },
    // kStateTriggerWaitRunning
    {
        {kActionStartTriggered, kStateTriggerWait}, // kEventAcquireNormal
        {kActionStartFreeRun, kStateFreeRunWait},   // kEventAcquireAuto
        {kActionStartFreeRun, kStateFreeRunWait},   // kEventAcquireOther
        {kActionStartTriggered, kStateTriggerWait}, // kEventUnraised
        {kActionStop, kStateIdle},                  // kEventStop
        {kActionStop, kStateIdle},                  // kEventComplete
        {kActionNothing, kStateDataFlowing},        // kEventNewSamples
        {kActionNothing, kStateTriggerWaitRunning}, // kEventRunning
        {kActionStop, kStateIdle},                  // kEventUnraisedLast
        {kActionInitialise, kStateIdle},            // kEventInitialise
    },
    // kStateFreeRunWait
    {
        {kActionNothing, kStateTriggerWait},         // kEventAcquireNormal
        {kActionNothing, kStateFreeRunWait},         // kEventAcquireAuto
        {kActionNothing, kStateFreeRunWait},         // kEventAcquireOther
        {kActionNothing, kStateFreeRunWait},         // kEventUnraised
        {kActionStop, kStateIdle},                   // kEventStop
        {kActionStop, kStateIdle},                   // kEventComplete
        {kActionChange, kStateDataFlowing},          // kEventNewSamples
        {kActionFirstRunning, kStateFreeRunRunning}, // kEventRunning
        {kActionUnraised, kStateIdle},               // kEventUnraisedLast
        {kActionInitialise, kStateIdle},             // kEventInitialise
    },
    // kStateFreeRunRunning
    {
        {kActionStartTriggered, kStateTriggerWait}, // kEventAcquireNormal
        {kActionStartFreeRun, kStateDataFlowing},   // kEventAcquireAuto
        {kActionStartFreeRun, kStateDataFlowing},   // kEventAcquireOther
        {kActionStartFreeRun, kStateDataFlowing},   // kEventUnraised
        {kActionStop, kStateIdle},                  // kEventStop
        {kActionNothing, kStateFreeRunRunning},     // kEventComplete
        {kActionNothing, kStateDataFlowing},        // kEventNewSamples
        {kActionNothing, kStateFreeRunRunning},     // kEventRunning
        {kActionStop, kStateIdle},                  // kEventUnraisedLast
        {kActionInitialise, kStateIdle},            // kEventInitialise
    },
    // kStateDataFlowing
    {
        {kActionNothing, kStateDataFlowing}, // kEventAcquireNormal
        {kActionNothing, kStateDataFlowing}, // kEventAcquireAuto
        {kActionNothing, kStateDataFlowing}, // kEventAcquireOther
        {kActionNothing, kStateDataFlowing}, // kEventUnraised
        {kActionStop, kStateIdle},           // kEventStop
        {kActionStop, kStateIdle},           // kEventComplete
        {kActionChange, kStateDataFlowing},  // kEventNewSamples
        {kActionNothing, kStateDataFlowing}, // kEventRunning
        {kActionNothing, kStateDataFlowing}, // kEventUnraisedLast
        {kActionInitialise, kStateIdle},     // kEventInitialise
    },
};

// The cell for an event in a state: an internal error (back to idle) for a
// state or event outside the table; free run under the driver product for
// an auto-trigger start from idle with a driver type 1 to 9; else the
// table's cell.
constexpr ActionCell LookupAction(std::int32_t state, std::int32_t event, std::int32_t driverType) {
    if (state < 0 || state >= kStateCount || event < 0 || event >= kEventCount)
        return {kActionInternalError, kStateIdle};
    if (driverType >= 1 && driverType <= 9 && state == kStateIdle && event == kEventAcquireAuto)
        return {kActionStartFreeRun, kStateFreeRunWait};
    return kActionTable[state][event];
}

} // namespace zembra::scopectl
