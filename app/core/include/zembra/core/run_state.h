// The run state and run mode of the program, their display on the main
// window, and the workers of the scope-hardware control's Done and Change
// events, which fetch channels 1 and 2 into the waveform store and plot
// them. Window thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zembra::core {

// RunState::gRunState values.
constexpr std::int16_t kRunStopped = 0;
constexpr std::int16_t kRunRunning = 1;
constexpr std::int16_t kRunWaitingTrigger = 2;
constexpr std::int16_t kRunAcquiring = 3; // shown, set by no operation
constexpr std::int16_t kRunError = 4;     // shown, set by no operation
constexpr std::int16_t kRunPrinting = 5;
constexpr std::int16_t kRunStopping = 6; // stopping after the current sweep

// RunState::gRunMode values (3 is not used).
constexpr std::int16_t kModeIdle = 0;
constexpr std::int16_t kModeSingle = 1;
constexpr std::int16_t kModeContinuous = 2;
constexpr std::int16_t kModeStopAfterSweep = 4;

// The most samples of one channel a fetch from the control stores; the rest
// of a longer record is dropped.
constexpr std::size_t kAcquisitionBufferSize = 16001;

// What the acquisition is doing and the mode it was started in, and the
// two of them kept while printing. The program's one is Instrument::Run.
struct RunState {
    std::int16_t gRunState = kRunStopped;
    std::int16_t gRunMode = kModeIdle;
    std::int16_t SavedRunMode = kModeIdle; // kept across printing
    std::int16_t SavedRunState = kRunStopped;
};

class Instrument;

// Shows the instrument's gRunState on the status label and the Run/Stop
// button of its window port.
void ShowRunState(Instrument& instrument);
// The Done worker.
void ProcessAcquiredData(Instrument& instrument);
// The Change worker.
void ProcessDataChange(Instrument& instrument);
void SuspendForPrinting(Instrument& instrument);
void ResumeAfterPrinting(Instrument& instrument);

} // namespace zembra::core
