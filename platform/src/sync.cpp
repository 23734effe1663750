// Auto-reset events: one Set lets exactly one Wait through.
#include "zembra/platform/sync.h"

namespace zembra::platform {

AutoResetEvent::AutoResetEvent(bool initiallySet) : m_set(initiallySet) {}

void AutoResetEvent::Set()
{
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
    }
    // One waiter is enough: the first to return consumes the set.
    m_cond.notify_one();
}

void AutoResetEvent::Reset()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

void AutoResetEvent::Wait()
{
    std::unique_lock lock(m_mutex);
    m_cond.wait(lock, [this] { return m_set; });
    m_set = false;
}

bool AutoResetEvent::WaitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    if (!m_cond.wait_for(lock, timeout, [this] { return m_set; })) {
        return false;
    }
    m_set = false;
    return true;
}

} // namespace zembra::platform
