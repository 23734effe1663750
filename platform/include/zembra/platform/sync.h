// Auto-reset events for hand-overs between two threads (a worker and the UI
// thread).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "zembra/platform/export.h"

namespace zembra::platform {

// Set wakes exactly one waiter (or the next one to wait) and the event resets
// itself as that waiter returns. Thread-safe.
class ZPLATFORM_API AutoResetEvent {
public:
    explicit AutoResetEvent(bool initiallySet = false);
    void Set();
    void Reset();
    // Waits until set; consumes the set.
    void Wait();
    // Waits until set or the timeout passes; true when it was set (and consumed).
    bool WaitFor(std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_set;
};

} // namespace zembra::platform
