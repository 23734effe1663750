// The trace display joined to the main window: the display's port onto the
// window (readout labels, display menu checks, the pointer machine's timer,
// the zoom-position scroll bar, the chart's focus) and the chart and readout
// boxes' handlers that feed the display's pointer machine. The shell owns
// both beside the display; each refers to the window (and the handlers to
// the display), which must outlive it. UI thread only.
#pragma once

#include "zembra/window/display_boxes.h"

#include "zembra/display/panel_port.h"
#include <functional>

namespace zembra::display {
class ScopeDisplay;
}

namespace zembra::window {
class ScopePanel;
} // namespace zembra::window

namespace zembra::shell {

class ShellDisplayPort : public display::PanelPort {
public:
    // zoomMarkerDragged is told each step of a zoom-marker drag.
    ShellDisplayPort(window::ScopePanel& window, std::function<void()> zoomMarkerDragged)
        : m_w(window), m_zoomMarkerDragged(std::move(zoomMarkerDragged)) {}
    // An index outside a label array's range is ignored.
    void SetCaption(display::Label label, int index, const std::string& text) override;
    void SetLabelVisible(display::Label label, bool visible) override;
    // A menu item the window does not have reads unchecked and takes no check.
    bool MenuChecked(display::Menu menu) const override;
    void SetMenuChecked(display::Menu menu, bool checked) override;
    void SetRepeatTimer(bool on) override;
    display::ScrollBarState DualPosScroll() const override;
    void SetDualPosValue(int value) override;
    // Best effort: a window not on the screen takes no focus.
    void FocusChart() override;
    void ZoomMarkerDragged() override;

private:
    window::ScopePanel& m_w;
    std::function<void()> m_zoomMarkerDragged;
};

// The chart's events and the repeat timer passed to the display's pointer
// machine and its trace repaint (the display must outlive the handlers).
window::TraceDisplayHandlers DisplayHandlers(display::ScopeDisplay& display);

} // namespace zembra::shell
