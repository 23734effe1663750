// The trace display joined to the main window.
#include "zembra/window/display_port.h"

#include <exception>

#include "zembra/chart/scope_dsp.h"
#include "zembra/display/scope_display.h"
#include "zembra/window/scope_panel.h"

namespace zembra::window {

namespace {

forms::Label* LabelAt(ScopePanel& w, display::Label label, int index) {
    // Array labels take an index checked against the array's size: 2 mouse texts, 6 cursor texts
    // and 4 time labels. For example, CsrDispText with index 6 yields null.
    const auto inArray = [index](forms::ControlArray<forms::Label>& array, int count) -> forms::Label* {
        return index >= 0 && index < count ? &array(index) : nullptr;
    };
    switch (label) {
    case display::Label::ChnVdivText:
        return &w.ChnVdivText;
    case display::Label::DeltaXRead:
        return &w.DeltaXRead;
    case display::Label::DeltaYRead:
        return &w.DeltaYRead;
    case display::Label::MouseDispText:
        return inArray(w.MouseDispText, 2);
    case display::Label::CsrDispText:
        return inArray(w.CsrDispText, 6);
    case display::Label::TimeText:
        return inArray(w.lblTime, 4);
    }
    // A label value outside the switch also yields null. Callers treat null as nothing to update.
    return nullptr;
}

forms::MenuItem* MenuOf(const ScopePanel& w, display::Menu menu) {
    switch (menu) {
    case display::Menu::Cursors:
        // The three screen entries index nScreensMenu by screen count, 1, 2 or 4. Any entry may be
        // null, so every caller checks the result before use.
        return w.CursorMenu;
    case display::Menu::Coupled:
        return w.CsrCoupled;
    case display::Menu::Storage:
        return w.StorageMenu;
    case display::Menu::Lines:
        return w.LinesMenu;
    case display::Menu::Grid:
        return w.GridMenu;
    case display::Menu::Frame:
        return w.FrameMenu;
    case display::Menu::Axes:
        return w.AxesMenu;
    case display::Menu::Screens1:
        return w.nScreensMenu[1];
    case display::Menu::Screens2:
        return w.nScreensMenu[2];
    case display::Menu::Screens4:
        return w.nScreensMenu[4];
    }
    return nullptr;
}

} // namespace

void ScopePanelPort::SetCaption(display::Label label, int index, const std::string& text) {
    // An unknown label or an out-of-range index is skipped silently.
    if (forms::Label* target = LabelAt(m_w, label, index)) target->SetCaption(text);
}

void ScopePanelPort::SetLabelVisible(display::Label label, bool visible) {
    // Visibility always uses index 0, so for an array label only its first element is shown or
    // hidden.
    if (forms::Label* target = LabelAt(m_w, label, 0)) target->SetVisible(visible);
}

bool ScopePanelPort::MenuChecked(display::Menu menu) const {
    const forms::MenuItem* item = MenuOf(m_w, menu);
    // A menu with no item reads as unchecked.
    return item != nullptr && item->Checked();
}

void ScopePanelPort::SetMenuChecked(display::Menu menu, bool checked) {
    if (forms::MenuItem* item = MenuOf(m_w, menu)) item->SetChecked(checked);
}

void ScopePanelPort::SetRepeatTimer(bool on) { m_w.ScopeDspTimer.SetEnabled(on); }

display::ScrollBarState ScopePanelPort::DualPosScroll() const {
    const forms::ScrollBar& bar = m_w.DualPosScroll;
    // The braces fill ScrollBarState in this order: min, max, small change, large change, value.
    return {bar.Min(), bar.Max(), bar.SmallChange(), bar.LargeChange(), bar.Value()};
}

void ScopePanelPort::ZoomMarkerDragged() {
    // With no callback set, a dragged zoom marker is ignored.
    if (m_zoomMarkerDragged) m_zoomMarkerDragged();
}

void ScopePanelPort::SetDualPosValue(int value) { m_w.DualPosScroll.SetValue(value); }

void ScopePanelPort::FocusChart() {
    try {
        // SetFocus throws when the chart cannot take the focus. Catching it keeps the caller
        // going.
        m_w.ScopeDsp().SetFocus();
    } catch (const std::exception&) {
        // Hidden or not yet shown: the chart takes the focus with the next click.
    }
}

TraceDisplayHandlers DisplayHandlers(display::ScopeDisplay& display) {
    // The handlers hold a raw pointer to the display, so the display must outlive the handlers
    // returned here.
    display::ScopeDisplay* d = &display;
    TraceDisplayHandlers h;
    h.PlotMouseDown = [d](chart::ChartModel&, const chart::PlotMouseArgs& a) {
        // Chart coordinates are narrowed to float for the pointer handlers. The chart argument
        // goes unused.
        d->Pointer().HandlePlotMouseDown(a.Button, a.Shift, static_cast<float>(a.X), static_cast<float>(a.Y), a.Trace);
    };
    h.PlotMouseMove = [d](chart::ChartModel&, const chart::PlotMouseArgs& a, bool) {
        d->Pointer().HandlePlotMouseMove(a.Button, a.Shift, static_cast<float>(a.X), static_cast<float>(a.Y), a.Trace);
    };
    h.PlotMouseUp = [d](chart::ChartModel&, const chart::PlotMouseArgs& a) {
        d->Pointer().HandlePlotMouseUp(a.Button, a.Shift, static_cast<float>(a.X), static_cast<float>(a.Y), a.Trace);
    };
    // The value passed with the redraw event is dropped, and only the trace number is forwarded.
    h.RepaintTrace = [d](chart::ChartModel&, std::int16_t trace, std::int32_t) { d->Traces().RepaintTrace(trace); };
    h.PlotClick = [d] { d->Pointer().HandlePlotClick(); };
    h.PlotDblClick = [d] { d->Pointer().HandlePlotDblClick(); };
    // Focus loss and timer ticks also go to the pointer part, which can then end drags or repeats.
    h.DisplayFocusLost = [d] { d->Pointer().HandleDisplayFocusLost(); };
    h.RepeatTick = [d] { d->Pointer().HandleRepeatTick(); };
    return h;
}

} // namespace zembra::window
