// The timer's rules and the manual timer driver.
#include "zembra/forms/timer.h"

#include <algorithm>

#include "zembra/forms/form.h"
#include "zembra/forms/services.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/automation_error.h"

namespace zembra::forms {

TimerDriver::~TimerDriver() = default;

namespace {
// While this is null, every timer runs on the process-wide manual driver.
TimerDriver* g_timerDriver = nullptr;
} // namespace

Timer::Timer(std::string name, int index) : Control(std::move(name), index) {}

Timer::~Timer() {
    // A running timer is removed from the driver so the driver never calls back into a destroyed
    // timer.
    if (m_running) Driver().Stop(*this);
}

void Timer::SetDriver(TimerDriver* driver) { g_timerDriver = driver; }

TimerDriver& Timer::Driver() { return g_timerDriver ? *g_timerDriver : ManualTimerDriver::Instance(); }

void Timer::SetInterval(int ms) {
    if (ms < 0 || ms > 65535) RaiseControlError(380);
    m_interval = ms;
    // Any new interval stops a running timer first, so Update restarts it and the new period
    // counts from now. An interval of 0 leaves it stopped.
    if (m_running) {
        Driver().Stop(*this);
        m_running = false;
    }
    Update();
}

void Timer::Update() {
    // Update calls the driver only when the running state actually changes.
    const bool run = Enabled() && m_interval > 0;
    if (run && !m_running) {
        Driver().Start(*this, m_interval);
    } else if (!run && m_running) {
        Driver().Stop(*this);
    }
    m_running = run;
}

void Timer::Elapsed() {
    Update();
    // m_inHandler stops a tick from re-entering while OnTimer runs, and the catch clears the flag
    // before rethrowing.
    if (!m_running || m_inHandler || !OnTimer) return;
    m_inHandler = true;
    try {
        OnTimer();
    } catch (...) {
        m_inHandler = false;
        throw;
    }
    m_inHandler = false;
}

void ManualTimerDriver::Start(Timer& timer, int intervalMs) {
    m_timers[&timer] = Entry{intervalMs, m_now + intervalMs};
}

void ManualTimerDriver::Stop(Timer& timer) { m_timers.erase(&timer); }

// Timers fire in due order up to now + ms, possibly several times each. For example, a timer with
// interval 100 started at 0, advanced by 250, fires at 100 and at 200, and m_now ends at 250 with
// the next tick due at 300.
void ManualTimerDriver::Advance(int ms) {
    const long long end = m_now + ms;
    for (;;) {
        Timer* next = nullptr;
        long long due = end + 1;
        for (auto& [t, e] : m_timers) {
            if (e.due < due) {
                due = e.due;
                next = t;
            }
        }
        if (!next) break;
        m_now = due;
        // The timer is rescheduled before its handler runs, so a Stop or Start made inside the
        // handler wins.
        m_timers[next].due = due + m_timers[next].interval;
        next->Elapsed();
    }
    m_now = end;
}

ManualTimerDriver& ManualTimerDriver::Instance() {
    static ManualTimerDriver driver;
    return driver;
}

} // namespace zembra::forms
