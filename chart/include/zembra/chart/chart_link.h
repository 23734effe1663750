// The chart as an item of a link topic: the picture as the renderer draws it,
// PNG bytes in the formats "Bitmap" and "DIB" (the same bytes), named as the
// chart's control ("ScopeDsp"). Each repaint the model asks for, and each
// trace's new data, tells the topic the item changed, so hot links get the
// new picture (once per pass of the event loop, and only when the picture
// differs). UI thread only.
#pragma once

#include <optional>
#include <string>

#include "zembra/chart/scope_dsp.h"
#include "zembra/forms/link_source.h"

namespace zembra::chart {

// Serves the chart on the link source for its lifetime; both must outlive it.
class ChartLinkItem : public ChartObserver {
public:
    ChartLinkItem(forms::LinkSource& source, ScopeDsp& chart)
        : m_source(source), m_chart(chart), m_name(chart.Control().Name()) {
        m_source.AddItem(m_name, {"Bitmap", "DIB"}, [this](const std::string&) -> std::optional<std::string> {
            ChartWidget* widget = m_chart.Widget();
            if (widget == nullptr) {
                return std::nullopt;
            }
            return widget->Renderer().RenderPng();
        });
        if (m_chart.Widget() != nullptr) {
            m_chart.Model().AddObserver(this);
        }
    }
    ~ChartLinkItem() override {
        m_source.RemoveItem(m_name);
        if (m_chart.Widget() != nullptr) {
            m_chart.Model().RemoveObserver(this);
        }
    }
    ChartLinkItem(const ChartLinkItem&) = delete;
    ChartLinkItem& operator=(const ChartLinkItem&) = delete;

    void RepaintRequested() override { m_source.ItemChanged(m_name); }
    // New samples change the picture even while the view draws nothing (a
    // hidden window asks for no repaint until it has drawn the last one).
    void TraceDataLoaded(std::int16_t) override { m_source.ItemChanged(m_name); }

private:
    forms::LinkSource& m_source;
    ScopeDsp& m_chart;
    std::string m_name;
};

} // namespace zembra::chart
