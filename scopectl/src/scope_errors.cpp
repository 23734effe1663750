// The control's error table.
#include "scope_errors.h"

#include <array>
#include <cstring>

namespace zembra::scopectl {

// The generic text is used unless GetErrMsg exists, returns a non-negative count and writes
// non-empty text. The buffer has 129 bytes, 128 are offered, and the last is forced to zero, so
// strnlen stays in bounds.
zp::AutomationError BackEndError(std::int32_t result, const BackEndTable* table) {
    std::string text = kTextUnsupportedSetting;
    if (table && table->GetErrMsg) {
        std::array<char, 129> buffer{};
        const std::int32_t n = table->GetErrMsg(result, buffer.data(), 128);
        buffer[128] = '\0';
        if (n >= 0 && buffer[0] != '\0') text = std::string(buffer.data(), strnlen(buffer.data(), 128));
    }
    // The code is 1000 plus the result, so result 12 becomes 1012.
    return zp::AutomationError(zp::ControlError(1000 + result), std::move(text));
}

zp::AutomationError EngineError(std::int32_t result, std::int32_t driverType, const BackEndTable* table,
                                std::string_view saveFailure) {
    // Results 1 to 6 and 9 get fixed texts. The internal result 7 reports out of memory.
    switch (result) {
    case kResultInternal:
        return zp::AutomationError(kErrOutOfMemory, "Out of memory");
    case 1:
        return zp::AutomationError(zp::ControlError(1001), "Hardware driver not initialized");
    case 2:
        return zp::AutomationError(zp::ControlError(1002), "No data in memory");
    case 3:
        // A save that failed says why; a save without a name, or a result
        // 3 of the back end, keeps the table's text.
        return zp::AutomationError(zp::ControlError(1003),
                                   saveFailure.empty() ? std::string("No save file name") : std::string(saveFailure));
    case 4:
        return zp::AutomationError(zp::ControlError(1004), "Hardware driver must be initialized");
    case 5:
        return zp::AutomationError(zp::ControlError(1005), "Invalid trigger level");
    case 6:
        return zp::AutomationError(zp::ControlError(1006), "Autotrigger not supported for this timebase");
    case kResultNoBackEnd:
        // Driver type 0 names one library, and every other type names the other.
        return zp::AutomationError(zp::ControlError(1009), driverType != 0
                                                               ? "Dynamic Link Library ZMBHKavonet.DLL Not Found!"
                                                               : "Dynamic Link Library ZMBHDemo32.DLL Not Found!");
    default:
        return BackEndError(result, table);
    }
}

} // namespace zembra::scopectl
