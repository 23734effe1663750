// The acquisition control: the one layer through which the program drives
// the scope-hardware control, late-bound by dispatch identifier. Chooses and
// loads the back end, initialises the hardware, pushes the settings model's
// channels 1 and 2, time base and trigger, starts and stops acquisitions and
// accepts typed trigger levels and delays, and wraps the control's other
// members the windows use. Every operation works on the instrument given
// first (its settings, hardware configuration, run state and hosted
// control). Window thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "zembra/numeric/wave_vector.h"
#include "zembra/platform/dispatch.h"
#include "zembra/scopectl/scope_interface.h"

namespace zembra::core {

// The scope-hardware control's identifiers, as it publishes them.
namespace scopeid = zembra::scopectl::dispid;
namespace scopeevent = zembra::scopectl::eventid;
using zembra::scopectl::act_Acquire;
using zembra::scopectl::act_Init;
using zembra::scopectl::act_LoadDLL;
using zembra::scopectl::act_Save;
using zembra::scopectl::act_Stop;

class Instrument;

// The simulated instrument refreshes 50 times a second: the control polls
// the simulated back end every 20 ms. (The control's own default of 0
// would poll every millisecond.)
inline constexpr std::int16_t kSimulatedPollingIntervalMs = 20;

void SelectBackEnd(Instrument& instrument, std::int16_t kind);
// The driver's gain codes of the user input-range list's entries, in list
// order. A channel's GainCode is a position in that list: with the table the
// control's sensitivity receives codes[GainCode] with bit 15 set; without a
// table, or for a position outside it, GainCode itself (as stored).
void SetUserGainCodes(Instrument& instrument, std::span<const std::int16_t> codes);
[[nodiscard]] bool LoadDriver(Instrument& instrument);
bool InitialiseHardware(Instrument& instrument);
bool ReinitialiseHardware(Instrument& instrument);
// Pushes channels 1 and 2, the time base and the trigger in the control's
// fixed order. Always 0; an error of a set before the trigger values
// reaches the caller.
std::int16_t ApplySettingsToHardware(Instrument& instrument);
void ApplyUserTimebase(Instrument& instrument);
void ReapplySettings(Instrument& instrument);
bool StartAcquisition(Instrument& instrument);
void StopAcquisition(Instrument& instrument);
bool EnterTriggerLevel(Instrument& instrument, std::string_view text, std::int16_t lower);
bool EnterTriggerDelay(Instrument& instrument, std::string_view text);
float ReadMaxTriggerLevel(Instrument& instrument);
float TimePerDiv(Instrument& instrument, std::int16_t index);
// 0 when the control raises an error.
float VoltsPerDiv(Instrument& instrument, std::int16_t index);
// The control's GetWave for control channel `channel` (0-based): the number
// of points delivered, 0 when that channel is off (wave is then unchanged).
std::int32_t GetChannelWave(const platform::DispatchProxy& control, WaveVector& wave, std::int16_t channel);
// The same record as a typed view of the control's buffer: through the
// control's WaveSource when it offers one (no argument variants), else
// through GetWave. Same result and errors as GetChannelWave; `wave` is
// written only when points are delivered (>= 1).
std::int32_t FetchChannelWave(const platform::DispatchProxy& control, WaveSpan& wave, std::int16_t channel);
void ShowHardwareNotInitialised(Instrument& instrument);

// The fronts the rest of the program calls.
bool DsoStart(Instrument& instrument);
void DsoStop(Instrument& instrument);
void DsoUpdateSettings(Instrument& instrument);
float DsoMaxTriggerLevel(Instrument& instrument);
std::int16_t DsoApplySettings(Instrument& instrument);

// Typed wrappers of the control's other members. Errors of the control
// (automation errors, 91 without a control) reach the caller.
// The entries of the time/division and volts/division tables (InitTDiv,
// InitVDiv), after the control rebuilt them for the loaded back end.
std::int16_t InitTimeDivTable(Instrument& instrument);
std::int16_t InitVoltsDivTable(Instrument& instrument);
// The lowest trigger level the back end accepts, volts (MinTriggerLevel).
float ReadMinTriggerLevel(Instrument& instrument);
// The highest sample rate of the back end, samples per second (MaxSampleRate).
float ReadMaxSampleRate(Instrument& instrument);
// The data file the control's Save action writes: path, format (0 text,
// 1 binary) and mode (0 new, 1 overwrite, 2 append).
void SetSaveFile(Instrument& instrument, const std::string& path);
void SetSaveFormat(Instrument& instrument, std::int16_t format);
void SetSaveMode(Instrument& instrument, std::int16_t mode);
// The instrument name the control writes into its data files (Instrument).
void SetInstrumentName(Instrument& instrument, const std::string& name);
// Up to four waves with their common timing put on the clipboard as a table
// of kind `tableKind` (SetDataTable); `window` is the clipboard's owner.
// The descriptor is the waves' one (its pData is not used: each wave's
// samples are in `waves`). The control's result (0 a failed copy).
struct DataTableRequest : WaveVector {
    DataTableRequest() : WaveVector{0, 0, 0, 0, 0, nullptr, 1} {}
    std::int32_t window = 0;
    std::int16_t tableKind = 0;
    std::array<const float*, 4> waves{}; // null past the last one
};
std::int32_t SetDataTable(Instrument& instrument, const DataTableRequest& request);
// Up to four waves, each with its own timing and length (SetWaveTable), put
// on the clipboard as a table of kind `tableKind` (0 XlTable, else text);
// waves past the fourth are left out. The control's result (0 a failed copy).
std::int32_t SetWaveTable(Instrument& instrument, std::int32_t window, std::span<const WaveVector> waves,
                          std::int16_t tableKind);

} // namespace zembra::core
