// Run state and run mode: their display, the Done and Change workers that
// fetch channels 1 and 2 into the waveform store, and the pause around
// printing.
#include "zembra/core/run_state.h"

#include <algorithm>

#include "zembra/core/acquisition.h"
#include "zembra/core/core_hooks.h"
#include "zembra/core/instrument.h"
#include "zembra/core/settings.h"
#include "zembra/core/waveform_store.h"

namespace zembra::core {

namespace {

constexpr const char* kRunCaption = "&Run";
constexpr const char* kStopCaption = "S&top";

// The display channels (1, 2) that are enabled, as a sum: 0 none, 1, 2, 3 both.
int EnabledSet(const ScopeSettings& settings) {
    return (settings.Channel[1].Enabled != 0 ? 1 : 0) + (settings.Channel[2].Enabled != 0 ? 2 : 0);
}

// Fetches display channel n into its waveform slot straight from the
// control's buffer (the store's copy is the only one); the control's result.
// The view keeps what the last delivering fetch wrote.
std::int32_t FetchChannel(Instrument& inst, int n, WaveSpan& wave) {
    const std::int32_t p = FetchChannelWave(inst.ScopeControl(), wave, static_cast<std::int16_t>(n - 1));
    if (p < 1) return p;
    // A view without samples behind it stores nothing.
    const std::int32_t count =
        wave.data ? std::clamp<std::int32_t>(wave.count, 0, static_cast<std::int32_t>(kAcquisitionBufferSize)) : 0;
    inst.Waveforms.StoreChannelData(static_cast<std::int16_t>(n),
                                    std::span<const float>(wave.data, static_cast<std::size_t>(count)), count,
                                    wave.startT, wave.deltaT, wave.incr, wave.nBits);
    return p;
}

void Plot(Instrument& inst, int n) { inst.Display().PlotWaveform(static_cast<std::int16_t>(n - 1), false, false); }

void MarkSignalToSave(Instrument& inst) {
    if (inst.Window().SaveButtonColour() != kColourBlack) inst.Window().SetSaveButtonColour(kColourBlack);
}

// The fetches and plots of both workers; the result of the last fetch.
// `endOnEmpty`: with one enabled channel, a fetch that delivers nothing
// ends the worker (Done) rather than only skipping the plot (Change).
std::int32_t FetchAndPlot(Instrument& inst, int set, WaveSpan& wave, bool endOnEmpty, bool& ended) {
    ended = false;
    std::int32_t p = 0;
    switch (set) {
    case 1:
    case 2: {
        const int n = set;
        p = FetchChannel(inst, n, wave);
        if (p < 1) {
            ended = endOnEmpty;
            return p;
        }
        Plot(inst, n);
        return p;
    }
    case 3: {
        const bool xy = inst.gSettings.Timebase.XYMode != 0;
        p = FetchChannel(inst, 1, wave);
        if (p >= 1 && !xy) Plot(inst, 1);
        p = FetchChannel(inst, 2, wave);
        if (p >= 1 && !xy) Plot(inst, 2);
        if (xy) inst.Display().PlotXYChannels(0, 1, false);
        return p;
    }
    default:
        return 0;
    }
}

} // namespace

void ShowRunState(Instrument& inst) {
    WindowHooks& w = inst.Window();
    w.EnableHardwareMenus(true);
    switch (inst.Run.gRunState) {
    case kRunStopped:
        w.SetStatusColour(kColourRed);
        w.SetStatusText("Stopped");
        w.SetRunStopCaption(kRunCaption);
        break;
    case kRunRunning:
    case kRunWaitingTrigger:
    case kRunAcquiring:
    case kRunStopping: {
        const bool green = inst.Run.gRunState == kRunRunning || inst.Run.gRunState == kRunAcquiring;
        w.SetStatusColour(green ? kColourGreen : kColourRed);
        w.EnableHardwareMenus(false);
        const char* text = inst.Run.gRunState == kRunRunning          ? "Running"
                           : inst.Run.gRunState == kRunWaitingTrigger ? "Waiting trig"
                           : inst.Run.gRunState == kRunAcquiring      ? "Acquiring"
                                                                      : "Stopping";
        w.SetStatusText(text);
        w.SetRunStopCaption(kStopCaption);
        break;
    }
    case kRunError:
        w.SetStatusText("Error");
        w.SetStatusColour(kColourRed);
        break;
    case kRunPrinting:
        w.EnableHardwareMenus(false);
        w.SetStatusText("Printing");
        w.SetStatusColour(kColourRed);
        break;
    default:
        break;
    }
}

void ProcessAcquiredData(Instrument& inst) {
    switch (inst.Run.gRunMode) {
    case kModeSingle:
        DsoStop(inst);
        inst.Run.gRunMode = kModeIdle;
        inst.Run.gRunState = kRunStopped;
        break;
    case kModeContinuous:
        inst.Run.gRunState = kRunRunning;
        break;
    case kModeStopAfterSweep:
        // The control has ended the sweep already: no stop is sent.
        inst.Run.gRunMode = kModeIdle;
        inst.Run.gRunState = kRunStopped;
        break;
    default:
        break;
    }
    ShowRunState(inst);
    MarkSignalToSave(inst);
    WaveSpan wave{};
    bool ended = false;
    FetchAndPlot(inst, EnabledSet(inst.gSettings), wave, true, ended);
}

void ProcessDataChange(Instrument& inst) {
    MarkSignalToSave(inst);
    const int set = EnabledSet(inst.gSettings);
    if (set == 0) return;
    WaveSpan wave{};
    bool ended = false;
    const std::int32_t p = FetchAndPlot(inst, set, wave, false, ended);
    const std::int32_t m = wave.capacity;
    const float i = wave.deltaT;
    switch (inst.Run.gRunMode) {
    case kModeSingle:
        if (p >= m - 2) {
            inst.Run.gRunMode = kModeIdle;
            DsoStop(inst);
            inst.Run.gRunState = kRunStopped;
        } else if (p > 0) {
            inst.Run.gRunState = kRunRunning;
        }
        break;
    case kModeContinuous:
        inst.Run.gRunState = ((p != 0 && p < m) || i <= 0.002F) ? kRunRunning : kRunWaitingTrigger;
        break;
    case kModeStopAfterSweep:
        if (p >= m) {
            DsoStop(inst);
            inst.Run.gRunMode = kModeIdle;
            inst.Run.gRunState = kRunStopped;
        }
        break;
    default:
        break;
    }
    ShowRunState(inst);
}

void SuspendForPrinting(Instrument& inst) {
    inst.Run.SavedRunMode = inst.Run.gRunMode;
    inst.Run.SavedRunState = inst.Run.gRunState;
    inst.Run.gRunMode = kModeIdle;
    inst.Run.gRunState = kRunPrinting;
    DsoStop(inst);
    ShowRunState(inst);
}

void ResumeAfterPrinting(Instrument& inst) {
    if (inst.Run.SavedRunState != kRunStopped) {
        DsoApplySettings(inst);
        if (DsoStart(inst)) {
            inst.Run.gRunMode = inst.Run.SavedRunMode;
            inst.Run.gRunState = inst.Run.SavedRunState;
        } else {
            inst.Run.gRunMode = kModeIdle;
            inst.Run.gRunState = kRunStopped;
        }
    } else {
        inst.Run.gRunMode = inst.Run.SavedRunMode;
        inst.Run.gRunState = kRunStopped;
    }
    ShowRunState(inst);
}

} // namespace zembra::core
