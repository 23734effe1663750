// The chart as a control of the forms layer: the hosted control, its bound
// widget and the container members of the chart's late-bound view.
#include "zembra/chart/scope_dsp.h"

#include <algorithm>

#include "zembra/forms/form.h"
#include "zembra/forms/qt/qt_hosted.h"
#include "zembra/platform/automation_error.h"

namespace zembra::chart {

ScopeDsp::ScopeDsp(forms::Container& container, QWidget* parentWidget, std::string name)
    : m_control(std::move(name)), m_widget(new ChartWidget(parentWidget)) {
    m_control.SetParent(&container);
    forms::qt::Bind(m_control, m_widget.data());
}

ScopeDsp::~ScopeDsp() {
    // The late-bound view goes first: it holds the widget's model.
    m_dispatch.reset();
    delete m_widget.data();
}

ChartModel& ScopeDsp::Model() {
    if (!m_widget) platform::RaiseError(91, "Object variable or With block variable not set");
    return m_widget->Model();
}

std::shared_ptr<ChartDispatch> ScopeDsp::Dispatch() {
    if (!m_dispatch) m_dispatch = ChartDispatch::Create(Model(), this);
    return m_dispatch;
}

void ScopeDsp::Resize(std::int32_t width, std::int32_t height) {
    const forms::ScreenMetrics& s = forms::Application::Instance().Screen();
    m_control.Move(m_control.Left(), m_control.Top(), std::max(1, width) * std::max(1, s.twipsPerPixelX),
                   std::max(1, height) * std::max(1, s.twipsPerPixelY));
    // The widget has its new size now, even hidden (its resize event may
    // wait until it is shown): the model follows at once.
    if (m_widget) m_widget->Model().SetSize(m_widget->width(), m_widget->height());
}

void ScopeDsp::SetFocus() { m_control.SetFocus(); }

} // namespace zembra::chart
