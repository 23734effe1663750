// The scroll bar's rules: range, value, steps and tracking.
#include "zembra/forms/scroll_bar.h"

#include <algorithm>

#include "zembra/forms/form.h"
#include "zembra/forms/services.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/automation_error.h"

namespace zembra::forms {

namespace {
void CheckScrollRange(int value) {
    // Min and Max accept -32768 through 32767.
    if (value < -32768 || value > 32767) RaiseControlError(380);
}
} // namespace

int ScrollBar::Clip(int value) const { return std::clamp(value, Low(), High()); }

// An unchanged value fires nothing. fireChange chooses Change, while a false value gives Scroll,
// which is used during a drag.
void ScrollBar::Assign(int value, bool fireChange) {
    if (value == m_value) return;
    m_value = value;
    Changed();
    if (fireChange) {
        if (OnChange) OnChange();
    } else if (OnScroll) {
        OnScroll();
    }
}

void ScrollBar::SetMin(int value) {
    CheckScrollRange(value);
    m_min = value;
    Changed();
    // After the bound moves, the value is pulled into range; Change fires only if that moved it.
    Assign(Clip(m_value), true);
}

void ScrollBar::SetMax(int value) {
    CheckScrollRange(value);
    m_max = value;
    Changed();
    Assign(Clip(m_value), true);
}

void ScrollBar::SetSmallChange(int value) {
    if (value < 1 || value > 32767) RaiseControlError(380);
    m_smallChange = value;
}

void ScrollBar::SetLargeChange(int value) {
    if (value < 1 || value > 32767) RaiseControlError(380);
    m_largeChange = value;
}

void ScrollBar::SetValue(int value) {
    // Out-of-range values raise 380 here, while the User* calls clip instead.
    if (value < Low() || value > High()) RaiseControlError(380);
    Assign(value, true);
}

void ScrollBar::UserStep(int smallSteps, int largeSteps) {
    if (!IsEffectivelyEnabled()) return;
    // When Min exceeds Max, positive steps lower the number. For example, with Min 100, Max 0, a
    // value of 10 and SmallChange 5, one small step gives 5. The sum is taken in 64 bits and
    // clamped before narrowing back to int.
    const int direction = m_min <= m_max ? 1 : -1;
    const long long target =
        static_cast<long long>(m_value) + direction * (static_cast<long long>(smallSteps) * m_smallChange +
                                                       static_cast<long long>(largeSteps) * m_largeChange);
    Assign(static_cast<int>(std::clamp<long long>(target, Low(), High())), true);
}

void ScrollBar::UserSet(int value) {
    if (!IsEffectivelyEnabled()) return;
    Assign(Clip(value), true);
}

void ScrollBar::UserTrack(int value) {
    if (!IsEffectivelyEnabled()) return;
    m_tracking = true;
    const int before = m_value;
    // A drag fires Scroll, not Change, and notes whether the value actually moved.
    Assign(Clip(value), false);
    if (m_value != before) m_changedWhileTracking = true;
}

// No enabled check here, so a drag always ends its tracking state. A final position that differs
// fires Change. Otherwise a drag that moved earlier fires a single Change.
void ScrollBar::UserRelease(int value) {
    const bool moved = m_changedWhileTracking;
    m_tracking = false;
    m_changedWhileTracking = false;
    const int target = Clip(value);
    if (target != m_value) {
        Assign(target, true);
    } else if (moved && OnChange) {
        OnChange(); // the drag moved the value: one Change when the thumb is let go
    }
}

} // namespace zembra::forms
