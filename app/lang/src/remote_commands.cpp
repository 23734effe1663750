// The remote command language: the DDEParser window, the scanner that feeds
// grmScope (numbers measured by grmNumber), the parameter stack and the
// command actions with their handlers.
#include "zembra/lang/remote_commands.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>

#include "grammar_parser.h"
#include "zembra/parserctl/mxparser_interface.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/control_host.h"
#include "zembra/platform/dispatch.h"
#include "zembra/platform/runtime.h"

namespace zembra::lang {
namespace {

namespace pid = parserctl::dispid;
using platform::DispatchProxy;
using platform::Variant;
using platform::ascii::Clamp16;
using platform::ascii::IsWhite;

bool IsPunctuation(char c) { return std::strchr("#[;]&/=", c) != nullptr && c != '\0'; }
bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool IsWordChar(char c) { return IsLetter(c) || (c >= '0' && c <= '9'); }
bool IsNumberChar(char c) { return c != '\0' && std::strchr("+-.E0123456789", c) != nullptr; }

// Equal within 1e-4 of the larger; never for a value that is not finite.
bool Near(double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    return std::fabs(a - b) <= 1e-4 * std::max(std::fabs(a), std::fabs(b));
}

// The most divisions an offset may move a trace.
constexpr double kMaxOffsetDivisions = 4;

// A number as the answers write it: single precision, point decimal.
std::string Number(double v) { return platform::runtime::CStrSingle(static_cast<float>(v)); }

constexpr const char* kNoControl = "the panel control is not available";

} // namespace

double DDEParameterStack::Pop() {
    if (m_values.size() <= 1) {
        ++m_underflows;
        return 0;
    }
    const double v = m_values.back();
    m_values.pop_back();
    return v;
}

// ---------------------------------------------------------------------------
// One command: the scanner state, the attribute slots and the handlers.

struct DDEParser::Run {
    DDEParser& p;
    DispatchProxy scope;
    DispatchProxy number;
    std::string original; // trimmed, with its case
    std::string command;  // the same, upper-cased
    std::size_t at = 0;   // 0-based scan index (the position is at + 1)
    int result = -1;
    int failAt = 0; // a handler's refusal (its scan position)
    std::string reason;
    bool restOfText = false;
    DDEParameterStack stack;
    struct Attribute {
        int kind = 0; // 0 integer, 1 real, 2 text
        double value = 0;
        std::string text;
    };
    std::array<Attribute, 101> attributes{};
    int nextSlot = 1;
    std::string answer;
    bool answered = false;
    // Tokens seen (the scanner test).
    std::vector<Token>* tokens = nullptr;
    // The number scan.
    std::string_view numText;
    std::size_t numPos = 0;
    bool numComplete = false;
    bool numReal = false;
    std::map<std::string, std::pair<bool, std::size_t>>* verdicts = nullptr;

    Run(DDEParser& parser) : p(parser), scope(parser.m_grmScope), number(parser.m_grmNumber) {}

    int Position() const { return static_cast<int>(at) + 1; }
    bool Refusing() const { return failAt > 0; }
    void Refuse(std::string why) {
        if (failAt > 0) return;
        failAt = Position();
        reason = std::move(why);
    }
    int NewSlot() { return nextSlot <= 99 ? nextSlot++ : 0; }

    void Start() {
        nextSlot = 1;
        result = -1;
        stack.Start();
    }

    // --- Tokens to grmScope.
    void Literal(const std::string& text, std::size_t start) {
        scope.Put(pid::SymbolTableValue, text);
        scope.Put(pid::Action, std::int16_t{2});
        const std::int16_t code = scope.Get<std::int16_t>(pid::SymbolTableIndex);
        scope.Put(pid::CurrentTokenValue, text);
        scope.Put(pid::CurrentTokenIndex, code);
        scope.Put(pid::CurrentAttributeIndex, std::int16_t{0});
        scope.Put(pid::CharCount, Clamp16(start + 1));
        if (tokens) tokens->push_back({Token::Literal, text, 0, static_cast<int>(start + 1), 0});
    }
    void End() {
        scope.Put(pid::CurrentTokenValue, std::string());
        scope.Put(pid::CurrentTokenIndex, scope.Get<std::int16_t>(pid::EOSSymbol));
        scope.Put(pid::CurrentAttributeIndex, std::int16_t{0});
        scope.Put(pid::CharCount, Clamp16(at + 1));
    }
    void Valued(Token::Kind kind, std::int16_t code, const std::string& text, double value, std::string rest,
                std::size_t start) {
        const int slot = NewSlot();
        attributes[static_cast<std::size_t>(slot)] = {kind == Token::Text ? 2 : kind == Token::Real ? 1 : 0, value,
                                                      std::move(rest)};
        scope.Put(pid::SymbolTableValue, text);
        scope.Put(pid::CurrentTokenValue, text);
        scope.Put(pid::CurrentTokenIndex, code);
        scope.Put(pid::CurrentAttributeIndex, static_cast<std::int16_t>(slot));
        scope.Put(pid::CharCount, Clamp16(start + 1));
        if (tokens) tokens->push_back({kind, text, value, static_cast<int>(start + 1), slot});
    }

