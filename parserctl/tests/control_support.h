// Helpers of the parser control's tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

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

// Threads of this process (a control starts none).
inline int ThreadCount() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

// The thread count once it settles at the count expected (a joined thread
// may stay listed for a moment after it ended), or as it is after 5 s.
inline int ThreadCountSettlingAt(int expected) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int count = ThreadCount();
    while (count != expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = ThreadCount();
    }
    return count;
}

} // namespace zembra::parserctl::testing
