// The calculator keypad's key state machine, token buffer and the answers to
// the parser control's events.
#include "zembra/lang/calculator_keypad.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "zembra/core/instrument.h"
#include "zembra/parserctl/mxparser_interface.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/automation_error.h"

namespace zembra::lang {

namespace pd = parserctl::dispid;
using platform::Variant;

namespace {

// Values written to the parser's Action property: start a parse, resume it after a token is handed
// over, look up a literal, and look up a token class.
constexpr std::int16_t kActionStart = 0;
constexpr std::int16_t kActionResume = 1;
constexpr std::int16_t kActionLiteral = 2;
constexpr std::int16_t kActionGroup = 3;

// A token's text without the spaces around it (tabs are kept).
std::string Trimmed(std::string_view text) { return std::string(platform::ascii::TrimSpaces(text)); }

bool IsDigitKey(int code) { return code >= 0 && code <= 9; }
bool IsSignKey(int code) { return code == kKeyPlus || code == kKeyMinus; }
bool IsMeasKey(int code) { return code >= kFirstMeasKeyCode && code <= kLastKeyCode; }
// Keys whose handler appends a token of its own before posting the code.
bool AppendsToken(int code) {
    // Digits, signs, the exponent, the decimal point and Clr are left out: the number state
    // machine writes those characters itself.
    return (code >= kKeyMultiply && code <= kKeyRParen) || (code >= kKeyChn && code <= kKeyDef) ||
           code == kKeyEquals || IsMeasKey(code);
}

} // namespace

// The TIL reports through the calculator's ports.
class CalculatorKeypad::Host final : public TilHost {
public:
    // The TIL's beeps and error texts go to the same ports the keypad uses.
    explicit Host(CalculatorPorts& ports) : m_ports(ports) {}
    void Beep() override { m_ports.Beep(); }
    void ShowError(const std::string& text) override { m_ports.ShowError(text); }

private:
    CalculatorPorts& m_ports;
};

// Until InitCalculator supplies a label, the keypad writes to its own label, so the line always
// has somewhere to go.
CalculatorKeypad::CalculatorKeypad(core::Instrument& instrument, CalculatorPorts& ports)
    : m_ports(ports), m_host(std::make_unique<Host>(ports)), m_primitives(instrument, ports),
      m_til(*m_host, &m_primitives), m_actions(instrument.Waveforms, ports, m_til, m_primitives) {
    m_label = &m_ownLabel;
    m_primitives.SetTilDisplayLabel(m_label);
    m_actions.BindCalculatorActions(this);
}

// Disconnecting stops parser events from reaching a keypad that is being destroyed.
CalculatorKeypad::~CalculatorKeypad() { m_connection.Disconnect(); }

std::string_view CalculatorKeypad::KeyText(int code) {
    // Indexed by key code. Digits have empty text because the state machine writes them. The
    // leading space keeps a key's text apart from the token before it on the line.
    static constexpr const char* kTexts[kFirstMeasKeyCode] = {
        "",   "",   "",   "",  "",  "",     "",     "",    "",     "",     " +",    " -",   " *",  " xy",
        " /", " (", " )", "E", ".", " Chn", " Mem", " Fn", " Sel", " Dsp", " Meas", " Def", "Clr", " ="};
    if (code >= 0 && code < kFirstMeasKeyCode) return kTexts[code];
    if (IsMeasKey(code)) return MeasureKeyQuantity(code - kFirstMeasKeyCode).keyText;
    return "";
}

void CalculatorKeypad::InitCalculator(EntryLabel& label, std::shared_ptr<platform::Dispatch> parser) {
    // The label is set before the parser is bound and before the line is cleared, because clearing
    // writes to the label.
    m_label = &label;
    BindCalculatorParser(std::move(parser));
    m_primitives.SetTilDisplayLabel(m_label);
    ClearCalculator();
}

void CalculatorKeypad::BindCalculatorParser(std::shared_ptr<platform::Dispatch> parser) {
    // The old event sink is dropped before the new parser replaces it, so events from two parsers
    // never mix.
    m_connection.Disconnect();
    m_parser = platform::DispatchProxy(std::move(parser));
    m_actions.BindCalculatorActions(this);
    m_nextAttribute = 1;
    // Without a parser no events are wired and the token codes stay as they were.
    if (!m_parser) return;
    try {
        if (platform::EventSource* events = m_parser.Object()->Events()) {
            platform::EventSinkMap sinks;
            sinks.On(pd::GetNextToken, [this](std::span<Variant> args) {
                // When no token is waiting, true is stored in the event's first argument.
                if (!SupplyNextToken() && !args.empty()) args[0].Store(Variant(true));
            });
            sinks.On(pd::OnAction, [this](std::span<Variant> args) {
                if (!args.empty()) m_actions.CalculatorAction(args[0].ToI2(), m_parsing);
            });
            sinks.On(pd::OnError, [this](std::span<Variant>) { CalculatorParseError(); });
            sinks.On(pd::OnGoal, [this](std::span<Variant>) { CalculatorGoal(); });
            sinks.On(pd::OnStart, [this](std::span<Variant>) { CalculatorStart(); });
            m_connection = platform::ScopedConnection(*events, sinks.AsHandler());
        }
        // If any lookup throws, the codes already read keep their new values and the rest keep
        // their old ones.
        m_integerCode = LookupTokenClass("integer");
        m_realCode = LookupTokenClass("real");
        m_measureKeyCode = LookupTokenClass("measureKey");
        m_eosCode = m_parser.Get<std::int16_t>(pd::EOSSymbol);
    } catch (const std::exception&) {
        // A parser without a usable grammar: the keys still edit the line.
    }
}

std::string CalculatorKeypad::LabelText() const { return m_label->Caption(); }

void CalculatorKeypad::SetLabel(const std::string& text) { m_label->SetCaption(text); }

void CalculatorKeypad::ShowKeyPage(std::int16_t a, std::int16_t b) {
    // Maps the pair the same way the frame does: (-1, -1) is the time page, and (-1, any other) is
    // the voltage page.
    m_page = a == 0 ? KeyPage::Digits : (b == -1 ? KeyPage::Time : KeyPage::Voltage);
    m_ports.ShowKeyPage(a, b);
}

void CalculatorKeypad::PressKey(int code) {
    if (!m_keysEnabled || code < 0 || code > kLastKeyCode) return;
    // Clr always returns to the digit page, whatever state the line is in.
    if (code == kKeyClr) {
        ShowKeyPage(0, 0);
        PostCalculatorKey(code);
        return;
    }
    if (IsMeasKey(code)) {
        PressMeasKey(code - kFirstMeasKeyCode);
        return;
    }
    if (AppendsToken(code)) {
        // When the line is full, the append beeps and the key is dropped without being posted.
        if (AppendCalculatorToken(std::string(KeyText(code)))) PostCalculatorKey(code);
        return;
    }
    PostCalculatorKey(code);
}

void CalculatorKeypad::PressMeasKey(int i) {
    if (!m_keysEnabled) return;
    // A quantity key appends its text, posts its code and returns to the digits. Any index other
    // than a quantity or a page turn also returns to the digits.
    if (i >= 0 && i < kMeasureKeyCount) {
        const int code = kFirstMeasKeyCode + i;
        if (AppendCalculatorToken(std::string(KeyText(code)))) PostCalculatorKey(code);
        ShowKeyPage(0, 0);
    } else if (i == kMeasKeyToTime) {
        ShowKeyPage(-1, -1);
    } else if (i == kMeasKeyToVoltage) {
        ShowKeyPage(-1, 0);
    } else {
        ShowKeyPage(0, 0);
    }
}

bool CalculatorKeypad::IsEndToken(int i) const {
    const CalculatorToken& t = m_tokens[static_cast<std::size_t>(i)];
    // The t.code != 0 test keeps a zero-length token from counting as the end when no end code was
    // ever read.
    return t.length == 0 && t.code == m_eosCode && t.code != 0;
}

std::string CalculatorKeypad::TokenText(int i) const {
    if (i < 0 || i > m_last) return {};
    const CalculatorToken& t = m_tokens[static_cast<std::size_t>(i)];
    const std::string label = LabelText();
    // start counts from 1. For example, " +" appended to "12" has start 3 and length 2, so it
    // reads substr(2, 2) = " +", which is returned as "+".
    const std::size_t from = static_cast<std::size_t>(std::max(1, static_cast<int>(t.start)) - 1);
    if (from >= label.size()) return {};
    return Trimmed(label.substr(from, static_cast<std::size_t>(std::max<std::int16_t>(t.length, 0))));
}

bool CalculatorKeypad::AppendCalculatorToken(const std::string& text) {
    // When the line is empty, the label's old text is cleared first.
    if (m_last < 0) {
        SetLabel({});
        m_primitives.UpdateDDETopics();
    }
    if (m_last + 1 >= kMaxLineTokens) {
        m_ports.Beep();
        return false;
    }
    const std::string label = LabelText();
    CalculatorToken& t = m_tokens[static_cast<std::size_t>(++m_last)];
    t = CalculatorToken{};
    // Example: with the label "3" (size 1), appending " *" gives start 2 and length 2, and the
    // label becomes "3 *".
    t.start = static_cast<std::int16_t>(label.size() + 1);
    t.length = static_cast<std::int16_t>(text.size());
    SetLabel(label + text);
    m_primitives.UpdateDDETopics();
    return true;
}

void CalculatorKeypad::StartNumber(int digit) {
    m_numberValue = TilValue(0.0);
    // A full line refuses the digit with its one beep (AppendCalculatorToken).
    (void)AppendCalculatorToken(std::string(1, static_cast<char>('0' + digit)));
}

void CalculatorKeypad::AppendDigit(int digit) { ExtendToken(std::string(1, static_cast<char>('0' + digit))); }

// Grows the last token in place. Both its length and the label grow by the text, so the two stay
// in step.
void CalculatorKeypad::ExtendToken(const std::string& text) {
    if (m_last < 0) return;
    CalculatorToken& t = m_tokens[static_cast<std::size_t>(m_last)];
    t.length = static_cast<std::int16_t>(t.length + static_cast<std::int16_t>(text.size()));
    SetLabel(LabelText() + text);
    m_primitives.UpdateDDETopics();
}

bool CalculatorKeypad::AppendSignToken(int code) {
    if (!AppendCalculatorToken(code == kKeyPlus ? " +" : " -")) return false;
    CalculatorToken& t = m_tokens[static_cast<std::size_t>(m_last)];
    // A sign gets its literal code at once, because the number before it is finished right after
    // it.
    if (t.code == 0) t.code = LookupLiteral(TokenText(m_last));
    return true;
}

bool CalculatorKeypad::CompleteNumberToken(int state) {
    const int i = m_last - 1; // the number; the last token is the key that ended it
    if (i < 0) return false;
    CalculatorToken& t = m_tokens[static_cast<std::size_t>(i)];
    const std::string text = TokenText(i);
    double value = 0;
    // The whole text must be consumed. "1.5E-3" reads as 0.0015, while text such as "1E" fails.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Too small for a double reads as the nearest double (0 or a
        // denormal); too large is an overflow.
        value = std::strtod(text.c_str(), nullptr);
        if (std::isinf(value)) {
            m_ports.ShowError("Overflow");
            value = 0;
        }
    } else if (ec != std::errc() || end != text.data() + text.size()) {
        m_ports.ShowError("Type mismatch");
        value = 0;
    }
    // After a failure the number is 0 and the line goes on with it.
    m_numberValue = TilValue(value);
    const std::int16_t slot = NewCalculatorAttribute();
    t.attribute = slot;
    CalculatorAttribute a;
    // State 1 is a number typed with digits only. It is stored as int16 if it fits, for example
    // 300, otherwise as int32, for example 40000, and only past int32 as a real.
    if (state == 1) {
        t.code = m_integerCode;
        a.tag = 0;
        if (value <= std::numeric_limits<std::int16_t>::max())
            a.value = TilValue(static_cast<std::int16_t>(value));
        else if (value <= std::numeric_limits<std::int32_t>::max())
            a.value = TilValue(static_cast<std::int32_t>(value));
        else {
            t.code = m_realCode;
            a.tag = 1;
            a.value = TilValue(value);
        }
    } else {
        t.code = m_realCode;
        a.tag = 1;
        a.value = TilValue(value);
    }
    // Slot 0 means no slot was free: the token keeps attribute 0 and no value is stored.
    if (slot > 0) m_attributes[static_cast<std::size_t>(slot)] = a;
    return true;
}

