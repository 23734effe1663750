// The spin button.
//
// Thread: every call is made on the UI thread. Errors are raised as
// platform::AutomationError with the runtime's number (380 for a value the
// control refuses); a refused change leaves the control as it was.
#pragma once

#include <functional>

#include "zembra/forms/control.h"

namespace zembra::forms {

// A spin button: up and down arrows that never take the focus; holding an
// arrow repeats it every Interval ms after a first Delay.
class ZFORMS_API SpinButton : public Control {
public:
    using Control::Control;
    bool CanFocus() const override { return false; }
    int Delay() const { return m_delay; }
    int Interval() const { return m_interval; }
    // 1..32767 ms, else error 380.
    void SetDelay(int ms);
    void SetInterval(int ms);
    std::function<void()> OnSpinUp;
    std::function<void()> OnSpinDown;
    // An arrow pressed (+1 up, -1 down): fires once and arms the repeat.
    void BeginPress(int direction);
    // The repeat timer ran out while the arrow is held: fires again.
    void RepeatTick();
    void EndPress();
    int Held() const { return m_held; }

protected:
    std::function<void()> CaptureState() override;

private:
    void Fire();
    int m_delay = 250;
    int m_interval = 50;
    int m_held = 0;
};

} // namespace zembra::forms
