// The spin button's rules: presses and their repeats.
#include "zembra/forms/spin_button.h"

#include <algorithm>

#include "zembra/forms/form.h"
#include "zembra/forms/services.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/automation_error.h"

namespace zembra::forms {

void SpinButton::SetDelay(int ms) {
    if (ms < 1 || ms > 32767) RaiseControlError(380);
    m_delay = ms;
}

void SpinButton::SetInterval(int ms) {
    if (ms < 1 || ms > 32767) RaiseControlError(380);
    m_interval = ms;
}

// Fire picks the event from the sign of m_held, so nothing fires while no press is held (m_held is
// 0).
void SpinButton::Fire() {
    if (m_held > 0 && OnSpinUp) OnSpinUp();
    if (m_held < 0 && OnSpinDown) OnSpinDown();
}

void SpinButton::BeginPress(int direction) {
    // Any positive direction is stored as 1 and any negative one as -1. A disabled button or a
    // zero direction leaves the held state unchanged.
    if (!IsEffectivelyEnabled() || direction == 0) return;
    m_held = direction > 0 ? 1 : -1;
    Fire();
}

void SpinButton::RepeatTick() {
    // A button disabled in mid-press drops its held state, so this tick and later ones fire
    // nothing until a new press.
    if (!IsEffectivelyEnabled()) m_held = 0;
    Fire();
}

void SpinButton::EndPress() { m_held = 0; }

} // namespace zembra::forms