void CalculatorKeypad::FinishNumberAndPost(int code, int state) {
    if (!CompleteNumberToken(state)) return;
    CalculatorToken& t = m_tokens[static_cast<std::size_t>(m_last)];
    if (t.code == 0) t.code = LookupLiteral(TokenText(m_last));
    FeedParser();
    // PostToken runs only if the feed started a parse or one was already under way.
    if (m_parsing) PostToken(code);
}

void CalculatorKeypad::PostToken(int /*code*/) {
    if (m_last < 0) return;
    CalculatorToken& t = m_tokens[static_cast<std::size_t>(m_last)];
    // A code that is still 0 (the lookup failed or no parser) is looked up again here, before the
    // token goes out.
    if (t.code == 0) t.code = LookupLiteral(TokenText(m_last));
    AppendEndToken();
    FeedParser();
}

void CalculatorKeypad::AppendEndToken() {
    // Entry 25 is kept for the end token, so a full line still completes.
    if (m_last + 1 >= kTokenEntries) {
        m_ports.Beep();
        return;
    }
    CalculatorToken& t = m_tokens[static_cast<std::size_t>(++m_last)];
    t = CalculatorToken{};
    t.start = static_cast<std::int16_t>(LabelText().size() + 1);
    t.code = m_eosCode;
}

