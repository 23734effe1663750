// A small example window built on the forms layer, shared by the tests: a
// channel-like panel (V/div list, coupling ribbons, offset scroll bar and text
// box), a menu, and a modal dialog. Its handlers write a settings record the
// tests look at, the way the program's windows do.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/forms/guards.h"
#include "zembra/forms/keys.h"
#include "zembra/forms/services.h"
#include "zembra/platform/automation_error.h"
#include "zembra/platform/runtime.h"

namespace example {

using namespace zembra::forms;

// What the handlers record; the tests drive the controls and then read this.
struct Settings {
    // An index into kVdiv, the same as the combo's ListIndex.
    int vdivIndex = 0;
    int coupling = 1; // 0 AC, 1 DC, 2 ground
    int offset = 0;   // tenths of a division, -80..80
    bool enabled = false;
    int applyCount = 0; // times the offset text was applied
    // One entry per handled event, in order: "enable 1", "vdiv 3", "couple 2 1", "suspend" and
    // "redraw" around each batch, "about open", then "about closed 1".
    std::vector<std::string> log;
};

// The V/div steps in the combo's item order; index 6 is 1 V, the starting choice.
constexpr double kVdiv[] = {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0};

// The dialog: a caption and OK / Cancel; shown modal from the menu.
class AboutDialog : public Form {
public:
    AboutDialog() : Form("frmAbout"), ok("cmdOK"), cancel("cmdCancel"), text("lblAbout") {
        for (Control* c : std::initializer_list<Control*>{&ok, &cancel, &text}) c->SetParent(this);
        SetCaption("About");
        SetBorder(BorderStyle::FixedDialog);
        Move(0, 0, 4500, 2250);
        text.SetCaption("Example window");
        ok.SetCaption("OK");
        cancel.SetCaption("Cancel");
        // OK unloads the dialog while Cancel only hides it; answer (1 or 2) is what the menu
        // handler logs once the modal Show returns.
        ok.OnClick = [this] {
            answer = 1;
            Unload();
        };
        cancel.OnClick = [this] {
            answer = 2;
            Hide();
        };
        OnLoad = [this] { Centre(); };
    }
    CommandButton ok;
    CommandButton cancel;
    Label text;
    int answer = 0;
};

class ChannelWindow : public Form {
public:
    ChannelWindow()
        : Form("frmExample"), frame("ChanFrame", 0), enable("pbtChanEnable", 0), vdiv("ChanVdivCombo", 0),
          offsetScroll("ChanOffsetScroll", 0, true), offsetText("ChanOffsetDsp", 0), status("lblStatus") {
        // The channel controls sit in the frame, and the frame in the form.
        for (Control* c : std::initializer_list<Control*>{&enable, &vdiv, &offsetScroll, &offsetText, &status})
            c->SetParent(&frame);
        frame.SetParent(this);
        SetCaption("Example");
        SetKeyPreview(true);
        MoveForm(0, 0, 7200, 4800);
        frame.SetCaption(" Channel 1");
        enable.SetCaption("On");
        enable.SetToolTipText("Enable/disable channel");
        // Loading indexes 0, 2, 1 in that order places AC, GND, DC from left to right, while each
        // ribbon's index keeps its meaning as a coupling code.
        for (int c : {0, 2, 1}) { // left to right: AC, ground, DC
            Ribbon& r = couple.Load(c);
            r.SetParent(&frame);
            r.SetCaption(c == 0 ? "AC" : c == 1 ? "DC" : "GND");
            group.Add(r);
            r.OnClickValue = [this, &r](int value) {
                settings.log.push_back("couple " + std::to_string(r.Index()) + " " + std::to_string(value));
                // The value is logged either way, but coupling changes only when a ribbon turns
                // on, so one turning off leaves it as it was.
                if (value) settings.coupling = r.Index();
            };
        }
        vdiv.SetBackColor(kBlack);
        offsetText.SetBackColor(kBlack);
        // Plus or minus 80 tenths is eight divisions each way; a large change of 10 moves one
        // division.
        offsetScroll.SetMin(-80);
        offsetScroll.SetMax(80);
        offsetScroll.SetLargeChange(10);

        enable.OnClickValue = [this](int value) {
            settings.enabled = value != 0;
            settings.log.push_back("enable " + std::to_string(value));
            const Color c = settings.enabled ? kGreen : kLightGrey;
            vdiv.SetForeColor(c);
            offsetText.SetForeColor(c);
        };
        // Guarded so set-up changes stay out; a new V/div re-applies the offset text, keeping the
        // volts shown and moving the scroll bar to match.
        vdiv.OnClick = [this] {
            if (refreshing) return;
            settings.vdivIndex = vdiv.ListIndex();
            settings.log.push_back("vdiv " + std::to_string(vdiv.ListIndex()));
            ApplyOffsetText();
        };
        offsetScroll.OnChange = [this] { ApplyOffset(); };
        offsetScroll.OnScroll = [this] { ApplyOffset(); };
        offsetText.OnGotFocus = [this] {
            // A length of 32000 selects the whole text, whatever its length.
            offsetText.SetSelStart(0);
            offsetText.SetSelLength(32000);
        };
        // Return is handled here and in OnKeyPress; every apply, from either, adds one to
        // applyCount.
        offsetText.OnKeyDown = [this](int& key, int) {
            if (key == keys::kReturn) ApplyOffsetText();
        };
        offsetText.OnKeyPress = [this](int& key) {
            if (key == 13) {
                // Clearing the key stops the character here, so it goes no further.
                key = 0;
                ApplyOffsetText();
            }
        };
        offsetText.OnLostFocus = [this] { ApplyOffsetText(); };

        MenuItem& file = Menu().Add("mnuFile", "&File");
        MenuItem& view = Menu().Add("mnuView", "&View");
        MenuItem& help = Menu().Add("mnuHelp", "&Help");
        MenuItem& reset = file.Add("mnuReset", "&Reset offset");
        reset.SetShortcut(keys::kF1 + 11, kCtrlMask); // Ctrl+F12
        reset.OnClick = [this] { offsetScroll.SetValue(0); };
        file.Add("mnuSep", "-");
        MenuItem& ac = view.Add("mnuAC", "&AC coupling");
        // The View menu's click sets the AC item's check from the current coupling each time.
        view.OnClick = [this, &ac] { ac.SetChecked(settings.coupling == 0); };
        // Goes through ribbon 0 rather than writing settings directly.
        ac.OnClick = [this] { couple(0).SetValue(true); };
        MenuItem& about = help.Add("mnuAbout", "&About...");
        about.OnClick = [this] {
            settings.log.push_back("about open");
            // Modal: Show returns only after the dialog closes, so the next log line sees its
            // answer.
            dialog.Show(true);
            settings.log.push_back("about closed " + std::to_string(dialog.answer));
        };

        // While the guard lives, refreshing keeps vdiv.OnClick and ApplyOffset from acting on the
        // set-up changes below.
        PanelRefreshGuard guard(refreshing);
        // The items read "0.01V" through "5V".
        for (double v : kVdiv) vdiv.AddItem(Format(v) + "V");
        vdiv.SetListIndex(6); // guarded: the handler stays out
        offsetText.SetText("0.00v");
        KeepInitialState(); // MoveForm above loaded the window: its design ends here
    }

