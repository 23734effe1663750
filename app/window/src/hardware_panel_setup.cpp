// The panel's set-up for the hardware and the display layout.
#include "zembra/window/hardware_panel_setup.h"

#include <cmath>
#include <exception>
#include <string>

#include "zembra/chart/chart_model.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/hardware_config.h"
#include "zembra/core/instrument.h"
#include "zembra/core/value_text.h"
#include "zembra/core/waveform_store.h"
#include "zembra/display/trace_display.h"
#include "zembra/platform/ascii.h"
#include "zembra/window/panel_sync.h"
#include "zembra/window/scope_panel.h"

namespace zembra::window {

namespace {

// These colours mark the second channel's scale and colour lists as available or not.
constexpr forms::Color kActive = forms::kGreen;
constexpr forms::Color kInactive = forms::kLightGrey;

// Offers only coupling c on channels 1 and 2 (ribbons c and 3 + c); pressing
// them runs the coupling handler, which stores and pushes it.
void OfferOnlyCoupling(ScopePanel& w, int c) {
    for (int k = 0; k < 6; ++k) {
        // Clearing all six ribbons first leaves exactly two enabled and pressed. For example, c =
        // 1 gives ribbons 1 and 4.
        w.ChanCouple(k).SetEnabled(false);
        w.ChanCouple(k).SetValue(false);
    }
    for (int k : {c, 3 + c}) {
        w.ChanCouple(k).SetEnabled(true);
        w.ChanCouple(k).SetValue(true);
    }
}

} // namespace

void ApplyHardwareConfigToPanel(PanelContext& ctx, const core::HardwareConfig& config) {
    ScopePanel& w = ctx.w;
    core::Instrument& inst = ctx.inst;
    // The trigger controls are enabled before the stored levels are checked against the new
    // hardware.
    ctx.services.EnableTriggerControls();

    core::TriggerSettings& trigger = inst.gSettings.Trigger;
    for (int box = 0; box < 2; ++box) {
        // Box 0 checks the upper level and box 1 the lower.
        const float& level = box == 0 ? trigger.Upper : trigger.Lower;
        try {
            // A level is re-entered only when its magnitude exceeds the hardware's maximum. For
            // example, a maximum of 5 and a level of -6 gives |−6| = 6 > 5. The box then shows the
            // formatted level plus "V" only if EnterTriggerLevel returns true.
            if (core::DsoMaxTriggerLevel(inst) < std::fabs(level) &&
                core::EnterTriggerLevel(inst, core::FormatEngineering(level), static_cast<std::int16_t>(box))) {
                w.TrigHiDsp(box).SetText(core::FormatEngineering(level) + "V");
            }
        } catch (const std::exception&) {
            ctx.TriggerTextEditing = false; // no back end yet: the limits come with it
        }
    }

    bool settled = false;
    // Driver types 0, 21 and 22 first fix the coupling at ribbon 1. A "DC" or "AC" setting below
    // still applies afterwards, so AC on driver 0 ends with ribbons 0 and 3.
    if (config.DriverType == 0 || config.DriverType == 21 || config.DriverType == 22) {
        OfferOnlyCoupling(w, 1);
        settled = true;
    }
    // The text is trimmed and uppercased, so " dc " matches "DC".
    const std::string coupling = platform::ascii::ToUpper(platform::ascii::TrimBlanks(config.Coupling.ToString()));
    if (coupling == "DC") {
        OfferOnlyCoupling(w, 1);
        settled = true;
    } else if (coupling == "AC") {
        OfferOnlyCoupling(w, 0);
        settled = true;
    }
    // When no rule applied, all six ribbons are enabled and their pressed states are left as they
    // were.
    if (!settled)
        for (int k = 0; k < 6; ++k) w.ChanCouple(k).SetEnabled(true);

    const bool two = config.Channels > 1;
    // The stored setting at index 2 and the panel controls at index 1 are set from the same test,
    // Channels > 1.
    inst.gSettings.Channel[2].Enabled = two ? core::kTrue : core::kFalse;
    w.pbtChanEnable(1).SetValue(two);
    w.pbtChanEnable(1).SetEnabled(two);
    w.ChanVdivCombo(1).SetForeColor(two ? kActive : kInactive);
    w.ChanColorCombo(1).SetForeColor(two ? kActive : kInactive);
}

void SetScreens(PanelContext& ctx, int n) {
    core::Instrument& inst = ctx.inst;
    core::ScopeSettings& s = inst.gSettings;
    ScopePanel& w = ctx.w;
    // Invalid counts are ignored. One screen is refused with a beep while the dual time base is
    // on, and the current count is a no-op.
    if (!core::IsValidScreenCount(n)) return;
    if (n == 1 && s.Timebase.DualTimebase != 0) {
        inst.Window().Beep();
        return;
    }
    if (n == s.Display.nScreens) return;
    // The stored count is checked before it indexes the menu array, since it may not be a valid
    // count.
    if (core::IsValidScreenCount(s.Display.nScreens) && w.nScreensMenu[static_cast<std::size_t>(s.Display.nScreens)])
        w.nScreensMenu[static_cast<std::size_t>(s.Display.nScreens)]->SetChecked(false);
    if (w.nScreensMenu[static_cast<std::size_t>(n)]) w.nScreensMenu[static_cast<std::size_t>(n)]->SetChecked(true);
    // The count is stored before the zoom markers, panes and cursors are laid out, because those
    // steps follow it.
    s.Display.nScreens = static_cast<std::int16_t>(n);

    ctx.services.PositionZoomMarkers();
    ctx.traces.SetPaneCount(n);
    // Cursors 1 to 4 are reattached after the pane count changes. Entry 0 of CursorTraces is not
    // touched here.
    for (int k = 1; k <= 4; ++k) ctx.services.AttachCursor(k, s.CursorTraces[static_cast<std::size_t>(k)]);
    ctx.traces.SetMarkerPanes(n);
    ctx.services.SetStorageMode(w.StorageMenu && w.StorageMenu->Checked());
}

// Each known colour maps to a palette index from 0 to 7. Any other colour gives -1, which callers
// must check.
int ColourToPaletteIndex(std::uint32_t colour) {
    switch (colour) {
    case core::kColourBlack:
        return 0;
    case core::kColourRed:
        return 1;
    case core::kColourGreen:
        return 2;
    case core::kColourYellow:
        return 3;
    case core::kColourBlue:
        return 4;
    case core::kColourMagenta:
        return 5;
    case core::kColourCyan:
        return 6;
    case core::kColourWhite:
        return 7;
    default:
        return -1;
    }
}

} // namespace zembra::window
