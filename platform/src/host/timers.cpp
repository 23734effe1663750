// Periodic timers on threads of their own, over the steady clock or a manual
// clock that tests move by hand.
//
// A timer keeps one thread for its whole life: Start arms it, Stop disarms
// it, and only the destructor ends the thread. So starting and stopping an
// acquisition costs no thread creation and never waits for a sleeping
// thread to wake and exit; Stop waits only for a callback that is running at
// that moment, and callbacks only post.
//
// Every period is measured from the start on absolute deadlines, so lateness
// of one callback never shifts the next ones.
#include "zembra/platform/timers.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zembra::platform {
namespace {

class SteadyClock final : public Clock {
public:
    std::chrono::nanoseconds Now() const override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};

// What a timer shares with its thread. Guarded by *mutex, which is the
// timer's own or, on a manual clock, the clock's.
struct Worker {
    std::mutex* mutex = nullptr;
    std::condition_variable* cond = nullptr;
    std::mutex ownMutex;
    std::condition_variable ownCond;

    std::shared_ptr<Clock> clock;
    std::shared_ptr<ManualClock::State> manual; // null on any other clock
    // Shared so that the thread keeps the one it is calling alive while Start
    // or Stop replaces it.
    std::shared_ptr<std::function<void()>> callback;
    std::chrono::nanoseconds period{};
    std::chrono::nanoseconds deadline{};
    std::uint64_t generation = 0; // changes at every Start and Stop
    bool armed = false;
    bool quit = false;
    bool inCallback = false;
    // On the steady clock: whether the thread sleeps until woken, else the
    // steady time it sleeps until. Start wakes it only when it would sleep
    // past the new deadline, so arming and disarming cost no wake-up of the
    // thread in the usual case.
    bool sleepingUntilWoken = false;
    std::chrono::steady_clock::time_point sleepsUntil{};
    std::thread::id thread;
};

} // namespace

struct ManualClock::State {
    std::mutex mutex;
    std::condition_variable cond; // any change of time or of a timer's state
    std::chrono::nanoseconds now{};
    std::vector<Worker*> workers; // timers on this clock
    int advancing = 0;            // Advance calls waiting for the timers to catch up
};

namespace {

// Runs one due callback with the lock released; afterwards moves the
// deadline on unless Start or Stop changed the timer meanwhile. Returns with
// the lock held.
void Fire(Worker& w, std::unique_lock<std::mutex>& lock) {
    const std::uint64_t generation = w.generation;
    std::shared_ptr<std::function<void()>> callback = w.callback;
    w.inCallback = true;
    lock.unlock();
    (*callback)();
    callback.reset();
    lock.lock();
    w.inCallback = false;
    if (w.generation == generation) {
        w.deadline += w.period;
    }
    w.cond->notify_all();
}

void RunSteady(const std::shared_ptr<Worker>& w) {
    std::unique_lock lock(*w->mutex);
    while (!w->quit) {
        if (!w->armed) {
            w->sleepingUntilWoken = true;
            w->cond->wait(lock);
            w->sleepingUntilWoken = false;
            continue;
        }
        const auto now = w->clock->Now();
        if (now < w->deadline) {
            // Translate the deadline to the steady clock in case the clock is a
            // foreign one; the loop re-reads it after every wake.
            w->sleepsUntil = std::chrono::steady_clock::now() + (w->deadline - now);
            w->cond->wait_until(lock, w->sleepsUntil);
            w->sleepsUntil = {};
            continue;
        }
        Fire(*w, lock);
        // After a long stall (a suspended machine) the missed periods are not
        // fired in a burst; the timer keeps its phase and goes on.
        if (w->armed) {
            const auto late = w->clock->Now() - w->deadline;
            if (late >= w->period) {
                w->deadline += (late / w->period) * w->period;
            }
        }
    }
}

void RunManual(const std::shared_ptr<Worker>& w) {
    ManualClock::State& clock = *w->manual;
    std::unique_lock lock(clock.mutex);
    while (!w->quit) {
        if (!w->armed || clock.now < w->deadline) {
            clock.cond.wait(lock);
            continue;
        }
        Fire(*w, lock);
    }
}

} // namespace

Clock::~Clock() = default;

std::shared_ptr<Clock> Clock::Steady() {
    static const std::shared_ptr<Clock> steady = std::make_shared<SteadyClock>();
    return steady;
}

ManualClock::ManualClock() : m_state(std::make_shared<State>()) {}

ManualClock::~ManualClock() = default;

std::chrono::nanoseconds ManualClock::Now() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->now;
}

