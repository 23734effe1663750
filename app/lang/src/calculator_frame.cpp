// The keypad frame's panels and keys on the forms layer, and the
// calculator's error report.
#include "zembra/lang/calculator_frame.h"

#include <array>
#include <cstddef>
#include <exception>
#include <string>

#include "zembra/forms/form.h"
#include "zembra/forms/services.h"

namespace zembra::lang {

namespace {

// One key to dress: code is what Key() looks up to find the button, and caption and tip go to
// DressKey.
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
// Every key in this list is dressed with the keypad help context, as are the keys in kLeftKeys.
constexpr KeyInfo kRightKeys[] = {
    {kKeyChn, "ChnCmd", "Chn", "Channel 1..4"},     {kKeyMem, "MemCmd", "Mem", "Memory 0..9"},
    {kKeyFn, "FnCmd", "Fn", "Function 0..9"},       {kKeySel, "SelCmd", "Sel", "Select object"},
    {kKeyDsp, "DspCmd", "Dsp", "Display 1..4"},     {kKeyMeasure, "MeasureCmd", "Meas", "Measure signal"},
    {kKeyDef, "DefFnCmd", "Def", "Define object"},  {kKeyClr, "ClrCmd", "Clr", "Clear object"}};
// The measurement pages' keys besides the quantities': the two page turns,
// and the keys that go back to the digits.
constexpr const char* kToTimeCaption = "Time...";
constexpr const char* kToTimeTip = "To time measurements...";
constexpr const char* kToVoltageCaption = "Volts...";
constexpr const char* kToVoltageTip = "To voltage measurements...";
constexpr const char* kBackCaption = "Back";
constexpr const char* kBackTip = "Back to the digits";

// Each page's keys in the order it shows them: its quantities' keys in list
// order, its page turn, then keys back to the digits (the voltage page the
// first of them, the time page the next) until its places are full.
struct PageLayout {
    // Measurement key indices (the MeasKey numbering) in the order the voltage page shows them;
    // time holds the same for the time page.
    std::array<int, kPageKeyPlaces> voltage{};
    std::array<int, kPageKeyPlaces> time{};
    // Cleared when a page has more keys than places, or when its back keys would run to
    // kMeasKeyControls or past it. The static_assert below turns that into a build error.
    bool fits = true;
};
// Built at compile time by a lambda that is called at once. back is shared by both fills, so the
// time page's back keys continue from where the voltage page's stopped. Say kPageKeyPlaces were 8
// and three quantities were on the voltage page: that page would hold those three indices, then
// kMeasKeyToTime, then four back keys.
constexpr PageLayout kPageLayout = [] {
    PageLayout layout;
    int back = kMeasKeyToVoltage + 1;
    auto fill = [&](std::array<int, kPageKeyPlaces>& page, numeric::KeypadPage which, int turn) {
        std::size_t n = 0;
        auto place = [&](int key) {
            // A key past the last place is dropped and only the flag records it, so nothing is
            // written beyond the array.
            if (n == page.size()) {
                layout.fits = false;
                return;
            }
            page[n++] = key;
        };
        for (int i = 0; i < kMeasureKeyCount; ++i)
            if (MeasureKeyQuantity(i).page == which) place(i);
        place(turn);
        while (n < page.size()) {
            // An out-of-range back index is still stored, and only the flag records it.
            if (back >= kMeasKeyControls) layout.fits = false;
            page[n++] = back++;
        }
    };
    fill(layout.voltage, numeric::KeypadPage::Voltage, kMeasKeyToTime);
    fill(layout.time, numeric::KeypadPage::Time, kMeasKeyToVoltage);
    return layout;
}();
static_assert(kPageLayout.fits, "each measurement page has a place for its keys and its page turn");

} // namespace

// Beeps first, then shows the text in a critical message box under the application's title.
void ShowCalculatorError(const std::string& text) {
    forms::Application::Instance().Beep();
    forms::Services::Messages().Show(text, forms::mb::kCritical, "Zembra");
}

// Copies of the compile-time layout for code outside this file.
const std::array<int, kPageKeyPlaces> kVoltagePageKeys = kPageLayout.voltage;
const std::array<int, kPageKeyPlaces> kTimePageKeys = kPageLayout.time;

// Runs in four steps: it dresses the panels, dresses every key, wires the click handlers to the
// keypad, then starts on the digit page.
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
    // Digit keys have no tooltip; each shows its own digit as its caption.
    for (int d = 0; d <= 9; ++d) DressKey(*Key(d), std::to_string(d), {}, kHelpDigitPage);
    DressKey(*Key(kKeyDecimal), ".", "Decimal point", kHelpDigitPage);
    DressKey(*Key(kKeyEquals), "=", "Equals sign or evaluate expression", kHelpDigitPage);
    // Measurement keys take their text by index: a quantity's own caption and tip below
    // kMeasureKeyCount, then the two page turns, and "Back" for every other index.
    for (int i = 0; i < kMeasKeyControls; ++i) {
        std::string caption = kBackCaption, tip = kBackTip;
        if (i < kMeasureKeyCount) {
            caption = MeasureKeyQuantity(i).keyCaption;
            tip = MeasureKeyQuantity(i).keyTip;
        } else if (i == kMeasKeyToTime) {
            caption = kToTimeCaption;
            tip = kToTimeTip;
        } else if (i == kMeasKeyToVoltage) {
            caption = kToVoltageCaption;
            tip = kToVoltageTip;
        }
        DressKey(*MeasKey(i), caption, tip, kHelpMeasurePages);
    }