// If the Put fails, parsing stops and the error is shown: the automation description if there is
// one, otherwise what().
void CalculatorKeypad::SetAction(std::int16_t action) {
    try {
        m_parser.Put(pd::Action, action);
    } catch (const std::exception& e) {
        // The parser refused (no grammar): nothing is parsed.
        m_parsing = false;
        const auto* a = dynamic_cast<const platform::AutomationError*>(&e);
        m_ports.ShowError(a && !a->description().empty() ? a->description() : std::string(e.what()));
    }
}

void CalculatorKeypad::FeedParser() {
    if (!m_parser) return;
    // The first feed starts a parse. Later feeds hand over the next token not yet sent, then
    // resume the parse.
    if (!m_parsing) {
        SetAction(kActionStart);
    } else if (m_handOver <= m_last) {
        HandOverToken(m_handOver++);
        SetAction(kActionResume);
    }
}

bool CalculatorKeypad::SupplyNextToken() {
    // Serves the parser's request for a token from the same hand-over index that FeedParser
    // advances.
    if (m_parsing && m_handOver <= m_last) {
        HandOverToken(m_handOver++);
        return true;
    }
    return false;
}

void CalculatorKeypad::HandOverToken(int i) {
    const CalculatorToken& t = m_tokens[static_cast<std::size_t>(i)];
    // The parser gets four values: the token's text, its class or literal code, its attribute
    // slot, and its 1-based start on the line.
    m_parser.Put(pd::CurrentTokenValue, TokenText(i));
    m_parser.Put(pd::CurrentTokenIndex, t.code);
    m_parser.Put(pd::CurrentAttributeIndex, t.attribute);
    m_parser.Put(pd::CharCount, t.start);
}

