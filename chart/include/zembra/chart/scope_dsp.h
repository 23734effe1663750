// The chart placed on a form: a hosted control of the forms layer (named
// "ScopeDsp" as on the main window) with the chart's widget bound to it, so
// the chart is one of the form's controls - Tab reaches it, it can be the
// active control, its keys pass the form's key preview and shortcuts, F1
// opens its help context, its GotFocus and LostFocus reach the form - while
// the chart's own focus events reach the model's handlers as before. It is
// also the chart's container for late-bound callers (Width, Height and
// SetFocus through ChartDispatch). UI thread only.
#pragma once

#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>

#include "zembra/chart/chart_dispatch.h"
#include "zembra/chart/chart_view.h"
#include "zembra/forms/hosted_control.h"

class QWidget;

namespace zembra::chart {

class ZCHART_API ScopeDsp : public ChartContainer {
public:
    // Makes the chart's widget as a child of parentWidget (the window of the
    // container) and the control as a child of container; the control's
    // position and size (twips) place the widget. The widget goes with this
    // object (or earlier with its parent widget).
    ScopeDsp(forms::Container& container, QWidget* parentWidget, std::string name = "ScopeDsp");
    ~ScopeDsp() override;
    ScopeDsp(const ScopeDsp&) = delete;
    ScopeDsp& operator=(const ScopeDsp&) = delete;

    forms::HostedControl& Control() { return m_control; }
    // The chart's widget and model; null / unusable once the parent widget
    // destroyed the widget.
    ChartWidget* Widget() const { return m_widget.data(); }
    ChartModel& Model();

    // The chart's late-bound view, made on first use with this object as its
    // container. It must not be called once this object is gone.
    std::shared_ptr<ChartDispatch> Dispatch();

    // ChartContainer: sizes in the chart's event units (pixels of the view).
    void Resize(std::int32_t width, std::int32_t height) override;
    void SetFocus() override;

private:
    forms::HostedControl m_control;
    QPointer<ChartWidget> m_widget;
    std::shared_ptr<ChartDispatch> m_dispatch;
};

} // namespace zembra::chart
