// Errors of component objects: HRESULT codes and the exception that a
// control's Invoke throws to its caller.
#pragma once

#include <cstdint>
#include <string>

#include "zembra/platform/export.h"
#include "zembra/platform/runtime.h"

namespace zembra::platform {

// A 32-bit result code: bit 31 set means failure.
using HResult = std::uint32_t;

constexpr HResult kS_OK = 0x00000000;
constexpr HResult kS_False = 0x00000001;
constexpr HResult kE_NotImpl = 0x80004001;
constexpr HResult kE_NoInterface = 0x80004002;
constexpr HResult kE_Pointer = 0x80004003;
constexpr HResult kE_Fail = 0x80004005;
constexpr HResult kE_Unexpected = 0x8000FFFF;
constexpr HResult kE_OutOfMemory = 0x8007000E;
constexpr HResult kE_InvalidArg = 0x80070057;
// Stream results: a read or write that could not be completed.
constexpr HResult kStg_E_ReadFault = 0x8003001E;
constexpr HResult kStg_E_WriteFault = 0x8003001D;
constexpr HResult kStg_E_InvalidHeader = 0x800300FB;
// Object creation and self-registration.
constexpr HResult kClass_E_ClassNotAvailable = 0x80040111;
constexpr HResult kRegDb_E_ClassNotReg = 0x80040154;
constexpr HResult kSelfReg_E_TypeLib = 0x80040200;
constexpr HResult kSelfReg_E_Class = 0x80040201;

// Facility of errors raised by controls and the forms runtime: the low 16
// bits are the runtime's error number (0x800A017C is error 380).
constexpr HResult kFacilityControl = 0x800A0000;

constexpr bool Failed(HResult hr) { return (hr & 0x80000000u) != 0; }
constexpr bool Succeeded(HResult hr) { return !Failed(hr); }
constexpr HResult ControlError(int number) { return kFacilityControl | (static_cast<HResult>(number) & 0xFFFFu); }

// Runtime error numbers used across controls and the program.
constexpr int kErrInvalidCall = 5;   // "Invalid procedure call or argument"
constexpr int kErrOutOfMemory = 7;   // "Out of memory"
constexpr int kErrSubscript = 9;     // "Subscript out of range"
constexpr int kErrInvalidNull = 94;  // "Invalid use of Null"
constexpr int kErrObjectNotSet = 91; // "Object variable not set"
constexpr int kErrInvalidPropertyValue = 380;
constexpr int kErrInvalidPropertyIndex = 381;
constexpr int kErrSetNotSupportedAtRunTime = 382;
constexpr int kErrSetNotSupported = 383; // read-only property
constexpr int kErrSetNotPermitted = 387;
constexpr int kErrGetNotSupportedAtRunTime = 393;
constexpr int kErrGetNotSupported = 394; // write-only property
constexpr int kErrNotSupported = 438;    // no such property or method
constexpr int kErrArgNotOptional = 449;
constexpr int kErrWrongArgCount = 450;

// The standard text of a runtime error number ("Overflow" for 6); an empty
// text for numbers without one.
ZPLATFORM_API std::string StandardErrorText(int number);

// The exception thrown through Dispatch::Invoke. It is also a RuntimeError,
// so code that handles the runtime's errors by number sees a control's error
// as number() (the low 16 bits for facility 0x800A, else the HRESULT itself
// as a signed number).
class ZPLATFORM_API AutomationError : public runtime::RuntimeError {
public:
    AutomationError(HResult hr, std::string description, std::string source = {});
    ~AutomationError() override;

    // 0x800A0000 | number; an empty description takes the standard text.
    static AutomationError FromNumber(int number, std::string description = {}, std::string source = {});

    HResult hresult() const { return m_hresult; }
    const std::string& description() const { return m_description; }
    const std::string& source() const { return m_source; }
    void SetSource(std::string source) { m_source = std::move(source); }

private:
    HResult m_hresult;
    std::string m_description;
    std::string m_source;
};

// Throws AutomationError::FromNumber(number, description).
[[noreturn]] ZPLATFORM_API void RaiseError(int number, std::string description = {});

} // namespace zembra::platform
