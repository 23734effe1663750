// The flat Scope_* interface that every acquisition back end exports and the
// scope-hardware control binds by name: entry points, value sets, status
// values and result codes.
//
// Every entry point is called on the control's window thread only; no call
// throws. Integers are 32-bit signed, "float" a 32-bit IEEE single. The back
// end keeps one device object per calling process: every call other than
// Scope_Open before Scope_Open (or after Scope_Close) finds no device and
// answers the fallback its entry lists in scopeapi_entries.def: 0, 0.0 or
// null, except Scope_Initialize and Scope_Start (kScopeNotOpened),
// Scope_Status (kStatusNoTrigger), Scope_GetVDiv (1.0), Scope_GetTDiv (0.001)
// and Scope_GetErrMsg (-1).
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
#include <iterator>

#include "zembra/platform/export.h"
#include "zembra/platform/messages.h"

// A window of the host layer (0 is no window).
using ScopeWindow = zembra::platform::WindowHandle;

// The entry points, declared from their one list (scopeapi_entries.def, in
// binding order, with what each does).
#define ZEMBRA_SCOPE_ENTRY(result, name, params, args, fallback) ZEMBRA_C_EXPORT result Scope_##name params;
#define ZEMBRA_SCOPE_OPTIONAL_ENTRY(result, name, params, args, fallback) ZEMBRA_C_EXPORT result Scope_##name params;
#include "scopeapi_entries.def"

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
inline constexpr const char* kRequiredEntryPoints[] = {
#define ZEMBRA_SCOPE_ENTRY(result, name, params, args, fallback) "Scope_" #name,
#include "scopeapi_entries.def"
};
inline constexpr int kRequiredEntryPointCount = static_cast<int>(std::size(kRequiredEntryPoints));
static_assert(kRequiredEntryPointCount == 49);
inline constexpr const char* kOptionalEntryPoint =
#define ZEMBRA_SCOPE_ENTRY(result, name, params, args, fallback)
#define ZEMBRA_SCOPE_OPTIONAL_ENTRY(result, name, params, args, fallback) "Scope_" #name
#include "scopeapi_entries.def"
    ;

// The registered window message a back end sends to its window on a driver error.
inline constexpr const char* kDriverErrorMessageName = "ZMBH_Driver_DLL_error";

} // namespace zembra::scopeapi
