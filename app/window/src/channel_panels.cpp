// The channel panels' handlers.
#include "channel_panels.h"

#include <cmath>
#include <exception>
#include <limits>
#include <string>

#include "ribbon_drag.h"
#include "zembra/chart/chart_model.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/core/value_text.h"
#include "zembra/display/trace_display.h"
#include "zembra/forms/keys.h"
#include "zembra/platform/runtime.h"
#include "zembra/window/hardware_panel_setup.h"
#include "zembra/window/panel_sync.h"
#include "zembra/window/scope_panel.h"
#include "zembra/window/trigger_panel.h"

namespace zembra::window {

namespace {

constexpr forms::Color kActive = forms::kGreen;
// Channels 1 and 2 take records from the board; 3 and 4 show memories and
// results.
constexpr int kAcquiredChannels = 2;
constexpr forms::Color kInactive = forms::kLightGrey;

void UpdateCursors(PanelContext& ctx) {
    for (int k = 1; k <= 4; ++k) ctx.services.UpdateCursorReadout(k);
    ctx.inst.Links().UpdateCursorsTopic();
}

void ColourOffsetText(PanelContext& ctx, int i) {
    const core::ChannelSettings& c = ctx.inst.gSettings.Channel[i + 1];
    ctx.w.ChanOffsetDsp(i).SetForeColor(c.OffsetOn != 0 && c.Enabled != 0 ? kActive : kInactive);
}

// A scroll position from a quotient in tenths of a division, rounded half to
// even; false when it is not a number the scroll bar could even be asked for.
bool PositionOf(float tenths, int& position) {
    if (!std::isfinite(tenths)) return false;
    const float rounded = std::nearbyint(tenths);
    if (std::fabs(rounded) > static_cast<float>(std::numeric_limits<std::int16_t>::max())) return false;
    position = static_cast<int>(rounded);
    return true;
}

// Moves the offset scroll bar of panel i; its Change applies the position.
// False (nothing moved) when the bar refuses a position beyond 8 divisions.
bool MoveOffsetScroll(PanelContext& ctx, int i, int position) {
    try {
        ctx.w.ChanOffsetScroll(i).SetValue(position);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The box shows the offset in force.
void ShowOffsetInForce(PanelContext& ctx, int i) {
    ctx.w.ChanOffsetDsp(i).SetText(core::FormatValueWithUnit(-core::ChannelOffsetVolts(ctx.inst, i + 1), "VOLT"));
}

// After a change of V/div: the offset keeps its voltage, taken from its
// position and the old V/div (not from the box, whose text is rounded to
// one decimal). Beyond 8 divisions, or with a V/div the control could not
// give, it keeps its position with a beep.
void KeepOffsetVoltage(PanelContext& ctx, int i, float oldVoltsPerDiv) {
    core::ChannelSettings& c = ctx.inst.gSettings.Channel[i + 1];
    const float newVoltsPerDiv = core::VoltsPerDiv(ctx.inst, c.VdivIndex);
    int position = 0;
    const bool moved = newVoltsPerDiv > 0.0F &&
                       PositionOf(static_cast<float>(c.OffsetValue) * oldVoltsPerDiv / newVoltsPerDiv, position) &&
                       MoveOffsetScroll(ctx, i, position);
    if (!moved) ctx.inst.Window().Beep();
    ApplyChannelOffset(ctx, i);
    ShowOffsetInForce(ctx, i);
}

void ApplyVerticalScale(PanelContext& ctx, int n) {
    ctx.traces.SetChannelSpan(n, core::VoltsPerDiv(ctx.inst, ctx.inst.gSettings.Channel[n].VdivIndex));
}

// The trigger levels brought into the limits of the new V/div.
void ClampTriggerLevels(PanelContext& ctx) {
    const core::TriggerSettings& trigger = ctx.inst.gSettings.Trigger;
    for (int box = 0; box < 2; ++box) {
        try {
            const float level = box == 0 ? trigger.Upper : trigger.Lower;
            if (core::DsoMaxTriggerLevel(ctx.inst) < std::fabs(level)) StepTriggerLevel(ctx, box, 0);
        } catch (const std::exception&) {
            // No limit to read: the level stays as it is.
        }
    }
}

} // namespace

void ApplyChannelOffset(PanelContext& ctx, int i) {
    if (ctx.inst.PanelRefreshing) return;
    const auto batch = ctx.OpenBatch();
    const int n = i + 1;
    ctx.inst.gSettings.Channel[n].OffsetValue = static_cast<std::int16_t>(ctx.w.ChanOffsetScroll(i).Value());
    ctx.w.ChanOffsetDsp(i).SetText(core::FormatEngineering(-core::ChannelOffsetVolts(ctx.inst, n)) + "V");
    ctx.services.ApplyTraceOffsets(n);
    UpdateCursors(ctx);
}

void ApplyOffsetText(PanelContext& ctx, int i) {
    const int n = i + 1;
    float volts = 0;
    bool applied = false;
    if (core::ParseValueWithUnit(ctx.w.ChanOffsetDsp(i).Text(), volts)) {
        const float voltsPerDiv = core::VoltsPerDiv(ctx.inst, ctx.inst.gSettings.Channel[n].VdivIndex);
        int position = 0;
        applied = voltsPerDiv > 0.0F && PositionOf(-10.0F * volts / voltsPerDiv, position) &&
                  MoveOffsetScroll(ctx, i, position);
    }
    if (!applied) {
        ctx.w.ChanOffsetDsp(i).SetText("0 V");
        ctx.inst.Window().Beep();
    }
    ApplyChannelOffset(ctx, i);
    ShowOffsetInForce(ctx, i);
}

void ChannelVdivClick(PanelContext& ctx, int i) {
    if (ctx.inst.PanelRefreshing) return;
    const int n = i + 1;
    core::ChannelSettings& c = ctx.inst.gSettings.Channel[n];
    const int index = ctx.w.ChanVdivCombo(i).ListIndex();
    if (index == c.VdivIndex) return;
    {
        const auto batch = ctx.OpenBatch();
        const float oldVoltsPerDiv = core::VoltsPerDiv(ctx.inst, c.VdivIndex);
        c.VdivIndex = static_cast<std::int16_t>(index);
        if (oldVoltsPerDiv > 0.0F)
            KeepOffsetVoltage(ctx, i, oldVoltsPerDiv);
        else
            ApplyOffsetText(ctx, i); // the old scale is unknown: the box is all there is
        core::DsoUpdateSettings(ctx.inst);
        ClampTriggerLevels(ctx);
        ApplyVerticalScale(ctx, n);
        ctx.services.ShowChannelScale(n);
        UpdateCursors(ctx);
        if (n >= 3) {
            ctx.services.PlotXYMemories();
        } else if (ctx.inst.gSettings.Timebase.XYMode != 0) {
            ctx.inst.Display().PlotXYChannels(0, 1, false);
        }
    }
    core::TriggerSettings& trigger = ctx.inst.gSettings.Trigger;
    if (trigger.Channel == i) trigger.Gain = c.GainCode;
}

void ChannelColourClick(PanelContext& ctx, int i) {
    if (ctx.inst.PanelRefreshing) return;
    const int n = i + 1;
    core::ChannelSettings& c = ctx.inst.gSettings.Channel[n];
    const std::uint32_t colour = core::PaletteIndexToColour(ctx.w.ChanColorCombo(i).ListIndex());
    if (colour == c.Colour) return;
    const auto batch = ctx.OpenBatch();
    c.Colour = colour;
    ctx.traces.SetChannelColour(n, colour);
    for (int k = 1; k <= 4; ++k)
        if (ctx.inst.gSettings.CursorTraces[static_cast<std::size_t>(k)] == n) ctx.services.AttachCursor(k, n);
    if (n >= 3) ctx.services.PlotXYMemories();
}

void ChannelEnableClick(PanelContext& ctx, int i, bool value) {
    ScopePanel& w = ctx.w;
    const int n = i + 1;
    if (ctx.inst.gSettings.Timebase.XYMode != 0 && !value) w.XYModeCheck.SetValue(false);
    ctx.inst.gSettings.Channel[n].Enabled = value ? core::kTrue : core::kFalse;
    // A channel switched off takes its last record off the chart, which
    // would otherwise pass for a live signal; its next record brings it back.
    if (!value && n <= kAcquiredChannels) {
        const auto batch = ctx.OpenBatch();
        ctx.traces.HideChannel(n);
    }
    w.ChanVdivCombo(i).SetForeColor(value ? kActive : kInactive);
    w.ChanColorCombo(i).SetForeColor(value ? kActive : kInactive);
    if (n <= 2 && w.pbtChanUserGnEnable.Exists(i)) w.pbtChanUserGnEnable(i).SetEnabled(false);
    ColourOffsetText(ctx, i);
    core::DsoUpdateSettings(ctx.inst);
}

void ChannelCouplingClick(PanelContext& ctx, int k, bool value) {
    // The group releases the ribbon pressed before: only the press stores.
    if (!value) return;
    ctx.inst.gSettings.Channel[k / 3 + 1].Coupling = static_cast<std::int16_t>(k % 3);
    core::DsoUpdateSettings(ctx.inst);
}

void ChannelOffsetCheckClick(PanelContext& ctx, int i, bool value) {
    if (ctx.inst.PanelRefreshing) return;
    ctx.inst.gSettings.Channel[i + 1].OffsetOn = value ? core::kTrue : core::kFalse;
    ColourOffsetText(ctx, i);
    ApplyChannelOffset(ctx, i);
}

void ChannelUserGainClick(PanelContext& ctx, int i, bool value) {
    ctx.inst.gSettings.Channel[i + 1].UserGainSelected = value ? core::kTrue : core::kFalse;
    if (value) ctx.services.ShowUserGainDialog(true);
    core::DsoUpdateSettings(ctx.inst);
    if (!value) ctx.services.ShowUserGainDialog(false);
}

void ShowNextChannelPanel(PanelContext& ctx, int i) {
    ScopePanel& w = ctx.w;
    const int next = (i + 1) % 4;
    w.ChanFrame(next).SetVisible(true);
    w.ChanFrame(i).SetVisible(false);
    try {
        w.ChanVdivCombo(next).SetFocus();
    } catch (const std::exception&) {
        // A window not shown yet takes no focus.
    }
}

void ApplyRemoteOffset(PanelContext& ctx, std::string_view tag) {
    double number = 0;
    if (!platform::runtime::TryParseNumber(tag, number) || !std::isfinite(number)) return;
    const double index = std::nearbyint(number);
    if (index < 0 || index > 3) return;
    ApplyOffsetText(ctx, static_cast<int>(index));
}

void WireChannelPanels(PanelContext& ctx) {
    ScopePanel& w = ctx.w;
    PanelContext* p = &ctx;
    auto focusIn = [p] { p->EntryHasFocus = true; };
    auto focusOut = [p] { p->EntryHasFocus = false; };
    auto takeFocus = [](forms::Control& control) {
        try {
            control.SetFocus();
        } catch (const std::exception&) {
            // Disabled or hidden: the ribbon acts without the focus.
        }
    };
    for (int i = 0; i < 4; ++i) {
        w.pbtChanEnable(i).OnClickValue = [p, i](int v) { ChannelEnableClick(*p, i, v != 0); };
        w.pbtChanEnable(i).OnMouseDown = [](int button, int, int, int) {
            if (button == forms::kRightButton) BeginRibbonDrag();
        };
        w.ChanVdivCombo(i).OnClick = [p, i] { ChannelVdivClick(*p, i); };
        w.ChanVdivCombo(i).OnGotFocus = focusIn;
        w.ChanVdivCombo(i).OnLostFocus = focusOut;
        w.ChanColorCombo(i).OnClick = [p, i] { ChannelColourClick(*p, i); };
        w.ChanColorCombo(i).OnGotFocus = focusIn;
        w.ChanColorCombo(i).OnLostFocus = focusOut;
        for (int k = 3 * i; k < 3 * i + 3; ++k) {
            if (!w.ChanCouple.Exists(k)) continue;
            forms::Ribbon& ribbon = w.ChanCouple(k);
            ribbon.OnClickValue = [p, k](int v) { ChannelCouplingClick(*p, k, v != 0); };
            ribbon.OnMouseDown = [&ribbon, takeFocus](int button, int, int, int) {
                takeFocus(ribbon);
                if (button == forms::kRightButton) BeginRibbonDrag();
            };
        }
        forms::Ribbon& check = w.ChanOffsetCheck(i);
        check.OnClickValue = [p, i](int v) { ChannelOffsetCheckClick(*p, i, v != 0); };
        check.OnMouseDown = [&check, takeFocus](int button, int, int, int) {
            takeFocus(check);
            if (button == forms::kRightButton) BeginRibbonDrag();
        };
        forms::ScrollBar& scroll = w.ChanOffsetScroll(i);
        scroll.OnChange = [p, i] { ApplyChannelOffset(*p, i); };
        scroll.OnScroll = [p, i] { ApplyChannelOffset(*p, i); };

        forms::TextBox& box = w.ChanOffsetDsp(i);
        box.OnGotFocus = [p, &box] {
            p->EntryHasFocus = true;
            box.SetSelStart(0);
            box.SetSelLength(32000);
        };
        box.OnKeyDown = [p, i](int& keyCode, int /*shift*/) {
            if (keyCode != forms::keys::kReturn) return;
            keyCode = 0; // one Enter applies once; the focus stays
            ApplyOffsetText(*p, i);
        };
        box.OnLostFocus = [p, i] {
            ApplyOffsetText(*p, i);
            p->EntryHasFocus = false;
        };
        if (i <= 1 && w.pbtChanUserGnEnable.Exists(i))
            w.pbtChanUserGnEnable(i).OnClickValue = [p, i](int v) { ChannelUserGainClick(*p, i, v != 0); };
        w.ChanFrame(i).OnDblClick = [p, i] { ShowNextChannelPanel(*p, i); };
        w.ChanFrame(i).OnMouseDown = [p](int button, int, int, int) {
            if (button == forms::kRightButton) p->services.ShowHelp(kHelpChannelPanels);
        };
    }
}

} // namespace zembra::window
