// The real-time chart's state without any drawing: traces, axes, panes and
// the palette taken as whole values by number, data loading, point
// conversion, the hit test and the ordering of mouse and focus events. Runs on the UI
// thread only; nothing here is thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#define ZCHART_API __attribute__((visibility("default")))

namespace zembra::chart {

// A colour word: 0x00BBGGRR, or 0x80000000 | n for the desktop's system colour n.
using ColorWord = std::uint32_t;

constexpr ColorWord kSystemColorFlag = 0x80000000u;
constexpr int kMaxPanes = 4;
constexpr int kPaletteEntries = 9;
constexpr int kTraceSlots = 18; // traces and axes 1-16, 98, 99

// Default plot margins inside each pane band, in event units (pixels of the
// view); a model may be given others (SetPlotMargins).
constexpr double kPlotMarginX = 10.0;
constexpr double kPlotMarginY = 6.0;
// How far from a drawn line a press still hits it, in event units.
constexpr double kHitTolerance = 4.0;

// Slot 0..17 of a trace or axis number (1-16, 98, 99); -1 for any other.
constexpr int SlotOf(int number) {
    if (number >= 1 && number <= 16) return number - 1;
    if (number == 98) return 16;
    if (number == 99) return 17;
    return -1;
}
// The trace or axis number of slot 0..17.
constexpr int NumberOfSlot(int slot) { return slot < 16 ? slot + 1 : (slot == 16 ? 98 : 99); }

// The plot rectangle of a pane (1-based) in a view of the given size, in the
// same units as the size. Panes are equal-height bands from the top; the plot
// keeps marginX from the left and right and marginY from the top and bottom
// of its band (never less than 1 unit wide or high).
struct PlotRect {
    double left = 0, top = 0, width = 1, height = 1;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
};
ZCHART_API PlotRect PanePlotRect(int pane, int paneCount, double width, double height, double marginX = kPlotMarginX,
                                 double marginY = kPlotMarginY);
// The pane (1..paneCount) whose band holds y; the nearest one outside the view.
ZCHART_API int PaneAt(double y, int paneCount, double height);

struct Dimension {
    std::int16_t DataKind = 0;         // 0 values from data, 1 both coordinates from data, 2 generated
    float FirstSampleValue = 0.0f;     // generated: value of sample 0
    float SampleInterval = 1.0f;       // generated: step between samples
    std::int16_t DimensionFormat = 6;  // stored only
    std::int16_t DimensionEnabled = 1; // stored only
    std::int16_t DimensionFlagA = 1;   // stored only
    std::int16_t DimensionFlagB = 1;   // stored only
    bool operator==(const Dimension&) const = default;
};

// How a trace is drawn: everything but its points and whether it is shown
// or highlighted. A set-up is taken whole (SetTrace) or refused whole.
struct TraceSetup {
    std::int16_t Axis = 0;           // axis number, 1-16, 98, 99
    std::int16_t Pane = 1;           // 1..4 (drawn only while <= PaneCount)
    std::int16_t Color = 8;          // palette entry 1..9
    std::int32_t Points = 0;         // stored point count (the drawn count is what was loaded), >= 0
    std::int16_t Lines = 1;          // non-zero: polyline, 0: dots
    float XOffset = 0.0f;            // added to every X value, axis units; finite
    float YOffset = 0.0f;            // added to every Y value, axis units; finite
    std::array<Dimension, 2> Dims{}; // 0 X, 1 Y
    bool operator==(const TraceSetup&) const = default;
};

struct Trace : TraceSetup {
    bool Visible = false;     // shown by SetTracePoints, hidden by HideTrace
    bool Highlighted = false; // drawn in the palette entry's contrast colour
    // The retained copy of the last load: count points; y holds values (or
    // interleaved x, y pairs when a dimension has DataKind 1), x the X values.
    std::vector<float> Y;
    std::vector<float> X;
    std::int32_t Count = 0;
    std::uint64_t DataVersion = 0; // changes with every load
};

// The visible range of an axis: minima finite, spans finite and non-zero.
struct AxisSetup {
    float XMin = 0.0f, YMin = 0.0f, XSpan = 1.0f, YSpan = 1.0f;
    bool operator==(const AxisSetup&) const = default;
};
using Axis = AxisSetup;

// A cursor or zoom marker (traces 9-16): a straight line through two
// interleaved x, y points (placed with SetTracePoints) on its axis, drawn
// without offsets.
struct CursorSetup {
    std::int16_t Axis = 13; // axis number, 1-16, 98, 99
    std::int16_t Pane = 1;  // 1..4
    std::int16_t Color = 9; // palette entry 1..9
    bool operator==(const CursorSetup&) const = default;
};

// A point in axis units.
struct ValuePoint {
    float X = 0.0f, Y = 0.0f;
};

struct PaletteEntry {
    ColorWord Color = 0xFFFFFF;
    ColorWord Contrast = 0x00FFFF;
    bool operator==(const PaletteEntry&) const = default;
};

// Arguments of PlotMouseDown, PlotMouseMove and PlotMouseUp. Button: 1 left,
// 2 right, 4 middle (a move gives every button held); Shift: 1 Shift, 2 Ctrl,
// 4 Alt; X, Y in the chart's Width/Height units; Trace the one under the
// pointer (0 none); Reserved is always 0.
struct PlotMouseArgs {
    std::int16_t Button = 0;
    std::int16_t Shift = 0;
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int16_t Trace = 0;
    std::int16_t Reserved = 0;
};

// The chart's outgoing events; any may be left empty. A handler may change
// the chart and may replace these handlers.
struct ChartEvents {
    std::function<void(const PlotMouseArgs&)> PlotMouseDown;
    std::function<void(const PlotMouseArgs&)> PlotMouseMove;
    std::function<void(const PlotMouseArgs&)> PlotMouseUp;
    std::function<void(std::int16_t trace, std::int32_t value)> TraceRedraw; // never needed: data is retained
    std::function<void()> PlotClick;
    std::function<void()> PlotDblClick;
    std::function<void()> GotFocus;
    std::function<void()> LostFocus;
};

// Handle of an extra set of event handlers (AddEventTap); 0 is never given.
using EventTapId = std::uint32_t;

// What a view learns from the model. Calls come on the UI thread from inside
// the model's members; an observer must not remove itself from inside one.
class ZCHART_API ChartObserver {
public:
    virtual ~ChartObserver();
    virtual void RepaintRequested() {}
    virtual void TraceDataLoaded(std::int16_t trace) {}
    virtual void PersistenceCleared(std::int16_t pane) {} // 0: every pane
    virtual void PointerShapeChanged(std::int32_t shape) {}
    // Redraw is about to be suspended (SuspendRedraw while it is not).
    virtual void RedrawSuspending() {}
};

// What only a view can do: print and copy an image.
class ZCHART_API ChartHost {
public:
    virtual ~ChartHost();
    // 0 on success, any other value a failure.
    virtual std::int32_t PrintDisplay(std::uint32_t window, std::int16_t a, std::int16_t b, std::int16_t c,
                                      std::int16_t d, const std::string& title) = 0;
    // Puts an image of the chart on the clipboard; false on failure.
    virtual bool CopyImage() = 0;
};

class ZCHART_API ChartModel {
public:
    ChartModel();
    ChartModel(const ChartModel&) = delete;
    ChartModel& operator=(const ChartModel&) = delete;