    // One token; false when no token starts here.
    bool ScanToken() {
        if (restOfText) {
            // The rest of the original text: blanks, one "=" and its blanks
            // skipped, the case kept (the command is trimmed already).
            restOfText = false;
            while (at < command.size() && IsWhite(command[at])) ++at;
            if (at < command.size() && command[at] == '=') ++at;
            while (at < command.size() && IsWhite(command[at])) ++at;
            if (at >= command.size()) {
                End();
                return true;
            }
            const std::size_t start = at;
            const std::string rest = original.substr(at);
            at = command.size();
            Valued(Token::Text, p.m_text, rest, 0, rest, start);
            return true;
        }
        while (at < command.size() && IsWhite(command[at])) ++at;
        if (at >= command.size()) {
            End();
            return true;
        }
        const char c = command[at];
        if (IsPunctuation(c)) {
            Literal(std::string(1, c), at);
            ++at;
            return true;
        }
        if (IsLetter(c)) {
            const std::size_t start = at;
            while (at < command.size() && IsWordChar(command[at])) ++at;
            Literal(command.substr(start, at - start), start);
            return true;
        }
        if (MeasureNumber()) {
            const std::size_t start = at;
            const std::string text = command.substr(at, numPos);
            double value = 0;
            std::string_view digits = text;
            if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
            if (digits.empty() || digits == "-" || digits == "." || digits == "-.")
                value = 0;
            else {
                const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
                // A number beyond double range (either way) has no value: the
                // handlers refuse it rather than take an infinity or a zero.
                if (r.ec == std::errc::result_out_of_range)
                    value = std::nan("");
                else if (r.ec != std::errc()) value = 0; // "-.": no digits
            }
            at += numPos;
            const bool small = !numReal && value >= -32768.0 && value <= 32767.0;
            if (small)
                Valued(Token::Integer, p.m_integer, text, value, {}, start);
            else
                Valued(Token::Real, p.m_real, text, value, {}, start);
            return true;
        }
        if (c == '+') {
            Literal("+", at);
            ++at;
            return true;
        }
        return false;
    }

    // --- grmNumber: measures the number at the scan index.
    void FeedNumberCharacter() {
        if (numPos < numText.size() && IsNumberChar(numText[numPos])) {
            const char c = numText[numPos];
            const std::string text(1, c);
            std::int16_t code = p.m_digit;
            if (c < '0' || c > '9') {
                number.Put(pid::SymbolTableValue, text);
                number.Put(pid::Action, std::int16_t{2});
                code = number.Get<std::int16_t>(pid::SymbolTableIndex);
            }
            number.Put(pid::CurrentTokenValue, text);
            number.Put(pid::CurrentTokenIndex, code);
            number.Put(pid::CurrentAttributeIndex, std::int16_t{0});
            number.Put(pid::CharCount, Clamp16(numPos + 1));
            ++numPos;
            return;
        }
        number.Put(pid::CurrentTokenValue, std::string());
        number.Put(pid::CurrentTokenIndex, number.Get<std::int16_t>(pid::EOSSymbol));
        number.Put(pid::CurrentAttributeIndex, std::int16_t{0});
        number.Put(pid::CharCount, Clamp16(numPos + 1));
    }

    bool MeasureNumber() {
        numText = std::string_view(command).substr(at);
        numPos = 0;
        numComplete = false;
        numReal = false;
        // The verdict depends only on the classes of the characters; each
        // shape is measured once (a run of the control costs a thread).
        std::string shape;
        for (char c : numText) {
            if (!IsNumberChar(c) || shape.size() > 40) break;
            shape += (c >= '0' && c <= '9') ? 'd' : c;
        }
        if (shape.size() > 40) {
            // Too long to be a number of this language: measured for real.
            number.Put(pid::Action, std::int16_t{0});
        } else if (auto known = verdicts->find(shape); known != verdicts->end()) {
            numComplete = known->second.first;
            numPos = known->second.second;
            numReal = numComplete && shape.find('.') != std::string::npos && shape.find('.') < numPos;
        } else {
            number.Put(pid::Action, std::int16_t{0});
            (*verdicts)[shape] = {numComplete, numPos};
        }
        // An empty number (the grammar takes one) is no token: it would not move.
        return numComplete && numPos > 0;
    }

