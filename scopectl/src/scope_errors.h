// Automation errors of the scope-hardware control: codes and texts, and the
// error an engine result becomes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "back_end.h"
#include "zembra/platform/automation_error.h"

namespace zembra::scopectl {

namespace zp = zembra::platform;

inline constexpr zp::HResult kErrInvalidValue = 0x800A017C;
inline constexpr zp::HResult kErrSetNotSupported = 0x800A017F;
inline constexpr zp::HResult kErrGetNotSupported = 0x800A018A;
inline constexpr zp::HResult kErrOutOfMemory = 0x800A0007;
inline constexpr zp::HResult kErrChannelDisabled = 0x800A03F2;
inline constexpr zp::HResult kErrChnOutOfRange = 0x800A03F3;
inline constexpr zp::HResult kErrInvalidParameter = 0x800A03F4;

inline constexpr const char* kTextInvalidValueCaps = "Invalid Property Value";
inline constexpr const char* kTextInvalidValue = "Invalid property value";
inline constexpr const char* kTextSetNotSupported = "Set Not Supported";
inline constexpr const char* kTextSetNotSupportedAtRunTime = "Set not supported at run time";
inline constexpr const char* kTextGetNotSupported = "Get Not Supported";
inline constexpr const char* kTextChannelDisabled = "Channel Disabled";
inline constexpr const char* kTextChnOutOfRange = "Parameter chn out of range";
inline constexpr const char* kTextInvalidParameter = "Invalid Parameter";
inline constexpr const char* kTextUnsupportedSetting = "Hardware does not support the current setting";

// Engine results with their own meaning.
inline constexpr std::int32_t kResultOk = 0;
inline constexpr std::int32_t kResultNotInitialisedDriver = 1;
inline constexpr std::int32_t kResultNoData = 2;
inline constexpr std::int32_t kResultNoSaveFile = 3;
inline constexpr std::int32_t kResultNotInitialised = 4;
inline constexpr std::int32_t kResultInternal = 7;
inline constexpr std::int32_t kResultNoBackEnd = 9;

[[noreturn]] inline void Raise(zp::HResult hr, std::string text) { throw zp::AutomationError(hr, std::move(text)); }

// The error for a nonzero engine result r: the fixed rows for 1 to 7 and 9,
// else 0x800A0000 + (1000 + r) with the back end's own text when it gives
// one. driverType picks the missing-library text. A failed data-file save
// (result 3) says `saveFailure` when it is given, the table's text otherwise.
zp::AutomationError EngineError(std::int32_t result, std::int32_t driverType, const BackEndTable* table,
                                std::string_view saveFailure = {});
// The last row only: 1000 + r with the back end's text (used for
// notifications).
zp::AutomationError BackEndError(std::int32_t result, const BackEndTable* table);

} // namespace zembra::scopectl
