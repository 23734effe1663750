// The signal calculator's keypad and lexer, headless: key codes 0 to
// kLastKeyCode become the tokens of CalculatorGrammar in a 26-entry token
// buffer that points into the entry label's text; every completed token
// makes the parser control (grmSigCalc) parse the whole line again, ended by
// a provisional end token. An incomplete line waits silently, a wrong token is reported
// and removed, and a complete line (closed by "=") is compiled into the TIL
// word "Goal" by the grammar actions and run.
//
// CalculatorKeypad owns the calculator's TIL, primitives and grammar
// actions. The windows' key handlers and the keyboard map call PressKey /
// PressMeasKey (or the finer operations below); the parser's events arrive
// through the connection made by BindCalculatorParser. Window thread only;
// the parser's Action is set only from key operations, never from its
// events.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "zembra/lang/calculator_actions.h"
#include "zembra/lang/calculator_ports.h"
#include "zembra/lang/til.h"
#include "zembra/lang/til_primitives.h"
#include "zembra/numeric/measure_quantities.h"
#include "zembra/platform/dispatch.h"

namespace zembra::core {
class Instrument;
}

namespace zembra::lang {

struct CalculatorToken {
    std::int16_t start = 0;     // 1-based position of the first character in the label
    std::int16_t length = 0;    // characters of the token's text
    std::int16_t code = 0;      // terminal number; 0 while not known
    std::int16_t attribute = 0; // attribute slot; 0 none
};

// Key codes.
constexpr int kKeyPlus = 10;
constexpr int kKeyMinus = 11;
constexpr int kKeyMultiply = 12;
constexpr int kKeyXY = 13;
constexpr int kKeyDivide = 14;
constexpr int kKeyLParen = 15;
constexpr int kKeyRParen = 16;
constexpr int kKeyExponent = 17;
constexpr int kKeyDecimal = 18;
constexpr int kKeyChn = 19;
constexpr int kKeyMem = 20;
constexpr int kKeyFn = 21;
constexpr int kKeySel = 22;
constexpr int kKeyDsp = 23;
constexpr int kKeyMeasure = 24;
constexpr int kKeyDef = 25;
constexpr int kKeyClr = 26;
constexpr int kKeyEquals = 27;

// The measurement keys MeasKey(0..kMeasureKeyCount - 1): one for each
// quantity of the list (zembra/numeric/measure_quantities.h) that has a key,
// in list order; their key codes follow the others' (28..41: MeasKey(0..13)).
// MeasKey(kMeasureKeyCount) turns to the time page, the next one to the
// voltage page, and every further one up to kMeasKeyControls goes back to the
// digits.
constexpr int kMeasureKeyCount = [] {
    int n = 0;
    for (const numeric::MeasureQuantity& q : numeric::kMeasureQuantities)
        n += q.page != numeric::KeypadPage::None ? 1 : 0;
    return n;
}();
constexpr int kFirstMeasKeyCode = kKeyEquals + 1;
constexpr int kLastKeyCode = kFirstMeasKeyCode + kMeasureKeyCount - 1;
constexpr int kMeasKeyToTime = kMeasureKeyCount;
constexpr int kMeasKeyToVoltage = kMeasureKeyCount + 1;
constexpr int kMeasKeyControls = 24;
static_assert(kMeasKeyToVoltage < kMeasKeyControls, "the keypad has a control for every measurement key");

// The quantity of MeasKey(i), 0 <= i < kMeasureKeyCount.
constexpr const numeric::MeasureQuantity& MeasureKeyQuantity(int i) {
    for (const numeric::MeasureQuantity& q : numeric::kMeasureQuantities)
        if (q.page != numeric::KeypadPage::None && i-- == 0) return q;
    return numeric::kMeasureQuantities.back();
}

constexpr int kTokenEntries = 26;  // 0..25; the end token may take entry 25
constexpr int kMaxLineTokens = 25; // tokens of the line's own, 0..24
constexpr int kAttributeSlots = 49;

// The compiled CalculatorGrammar, built into the library: the image the
// program's parser control (grmSigCalc) takes before InitCalculator.
std::span<const std::uint8_t> CalculatorGrammarImage();

// Key pages.
enum class KeyPage { Digits, Voltage, Time };

class CalculatorKeypad final : private CalculatorAttributeSource {
public:
    // Neither is owned; both must outlive the keypad.
    CalculatorKeypad(core::Instrument& instrument, CalculatorPorts& ports);
    ~CalculatorKeypad() override;
    CalculatorKeypad(const CalculatorKeypad&) = delete;
    CalculatorKeypad& operator=(const CalculatorKeypad&) = delete;

