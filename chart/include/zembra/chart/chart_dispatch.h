// The chart's members by dispatch identifier, for callers that address the
// chart late-bound: properties read back in their declared types, the verbs,
// LoadTraceData and PrintDisplay as methods, the plot events fired to sinks.
// UI thread only. No Qt.
#pragma once

#include <memory>
#include <vector>

#include "zembra/chart/chart_model.h"
#include "zembra/platform/dispatch.h"

namespace zembra::chart {

// Event identifiers fired through Events().
constexpr platform::DispId kEventPlotMouseDown = 1;
constexpr platform::DispId kEventPlotMouseMove = 2;
constexpr platform::DispId kEventPlotMouseUp = 3;
constexpr platform::DispId kEventTraceRedraw = 4;
constexpr platform::DispId kEventPlotClick = 5;
constexpr platform::DispId kEventPlotDblClick = 6;

class ZCHART_API ChartDispatch : public platform::DispatchObject {
public:
    // The model must outlive this object. Takes over the model's mouse and
    // click events (its focus events are left as they are) and fires them
    // to the connected sinks.
    explicit ChartDispatch(ChartModel& model);
    ~ChartDispatch() override;

    static std::shared_ptr<ChartDispatch> Create(ChartModel& model) {
        return std::make_shared<ChartDispatch>(model);
    }

private:
    ChartModel& m_model;
    std::vector<float> m_scratchY, m_scratchX;  // non-single arrays converted here
};

} // namespace zembra::chart