    // --- Actions.
    double SlotValue() {
        std::int16_t slot = 0;
        try {
            slot = scope.Get<std::int16_t>(pid::ParseTreeAttribute, std::int16_t{1});
        } catch (const platform::AutomationError&) {
            slot = 0;
        }
        if (slot < 0 || slot > 100) slot = 0;
        return attributes[static_cast<std::size_t>(slot)].value;
    }
    std::string SlotText() {
        std::int16_t slot = 0;
        try {
            slot = scope.Get<std::int16_t>(pid::ParseTreeAttribute, std::int16_t{1});
        } catch (const platform::AutomationError&) {
            slot = 0;
        }
        if (slot < 0 || slot > 100) slot = 0;
        return attributes[static_cast<std::size_t>(slot)].text;
    }
    void Answer(std::string text) {
        answer = std::move(text);
        answered = true;
        p.Results.SetCaption(answer);
    }
    // A query without an answer: the command answers nothing and Results
    // keeps the last answer.
    void NoAnswer() {
        answer.clear();
        answered = true;
    }
    // True when a handler may act on the values it popped: the command is not
    // being refused and every value is a finite number (else it is refused).
    bool Acting(std::initializer_list<double> values) {
        if (Refusing()) return false;
        for (double v : values)
            if (!std::isfinite(v)) {
                Refuse("the number is out of range");
                return false;
            }
        return true;
    }

