// Cursors, zoom markers and readouts: two time cursors and two voltage
// cursors (traces 13-16), the four zoom-window edge markers (9-12), and the
// cursor, pointer and channel-scale readouts of the main window. Cursors and
// markers are two-point traces on axis 13, positions being fractions 0..1.
// One Cursors per chart, owned by the program. Window thread only.
#pragma once

#include <array>
#include <cstdint>

#include "zembra/core/setups.h"
#include "zembra/display/display_context.h"

namespace zembra::display {

class TraceDisplay;

class Cursors {
public:
    // `measurements` is the program's one measurement record (the source
    // slots of the cursors are written into it).
    Cursors(DisplayContext& context, TraceDisplay& traces, core::MeasurementSetup& measurements);

    // Draws (show) or hides a marker or cursor trace at fraction `position`,
    // vertical when isTime. A line past the right or top edge stays one pixel
    // inside it; the position itself is not changed.
    void DrawCursorTrace(std::int16_t trace, float position, bool isTime, bool show);
    void ShowCursors(bool show);
    // Cursor 1-4 follows data trace 1-8 (-1: the trace last attached).
    void AttachCursor(int cursor, std::int16_t trace);
    void UpdateCursorReadout(int cursor);
    // A marker trace places only itself; any other number all four.
    void PositionZoomMarkers(std::int16_t trace, bool force);
    void ShowChannelScale(std::int16_t trace);
    // x, y in the chart's event units.
    std::int16_t FindTraceAtPointer(std::int16_t trace, float x, float y);
    void ShowPointerReadout(std::int16_t trace, float x, float y);

    // The data trace cursor k (1-4) reads, 1 for an attachment outside 1-8.
    std::int16_t CursorTrace(int cursor) const;

    std::int16_t LastCursorTrace = 0;
    std::array<float, 4> MarkerPositions{}; // [m - 9]
    std::array<bool, 4> MarkerShown{};
    float PointerReadoutX = 0;
    float PointerReadoutY = 0;

private:
    DisplayContext& m_c;
    TraceDisplay& m_traces;
    core::MeasurementSetup& m_measurements;
};

} // namespace zembra::display
