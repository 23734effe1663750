// The acquisition control: back-end selection and loading, hardware
// initialisation, the settings push in the control's fixed order, start and
// stop, trigger level and delay entry, and the control's tables.
#include "zembra/core/acquisition.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "zembra/core/core_hooks.h"
#include "zembra/core/hardware_config.h"
#include "zembra/core/instrument.h"
#include "zembra/core/run_state.h"
#include "zembra/core/settings.h"
#include "zembra/platform/automation_error.h"
#include "zembra/platform/runtime.h"
#include "zembra/scopectl/wave_source.h"

namespace zembra::core {

namespace {

namespace zp = zembra::platform;
using zp::Variant;

// The Run/Stop button shows this caption while stopped, so StopIfRunning treats a button reading
// it as already stopped, and the stop paths put it back.
constexpr const char* kRunCaption = "&Run";
constexpr std::int16_t kUnsetControlError = zp::kErrObjectNotSet;
// A start failure that carries this runtime error number returns false without a message box.
constexpr int kSilentStartError = 65535;

// Gives the text for a message box. An automation error with an empty description falls back to
// the standard text for its number, and any other exception gives what().
std::string DescriptionOf(const std::exception& e) {
    if (const auto* a = dynamic_cast<const zp::AutomationError*>(&e)) {
        if (!a->description().empty()) return a->description();
        return zp::StandardErrorText(a->number());
    }
    return e.what();
}

// Only runtime errors carry a number; every other exception gives -1, which never equals
// kSilentStartError, so StartAcquisition always shows it.
int NumberOf(const std::exception& e) {
    if (const auto* r = dynamic_cast<const zp::runtime::RuntimeError*>(&e)) return r->number();
    return -1;
}

// Shows the stopped state before a load or an initialisation.
void StopIfRunning(Instrument& inst) {
    // A caption that already reads kRunCaption means stopped, and nothing is sent. Otherwise the
    // caption and run fields are set before the stop command, so the shown state is stopped even
    // when the command fails, because StopAcquisition swallows the error.
    if (inst.Window().RunStopCaption() == kRunCaption) return;
    inst.Window().SetRunStopCaption(kRunCaption);
    inst.Run.gRunState = kRunStopped;
    inst.Run.gRunMode = kModeIdle;
    DsoStop(inst);
}

// Gain codes are below 256, so marking one with bit 15 never overflows.
std::int16_t Sensitivity(Instrument& inst, const ChannelSettings& c) {
    // A user gain code is looked up in UserGainCodes when it is a valid index there and is sent
    // unchanged otherwise, then offset by 32768. Example: GainCode 3 with table {5, 6, 7, 40}
    // sends 40 - 32768 = -32728.
    if (inst.gHwConfig.DriverType != kDriverTypeSimulated && c.UserGainOn != 0) {
        const auto& codes = inst.UserGainCodes;
        const bool listed = c.GainCode >= 0 && static_cast<std::size_t>(c.GainCode) < codes.size();
        return static_cast<std::int16_t>((listed ? codes[static_cast<std::size_t>(c.GainCode)] : c.GainCode) - 32768);
    }
    return c.VdivIndex;
}

// Runs f; on any error runs it again with the repaired value.
template <class Set>
void SetOrRepair(Set set, float& field) {
    try {
        set(field);
    } catch (const std::exception&) {
        // The stored setting is zeroed as well, so settings and hardware agree. An error from the
        // retry is not caught and reaches the caller.
        field = 0.0F;
        set(0.0F);
    }
}

} // namespace

// The kind is stored before anything is sent, so DriverType changes even when a Put throws
// part-way. The configuration goes to the control in this order, ending with DriverType.
void SelectBackEnd(Instrument& inst, std::int16_t kind) {
    HardwareConfig& hw = inst.gHwConfig;
    hw.DriverType = kind;
    const auto& scope = inst.ScopeControl();
    scope.Put(scopeid::CfgFileName, hw.ConfigFile);
    scope.Put(scopeid::NumExp, hw.NumEXP); // passed as it stands: a text, or empty
    scope.Put(scopeid::BoardType, hw.BoardType);
    scope.Put(scopeid::BaseAddr, hw.BaseAddress);
    scope.Put(scopeid::Device, hw.Device);
    scope.Put(scopeid::DriverType, kind);
    // Nothing else of the program sets the control's poll period: the
    // simulated instrument is polled every 20 ms (50 records a second).
    if (kind == kDriverTypeSimulated) scope.Put(scopeid::PollingInterval, kSimulatedPollingIntervalMs);
    // Set for every kind, including kinds the switch does not name.
    hw.InstrumentName = "Zembra";
    const char* name = nullptr;
    switch (kind) {
    case 0:
        name = "ZMBHDEMO32";
        break;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        // The driver product: the hardware configuration stores the position
        // of the chosen driver in its list (1..9) as the kind.
        name = "ZKAVONET";
        break;
    case 21:
        name = "ZMBHTALA";
        break;
    case 22:
        name = "ZMBHKELO";
        break;
    case 23:
        name = "ZMBHPIRN";
        break;
    case 24:
        name = "ZMBHSODE";
        break;
    case 25:
        name = "ZMBHMUTA";
        break;
    // An unlisted kind leaves DriverName as it was and skips SelectPostTrigger.
    default:
        break;
    }
    if (name) {
        hw.DriverName = name;
        inst.Window().SelectPostTrigger();
    }
}

// Replaces the table that Sensitivity indexes by GainCode. With an empty table every user gain
// code passes through unchanged.
void SetUserGainCodes(Instrument& inst, std::span<const std::int16_t> codes) {
    inst.UserGainCodes.assign(codes.begin(), codes.end());
}

bool LoadDriver(Instrument& inst) {
    // The display is stopped and the back end is selected again from the stored DriverType before
    // the load command.
    StopIfRunning(inst);
    ShowRunState(inst);
    SelectBackEnd(inst, inst.gHwConfig.DriverType);
    // Set before the load command and cleared if the load fails, so InitialiseHardware refuses
    // after a failed load.
    inst.gHwConfig.DriverLoaded = true;
    try {
        inst.ScopeControl().Put(scopeid::Action, act_LoadDLL);
    } catch (const std::exception& e) {
        inst.gHwConfig.DriverLoaded = false;
        inst.Window().MessageBox(DescriptionOf(e), "Failed to Load DLL", MessageIcon::Error);
        return false;
    }
    return true;
}

bool InitialiseHardware(Instrument& inst) {
    // Without a successful LoadDriver the init command is never sent.
    if (!inst.gHwConfig.DriverLoaded) {
        inst.Window().MessageBox("Kavonet DLLs Not found!", "Hardware Configuration", MessageIcon::Error);
        return false;
    }
    try {
        inst.ScopeControl().Put(scopeid::Action, act_Init);
    } catch (const std::exception&) {
        inst.Window().MessageBox("Initialization failed. Check hardware settings please", "Failed To Initialize",
                                 MessageIcon::Error);
        return false;
    }
    return true;
}

bool ReinitialiseHardware(Instrument& inst) {
    // The time-division list, timebase and display spans are refreshed whatever InitialiseHardware
    // returns; its result is only passed on.
    SelectBackEnd(inst, inst.gHwConfig.DriverType);
    StopIfRunning(inst);
    ShowRunState(inst);
    const bool result = InitialiseHardware(inst);
    inst.Window().FillTimeDivList();
    inst.ScopeControl().Put(scopeid::Timebase, inst.gSettings.Timebase.TimeDivIndex);
    inst.Window().UpdateTimeWindows();
    inst.Display().SetTraceTimeOffsets(true, true);
    inst.Display().SetTimeWindowSpan(true, true);
    inst.Display().SetTraceTimeOffsets(false, true);
    inst.Display().SetTimeWindowSpan(false, false);
    return result;
}

// Pushes the whole setup. A Put error before the trigger values propagates and leaves the hardware
// partly set. Whenever it completes it returns 0.
std::int16_t ApplySettingsToHardware(Instrument& inst) {
    const auto& scope = inst.ScopeControl();
    ScopeSettings& s = inst.gSettings;
    scope.Put(scopeid::Emulate, false);
    scope.Put(scopeid::ChnNum, std::int16_t{2});
    // Settings come from s.Channel[1] and [2], and the control gets them as channels 0 and 1.
    // ChnThis is sent before each channel's other properties.
    for (int n = 1; n <= 2; ++n) {
        const ChannelSettings& c = s.Channel[n];
        scope.Put(scopeid::ChnThis, static_cast<std::int16_t>(n - 1));
        scope.Put(scopeid::ChnEnabled, static_cast<std::int16_t>(c.Enabled != 0 ? 1 : 0));
        scope.Put(scopeid::ChnPhyMapping, c.PhysicalChannel);
        scope.Put(scopeid::ChnSensitivity, Sensitivity(inst, c));
        scope.Put(scopeid::ChnCoupling, c.Coupling);
    }
    const TimebaseSettings& tb = s.Timebase;
    scope.Put(scopeid::Timebase, tb.TimeDivIndex);
    // Without a user timebase only the division index sets the rate: one sample per channel, with
    // zero period and zero sweep time.
    if (tb.UserTb != kTrue) {
        scope.Put(scopeid::SamplesPerChn, std::int16_t{1});
        scope.Put(scopeid::SamplePeriod, 0.0);
        scope.Put(scopeid::SweepTime, 0.0);
    } else {
        if (tb.AutoRate != 0)
            scope.Put(scopeid::SamplePeriod, 0.0);
        else
            scope.Put(scopeid::SamplePeriod, tb.SamplePeriod);
        // The sample count and the sweep time are sent as a pair. AutoSample overrides UseNumber,
        // and whichever of the two is not in use is sent as zero.
        if (tb.AutoSample != 0) {
            scope.Put(scopeid::SweepTime, std::int16_t{0});
            scope.Put(scopeid::SamplesPerChn, std::int16_t{1});
        } else if (tb.UseNumber != 0) {
            scope.Put(scopeid::SamplesPerChn, tb.SamplesPerChn);
            scope.Put(scopeid::SweepTime, std::int16_t{0});
        } else {
            scope.Put(scopeid::SamplesPerChn, std::int16_t{0});
            scope.Put(scopeid::SweepTime, tb.SweepTime);
        }
    }
    TriggerSettings& tr = s.Trigger;
    scope.Put(scopeid::TriggerMode, tr.Mode);
    scope.Put(scopeid::TriggerType, tr.Type);
    scope.Put(scopeid::TriggerChannel, tr.Channel);
    scope.Put(scopeid::TriggerMethod, tr.Method);
    // A rejected trigger value is zeroed in the settings and sent again as 0.
    SetOrRepair([&](float v) { scope.Put(scopeid::TriggerDelay, v); }, tr.Delay);
    SetOrRepair([&](float v) { scope.Put(scopeid::TriggerLevelHi, v); }, tr.Upper);
    SetOrRepair([&](float v) { scope.Put(scopeid::TriggerLevelLo, v); }, tr.Lower);
    return 0;
}

// Pushes only the timebase. Unlike ApplySettingsToHardware, it sends the division index only when
// the user timebase is off or AutoRate is on.
void ApplyUserTimebase(Instrument& inst) {
    const auto& scope = inst.ScopeControl();
    const TimebaseSettings& tb = inst.gSettings.Timebase;
    if (tb.UserTb != kTrue) {
        scope.Put(scopeid::SamplesPerChn, std::int16_t{1});
        scope.Put(scopeid::Timebase, tb.TimeDivIndex);
        scope.Put(scopeid::SamplePeriod, 0.0);
        scope.Put(scopeid::SweepTime, 0.0);
        return;
    }
    if (tb.AutoRate != 0) {
        scope.Put(scopeid::Timebase, tb.TimeDivIndex);
        scope.Put(scopeid::SamplePeriod, 0.0);
    } else {
        scope.Put(scopeid::SamplePeriod, tb.SamplePeriod);
    }
    if (tb.AutoSample != 0) {
        scope.Put(scopeid::SamplesPerChn, std::int16_t{1});
        scope.Put(scopeid::SweepTime, std::int16_t{0});
    } else if (tb.UseNumber != 0) {
        scope.Put(scopeid::SamplesPerChn, tb.SamplesPerChn);
        scope.Put(scopeid::SweepTime, std::int16_t{0});
    } else {
        scope.Put(scopeid::SamplesPerChn, std::int16_t{0});
        scope.Put(scopeid::SweepTime, tb.SweepTime);
    }
}

void ReapplySettings(Instrument& inst) {
    // The first push's error is ignored. The second push happens only while a single or continuous
    // run is active, and its outcome decides the run state.
    try {
        ApplySettingsToHardware(inst);
    } catch (const std::exception&) {
        // The second push below reports a lasting rejection.
    }
    if (inst.Run.gRunMode != kModeSingle && inst.Run.gRunMode != kModeContinuous) return;
    bool failed = false;
    try {
        ApplySettingsToHardware(inst);
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed) {
        // Every step runs even when one of them fails.
        try {
            inst.ScopeControl().Put(scopeid::Action, act_Stop);
        } catch (const std::exception&) {}
        try {
            inst.Window().SetRunStopCaption(kRunCaption);
        } catch (const std::exception&) {}
        // The state becomes stopped and idle even when the stop command or the caption update
        // failed.
        inst.Run.gRunState = kRunStopped;
        inst.Run.gRunMode = kModeIdle;
        try {
            ShowRunState(inst);
        } catch (const std::exception&) {}
        return;
    }
    // A push accepted while running leaves the run waiting for a trigger.
    inst.Run.gRunState = kRunWaitingTrigger;
    ShowRunState(inst);
}

bool StartAcquisition(Instrument& inst) {
    try {
        inst.ScopeControl().Put(scopeid::Action, act_Acquire);
    } catch (const std::exception& e) {
        if (NumberOf(e) != kSilentStartError) {
            inst.Window().MessageBox(DescriptionOf(e), "Failed to start acquisition", MessageIcon::Error);
        }
        return false;
    }
    return true;
}

void StopAcquisition(Instrument& inst) {
    try {
        inst.ScopeControl().Put(scopeid::Action, act_Stop);
    } catch (const std::exception&) {
        // A stop that fails leaves nothing to undo.
    }
}

// Parses the text and clamps it to the control's minimum, then its maximum. For a two-level
// trigger type it also keeps Upper at or above Lower. Each clamp beeps. lower == 0 edits Upper;
// any other value edits Lower. Example: with range -5..5, Lower 2 and a two-level type, entering 7
// for Upper stores 5 and entering 1 stores 2. Text that does not parse returns false and changes
// nothing.
bool EnterTriggerLevel(Instrument& inst, std::string_view text, std::int16_t lower) {
    bool result = false;
    double parsed = 0;
    if (zp::runtime::TryParseNumber(text, parsed)) {
        float value = zp::runtime::CSng(parsed);
        const float minimum = inst.ScopeControl().Get<float>(scopeid::MinTriggerLevel);
        if (minimum > value) {
            value = minimum;
            inst.Window().Beep();
        }
        const float maximum = inst.ScopeControl().Get<float>(scopeid::MaxTriggerLevel);
        if (maximum < value) {
            value = maximum;
            inst.Window().Beep();
        }
        TriggerSettings& tr = inst.gSettings.Trigger;
        const bool twoLevel = IsTwoLevelTriggerType(tr.Type);
        if (lower == 0) {
            if (twoLevel && value < tr.Lower) {
                value = tr.Lower;
                inst.Window().Beep();
            }
            tr.Upper = value;
        } else {
            if (twoLevel && value > tr.Upper) {
                value = tr.Upper;
                inst.Window().Beep();
            }
            tr.Lower = value;
        }
        // The accepted value reaches the hardware through ReapplySettings.
        DsoUpdateSettings(inst);
        result = true;
    }
    return result;
}

// A negative delay becomes 0 without a beep. A delay past MainWindowEnd is cut to it with a beep.
// Example: with end 10, entering 12.5 stores 10.
bool EnterTriggerDelay(Instrument& inst, std::string_view text) {
    bool result = false;
    double parsed = 0;
    if (zp::runtime::TryParseNumber(text, parsed)) {
        float value = zp::runtime::CSng(parsed);
        if (value < 0) value = 0;
        const float end = inst.gSettings.Timebase.MainWindowEnd;
        if (value > end) {
            value = end;
            inst.Window().Beep();
        }
        inst.gSettings.Trigger.Delay = value;
        DsoUpdateSettings(inst);
        result = true;
    }
    return result;
}

float ReadMaxTriggerLevel(Instrument& inst) { return inst.ScopeControl().Get<float>(scopeid::MaxTriggerLevel); }

float TimePerDiv(Instrument& inst, std::int16_t index) {
    // The index is passed to the control by reference, so a local copy is handed over.
    std::int16_t i = index;
    return inst.ScopeControl().Call<float>(scopeid::GetTDiv, Variant::Ref(i));
}

float VoltsPerDiv(Instrument& inst, std::int16_t index) {
    // Any error gives 0, whereas TimePerDiv lets errors propagate.
    try {
        std::int16_t i = index;
        return inst.ScopeControl().Call<float>(scopeid::GetVDiv, Variant::Ref(i));
    } catch (const std::exception&) {
        return 0.0F;
    }
}

// Each field goes to the control by reference. wave is rewritten only when the result is 1 or
// more; otherwise it stays as it was. The result is returned either way.
std::int32_t GetChannelWave(const zp::DispatchProxy& control, WaveVector& wave, std::int16_t channel) {
    Variant startT(wave.startT), deltaT(wave.deltaT), nPoints(wave.nPoints), nMaxPoints(wave.nMaxPoints),
        nBits(wave.nBits), address(Variant::FromPointer(wave.pData)), incr(wave.incr);
    // Checked before the call, so an unset control raises the same error as
    // Instrument::ScopeControl.
    if (!control) zp::RaiseError(kUnsetControlError);
    const std::int32_t delivered = control.Call<std::int32_t>(
        scopeid::GetWave, Variant::Ref(startT), Variant::Ref(deltaT), Variant::Ref(nPoints), Variant::Ref(nMaxPoints),
        Variant::Ref(nBits), Variant::Ref(address), Variant::Ref(incr), channel);
    if (delivered >= 1) {
        wave.startT = startT.ToR4();
        wave.deltaT = deltaT.ToR4();
        wave.nPoints = nPoints.ToI4();
        wave.nMaxPoints = nMaxPoints.ToI4();
        wave.nBits = nBits.ToI2();
        wave.pData = reinterpret_cast<float*>(address.ToAddress());
        wave.incr = incr.ToI2();
    }
    return delivered;
}

std::int32_t FetchChannelWave(const zp::DispatchProxy& control, WaveSpan& wave, std::int16_t channel) {
    if (!control) zp::RaiseError(kUnsetControlError);
    // A control that is a WaveSource is called directly on a copy, which is kept only when the
    // result is 1 or more. Any other control goes through the GetWave dispatch call.
    if (const auto source = std::dynamic_pointer_cast<scopectl::WaveSource>(control.Object())) {
        WaveSpan fetched = wave;
        const std::int32_t delivered = source->ChannelWave(channel, fetched);
        if (delivered >= 1) wave = fetched;
        return delivered;
    }
    WaveVector described{wave.startT, wave.deltaT, wave.count, wave.capacity, wave.nBits, const_cast<float*>(wave.data),
                         wave.incr};
    const std::int32_t delivered = GetChannelWave(control, described, channel);
    if (delivered >= 1) wave = SpanOf(described);
    return delivered;
}

void ShowHardwareNotInitialised(Instrument& inst) {
    inst.Window().MessageBox("Use the Configure/Initialize or Demo menu options.", "Hardware Not Initialized",
                             MessageIcon::Information);
}

bool DsoStart(Instrument& inst) { return StartAcquisition(inst); }
void DsoStop(Instrument& inst) { StopAcquisition(inst); }
void DsoUpdateSettings(Instrument& inst) { ReapplySettings(inst); }
float DsoMaxTriggerLevel(Instrument& inst) { return ReadMaxTriggerLevel(inst); }

std::int16_t DsoApplySettings(Instrument& inst) {
    // Cleared before the push, so it stays cleared even when the push throws.
    inst.gHwConfig.ApplyFlag = 0;
    return ApplySettingsToHardware(inst);
}

std::int16_t InitTimeDivTable(Instrument& inst) { return inst.ScopeControl().Call<std::int16_t>(scopeid::InitTDiv); }

std::int16_t InitVoltsDivTable(Instrument& inst) { return inst.ScopeControl().Call<std::int16_t>(scopeid::InitVDiv); }

float ReadMinTriggerLevel(Instrument& inst) { return inst.ScopeControl().Get<float>(scopeid::MinTriggerLevel); }

float ReadMaxSampleRate(Instrument& inst) { return inst.ScopeControl().Get<float>(scopeid::MaxSampleRate); }

void SetSaveFile(Instrument& inst, const std::string& path) { inst.ScopeControl().Put(scopeid::Save_file, path); }

void SetSaveFormat(Instrument& inst, std::int16_t format) { inst.ScopeControl().Put(scopeid::Save_format, format); }

void SetSaveMode(Instrument& inst, std::int16_t mode) { inst.ScopeControl().Put(scopeid::Save_mode, mode); }

void SetInstrumentName(Instrument& inst, const std::string& name) {
    inst.ScopeControl().Put(scopeid::Instrument, name);
}

std::int32_t SetDataTable(Instrument& inst, const DataTableRequest& r) {
    std::int16_t count = 0;
    while (count < 4 && r.waves[static_cast<std::size_t>(count)]) ++count;
    const auto address = [&r](std::size_t i) { return Variant::FromPointer(r.waves[i]); };
    return inst.ScopeControl().Call<std::int32_t>(scopeid::SetDataTable, r.window, count, r.startT, r.deltaT, r.nPoints,
                                                  r.nMaxPoints, r.nBits, r.incr, r.tableKind, address(0), address(1),
                                                  address(2), address(3));
}

std::int32_t SetWaveTable(Instrument& inst, std::int32_t window, std::span<const WaveVector> waves,
                          std::int16_t tableKind) {
    // Waves past the fourth are dropped, and empty slots get a default WaveVector. The call
    // therefore always receives 3 + 4 × 7 = 31 arguments: window, count and kind, then seven
    // fields per slot.
    const std::size_t count = std::min<std::size_t>(waves.size(), 4);
    std::vector<Variant> args;
    args.reserve(3 + 4 * 7);
    args.emplace_back(window);
    args.emplace_back(static_cast<std::int16_t>(count));
    args.emplace_back(tableKind);
    for (std::size_t i = 0; i < 4; ++i) {
        const WaveVector w = i < count ? waves[i] : WaveVector{};
        args.emplace_back(w.startT);
        args.emplace_back(w.deltaT);
        args.emplace_back(w.nPoints);
        args.emplace_back(w.nMaxPoints);
        args.emplace_back(w.nBits);
        args.emplace_back(w.incr);
        args.push_back(Variant::FromPointer(w.pData));
    }
    return inst.ScopeControl().Invoke(scopeid::SetWaveTable, zp::InvokeKind::Method, args).ToI4();
}

} // namespace zembra::core
