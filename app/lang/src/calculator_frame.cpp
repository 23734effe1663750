// The keypad frame's panels and keys on the forms layer, and the
// calculator's error report.
#include "zembra/lang/calculator_frame.h"

#include "zembra/forms/form.h"
#include "zembra/forms/services.h"

namespace zembra::lang {

namespace {

constexpr int kKeyWidth = 480;
constexpr int kKeyHeight = 360;

struct KeyInfo {
    int code;
    const char* name;
    const char* caption;
    const char* tip;
};

// The operator keys (left panel) and the object keys (right panel).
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

CalculatorFrame::CalculatorFrame(forms::Container& parent, CalculatorKeypad& keypad) : m_keypad(keypad) {
    auto frame = std::make_unique<forms::Frame>("WaveformFrame");
    m_frame = frame.get();
    m_frame->SetCaption("Signal Calculator Panel");
    m_frame->SetHelpContextID(kHelpKeypad);
    m_frame->SetWhatsThisHelpID(kHelpKeypad);
    m_frame->Move(0, 0, 5 * kKeyWidth * 2 + 480, 4 * kKeyHeight + 600);
    m_frame->SetParent(&parent);
    m_frame->OnMouseDown = [](int button, int, int, int) {
        if (button == forms::kRightButton)
            forms::Services::Help().ShowContext(forms::Application::Instance().HelpFile(), kHelpKeypad);
    };
    m_owned.push_back(std::move(frame));

    const int panelWidth = 2 * kKeyWidth + 120;
    const int panelHeight = 4 * kKeyHeight + 120;
    m_left = MakePanel("LeftWaveformButtons", kHelpKeypad, 120, 240, panelWidth, panelHeight);
    m_middle = MakePanel("MiddleWaveformButtons", kHelpDigitPage, 240 + panelWidth, 240, 3 * kKeyWidth + 120,
                         panelHeight);
    m_measures = MakePanel("MeasKeyPanel", kHelpMeasurePages, 240 + panelWidth, 240, 3 * kKeyWidth + 120,
                           panelHeight);
    m_measuresMore = MakePanel("MeasKeyPanelMore", kHelpMeasurePages, 240 + panelWidth, 240, 3 * kKeyWidth + 120,
                               panelHeight);
    m_right = MakePanel("RightWaveformButtons", kHelpKeypad, 360 + panelWidth + 3 * kKeyWidth + 120, 240,
                        panelWidth, panelHeight);

    for (int i = 0; i < 8; ++i) {
        const KeyInfo& l = kLeftKeys[i];
        m_keys[static_cast<std::size_t>(l.code)] =
            MakeKey(*m_left, l.name, -1, l.caption, l.tip, 60 + (i % 2) * kKeyWidth, 60 + (i / 2) * kKeyHeight);
        const KeyInfo& r = kRightKeys[i];
        m_keys[static_cast<std::size_t>(r.code)] =
            MakeKey(*m_right, r.name, -1, r.caption, r.tip, 60 + (i % 2) * kKeyWidth, 60 + (i / 2) * kKeyHeight);
    }
    // The digit page: 7 8 9 / 4 5 6 / 1 2 3 / 0 . =
    for (int d = 0; d <= 9; ++d) {
        const int row = d == 0 ? 3 : 2 - (d - 1) / 3;
        const int col = d == 0 ? 0 : (d - 1) % 3;
        m_keys[static_cast<std::size_t>(d)] = MakeKey(*m_middle, "Digit", d, std::to_string(d), {},
                                                      60 + col * kKeyWidth, 60 + row * kKeyHeight);
    }
    m_keys[kKeyDecimal] =
        MakeKey(*m_middle, "DecimalCmd", -1, ".", "Decimal point", 60 + kKeyWidth, 60 + 3 * kKeyHeight);
    m_keys[kKeyEquals] = MakeKey(*m_middle, "OpCmd", -1, "=", "Equals sign or evaluate expression",
                                 60 + 2 * kKeyWidth, 60 + 3 * kKeyHeight);

    // The measurement pages: 0..6 and 14 voltage, 7..13 and 15 time; 16..23
    // only return to the digit page, four on each.
    auto place = [&](int i, forms::Panel3D& panel, int slot) {
        const std::string caption = i < 16 ? kMeasCaptions[i] : "Back";
        const std::string tip = i < 16 ? kMeasTips[i] : "Back to the digits";
        m_measKeys[static_cast<std::size_t>(i)] =
            MakeKey(panel, "MeasKey", i, caption, tip, 60 + (slot % 3) * kKeyWidth, 60 + (slot / 3) * kKeyHeight);
    };
    for (int i = 0; i <= 6; ++i) place(i, *m_measures, i);
    place(14, *m_measures, 7);
    for (int i = 16; i <= 19; ++i) place(i, *m_measures, 8 + (i - 16));
    for (int i = 7; i <= 13; ++i) place(i, *m_measuresMore, i - 7);
    place(15, *m_measuresMore, 7);
    for (int i = 20; i <= 23; ++i) place(i, *m_measuresMore, 8 + (i - 20));

    for (int code = 0; code < 28; ++code) {
        forms::CommandButton* key = m_keys[static_cast<std::size_t>(code)];
        if (!key) continue;
        key->OnClick = [this, code, key] {
            m_keypad.PressKey(code);
            if (code == kKeyMeasure) Focus(*key);
        };
    }
    for (int i = 0; i < 24; ++i) {
        forms::CommandButton* key = m_measKeys[static_cast<std::size_t>(i)];
        key->OnClick = [this, i] {
            m_keypad.PressMeasKey(i);
            if (i == 14) Focus(*m_measKeys[15]);
            if (i == 15) Focus(*m_measKeys[14]);
        };
    }
    ShowKeyPage(0, 0);
}

CalculatorFrame::~CalculatorFrame() {
    while (!m_owned.empty()) m_owned.pop_back();
}

forms::Panel3D* CalculatorFrame::MakePanel(const char* name, int helpContext, int left, int top, int width,
                                           int height) {
    auto panel = std::make_unique<forms::Panel3D>(name);
    forms::Panel3D* p = panel.get();
    p->Move(left, top, width, height);
    p->SetHelpContextID(helpContext);
    p->SetWhatsThisHelpID(helpContext);
    p->SetParent(m_frame);
    p->OnMouseDown = [helpContext](int button, int, int, int) {
        if (button == forms::kRightButton)
            forms::Services::Help().ShowContext(forms::Application::Instance().HelpFile(), helpContext);
    };
    m_owned.push_back(std::move(panel));
    return p;
}

forms::CommandButton* CalculatorFrame::MakeKey(forms::Panel3D& panel, const std::string& name, int index,
                                               const std::string& caption, const std::string& tip, int left,
                                               int top) {
    auto key = std::make_unique<forms::CommandButton>(name, index);
    forms::CommandButton* k = key.get();
    k->SetCaption(caption);
    k->SetToolTipText(tip);
    k->Move(left, top, kKeyWidth - 60, kKeyHeight - 60);
    k->SetParent(&panel);
    k->OnMouseDown = [k](int button, int, int, int) {
        if (button == forms::kRightButton) k->ShowWhatsThis();
    };
    m_owned.push_back(std::move(key));
    return k;
}

void CalculatorFrame::Focus(forms::Control& control) {
    try {
        control.SetFocus();
    } catch (const std::exception&) {
        // Not shown yet (a form not on the screen): the focus stays.
    }
}

void CalculatorFrame::ShowKeyPage(std::int16_t a, std::int16_t b) {
    m_middle->SetVisible(a == 0);
    m_measures->SetVisible(a != 0 && b != -1);
    m_measuresMore->SetVisible(a != 0 && b != 0);
}

forms::CommandButton* CalculatorFrame::Key(int code) const {
    return code >= 0 && code < 28 ? m_keys[static_cast<std::size_t>(code)] : nullptr;
}

forms::CommandButton* CalculatorFrame::MeasKey(int i) const {
    return i >= 0 && i < 24 ? m_measKeys[static_cast<std::size_t>(i)] : nullptr;
}

} // namespace zembra::lang
