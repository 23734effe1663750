// The time-base panel's handlers and the Screens menu's rule.
#include "timebase_panel.h"

#include <exception>
#include <optional>

#include "ribbon_drag.h"
#include "zembra/chart/chart_model.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/dialogs/user_timebase_dialog.h"
#include "zembra/display/trace_display.h"
#include "zembra/window/hardware_panel_setup.h"
#include "zembra/window/panel_sync.h"
#include "zembra/window/scope_panel.h"

namespace zembra::window {

namespace {

// Foreground colours of the dual time-per-division list: green while the dual time base is on and
// light grey while it is off, as DualTimeClick sets them.
constexpr forms::Color kActive = forms::kGreen;
constexpr forms::Color kInactive = forms::kLightGrey;

// Refreshes the readouts of cursors 1 to 4 and then the cursors topic on the links. Each handler
// that moves a time window calls this last, so the readouts are computed from the new windows.
void UpdateCursors(PanelContext& ctx) {
    for (int k = 1; k <= 4; ++k) ctx.services.UpdateCursorReadout(k);
    ctx.inst.Links().UpdateCursorsTopic();
}

// Releases the ribbon before the beep and the message, so a ribbon whose mode was refused does not
// stay pressed.
void Refuse(PanelContext& ctx, forms::Ribbon& ribbon, const char* text, const char* title) {
    ribbon.SetValue(false);
    ctx.inst.Window().Beep();
    ctx.inst.Window().MessageBox(text, title, core::MessageIcon::Information);
}

// After a zoom marker was dragged: the zoom step nearest to the dragged
// window's width and the position of its centre, shown on the zoom list and
// scroll bar (whose handlers the caller's refresh guard keeps out).
void SnapZoomWindow(PanelContext& ctx) {
    core::TimebaseSettings& tb = ctx.inst.gSettings.Timebase;
    const float start = tb.ZoomWindowStart;
    const float end = tb.ZoomWindowEnd;
    // The window's width picks the list step. For example, a window from 0.2 to 0.7 gives a width
    // of 0.5, which NearestDualTimeDivIndex maps to the nearest step.
    tb.DualTimeDivIndex = static_cast<std::int16_t>(NearestDualTimeDivIndex(ctx, end - start));
    // The list is moved only when the index lies below its count; the stored index is kept either
    // way.
    if (tb.DualTimeDivIndex < ctx.w.DualTimeDivCombo.ListCount())
        ctx.w.DualTimeDivCombo.SetListIndex(tb.DualTimeDivIndex);
    // The centre goes back into a scroll position. For example, a window from 0.2 to 0.7 has its
    // centre at 0.45. This overwrites any DualPosition a caller stored before.
    tb.DualPosition = TimeToDualPosition(ctx, (start + end) * 0.5F);
    ctx.w.DualPosScroll.SetValue(tb.DualPosition);
}

// After a snap, the width changed as well, so both the offsets and the span are redone with the
// first flag set. A plain shift keeps the width and only needs the offsets.
void ApplyZoomTraces(PanelContext& ctx, bool snapped) {
    core::DisplayHooks& display = ctx.inst.Display();
    if (snapped) {
        display.SetTraceTimeOffsets(true, true);
        display.SetTimeWindowSpan(true, false);
    } else {
        display.SetTraceTimeOffsets(true, false);
    }
}

} // namespace

void TimeDivClick(PanelContext& ctx) {
    core::Instrument& inst = ctx.inst;
    core::TimebaseSettings& tb = inst.gSettings.Timebase;
    // Events raised while the panel is refilled by code are ignored here and in the other guarded
    // handlers, which stops handlers from feeding back into each other.
    if (inst.PanelRefreshing) return;
    const int index = ctx.w.TimeDivCombo.ListIndex();
    // Choosing the step that is already selected does nothing, so no hardware update follows.
    if (index == tb.TimeDivIndex) return;
    {
        // The zoom list and the scroll bars keep still while they follow.
        forms::PanelRefreshGuard refreshing(inst.PanelRefreshing);
        // Only a running acquisition draws meanwhile. The batch is closed by
        // exactly this handler when it opened it, whatever run state an event
        // delivered during the chart's work left behind.
        std::optional<forms::RedrawBatch> batch;
        if (inst.Run.gRunState == core::kRunRunning) ctx.OpenBatch(batch);
        tb.TimeDivIndex = static_cast<std::int16_t>(index);
        // The dual list is refilled only after TimeDivIndex is stored, because its entries are
        // built while the new main step is in place.
        ctx.services.FillDualTimeDivList();
        // The stored dual step is re-selected only if it still lies within the refilled list.
        if (tb.DualTimeDivIndex >= 0 && tb.DualTimeDivIndex < ctx.w.DualTimeDivCombo.ListCount())
            ctx.w.DualTimeDivCombo.SetListIndex(tb.DualTimeDivIndex);
        // The windows are recomputed before the display calls below, which place and size the
        // traces from them.
        UpdateTimeWindows(ctx);
        core::DisplayHooks& display = inst.Display();
        display.SetTraceTimeOffsets(true, true);
        display.SetTimeWindowSpan(true, true);
        display.SetTraceTimeOffsets(false, true);
        display.SetTimeWindowSpan(false, false);
    }
    // The hardware push and the cursor refresh run after the guard and any batch have closed, so
    // the controls are no longer frozen when they happen.
    core::DsoUpdateSettings(inst);
    UpdateCursors(ctx);
}

void TimePositionChange(PanelContext& ctx) {
    core::Instrument& inst = ctx.inst;
    core::TimebaseSettings& tb = inst.gSettings.Timebase;
    if (inst.PanelRefreshing) return;
    // The scroll bar's value is negated to get the offset: a value of 30 stores -30.
    const int offset = -ctx.w.DspTimeScroll.Value();
    // Change and Scroll both fire for one value. The second call finds the offset already stored
    // and returns.
    if (offset == tb.Offset) return;
    const auto batch = ctx.OpenBatch();
    std::optional<forms::PanelRefreshGuard> refreshing;
    const bool snapped = ctx.ZoomMarkerMoved;
    // Only after a zoom marker was dragged: the guard, held to the end of the handler, keeps the
    // list and scroll-bar changes made by SnapZoomWindow from re-entering DualTimeDivClick and
    // DualPositionChange.
    if (snapped) {
        refreshing.emplace(inst.PanelRefreshing);
        SnapZoomWindow(ctx);
    }
    tb.Offset = static_cast<std::int16_t>(offset);
    UpdateTimeWindows(ctx);
    ApplyZoomTraces(ctx, snapped);
    // The traces of the other flag are shifted too, because the main offset moved.
    inst.Display().SetTraceTimeOffsets(false, false);
    // The markers are placed only after the windows and traces are updated, because they follow
    // the new windows.
    ctx.services.PositionZoomMarkers();
    UpdateCursors(ctx);
}

void DualPositionChange(PanelContext& ctx) {
    core::Instrument& inst = ctx.inst;
    core::TimebaseSettings& tb = inst.gSettings.Timebase;
    if (inst.PanelRefreshing) return;
    const int position = ctx.w.DualPosScroll.Value();
    if (position == tb.DualPosition) return;
    const auto batch = ctx.OpenBatch();
    // When a marker was dragged, SnapZoomWindow below replaces this value with the position of the
    // snapped window's centre.
    tb.DualPosition = static_cast<std::int16_t>(position);
    std::optional<forms::PanelRefreshGuard> refreshing;
    const bool snapped = ctx.ZoomMarkerMoved;
    if (snapped) {
        refreshing.emplace(inst.PanelRefreshing);
        SnapZoomWindow(ctx);
    }
    UpdateTimeWindows(ctx);
    ApplyZoomTraces(ctx, snapped);
    ctx.services.PositionZoomMarkers();
    UpdateCursors(ctx);
}

void DualTimeDivClick(PanelContext& ctx) {
    // This handler has no unchanged check, so re-selecting the same step still recomputes the
    // windows and the traces.
    core::Instrument& inst = ctx.inst;
    if (inst.PanelRefreshing) return;
    const auto batch = ctx.OpenBatch();
    inst.gSettings.Timebase.DualTimeDivIndex = static_cast<std::int16_t>(ctx.w.DualTimeDivCombo.ListIndex());
    UpdateTimeWindows(ctx);
    inst.Display().SetTraceTimeOffsets(true, true);
    inst.Display().SetTimeWindowSpan(true, false);
    ctx.services.PositionZoomMarkers();
    UpdateCursors(ctx);
}

void DualTimeClick(PanelContext& ctx, bool value) {
    core::Instrument& inst = ctx.inst;
    core::ScopeSettings& s = inst.gSettings;
    ScopePanel& w = ctx.w;
    if (inst.PanelRefreshing) return;
    const bool dual = s.Display.DualDisplay != 0;
    // The limits apply only when turning the dual time base on; turning it off is never refused.
    if (value && !dual) {
        // Doubling is refused at four or more screens, because the screen count doubles below.
        if (s.Display.nScreens >= 4) {
            Refuse(ctx, w.DualTimeCheck, kDualFourScreens, kDualTitle);
            return;
        }
        if (s.Timebase.XYMode != 0) {
            Refuse(ctx, w.DualTimeCheck, kDualInXY, kDualTitle);
            return;
        }
    }
    // Also absorbs a click that repeats the current state, so the screen count is never doubled or
    // halved twice.
    if (value == dual) return;
    {
        const auto batch = ctx.OpenBatch();
        s.Timebase.DualTimebase = value ? core::kTrue : core::kFalse;
        // DualDisplay mirrors DualTimebase. Every other check in this file reads DualDisplay.
        s.Display.DualDisplay = s.Timebase.DualTimebase;
        // The windows are recomputed before the screen count changes.
        UpdateTimeWindows(ctx);
        if (value) {
            // Each screen gains a twin. For example, two screens become four.
            SetScreens(ctx, s.Display.nScreens * 2);
            w.DualTimeDivCombo.SetForeColor(kActive);
            inst.Display().SetTraceTimeOffsets(true, true);
            inst.Display().SetTimeWindowSpan(true, false);
            for (std::int16_t trace = 1; trace <= 4; ++trace) inst.Display().PlotWaveform(trace, true, false);
        } else {
            // The twin traces are hidden before the screens halve; for example, four screens
            // become two.
            ctx.traces.HideTwins();
            SetScreens(ctx, s.Display.nScreens / 2);
            w.DualTimeDivCombo.SetForeColor(kInactive);
        }
    }
    // Menu item 1 is enabled only while the dual time base is off. It runs after the batch has
    // closed, and a missing item is skipped.
    if (w.nScreensMenu[1]) w.nScreensMenu[1]->SetEnabled(s.Display.DualDisplay == 0);
    ctx.services.ShowChannelScale(s.CursorTraces[0]);
    inst.Links().UpdateMeasuresTopic();
    inst.Links().UpdateReadoutTopic();
}

void XYModeClick(PanelContext& ctx, bool value) {
    core::Instrument& inst = ctx.inst;
    core::ScopeSettings& s = inst.gSettings;
    if (inst.PanelRefreshing) return;
    if (value) {
        // Refused while the dual display is on. Together with DualTimeClick's check, this keeps
        // the two modes from being on at once.
        if (s.Display.DualDisplay != 0) {
            Refuse(ctx, ctx.w.XYModeCheck, kXYInDual, kXYTitle);
        } else if (s.Channel[1].Enabled == core::kTrue && s.Channel[2].Enabled == core::kTrue) {
            ScreensMenuClick(ctx, 1);
            s.Timebase.XYMode = core::kTrue;
            inst.Display().PlotWaveform(1, false, true);
            inst.Display().PlotWaveform(2, false, true);
            inst.Display().PlotXYChannels(0, 1, false);
        } else {
            Refuse(ctx, ctx.w.XYModeCheck, kXYChannelOff, kXYTitle);
        }
        // Every press of the ribbon ends here, whether it was accepted or refused.
        return;
    }
    // Turning off needs no checks: X-Y plotting is cleared and the normal waveforms are plotted
    // again.
    s.Timebase.XYMode = core::kFalse;
    inst.Display().PlotXYChannels(0, 1, true);
    inst.Display().PlotWaveform(0, false, false);
    inst.Display().PlotWaveform(1, false, false);
}

void UserTimeClick(PanelContext& ctx, bool value) {
    core::Instrument& inst = ctx.inst;
    core::TimebaseSettings& tb = inst.gSettings.Timebase;
    // The flag is stored before ApplyUserTimebase, which reads it. This handler has no refresh
    // guard check.
    tb.UserTb = value ? core::kTrue : core::kFalse;
    // A failure to apply is shown as an error and not passed on, so the dialog handling below
    // still runs.
    try {
        core::ApplyUserTimebase(inst);
    } catch (const std::exception& e) {
        inst.Display().ShowError(e.what());
    }
    // The user time-base dialog is shown only when UserTbDisp is set; turning off always unloads
    // it.
    if (value && tb.UserTbDisp != 0) ctx.UserTimebase().Show();
    if (!value) ctx.UnloadUserTimebase();
}

void ScreensMenuClick(PanelContext& ctx, int k) {
    {
        const auto batch = ctx.OpenBatch();
        SetScreens(ctx, k);
    }
    // The channel scale is redrawn after the batch closes, for the first cursor trace.
    ctx.services.ShowChannelScale(ctx.inst.gSettings.CursorTraces[0]);
}

void WireTimebasePanel(PanelContext& ctx) {
    ScopePanel& w = ctx.w;
    // Every handler captures this pointer, so the context must outlive the panel's controls.
    PanelContext* p = &ctx;
    auto focusIn = [p] { p->EntryHasFocus = true; };
    auto focusOut = [p] { p->EntryHasFocus = false; };
    w.TimeDivCombo.OnClick = [p] { TimeDivClick(*p); };
    w.TimeDivCombo.OnGotFocus = focusIn;
    w.TimeDivCombo.OnLostFocus = focusOut;
    w.DualTimeDivCombo.OnClick = [p] { DualTimeDivClick(*p); };
    w.DualTimeDivCombo.OnGotFocus = focusIn;
    w.DualTimeDivCombo.OnLostFocus = focusOut;
    // Change and Scroll both route to one handler; its unchanged check absorbs the duplicate call.
    w.DspTimeScroll.OnChange = [p] { TimePositionChange(*p); };
    w.DspTimeScroll.OnScroll = [p] { TimePositionChange(*p); };
    w.DualPosScroll.OnChange = [p] { DualPositionChange(*p); };
    w.DualPosScroll.OnScroll = [p] { DualPositionChange(*p); };
    w.DualTimeCheck.OnClickValue = [p](int v) { DualTimeClick(*p, v != 0); };
    // The press first tries to take the focus, and a control that cannot take it is skipped. A
    // right press then starts a ribbon drag.
    w.DualTimeCheck.OnMouseDown = [p](int button, int, int, int) {
        try {
            p->w.DualTimeCheck.SetFocus();
        } catch (const std::exception&) {
            // Not focusable now: the click acts all the same.
        }
        if (button == forms::kRightButton) BeginRibbonDrag();
    };
    w.XYModeCheck.OnClickValue = [p](int v) { XYModeClick(*p, v != 0); };
    w.UserTime.OnClickValue = [p](int v) { UserTimeClick(*p, v != 0); };
    // These two ribbons do not take the focus; a right press only starts a drag.
    for (forms::Ribbon* ribbon : {&w.XYModeCheck, &w.UserTime}) {
        ribbon->OnMouseDown = [](int button, int, int, int) {
            if (button == forms::kRightButton) BeginRibbonDrag();
        };
    }
    // A double-click on the frame moves the focus to the time-per-division list.
    w.Timebaseframe.OnDblClick = [p] {
        try {
            p->w.TimeDivCombo.SetFocus();
        } catch (const std::exception&) {
            // Not shown yet.
        }
    };
    // A right press on the frame opens the time-base help topic.
    w.Timebaseframe.OnMouseDown = [p](int button, int, int, int) {
        if (button == forms::kRightButton) p->services.ShowHelp(kHelpTimebasePanel);
    };
}

} // namespace zembra::window