std::int16_t CalculatorKeypad::LookupLiteral(const std::string& text) {
    if (!m_parser) return 0;
    // Literals are looked up trimmed and in upper case, so " xy" is looked up as "XY". Any failure
    // gives 0, which PostToken looks up again.
    std::string upper = Trimmed(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    try {
        m_parser.Put(pd::SymbolTableValue, upper);
        m_parser.Put(pd::Action, kActionLiteral);
        return m_parser.Get<std::int16_t>(pd::SymbolTableIndex);
    } catch (const std::exception&) {
        return 0;
    }
}

std::int16_t CalculatorKeypad::LookupTokenClass(const std::string& name) {
    // Unlike LookupLiteral this lets exceptions through, and BindCalculatorParser catches them.
    m_parser.Put(pd::SymbolTableValue, Trimmed(name));
    m_parser.Put(pd::Action, kActionGroup);
    return m_parser.Get<std::int16_t>(pd::SymbolTableIndex);
}

std::int16_t CalculatorKeypad::NewCalculatorAttribute() {
    // Slots run from 1 to kAttributeSlots, and 0 means none.
    if (m_nextAttribute <= kAttributeSlots) return m_nextAttribute++;
    // Every slot handed out: take one that no token of the line uses any
    // more (a line edited many times keeps its numbers).
    for (std::int16_t s = 1; s <= kAttributeSlots; ++s) {
        bool used = false;
        for (int i = 0; i <= m_last && !used; ++i) used = m_tokens[static_cast<std::size_t>(i)].attribute == s;
        if (!used) return s;
    }
    return 0;
}

void CalculatorKeypad::RefuseKeyInNumber(int code) {
    // The key's own token (appended by its handler) goes again; the number
    // being typed stays as it was.
    if (AppendsToken(code) && m_last >= 0) {
        const CalculatorToken& t = m_tokens[static_cast<std::size_t>(m_last)];
        const std::string label = LabelText();
        if (t.start >= 1 && static_cast<std::size_t>(t.start - 1) <= label.size())
            SetLabel(label.substr(0, static_cast<std::size_t>(t.start - 1)));
        --m_last;
        m_primitives.UpdateDDETopics();
    }
    m_ports.Beep();
}

// m_state: 0 is between tokens, 1 is integer digits, 2 is after the decimal point, 3 is just after
// E, 5 is after the exponent's sign, and 4 is exponent digits. Example: 1 . 5 E - 3 runs through
// the states 1, 2, 2, 3, 5, 4.
void CalculatorKeypad::PostCalculatorKey(int code) {
    if (code == kKeyClr) {
        ClearKey();
        m_state = 0;
        return;
    }
    const int state = m_state;
    switch (state) {
    case 0:
        if (IsDigitKey(code)) {
            const int before = m_last;
            StartNumber(code);
            // A full line refuses the digit, so the state stays 0.
            m_state = m_last != before ? 1 : 0;
        } else if (IsSignKey(code)) {
            AppendSignToken(code);
        } else if (code == kKeyExponent) {
            m_ports.Beep();
        } else if (code == kKeyDecimal) {
            // A leading decimal point starts "0.": pressing . then 5 gives "0.5" in state 2.
            const int before = m_last;
            StartNumber(0);
            if (m_last != before) {
                ExtendToken(".");
                m_state = 2;
            }
        } else if (IsMeasKey(code)) {
            // PressMeasKey has already appended the key's text. That token becomes a measureKey
            // token whose attribute holds the key code.
            if (m_last >= 0) {
                const std::int16_t slot = NewCalculatorAttribute();
                CalculatorToken& t = m_tokens[static_cast<std::size_t>(m_last)];
                t.attribute = slot;
                t.code = m_measureKeyCode;
                if (slot > 0) {
                    CalculatorAttribute a;
                    a.tag = 0;
                    a.value = TilValue(static_cast<std::int16_t>(code));
                    m_attributes[static_cast<std::size_t>(slot)] = a;
                }
            }
            PostToken(code);
        } else {
            PostToken(code);
        }
        return;
    case 1:
    case 2:
    case 4:
        if (IsDigitKey(code)) {
            AppendDigit(code);
            if (state == 4) m_state = 4;
        } else if (IsSignKey(code)) {
            if (!AppendSignToken(code)) return; // no room: the number stays open
            m_state = 0;
            FinishNumberAndPost(code, state);
        } else if (code == kKeyExponent) {
            // There can be only one E. A number also takes only one decimal point, and only before
            // its E.
            if (state == 4)
                m_ports.Beep();
            else {
                ExtendToken("E");
                m_state = 3;
            }
        } else if (code == kKeyDecimal) {
            if (state == 1) {
                ExtendToken(".");
                m_state = 2;
            } else {
                m_ports.Beep();
            }
        } else {
            // Any other key ends the number. State 1 completes it as an integer, and states 2 and
            // 4 complete it as a real.
            m_state = 0;
            FinishNumberAndPost(code, state);
        }
        return;
    case 3:
        // Right after E only a digit or one sign is taken. Any other key is refused and the number
        // stays open.
        if (IsDigitKey(code)) {
            AppendDigit(code);
            m_state = 4;
        } else if (IsSignKey(code)) {
            ExtendToken(code == kKeyPlus ? "+" : "-");
            m_state = 5;
        } else {
            RefuseKeyInNumber(code);
        }
        return;
    case 5:
        if (IsDigitKey(code)) {
            AppendDigit(code);
            m_state = 4;
        } else {
            RefuseKeyInNumber(code); // a second sign too: the number keeps its one
        }
        return;
    default:
        m_state = 0;
        return;
    }
}

void CalculatorKeypad::ClearKey() {
    if (m_last >= 0) {
        RemoveLastToken();
    } else if (AppendCalculatorToken("Clr")) {
        PostToken(kKeyClr);
    }
}

void CalculatorKeypad::RemoveLastToken() {
    if (m_last >= 0) {
        // The end token has no text, so removing it leaves the label as it is.
        if (!IsEndToken(m_last)) {
            const CalculatorToken& t = m_tokens[static_cast<std::size_t>(m_last)];
            const std::string label = LabelText();
            if (t.start >= 1 && static_cast<std::size_t>(t.start - 1) <= label.size())
                SetLabel(label.substr(0, static_cast<std::size_t>(t.start - 1)));
            m_primitives.UpdateDDETopics();
        }
        --m_last;
    }
    // Once the line is empty, the parse is given up and the line is reset.
    if (m_last < 0) {
        m_parsing = false;
        ClearCalculator();
    }
}

// m_parsing is left unchanged; callers that give up the parse clear it themselves.
void CalculatorKeypad::ClearCalculator() {
    m_state = 0;
    SetLabel({});
    m_primitives.UpdateDDETopics();
    m_last = -1;
    m_nextAttribute = 1;
}

bool CalculatorKeypad::SymbolAttribute(int k, CalculatorAttribute& out) {
    if (!m_parser) return false;
    try {
        // The parser gives the attribute slot of parse-tree node k. A slot out of range, or a
        // failed read, gives false.
        const auto slot = m_parser.Get<std::int16_t>(pd::ParseTreeAttribute, static_cast<std::int16_t>(k));
        if (slot < 1 || slot > kAttributeSlots) return false;
        out = m_attributes[static_cast<std::size_t>(slot)];
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void CalculatorKeypad::CalculatorStart() {
    // A definition left open by a parse that never ended is given back first.
    if (m_til.CompileState() == 1) m_til.DiscardDefinition();
    // Tokens are handed over again from the start of the line, into a fresh "Goal" definition.
    m_parsing = true;
    m_handOver = 0;
    m_actions.ClearCalculatorError();
    m_actions.ResetCalculatorActions();
    m_til.BeginDefinition("Goal");
}

void CalculatorKeypad::CalculatorParseError() {
    if (!m_parsing) return; // a report after the parse was given up
    std::string token;
    try {
        token = m_parser.Get<std::string>(pd::ErrorToken);
    } catch (const std::exception&) {
    }
    // After PostToken the last entry is the end token. On a real error, that entry and the refused
    // token are both removed. On "end-of-source" only the end token goes, so the line waits for
    // more keys.
    if (token != "end-of-source") {
        m_ports.ShowError("'" + token + "' not allowed here");
        RemoveLastToken();
    }
    RemoveLastToken();
    m_parsing = false;
    m_handOver = 0;
    m_til.DiscardDefinition();
}

// The line is cleared before the result is run. In calculation mode "Goal" is closed, run unless
// an action reported an error, then forgotten. In any other mode an open definition is discarded
// and the mode goes back to calculation.
void CalculatorKeypad::CalculatorGoal() {
    if (!m_parsing) return;
    m_parsing = false;
    ClearCalculator();
    if (m_actions.IsCalculationMode()) {
        m_til.CompileWord(";");
        m_til.EndDefinition();
        if (!m_actions.CalculatorError()) m_til.InterpretWord("Goal");
        m_til.ForgetWord("Goal");
        m_til.ResetTil(); // what the run left on the stack goes back
    } else {
        if (m_til.CompileState() == 1) m_til.DiscardDefinition();
        m_actions.SetMode(kModeCalculation);
    }
    m_actions.ClearCalculatorError();
}

} // namespace zembra::lang
