// Auto-reset events: one Set lets exactly one Wait through. The set flag is
// an atomic so that a hand-over between two busy threads needs no lock; the
// mutex and condition variable are used only by threads that go to sleep.
#include "zembra/platform/sync.h"

#include <thread>

namespace zembra::platform {

AutoResetEvent::AutoResetEvent(bool initiallySet) : m_set(initiallySet) {}

// The flag store and the sleeper count are sequentially consistent: either
// Set sees the sleeper (and notifies it under the mutex, so the wake-up
// cannot fall between the sleeper's last look and its sleep), or the
// sleeper's look under the mutex sees the flag.
void AutoResetEvent::Set() {
    m_set.store(true, std::memory_order_seq_cst);
    if (m_sleepers.load(std::memory_order_seq_cst) > 0) {
        { std::lock_guard lock(m_mutex); }
        m_cond.notify_one();
    }
}

void AutoResetEvent::Reset() { m_set.store(false, std::memory_order_seq_cst); }

bool AutoResetEvent::TryWait() {
    return m_set.load(std::memory_order_relaxed) && m_set.exchange(false, std::memory_order_seq_cst);
}

void AutoResetEvent::Wait() {
    if (TryWait()) return;
    m_sleepers.fetch_add(1, std::memory_order_seq_cst);
    {
        std::unique_lock lock(m_mutex);
        m_cond.wait(lock, [this] { return m_set.exchange(false, std::memory_order_seq_cst); });
    }
    m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

bool AutoResetEvent::WaitFor(std::chrono::milliseconds timeout) {
    if (TryWait()) return true;
    m_sleepers.fetch_add(1, std::memory_order_seq_cst);
    bool consumed = false;
    {
        std::unique_lock lock(m_mutex);
        consumed = m_cond.wait_for(lock, timeout, [this] { return m_set.exchange(false, std::memory_order_seq_cst); });
    }
    m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
    return consumed;
}

void AutoResetEvent::SpinThenWait(std::chrono::nanoseconds spin) {
    // A burst of plain looks first (when both threads are on a processor the
    // answer comes within a few hundred of them), then a yield between looks
    // so that a thread waiting for this processor, perhaps the very one that
    // is to answer, can run. The clock is read only now and then.
    constexpr unsigned kLooksBeforeYield = 512;
    const auto until = std::chrono::steady_clock::now() + spin;
    for (unsigned look = 1;; ++look) {
        if (TryWait()) return;
        if (look < kLooksBeforeYield) {
            if ((look & 63) != 0) continue;
        } else {
            std::this_thread::yield();
        }
        if (std::chrono::steady_clock::now() >= until) break;
    }
    Wait();
}

} // namespace zembra::platform
