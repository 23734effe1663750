// The scanner of the remote command language: it cuts a command into the
// tokens of the command grammar (literals, integers, reals and, after the
// grammar's RestOfText action, the rest of the text), measuring each number
// with the number grammar's parser control (grmNumber), and keeps the values
// of the valued tokens in the attribute slots the parse tree names. It hands
// nothing to the command grammar itself: the command's run does that. UI
// thread; one scanner per command.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "zembra/platform/dispatch.h"

namespace zembra::lang {

struct RemoteToken {
    enum Kind { Literal, Integer, Real, Text } kind = Literal;
    std::string text;
    double value = 0;
    int position = 0; // 1-based start (of the end: one past the text)
    int slot = 0;     // the valued token's attribute slot (0 after the 99th)
};

// The value of a number or text token.
struct RemoteAttribute {
    int kind = 0; // 0 integer, 1 real, 2 text
    double value = 0;
    std::string text;
};

class RemoteScanner {
public:
    static constexpr int kSlots = 101; // 0 and 1..100

    // `number` is the number grammar's control (connected for the scanner's
    // life) and `digit` the code of its digit group; `original` the command,
    // trimmed, with its case.
    RemoteScanner(const std::shared_ptr<platform::Control>& number, std::int16_t digit, std::string original);
    RemoteScanner(const RemoteScanner&) = delete;
    RemoteScanner& operator=(const RemoteScanner&) = delete;

    enum class Scanned { Token, End, None };
    // The next token, or the end of the command (its position in
    // token->position), or None when no token starts here.
    Scanned Next(RemoteToken* token);

    // Slots are given from 1 again (a parse starts).
    void RestartSlots() { m_nextSlot = 1; }
    // The next token is the rest of the original text: blanks, one "=" and
    // its blanks skipped, the case kept.
    void TakeRestOfText() { m_restOfText = true; }
    // The slot's value; slot 0 for one outside 0..100.
    const RemoteAttribute& Attribute(int slot) const;

    // The 1-based scan position.
    int Position() const { return static_cast<int>(m_at) + 1; }

    // An action of the number grammar (from grmNumber's events); false for a
    // number that is none.
    bool NumberAction(int action);

private:
    int NewSlot() { return m_nextSlot <= 99 ? m_nextSlot++ : 0; }
    void Valued(RemoteToken* token, RemoteToken::Kind kind, std::string text, double value, std::string rest,
                std::size_t start);
    void FeedNumberCharacter();
    bool MeasureNumber();

    platform::DispatchProxy m_number;
    std::int16_t m_digit = 0;
    std::string m_original; // trimmed, with its case
    std::string m_command;  // the same, upper-cased
    std::size_t m_at = 0;   // 0-based scan index
    bool m_restOfText = false;
    std::array<RemoteAttribute, kSlots> m_attributes{};
    int m_nextSlot = 1;
    // The number being measured.
    std::string_view m_numText;
    std::size_t m_numPos = 0;
    bool m_numComplete = false;
    bool m_numReal = false;
    platform::ScopedConnection m_numberConnection;
};

} // namespace zembra::lang
