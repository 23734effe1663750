// The pointer machine: all mouse work on the chart (dragging zoom markers,
// cursors and traces, selecting traces, moving and stepping the zoom window,
// attaching cursors by double-click, the pointer shape) through one
// table-driven state machine. The chart's events reach the handlers below,
// which turn them into the machine's events 1-12; RunPointerMachine steps the
// table and carries out the action the step returns. One PointerMachine per
// chart, owned by the program. Window thread only.
#pragma once

#include <cstdint>

#include "zembra/chart/chart_model.h"
#include "zembra/display/display_context.h"
#include "zembra/display/fsm.h"

namespace zembra::display {

class Cursors;
class TraceDisplay;
class TraceSelection;

// States of the machine.
enum PointerState : std::int16_t {
    Idle = 1,
    DraggingMarker = 2,
    DraggingCursor = 3,
    DraggingTrace = 4,
    PagingZoom = 5,
    DraggingZoom = 6,
    NudgingZoom = 7,
};

// Events of the machine.
enum PointerEvent : std::int16_t {
    PressMarker = 1,
    PressZoomPage = 2,
    PressZoomWindow = 3,
    PressZoomNudge = 4,
    PressCursor = 5,
    PressDataTrace = 6,
    Move = 7,
    Release = 8,
    Tick = 9,
    Click = 10,
    DoubleClick = 11,
    ShiftDoubleClick = 12,
};

// Pointer shapes the machine asks of the chart.
inline constexpr std::int16_t kShapeNormal = 20;
inline constexpr std::int16_t kShapeOverTrace = 16;
inline constexpr std::int16_t kShapeMarkerHeld = 17;
inline constexpr std::int16_t kShapeHeld = 5;
inline constexpr std::int16_t kShapeHorizontal = 9;
inline constexpr std::int16_t kShapeVertical = 7;
inline constexpr std::int16_t kShapeStepBack = 18;
inline constexpr std::int16_t kShapeStepForward = 19;

class PointerMachine {
public:
    PointerMachine(DisplayContext& context, TraceDisplay& traces, TraceSelection& selection, Cursors& cursors,
                   FsmHistory& history);

    void BuildPointerMachine();
    void ResetPointerShape() { PointerShapeCode = kShapeNormal; }
    void ResetPointerMachine();

    // The chart's events; X, Y in its event units.
    void HandlePlotMouseDown(std::int16_t button, std::int16_t shift, float x, float y, std::int16_t trace);
    void HandlePlotMouseMove(std::int16_t button, std::int16_t shift, float x, float y, std::int16_t trace);
    void HandlePlotMouseUp(std::int16_t button, std::int16_t shift, float x, float y, std::int16_t trace);
    void HandlePlotClick();
    void HandlePlotDblClick();
    void HandleRepeatTick();
    void HandleDisplayFocusLost();

    // One step with the pointer already in data units (x, y) and, for the
    // axis lock, in event units (pixelX, pixelY).
    void RunPointerMachine(std::int16_t event, std::int16_t shift, float x, float y, std::int16_t trace,
                           std::int16_t hitTrace);

    // Handlers that feed this machine from the chart's events.
    chart::ChartEvents ChartHandlers();

    FsmTable Machine;

    // --- Machine variables.
    std::int16_t ShiftAtPress = 0;
    std::int16_t PressedTrace = 0;
    bool UpperHalfPress = false;
    std::int16_t ZoomStep = 0;
    float LastX = 0, LastY = 0, PressX = 0, PressY = 0;
    std::int16_t AxisLock = 0; // 0 free, 1 horizontal only, 2 vertical only
    bool LockPending = false;
    float ZoomStartFraction = 0, ZoomEndFraction = 0;
    std::int16_t LastPressedTrace = 0;
    std::int16_t PointerShapeCode = kShapeNormal;

private:
    void RunAction(int action, std::int16_t shift, float x, float y, std::int16_t trace);
    void Convert(std::int16_t trace, float& x, float& y);

    DisplayContext& m_c;
    TraceDisplay& m_traces;
    TraceSelection& m_selection;
    Cursors& m_cursors;
    FsmHistory& m_history;
    // The pointer in event units at the last handled event (the axis lock
    // compares the first movement on screen, not in data units).
    float m_lastPixelX = 0, m_lastPixelY = 0, m_pixelX = 0, m_pixelY = 0;
};

} // namespace zembra::display