    // --- Traces, by number (1-16, 98, 99). A set-up or number outside its
    // range is refused (false, nothing changed).
    // The set-up of a trace; the default set-up for a number outside the set.
    TraceSetup TraceSetupOf(std::int16_t trace) const;
    // Takes the whole set-up; a shown trace is drawn again when it changed.
    bool SetTrace(std::int16_t trace, const TraceSetup& setup);
    // A cursor or marker (9-16 only): its axis, pane and colour, two
    // interleaved points as lines, no offsets; the rest of its set-up fixed.
    bool SetCursor(std::int16_t trace, const CursorSetup& setup);
    // Copies the points into the trace at once (the caller may reuse its
    // arrays on return) and shows it. y holds the values, or interleaved
    // x, y pairs when one of the trace's dimensions has DataKind 1; x the X
    // values when the X dimension has DataKind 0 (empty: the sample index).
    // The count loaded is what the arrays hold (y bounds it even when the Y
    // values are generated): y.size() values, y.size() / 2 pairs, and no
    // more than x.size() when X values are given. Returns the number of
    // points loaded, or -1 for a trace number outside the set.
    std::int32_t SetTracePoints(std::int16_t trace, std::span<const float> y, std::span<const float> x = {});
    // Hides a trace; its points stay for the next time it is shown.
    bool HideTrace(std::int16_t trace);
    // Draws the trace in its palette entry's contrast colour (on) or its own.
    bool HighlightTrace(std::int16_t trace, bool on);
    // Asks for the trace to be drawn again when it is shown.
    bool RedrawTrace(std::int16_t trace);

