// The timer and what drives it (the Qt driver in the program, a manual clock
// in tests).
//
// Thread: every call is made on the UI thread. Errors are raised as
// platform::AutomationError with the runtime's number (380 for a value the
// control refuses); a refused change leaves the control as it was.
#pragma once

#include <functional>
#include <map>

#include "zembra/forms/control.h"

namespace zembra::forms {

class Timer;

// What runs timers: a manual driver serves tests (Advance), the Qt one the
// program. Start is called whenever a timer must (re)start counting from now.
class ZFORMS_API TimerDriver {
public:
    virtual ~TimerDriver();
    virtual void Start(Timer& timer, int intervalMs) = 0;
    virtual void Stop(Timer& timer) = 0;
};

// A timer: Timer fires every Interval ms (0 stops it) while Enabled; changing
// Interval restarts the count. A handler still running is never re-entered.
class ZFORMS_API Timer : public Control {
public:
    explicit Timer(std::string name, int index = -1);
    ~Timer() override;
    bool CanFocus() const override { return false; }
    int Interval() const { return m_interval; }
    // 0..65535 ms, else error 380.
    void SetInterval(int ms);
    bool Running() const { return m_running; }
    std::function<void()> OnTimer;
    // Called by the driver when the interval has passed.
    void Elapsed();

    // The driver used by every timer (not owned); null puts the manual one back.
    static void SetDriver(TimerDriver* driver);
    static TimerDriver& Driver();

protected:
    void EnabledChanged() override { Update(); }
    std::function<void()> CaptureState() override;

private:
    friend class Form;
    // Stops counting without changing Enabled or Interval (its form unloads).
    void Halt();
    void Update();
    int m_interval = 0;
    bool m_running = false;
    bool m_inHandler = false;
};

// A driver that runs on a clock the test advances.
class ZFORMS_API ManualTimerDriver : public TimerDriver {
public:
    void Start(Timer& timer, int intervalMs) override;
    void Stop(Timer& timer) override;
    // Moves the clock and fires each due timer in time order.
    void Advance(int ms);
    static ManualTimerDriver& Instance();

private:
    struct Entry {
        int interval;
        long long due;
    };
    std::map<Timer*, Entry> m_timers;
    long long m_now = 0;
};

} // namespace zembra::forms
