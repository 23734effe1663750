// The measurements joined to the trace display.
#include "measure_port.h"

#include "zembra/display/cursors.h"
#include "zembra/display/trace_display.h"
#include "zembra/display/trace_numbers.h"
#include "zembra/window/scope_panel.h"

namespace zembra::shell {

// Both outputs are zeroed first, so a trace outside 1..8 leaves the caller with (0, 0).
void ShellMeasureDisplay::TraceOffsets(int trace, float& xOffset, float& yOffset) const {
    xOffset = 0;
    yOffset = 0;
    if (trace < 1 || trace > 8) return;
    const display::TraceState& state = m_display.Traces().StateOf(trace);
    xOffset = state.XOffset;
    yOffset = state.YOffset;
}

float ShellMeasureDisplay::ValueToFraction(float value, int cursor, bool time) const {
    // The value is mapped on the axes of the trace the cursor is attached to, not on a fixed
    // trace.
    return m_display.Traces().ValueToFraction(value, m_display.CursorSet().CursorTrace(cursor), time);
}

void ShellMeasureDisplay::SetCursorPosition(int cursor, float fraction) {
    if (cursor < 1 || cursor > 4) return;
    // Cursors 1..4 map to indexes 0..3; for example, cursor 3 writes CursorPositions[2].
    m_display.Traces().CursorPositions[static_cast<std::size_t>(cursor - 1)] = fraction;
}

void ShellMeasureDisplay::UpdateCursorReadout(int cursor) { m_display.CursorSet().UpdateCursorReadout(cursor); }

void ShellMeasureDisplay::DrawCursorTrace(int cursor, float fraction, bool time) {
    // With no Cursors menu item, the trace is drawn as hidden.
    const bool shown = m_w.CursorMenu != nullptr && m_w.CursorMenu->Checked();
    m_display.CursorSet().DrawCursorTrace(display::TraceOfCursor(cursor), fraction, time, shown);
}

void ShellMeasureDisplay::AttachCursor(int cursor, int trace) {
    m_display.CursorSet().AttachCursor(cursor, static_cast<std::int16_t>(trace));
}

void ShellMeasureDisplay::ShowError(const std::string& text) { m_display.ShowError(text); }

std::int16_t MeasuredScopeDisplay::UpdateMeasurements(std::int16_t slot) {
    // With no measurements attached, nothing is measured and the result is 0.
    return m_measurements != nullptr ? m_measurements->UpdateMeasurements(slot) : std::int16_t{0};
}

} // namespace zembra::shell
