// The acquisition control: back-end selection and loading, hardware
// initialisation, the settings push in the control's fixed order, start and
// stop, trigger level and delay entry, and the control's tables.
#include "zembra/core/acquisition.h"

#include <exception>

#include "zembra/core/core_hooks.h"
#include "zembra/core/hardware_config.h"
#include "zembra/core/run_state.h"
#include "zembra/core/settings.h"
#include "zembra/platform/automation_error.h"
#include "zembra/platform/runtime.h"

namespace zembra::core {

bool TriggerTextEditing = false;

namespace {

namespace zp = zembra::platform;
using zp::Variant;

constexpr const char* kRunCaption = "&Run";
constexpr std::int16_t kUnsetControlError = zp::kErrObjectNotSet;
constexpr int kSilentStartError = 65535;

zp::DispatchProxy& Control() {
    static zp::DispatchProxy control;
    return control;
}

// Every call goes through here so that a missing control is the runtime's
// "Object variable not set" rather than a crash.
const zp::DispatchProxy& Scope() {
    if (!Control()) zp::RaiseError(kUnsetControlError);
    return Control();
}

std::string DescriptionOf(const std::exception& e) {
    if (const auto* a = dynamic_cast<const zp::AutomationError*>(&e)) {
        if (!a->description().empty()) return a->description();
        return zp::StandardErrorText(a->number());
    }
    return e.what();
}

int NumberOf(const std::exception& e) {
    if (const auto* r = dynamic_cast<const zp::runtime::RuntimeError*>(&e)) return r->number();
    return -1;
}

// Shows the stopped state before a load or an initialisation.
void StopIfRunning() {
    if (Window().RunStopCaption() == kRunCaption) return;
    Window().SetRunStopCaption(kRunCaption);
    gRunState = kRunStopped;
    gRunMode = kModeIdle;
    DsoStop();
}

// Gain codes are below 256, so marking one with bit 15 never overflows.
std::int16_t Sensitivity(const ChannelSettings& c) {
    if (gHwConfig.DriverType != kDriverTypeSimulated && c.UserGainOn != 0) {
        return static_cast<std::int16_t>(c.GainCode - 32768);
    }
    return c.VdivIndex;
}

// Runs f; on any error runs it again with the repaired value.
template <class Set>
void SetOrRepair(Set set, float& field) {
    try {
        set(field);
    } catch (const std::exception&) {
        field = 0.0F;
        set(0.0F);
    }
}

} // namespace

void SetScopeControl(std::shared_ptr<zp::Dispatch> control) { Control() = zp::DispatchProxy(std::move(control)); }

const zp::DispatchProxy& ScopeControl() { return Scope(); }

void SelectBackEnd(std::int16_t kind) {
    HardwareConfig& hw = gHwConfig;
    hw.DriverType = kind;
    const auto& scope = Scope();
    scope.Put(scopeid::CfgFileName, hw.ConfigFile);
    scope.Put(scopeid::NumExp, hw.NumEXP); // passed as it stands: a text, or empty
    scope.Put(scopeid::BoardType, hw.BoardType);
    scope.Put(scopeid::BaseAddr, hw.BaseAddress);
    scope.Put(scopeid::Device, hw.Device);
    scope.Put(scopeid::DriverType, kind);
    // Nothing else of the program sets the control's poll period: the
    // simulated instrument is polled every 20 ms (50 records a second).
    if (kind == kDriverTypeSimulated) scope.Put(scopeid::PollingInterval, kSimulatedPollingIntervalMs);
    hw.InstrumentName = "Zembra";
    const char* name = nullptr;
    switch (kind) {
    case 0: name = "ZMBHDEMO32"; break;
    case 3: name = "ZKAVONET"; break;
    case 21: name = "ZMBHTALA"; break;
    case 22: name = "ZMBHKELO"; break;
    case 23: name = "ZMBHPIRN"; break;
    case 24: name = "ZMBHSODE"; break;
    case 25: name = "ZMBHMUTA"; break;
    default: break;
    }
    if (name) {
        hw.DriverName = name;
        Window().SelectPostTrigger();
    }
}

bool LoadDriver() {
    StopIfRunning();
    ShowRunState();
    SelectBackEnd(gHwConfig.DriverType);
    gHwConfig.DriverLoaded = true;
    try {
        Scope().Put(scopeid::Action, act_LoadDLL);
    } catch (const std::exception& e) {
        gHwConfig.DriverLoaded = false;
        Window().MessageBox(DescriptionOf(e), "Failed to Load DLL", MessageIcon::Error);
        return false;
    }
    return true;
}

bool InitialiseHardware() {
    if (!gHwConfig.DriverLoaded) {
        Window().MessageBox("Kavonet DLLs Not found!", "Hardware Configuration", MessageIcon::Error);
        return false;
    }
    try {
        Scope().Put(scopeid::Action, act_Init);
    } catch (const std::exception&) {
        Window().MessageBox("Initialization failed. Check hardware settings please", "Failed To Initialize",
                            MessageIcon::Error);
        return false;
    }
    return true;
}

bool ReinitialiseHardware() {
    SelectBackEnd(gHwConfig.DriverType);
    StopIfRunning();
    ShowRunState();
    const bool result = InitialiseHardware();
    Window().FillTimeDivList();
    Scope().Put(scopeid::Timebase, gSettings.Timebase.TimeDivIndex);
    Window().UpdateTimeWindows();
    Display().SetTraceTimeOffsets(true, true);
    Display().SetTimeWindowSpan(true, true);
    Display().SetTraceTimeOffsets(false, true);
    Display().SetTimeWindowSpan(false, false);
    return result;
}

std::int16_t ApplySettingsToHardware() {
    const auto& scope = Scope();
    ScopeSettings& s = gSettings;
    scope.Put(scopeid::Emulate, false);
    scope.Put(scopeid::ChnNum, std::int16_t{2});
    for (int n = 1; n <= 2; ++n) {
        const ChannelSettings& c = s.Channel[n];
        scope.Put(scopeid::ChnThis, static_cast<std::int16_t>(n - 1));
        scope.Put(scopeid::ChnEnabled, static_cast<std::int16_t>(c.Enabled != 0 ? 1 : 0));
        scope.Put(scopeid::ChnPhyMapping, c.PhysicalChannel);
        scope.Put(scopeid::ChnSensitivity, Sensitivity(c));
        scope.Put(scopeid::ChnCoupling, c.Coupling);
    }
    const TimebaseSettings& tb = s.Timebase;
    scope.Put(scopeid::Timebase, tb.TimeDivIndex);
    if (tb.UserTb != kTrue) {
        scope.Put(scopeid::SamplesPerChn, std::int16_t{1});
        scope.Put(scopeid::SamplePeriod, 0.0);
        scope.Put(scopeid::SweepTime, 0.0);
    } else {
        if (tb.AutoRate != 0) scope.Put(scopeid::SamplePeriod, 0.0);
        else scope.Put(scopeid::SamplePeriod, tb.SamplePeriod);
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
    SetOrRepair([&](float v) { scope.Put(scopeid::TriggerDelay, v); }, tr.Delay);
    SetOrRepair([&](float v) { scope.Put(scopeid::TriggerLevelHi, v); }, tr.Upper);
    SetOrRepair([&](float v) { scope.Put(scopeid::TriggerLevelLo, v); }, tr.Lower);
    return 0;
}

void ApplyUserTimebase() {
    const auto& scope = Scope();
    const TimebaseSettings& tb = gSettings.Timebase;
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

void ReapplySettings() {
    try {
        ApplySettingsToHardware();
    } catch (const std::exception&) {
        // The second push below reports a lasting rejection.
    }
    if (gRunMode != kModeSingle && gRunMode != kModeContinuous) return;
    bool failed = false;
    try {
        ApplySettingsToHardware();
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed) {
        // Every step runs even when one of them fails.
        try {
            Scope().Put(scopeid::Action, act_Stop);
        } catch (const std::exception&) {
        }
        try {
            Window().SetRunStopCaption(kRunCaption);
        } catch (const std::exception&) {
        }
        gRunState = kRunStopped;
        gRunMode = kModeIdle;
        try {
            ShowRunState();
        } catch (const std::exception&) {
        }
        return;
    }
    gRunState = kRunWaitingTrigger;
    ShowRunState();
}

bool StartAcquisition() {
    try {
        Scope().Put(scopeid::Action, act_Acquire);
    } catch (const std::exception& e) {
        if (NumberOf(e) != kSilentStartError) {
            Window().MessageBox(DescriptionOf(e), "Failed to start acquisition", MessageIcon::Error);
        }
        return false;
    }
    return true;
}

void StopAcquisition() {
    try {
        Scope().Put(scopeid::Action, act_Stop);
    } catch (const std::exception&) {
        // A stop that fails leaves nothing to undo.
    }
}

bool EnterTriggerLevel(std::string_view text, std::int16_t lower) {
    bool result = false;
    double parsed = 0;
    try {
        if (zp::runtime::TryParseNumber(text, parsed)) {
            float value = zp::runtime::CSng(parsed);
            const float minimum = Scope().Get<float>(scopeid::MinTriggerLevel);
            if (minimum > value) {
                value = minimum;
                Window().Beep();
            }
            const float maximum = Scope().Get<float>(scopeid::MaxTriggerLevel);
            if (maximum < value) {
                value = maximum;
                Window().Beep();
            }
            TriggerSettings& tr = gSettings.Trigger;
            const bool twoLevel = IsTwoLevelTriggerType(tr.Type);
            if (lower == 0) {
                if (twoLevel && value < tr.Lower) {
                    value = tr.Lower;
                    Window().Beep();
                }
                tr.Upper = value;
            } else {
                if (twoLevel && value > tr.Upper) {
                    value = tr.Upper;
                    Window().Beep();
                }
                tr.Lower = value;
            }
            DsoUpdateSettings();
            result = true;
        }
    } catch (...) {
        TriggerTextEditing = false;
        throw;
    }
    TriggerTextEditing = false;
    return result;
}

bool EnterTriggerDelay(std::string_view text) {
    bool result = false;
    double parsed = 0;
    try {
        if (zp::runtime::TryParseNumber(text, parsed)) {
            float value = zp::runtime::CSng(parsed);
            if (value < 0) value = 0;
            const float end = gSettings.Timebase.MainWindowEnd;
            if (value > end) {
                value = end;
                Window().Beep();
            }
            gSettings.Trigger.Delay = value;
            DsoUpdateSettings();
            result = true;
        }
    } catch (...) {
        TriggerTextEditing = false;
        throw;
    }
    TriggerTextEditing = false;
    return result;
}

float ReadMaxTriggerLevel() { return Scope().Get<float>(scopeid::MaxTriggerLevel); }

float TimePerDiv(std::int16_t index) {
    std::int16_t i = index;
    return Scope().Call<float>(scopeid::GetTDiv, Variant::Ref(i));
}

float VoltsPerDiv(std::int16_t index) {
    try {
        std::int16_t i = index;
        return Scope().Call<float>(scopeid::GetVDiv, Variant::Ref(i));
    } catch (const std::exception&) {
        return 0.0F;
    }
}

std::int32_t GetChannelWave(const zp::DispatchProxy& control, WaveVector& wave, std::int16_t channel) {
    Variant startT(wave.startT), deltaT(wave.deltaT), nPoints(wave.nPoints), nMaxPoints(wave.nMaxPoints),
        nBits(wave.nBits), address(Variant::FromPointer(wave.pData)), incr(wave.incr);
    if (!control) zp::RaiseError(kUnsetControlError);
    const std::int32_t delivered =
        control.Call<std::int32_t>(scopeid::GetWave, Variant::Ref(startT), Variant::Ref(deltaT), Variant::Ref(nPoints),
                                   Variant::Ref(nMaxPoints), Variant::Ref(nBits), Variant::Ref(address),
                                   Variant::Ref(incr), channel);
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

void ShowHardwareNotInitialised() {
    Window().MessageBox("Use the Configure/Initialize or Demo menu options.", "Hardware Not Initialized",
                        MessageIcon::Information);
}

bool DsoStart() { return StartAcquisition(); }
void DsoStop() { StopAcquisition(); }
void DsoUpdateSettings() { ReapplySettings(); }
float DsoMaxTriggerLevel() { return ReadMaxTriggerLevel(); }

std::int16_t DsoApplySettings() {
    gHwConfig.ApplyFlag = 0;
    return ApplySettingsToHardware();
}

} // namespace zembra::core