    void Action(int action);
    // Handlers.
    void SetRunState(double v);
    void SetChannels(double v);
    void SetCoupling(double a, double c);
    void SetVoltsDiv(double unit, double b, double c);
    void SetOffset(double unit, double b, double c);
    void SetTimeDiv(double unit, double b);
    void SetTriggerSource(double v);
    void SetTriggerLevel(double unit, double b);
    void SetTriggerMode(double v);
    void SetTriggerSlope(double v);
    void SetGrid(double v);
    void SetSaveFile();
    void SetSaveFormat(double v);
    void SetSaveMode(double v);
    void SaveSignal();
    void SubCommand(const char* digit, const std::string& tag = {});
    void QueryCoupling(double c);
    void QueryVoltsDiv(double c);
    void QueryOffset(double c);
    void QueryChannels();
    void QueryTimeDiv();
    void QueryTriggerSource();
    void QueryTriggerMode();
    void QueryTriggerSlope();
};

namespace {

// A channel code of the grammar (A 1, B 0) as a panel row (A 0, B 1); -1
// for anything else.
int RowOf(double code) {
    if (code == 1) return 0;
    if (code == 0) return 1;
    return -1;
}

} // namespace

void DDEParser::Run::Action(int action) {
    p.m_actions.push_back(action);
    switch (action) {
    case 2:
    case 88:
        stack.Pop();
        return;
    case 89:
        for (int i = 0; i < 4; ++i) stack.Pop();
        return;
    case 4: case 7: case 10: case 23: case 25: case 31: case 41: case 45: case 54: case 58: case 71:
        stack.Push(0);
        return;
    case 3: case 6: case 9: case 24: case 26: case 40: case 44: case 48: case 55: case 59: case 72:
        stack.Push(1);
        return;
    case 11: case 27: case 37: case 42: case 49: case 56: case 73:
        stack.Push(2);
        return;
    case 12: case 74:
        stack.Push(3);
        return;
    case 75: stack.Push(4); return;
    case 76: stack.Push(5); return;
    case 50: stack.Push(-1); return;
    case 17: case 30: stack.Push(-3); return;
    case 16: stack.Push(-6); return;
    case 15: stack.Push(-9); return;
    case 32: stack.Push(99); return;
    case 13: case 28: case 34: case 35: case 85: case 90: case 91: case 92:
        stack.Push(SlotValue());
        return;
    case 93:
        restOfText = true;
        return;
    default:
        break;
    }
    // The handlers: they pop what the grammar pushed even when the command is
    // being refused, so the stack balances; they act only while it is not.
    const bool act = !Refusing();
    switch (action) {
    case 5: { const double v = stack.Pop(); if (act) SetRunState(v); return; }
    case 8: { const double v = stack.Pop(); if (act) SetChannels(v); return; }
    case 14: {
        const double a = stack.Pop(), b = stack.Pop();
        if (Acting({a, b})) SetTimeDiv(a, b);
        return;
    }
    case 20: { const double v = stack.Pop(); if (act) SetGrid(v); return; }
    case 22: {
        const double a = stack.Pop();
        stack.Pop(); // the attitude
        const double c = stack.Pop();
        stack.Push(c);
        if (act) SetCoupling(a, c);
        return;
    }
    case 29: {
        const double a = stack.Pop(), b = stack.Pop(), c = stack.Pop();
        stack.Push(c);
        if (Acting({a, b, c})) SetVoltsDiv(a, b, c);
        return;
    }
    case 33: {
        const double a = stack.Pop(), b = stack.Pop(), c = stack.Pop();
        stack.Push(c);
        if (Acting({a, b, c})) SetOffset(a, b, c);
        return;
    }
    case 36: { const double v = stack.Pop(); if (act) SetTriggerSource(v); return; }
    case 38: {
        const double a = stack.Pop(), b = stack.Pop();
        if (Acting({a, b})) SetTriggerLevel(a, b);
        return;
    }
    case 39: { const double v = stack.Pop(); if (act) SetTriggerMode(v); return; }
    case 43: { const double v = stack.Pop(); if (act) SetTriggerSlope(v); return; }
    case 52: if (act) SetSaveFile(); return;
    case 53: { const double v = stack.Pop(); if (act) SetSaveMode(v); return; }
    case 57: { const double v = stack.Pop(); if (act) SetSaveFormat(v); return; }
    case 60: if (act) SaveSignal(); return;
    case 84:
        if (act) {
            if (p.m_ports.hidePanel) p.m_ports.hidePanel();
            else Refuse("the main window cannot be hidden");
        }
        return;
    case 86:
        stack.Pop();
        if (act) {
            if (p.m_ports.showPanel) p.m_ports.showPanel();
            else Refuse("the main window cannot be shown");
        }
        return;
    case 62: { const double c = stack.Pop(); if (act) QueryCoupling(c); return; }
    case 63: { const double c = stack.Pop(); if (act) QueryVoltsDiv(c); return; }
    case 64: { const double c = stack.Pop(); if (act) QueryOffset(c); return; }
    case 65: if (act) QueryChannels(); return;
    case 66: if (act) QueryTimeDiv(); return;
    case 67: if (act) QueryTriggerSource(); return;
    case 68:
        if (act) {
            if (p.m_controls.trigLevel && p.m_controls.trigLevel->Count() > 0)
                Answer((*p.m_controls.trigLevel)(0).Text());
            else
                NoAnswer();
        }
        return;
    case 69: if (act) QueryTriggerMode(); return;
    case 70: if (act) QueryTriggerSlope(); return;
    case 78:
        if (act) Answer(p.m_controls.gridMenu && p.m_controls.gridMenu->Checked() ? "1" : "0");
        return;
    case 80: if (act) Answer(p.m_ports.saveFile ? p.m_ports.saveFile() : ""); return;
    case 81: if (act) Answer(p.m_ports.saveMode ? std::to_string(p.m_ports.saveMode()) : ""); return;
    case 82:
        if (act) {
            const int f = p.m_ports.saveFormat ? p.m_ports.saveFormat() : -1;
            Answer(f == 0 ? "ASCII" : f == 1 ? "Binary" : "Unknown");
        }
        return;
    case 83: if (act) Answer("0"); return;
    default:
        return; // 1 and every action without an effect
    }
}

void DDEParser::Run::SubCommand(const char* digit, const std::string& tag) {
    forms::HiddenLabel* sub = p.m_controls.subDispatcher;
    if (!sub) return Refuse(kNoControl);
    if (!tag.empty()) sub->SetTag(tag);
    sub->SetCaption("");
    sub->SetCaption(digit);
}

void DDEParser::Run::SetRunState(double v) {
    forms::CommandButton* key = p.m_controls.runStop;
    if (!key) return Refuse(kNoControl);
    // A run is in progress while the key offers to stop it (waiting for a
    // trigger included).
    std::string caption;
    for (char c : key->Caption())
        if (c != '&') caption += c; // the access-key mark
    const bool running = platform::ascii::ToUpper(caption).find("STOP") != std::string::npos;
    if ((v != 0) != running) SubCommand("3");
}

void DDEParser::Run::SetChannels(double v) {
    auto* enable = p.m_controls.chanEnable;
    if (!enable || enable->Count() < 2) return Refuse(kNoControl);
    bool a = false, b = false;
    if (v == 0) a = true;
    else if (v == 1) b = true;
    else if (v == 2) a = b = true;
    else return Refuse("unknown channel mode");
    for (int i = 0; i < 2; ++i)
        if (!(*enable)(i).IsEffectivelyEnabled()) return Refuse("the channel switch is disabled");
    (*enable)(0).SetValue(a);
    (*enable)(1).SetValue(b);
}

void DDEParser::Run::SetCoupling(double a, double c) {
    auto* couple = p.m_controls.chanCouple;
    const int row = RowOf(c);
    if (!couple) return Refuse(kNoControl);
    if (row < 0 || a < 0 || a > 2) return Refuse("unknown channel or coupling");
    const int index = 3 * row + static_cast<int>(a);
    if (index >= couple->Count()) return Refuse(kNoControl);
    forms::Ribbon& key = (*couple)(index);
    if (!key.IsEffectivelyEnabled()) return Refuse("the coupling is not available");
    key.SetValue(true);
}

void DDEParser::Run::SetVoltsDiv(double unit, double b, double c) {
    auto* combo = p.m_controls.chanVdiv;
    const int row = RowOf(c);
    if (!combo || row < 0 || row >= combo->Count()) return Refuse(kNoControl);
    double volts = 0;
    if (unit == -3) volts = b * 1e-3;
    else if (unit == 0 || unit == 99) volts = b;
    else return Refuse("unknown unit");
    forms::ComboBox& list = (*combo)(row);
    if (!list.IsEffectivelyEnabled()) return Refuse("the volts per division are not available");
    for (int i = 0; i < list.ListCount(); ++i) {
        const double entry = p.m_ports.voltsDivVolts ? p.m_ports.voltsDivVolts(i) : 0;
        if (entry > 0 && Near(entry, volts)) {
            list.SetListIndex(i);
            return;
        }
    }
    Refuse("no such volts per division");
}

void DDEParser::Run::SetOffset(double unit, double b, double c) {
    auto* boxes = p.m_controls.chanOffset;
    const int row = c == 1 ? 0 : c == 0 ? 1 : -1;
    if (!boxes || row < 0 || row >= boxes->Count()) return Refuse(row < 0 ? "unknown channel" : kNoControl);
    if (unit != -3 && unit != 99 && unit != 0) return Refuse("unknown unit");
    if (unit == 99 && std::fabs(b) > kMaxOffsetDivisions) return Refuse("an offset of more than 4 divisions");
    // Volts or divisions, the offset is held to 4 divisions of the channel's
    // current volts per division.
    auto* combo = p.m_controls.chanVdiv;
    const int index = combo && row < combo->Count() ? (*combo)(row).ListIndex() : -1;
    const double perDiv = index >= 0 && p.m_ports.voltsDivVolts ? p.m_ports.voltsDivVolts(index) : 0;
    if (!(perDiv > 0)) return Refuse("the volts per division are not known");
    double volts = unit == 99 ? b * perDiv : unit == -3 ? b * 1e-3 : b;
    if (unit != 99) {
        // A hair of rounding (0.4 V at 0.1 V/div) is still 4 divisions.
        if (std::fabs(volts / perDiv) > kMaxOffsetDivisions * (1 + 1e-9))
            return Refuse("an offset of more than 4 divisions");
    }
    forms::TextBox& box = (*boxes)(row);
    if (!box.IsEffectivelyEnabled()) return Refuse("the offset is not available");
    box.SetText(Number(volts));
    SubCommand("1", std::to_string(row));
}

void DDEParser::Run::SetTimeDiv(double unit, double b) {
    forms::ComboBox* list = p.m_controls.timeDiv;
    if (!list) return Refuse(kNoControl);
    if (unit != -9 && unit != -6 && unit != -3 && unit != 0) return Refuse("unknown unit");
    const double seconds = b * std::pow(10.0, unit);
    if (!list->IsEffectivelyEnabled()) return Refuse("the time base is not available");
    for (int i = 0; i < list->ListCount(); ++i) {
        const double entry = p.m_ports.timeDivSeconds ? p.m_ports.timeDivSeconds(i) : 0;
        if (entry > 0 && Near(entry, seconds)) {
            list->SetListIndex(i);
            return;
        }
    }
    Refuse("no such time per division");
}

void DDEParser::Run::SetTriggerSource(double v) {
    forms::ComboBox* list = p.m_controls.trigChan;
    if (!list) return Refuse(kNoControl);
    int index = -1;
    if (v == 0) index = 1;
    else if (v == 1) index = 0;
    else if (v == 2) index = 2;
    else if (v == 3) return Refuse("an internal trigger source cannot be chosen");
    else return Refuse("unknown trigger source");
    if (index >= list->ListCount()) return Refuse("no external trigger on this instrument");
    // Taken whatever the start mode: the panel greys the list in Auto on
    // instruments that trigger only in Normal, yet a script sets the source
    // before it switches to Normal. The list's handler stores and pushes it,
    // and the list shows it once the mode enables it again.
    list->SetListIndex(index);
}

void DDEParser::Run::SetTriggerLevel(double unit, double b) {
    auto* boxes = p.m_controls.trigLevel;
    if (!boxes || boxes->Count() < 1) return Refuse(kNoControl);
    const double volts = unit == -3 ? b * 1e-3 : b;
    forms::TextBox& box = (*boxes)(0);
    if (!box.IsEffectivelyEnabled()) return Refuse("the trigger level is not available");
    const std::string text = Number(volts);
    box.SetText(text);
    // The level is submitted as the panel submits a typed one; one it
    // refuses puts the stored level back in the box.
    if (p.m_ports.enterTriggerLevel) {
        std::string shown;
        if (!p.m_ports.enterTriggerLevel(text, &shown)) {
            box.SetText(shown);
            return Refuse("trigger level out of range");
        }
        // The level in force may be clamped to the instrument's range: the
        // box (and so the query) shows that one, as after a typed entry.
        if (p.m_ports.triggerLevel) box.SetText(Number(p.m_ports.triggerLevel()));
    }
}

void DDEParser::Run::SetTriggerMode(double v) {
    if (v == 2) return SubCommand("4");
    auto* opt = p.m_controls.trigOpt;
    if (!opt || opt->Count() < 2) return Refuse(kNoControl);
    if (v != 0 && v != 1) return Refuse("unknown trigger mode");
    forms::Ribbon& key = (*opt)(static_cast<int>(v));
    if (!key.IsEffectivelyEnabled()) return Refuse("the trigger mode is not available");
    key.SetValue(true);
}

void DDEParser::Run::SetTriggerSlope(double v) {
    forms::Ribbon* key = p.m_controls.trigPolarity;
    if (!key) return Refuse(kNoControl);
    // Taken in Auto too, where the panel greys the ribbon (as the source).
    key->SetValue(v == 0);
}

void DDEParser::Run::SetGrid(double v) {
    if (!p.m_ports.setGrid) return Refuse(kNoControl);
    p.m_ports.setGrid(v != 0);
}

void DDEParser::Run::SetSaveFile() {
    const std::string path = SlotText();
    if (!p.m_ports.setSaveFile) return Refuse(kNoControl);
    if (path.empty() || path[0] != '/') return Refuse("the data file must be named by an absolute path");
    if (path.find('\0') != std::string::npos) return Refuse("the data file name holds a NUL byte");
    p.m_ports.setSaveFile(path);
}

void DDEParser::Run::SetSaveFormat(double v) {
    if (!p.m_ports.setSaveFormat) return Refuse(kNoControl);
    if (v != 0 && v != 1) return Refuse("unknown data format");
    p.m_ports.setSaveFormat(static_cast<int>(v));
}

void DDEParser::Run::SetSaveMode(double v) {
    if (!p.m_ports.setSaveMode) return Refuse(kNoControl);
    if (v != 0 && v != 1 && v != 2) return Refuse("unknown save mode");
    p.m_ports.setSaveMode(static_cast<int>(v));
}

void DDEParser::Run::SaveSignal() {
    const RemotePorts& ports = p.m_ports;
    if (!ports.saveFile || !ports.saveMode || !ports.writeData || !ports.setSaveMode)
        return Refuse(kNoControl);
    const std::string path = ports.saveFile();
    if (path.empty() || path[0] != '/') return Refuse("no data file named (Set File=/absolute/path)");
    if (ports.hasData && !ports.hasData()) return Refuse("nothing acquired to save");
    const int mode = ports.saveMode();
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return Refuse("the data file is a symbolic link");
        if (!S_ISREG(st.st_mode)) return Refuse("the data file is not a regular file");
        if (mode == 0) return Refuse("the data file exists (save mode New)");
    } else if (errno != ENOENT && errno != ENOTDIR) {
        return Refuse(std::string("the data file cannot be reached: ") + std::strerror(errno));
    } else {
        // A new file: its folder must be there.
        const std::string folder = path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
        struct stat dir {};
        if (stat(folder.c_str(), &dir) != 0) return Refuse("the folder of the data file does not exist: " + folder);
        if (!S_ISDIR(dir.st_mode)) return Refuse("the folder of the data file is not a folder: " + folder);
    }
    if (mode != 0 && mode != 1 && mode != 2) return Refuse("unknown save mode");
    const std::string failure = ports.writeData();
    // The panel's Save leaves the mode at Append; so does this one.
    ports.setSaveMode(2);
    if (!failure.empty()) Refuse(failure);
}

