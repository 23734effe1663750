// The flat Scope_* interface that every acquisition back end exports and the
// scope-hardware control binds by name: entry points, value sets, status
// values and result codes.
//
// Every entry point is called on the control's window thread only; no call
// throws. Integers are 32-bit signed, "float" a 32-bit IEEE single. The back
// end keeps one device object per calling process: every call other than
// Scope_Open before Scope_Open (or after Scope_Close) finds no device and
// answers 0, 0.0 or null (Scope_Initialize kScopeNotOpened, Scope_Status
// kStatusNoTrigger).
//
// Channel index: 0 .. n-1, n being the count last given to Scope_SetChnNum
// (at most kMaxChannels are held). Per-channel entry points answer 0, 0.0 or
// null for any other index, without touching channel state.
//
// Buffers returned by Scope_GetCodes and Scope_GetVolts belong to the device
// object and stay valid until the next Scope_GetCodes/Scope_GetVolts for that
// channel, the next Scope_Status or Scope_Start, a Scope_SetChannel that
// disables the channel, or Scope_Close: copy them at once.
#pragma once

#include <cstdint>

#include "zembra/platform/export.h"
#include "zembra/platform/messages.h"

// A window of the host layer (0 is no window).
using ScopeWindow = zembra::platform::WindowHandle;

// Creates the calling process's device object (replacing one that exists);
// non-zero on success, null when it cannot be created. The value is opaque.
ZEMBRA_C_EXPORT void* Scope_Open();
// Stops and destroys the process's device object with all its buffers;
// non-zero when one was removed.
ZEMBRA_C_EXPORT std::int32_t Scope_Close();

// Keeps the window when it is a live window, else none; returns what it kept.
ZEMBRA_C_EXPORT ScopeWindow Scope_SetHwnd(ScopeWindow window);
// Device number 0..5 (any other value stores 0); returns the argument.
ZEMBRA_C_EXPORT std::int32_t Scope_SetDevice(std::int32_t device);
// Board configuration; accepted, not used by the current back ends.
ZEMBRA_C_EXPORT void Scope_SetConfig(std::int32_t boardType, std::int32_t baseAddr, std::int32_t numExp,
                                     std::int32_t emulate);
// Opens the driver named by the text (zero-terminated, in the caller's
// buffer); kScopeOk, kScopeNotOpened or an engine result code. The text
// "FindDrv" receives the driver in use back in the same buffer (at most 79
// characters plus the terminator).
ZEMBRA_C_EXPORT std::int32_t Scope_Initialize(char* driver);
// Channel count; returns it.
ZEMBRA_C_EXPORT std::int32_t Scope_SetChnNum(std::int32_t n);
// 0 internal sample clock, non-zero external; returns the argument.
ZEMBRA_C_EXPORT std::int32_t Scope_SetClockSource(std::int32_t source);
// One channel: attitude (ScopeAttitude), coupling (ScopeCoupling), input
// number, enable, offset in volts, sensitivity (volts/div index). An index
// outside the channel count is ignored.
ZEMBRA_C_EXPORT void Scope_SetChannel(std::int32_t chn, std::int32_t attitude, std::int32_t coupling,
                                      std::int32_t phyChannel, std::int32_t enabled, float offset,
                                      std::int32_t sensitivity);
// Trigger: mode (ScopeTriggerMode), type (ScopeTriggerType), source channel
// (0, 1 analogue, 2 external), delay in seconds, levels in volts, method
// (ScopeTriggerMethod). Returns the delay in samples.
ZEMBRA_C_EXPORT std::int32_t Scope_SetTrigger(std::int32_t mode, std::int32_t type, std::int32_t channel, float delay,
                                              float levelHi, float levelLo, std::int32_t method);
// Time/div index (out of range: 0), sample period in seconds, active-channel
// count (not used).
ZEMBRA_C_EXPORT void Scope_SetTimebase(std::int32_t index, float period, std::int32_t channels);
// Samples per channel: 0 = sweepTime / sample period, 1 = from the time/div
// table, else the count itself; clamped to the back end's maximum, which is
// returned.
ZEMBRA_C_EXPORT std::int32_t Scope_SetSamplesNum(std::int32_t samples, float sweepTime);
ZEMBRA_C_EXPORT void Scope_Setup();
ZEMBRA_C_EXPORT void Scope_SetDirty();
ZEMBRA_C_EXPORT void Scope_ClearDirty();
// 1 when Dirty is set, else 0.
ZEMBRA_C_EXPORT std::int32_t Scope_IsDirty();

