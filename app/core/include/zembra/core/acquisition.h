// The acquisition control: the one layer through which the program drives
// the scope-hardware control, late-bound by dispatch identifier. Chooses and
// loads the back end, initialises the hardware, pushes the settings model's
// channels 1 and 2, time base and trigger, starts and stops acquisitions and
// accepts typed trigger levels and delays. Window thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "zembra/numeric/wave_vector.h"
#include "zembra/platform/dispatch.h"

namespace zembra::core {

// Dispatch identifiers of the scope-hardware control that the core calls.
namespace scopeid {
inline constexpr platform::DispId TriggerChannel = 8;
inline constexpr platform::DispId TriggerDelay = 9;
inline constexpr platform::DispId TriggerLevelHi = 10;
inline constexpr platform::DispId TriggerLevelLo = 11;
inline constexpr platform::DispId Action = 12;
inline constexpr platform::DispId ChnThis = 14;
inline constexpr platform::DispId ChnNum = 15;
inline constexpr platform::DispId ChnPhyMapping = 16;
inline constexpr platform::DispId SamplesPerChn = 17;
inline constexpr platform::DispId MaxTriggerLevel = 19;
inline constexpr platform::DispId MinTriggerLevel = 20;
inline constexpr platform::DispId CfgFileName = 22;
inline constexpr platform::DispId ChnCoupling = 24;
inline constexpr platform::DispId ChnEnabled = 25;
inline constexpr platform::DispId ChnSensitivity = 26;
inline constexpr platform::DispId Device = 27;
inline constexpr platform::DispId DriverType = 28;
inline constexpr platform::DispId Emulate = 29;
inline constexpr platform::DispId NumExp = 33;
inline constexpr platform::DispId PollingInterval = 34;
inline constexpr platform::DispId SamplePeriod = 35;
inline constexpr platform::DispId SweepTime = 39;
inline constexpr platform::DispId Timebase = 40;
inline constexpr platform::DispId TriggerMethod = 41;
inline constexpr platform::DispId TriggerMode = 42;
inline constexpr platform::DispId TriggerType = 43;
inline constexpr platform::DispId BoardType = 44;
inline constexpr platform::DispId BaseAddr = 3;
inline constexpr platform::DispId GetVDiv = 49;
inline constexpr platform::DispId GetTDiv = 50;
inline constexpr platform::DispId GetWave = 51;
} // namespace scopeid

// Event identifiers the control fires.
namespace scopeevent {
inline constexpr platform::DispId Done = 1;
inline constexpr platform::DispId Running = 2;
inline constexpr platform::DispId Waiting = 3;
inline constexpr platform::DispId Change = 4;
} // namespace scopeevent

// Values of the control's Action property.
inline constexpr std::int16_t act_Acquire = 0;
inline constexpr std::int16_t act_Stop = 1;
inline constexpr std::int16_t act_Init = 2;
inline constexpr std::int16_t act_Save = 3;
inline constexpr std::int16_t act_LoadDLL = 4;

// The simulated instrument refreshes 50 times a second: the control polls
// the simulated back end every 20 ms. (The control's own default of 0
// would poll every millisecond.)
inline constexpr std::int16_t kSimulatedPollingIntervalMs = 20;

// The hosted scope-hardware control (none until the main window sets it).
// Calls on an unset control raise error 91.
void SetScopeControl(std::shared_ptr<platform::Dispatch> control);
const platform::DispatchProxy& ScopeControl();

// Set by the trigger panel before it hands a typed level or delay over;
// the two entry operations clear it when they finish.
extern bool TriggerTextEditing;

void SelectBackEnd(std::int16_t kind);
bool LoadDriver();
bool InitialiseHardware();
bool ReinitialiseHardware();
// Pushes channels 1 and 2, the time base and the trigger in the control's
// fixed order. Always 0; an error of a set before the trigger values
// reaches the caller.
std::int16_t ApplySettingsToHardware();
void ApplyUserTimebase();
void ReapplySettings();
bool StartAcquisition();
void StopAcquisition();
bool EnterTriggerLevel(std::string_view text, std::int16_t lower);
bool EnterTriggerDelay(std::string_view text);
float ReadMaxTriggerLevel();
float TimePerDiv(std::int16_t index);
// 0 when the control raises an error.
float VoltsPerDiv(std::int16_t index);
// The control's GetWave for control channel `channel` (0-based): the number
// of points delivered, 0 when that channel is off (wave is then unchanged).
std::int32_t GetChannelWave(const platform::DispatchProxy& control, WaveVector& wave, std::int16_t channel);
void ShowHardwareNotInitialised();

// The fronts the rest of the program calls.
bool DsoStart();
void DsoStop();
void DsoUpdateSettings();
float DsoMaxTriggerLevel();
std::int16_t DsoApplySettings();

} // namespace zembra::core