void DDEParser::Run::QueryCoupling(double c) {
    auto* couple = p.m_controls.chanCouple;
    const int row = RowOf(c);
    if (row < 0 || !couple || couple->Count() < 3 * row + 3) return NoAnswer();
    if ((*couple)(3 * row).Value()) return Answer("0");
    if ((*couple)(3 * row + 1).Value()) return Answer("2");
    Answer("1");
}

void DDEParser::Run::QueryVoltsDiv(double c) {
    // The stored setting, not the list: they differ while a user gain is set.
    const int channel = c == 1 ? 1 : 2;
    if (!p.m_ports.storedVdivIndex || !p.m_ports.voltsDivVolts) return NoAnswer();
    const int index = p.m_ports.storedVdivIndex(channel);
    // A user gain code (negative) has no volts per division of the list.
    Answer(Number(index >= 0 ? p.m_ports.voltsDivVolts(index) : 0.0));
}

void DDEParser::Run::QueryOffset(double c) {
    const int channel = c == 1 ? 1 : c == 0 ? 2 : 0;
    if (channel == 0 || !p.m_ports.channelOffsetVolts) return NoAnswer();
    const double v = -p.m_ports.channelOffsetVolts(channel);
    Answer(Number(v == 0 ? 0 : v));
}

void DDEParser::Run::QueryChannels() {
    auto* enable = p.m_controls.chanEnable;
    if (!enable || enable->Count() < 2) return NoAnswer();
    const bool a = (*enable)(0).Value(), b = (*enable)(1).Value();
    Answer(a && b ? "2" : a ? "0" : b ? "1" : "4");
}

