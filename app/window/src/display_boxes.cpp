// The main window's chart and readout boxes.
#include "zembra/window/display_boxes.h"

#include <exception>
#include <utility>

#include "zembra/chart/scope_dsp.h"
#include "zembra/display/trace_display.h"
#include "zembra/forms/form.h"
#include "zembra/forms/services.h"
#include "zembra/window/panel_sync.h"
#include "zembra/window/scope_panel.h"

namespace zembra::window {

namespace {

void OpenHelp(int context) {
    forms::Application& app = forms::Application::Instance();
    if (app.HelpFile().empty()) return;
    if (!forms::Services::Help().ShowContext(app.HelpFile(), context)) app.Beep();
}

// A focus handler of the chart's control: the one that was there before
// (theirs), then the window's own. A later install finds theirs in it.
struct ChartFocus {
    std::function<void()> theirs;
    std::function<void()> ours;
    void operator()() const {
        if (theirs) theirs();
        ours();
    }
};

} // namespace

void InstallDisplayBoxes(PanelContext& panels, TraceDisplayHandlers handlers) {
    ScopePanel& w = panels.w;
    chart::ChartModel& chart = w.Chart();
    auto h = std::make_shared<TraceDisplayHandlers>(std::move(handlers));

    // The chart's main handlers: its focus events stay as they are (others
    // may have put theirs there); only the mouse, click and redraw events
    // are the window's.
    chart::ChartEvents events = chart.Events();
    events.PlotMouseDown = [&chart, h](const chart::PlotMouseArgs& a) {
        if (h->PlotMouseDown) h->PlotMouseDown(chart, a);
        if (a.Button == forms::kRightButton) OpenHelp(kHelpChart);
    };
    events.PlotMouseMove = [&chart, h](const chart::PlotMouseArgs& a) {
        if (h->PlotMouseMove) h->PlotMouseMove(chart, a, true);
    };
    events.PlotMouseUp = [&chart, h](const chart::PlotMouseArgs& a) {
        if (h->PlotMouseUp) h->PlotMouseUp(chart, a);
    };
    events.TraceRedraw = [&chart, h](std::int16_t trace, std::int32_t value) {
        if (h->RepaintTrace) h->RepaintTrace(chart, trace, value);
    };
    events.PlotClick = [&w, h] {
        if (w.CopyMenu) w.CopyMenu->SetCaption("&Copy CRT");
        try {
            w.ScopeDsp().SetFocus();
        } catch (const std::exception&) {
            // The window is not on the screen: nothing takes the focus.
        }
        if (h->PlotClick) h->PlotClick();
    };
    events.PlotDblClick = [h] {
        if (h->PlotDblClick) h->PlotDblClick();
    };
    panels.traces.SetChartEvents(std::move(events));

    // The focus borders follow the chart's control on the window (the focus
    // the window and the Tab key move). The focus handlers others put on it
    // stay and run first; those of an earlier install are not kept.
    forms::Control& control = w.ScopeDsp().Control();
    std::function<void()> got = control.OnGotFocus;
    if (const auto* mine = got.target<ChartFocus>()) got = mine->theirs;
    std::function<void()> lost = control.OnLostFocus;
    if (const auto* mine = lost.target<ChartFocus>()) lost = mine->theirs;
    display::TraceDisplay& traces = panels.traces;
    control.OnGotFocus =
        ChartFocus{std::move(got), [&traces] { traces.SetFocusBorders(static_cast<std::int32_t>(kFocusColour)); }};
    control.OnLostFocus = ChartFocus{std::move(lost), [&traces, h] {
                                         if (h->DisplayFocusLost) h->DisplayFocusLost();
                                         traces.SetFocusBorders(static_cast<std::int32_t>(kChartButtonFace));
                                     }};

    // The readout area.
    auto frame = [&w](std::uint32_t colour) { w.AlphaDisplayPanel.SetBackColor(colour); };
    auto copyCaption = [&w](const char* caption) {
        if (w.CopyMenu) w.CopyMenu->SetCaption(caption);
    };
    const std::function<void()> readout = [&panels, frame] {
        frame(kFocusColour);
        UpdateCopyMenuCaption(panels);
    };
    const std::function<void()> measurements = [frame, copyCaption] {
        copyCaption("&Copy Measurements");
        frame(kFocusColour);
    };
    const std::function<void()> statistics = [frame, copyCaption] {
        copyCaption("&Copy Statistics");
        frame(kFocusColour);
    };
    const std::function<void()> cursors = [frame] { frame(kFocusColour); };
    const std::pair<forms::PictureBox*, const std::function<void()>*> boxes[] = {{&w.Readout, &readout},
                                                                                 {&w.MeasPicture, &measurements},
                                                                                 {&w.StatPicture, &statistics},
                                                                                 {&w.ScopeDspDisp, &cursors}};
    for (const auto& [box, steps] : boxes) {
        box->OnGotFocus = *steps;
        box->OnClick = *steps;
        box->OnLostFocus = [frame] { frame(forms::kButtonFace); };
    }
    // What the Copy command can take: the readout box and its panes.
    for (forms::PictureBox* box : {&w.Readout, &w.MeasPicture, &w.StatPicture}) box->SetTag(":Copy");
    w.Readout.OnMouseDown = [](int button, int, int, int) {
        if (button == forms::kRightButton) OpenHelp(kHelpReadout);
    };

    // The pointer machine's timer: 200 ms, off until the machine starts it.
    w.ScopeDspTimer.SetInterval(kScopeDspTimerMs);
    w.ScopeDspTimer.SetEnabled(false);
    w.ScopeDspTimer.OnTimer = [h] {
        if (h->RepeatTick) h->RepeatTick();
    };
}

} // namespace zembra::window