void ManualClock::Advance(std::chrono::nanoseconds delta) {
    std::unique_lock lock(m_state->mutex);
    if (delta.count() > 0) {
        m_state->now += delta;
    }
    m_state->cond.notify_all();
    // A timer's callback may run on the calling thread only if Advance is
    // called from inside it; that timer is not waited for.
    const auto self = std::this_thread::get_id();
    ++m_state->advancing;
    m_state->cond.wait(lock, [this, self] {
        return std::all_of(m_state->workers.begin(), m_state->workers.end(), [this, self](const Worker* w) {
            return w->quit || w->thread == self || ((!w->armed || w->deadline > m_state->now) && !w->inCallback);
        });
    });
    --m_state->advancing;
}

struct PeriodicTimer::Impl {
    std::shared_ptr<Worker> worker; // made with the thread, at the first Start
    std::thread thread;
    std::shared_ptr<Clock> clock;

    bool OnOwnThread() const { return worker && worker->thread == std::this_thread::get_id(); }

    void MakeThread() {
        auto w = std::make_shared<Worker>();
        w->clock = clock;
        if (auto* manual = dynamic_cast<ManualClock*>(clock.get())) {
            w->manual = manual->state();
            w->mutex = &w->manual->mutex;
            w->cond = &w->manual->cond;
        } else {
            w->mutex = &w->ownMutex;
            w->cond = &w->ownCond;
        }
        // The thread id is recorded under the lock before the loop starts, so
        // Advance from inside a callback can recognise it.
        std::unique_lock lock(*w->mutex);
        if (w->manual) {
            w->manual->workers.push_back(w.get());
        }
        thread = std::thread([w] {
            if (w->manual) {
                RunManual(w);
            } else {
                RunSteady(w);
            }
        });
        w->thread = thread.get_id();
        worker = std::move(w);
    }

    void Disarm() {
        if (!worker) {
            return;
        }
        std::shared_ptr<std::function<void()>> dropped;
        {
            std::unique_lock lock(*worker->mutex);
            worker->armed = false;
            ++worker->generation;
            // A callback running now finishes before Stop returns, unless
            // Stop is called from that callback.
            if (!OnOwnThread()) {
                worker->cond->wait(lock, [this] { return !worker->inCallback; });
            }
            dropped = std::move(worker->callback);
            // A sleeping thread finds the timer disarmed when it next wakes;
            // only an Advance waiting on the timers needs telling now.
            if (worker->manual && worker->manual->advancing > 0) {
                worker->cond->notify_all();
            }
        }
    }

    void EndThread() {
        if (!worker) {
            return;
        }
        const bool own = OnOwnThread();
        {
            std::lock_guard lock(*worker->mutex);
            worker->quit = true;
            worker->armed = false;
            if (worker->manual) {
                auto& list = worker->manual->workers;
                list.erase(std::remove(list.begin(), list.end(), worker.get()), list.end());
            }
        }
        worker->cond->notify_all();
        if (own) {
            // Destroyed from its own callback: the thread ends as the callback
            // returns and keeps what it uses alive itself.
            thread.detach();
        } else if (thread.joinable()) {
            thread.join();
        }
        worker.reset();
    }
};

PeriodicTimer::PeriodicTimer(std::shared_ptr<Clock> clock) : m_impl(std::make_unique<Impl>()) {
    m_impl->clock = clock ? std::move(clock) : Clock::Steady();
}

PeriodicTimer::~PeriodicTimer() {
    m_impl->Disarm();
    m_impl->EndThread();
}

bool PeriodicTimer::Start(std::uint32_t periodMs, std::function<void()> callback) {
    if (periodMs < 1 || !callback) {
        return false;
    }
    auto shared = std::make_shared<std::function<void()>>(std::move(callback));
    if (!m_impl->worker) {
        m_impl->MakeThread();
    } else {
        m_impl->Disarm();
    }
    Worker& w = *m_impl->worker;
    std::shared_ptr<std::function<void()>> previous;
    bool wake = false;
    {
        std::lock_guard lock(*w.mutex);
        previous = std::move(w.callback);
        w.callback = std::move(shared);
        w.period = std::chrono::milliseconds(periodMs);
        w.deadline = (w.manual ? w.manual->now : w.clock->Now()) + w.period;
        ++w.generation;
        w.armed = true;
        // A manual clock's timers are woken by Advance, when time passes. A
        // steady timer's thread is woken when it sleeps until told, or past
        // the new deadline (one that is about to sleep reads the new
        // deadline first: these fields change only under the lock).
        if (!w.manual) {
            const auto due = std::chrono::steady_clock::now() + w.period;
            wake = w.sleepingUntilWoken ||
                   (w.sleepsUntil != std::chrono::steady_clock::time_point{} && w.sleepsUntil > due);
        }
    }
    if (wake) {
        w.cond->notify_all();
    }
    return true;
}

void PeriodicTimer::Stop() { m_impl->Disarm(); }

bool PeriodicTimer::IsRunning() const {
    if (!m_impl->worker) {
        return false;
    }
    std::lock_guard lock(*m_impl->worker->mutex);
    return m_impl->worker->armed;
}

} // namespace zembra::platform
