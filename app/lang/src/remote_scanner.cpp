// The remote command scanner: tokens of a command, numbers measured by
// grmNumber (each shape of number once for the program's life).
#include "remote_scanner.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <span>

#include "zembra/grammars/number_grammar_actions.h"
#include "zembra/parserctl/mxparser_interface.h"
#include "zembra/platform/ascii.h"

namespace zembra::lang {
namespace {

namespace pid = parserctl::dispid;
using platform::Variant;
using platform::ascii::Clamp16;
using platform::ascii::IsWhite;

bool IsPunctuation(char c) { return std::strchr("#[;]&/=", c) != nullptr && c != '\0'; }
bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool IsWordChar(char c) { return IsLetter(c) || (c >= '0' && c <= '9'); }
bool IsNumberChar(char c) { return c != '\0' && std::strchr("+-.E0123456789", c) != nullptr; }

// The verdicts of the number grammar per shape, kept for the program's life.
std::map<std::string, std::pair<bool, std::size_t>>& NumberVerdicts() {
    static std::map<std::string, std::pair<bool, std::size_t>> verdicts;
    return verdicts;
}

} // namespace

RemoteScanner::RemoteScanner(const std::shared_ptr<platform::Control>& number, std::int16_t digit,
                             std::string original)
    : m_number(number), m_digit(digit), m_original(std::move(original)),
      m_command(platform::ascii::ToUpper(m_original)) {
    platform::EventSinkMap sinks;
    sinks
        .On(pid::OnStart,
            [this](std::span<Variant>) {
                m_numComplete = false;
                m_numReal = false;
            })
        .On(pid::OnAction, [this](std::span<Variant> args) { NumberAction(args.empty() ? 0 : args[0].ToI2()); })
        .On(pid::GetNextToken, [this](std::span<Variant>) { FeedNumberCharacter(); });
    m_numberConnection = platform::ScopedConnection(*number->Events(), sinks.AsHandler());
}

bool RemoteScanner::NumberAction(int action) {
    using Action = grammars::NumberAction;
    switch (static_cast<Action>(action)) {
    case Action::Number:
        m_numComplete = true;
        return true;
    case Action::Fraction:
        m_numReal = true;
        return true;
    }
    return false; // no action of the number grammar
}

const RemoteAttribute& RemoteScanner::Attribute(int slot) const {
    if (slot < 0 || slot >= kSlots) slot = 0;
    return m_attributes[static_cast<std::size_t>(slot)];
}

void RemoteScanner::Valued(RemoteToken* token, RemoteToken::Kind kind, std::string text, double value,
                           std::string rest, std::size_t start) {
    const int slot = NewSlot();
    m_attributes[static_cast<std::size_t>(slot)] = {kind == RemoteToken::Text   ? 2
                                                    : kind == RemoteToken::Real ? 1
                                                                                : 0,
                                                    value, std::move(rest)};
    *token = {kind, std::move(text), value, static_cast<int>(start + 1), slot};
}

RemoteScanner::Scanned RemoteScanner::Next(RemoteToken* token) {
    auto end = [&] {
        *token = {RemoteToken::Literal, {}, 0, Position(), 0};
        return Scanned::End;
    };
    if (m_restOfText) {
        // The rest of the original text: blanks, one "=" and its blanks
        // skipped, the case kept (the command is trimmed already).
        m_restOfText = false;
        while (m_at < m_command.size() && IsWhite(m_command[m_at])) ++m_at;
        if (m_at < m_command.size() && m_command[m_at] == '=') ++m_at;
        while (m_at < m_command.size() && IsWhite(m_command[m_at])) ++m_at;
        if (m_at >= m_command.size()) return end();
        const std::size_t start = m_at;
        std::string rest = m_original.substr(m_at);
        m_at = m_command.size();
        Valued(token, RemoteToken::Text, rest, 0, rest, start);
        return Scanned::Token;
    }
    while (m_at < m_command.size() && IsWhite(m_command[m_at])) ++m_at;
    if (m_at >= m_command.size()) return end();
    const char c = m_command[m_at];
    if (IsPunctuation(c)) {
        *token = {RemoteToken::Literal, std::string(1, c), 0, Position(), 0};
        ++m_at;
        return Scanned::Token;
    }
    if (IsLetter(c)) {
        const std::size_t start = m_at;
        while (m_at < m_command.size() && IsWordChar(m_command[m_at])) ++m_at;
        *token = {RemoteToken::Literal, m_command.substr(start, m_at - start), 0, static_cast<int>(start + 1), 0};
        return Scanned::Token;
    }
    if (MeasureNumber()) {
        const std::size_t start = m_at;
        std::string text = m_command.substr(m_at, m_numPos);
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
        m_at += m_numPos;
        const bool small = !m_numReal && value >= -32768.0 && value <= 32767.0;
        Valued(token, small ? RemoteToken::Integer : RemoteToken::Real, std::move(text), value, {}, start);
        return Scanned::Token;
    }
    if (c == '+') {
        *token = {RemoteToken::Literal, "+", 0, Position(), 0};
        ++m_at;
        return Scanned::Token;
    }
    return Scanned::None;
}

// --- grmNumber: measures the number at the scan index.
void RemoteScanner::FeedNumberCharacter() {
    if (m_numPos < m_numText.size() && IsNumberChar(m_numText[m_numPos])) {
        const char c = m_numText[m_numPos];
        const std::string text(1, c);
        std::int16_t code = m_digit;
        if (c < '0' || c > '9') {
            m_number.Put(pid::SymbolTableValue, text);
            m_number.Put(pid::Action, std::int16_t{2});
            code = m_number.Get<std::int16_t>(pid::SymbolTableIndex);
        }
        m_number.Put(pid::CurrentTokenValue, text);
        m_number.Put(pid::CurrentTokenIndex, code);
        m_number.Put(pid::CurrentAttributeIndex, std::int16_t{0});
        m_number.Put(pid::CharCount, Clamp16(m_numPos + 1));
        ++m_numPos;
        return;
    }
    m_number.Put(pid::CurrentTokenValue, std::string());
    m_number.Put(pid::CurrentTokenIndex, m_number.Get<std::int16_t>(pid::EOSSymbol));
    m_number.Put(pid::CurrentAttributeIndex, std::int16_t{0});
    m_number.Put(pid::CharCount, Clamp16(m_numPos + 1));
}

bool RemoteScanner::MeasureNumber() {
    m_numText = std::string_view(m_command).substr(m_at);
    m_numPos = 0;
    m_numComplete = false;
    m_numReal = false;
    // The verdict depends only on the classes of the characters; each
    // shape is measured once (a run of the control costs a thread).
    std::string shape;
    for (char c : m_numText) {
        if (!IsNumberChar(c) || shape.size() > 40) break;
        shape += (c >= '0' && c <= '9') ? 'd' : c;
    }
    auto& verdicts = NumberVerdicts();
    if (shape.size() > 40) {
        // Too long to be a number of this language: measured for real.
        m_number.Put(pid::Action, std::int16_t{0});
    } else if (auto known = verdicts.find(shape); known != verdicts.end()) {
        m_numComplete = known->second.first;
        m_numPos = known->second.second;
        m_numReal = m_numComplete && shape.find('.') != std::string::npos && shape.find('.') < m_numPos;
    } else {
        m_number.Put(pid::Action, std::int16_t{0});
        verdicts[shape] = {m_numComplete, m_numPos};
    }
    // An empty number (the grammar takes one) is no token: it would not move.
    return m_numComplete && m_numPos > 0;
}

} // namespace zembra::lang
