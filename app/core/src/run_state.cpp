// Run state and run mode: their display, the Done and Change workers that
// fetch channels 1 and 2 into the waveform store, and the pause around
// printing.
#include "zembra/core/run_state.h"

#include <algorithm>
#include <cstring>

#include "zembra/core/acquisition.h"
#include "zembra/core/core_hooks.h"
#include "zembra/core/settings.h"
#include "zembra/core/waveform_store.h"

namespace zembra::core {

std::int16_t gRunState = kRunStopped;
std::int16_t gRunMode = kModeIdle;
std::int16_t SavedRunMode = kModeIdle;
std::int16_t SavedRunState = kRunStopped;
std::array<float, kAcquisitionBufferSize> AcquisitionBuffer{};

namespace {

constexpr const char* kRunCaption = "&Run";
constexpr const char* kStopCaption = "S&top";

// The display channels (1, 2) that are enabled, as a sum: 0 none, 1, 2, 3 both.
int EnabledSet() {
    return (gSettings.Channel[1].Enabled != 0 ? 1 : 0) + (gSettings.Channel[2].Enabled != 0 ? 2 : 0);
}

// Fetches display channel n into its waveform slot; the control's result.
// The descriptor keeps what the last delivering fetch wrote.
std::int32_t FetchChannel(int n, WaveVector& wave) {
    const std::int32_t p = GetChannelWave(ScopeControl(), wave, static_cast<std::int16_t>(n - 1));
    if (p < 1) return p;
    // A descriptor without samples behind it stores nothing.
    const std::int32_t count =
        wave.pData ? std::clamp<std::int32_t>(wave.nPoints, 0, static_cast<std::int32_t>(kAcquisitionBufferSize)) : 0;
    if (count > 0) std::memmove(AcquisitionBuffer.data(), wave.pData, static_cast<std::size_t>(count) * 4);
    StoreChannelData(static_cast<std::int16_t>(n), std::span<const float>(AcquisitionBuffer.data(), AcquisitionBuffer.size()),
                     count, wave.startT, wave.deltaT, wave.incr, wave.nBits);
    return p;
}

void Plot(int n) { Display().PlotWaveform(static_cast<std::int16_t>(n - 1), false, false); }

void MarkSignalToSave() {
    if (Window().SaveButtonColour() != kColourBlack) Window().SetSaveButtonColour(kColourBlack);
}

// The fetches and plots of both workers; the result of the last fetch.
// `endOnEmpty`: with one enabled channel, a fetch that delivers nothing
// ends the worker (Done) rather than only skipping the plot (Change).
std::int32_t FetchAndPlot(int set, WaveVector& wave, bool endOnEmpty, bool& ended) {
    ended = false;
    std::int32_t p = 0;
    switch (set) {
    case 1:
    case 2: {
        const int n = set;
        p = FetchChannel(n, wave);
        if (p < 1) {
            ended = endOnEmpty;
            return p;
        }
        Plot(n);
        return p;
    }
    case 3: {
        const bool xy = gSettings.Timebase.XYMode != 0;
        p = FetchChannel(1, wave);
        if (p >= 1 && !xy) Plot(1);
        p = FetchChannel(2, wave);
        if (p >= 1 && !xy) Plot(2);
        if (xy) Display().PlotXYChannels(0, 1, false);
        return p;
    }
    default: return 0;
    }
}

} // namespace

void ShowRunState() {
    WindowHooks& w = Window();
    w.EnableHardwareMenus(true);
    switch (gRunState) {
    case kRunStopped:
        w.SetStatusColour(kColourRed);
        w.SetStatusText("Stopped");
        w.SetRunStopCaption(kRunCaption);
        break;
    case kRunRunning:
    case kRunWaitingTrigger:
    case kRunAcquiring:
    case kRunStopping: {
        const bool green = gRunState == kRunRunning || gRunState == kRunAcquiring;
        w.SetStatusColour(green ? kColourGreen : kColourRed);
        w.EnableHardwareMenus(false);
        const char* text = gRunState == kRunRunning        ? "Running"
                           : gRunState == kRunWaitingTrigger ? "Waiting trig"
                           : gRunState == kRunAcquiring      ? "Acquiring"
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
    default: break;
    }
}

void ProcessAcquiredData() {
    switch (gRunMode) {
    case kModeSingle:
        DsoStop();
        gRunMode = kModeIdle;
        gRunState = kRunStopped;
        break;
    case kModeContinuous: gRunState = kRunRunning; break;
    case kModeStopAfterSweep:
        // The control has ended the sweep already: no stop is sent.
        gRunMode = kModeIdle;
        gRunState = kRunStopped;
        break;
    default: break;
    }
    ShowRunState();
    MarkSignalToSave();
    WaveVector wave{};
    bool ended = false;
    FetchAndPlot(EnabledSet(), wave, true, ended);
}

void ProcessDataChange() {
    MarkSignalToSave();
    const int set = EnabledSet();
    if (set == 0) return;
    WaveVector wave{};
    bool ended = false;
    const std::int32_t p = FetchAndPlot(set, wave, false, ended);
    const std::int32_t m = wave.nMaxPoints;
    const float i = wave.deltaT;
    switch (gRunMode) {
    case kModeSingle:
        if (p >= m - 2) {
            gRunMode = kModeIdle;
            DsoStop();
            gRunState = kRunStopped;
        } else if (p > 0) {
            gRunState = kRunRunning;
        }
        break;
    case kModeContinuous:
        gRunState = ((p != 0 && p < m) || i <= 0.002F) ? kRunRunning : kRunWaitingTrigger;
        break;
    case kModeStopAfterSweep:
        if (p >= m) {
            DsoStop();
            gRunMode = kModeIdle;
            gRunState = kRunStopped;
        }
        break;
    default: break;
    }
    ShowRunState();
}

void SuspendForPrinting() {
    SavedRunMode = gRunMode;
    SavedRunState = gRunState;
    gRunMode = kModeIdle;
    gRunState = kRunPrinting;
    DsoStop();
    ShowRunState();
}

void ResumeAfterPrinting() {
    if (SavedRunState != kRunStopped) {
        DsoApplySettings();
        if (DsoStart()) {
            gRunMode = SavedRunMode;
            gRunState = SavedRunState;
        } else {
            gRunMode = kModeIdle;
            gRunState = kRunStopped;
        }
    } else {
        gRunMode = SavedRunMode;
        gRunState = kRunStopped;
    }
    ShowRunState();
}

} // namespace zembra::core