    static std::string Format(double v) {
        char buf[32];
        // %g drops trailing zeros: 1.0 gives "1", 0.5 gives "0.5".
        std::snprintf(buf, sizeof buf, "%g", v);
        return buf;
    }

    // With no selection (-1) the value falls back to index 6, 1 V.
    double Volts() const { return kVdiv[vdiv.ListIndex() < 0 ? 6 : vdiv.ListIndex()]; }

    void ApplyOffset() {
        if (refreshing) return;
        RedrawBatch batch(redrawSuspended,
                          [this](bool suspend) { settings.log.push_back(suspend ? "suspend" : "redraw"); });
        settings.offset = offsetScroll.Value();
        // The sign flips: an offset of 20 tenths at 0.5 V/div gives -20 * 0.1 * 0.5 = -1, shown as
        // "-1 V"; zero shows "0 V".
        const double volts = -settings.offset * 0.1 * Volts();
        offsetText.SetText(volts == 0 ? "0 V" : Format(volts) + " V");
    }

    // The reverse of ApplyOffset: "-1 V" at 0.5 V/div gives tenths = -10 * -1 / 0.5 = 20, and the
    // scroll bar is set to 20.
    void ApplyOffsetText() {
        ++settings.applyCount;
        RedrawBatch batch(redrawSuspended,
                          [this](bool suspend) { settings.log.push_back(suspend ? "suspend" : "redraw"); });
        double v = zembra::platform::runtime::Val(offsetText.Text());
        try {
            const double tenths = -10.0 * v / Volts();
            offsetScroll.SetValue(zembra::platform::runtime::CInt(tenths));
        } catch (const zembra::platform::runtime::RuntimeError&) {
            offsetText.SetText("0 V");
            Application::Instance().Beep();
        }
    }

    Panel3D frame;
    Ribbon enable;
    ComboBox vdiv;
    ControlArray<Ribbon> couple{"ChanCouple"};
    RibbonGroup group;
    ScrollBar offsetScroll;
    TextBox offsetText;
    Label status;
    AboutDialog dialog;
    Settings settings;
    bool refreshing = false;
    // Shared by both RedrawBatch uses, which log "suspend" and "redraw" through their callbacks.
    bool redrawSuspended = false;
};

} // namespace example
