// Helpers of the parser control's tests.
#pragma once

#include <functional>

#include "zembra/platform/automation_error.h"

namespace zembra::parserctl::testing {

// The low 16 bits of the automation error that f raises (the control's own
// error numbers, 380 and the like); 0 when it raises none.
inline int ErrorNumber(const std::function<void()>& f) {
    try {
        f();
    } catch (const platform::AutomationError& e) {
        return static_cast<int>(e.hresult() & 0xFFFF);
    }
    return 0;
}

} // namespace zembra::parserctl::testing