    // --- Axes, by number (1-16, 98, 99). A changed range is drawn again.
    bool SetAxis(std::int16_t axis, const AxisSetup& setup);

    // --- Panes (1-4): non-zero keeps every load drawn until switched off.
    std::int16_t PanePersist(int pane) const; // 0 outside 1-4
    bool SetPanePersist(int pane, std::int16_t v);

    // --- Palette entries (1-9).
    bool SetPaletteEntry(int entry, const PaletteEntry& colours);

    // --- Point conversion: an event coordinate as the value on an axis in
    // a pane's plot rectangle (trace offsets play no part). With no such
    // axis or pane (0) the coordinate itself.
    ValuePoint ValueAtPoint(std::int16_t axis, std::int16_t pane, std::int32_t x, std::int32_t y) const;

    // --- Redraw and copy.
    // Suspends drawing; changes meanwhile are drawn once on ResumeRedraw.
    void SuspendRedraw();
    void ResumeRedraw();
    // Draws again (after an axis-range change).
    void Redraw();
    // Puts an image of the chart on the clipboard through the host; false
    // without a host or on failure (also read back by LastCopySucceeded).
    bool CopyImage();

    // --- The display.
    std::int16_t PaneCount() const { return m_paneCount; }
    bool SetPaneCount(std::int16_t count); // 1, 2 or 4; clears persistence on change
    std::int16_t DisplayMode() const { return m_displayMode; }
    void SetDisplayMode(std::int16_t v) { m_displayMode = v; }
    std::int16_t FrameVisible() const { return m_frameVisible; }
    void SetFrameVisible(std::int16_t v);
    std::int16_t AxesDisplay() const { return m_axesDisplay; } // 0 shown, 3 hidden
    void SetAxesDisplay(std::int16_t v);
    std::int16_t AxesStyle() const { return AxesDisplay(); }
    void SetAxesStyle(std::int16_t v) { SetAxesDisplay(v); }
    std::int16_t GridVisible() const { return m_gridVisible; }
    void SetGridVisible(std::int16_t v);
    std::int16_t PaletteOptionA() const { return m_paletteOptionA; }
    void SetPaletteOptionA(std::int16_t v) { m_paletteOptionA = v; }
    std::int16_t PaletteOptionB() const { return m_paletteOptionB; }
    void SetPaletteOptionB(std::int16_t v) { m_paletteOptionB = v; }
    bool InitFlag() const { return m_initFlag; }
    void SetInitFlag(bool v) { m_initFlag = v; }
    std::int32_t PointerShape() const { return m_pointerShape; }
    void SetPointerShape(std::int32_t shape);
    std::int32_t FocusBorderColor1() const { return static_cast<std::int32_t>(m_focusBorder[0]); }
    void SetFocusBorderColor1(std::int32_t c) { SetFocusBorder(0, c); }
    std::int32_t FocusBorderColor2() const { return static_cast<std::int32_t>(m_focusBorder[1]); }
    void SetFocusBorderColor2(std::int32_t c) { SetFocusBorder(1, c); }
    std::int32_t FocusBorderColor3() const { return static_cast<std::int32_t>(m_focusBorder[2]); }
    void SetFocusBorderColor3(std::int32_t c) { SetFocusBorder(2, c); }

    bool RedrawSuspended() const { return m_suspended; }
    // The result of the last copy (CopyImage): false without a host or on failure.
    bool LastCopySucceeded() const { return m_lastCopyOk; }

    // 0 on success, non-zero on failure (also without a view to print).
    std::int32_t PrintDisplay(std::uint32_t window, std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d,
                              const std::string& title);

    // --- Plot margins inside each pane band, in event units (>= 0; the
    // defaults are kPlotMarginX and kPlotMarginY). A change redraws and
    // clears the persistence layers, which no longer fit.
    double PlotMarginX() const { return m_marginX; }
    double PlotMarginY() const { return m_marginY; }
    bool SetPlotMargins(double marginX, double marginY);
    // The plot rectangle of a pane with this model's pane count and margins.
    PlotRect PlotRectOf(int pane, double width, double height) const {
        return PanePlotRect(pane, m_paneCount, width, height, m_marginX, m_marginY);
    }