void DDEParser::Run::QueryTimeDiv() {
    forms::ComboBox* list = p.m_controls.timeDiv;
    if (!list || !p.m_ports.timeDivSeconds || list->ListIndex() < 0) return NoAnswer();
    Answer(Number(p.m_ports.timeDivSeconds(list->ListIndex())));
}

void DDEParser::Run::QueryTriggerSource() {
    forms::ComboBox* list = p.m_controls.trigChan;
    if (!list) return NoAnswer();
    const int index = list->ListIndex();
    // The list's choice becomes the stored trigger channel (no list entry
    // stores nothing: the settings keep a valid channel).
    if (index < 0 || index > 2) return NoAnswer();
    if (p.m_ports.storeTriggerChannel) p.m_ports.storeTriggerChannel(index);
    Answer(std::to_string(index));
}

void DDEParser::Run::QueryTriggerMode() {
    auto* opt = p.m_controls.trigOpt;
    if (!opt || opt->Count() < 2) return NoAnswer();
    if ((*opt)(0).Value()) return Answer("1");
    if ((*opt)(1).Value()) return Answer("0");
    NoAnswer();
}

void DDEParser::Run::QueryTriggerSlope() {
    const int type = p.m_ports.triggerType ? p.m_ports.triggerType() : 0;
    if (type == 4 || type == 5)
        Answer(type == 4 ? "0" : "1");
    else
        NoAnswer();
}

