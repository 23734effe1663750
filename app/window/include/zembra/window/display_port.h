// The trace display joined to the main window: the window as the display's
// port (readout labels, display menu checks, the pointer machine's timer, the
// zoom-position scroll bar, the chart's focus), and the chart and readout
// boxes' handlers that feed the display's pointer machine. Whoever makes the
// trace display over the window's chart owns both beside it (the program's
// shell; the window's tests); each refers to the window (and the handlers to
// the display), which must outlive it. UI thread only.
#pragma once

#include <functional>
#include <string>

#include "zembra/display/panel_port.h"
#include "zembra/window/display_boxes.h"

namespace zembra::display {
class ScopeDisplay;
}

namespace zembra::window {

class ScopePanel;

class ScopePanelPort : public display::PanelPort {
public:
    // zoomMarkerDragged is told each step of a zoom-marker drag.
    ScopePanelPort(ScopePanel& window, std::function<void()> zoomMarkerDragged)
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
    ScopePanel& m_w;
    std::function<void()> m_zoomMarkerDragged;
};

// The chart's events and the repeat timer passed to the display's pointer
// machine and its trace repaint (the display must outlive the handlers).
TraceDisplayHandlers DisplayHandlers(display::ScopeDisplay& display);

} // namespace zembra::window