    // --- Container: the size of the view in event units.
    std::int32_t Width() const { return m_width; }
    std::int32_t Height() const { return m_height; }
    void SetSize(std::int32_t width, std::int32_t height);

    // The trace drawn under (x, y) in event units, 0 for none: markers (9-12),
    // then cursors (13-16), then data traces, topmost first; only visible
    // traces of the pane under the pointer count.
    std::int16_t HitTest(double x, double y) const;

    // --- Input from the view; fires the events in the order Down, Up, Click
    // for a click and DblClick, Up for the second press of a double click.
    void MousePress(std::int16_t button, std::int16_t shift, std::int32_t x, std::int32_t y);
    void MouseDoublePress(std::int16_t button, std::int16_t shift, std::int32_t x, std::int32_t y);
    void MouseMove(std::int16_t buttons, std::int16_t shift, std::int32_t x, std::int32_t y);
    void MouseRelease(std::int16_t button, std::int16_t shift, std::int32_t x, std::int32_t y);
    void FocusIn();
    void FocusOut();

    // The main handlers (the program's own); replaces what was set before.
    void SetEvents(ChartEvents events) { m_events = std::move(events); }
    const ChartEvents& Events() const { return m_events; }
    // Extra handlers that run after the main ones, in the order added, and
    // are never replaced by SetEvents (a late-bound view of the chart uses
    // one). A tap removed from inside a handler gets no later event.
    EventTapId AddEventTap(ChartEvents tap);
    void RemoveEventTap(EventTapId id);
    void SetHost(ChartHost* host) { m_host = host; } // not owned; null to detach
    ChartHost* Host() const { return m_host; }
    void AddObserver(ChartObserver* observer); // not owned
    void RemoveObserver(ChartObserver* observer);

    // The view calls this once it has drawn, so that the next change asks
    // for a repaint again.
    void RepaintDone() { m_repaintPending = false; }
    bool RepaintPending() const { return m_repaintPending; }

    // --- Read access for views (by trace or axis number; null outside the set).
    const Trace* TraceAt(int number) const;
    const Axis* AxisAt(int number) const;
    const PaletteEntry& PaletteAt(int entry) const; // 1..9 (clamped)
    bool PanePersistOn(int pane) const;
    ColorWord FocusBorder(int i) const { return m_focusBorder[static_cast<std::size_t>(i)]; }
    // Screen position of point i of a trace in a view of the given size.
    bool PointOnScreen(const Trace& t, std::int32_t i, double width, double height, double& sx, double& sy) const;

private:
    Trace* TraceSlot(std::int16_t trace);
    void SetFocusBorder(int i, std::int32_t c);
    void RequestRepaint();
    void NotifyPersistCleared(std::int16_t pane);
    bool HitsTrace(const Trace& t, double x, double y) const;

    std::array<Trace, kTraceSlots> m_traces{};
    std::array<Axis, kTraceSlots> m_axes{};
    std::array<std::int16_t, kMaxPanes> m_panePersist{};
    std::array<PaletteEntry, kPaletteEntries> m_palette{};

    std::int16_t m_paneCount = 1, m_displayMode = 0, m_frameVisible = 1, m_axesDisplay = 0, m_gridVisible = 1;
    std::int16_t m_paletteOptionA = 0, m_paletteOptionB = 1;
    bool m_initFlag = false;
    std::int32_t m_pointerShape = 0;
    std::array<ColorWord, 3> m_focusBorder{kSystemColorFlag | 15, kSystemColorFlag | 15, kSystemColorFlag | 15};
    std::int32_t m_width = 640, m_height = 480;
    double m_marginX = kPlotMarginX, m_marginY = kPlotMarginY;

    bool m_suspended = false;
    bool m_changedWhileSuspended = false;
    bool m_repaintPending = false;
    bool m_lastCopyOk = false;
    bool m_pressed = false;
    bool m_pressWasDouble = false;

    template <class M, class... A>
    void FireAll(M member, A... args);

    ChartEvents m_events;
    std::vector<std::pair<EventTapId, ChartEvents>> m_taps;
    EventTapId m_nextTap = 1;
    ChartHost* m_host = nullptr;
    std::vector<ChartObserver*> m_observers;

public:
    // Counts the changes that may alter the picture: every repaint asked for,
    // also while redraw is suspended or a repaint is pending. A cached
    // picture of the chart drawn at the same count is still the picture.
    std::uint64_t Generation() const { return m_generation; }

private:
    std::uint64_t m_generation = 0;
};

} // namespace zembra::chart
