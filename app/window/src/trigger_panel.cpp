// The trigger panel's handlers.
#include "zembra/window/trigger_panel.h"

#include <cmath>
#include <exception>
#include <functional>
#include <string>

#include "ribbon_drag.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/core/run_state.h"
#include "zembra/core/value_text.h"
#include "zembra/dialogs/decade_step.h"
#include "zembra/forms/keys.h"
#include "zembra/forms/main_loop.h"
#include "zembra/platform/runtime.h"
#include "zembra/window/panel_sync.h"
#include "zembra/window/scope_panel.h"

namespace zembra::window {

namespace {

constexpr forms::Color kActive = forms::kGreen;
constexpr forms::Color kInactive = forms::kLightGrey;
// Box index 2 stands for the delay box; indexes 0 and 1 are the upper and lower level boxes of
// TrigHiDsp.
constexpr int kDelayBox = 2;
// The Run/Stop caption reads this while an acquisition runs, so TriggerSourceClick compares
// against it to tell that a run is in progress.
constexpr const char* kStopCaption = "S&top";

// Maps 0 and 1 to the level boxes and 2 (kDelayBox) to the delay box, so the commit and wiring
// code can loop over all three boxes.
forms::TextBox& Box(ScopePanel& w, int box) { return box == kDelayBox ? w.TrigDeDsp : w.TrigHiDsp(box); }

// The tag without its edit mark (cut at its first ':').
std::string WithoutMark(const std::string& tag) { return tag.substr(0, tag.find(':')); }

// A cell of the ribbon pictures; none while the strip has no picture.
forms::Picture Cell(ScopePanel& w, int index) {
    // The strip is read as six cells per type ribbon, three per polarity, in the order up, down
    // and disabled. For example, ribbon 2 with polarity 1 uses cells 15, 16 and 17.
    try {
        return w.TrigPicClip.GraphicCell(index);
    } catch (const std::exception&) {
        return {};
    }
}

int Polarity(ScopePanel& w) { return w.TrigPolarityBut.Value() ? 1 : 0; }

// The type from the ribbons as they stand: 2i + polarity of the pressed type
// ribbon, 8 when none is pressed.
std::int16_t TypeFromRibbons(ScopePanel& w) {
    // The first pressed ribbon wins. For example, ribbon 2 pressed with polarity 1 gives type 5.
    for (int i = 0; i < 4; ++i)
        if (w.TrigTypeBut(i).Value()) return static_cast<std::int16_t>(2 * i + Polarity(w));
    return 8;
}

// Sends the stored settings to the scope.
void Push(PanelContext& ctx) { core::DsoUpdateSettings(ctx.inst); }

// Runs an entry operation of the core and clears the typing flag after it,
// accepted or not; an error of the control counts as not accepted.
bool Enter(PanelContext& ctx, const std::function<bool()>& entry) {
    bool accepted = false;
    try {
        accepted = entry();
    } catch (const std::exception&) {
        accepted = false;
    }
    // The typing flag is cleared whether the entry returned true, returned false or threw.
    // Otherwise the spin steps, which check this flag, would stay blocked.
    ctx.TriggerTextEditing = false;
    return accepted;
}

} // namespace

void SetLevelBoxEnabled(PanelContext& ctx, bool enable, int box) {
    forms::TextBox& b = ctx.w.TrigHiDsp(box);
    b.SetEnabled(enable);
    b.SetForeColor(enable ? kActive : kInactive);
}

void UpdateTriggerPanel(PanelContext& ctx) {
    ScopePanel& w = ctx.w;
    const core::TriggerSettings& trigger = ctx.inst.gSettings.Trigger;
    // Type 8 means no type ribbon is pressed, so both level boxes are disabled and the source list
    // is greyed.
    if (trigger.Type == 8) {
        w.TrigChanCombo.SetForeColor(kInactive);
        SetLevelBoxEnabled(ctx, false, 0);
        SetLevelBoxEnabled(ctx, false, 1);
    } else {
        if (core::IsTwoLevelTriggerType(trigger.Type)) {
            w.TrigHiLabel(0).SetCaption("U&pper");
            w.TrigHiLabel(1).SetCaption("Lo&wer");
            SetLevelBoxEnabled(ctx, true, 0);
            SetLevelBoxEnabled(ctx, true, 1);
            float upper = 0;
            float lower = 0;
            // In the two-level types, the upper box may not hold less than the lower one. For
            // example, an upper of 0.5 V with a lower of 1 V gets the lower text and is committed,
            // and the focus flag is kept.
            if (core::ParseValueWithUnit(w.TrigHiDsp(0).Text(), upper) &&
                core::ParseValueWithUnit(w.TrigHiDsp(1).Text(), lower) && upper < lower) {
                w.TrigHiDsp(0).SetText(w.TrigHiDsp(1).Text());
                CommitTriggerBox(ctx, 0, true);
            }
        } else {
            w.TrigHiLabel(0).SetCaption("&Level");
            w.TrigHiLabel(1).SetCaption("Lo&wer");
            SetLevelBoxEnabled(ctx, true, 0);
            SetLevelBoxEnabled(ctx, false, 1);
        }
        w.TrigChanCombo.SetForeColor(kActive);
    }
    // The control state is set by the service first; source 2 and the driver type then override
    // the type ribbons.
    ctx.services.EnableTriggerControls();
    // Source 2 has no levels: both boxes are disabled, ribbons 3, 1 and 0 are disabled, and ribbon
    // 2 is pressed.
    if (ctx.inst.gSettings.Trigger.Channel == 2) {
        SetLevelBoxEnabled(ctx, false, 0);
        SetLevelBoxEnabled(ctx, false, 1);
        for (int i : {3, 1, 0}) w.TrigTypeBut(i).SetEnabled(false);
        w.TrigTypeBut(2).SetValue(true);
    } else if (ctx.inst.gHwConfig.DriverType != 0) {
        for (int i = 0; i < 4; ++i) w.TrigTypeBut(i).SetEnabled(true);
    }
}

bool ShowTriggerTypeButton(PanelContext& ctx) {
    ScopePanel& w = ctx.w;
    const std::int16_t type = ctx.inst.gSettings.Trigger.Type;
    // A type outside 0 to 8 is reported as an internal error, and nothing on the panel changes.
    if (type < 0 || type > 8) {
        ctx.inst.Window().MessageBox("Unknown TrigType=" + std::to_string(type), "Internal error",
                                     core::MessageIcon::Error);
        return false;
    }
    // The polarity ribbon is always shown released here, whatever polarity the type holds.
    w.TrigPolarityBut.SetEnabled(true);
    w.TrigPolarityBut.SetValue(false);
    // Type 8 presses no ribbon. Otherwise the ribbon is type / 2; for example, type 5 presses
    // ribbon 2.
    if (type <= 7) {
        forms::Ribbon& ribbon = w.TrigTypeBut(type / 2);
        ribbon.SetEnabled(true);
        ribbon.SetValue(true);
    }
    return true;
}

void TriggerSourceClick(PanelContext& ctx) {
    core::Instrument& inst = ctx.inst;
    core::ScopeSettings& s = inst.gSettings;
    const int index = ctx.w.TrigChanCombo.ListIndex();
    bool restart = false;
    // Leaving source 2 during a run stops the acquisition first. The run state is marked stopped
    // even if DsoStop throws, and the run is restarted after the new settings are pushed.
    if (inst.Window().RunStopCaption() == kStopCaption && s.Trigger.Channel == 2 && index != 2) {
        inst.Run.gRunState = core::kRunStopped;
        inst.Run.gRunMode = core::kModeIdle;
        try {
            core::DsoStop(inst);
        } catch (const std::exception&) {
            // The Run/Stop command below shows the stopped state all the same.
        }
        restart = true;
    }
    // Index 0 takes Channel[1]'s gain and index 1 takes Channel[2]'s. Any other index selects
    // source 2 with Channel[1]'s gain.
    if (index == 0) {
        s.Trigger.Channel = 0;
        s.Trigger.Gain = s.Channel[1].GainCode;
    } else if (index == 1) {
        s.Trigger.Channel = 1;
        s.Trigger.Gain = s.Channel[2].GainCode;
    } else {
        s.Trigger.Channel = 2;
        s.Trigger.Gain = s.Channel[1].GainCode;
    }
    UpdateTriggerPanel(ctx);
    Push(ctx);
    // The restart runs only after UpdateTriggerPanel and the push, so the new source and gain are
    // in place.
    if (restart) ctx.services.RunStopClick();
}

void TriggerTypeClick(PanelContext& ctx, int i, bool value) {
    ScopePanel& w = ctx.w;
    const int p = Polarity(w);
    // Only this ribbon's picture changes: the down cell when pressed, the up cell when released,
    // for the current polarity.
    if (value)
        w.TrigTypeBut(i).SetPictureDn(Cell(w, 6 * i + 3 * p + 1));
    else
        w.TrigTypeBut(i).SetPictureUp(Cell(w, 6 * i + 3 * p));
    const std::int16_t type = TypeFromRibbons(w);
    // A release with no ribbon pressed is deferred. If a press follows in the same change, it
    // clears the pending flag and SettleTriggerType then returns without effect.
    if (type == 8 && !value) {
        // The group releases the ribbon pressed before and then presses the
        // new one: the press decides. Only a release that no press follows
        // leaves no type (settled once the change is over).
        if (ctx.typeReleasePending) return;
        ctx.typeReleasePending = true;
        // The posted work checks the alive flag, so it does nothing if the context is gone by the
        // time the main loop runs it.
        forms::MainLoopWork::Post([alive = ctx.Alive(), p = &ctx] {
            if (*alive) SettleTriggerType(*p);
        });
        return;
    }
    ctx.typeReleasePending = false;
    // A release that leaves the stored type standing changes nothing and sends nothing.
    if (type == ctx.inst.gSettings.Trigger.Type && !value) return; // the pressed one stays: nothing changed
    ctx.inst.gSettings.Trigger.Type = type;
    UpdateTriggerPanel(ctx);
    Push(ctx);
}

void SettleTriggerType(PanelContext& ctx) {
    // A press since the post has already decided the type.
    if (!ctx.typeReleasePending) return;
    ctx.typeReleasePending = false;
    const std::int16_t type = TypeFromRibbons(ctx.w);
    // Types are read again from the ribbons as they stand once the change has settled; only a real
    // change is stored and sent.
    if (type == ctx.inst.gSettings.Trigger.Type) return;
    ctx.inst.gSettings.Trigger.Type = type;
    UpdateTriggerPanel(ctx);
    Push(ctx);
}

void TriggerPolarityClick(PanelContext& ctx, bool value) {
    ScopePanel& w = ctx.w;
    const int p = value ? 1 : 0;
    for (int i = 0; i < 4; ++i) {
        forms::Ribbon& ribbon = w.TrigTypeBut(i);
        // Each type ribbon gets the three cells for the new polarity. For example, polarity 1
        // gives ribbon 0 cells 3, 4 and 5.
        ribbon.SetPictureUp(Cell(w, 6 * i + 3 * p));
        ribbon.SetPictureDn(Cell(w, 6 * i + 3 * p + 1));
        ribbon.SetPictureDisabled(Cell(w, 6 * i + 3 * p + 2));
    }
    // The polarity ribbon's disabled cell is 27 for polarity 0 and 28 for polarity 1.
    w.TrigPolarityBut.SetPictureDisabled(Cell(w, 27 + p));
    std::int16_t& type = ctx.inst.gSettings.Trigger.Type;
    // The polarity bit is swapped in the stored type. For example, type 5 with polarity 0 becomes
    // 4; type 8 stays 8.
    if (type >= 0 && type <= 7) type = static_cast<std::int16_t>(type / 2 * 2 + p);
    UpdateTriggerPanel(ctx);
    Push(ctx);
}

void TriggerModeClick(PanelContext& ctx, int i, bool value) {
    if (value) {
        // Ribbon 0 stores mode 1 and ribbon 1 stores mode 0. The init action is sent before the
        // settings push.
        ctx.inst.gSettings.Trigger.Mode = i == 0 ? 1 : 0;
        try {
            ctx.inst.ScopeControl().Put(core::scopeid::Action, core::act_Init);
        } catch (const std::exception&) {
            // No control: the push below reports it.
        }
        Push(ctx);
    }
    UpdateTriggerPanel(ctx);
}

void TriggerMethodClick(PanelContext& ctx, int i, bool value) {
    if (value) {
        // The delay box is shown green only for method 1; a release only refreshes the panel.
        ctx.w.TrigDeDsp.SetForeColor(i == 1 ? kActive : kInactive);
        ctx.inst.gSettings.Trigger.Method = i == 1 ? 1 : 0;
        Push(ctx);
    }
    UpdateTriggerPanel(ctx);
}

void CommitTriggerBox(PanelContext& ctx, int box, bool keepFocusFlag) {
    core::Instrument& inst = ctx.inst;
    forms::TextBox& b = Box(ctx.w, box);
    const std::string tag = b.Tag();
    // ":1", set on focus, means the box got the focus and was not typed into. Such a commit only
    // strips the mark; the text is left as it was and no entry is made.
    const bool focusedUnchanged = tag.find(":1") != std::string::npos;
    // The mark is removed in every case, so the next focus starts from the plain tag.
    if (tag.find(':') != std::string::npos) b.SetTag(WithoutMark(tag));
    if (!focusedUnchanged) {
        float value = 0;
        // The flag is set during the entry so that the spin steps return early. Parsed text is
        // written back through CStrSingle before it reaches the entry.
        ctx.TriggerTextEditing = true;
        if (core::ParseValueWithUnit(b.Text(), value)) {
            const std::string text = platform::runtime::CStrSingle(value);
            if (box == kDelayBox)
                Enter(ctx, [&] { return core::EnterTriggerDelay(inst, text); });
            else
                Enter(ctx, [&] { return core::EnterTriggerLevel(inst, text, static_cast<std::int16_t>(box)); });
        }
        // Text that does not parse reaches neither entry: the flag would
        // otherwise stay set and keep the spin buttons dead.
        ctx.TriggerTextEditing = false;
        // The box is rewritten from the stored settings, accepted or not. Rejected or unparsable
        // text is therefore replaced by the value in force.
        const core::TriggerSettings& trigger = inst.gSettings.Trigger;
        if (box == kDelayBox)
            b.SetText(core::FormatValueWithUnit(trigger.Delay, "TIME"));
        else
            b.SetText(core::FormatValueWithUnit(box == 0 ? trigger.Upper : trigger.Lower, "VOLT"));
    }
    if (!keepFocusFlag) ctx.EntryHasFocus = false;
}

void StepTriggerLevel(PanelContext& ctx, int box, int direction) {
    core::Instrument& inst = ctx.inst;
    // No step while typed text is being entered or while the box is disabled.
    if (ctx.TriggerTextEditing || !ctx.w.TrigHiDsp(box).Enabled()) return;
    const core::TriggerSettings& trigger = inst.gSettings.Trigger;
    const float level = box == 0 ? trigger.Upper : trigger.Lower;
    double range = 0;
    try {
        // The range is computed in double precision. A failure to read either bound means no step.
        range = static_cast<double>(core::ReadMaxTriggerLevel(inst)) - core::ReadMinTriggerLevel(inst);
    } catch (const std::exception&) {
        return;
    }
    // No range reported: a zero step would only re-enter the level.
    if (!(range > 0) || !std::isfinite(range)) return;
    // The step size comes from DecadeStep, fed the level and 1% of the range. For example, a range
    // of 10 gives 0.1.
    const double step = dialogs::DecadeStep(level, range * 0.01);
    const auto next = static_cast<float>(level + direction * step);
    const std::string text = platform::runtime::CStrSingle(next);
    // The box is rewritten only when the entry accepts the value; a refused step leaves it
    // unchanged.
    if (Enter(ctx, [&] { return core::EnterTriggerLevel(inst, text, static_cast<std::int16_t>(box)); }))
        ctx.w.TrigHiDsp(box).SetText(core::FormatEngineering(box == 0 ? trigger.Upper : trigger.Lower) + "V");
}

void StepTriggerDelay(PanelContext& ctx, int direction) {
    core::Instrument& inst = ctx.inst;
    if (ctx.TriggerTextEditing) return;
    const core::TimebaseSettings& tb = inst.gSettings.Timebase;
    const core::TriggerSettings& trigger = inst.gSettings.Trigger;
    // One step is 1% of the main window's width in the given direction. For example, a window from
    // 0 to 1e-3 gives ±1e-5.
    float step = (tb.MainWindowEnd - tb.MainWindowStart) * static_cast<float>(direction) * 0.01F;
    // A step at least as large as the delay is cut tenfold, so this affects only upward steps. For
    // example, a delay of 5e-6 with a step of 1e-5 moves by 1e-6.
    if (step >= trigger.Delay) step /= 10.0F;
    const std::string text = platform::runtime::CStrSingle(trigger.Delay + step);
    if (Enter(ctx, [&] { return core::EnterTriggerDelay(inst, text); }))
        ctx.w.TrigDeDsp.SetText(core::FormatEngineering(trigger.Delay) + "s");
}

void WireTriggerPanel(PanelContext& ctx) {
    ScopePanel& w = ctx.w;
    PanelContext* p = &ctx;
    // Taking the focus may throw on a disabled or hidden control; the error is swallowed so the
    // press still acts.
    auto takeFocus = [](forms::Control& control) {
        try {
            control.SetFocus();
        } catch (const std::exception&) {
            // Disabled or hidden: the ribbon acts without the focus.
        }
    };
    w.TrigChanCombo.OnClick = [p] { TriggerSourceClick(*p); };
    w.TrigChanCombo.OnGotFocus = [p] { p->EntryHasFocus = true; };
    w.TrigChanCombo.OnLostFocus = [p] { p->EntryHasFocus = false; };
    for (int i = 0; i < 4; ++i) {
        forms::Ribbon& ribbon = w.TrigTypeBut(i);
        ribbon.OnClickValue = [p, i](int v) { TriggerTypeClick(*p, i, v != 0); };
        ribbon.OnMouseDown = [&ribbon, takeFocus](int button, int, int, int) {
            takeFocus(ribbon);
            if (button == forms::kRightButton) BeginRibbonDrag();
        };
    }
    w.TrigPolarityBut.OnClickValue = [p](int v) { TriggerPolarityClick(*p, v != 0); };
    w.TrigPolarityBut.OnMouseDown = [p, takeFocus](int button, int, int, int) {
        takeFocus(p->w.TrigPolarityBut);
        if (button == forms::kRightButton) BeginRibbonDrag();
    };
    for (int i = 0; i < 2; ++i) {
        forms::Ribbon& mode = w.TrigOpt(i);
        mode.OnClickValue = [p, i](int v) { TriggerModeClick(*p, i, v != 0); };
        mode.OnMouseDown = [&mode, takeFocus](int button, int, int, int) {
            takeFocus(mode);
            if (button == forms::kRightButton) BeginRibbonDrag();
        };
        w.TrigMethod(i).OnClickValue = [p, i](int v) { TriggerMethodClick(*p, i, v != 0); };
        w.TrigMethod(i).OnMouseDown = [](int button, int, int, int) {
            if (button == forms::kRightButton) BeginRibbonDrag();
        };
    }
    for (int box = 0; box <= kDelayBox; ++box) {
        forms::TextBox& b = Box(w, box);
        // On focus, ":1" is appended to the tag and all text is selected, through a length of
        // 32000.
        b.OnGotFocus = [p, &b] {
            b.SetTag(b.Tag() + ":1");
            p->EntryHasFocus = true;
            b.SetSelStart(0);
            b.SetSelLength(32000);
        };
        // The first edit after focus turns ":1" into ":2", so the commit parses the text.
        b.OnChange = [&b] {
            const std::string& tag = b.Tag();
            const auto mark = tag.find(":1");
            if (mark != std::string::npos) b.SetTag(tag.substr(0, mark) + ":2");
        };
        // Return is consumed by setting the key code to 0. The box is committed with the focus
        // flag kept, because the box still has the focus.
        b.OnKeyDown = [p, box](int& keyCode, int /*shift*/) {
            if (keyCode != forms::keys::kReturn) return;
            keyCode = 0;
            CommitTriggerBox(*p, box, true);
        };
        // Leaving the box commits it and clears the focus flag.
        b.OnLostFocus = [p, box] { CommitTriggerBox(*p, box, false); };
    }
    for (int box = 0; box < 2; ++box) {
        // A spin first commits any typed text, then steps from the stored level. The focus flag is
        // saved and restored around both.
        auto spin = [p, box](int direction) {
            if (!p->w.TrigHiDsp(box).Enabled()) return;
            const bool focus = p->EntryHasFocus;
            CommitTriggerBox(*p, box, true);
            StepTriggerLevel(*p, box, direction);
            p->EntryHasFocus = focus;
        };
        w.scrTrigLevel(box).OnSpinUp = [spin] { spin(1); };
        w.scrTrigLevel(box).OnSpinDown = [spin] { spin(-1); };
    }
    auto delaySpin = [p](int direction) {
        if (!p->w.TrigDeDsp.Enabled()) return;
        const bool focus = p->EntryHasFocus;
        CommitTriggerBox(*p, kDelayBox, true);
        StepTriggerDelay(*p, direction);
        p->EntryHasFocus = focus;
    };
    w.TrigDelaySpin.OnSpinUp = [delaySpin] { delaySpin(1); };
    w.TrigDelaySpin.OnSpinDown = [delaySpin] { delaySpin(-1); };
    // A right press on the trigger frame or its picture opens the trigger help topic.
    auto help = [p](int button, int, int, int) {
        if (button == forms::kRightButton) p->services.ShowHelp(kHelpTriggerPanel);
    };
    w.TriggerFrame.OnMouseDown = help;
    w.TrigOptPic.OnMouseDown = help;
}

} // namespace zembra::window
