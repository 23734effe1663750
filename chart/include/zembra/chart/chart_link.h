// The chart as an item of a link topic: the picture as the renderer draws it,
// PNG bytes in the formats "Bitmap" and "DIB" (the same bytes), named as the
// chart's control ("ScopeDsp"). Each repaint the model asks for, and each
// trace's new data, tells the topic the item changed, so hot links get the
// new picture (once per pass of the event loop, and only when the picture
// differs). The picture is encoded once per change of the chart (the model's
// generation and the renderer's size): requests in between get the same
// bytes. UI thread only.
#pragma once

#include <cstdint>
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
        m_source.AddItem(m_name, {"Bitmap", "DIB"},
                         [this](const std::string&) -> std::optional<std::string> { return Picture(); });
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

    // How many times the picture was encoded (for tests of the cache).
    std::uint64_t EncodeCount() const { return m_encodes; }

private:
    struct Drawn {
        std::uint64_t generation = 0;
        int width = -1, height = -1;
        bool operator==(const Drawn&) const = default;
    };

    // The PNG of the chart as it is now: the bytes encoded last while the
    // chart has not changed since, else a fresh encoding. Null without a view.
    std::optional<std::string> Picture() {
        ChartWidget* widget = m_chart.Widget();
        if (widget == nullptr) {
            return std::nullopt;
        }
        ChartRenderer& renderer = widget->Renderer();
        const Drawn now{m_chart.Model().Generation(), renderer.TargetWidth(), renderer.TargetHeight()};
        if (!m_picture || !(m_drawn == now)) {
            std::string png = renderer.RenderPng();
            ++m_encodes;
            if (png.empty()) {
                m_picture.reset(); // a failed encoding is tried again next time
                return png;
            }
            m_picture = std::move(png);
            m_drawn = now;
        }
        return m_picture;
    }

    forms::LinkSource& m_source;
    ScopeDsp& m_chart;
    std::string m_name;
    std::optional<std::string> m_picture;
    Drawn m_drawn;
    std::uint64_t m_encodes = 0;
};

} // namespace zembra::chart