// Arms an acquisition (freeRun non-zero: do not wait for the trigger);
// kScopeOk, kScopeNoActiveChannel or an engine result code.
ZEMBRA_C_EXPORT std::int32_t Scope_Start(std::int32_t freeRun);
// Stops the acquisition; 0.
ZEMBRA_C_EXPORT std::int32_t Scope_Stop();
// One poll: a ScopeStatus value.
ZEMBRA_C_EXPORT std::int32_t Scope_Status();

// Samples held for the channel; 0 when disabled or out of range.
ZEMBRA_C_EXPORT std::int32_t Scope_GetnPoints(std::int32_t chn);
// The channel's converter codes / samples in volts, Scope_GetnPoints of them;
// null when the channel is disabled, out of range or empty.
ZEMBRA_C_EXPORT std::int16_t* Scope_GetCodes(std::int32_t chn);
ZEMBRA_C_EXPORT float* Scope_GetVolts(std::int32_t chn);
// Time of the first sample in seconds (always 0.0).
ZEMBRA_C_EXPORT double Scope_GetStartT(std::int32_t chn);
// Seconds between two samples of one channel.
ZEMBRA_C_EXPORT float Scope_GetSamplePeriod();
ZEMBRA_C_EXPORT std::int32_t Scope_GetSamplesPerChn();
// Channels that are enabled or are the trigger channel.
ZEMBRA_C_EXPORT std::int32_t Scope_GetActiveChnNum();
// 1 when the channel is enabled or is the trigger channel, else 0.
ZEMBRA_C_EXPORT std::int32_t Scope_GetChnEnabled(std::int32_t chn);
ZEMBRA_C_EXPORT std::int32_t Scope_GetAttitude(std::int32_t chn);
ZEMBRA_C_EXPORT std::int32_t Scope_GetCoupling(std::int32_t chn);
ZEMBRA_C_EXPORT std::int32_t Scope_GetVoltsDiv(std::int32_t chn);
// Offset in volts as set.
ZEMBRA_C_EXPORT float Scope_GetOffset(std::int32_t chn);
// The channel's full-scale voltage as mantissa (four digits) x 10^exponent.
ZEMBRA_C_EXPORT std::int32_t Scope_GetVoltsMantissa(std::int32_t chn);
ZEMBRA_C_EXPORT std::int32_t Scope_GetVoltsExponent(std::int32_t chn);
// The sample period as mantissa (four digits) x 10^exponent seconds.
ZEMBRA_C_EXPORT std::int32_t Scope_GetTimeMantissa();
ZEMBRA_C_EXPORT std::int32_t Scope_GetTimeExponent();
ZEMBRA_C_EXPORT std::int32_t Scope_GetTimeBase();
ZEMBRA_C_EXPORT std::int32_t Scope_GetTrigMode();
ZEMBRA_C_EXPORT std::int32_t Scope_GetTrigType();
ZEMBRA_C_EXPORT std::int32_t Scope_GetTrigChn();
// Stored trigger levels converted back to volts; 0.0 when the trigger channel
// is not a channel.
ZEMBRA_C_EXPORT float Scope_GetTrigLevelHi();
ZEMBRA_C_EXPORT float Scope_GetTrigLevelLo();
// Converter resolution in bits.
ZEMBRA_C_EXPORT std::int32_t Scope_GetnBits();
// Highest sample rate in samples per second.
ZEMBRA_C_EXPORT float Scope_MaxSampleRate();
// Limits for trigger levels in volts.
ZEMBRA_C_EXPORT float Scope_MaxTriggerLevel();
ZEMBRA_C_EXPORT float Scope_MinTriggerLevel();
// Rebuild the volts/div (time/div) table; its length.
ZEMBRA_C_EXPORT std::int32_t Scope_InitVDiv(std::int32_t unused);
ZEMBRA_C_EXPORT std::int32_t Scope_InitTDiv(std::int32_t unused);
// Volts/div (seconds/div) of an entry; an index outside the table gives the
// last entry; 1.0 (0.001) when the table is empty.
ZEMBRA_C_EXPORT float Scope_GetVDiv(std::int32_t index);
ZEMBRA_C_EXPORT float Scope_GetTDiv(std::int32_t index);
// Optional (the simulated back end lacks it): the engine's text for a result
// code into the caller's buffer of len bytes; -1 before a successful
// initialisation.
ZEMBRA_C_EXPORT std::int32_t Scope_GetErrMsg(std::int32_t code, char* buffer, std::int32_t len);

