// AutomationError and the standard texts of runtime error numbers.
#include "zembra/platform/automation_error.h"

#include <utility>

namespace zembra::platform {

namespace {

// Codes in the control facility carry the runtime error number in their low 16 bits. Any other
// code becomes its own value reinterpreted as a signed 32-bit int, so a failure code gives a
// negative number.
int NumberOf(HResult hr) {
    if ((hr & 0xFFFF0000u) == kFacilityControl) return static_cast<int>(hr & 0xFFFFu);
    return static_cast<int>(static_cast<std::int32_t>(hr));
}

// Chooses the message in order: the caller's description, then the standard text for the number,
// then "Automation error 0x" followed by the code.
std::string WhatText(HResult hr, const std::string& description) {
    if (!description.empty()) return description;
    std::string t = StandardErrorText(NumberOf(hr));
    if (!t.empty()) return t;
    static const char* kHex = "0123456789ABCDEF";
    std::string code = "Automation error 0x";
    // Walks the nibbles from shift 28 down to 0, giving eight upper-case hex digits with leading
    // zeros kept.
    for (int shift = 28; shift >= 0; shift -= 4) code += kHex[(hr >> shift) & 0xF];
    return code;
}

} // namespace

// An empty result, for numbers without a standard text, is what makes WhatText fall back to the
// hex form.
std::string StandardErrorText(int number) {
    switch (number) {
    case 5:
        return "Invalid procedure call or argument";
    case 6:
        return "Overflow";
    case 7:
        return "Out of memory";
    case 9:
        return "Subscript out of range";
    case 11:
        return "Division by zero";
    case 13:
        return "Type mismatch";
    case 91:
        return "Object variable not set";
    case 94:
        return "Invalid use of Null";
    case 380:
        return "Invalid property value";
    case 381:
        return "Invalid property array index";
    case 382:
        return "Set not supported at run time";
    case 383:
        return "Set not supported (read-only property)";
    case 387:
        return "Set not permitted";
    case 393:
        return "Get not supported at run time";
    case 394:
        return "Get not supported (write-only property)";
    case 438:
        return "Object doesn't support this property or method";
    case 449:
        return "Argument not optional";
    case 450:
        return "Wrong number of arguments or invalid property assignment";
    default:
        return {};
    }
}

// The base RuntimeError gets the number and the chosen text. When no description was passed,
// m_description copies what(), so the stored description is filled either way.
AutomationError::AutomationError(HResult hr, std::string description, std::string source)
    : runtime::RuntimeError(NumberOf(hr), WhatText(hr, description)), m_hresult(hr),
      m_description(description.empty() ? std::string(what()) : std::move(description)), m_source(std::move(source)) {}

AutomationError::~AutomationError() = default;

// ControlError turns the runtime number into the HResult the constructor decodes again through
// NumberOf.
AutomationError AutomationError::FromNumber(int number, std::string description, std::string source) {
    return AutomationError(ControlError(number), std::move(description), std::move(source));
}

// Always throws, with an empty source. DispatchObject::Invoke fills in the class's source when
// such an error leaves it.
void RaiseError(int number, std::string description) {
    throw AutomationError::FromNumber(number, std::move(description));
}

} // namespace zembra::platform