// ---------------------------------------------------------------------------
// The window.

DDEParser::DDEParser(RemoteControls controls, RemotePorts ports)
    : m_controls(controls), m_ports(std::move(ports)) {
    m_form.SetCaption("DDE Command Controller");
    m_form.SetVisible(false);
    m_form.KeepInitialState();
    for (forms::HiddenLabel* label : {&Results, &Formats, &TopicItemList}) {
        label->SetParent(&m_form);
        label->SetVisible(false);
    }
}

DDEParser::~DDEParser() { Unload(); }

bool DDEParser::Load() {
    if (!m_form.Loaded()) m_form.Load();
    TopicItemList.SetCaption("Formats\tResults");
    Formats.SetCaption("Text");
    Results.SetCaption("");
    m_failure.clear();
    m_site = std::make_unique<platform::BasicSite>(true);
    auto make = [this](const char* name, std::span<const std::uint8_t> image) {
        return MakeGrammarParser(name, m_site.get(), image, m_failure);
    };
    m_grmScope = make("grmScope", CommandGrammarImage());
    m_grmNumber = make("grmNumber", RemoteNumberGrammarImage());
    if (!m_grmScope || !m_grmNumber) {
        m_grmScope.reset();
        m_grmNumber.reset();
        return false;
    }
    FindTokenCodes();
    return true;
}

void DDEParser::Unload() {
    m_grmScope.reset();
    m_grmNumber.reset();
    m_site.reset();
    if (m_form.Loaded()) m_form.Unload();
}

void DDEParser::FindTokenCodes() {
    auto lookup = [](const std::shared_ptr<platform::Control>& control, const char* name) -> std::int16_t {
        try {
            DispatchProxy p(control);
            p.Put(pid::SymbolTableValue, std::string(name));
            p.Put(pid::Action, std::int16_t{3});
            return p.Get<std::int16_t>(pid::SymbolTableIndex);
        } catch (const std::exception&) {
            return 0; // a group the grammar lacks keeps code 0
        }
    };
    m_digit = lookup(m_grmNumber, "digit");
    m_integer = lookup(m_grmScope, "integer");
    m_real = lookup(m_grmScope, "real");
    m_text = lookup(m_grmScope, "text");
}

namespace {
// The verdicts of the number grammar per shape, kept for the program's life.
std::map<std::string, std::pair<bool, std::size_t>>& NumberVerdicts() {
    static std::map<std::string, std::pair<bool, std::size_t>> verdicts;
    return verdicts;
}
} // namespace

