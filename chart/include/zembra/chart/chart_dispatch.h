// The chart's members by dispatch identifier (chart_ids.h names them), for
// callers that address the chart late-bound: properties read back in their
// declared types, the verbs, LoadTraceData and PrintDisplay as methods, the
// container's Width, Height and SetFocus, the plot events fired to sinks.
// UI thread only. No Qt.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "zembra/chart/chart_ids.h"
#include "zembra/chart/chart_model.h"
#include "zembra/platform/dispatch.h"

namespace zembra::chart {

// What the container that holds the chart does for a late-bound caller.
class ZCHART_API ChartContainer {
public:
    virtual ~ChartContainer();
    // Resizes the chart's window to width x height event units (>= 1).
    virtual void Resize(std::int32_t width, std::int32_t height) = 0;
    // Gives the chart the keyboard focus; raises the runtime's error 5 when
    // it cannot take it now (hidden, disabled).
    virtual void SetFocus() = 0;
};

// The chart's select-then-put members, for late-bound callers: which trace,
// axis, pane, dimension and palette entry the members read and write, the
// point to convert and the verbs by number, all on top of the model's value
// interface. A write outside its range is refused (false, unchanged); with
// nothing addressed reads give 0 and writes are ignored (false).
class ZCHART_API ChartAddressing {
public:
    explicit ChartAddressing(ChartModel& model) : m_model(model) {} // the model must outlive it
    ChartModel& Model() { return m_model; }

    std::int16_t TraceIndex() const { return m_trace; } // 1-16, 98, 99; 0 none
    bool SetTraceIndex(std::int16_t v);
    std::int16_t AxisIndex() const { return m_axis; } // 1-16, 98, 99; 0 none
    bool SetAxisIndex(std::int16_t v);
    std::int16_t PaneIndex() const { return m_pane; } // 1-4; 0 none
    bool SetPaneIndex(std::int16_t v);
    std::int16_t DimensionIndex() const { return m_dimension; } // 0 X, 1 Y
    bool SetDimensionIndex(std::int16_t v);
    std::int16_t PaletteIndex() const { return m_palette; } // 1-9; 0 none
    bool SetPaletteIndex(std::int16_t v);

    // The addressed trace.
    std::int16_t TraceAxis() const;
    bool SetTraceAxis(std::int16_t axis); // 1-16, 98, 99
    std::int16_t TracePane() const;
    bool SetTracePane(std::int16_t pane); // 1-4
    std::int16_t TraceColor() const;
    bool SetTraceColor(std::int16_t entry); // 1-9
    std::int32_t TracePoints() const;
    bool SetTracePoints(std::int32_t points); // >= 0
    std::int16_t TraceLines() const;
    bool SetTraceLines(std::int16_t lines);
    float TraceXOffset() const;
    bool SetTraceXOffset(float v);
    float TraceYOffset() const;
    bool SetTraceYOffset(float v);

    // The addressed dimension of the addressed trace.
    std::int16_t DataKind() const;
    bool SetDataKind(std::int16_t kind); // 0, 1, 2
    float FirstSampleValue() const;
    bool SetFirstSampleValue(float v);
    float SampleInterval() const;
    bool SetSampleInterval(float v);
    std::int16_t DimensionFormat() const;
    bool SetDimensionFormat(std::int16_t v);
    std::int16_t DimensionEnabled() const;
    bool SetDimensionEnabled(std::int16_t v);
    std::int16_t DimensionFlagA() const;
    bool SetDimensionFlagA(std::int16_t v);
    std::int16_t DimensionFlagB() const;
    bool SetDimensionFlagB(std::int16_t v);

    // The addressed axis (read as single; written as single, double or
    // 16-bit integer). A span must be finite and non-zero, a minimum finite.
    float AxisXMin() const;
    bool SetAxisXMin(double v);
    float AxisYMin() const;
    bool SetAxisYMin(double v);
    float AxisXSpan() const;
    bool SetAxisXSpan(double v);
    float AxisYSpan() const;
    bool SetAxisYSpan(double v);

    // The addressed pane's persistence and palette entry's colours.
    std::int16_t PanePersist() const { return m_model.PanePersist(m_pane); }
    bool SetPanePersist(std::int16_t v) { return m_model.SetPanePersist(m_pane, v); }
    std::int32_t PaletteColor() const;
    bool SetPaletteColor(std::int32_t color);
    std::int32_t PaletteContrastColor() const;
    bool SetPaletteContrastColor(std::int32_t color);

    // Point conversion: written with an event coordinate, read back as the
    // value on the addressed axis in the addressed pane (ValueAtPoint).
    float PointX() const { return m_model.ValueAtPoint(m_axis, m_pane, m_pointX, m_pointY).X; }
    void SetPointX(std::int32_t x) { m_pointX = x; }
    float PointY() const { return m_model.ValueAtPoint(m_axis, m_pane, m_pointX, m_pointY).Y; }
    void SetPointY(std::int32_t y) { m_pointY = y; }

    // Verbs; the last value written reads back.
    // TraceCommand on the addressed trace: 1 apply set-up and draw, 2 hide,
    // 3 highlight, 4 remove the highlight, 5 apply colour, 6 apply pane,
    // 9 apply offsets; others are ignored.
    std::int16_t TraceCommand() const { return m_traceVerb; }
    void SetTraceCommand(std::int16_t verb);
    // DisplayCommand: 5 suspend redraw, 6 resume and redraw, 0 redraw after an
    // axis-range change, 2 copy an image to the clipboard; others are ignored.
    std::int16_t DisplayCommand() const { return m_displayVerb; }
    void SetDisplayCommand(std::int16_t verb);

    // count points of y (and x) into the trace (ChartModel::SetTracePoints),
    // the count clamped to what the arrays hold; -1 for a trace number
    // outside 1-16, 98, 99.
    std::int32_t LoadTraceData(std::int16_t trace, std::int32_t count, std::span<const float> y,
                               std::span<const float> x = {});

private:
    template <class F>
    bool EditTrace(F edit);
    template <class F>
    bool EditAxis(F edit);

    ChartModel& m_model;
    std::int16_t m_trace = 0, m_axis = 0, m_pane = 0, m_dimension = 0, m_palette = 0;
    std::int32_t m_pointX = 0, m_pointY = 0;
    std::int16_t m_traceVerb = 0, m_displayVerb = 0;
};

class ZCHART_API ChartDispatch : public platform::DispatchObject {
public:
    // The model (and the container, when given) must outlive this object.
    // Listens to the model's events beside the handlers it already has (which
    // keep running, the focus events among them) and fires the plot events
    // to the connected sinks. Without a container, Width and Height resize
    // the model alone and SetFocus raises error 5.
    explicit ChartDispatch(ChartModel& model, ChartContainer* container = nullptr);
    ~ChartDispatch() override;

    ChartAddressing& Addressing() { return m_at; }

    static std::shared_ptr<ChartDispatch> Create(ChartModel& model, ChartContainer* container = nullptr) {
        return std::make_shared<ChartDispatch>(model, container);
    }

private:
    void Resize(std::int32_t width, std::int32_t height);

    ChartModel& m_model;
    ChartContainer* m_container;
    ChartAddressing m_at;
    EventTapId m_tap = 0;
    std::vector<float> m_scratchY, m_scratchX; // non-single arrays converted here
};

} // namespace zembra::chart
