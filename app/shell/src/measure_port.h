// The measurements joined to the trace display: the display's side the
// measurements reach (offsets, cursors, errors), and the program's trace
// display, which measures each record the store holds through the
// measurements once they are attached. The shell owns both; the port refers
// to the display and the window, which must outlive it. UI thread only.
#pragma once

#include "zembra/display/measure.h"
#include "zembra/display/scope_display.h"

namespace zembra::window {
class ScopePanel;
} // namespace zembra::window

namespace zembra::shell {

class ShellMeasureDisplay : public measure::MeasureDisplay {
public:
    ShellMeasureDisplay(display::ScopeDisplay& display, window::ScopePanel& window) : m_display(display), m_w(window) {}
    // A trace outside 1..8 has no offsets (0, 0).
    void TraceOffsets(int trace, float& xOffset, float& yOffset) const override;
    float ValueToFraction(float value, int cursor, bool time) const override;
    // A cursor outside 1..4 is ignored.
    void SetCursorPosition(int cursor, float fraction) override;
    void UpdateCursorReadout(int cursor) override;
    // Drawn while the Cursors item is checked, hidden otherwise.
    void DrawCursorTrace(int cursor, float fraction, bool time) override;
    void AttachCursor(int cursor, int trace) override;
    void ShowError(const std::string& text) override;

private:
    display::ScopeDisplay& m_display;
    window::ScopePanel& m_w;
};

// The trace display of the program: every plotted record is measured by the
// attached measurements (none attached: nothing is measured, 0).
class MeasuredScopeDisplay : public display::ScopeDisplay {
public:
    using display::ScopeDisplay::ScopeDisplay;
    // Not owned; null detaches. The measurements must outlive the attachment.
    void AttachMeasurements(measure::Measurements* measurements) { m_measurements = measurements; }
    std::int16_t UpdateMeasurements(std::int16_t slot) override;

private:
    measure::Measurements* m_measurements = nullptr;
};

} // namespace zembra::shell