namespace zembra::scopeapi {

// Value sets shared with the scope-hardware control.
enum ScopeTriggerMode : std::int32_t { AutoTigger = 0, NormalTrigger = 1, NoneTrigger = 2 };
enum ScopeTriggerType : std::int32_t {
    TriggerAboveLevel = 0,
    TriggerBelowLevel = 1,
    TriggerInsideRange = 2,
    TriggerOutsideRange = 3,
    TriggerPosEdge = 4,
    TriggerNegEdge = 5,
    TriggerPosHys = 6,
    TriggerNegHys = 7,
    TriggerNone = 8
};
enum ScopeTriggerMethod : std::int32_t { PostTrigger = 0, PreTrigger = 1, AboutTrigger = 2 };
enum ScopeCoupling : std::int32_t { AC = 0, DC = 1, Gnd = 2 };
enum ScopeAttitude : std::int32_t { Normal = 0, Inverse = 1 };

// Trigger source of the external trigger input.
inline constexpr std::int32_t kExternalTriggerChannel = 2;

// Results of Scope_Status.
enum ScopeStatus : std::int32_t {
    kStatusNoTrigger = 1,  // no record: the simulated trigger found nothing, or the source is external
    kStatusAcquiring = 2,  // acquiring, no new record
    kStatusNewSamples = 3, // a record (or a further part of a slow one) is in the buffers; going on
    kStatusFinished = 4    // the acquisition is finished / the full record is there
};

// Result codes.
inline constexpr std::int32_t kScopeOk = 0;
inline constexpr std::int32_t kScopeNotOpened = 1;           // Scope_Initialize: driver or device not opened
inline constexpr std::int32_t kScopeNoActiveChannel = 4353;  // Scope_Start: no channel is active
inline constexpr std::int32_t kScopeNoMemory = 7;            // Scope_Start: no memory for the sample buffers
inline constexpr std::int32_t kScopeEngineCodeMask = 0x3FFF; // other codes: the engine's, low 14 bits

// Channel records a device object holds.
inline constexpr std::int32_t kMaxChannels = 256;
// Longest driver name returned by Scope_Initialize("FindDrv"), without terminator.
inline constexpr std::int32_t kMaxDriverName = 79;

// The entry points a back end must export, in the order the control binds
// them, and the one it may lack.
inline constexpr int kRequiredEntryPointCount = 49;
inline constexpr const char* kRequiredEntryPoints[kRequiredEntryPointCount] = {
    "Scope_ClearDirty",     "Scope_GetActiveChnNum", "Scope_GetAttitude",      "Scope_GetChnEnabled",
    "Scope_GetCodes",       "Scope_GetCoupling",     "Scope_GetnBits",         "Scope_GetnPoints",
    "Scope_GetOffset",      "Scope_GetSamplePeriod", "Scope_GetSamplesPerChn", "Scope_GetStartT",
    "Scope_GetTimeBase",    "Scope_GetTimeExponent", "Scope_GetTimeMantissa",  "Scope_GetTrigChn",
    "Scope_GetTrigLevelHi", "Scope_GetTrigLevelLo",  "Scope_GetTrigMode",      "Scope_GetTrigType",
    "Scope_GetVolts",       "Scope_GetVoltsDiv",     "Scope_GetVoltsExponent", "Scope_GetVoltsMantissa",
    "Scope_Initialize",     "Scope_IsDirty",         "Scope_SetChannel",       "Scope_SetChnNum",
    "Scope_SetClockSource", "Scope_SetConfig",       "Scope_SetDevice",        "Scope_SetDirty",
    "Scope_SetHwnd",        "Scope_SetSamplesNum",   "Scope_SetTimebase",      "Scope_SetTrigger",
    "Scope_Setup",          "Scope_Start",           "Scope_Status",           "Scope_Stop",
    "Scope_MaxSampleRate",  "Scope_MaxTriggerLevel", "Scope_MinTriggerLevel",  "Scope_InitVDiv",
    "Scope_InitTDiv",       "Scope_GetVDiv",         "Scope_GetTDiv",          "Scope_Open",
    "Scope_Close"};
inline constexpr const char* kOptionalEntryPoint = "Scope_GetErrMsg";

// The registered window message a back end sends to its window on a driver error.
inline constexpr const char* kDriverErrorMessageName = "ZMBH_Driver_DLL_error";

} // namespace zembra::scopeapi
