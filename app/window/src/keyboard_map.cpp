// The main window's keyboard map as tables of its stages.
#include "zembra/window/keyboard_map.h"
#include "zembra/window/panel_sync.h"

#include <exception>

#include "zembra/forms/keys.h"
#include "zembra/window/scope_panel.h"

namespace zembra::window {

namespace {

namespace fk = forms::keys;

// The keys of the main keyboard's punctuation (a US layout's codes).
constexpr int kEquals = 187; // "=" and, shifted, "+"
constexpr int kMinus = 189;
constexpr int kPeriod = 190;
constexpr int kSlash = 191;

constexpr bool HasShift(int shift) { return (shift & forms::kShiftMask) != 0; }
constexpr bool HasCtrl(int shift) { return (shift & forms::kCtrlMask) != 0; }
constexpr bool HasAlt(int shift) { return (shift & forms::kAltMask) != 0; }

// A calculator key pressed as a click on it.
void Press(forms::CommandButton& key) {
    if (key.OnClick) key.OnClick();
}

// The next (or previous) entry of a list, wrapping; no selection steps
// forwards to the first and backwards to the last.
void Step(forms::ComboBox& list, bool backwards) {
    const int count = list.ListCount();
    if (count <= 0) return;
    const int index = list.ListIndex();
    int next = 0;
    if (backwards)
        next = index <= 0 || index >= count ? count - 1 : index - 1;
    else
        next = index < 0 || index + 1 >= count ? 0 : index + 1;
    list.SetListIndex(next);
}

// Stage 2. True when the handler ends here (the zoom list's key while the
// dual time base is off).
bool StepList(ScopePanel& w, int& keyCode, int shift) {
    if (!HasCtrl(shift) || keyCode < fk::kF1 || keyCode > fk::kF1 + 5) return false;
    const bool backwards = HasAlt(shift) || HasShift(shift);
    const int n = keyCode - fk::kF1;
    if (n < 4) {
        Step(w.ChanVdivCombo(n), backwards);
    } else if (n == 4) {
        Step(w.TimeDivCombo, backwards);
    } else {
        if (!w.DualTimeCheck.Value()) return true;
        Step(w.DualTimeDivCombo, backwards);
    }
    keyCode = 0;
    return false;
}

// Stage 3.
void ShowChannelPanel(ScopePanel& w, int& keyCode, int shift) {
    if (!HasAlt(shift) || keyCode < fk::k0 + 1 || keyCode > fk::k0 + 4) return;
    const int n = keyCode - fk::k0;
    keyCode = 0;
    BringChannelPanelForward(w, n);
}

// Stage 4.
void CalculatorKey(ScopePanel& w, int& keyCode, int shift) {
    // A key that pressed a calculator key is done with.
    auto press = [&keyCode](forms::CommandButton& key) {
        Press(key);
        keyCode = 0;
    };
    const bool entry = !w.KbdReadout.Caption().empty();
    const bool shifted = HasShift(shift);
    if (keyCode >= fk::kNumpad0 && keyCode <= fk::kNumpad0 + 9) {
        press(w.Digit(keyCode - fk::kNumpad0));
        return;
    }
    if (keyCode >= fk::k0 + 1 && keyCode <= fk::k0 + 7) {
        press(w.Digit(keyCode - fk::k0));
        return;
    }
    switch (keyCode) {
    case fk::k0 + 8:
        press(shifted ? w.BinOp2 : w.Digit(8));
        return;
    case fk::k0 + 9:
        press(shifted ? w.LParenCmd : w.Digit(9));
        return;
    case fk::k0:
        press(shifted ? w.RParenCmd : w.Digit(0));
        return;
    case fk::kMultiply:
        press(w.BinOp2);
        return;
    case fk::kAdd:
        press(w.PlusCmd);
        return;
    case fk::kSubtract:
    case kMinus:
        press(w.MinusCmd);
        return;
    case fk::kDecimal:
    case kPeriod:
        press(w.DecimalCmd);
        return;
    case fk::kDivide:
    case kSlash:
        press(w.UnOp);
        return;
    case fk::kReturn:
    case kEquals:
        if (shifted) {
            press(w.PlusCmd);
        } else if (entry) {
            press(w.OpCmd);
        }
        return;
    case fk::kA + ('E' - 'A'):
        if (entry) {
            press(w.ExponentCmd);
        }
        return;
    case fk::kBack:
        if (entry) {
            press(w.ClrCmd);
        }
        return;
    default:
        return;
    }
}

// Stage 5.
void CalculatorWord(ScopePanel& w, int& keyCode, int shift) {
    if (!HasCtrl(shift)) return;
    auto press = [&keyCode](forms::CommandButton& key) {
        Press(key);
        keyCode = 0;
    };
    switch (keyCode) {
    case fk::kA + ('X' - 'A'):
        press(w.BinOp3);
        break;
    case fk::kA + ('C' - 'A'):
        press(w.ChnCmd);
        break;
    case fk::kA + ('M' - 'A'):
        press(w.MemCmd);
        break;
    case fk::kA + ('F' - 'A'):
        press(w.FnCmd);
        break;
    case fk::kA + ('D' - 'A'):
        press(w.DspCmd);
        break;
    case fk::kF1 + 6:
        press(w.SelCmd);
        break;
    case fk::kF1 + 7:
        press(w.DefFnCmd);
        break;
    case fk::kF1 + 8:
        press(w.MeasureCmd);
        break;
    default:
        break;
    }
}

} // namespace

void BringChannelPanelForward(ScopePanel& w, int channel) {
    if (channel < 1 || channel > 4) return;
    for (int i = 0; i < 4; ++i) w.ChanFrame(i).SetVisible(i == channel - 1);
    try {
        w.ChanVdivCombo(channel - 1).SetFocus();
    } catch (const std::exception&) {
        // The window is not on the screen: the panel is in front all the same.
    }
}

void PanelKeyDown(ScopePanel& w, bool entryHasFocus, int& keyCode, int shift) {
    if (keyCode == 0) return;
    // Stage 1: F1 help follows the focus; the forms layer opens it after this.
    if (keyCode == fk::kF1) {
        if (const forms::Control* active = w.ActiveControl()) w.SetHelpContextID(active->WhatsThisHelpID());
    }
    if (StepList(w, keyCode, shift)) return;
    ShowChannelPanel(w, keyCode, shift);
    if (keyCode == 0) return;
    if (entryHasFocus) return;
    CalculatorKey(w, keyCode, shift);
    if (keyCode == 0) return;
    CalculatorWord(w, keyCode, shift);
}

void InstallKeyboardMap(PanelContext& panels) {
    ScopePanel& w = panels.w;
    w.SetKeyPreview(true);
    w.OnFormKeyDown = [&panels](int& keyCode, int shift) {
        PanelKeyDown(panels.w, panels.EntryHasFocus, keyCode, shift);
    };
}

} // namespace zembra::window