    // Codes below kFirstMeasKeyCode are the main keys. A missing button is skipped, so it gets no
    // handler.
    for (int code = 0; code < kFirstMeasKeyCode; ++code) {
        forms::CommandButton* key = Key(code);
        if (!key) continue;
        key->OnClick = [this, code, key] {
            m_keypad.PressKey(code);
            // After Measure is pressed, the focus goes back to the Measure key.
            if (code == kKeyMeasure) Focus(*key);
        };
    }
    for (int i = 0; i < kMeasKeyControls; ++i) {
        MeasKey(i)->OnClick = [this, i] {
            m_keypad.PressMeasKey(i);
            // A page turn moves the focus to the other turn key, which is the one the newly shown
            // page holds. For example, To time shows the time page, and that page holds To
            // voltage.
            if (i == kMeasKeyToTime) Focus(*MeasKey(kMeasKeyToVoltage));
            if (i == kMeasKeyToVoltage) Focus(*MeasKey(kMeasKeyToTime));
        };
    }
    // (0, 0) shows only the digit panel.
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
    // Only a right click opens the help file, at the panel's context. Other buttons do nothing.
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
    // The handler keeps a raw pointer to the key, so the key must outlive its handler.
    key.OnMouseDown = [k](int button, int, int, int) {
        if (button == forms::kRightButton) k->ShowWhatsThis();
    };
}

// SetFocus throws when the control isn't on the screen yet. Swallowing that keeps a click handler
// from failing.
void CalculatorFrame::Focus(forms::Control& control) {
    try {
        control.SetFocus();
    } catch (const std::exception&) {
        // Not shown yet (a form not on the screen): the focus stays.
    }
}

// a == 0 shows only the digits. (-1, -1) shows only the time panel, and (-1, 0) shows only the
// voltage panel. Any other b with a != 0 shows both panels.
void CalculatorFrame::ShowKeyPage(std::int16_t a, std::int16_t b) {
    DigitPanel().SetVisible(a == 0);
    VoltagePanel().SetVisible(a != 0 && b != -1);
    TimePanel().SetVisible(a != 0 && b != 0);
}

// A code out of range gives nullptr and never indexes the array. A slot in range can itself be
// null.
forms::CommandButton* CalculatorFrame::Key(int code) const {
    return code >= 0 && code < kFirstMeasKeyCode ? m_controls.keys[static_cast<std::size_t>(code)] : nullptr;
}

forms::CommandButton* CalculatorFrame::MeasKey(int i) const {
    return i >= 0 && i < kMeasKeyControls ? m_controls.measKeys[static_cast<std::size_t>(i)] : nullptr;
}

} // namespace zembra::lang
