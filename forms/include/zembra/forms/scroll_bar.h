// The scroll bar.
//
// Thread: every call is made on the UI thread. Errors are raised as
// platform::AutomationError with the runtime's number (380 for a value the
// control refuses); a refused change leaves the control as it was.
#pragma once

#include <functional>

#include "zembra/forms/control.h"

namespace zembra::forms {

// A scroll bar. Min and Max may be given in either order; Value must lie
// between them (error 380 and no change otherwise). Change fires when Value
// changes by code or on a user's step; Scroll while the user drags the thumb.
class ZFORMS_API ScrollBar : public Control {
public:
    explicit ScrollBar(std::string name, int index = -1, bool vertical = false)
        : Control(std::move(name), index), m_vertical(vertical) {}
    bool Vertical() const { return m_vertical; }
    int Min() const { return m_min; }
    int Max() const { return m_max; }
    // -32768..32767 (error 380 beyond); a Value left outside the new range is
    // moved to its nearest end, with a Change.
    void SetMin(int value);
    void SetMax(int value);
    int SmallChange() const { return m_smallChange; }
    int LargeChange() const { return m_largeChange; }
    // 1..32767, else error 380.
    void SetSmallChange(int value);
    void SetLargeChange(int value);
    int Value() const { return m_value; }
    void SetValue(int value);
    std::function<void()> OnChange;
    std::function<void()> OnScroll;

    // The user: an arrow (+-1 small steps) or the track (+-1 large steps),
    // clipped to the range; the thumb dragged to a value (Scroll) and
    // released there (Change).
    void UserStep(int smallSteps, int largeSteps = 0);
    void UserTrack(int value);
    // The widget moved to a value by an arrow, the track or a key (clipped).
    void UserSet(int value);
    void UserRelease(int value);
    bool Tracking() const { return m_tracking; }

protected:
    std::function<void()> CaptureState() override;

private:
    int Low() const { return m_min < m_max ? m_min : m_max; }
    int High() const { return m_min < m_max ? m_max : m_min; }
    int Clip(int value) const;
    void Assign(int value, bool fireChange);
    bool m_vertical;
    int m_min = 0;
    int m_max = 32767;
    int m_smallChange = 1;
    int m_largeChange = 1;
    int m_value = 0;
    bool m_tracking = false;
    bool m_changedWhileTracking = false;
};

} // namespace zembra::forms
