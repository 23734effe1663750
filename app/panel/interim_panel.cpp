// Interim panel operations (replaced by the panels' own handlers).
#include "interim_panel.h"

#include <cmath>
#include <exception>
#include <string>

#include "interim_display.h"
#include "panel_init.h"
#include "scope_panel.h"
#include "startup.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/value_text.h"
#include "zembra/forms/guards.h"
#include "zembra/forms/services.h"
#include "zembra/platform/ascii.h"

namespace zembra::panel {

namespace {

// Foreground colours for enabled and disabled panel controls.
constexpr forms::Color kActive = forms::kGreen;
constexpr forms::Color kInactive = forms::kLightGrey;

// Box 0 is the upper (or single) trigger level and box 1 the lower one; the box is enabled or
// disabled and greyed to match.
void SetLevelBoxEnabled(ScopePanel& w, bool enable, int box) {
    w.TrigHiDsp(box).SetEnabled(enable);
    w.TrigHiDsp(box).SetForeColor(enable ? kActive : kInactive);
}

// Offers only coupling c on channels 1 and 2 (ribbons c and 3 + c).
void OfferOnlyCoupling(ScopePanel& w, core::Instrument& inst, int c) {
    // All six coupling ribbons (three per channel, ribbon 3·i + c for channel i + 1) are disabled
    // and cleared first. Only the two for coupling c are then re-offered.
    for (int k = 0; k < 6; ++k) {
        w.ChanCouple(k).SetEnabled(false);
        w.ChanCouple(k).SetValue(false);
    }
    for (int k : {c, 3 + c}) {
        w.ChanCouple(k).SetEnabled(true);
        w.ChanCouple(k).SetValue(true);
        // Ribbon k belongs to channel k / 3 + 1. For example, c = 1 selects ribbons 1 and 4,
        // setting channels 1 and 2 to coupling 1.
        inst.gSettings.Channel[k / 3 + 1].Coupling = static_cast<std::int16_t>(c);
    }
}

// Only spaces and tabs are stripped; an all-blank text gives an empty string.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

void ApplyHardwareConfigToPanel(Shell& shell) {
    ScopePanel& w = shell.Panel();
    core::Instrument& inst = shell.inst;
    const core::HardwareConfig& cfg = inst.gHwConfig;
    EnableTriggerControls(shell);

    core::TriggerSettings& trigger = inst.gSettings.Trigger;
    // Box 0 works on Trigger.Upper and box 1 on Trigger.Lower. A level above DsoMaxTriggerLevel in
    // magnitude is passed back through EnterTriggerLevel as engineering text. The box shows it
    // with a "V" suffix only if that call returns true.
    for (int box = 0; box < 2; ++box) {
        float& level = box == 0 ? trigger.Upper : trigger.Lower;
        try {
            if (core::DsoMaxTriggerLevel(inst) < std::fabs(level) &&
                core::EnterTriggerLevel(inst, core::FormatEngineering(level), static_cast<std::int16_t>(box))) {
                w.TrigHiDsp(box).SetText(core::FormatEngineering(level) + "V");
            }
        } catch (const std::exception&) {
            // No back end yet: the limits are checked again once one is loaded.
        }
    }

    bool settled = false;
    // Driver types 0, 21 and 22 allow only coupling 1. A "DC" or "AC" coupling text in the
    // configuration (trimmed, case-insensitive) is checked afterwards, so "AC" overrides the
    // driver's choice.
    if (cfg.DriverType == 0 || cfg.DriverType == 21 || cfg.DriverType == 22) {
        OfferOnlyCoupling(w, inst, 1);
        settled = true;
    }
    const std::string coupling = platform::ascii::ToUpper(Trimmed(cfg.Coupling.ToString()));
    if (coupling == "DC") {
        OfferOnlyCoupling(w, inst, 1);
        settled = true;
    } else if (coupling == "AC") {
        OfferOnlyCoupling(w, inst, 0);
        settled = true;
    }
    // With no restriction all six ribbons are enabled, and their values are left as they were.
    if (!settled)
        for (int k = 0; k < 6; ++k) w.ChanCouple(k).SetEnabled(true);

    // Channel 2 (settings index 2, panel index 1) is enabled and offered only when the hardware
    // reports more than one channel.
    const bool two = cfg.Channels > 1;
    inst.gSettings.Channel[2].Enabled = two ? core::kTrue : core::kFalse;
    w.pbtChanEnable(1).SetValue(two);
    w.pbtChanEnable(1).SetEnabled(two);
    w.ChanVdivCombo(1).SetForeColor(two ? kActive : kInactive);
    w.ChanColorCombo(1).SetForeColor(two ? kActive : kInactive);
}

void KeepOfferedCoupling(Shell& shell) {
    ScopePanel& w = shell.Panel();
    for (int i = 0; i < 2; ++i) {
        core::ChannelSettings& channel = shell.inst.gSettings.Channel[i + 1];
        const int stored = channel.Coupling;
        // A stored coupling outside 0..2, or one whose ribbon is still offered, is left alone.
        // Otherwise the first offered ribbon in the order 1, 0, 2 is chosen. For example, stored 2
        // with only AC offered becomes 0.
        if (stored < 0 || stored > 2 || w.ChanCouple(3 * i + stored).Enabled()) continue;
        for (int c : {1, 0, 2}) {
            forms::Ribbon& r = w.ChanCouple(3 * i + c);
            if (!r.Enabled()) continue;
            channel.Coupling = static_cast<std::int16_t>(c);
            r.SetValue(true);
            break;
        }
    }
}

void ShowTriggerTypeButton(Shell& shell) {
    ScopePanel& w = shell.Panel();
    std::int16_t& type = shell.inst.gSettings.Trigger.Type;
    // A type outside 0..8 is reported and reset to 4 before any button is set.
    if (type < 0 || type > 8) {
        forms::Services::Messages().Show("Unknown TrigType=" + std::to_string(type), forms::mb::kCritical,
                                         "Internal error");
        type = 4; // rising edge, the factory type
    }
    w.TrigPolarityBut.SetEnabled(true);
    w.TrigPolarityBut.SetValue(false);
    // Types 0..7 share buttons in pairs (button type / 2, e.g. type 5 selects button 2). Type 8
    // selects none, and the polarity button is always reset to off.
    if (type <= 7) {
        forms::Ribbon& r = w.TrigTypeBut(type / 2);
        r.SetEnabled(true);
        r.SetValue(true);
    }
}

void UpdateTriggerPanel(Shell& shell) {
    ScopePanel& w = shell.Panel();
    const core::TriggerSettings& trigger = shell.inst.gSettings.Trigger;
    // Type 8 greys the channel list and disables both level boxes. Other types enable the upper
    // box, and the lower box only for two-level types.
    if (trigger.Type == 8) {
        w.TrigChanCombo.SetForeColor(kInactive);
        SetLevelBoxEnabled(w, false, 0);
        SetLevelBoxEnabled(w, false, 1);
    } else {
        const bool two = core::IsTwoLevelTriggerType(trigger.Type);
        w.TrigHiLabel(0).SetCaption(two ? "U&pper" : "&Level");
        w.TrigHiLabel(1).SetCaption("Lo&wer");
        SetLevelBoxEnabled(w, true, 0);
        SetLevelBoxEnabled(w, two, 1);
        w.TrigChanCombo.SetForeColor(kActive);
    }
    EnableTriggerControls(shell);
    // This check runs after EnableTriggerControls, so for trigger channel 2 its settings are the
    // last applied: both level boxes and type buttons 3, 1 and 0 are disabled, and button 2 is
    // selected.
    if (trigger.Channel == 2) {
        SetLevelBoxEnabled(w, false, 0);
        SetLevelBoxEnabled(w, false, 1);
        for (int k : {3, 1, 0}) w.TrigTypeBut(k).SetEnabled(false);
        w.TrigTypeBut(2).SetValue(true);
    } else if (shell.inst.gHwConfig.DriverType != core::kDriverTypeSimulated) {
        for (int k = 0; k < 4; ++k) w.TrigTypeBut(k).SetEnabled(true);
    }
}

void RefreshPanelControls(Shell& shell) {
    ScopePanel& w = shell.Panel();
    core::Instrument& inst = shell.inst;
    // The guard over inst.PanelRefreshing lasts for the whole refresh, until the function returns.
    const forms::PanelRefreshGuard guard(inst.PanelRefreshing);
    const core::ScopeSettings& s = inst.gSettings;
    for (int i = 0; i < 4; ++i) {
        const core::ChannelSettings& c = s.Channel[i + 1];
        w.ChanFrame(i).SetCaption(" Channel " + std::to_string(i + 1));
        w.pbtChanEnable(i).SetValue(c.Enabled != 0);
        // Each stored value reaches its control only when it fits: a list index below the list's
        // count, a channel offset within −80..80, a time offset within −50..50, and a dual
        // position within 0..1024.
        if (c.VdivIndex >= 0 && c.VdivIndex < w.ChanVdivCombo(i).ListCount()) w.ChanVdivCombo(i).SetListIndex(c.VdivIndex);
        for (int k = 0; k < 3; ++k)
            if (k == c.Coupling) w.ChanCouple(3 * i + k).SetValue(true);
        w.ChanOffsetCheck(i).SetValue(c.OffsetOn != 0);
        if (c.OffsetValue >= -80 && c.OffsetValue <= 80) w.ChanOffsetScroll(i).SetValue(c.OffsetValue);
        const std::int16_t entry = [&] {
            static const std::uint32_t colours[] = {core::kColourBlack, core::kColourRed,     core::kColourGreen,
                                                    core::kColourYellow, core::kColourBlue,   core::kColourMagenta,
                                                    core::kColourCyan,   core::kColourWhite};
            for (std::int16_t k = 0; k < 8; ++k)
                if (colours[k] == c.Colour) return k;
            return static_cast<std::int16_t>(-1);
        }();
        // Applied only when the colour list has all eight entries; a colour not among them passes
        // −1.
        if (w.ChanColorCombo(i).ListCount() == 8) w.ChanColorCombo(i).SetListIndex(entry);
        shell.Display().ShowChannelScale(i + 1);
        forms::Application::Instance().DoEvents();
    }
    const core::TimebaseSettings& tb = s.Timebase;
    if (tb.TimeDivIndex >= 0 && tb.TimeDivIndex < w.TimeDivCombo.ListCount()) w.TimeDivCombo.SetListIndex(tb.TimeDivIndex);
    FillDualTimeDivList(shell, w.DualTimeDivCombo);
    if (tb.DualTimeDivIndex >= 0 && tb.DualTimeDivIndex < w.DualTimeDivCombo.ListCount())
        w.DualTimeDivCombo.SetListIndex(tb.DualTimeDivIndex);
    // The scroll shows the time offset negated.
    if (tb.Offset >= -50 && tb.Offset <= 50) w.DspTimeScroll.SetValue(-tb.Offset);
    if (tb.DualPosition >= 0 && tb.DualPosition <= 1024) w.DualPosScroll.SetValue(tb.DualPosition);
    w.DualTimeCheck.SetValue(tb.DualTimebase != 0);
    w.XYModeCheck.SetValue(tb.XYMode != 0);
    UpdateTimeWindows(shell);
    forms::Application::Instance().DoEvents();

    FillTriggerSourceList(shell, w.TrigChanCombo);
    const core::TriggerSettings& t = s.Trigger;
    w.TrigOpt(0).SetValue(t.Mode == 1);
    w.TrigOpt(1).SetValue(t.Mode == 0);
    if (t.Method >= 0 && t.Method <= 1) w.TrigMethod(t.Method).SetValue(true);
    w.TrigHiDsp(0).SetText(core::FormatEngineering(t.Upper) + "V");
    w.TrigHiDsp(1).SetText(core::FormatEngineering(t.Lower) + "V");
    w.TrigDeDsp.SetText(core::FormatEngineering(t.Delay) + "s");
    forms::Application::Instance().DoEvents();
}

void UpdateTimeWindows(Shell& shell) {
    ScopePanel& w = shell.Panel();
    core::TimebaseSettings& tb = shell.inst.gSettings.Timebase;
    float perDiv = 0;
    try {
        perDiv = core::TimePerDiv(shell.inst, tb.TimeDivIndex);
    } catch (const std::exception&) {
        perDiv = 0;
    }
    // The main window is ten divisions wide and starts at −Offset % of the span. For example, 1
    // ms/div with offset 20 gives −2 ms to 8 ms. If TimePerDiv throws, every window collapses to
    // 0.
    const float span = 10 * perDiv;
    tb.MainWindowStart = -static_cast<float>(tb.Offset) / 100.0F * span;
    tb.MainWindowEnd = tb.MainWindowStart + span;
    // The zoom window is span × DualTimebaseStep / 20 wide. The dual position (0..1024) slides it
    // across the rest of the span; for example, a 1 ms zoom at position 512 starts at −2 + 9 × 0.5
    // = 2.5 ms.
    const float zoomSpan = span * static_cast<float>(core::DualTimebaseStep(tb.DualTimeDivIndex)) / 20.0F;
    tb.ZoomWindowStart = tb.MainWindowStart + (span - zoomSpan) * static_cast<float>(tb.DualPosition) / 1024.0F;
    tb.ZoomWindowEnd = tb.ZoomWindowStart + zoomSpan;
    // Magnitudes below 1e-15 s show as a plain "0" with no unit.
    auto seconds = [](float v) { return std::fabs(v) < 1e-15F ? std::string("0") : core::FormatEngineering(v) + "s"; };
    w.lblTime(0).SetCaption(seconds(tb.MainWindowStart));
    w.lblTime(1).SetCaption(seconds(tb.MainWindowEnd));
    // The zoom labels stay blank unless the dual timebase is on.
    w.lblTime(2).SetCaption(tb.DualTimebase ? seconds(tb.ZoomWindowStart) : "");
    w.lblTime(3).SetCaption(tb.DualTimebase ? seconds(tb.ZoomWindowEnd) : "");
    // The zoom marker's moved flag is cleared once the windows have been recomputed.
    shell.inst.ZoomMarkerMoved = false;
}

} // namespace zembra::panel
