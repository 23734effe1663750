// Panel synchronisation: the panels' context, the time windows, the panel
// refresh and the readout toggles.
#include "zembra/window/panel_sync.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <optional>

#include "channel_panels.h"
#include "timebase_panel.h"
#include "zembra/chart/chart_model.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/core/value_text.h"
#include "zembra/dialogs/user_timebase_dialog.h"
#include "zembra/display/trace_display.h"
#include "zembra/window/hardware_panel_setup.h"
#include "zembra/window/scope_panel.h"
#include "zembra/window/trigger_panel.h"

namespace zembra::window {

namespace {

// Foreground colours for a setting that is in use or not in use, matching those the panel set-up
// uses.
constexpr forms::Color kActive = forms::kGreen;
constexpr forms::Color kInactive = forms::kLightGrey;

// Ten divisions of the selected time per division; 0 without a control.
float MainWindowWidth(core::Instrument& inst) {
    try {
        // For example, 1 ms/div gives a 10 ms window. If the table lookup throws, this returns 0,
        // so every window derived from it collapses to zero instead of throwing.
        return 10.0F * core::TimePerDiv(inst, inst.gSettings.Timebase.TimeDivIndex);
    } catch (const std::exception&) {
        return 0.0F;
    }
}

// The zoom span is the dual step in twentieths of the main width. For example, a step of 4 with a
// 10 ms width gives 2 ms.
float ZoomWidth(const core::TimebaseSettings& tb, float width) {
    return width * static_cast<float>(core::DualTimebaseStep(tb.DualTimeDivIndex)) / 20.0F;
}

// A scroll bar's value kept inside its range (the settings may hold more).
void SetScrollClamped(forms::ScrollBar& bar, int value) {
    // Ordering the two bounds handles a bar whose Min is above its Max. For example, with Min 100,
    // Max -100 and value 150, the bar is set to 100.
    const int low = std::min(bar.Min(), bar.Max());
    const int high = std::max(bar.Min(), bar.Max());
    bar.SetValue(std::clamp(value, low, high));
}

// Selects entry `index` of a list, none when it is not one of its entries.
void SelectClamped(forms::ListControl& list, int index) {
    list.SetListIndex(index >= 0 && index < list.ListCount() ? index : -1);
}

} // namespace

// The alive flag lives in shared storage, so any copy of that pointer still reads false once the
// context has been destroyed.
PanelContext::PanelContext(core::Instrument& instrument, ScopePanel& window, PanelServices& panelServices,
                           display::TraceDisplay& traceDisplay)
    : inst(instrument), w(window), services(panelServices), traces(traceDisplay),
      m_alive(std::make_shared<bool>(true)) {}

// The flag is cleared first. The dialog goes next, since its help callback holds `this`. The
// controls' handlers are cleared only if WirePanels ran.
PanelContext::~PanelContext() {
    *m_alive = false;
    m_userTimebase.reset();
    if (wired) UnwirePanels(*this);
}

forms::RedrawBatch PanelContext::OpenBatch() {
    return forms::RedrawBatch(inst.RedrawSuspended, traces.RedrawCommand());
}

// Builds the batch in place, so a caller can open one only conditionally; ToggleCursors does this
// while the panel is not refreshing.
void PanelContext::OpenBatch(std::optional<forms::RedrawBatch>& batch) {
    batch.emplace(inst.RedrawSuspended, traces.RedrawCommand());
}

// Created on first use. It takes gLargeDisplay as it is at that moment, so later changes to the
// flag do not reach an existing dialog.
dialogs::UserTimebaseDialog& PanelContext::UserTimebase() {
    if (!m_userTimebase) {
        m_userTimebase = std::make_unique<dialogs::UserTimebaseDialog>(
            inst, [this](int context) { services.ShowHelp(context); }, gLargeDisplay, EntryHasFocus);
    }
    return *m_userTimebase;
}

// Returns false both when the dialog was never created and when it is not loaded.
bool PanelContext::UserTimebaseLoaded() const { return m_userTimebase && m_userTimebase->Loaded(); }

void PanelContext::UnloadUserTimebase() {
    if (UserTimebaseLoaded()) m_userTimebase->Unload();
}

void WirePanels(PanelContext& ctx) {
    WireChannelPanels(ctx);
    WireTimebasePanel(ctx);
    WireTriggerPanel(ctx);
    // This flag tells the destructor to unwire.
    ctx.wired = true;
}

namespace {

// Every event handler of a control the panels wire.
void ClearHandlers(forms::Control& control) {
    // Every control loses these common handlers. The type-specific ones are cleared only when the
    // dynamic_cast finds that type.
    control.OnGotFocus = nullptr;
    control.OnLostFocus = nullptr;
    control.OnMouseDown = nullptr;
    control.OnClick = nullptr;
    control.OnDblClick = nullptr;
    control.OnKeyDown = nullptr;
    control.OnKeyPress = nullptr;
    if (auto* ribbon = dynamic_cast<forms::Ribbon*>(&control)) ribbon->OnClickValue = nullptr;
    if (auto* bar = dynamic_cast<forms::ScrollBar*>(&control)) {
        bar->OnChange = nullptr;
        bar->OnScroll = nullptr;
    }
    if (auto* box = dynamic_cast<forms::TextBox*>(&control)) box->OnChange = nullptr;
    if (auto* spin = dynamic_cast<forms::SpinButton*>(&control)) {
        spin->OnSpinUp = nullptr;
        spin->OnSpinDown = nullptr;
    }
}

template <class T>
void ClearArray(forms::ControlArray<T>& array) {
    array.ForEach([](T& control) { ClearHandlers(control); });
}

} // namespace

// Clears the handlers on each wired control array and single control, then resets `wired`.
void UnwirePanels(PanelContext& ctx) {
    ScopePanel& w = ctx.w;
    ClearArray(w.ChanFrame);
    ClearArray(w.pbtChanEnable);
    ClearArray(w.ChanVdivCombo);
    ClearArray(w.ChanCouple);
    ClearArray(w.ChanOffsetCheck);
    ClearArray(w.ChanOffsetScroll);
    ClearArray(w.ChanOffsetDsp);
    ClearArray(w.ChanColorCombo);
    ClearArray(w.pbtChanUserGnEnable);
    for (forms::Control* c : std::initializer_list<forms::Control*>{
             &w.Timebaseframe, &w.TimeDivCombo, &w.DualTimeDivCombo, &w.DualPosScroll, &w.DspTimeScroll,
             &w.DualTimeCheck, &w.UserTime, &w.XYModeCheck, &w.TriggerFrame, &w.TrigChanCombo, &w.TrigOptPic,
             &w.TrigPolarityBut, &w.TrigDeDsp, &w.TrigDelaySpin})
        ClearHandlers(*c);
    ClearArray(w.TrigTypeBut);
    ClearArray(w.TrigOpt);
    ClearArray(w.TrigMethod);
    ClearArray(w.TrigHiDsp);
    ClearArray(w.scrTrigLevel);
    ctx.wired = false;
}

// --- Time windows ----------------------------------------------------------

std::string FormatSeconds(float seconds) {
    // Values within 1e-15 of zero, such as float residue from the window arithmetic, show as a
    // plain "0" without the unit.
    if (std::fabs(seconds) < 1e-15F) return "0";
    return core::FormatEngineering(seconds) + "s";
}

void UpdateTimeWindows(PanelContext& ctx) {
    core::TimebaseSettings& tb = ctx.inst.gSettings.Timebase;
    ScopePanel& w = ctx.w;
    // An index outside the time list falls back to entry 0 before the width is read.
    if (tb.TimeDivIndex < 0 || tb.TimeDivIndex >= w.TimeDivCombo.ListCount()) tb.TimeDivIndex = 0;
    const float width = MainWindowWidth(ctx.inst);
    // Offset is a percentage of the window width. For example, with a width of 10 ms and Offset
    // -50, the window runs from -5 ms to 5 ms.
    tb.MainWindowStart = static_cast<float>(tb.Offset) * 0.01F * width;
    tb.MainWindowEnd = tb.MainWindowStart + width;
    w.lblTime(0).SetCaption(FormatSeconds(tb.MainWindowStart));
    w.lblTime(1).SetCaption(FormatSeconds(tb.MainWindowEnd));

    const float zoom = ZoomWidth(tb, width);
    // DualPosition 0 to 1024 slides the zoom across the free room. For example, with width 10 ms,
    // zoom 2 ms and position 512, start is -5 + 8 * 0.5 = -1 ms and end is 1 ms.
    float start = tb.MainWindowStart + (width - zoom) * static_cast<float>(tb.DualPosition) / 1024.0F;
    float end = start + zoom;
    if (start < tb.MainWindowStart) {
        start = tb.MainWindowStart;
        end = start + zoom;
    }
    // If the zoom is wider than the main window, this clamp runs last and aligns the zoom with the
    // main end.
    if (end > tb.MainWindowEnd) {
        start = tb.MainWindowEnd - zoom;
        end = tb.MainWindowEnd;
    }
    tb.ZoomWindowStart = start;
    tb.ZoomWindowEnd = end;
    const bool dual = tb.DualTimebase != 0;
    // The zoom window is computed even with the dual timebase off; only its labels are blanked.
    w.lblTime(2).SetCaption(dual ? FormatSeconds(start) : std::string());
    w.lblTime(3).SetCaption(dual ? FormatSeconds(end) : std::string());
    ctx.ZoomMarkerMoved = false;
}

// Candidate i spans DualTimebaseStep(i) * width / 20, and the closest wins, with ties keeping the
// lower index. The search starts from the last index with the distance set to the full width. So
// if no entry comes closer than that, or the width is 0, or the list is empty, the result is the
// last index (0 when empty).
int NearestDualTimeDivIndex(PanelContext& ctx, float span) {
    const float width = MainWindowWidth(ctx.inst);
    const int last = std::max(ctx.w.DualTimeDivCombo.ListCount() - 1, 0);
    int best = last;
    float distance = width;
    for (int i = 0; i <= last; ++i) {
        const float d = std::fabs(span - static_cast<float>(core::DualTimebaseStep(i)) * width / 20.0F);
        if (d < distance) {
            best = i;
            distance = d;
        }
    }
    return best;
}

// Inverts the mapping in UpdateTimeWindows. For example, with width 10 ms, Offset -50 and zoom 2
// ms, a centre of 0 gives (0 - 1 + 5) * 1024 / 8 = 512.
std::int16_t TimeToDualPosition(PanelContext& ctx, float centre) {
    const core::TimebaseSettings& tb = ctx.inst.gSettings.Timebase;
    const float width = MainWindowWidth(ctx.inst);
    const float zoom = ZoomWidth(tb, width);
    const float room = width - zoom;
    // The negated test also catches a NaN room. Zero or negative room means the zoom cannot move.
    if (!(room > 0.0F)) return 0;
    const double start = static_cast<double>(width) * tb.Offset * 0.01;
    const double p = (static_cast<double>(centre) - zoom / 2.0 - start) * 1024.0 / room;
    if (!std::isfinite(p)) return 0;
    return static_cast<std::int16_t>(std::clamp(std::nearbyint(p), 0.0, 1024.0));
}

// --- Refresh ---------------------------------------------------------------

void RefreshChannelControls(PanelContext& ctx, int n) {
    ScopePanel& w = ctx.w;
    const int i = n - 1;
    core::ChannelSettings& c = ctx.inst.gSettings.Channel[n];
    const bool enabled = c.Enabled != 0;
    w.ChanFrame(i).SetCaption(" Channel " + std::to_string(n));
    w.pbtChanEnable(i).SetValue(enabled);
    w.ChanVdivCombo(i).SetForeColor(enabled ? kActive : kInactive);
    w.ChanColorCombo(i).SetForeColor(enabled ? kActive : kInactive);

    forms::ComboBox& vdiv = w.ChanVdivCombo(i);
    if (vdiv.ListCount() > 0 && c.VdivIndex >= vdiv.ListCount())
        c.VdivIndex = static_cast<std::int16_t>(vdiv.ListCount() - 1);
    SelectClamped(vdiv, c.VdivIndex);

    const int coupling = std::clamp<int>(c.Coupling, core::kMinCoupling, core::kMaxCoupling);
    // The coupling buttons come three per channel, indexed 3*i + coupling, and Exists skips a
    // missing one.
    if (w.ChanCouple.Exists(3 * i + coupling)) w.ChanCouple(3 * i + coupling).SetValue(true);

    w.ChanOffsetCheck(i).SetValue(c.OffsetOn != 0);
    SetScrollClamped(w.ChanOffsetScroll(i), c.OffsetValue);
    // The display shows the offset volts negated. It is marked active only when the offset is on
    // and the channel is enabled.
    w.ChanOffsetDsp(i).SetText(core::FormatEngineering(-core::ChannelOffsetVolts(ctx.inst, n)) + "V");
    w.ChanOffsetDsp(i).SetForeColor(c.OffsetOn != 0 && enabled ? kActive : kInactive);

    SelectClamped(w.ChanColorCombo(i), ColourToPaletteIndex(c.Colour));
    // Channels 3 and 4 hide their enable button and all three coupling buttons.
    if (n >= 3) {
        w.pbtChanEnable(i).SetVisible(false);
        for (int k = 3 * i; k < 3 * i + 3; ++k)
            if (w.ChanCouple.Exists(k)) w.ChanCouple(k).SetVisible(false);
    }
}

// UpdateTimeWindows runs first: it pulls an out-of-range TimeDivIndex back to 0, and the dual list
// is then rebuilt for that index. The time scroll shows the negated Offset. DualDisplay is copied
// from DualTimebase.
void RefreshTimebaseControls(PanelContext& ctx) {
    ScopePanel& w = ctx.w;
    core::ScopeSettings& s = ctx.inst.gSettings;
    core::TimebaseSettings& tb = s.Timebase;
    UpdateTimeWindows(ctx);
    ctx.services.FillDualTimeDivList();
    if (w.TimeDivCombo.ListCount() > 0 && tb.TimeDivIndex >= w.TimeDivCombo.ListCount())
        tb.TimeDivIndex = static_cast<std::int16_t>(w.TimeDivCombo.ListCount() - 1);
    SelectClamped(w.TimeDivCombo, tb.TimeDivIndex);
    SetScrollClamped(w.DspTimeScroll, -tb.Offset);
    SetScrollClamped(w.DualPosScroll, tb.DualPosition);
    SelectClamped(w.DualTimeDivCombo, tb.DualTimeDivIndex);

    w.DualTimeCheck.SetValue(tb.DualTimebase != 0);
    w.XYModeCheck.SetValue(tb.XYMode != 0);
    w.UserTime.SetValue(tb.UserTb != 0);

    s.Display.DualDisplay = tb.DualTimebase;
    w.DualTimeDivCombo.SetForeColor(tb.DualTimebase != 0 ? kActive : kInactive);
    // Menu items 1, 2 and 4 are unchecked, and then only the stored screen count's item is
    // checked, when that count is valid and the item exists. Item 1 is available only without the
    // dual display.
    for (int k : {1, 2, 4})
        if (w.nScreensMenu[static_cast<std::size_t>(k)]) w.nScreensMenu[static_cast<std::size_t>(k)]->SetChecked(false);
    if (w.nScreensMenu[1]) w.nScreensMenu[1]->SetEnabled(s.Display.DualDisplay == 0);
    if (core::IsValidScreenCount(s.Display.nScreens) && w.nScreensMenu[static_cast<std::size_t>(s.Display.nScreens)])
        w.nScreensMenu[static_cast<std::size_t>(s.Display.nScreens)]->SetChecked(true);
}

void RefreshTriggerControls(PanelContext& ctx) {
    ScopePanel& w = ctx.w;
    core::TriggerSettings& trigger = ctx.inst.gSettings.Trigger;

    // A source the list does not offer (an external trigger in a two-entry
    // list) becomes channel 1 with its gain.
    if (trigger.Channel < 0 || trigger.Channel >= w.TrigChanCombo.ListCount()) {
        trigger.Channel = 0;
        trigger.Gain = ctx.inst.gSettings.Channel[1].GainCode;
    }
    if (w.TrigChanCombo.ListCount() > 0) w.TrigChanCombo.SetListIndex(trigger.Channel);

    // Even types are the released polarity. For example, Type 5 presses type button 2 and the
    // polarity button. An out-of-range type clears every button and leaves the choice to
    // SettleTriggerType.
    if (trigger.Type >= 0 && trigger.Type <= 7) {
        const std::int16_t type = trigger.Type;
        w.TrigTypeBut(type / 2).SetValue(true);
        w.TrigPolarityBut.SetValue(type % 2 == 1);
    } else {
        w.TrigPolarityBut.SetValue(false);
        for (int i = 0; i < 4; ++i) w.TrigTypeBut(i).SetValue(false);
        SettleTriggerType(ctx);
    }

    // Mode 0 presses option 1 and mode 1 presses option 0. Any other mode presses neither.
    if (trigger.Mode == 0) {
        w.TrigOpt(1).SetValue(true);
    } else if (trigger.Mode == 1) {
        w.TrigOpt(0).SetValue(true);
    } else {
        w.TrigOpt(0).SetValue(false);
        w.TrigOpt(1).SetValue(false);
    }

    w.TrigHiDsp(0).SetText(core::FormatEngineering(trigger.Upper) + "V");
    w.TrigHiDsp(1).SetText(core::FormatEngineering(trigger.Lower) + "V");
    w.TrigDeDsp.SetText(core::FormatEngineering(trigger.Delay) + "s");

    const std::int16_t kind = ctx.inst.gHwConfig.DriverType;
    // This only ever enables the second method for these kinds; it never disables it.
    if (kind == 3 || (kind >= 21 && kind <= 25)) w.TrigMethod(1).SetEnabled(true);
    // Any Method other than 1 shows the first method with the delay display marked inactive.
    if (trigger.Method == 1) {
        w.TrigMethod(1).SetValue(true);
        w.TrigDeDsp.SetForeColor(kActive);
    } else {
        w.TrigMethod(0).SetValue(true);
        w.TrigDeDsp.SetForeColor(kInactive);
    }
}

void RefreshPanelControls(PanelContext& ctx) {
    // The guard marks PanelRefreshing for the whole refresh; ToggleCursors reads it to skip its
    // batch and cursor drawing.
    forms::PanelRefreshGuard refreshing(ctx.inst.PanelRefreshing);
    core::WindowHooks& window = ctx.inst.Window();
    // Channels, timebase and trigger are refreshed in turn, then the display services. The window
    // yields after each step.
    for (int n = 1; n <= 4; ++n) {
        RefreshChannelControls(ctx, n);
        window.Yield();
    }
    RefreshTimebaseControls(ctx);
    window.Yield();
    RefreshTriggerControls(ctx);
    window.Yield();
    ctx.services.ApplyDisplayMenus();
    window.Yield();
    ctx.services.SetupDisplay();
    window.Yield();
    ctx.services.PositionZoomMarkers();
    window.Yield();
    ctx.services.ShowChannelScale(ctx.inst.gSettings.CursorTraces[0]);
    window.Yield();
}

// --- Menu toggles ----------------------------------------------------------

namespace {

// A missing menu item is ignored, and IsChecked reports false for it.
void Flip(forms::MenuItem* item) {
    if (item) item->SetChecked(!item->Checked());
}

bool IsChecked(const forms::MenuItem* item) { return item && item->Checked(); }

} // namespace

void ToggleAnnotateData(PanelContext& ctx) { Flip(ctx.w.mnuAnnotateData); }
void ToggleCursorAuto(PanelContext& ctx) { Flip(ctx.w.CsrMeasMenu); }
void ToggleCursorCoupled(PanelContext& ctx) { Flip(ctx.w.CsrCoupled); }

// The measurement and the statistics panes are never shown together:
// turning one on turns the other off. Each toggle calls the other only
// when both are checked after its own flip, so the pair always ends with at
// most one of them on (never both off from one click).
void ToggleMeasureDisplay(PanelContext& ctx) {
    ScopePanel& w = ctx.w;
    Flip(w.mnuMeasEnabled);
    const bool on = IsChecked(w.mnuMeasEnabled);
    w.MeasPicture.SetVisible(on);
    if (on && IsChecked(w.mnuMeasStat)) ToggleStatisticsDisplay(ctx);
    ctx.services.ShowTopicWindow(TopicWindow::Measures, on);
    UpdateCopyMenuCaption(ctx);
}

void ToggleStatisticsDisplay(PanelContext& ctx) {
    ScopePanel& w = ctx.w;
    Flip(w.mnuMeasStat);
    const bool on = IsChecked(w.mnuMeasStat);
    if (w.mnuMeasReset) w.mnuMeasReset->SetEnabled(on);
    w.StatPicture.SetVisible(on);
    // The counts reset on every statistics toggle, including when a measure toggle turns
    // statistics off.
    ctx.services.ResetStatisticsCounts();
    if (on && IsChecked(w.mnuMeasEnabled)) ToggleMeasureDisplay(ctx);
    ctx.services.ShowTopicWindow(TopicWindow::Statistics, on);
    UpdateCopyMenuCaption(ctx);
}

void ToggleCursors(PanelContext& ctx) {
    ScopePanel& w = ctx.w;
    std::optional<forms::RedrawBatch> batch;
    // The batch is opened only outside a panel refresh and closes when the function returns.
    if (!ctx.inst.PanelRefreshing) ctx.OpenBatch(batch);
    Flip(w.CursorMenu);
    const bool on = IsChecked(w.CursorMenu);
    if (w.CsrMeasMenu) w.CsrMeasMenu->SetEnabled(on);
    if (w.CsrCoupled) w.CsrCoupled->SetEnabled(on);
    w.ScopeDspDisp.SetVisible(on);
    ctx.services.ShowTopicWindow(TopicWindow::Cursors, on);
    // All four cursor readouts are refreshed on each toggle. Drawing the cursors waits while a
    // refresh is in progress.
    for (int k = 1; k <= 4; ++k) ctx.services.UpdateCursorReadout(k);
    ctx.inst.Links().UpdateCursorsTopic();
    if (!ctx.inst.PanelRefreshing) ctx.services.ShowCursors(on);
    UpdateCopyMenuCaption(ctx);
}

// An option not listed here does nothing.
void ToggleSetupOption(PanelContext& ctx, core::SetupOption option) {
    switch (option) {
    case core::SetupOption::MeasureOn:
        ToggleMeasureDisplay(ctx);
        break;
    case core::SetupOption::StatisticsOn:
        ToggleStatisticsDisplay(ctx);
        break;
    case core::SetupOption::CursorOn:
        ToggleCursors(ctx);
        break;
    case core::SetupOption::CursorAuto:
        ToggleCursorAuto(ctx);
        break;
    case core::SetupOption::CursorCoupled:
        ToggleCursorCoupled(ctx);
        break;
    case core::SetupOption::AnnotateDataOn:
        ToggleAnnotateData(ctx);
        break;
    }
}

void UpdateCopyMenuCaption(PanelContext& ctx) {
    ScopePanel& w = ctx.w;
    // The caption changes only while the readout has focus. Statistics take priority, then
    // cursors, then measurements, and the plain readout comes last.
    if (!w.CopyMenu || w.ActiveControl() != &w.Readout) return;
    if (w.StatPicture.Visible())
        w.CopyMenu->SetCaption("&Copy Statistics");
    else if (w.ScopeDspDisp.Visible())
        w.CopyMenu->SetCaption("&Copy Cursors");
    else if (w.MeasPicture.Visible())
        w.CopyMenu->SetCaption("&Copy Measurements");
    else
        w.CopyMenu->SetCaption("&Copy Readout");
}

} // namespace zembra::window
