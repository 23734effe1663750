// Periodic timers on threads of their own, over the steady clock or a manual
// clock that tests move by hand.
//
// Every period is measured from the start on absolute deadlines, so lateness
// of one callback never shifts the next ones.
#include "zembra/platform/timers.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace zembra::platform {
namespace {

class SteadyClock final : public Clock {
public:
    std::chrono::nanoseconds Now() const override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    }
};

// What one run of a timer (one Start) shares with its thread. Guarded by
// *mutex, which is the timer's own or, on a manual clock, the clock's.
struct Worker {
    std::mutex* mutex = nullptr;
    std::condition_variable* cond = nullptr;
    std::mutex ownMutex;
    std::condition_variable ownCond;

    std::shared_ptr<Clock> clock;
    std::shared_ptr<ManualClock::State> manual; // null on any other clock
    std::function<void()> callback;
    std::chrono::nanoseconds period{};
    std::chrono::nanoseconds deadline{};
    bool stop = false;
    bool inCallback = false;
    std::thread::id thread;
};

} // namespace

struct ManualClock::State {
    std::mutex mutex;
    std::condition_variable cond; // any change of time or of a timer's state
    std::chrono::nanoseconds now{};
    std::vector<Worker*> workers; // timers running on this clock
};

namespace {

void RunSteady(const std::shared_ptr<Worker>& w)
{
    std::unique_lock lock(*w->mutex);
    while (!w->stop) {
        const auto now = w->clock->Now();
        if (now < w->deadline) {
            // Translate the deadline to the steady clock in case the clock is a
            // foreign one; the loop re-reads it after every wake.
            w->cond->wait_until(lock, std::chrono::steady_clock::now() + (w->deadline - now));
            continue;
        }
        w->inCallback = true;
        lock.unlock();
        w->callback();
        lock.lock();
        w->inCallback = false;
        w->deadline += w->period;
        // After a long stall (a suspended machine) the missed periods are not
        // fired in a burst; the timer keeps its phase and goes on.
        const auto late = w->clock->Now() - w->deadline;
        if (late >= w->period) {
            w->deadline += (late / w->period) * w->period;
        }
    }
}

void RunManual(const std::shared_ptr<Worker>& w)
{
    ManualClock::State& clock = *w->manual;
    std::unique_lock lock(clock.mutex);
    while (!w->stop) {
        if (clock.now < w->deadline) {
            clock.cond.wait(lock);
            continue;
        }
        w->inCallback = true;
        lock.unlock();
        w->callback();
        lock.lock();
        w->inCallback = false;
        w->deadline += w->period;
        clock.cond.notify_all();
    }
}

} // namespace

Clock::~Clock() = default;

std::shared_ptr<Clock> Clock::Steady()
{
    static const std::shared_ptr<Clock> steady = std::make_shared<SteadyClock>();
    return steady;
}

ManualClock::ManualClock() : m_state(std::make_shared<State>()) {}

ManualClock::~ManualClock() = default;

std::chrono::nanoseconds ManualClock::Now() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->now;
}

void ManualClock::Advance(std::chrono::nanoseconds delta)
{
    std::unique_lock lock(m_state->mutex);
    if (delta.count() > 0) {
        m_state->now += delta;
    }
    m_state->cond.notify_all();
    // A timer's callback may run on the calling thread only if Advance is
    // called from inside it; that timer is not waited for.
    const auto self = std::this_thread::get_id();
    m_state->cond.wait(lock, [this, self] {
        return std::all_of(m_state->workers.begin(), m_state->workers.end(), [this, self](const Worker* w) {
            return w->stop || w->thread == self || (w->deadline > m_state->now && !w->inCallback);
        });
    });
}

struct PeriodicTimer::Impl {
    std::shared_ptr<Clock> clock;
    // Guards worker and thread. Never held while joining, so a callback that
    // calls Stop while the owner stops the timer finds it already stopped
    // instead of deadlocking.
    mutable std::mutex control;
    std::shared_ptr<Worker> worker;
    std::thread thread;

    void StopWorker()
    {
        std::shared_ptr<Worker> w;
        std::thread t;
        {
            std::lock_guard lock(control);
            w = std::move(worker);
            t = std::move(thread);
        }
        if (!w) {
            return;
        }
        const bool fromOwnCallback = t.get_id() == std::this_thread::get_id();
        if (fromOwnCallback) {
            // The thread ends as the callback returns; it keeps what it uses
            // alive itself. Detached before the stop is seen, so whoever
            // destroys the timer next finds nothing left to join.
            t.detach();
        }
        {
            std::lock_guard lock(*w->mutex);
            w->stop = true;
            if (w->manual) {
                auto& list = w->manual->workers;
                list.erase(std::remove(list.begin(), list.end(), w.get()), list.end());
            }
        }
        w->cond->notify_all();
        if (!fromOwnCallback && t.joinable()) {
            t.join();
        }
    }
};

PeriodicTimer::PeriodicTimer(std::shared_ptr<Clock> clock) : m_impl(std::make_unique<Impl>())
{
    m_impl->clock = clock ? std::move(clock) : Clock::Steady();
}

PeriodicTimer::~PeriodicTimer()
{
    m_impl->StopWorker();
}

bool PeriodicTimer::Start(std::uint32_t periodMs, std::function<void()> callback)
{
    if (periodMs < 1 || !callback) {
        return false;
    }
    m_impl->StopWorker();

    auto w = std::make_shared<Worker>();
    w->clock = m_impl->clock;
    w->manual = nullptr;
    if (auto* manual = dynamic_cast<ManualClock*>(m_impl->clock.get())) {
        w->manual = manual->state();
        w->mutex = &w->manual->mutex;
        w->cond = &w->manual->cond;
    } else {
        w->mutex = &w->ownMutex;
        w->cond = &w->ownCond;
    }
    w->callback = std::move(callback);
    w->period = std::chrono::milliseconds(periodMs);
    {
        std::lock_guard lock(*w->mutex);
        w->deadline = (w->manual ? w->manual->now : w->clock->Now()) + w->period;
        if (w->manual) {
            w->manual->workers.push_back(w.get());
        }
    }
    // The thread id is recorded under the lock before the loop starts, so
    // Advance from inside a callback can recognise it.
    std::lock_guard control(m_impl->control);
    std::unique_lock lock(*w->mutex);
    m_impl->thread = std::thread([w] {
        if (w->manual) {
            RunManual(w);
        } else {
            RunSteady(w);
        }
    });
    w->thread = m_impl->thread.get_id();
    lock.unlock();
    m_impl->worker = std::move(w);
    return true;
}

void PeriodicTimer::Stop()
{
    m_impl->StopWorker();
}

bool PeriodicTimer::IsRunning() const
{
    std::lock_guard lock(m_impl->control);
    return m_impl->worker != nullptr;
}

} // namespace zembra::platform