platform::LinkExecuteResult DDEParser::Execute(const std::string& text) {
    platform::LinkExecuteResult out;
    m_actions.clear();
    if (m_run) {
        out.text = "busy: a command is running";
        return out;
    }
    if (!m_grmScope || !m_grmNumber) {
        out.text = "the command parser is not loaded" + (m_failure.empty() ? std::string() : ": " + m_failure);
        return out;
    }
    const std::string original(platform::ascii::TrimWhite(text));
    if (original.size() > kMaxCommandBytes) {
        out.position = static_cast<int>(kMaxCommandBytes) + 1;
        out.text = "command longer than 8192 bytes";
        return out;
    }
    Run run(*this);
    run.original = original;
    run.command = platform::ascii::ToUpper(original);
    run.verdicts = &NumberVerdicts();
    m_run = &run;
    struct Reset {
        Run*& r;
        ~Reset() { r = nullptr; }
    } reset{m_run};

    platform::EventSinkMap scopeSinks;
    scopeSinks.On(pid::OnStart, [&run](std::span<Variant>) { run.Start(); })
        .On(pid::GetNextToken,
            [&run](std::span<Variant> args) {
                bool pause = false;
                if (run.Refusing()) {
                    pause = true;
                } else if (!run.ScanToken()) {
                    run.Refuse("no token starts here");
                    pause = true;
                }
                if (!args.empty()) args[0].Store(Variant(pause));
            })
        .On(pid::OnAction, [&run](std::span<Variant> args) { run.Action(args.empty() ? 0 : args[0].ToI2()); })
        .On(pid::OnError,
            [&run](std::span<Variant>) {
                if (run.result < 0) run.result = run.Position();
            })
        .On(pid::OnGoal, [&run](std::span<Variant>) { run.result = 0; });
    platform::EventSinkMap numberSinks;
    numberSinks
        .On(pid::OnStart,
            [&run](std::span<Variant>) {
                run.numComplete = false;
                run.numReal = false;
            })
        .On(pid::OnAction,
            [&run](std::span<Variant> args) {
                const int action = args.empty() ? 0 : args[0].ToI2();
                if (action == 1) run.numComplete = true;
                if (action == 2) run.numReal = true;
            })
        .On(pid::GetNextToken, [&run](std::span<Variant>) { run.FeedNumberCharacter(); });
    platform::ScopedConnection scopeConnection(*m_grmScope->Events(), scopeSinks.AsHandler());
    platform::ScopedConnection numberConnection(*m_grmNumber->Events(), numberSinks.AsHandler());
    try {
        DispatchProxy(m_grmScope).Put(pid::Action, std::int16_t{0});
    } catch (const std::exception& e) {
        run.Refuse(std::string("the command parser failed: ") + e.what());
    }
    m_lastDepth = run.stack.Depth();
    if (run.stack.Underflows() > 0) run.Refuse("Parameter stack underflow");
    if (run.failAt > 0) {
        out.position = run.failAt;
        out.text = run.reason;
    } else if (run.result != 0) {
        out.position = run.result > 0 ? run.result : run.Position();
        out.text = "syntax error";
    } else {
        out.accepted = true;
        out.text = run.answered ? run.answer : std::string();
    }
    return out;
}

std::vector<DDEParser::Token> DDEParser::Scan(const std::string& text, int* failAt) {
    std::vector<Token> tokens;
    if (failAt) *failAt = 0;
    if (!m_grmScope || !m_grmNumber) {
        if (failAt) *failAt = 1;
        return tokens;
    }
    Run run(*this);
    run.original = platform::ascii::TrimWhite(text);
    run.command = platform::ascii::ToUpper(run.original);
    run.verdicts = &NumberVerdicts();
    run.tokens = &tokens;
    platform::EventSinkMap numberSinks;
    numberSinks
        .On(pid::OnStart,
            [&run](std::span<Variant>) {
                run.numComplete = false;
                run.numReal = false;
            })
        .On(pid::OnAction,
            [&run](std::span<Variant> args) {
                const int action = args.empty() ? 0 : args[0].ToI2();
                if (action == 1) run.numComplete = true;
                if (action == 2) run.numReal = true;
            })
        .On(pid::GetNextToken, [&run](std::span<Variant>) { run.FeedNumberCharacter(); });
    platform::ScopedConnection numberConnection(*m_grmNumber->Events(), numberSinks.AsHandler());
    run.Start();
    while (run.at < run.command.size()) {
        const std::size_t before = tokens.size();
        if (!run.ScanToken()) {
            if (failAt) *failAt = run.Position();
            break;
        }
        if (tokens.size() == before) break; // the end
    }
    return tokens;
}

} // namespace zembra::lang
