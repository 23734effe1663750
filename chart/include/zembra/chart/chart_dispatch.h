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

class ZCHART_API ChartDispatch : public platform::DispatchObject {
public:
    // The model (and the container, when given) must outlive this object.
    // Listens to the model's events beside the handlers it already has (which
    // keep running, the focus events among them) and fires the plot events
    // to the connected sinks. Without a container, Width and Height resize
    // the model alone and SetFocus raises error 5.
    explicit ChartDispatch(ChartModel& model, ChartContainer* container = nullptr);
    ~ChartDispatch() override;

    static std::shared_ptr<ChartDispatch> Create(ChartModel& model, ChartContainer* container = nullptr) {
        return std::make_shared<ChartDispatch>(model, container);
    }

private:
    // What the members address: trace, axis (1-16, 98, 99), pane (1-4),
    // dimension (0 X, 1 Y) and palette entry (1-9); 0 none. The point to
    // convert and the verbs last written.
    struct Addressing {
        std::int16_t Trace = 0, Axis = 0, Pane = 0, Dimension = 0, Palette = 0;
        std::int32_t PointX = 0, PointY = 0;
        std::int16_t TraceVerb = 0, DisplayVerb = 0;
    };

    void Resize(std::int32_t width, std::int32_t height);
    std::int32_t LoadTraceData(std::int16_t trace, std::int32_t count, std::span<const float> y,
                               std::span<const float> x);

    ChartModel& m_model;
    ChartContainer* m_container;
    Addressing m_at;
    EventTapId m_tap = 0;
    std::vector<float> m_scratchY, m_scratchX; // non-single arrays converted here
};

} // namespace zembra::chart
