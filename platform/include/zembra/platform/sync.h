// Auto-reset events for hand-overs between two threads (a worker and the UI
// thread), with a spinning wait for hand-overs answered within microseconds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "zembra/platform/export.h"

namespace zembra::platform {

// Set wakes exactly one waiter (or the next one to wait) and the event resets
// itself as that waiter returns; sets do not add up. Thread-safe. A Set that
// finds no thread asleep costs one atomic store and load (no lock, no call
// into the kernel).
class ZPLATFORM_API AutoResetEvent {
public:
    explicit AutoResetEvent(bool initiallySet = false);
    void Set();
    void Reset();
    // Waits until set; consumes the set.
    void Wait();
    // Waits until set or the timeout passes; true when it was set (and consumed).
    bool WaitFor(std::chrono::milliseconds timeout);
    // Consumes the set when the event is set now; never waits.
    bool TryWait();
    // Watches the event without sleeping for up to spin (yielding the
    // processor after the first few thousand looks), then waits as Wait does.
    // For a hand-over whose other side usually answers at once: the waiting
    // thread burns at most spin of processor time per wait.
    void SpinThenWait(std::chrono::nanoseconds spin);

private:
    std::atomic<bool> m_set;
    std::atomic<int> m_sleepers{0}; // threads in (or entering) the slow wait
    std::mutex m_mutex;
    std::condition_variable m_cond;
};

} // namespace zembra::platform
