// Periodic timers whose callback runs on a thread of their own and only posts
// a message, and a clock that tests can drive by hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "zembra/platform/export.h"

namespace zembra::platform {

// Time source of the timers: the steady clock, or a manual clock in tests.
class ZPLATFORM_API Clock {
public:
    virtual ~Clock();
    // Monotonic time since an arbitrary origin.
    virtual std::chrono::nanoseconds Now() const = 0;
    // The process's steady clock.
    static std::shared_ptr<Clock> Steady();
};

// A clock that moves only when Advance is called; timers on it fire (on their
// own thread) for every period passed. Thread-safe.
class ZPLATFORM_API ManualClock : public Clock {
public:
    ManualClock();
    ~ManualClock() override;
    std::chrono::nanoseconds Now() const override;
    // Moves the clock forward and lets every timer on it catch up; returns once
    // their callbacks for the time passed have run. Called from a timer's own
    // callback, it does not wait for that timer.
    void Advance(std::chrono::nanoseconds delta);
    struct State;
    std::shared_ptr<State> state() const { return m_state; }

private:
    std::shared_ptr<State> m_state;
};

// A periodic timer. The callback runs on the timer's own thread, once a
// period; it must only post (e.g. PostMessage). Resolution 1 ms. The thread
// is made at the first Start and kept until the timer is destroyed; Start
// and Stop only arm and disarm it.
class ZPLATFORM_API PeriodicTimer {
public:
    explicit PeriodicTimer(std::shared_ptr<Clock> clock = Clock::Steady());
    // Stops the timer and ends its thread (the only place that waits for it).
    ~PeriodicTimer();
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // Starts (or restarts) with a period in milliseconds (>= 1). False for a
    // period < 1.
    bool Start(std::uint32_t periodMs, std::function<void()> callback);
    // Stops; no callback runs after Stop returns (it waits only for a
    // callback running at that moment). Harmless when stopped. May be called
    // from the callback itself (then that callback is the last one).
    void Stop();
    bool IsRunning() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zembra::platform
