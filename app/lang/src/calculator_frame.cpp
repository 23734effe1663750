// The keypad frame's panels and keys on the forms layer, and the
// calculator's error report.
#include "zembra/lang/calculator_frame.h"

#include <exception>

#include "zembra/forms/form.h"
#include "zembra/forms/services.h"

namespace zembra::lang {

namespace {

struct KeyInfo {
    int code;
    const char* name;
    const char* caption;
    const char* tip;
};

// The operator keys and the object keys.
constexpr KeyInfo kLeftKeys[] = {
    {kKeyPlus, "PlusCmd", "+", "Add"},           {kKeyMinus, "MinusCmd", "-", "Subtract"},
    {kKeyMultiply, "BinOp2", "*", "Multiply"},   {kKeyDivide, "UnOp", "/", "Divide"},
    {kKeyXY, "BinOp3", "xy", "x vs. y chart"},   {kKeyLParen, "LParenCmd", "(", "Start group"},
    {kKeyRParen, "RParenCmd", ")", "End group"}, {kKeyExponent, "ExponentCmd", "E", "Exponent"}};
constexpr KeyInfo kRightKeys[] = {
    {kKeyChn, "ChnCmd", "Chn", "Channel 1..4"},     {kKeyMem, "MemCmd", "Mem", "Memory 0..9"},
    {kKeyFn, "FnCmd", "Fn", "Function 0..9"},       {kKeySel, "SelCmd", "Sel", "Select object"},
    {kKeyDsp, "DspCmd", "Dsp", "Display 1..4"},     {kKeyMeasure, "MeasureCmd", "Meas", "Measure signal"},
    {kKeyDef, "DefFnCmd", "Def", "Define object"},  {kKeyClr, "ClrCmd", "Clr", "Clear object"}};
constexpr const char* kMeasCaptions[] = {"Vtop", "Vbase", "Vpp", "Vmax", "Vmin", "Vrms", "Vavg",
                                         "T",    "f",     "dCycle", "+Width", "-Width", "Trise", "Tfall",
                                         "Time...", "Volts..."};
constexpr const char* kMeasTips[] = {"Vtop--most prevalent high voltage",
                                     "Vbase--most prevalent low voltage",
                                     "Vpp--peak-to-peak voltage",
                                     "Vmax--maximum voltage",
                                     "Vmin--minimum voltage",
                                     "Vrms--RMS voltage",
                                     "Vavg--average voltage",
                                     "T--period",
                                     "f--frequency",
                                     "dCycle--duty cycle",
                                     "+Width--width of positive peak",
                                     "-Width--width of negative peak",
                                     "Trise--edge rise time",
                                     "Tfall--edge fall time",
                                     "To time measurements...",
                                     "To voltage measurements..."};

} // namespace

void ShowCalculatorError(const std::string& text) {
    forms::Application::Instance().Beep();
    forms::Services::Messages().Show(text, forms::mb::kCritical, "Zembra");
}

const std::array<int, 12> kVoltagePageKeys = {0, 1, 2, 3, 4, 5, 6, 14, 16, 17, 18, 19};
const std::array<int, 12> kTimePageKeys = {7, 8, 9, 10, 11, 12, 13, 15, 20, 21, 22, 23};

CalculatorFrame::CalculatorFrame(const KeypadControls& controls, CalculatorKeypad& keypad)
    : m_keypad(keypad), m_controls(controls) {
    Frame().SetCaption("Signal Calculator Panel");
    DressPanel(Frame(), kHelpKeypad);
    DressPanel(LeftPanel(), kHelpKeypad);
    DressPanel(RightPanel(), kHelpKeypad);
    DressPanel(DigitPanel(), kHelpDigitPage);
    DressPanel(VoltagePanel(), kHelpMeasurePages);
    DressPanel(TimePanel(), kHelpMeasurePages);

    for (const KeyInfo& k : kLeftKeys) DressKey(*Key(k.code), k.caption, k.tip, kHelpKeypad);
    for (const KeyInfo& k : kRightKeys) DressKey(*Key(k.code), k.caption, k.tip, kHelpKeypad);
    for (int d = 0; d <= 9; ++d) DressKey(*Key(d), std::to_string(d), {}, kHelpDigitPage);
    DressKey(*Key(kKeyDecimal), ".", "Decimal point", kHelpDigitPage);
    DressKey(*Key(kKeyEquals), "=", "Equals sign or evaluate expression", kHelpDigitPage);
    for (int i = 0; i < 24; ++i) {
        const std::string caption = i < 16 ? kMeasCaptions[i] : "Back";
        const std::string tip = i < 16 ? kMeasTips[i] : "Back to the digits";
        DressKey(*MeasKey(i), caption, tip, kHelpMeasurePages);
    }

    for (int code = 0; code < 28; ++code) {
        forms::CommandButton* key = Key(code);
        if (!key) continue;
        key->OnClick = [this, code, key] {
            m_keypad.PressKey(code);
            if (code == kKeyMeasure) Focus(*key);
        };
    }
    for (int i = 0; i < 24; ++i) {
        MeasKey(i)->OnClick = [this, i] {
            m_keypad.PressMeasKey(i);
            if (i == 14) Focus(*MeasKey(15));
            if (i == 15) Focus(*MeasKey(14));
        };
    }
    ShowKeyPage(0, 0);
}

CalculatorFrame::~CalculatorFrame() {
    // The controls outlive the frame: their handlers must not call into it.
    for (forms::CommandButton* key : m_controls.keys)
        if (key) key->OnClick = nullptr;
    for (forms::CommandButton* key : m_controls.measKeys)
        if (key) key->OnClick = nullptr;
}

void CalculatorFrame::DressPanel(forms::Container& panel, int helpContext) {
    panel.SetHelpContextID(helpContext);
    panel.SetWhatsThisHelpID(helpContext);
    panel.OnMouseDown = [helpContext](int button, int, int, int) {
        if (button == forms::kRightButton)
            forms::Services::Help().ShowContext(forms::Application::Instance().HelpFile(), helpContext);
    };
}

void CalculatorFrame::DressKey(forms::CommandButton& key, const std::string& caption, const std::string& tip,
                               int helpContext) {
    key.SetCaption(caption);
    key.SetToolTipText(tip);
    key.SetWhatsThisHelpID(helpContext);
    forms::CommandButton* k = &key;
    key.OnMouseDown = [k](int button, int, int, int) {
        if (button == forms::kRightButton) k->ShowWhatsThis();
    };
}

void CalculatorFrame::Focus(forms::Control& control) {
    try {
        control.SetFocus();
    } catch (const std::exception&) {
        // Not shown yet (a form not on the screen): the focus stays.
    }
}

void CalculatorFrame::ShowKeyPage(std::int16_t a, std::int16_t b) {
    DigitPanel().SetVisible(a == 0);
    VoltagePanel().SetVisible(a != 0 && b != -1);
    TimePanel().SetVisible(a != 0 && b != 0);
}

forms::CommandButton* CalculatorFrame::Key(int code) const {
    return code >= 0 && code < 28 ? m_controls.keys[static_cast<std::size_t>(code)] : nullptr;
}

forms::CommandButton* CalculatorFrame::MeasKey(int i) const {
    return i >= 0 && i < 24 ? m_controls.measKeys[static_cast<std::size_t>(i)] : nullptr;
}

} // namespace zembra::lang
