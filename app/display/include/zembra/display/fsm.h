// Table-driven state machines: a table maps each (event, state) pair to an
// action number and a next state. Generic: knows nothing of the chart. The
// table and the step history are plain records owned by their user; every
// operation reports a refused call by throwing FsmError with its number and
// leaves the table as it was. Any thread, one table per thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace zembra::display {

// Error numbers of the operations.
inline constexpr int kFsmBadEvent = 201;      // step, define: event outside 1..E
inline constexpr int kFsmNoState = 202;       // step: the current state is 0
inline constexpr int kFsmInvalidState = 203;  // step: the current state is 255 (or above S)
inline constexpr int kFsmTooLarge = 205;      // create: E x S above 32000
inline constexpr int kFsmBadEventCount = 206; // create: E outside 1..254
inline constexpr int kFsmBadStateCount = 207; // create: S outside 1..254
inline constexpr int kFsmBadStateNumber = 208;

// The action and next state of an undefined cell, and the "no valid state".
inline constexpr std::int16_t kFsmUndefined = 255;

class FsmError : public std::runtime_error {
public:
    explicit FsmError(int number);
    int Number() const { return m_number; }

private:
    int m_number;
};

struct FsmTable {
    std::int16_t Id = 0;         // the user's number for the machine (informational)
    std::int16_t EventCount = 0; // E, 1..254
    std::int16_t StateCount = 0; // S, 1..254
    std::int16_t LastEvent = 0;
    std::int16_t State = 0; // 0 none, 255 no valid state
    std::int16_t LastAction = 0;
    std::int16_t Stride = 0; // 2E
    // 2 x E x S character codes; the cell of event e in state s is the pair at
    // 1-based positions p - 1 (action) and p (next state), p = (s - 1) x 2E + 2e.
    std::string Cells;
};

struct FsmStepRecord {
    std::int16_t Id = 0;
    std::int16_t Event = 0;
    std::int16_t State = 0; // before the step
    std::int16_t Action = 0;
    std::int16_t Next = 0;
};

// The last ten steps of every machine that shares it, for inspection only.
struct FsmHistory {
    std::array<FsmStepRecord, 10> Records{};
    std::int16_t WriteIndex = 0; // 0..9
};

// Checks 206, 207, 205, 208 (start outside 0..255) in that order; then every
// cell undefined, the current state `start`, last event and action 0.
void FsmCreate(FsmTable& table, std::int16_t id, int events, int states, int start);
// 201 for an event outside 1..E, then 208 for a state outside 1..S. Action and
// next state are stored as character codes (their low byte).
void FsmDefine(FsmTable& table, int event, int state, int action, int next);
// 208 for a state below 0, or above S and not 255.
void FsmSetState(FsmTable& table, int state);
// One step: the action of the current state's cell for `event`, moving to its
// next state. 201, 202, 203 as above; a current state above S (a next state
// that was defined out of range) steps as 255 (203). The history record is
// filled and advanced only by a step that succeeds.
std::int16_t FsmStep(FsmTable& table, FsmHistory& history, int event);

} // namespace zembra::display