    // At start-up of the main window: records the label, binds the parser
    // (which must hold CalculatorGrammar; the keypad connects to its events
    // and keeps a reference), hands the label to the primitives and clears
    // the line. The label must outlive the keypad or a later InitCalculator.
    void InitCalculator(EntryLabel& label, std::shared_ptr<platform::Dispatch> parser);
    void BindCalculatorParser(std::shared_ptr<platform::Dispatch> parser);

    // --- What the keys do (their click handlers and the keyboard map).
    // One key of codes 0..41 (26 Clr shows the digit page first; 28..41 the
    // measurement keys, which return to the digit page).
    void PressKey(int code);
    // MeasKey(i): 0..13 a measurement, 14 the time page, 15 the voltage
    // page, others the digit page.
    void PressMeasKey(int i);
    // The page the keypad shows.
    KeyPage Page() const { return m_page; }
    // Whether the keys answer (true from construction). The program turns
    // them off when it has no parser control for the calculator: PressKey
    // and PressMeasKey then do nothing, and the line stays as it is.
    void SetKeysEnabled(bool enabled) { m_keysEnabled = enabled; }
    bool KeysEnabled() const { return m_keysEnabled; }
    void ShowKeyPage(std::int16_t a, std::int16_t b) override;

    // --- The lexer's operations.
    void PostCalculatorKey(int code);
    bool AppendCalculatorToken(const std::string& text);
    void ClearKey();
    void RemoveLastToken();
    void ClearCalculator();

    // --- State, for the windows and tests.
    std::string LabelText() const;
    bool LineEmpty() const { return m_last < 0; }
    int LastTokenIndex() const { return m_last; }
    const CalculatorToken& Token(int i) const { return m_tokens.at(static_cast<std::size_t>(i)); }
    const CalculatorAttribute& Attribute(int slot) const { return m_attributes.at(static_cast<std::size_t>(slot)); }
    std::string TokenText(int i) const;
    int NumberState() const { return m_state; }
    bool Parsing() const { return m_parsing; }
    std::int16_t EndCode() const { return m_eosCode; }
    std::int16_t IntegerCode() const { return m_integerCode; }
    std::int16_t RealCode() const { return m_realCode; }
    std::int16_t MeasureKeyCode() const { return m_measureKeyCode; }

    Til& TilInstance() { return m_til; }
    TilPrimitives& Primitives() { return m_primitives; }
    CalculatorActions& Actions() { return m_actions; }

    // The text a key appends ("" for keys that append none).
    static std::string_view KeyText(int code);

private:
    class Host;

    // CalculatorAttributeSource.
    bool SymbolAttribute(int k, CalculatorAttribute& out) override;

    void StartNumber(int digit);
    void AppendDigit(int digit);
    void ExtendToken(const std::string& text);
    bool AppendSignToken(int code);
    bool CompleteNumberToken(int state);
    void FinishNumberAndPost(int code, int state);
    void PostToken(int code);
    void AppendEndToken();
    void FeedParser();
    bool SupplyNextToken();
    void HandOverToken(int i);
    std::int16_t LookupLiteral(const std::string& text);
    std::int16_t LookupTokenClass(const std::string& name);
    std::int16_t NewCalculatorAttribute();
    void SetAction(std::int16_t action);
    void RefuseKeyInNumber(int code);
    bool IsEndToken(int i) const;
    void SetLabel(const std::string& text);

    void CalculatorStart();
    void CalculatorParseError();
    void CalculatorGoal();

    CalculatorPorts& m_ports;
    std::unique_ptr<Host> m_host;
    TilPrimitives m_primitives;
    Til m_til;
    CalculatorActions m_actions;

    EntryLabel* m_label = nullptr;
    TextLabel m_ownLabel; // until InitCalculator gives the real one
    platform::DispatchProxy m_parser;
    platform::ScopedConnection m_connection;

    std::array<CalculatorToken, kTokenEntries> m_tokens{};
    int m_last = -1;
    std::array<CalculatorAttribute, kAttributeSlots + 2> m_attributes{};
    std::int16_t m_nextAttribute = 1;
    int m_state = 0;
    TilValue m_numberValue;
    bool m_parsing = false;
    int m_handOver = 0;
    std::int16_t m_integerCode = 0, m_realCode = 0, m_measureKeyCode = 0, m_eosCode = 0;
    KeyPage m_page = KeyPage::Digits;
    bool m_keysEnabled = true;
};

} // namespace zembra::lang
