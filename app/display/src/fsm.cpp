// Table-driven state machines: create, define, set state and step.
#include "zembra/display/fsm.h"

#include <string>

namespace zembra::display {

// The message carries the error number, for example "state machine error 3", and the number is
// also kept in m_number for callers.
FsmError::FsmError(int number) : std::runtime_error("state machine error " + std::to_string(number)), m_number(number) {}

namespace {

// Event and state counts run from 1 to 254. Every code is stored in one byte, so the values fit in
// a cell.
constexpr int kMaxCount = 254;
// This caps events times states. For example, 254 events with 126 states gives 32004 cells, which
// is refused.
constexpr int kMaxCells = 32000;

// Only the low byte is kept, so a value above 255 wraps; 256 becomes 0.
char Code(int value) { return static_cast<char>(static_cast<unsigned char>(value & 0xFF)); }
// The byte is read as unsigned, so a stored 200 returns as 200, not as a negative number.
std::int16_t CodeAt(const std::string& cells, std::size_t index) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(cells[index]));
}

} // namespace

// Cells form one row per state, Stride = 2*events bytes long, holding an (action, next) byte pair
// per event. Every pair starts as the code of kFsmUndefined, and the checks run before any field
// of table is touched.
void FsmCreate(FsmTable& table, std::int16_t id, int events, int states, int start) {
    if (events < 1 || events > kMaxCount) throw FsmError(kFsmBadEventCount);
    if (states < 1 || states > kMaxCount) throw FsmError(kFsmBadStateCount);
    if (events * states > kMaxCells) throw FsmError(kFsmTooLarge);
    if (start < 0 || start > 255) throw FsmError(kFsmBadStateNumber);
    table.Id = id;
    table.EventCount = static_cast<std::int16_t>(events);
    table.StateCount = static_cast<std::int16_t>(states);
    table.LastEvent = 0;
    table.LastAction = 0;
    table.State = static_cast<std::int16_t>(start);
    table.Stride = static_cast<std::int16_t>(2 * events);
    table.Cells.assign(static_cast<std::size_t>(2 * events * states), Code(kFsmUndefined));
}

void FsmDefine(FsmTable& table, int event, int state, int action, int next) {
    if (event < 1 || event > table.EventCount) throw FsmError(kFsmBadEvent);
    if (state < 1 || state > table.StateCount) throw FsmError(kFsmBadStateNumber);
    // State and event are 1-based. With 3 events (Stride 6), state 2 and event 3 give p = 6 + 6 =
    // 12, so the action goes to byte 10 and the next state to byte 11, the last pair of the second
    // row.
    const std::size_t p = static_cast<std::size_t>((state - 1) * table.Stride + 2 * event); // 1-based
    table.Cells[p - 2] = Code(action);
    table.Cells[p - 1] = Code(next);
}

void FsmSetState(FsmTable& table, int state) {
    // State 0 and kFsmUndefined are both accepted here, even though FsmStep later refuses them.
    if (state < 0 || (state > table.StateCount && state != kFsmUndefined)) throw FsmError(kFsmBadStateNumber);
    table.State = static_cast<std::int16_t>(state);
}

std::int16_t FsmStep(FsmTable& table, FsmHistory& history, int event) {
    // History is a ring of 10 records. The slot is filled before the checks, so a step that throws
    // leaves id, state and event in it. Its Action and Next keep older values and WriteIndex does
    // not advance, so the next step reuses that slot.
    FsmStepRecord& record = history.Records[static_cast<std::size_t>(history.WriteIndex % 10)];
    record.Id = table.Id;
    record.State = table.State;
    record.Event = static_cast<std::int16_t>(event);
    if (event < 1 || event > table.EventCount) throw FsmError(kFsmBadEvent);
    if (table.State == 0) throw FsmError(kFsmNoState);
    // A state above S (a cell or start defined out of range) has no row: it
    // is no valid state, like 255.
    if (table.State == kFsmUndefined || table.State > table.StateCount || table.State < 0) {
        throw FsmError(kFsmInvalidState);
    }
    table.LastEvent = static_cast<std::int16_t>(event);
    // This uses the same 1-based pair address as FsmDefine, now taken from the current state.
    const std::size_t p = static_cast<std::size_t>((table.State - 1) * table.Stride + 2 * event);
    const std::int16_t action = CodeAt(table.Cells, p - 2);
    // The state moves to the cell's next byte whatever the action is. The action itself is
    // returned for the caller to carry out.
    table.State = CodeAt(table.Cells, p - 1);
    table.LastAction = action;
    record.Action = action;
    record.Next = table.State;
    // WriteIndex wraps from 9 back to 0.
    history.WriteIndex = static_cast<std::int16_t>((history.WriteIndex + 1) % 10);
    return action;
}

} // namespace zembra::display
