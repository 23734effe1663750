// Reader of grammar sources (the format is described in grammars/README.md).
#include <cctype>
#include <cstdlib>

#include "grammar_compiler.h"

namespace zembra::grammarc {

namespace {

// One lexical unit: text holds a name, a quoted name's unescaped contents, a number's digits or an
// action's name, value holds the number of a Number or Action token, and line is where the token
// starts once blanks and comments are skipped.
struct Token {
    enum class Kind { End, Name, Quoted, Action, Equals, Bar, Semicolon, Empty, Number } kind = Kind::End;
    std::string text;
    int value = 0;
    int line = 0;
};

// Cuts the source into tokens on demand; m_at moves only past what a token consumed, and m_line
// counts the newlines SkipBlanks passes, so errors name the line being read.
class Lexer {
public:
    explicit Lexer(std::string_view text) : m_text(text) {}

    // Fills token and returns true, or sets error and returns false; once the text is used up
    // every further call yields End again.
    bool Next(Token* token, CompileError* error) {
        SkipBlanks();
        token->line = m_line;
        token->text.clear();
        if (m_at >= m_text.size()) {
            token->kind = Token::Kind::End;
            return true;
        }
        const char c = m_text[m_at];
        if (c == '=' || c == '|' || c == ';') {
            token->kind = c == '=' ? Token::Kind::Equals : c == '|' ? Token::Kind::Bar : Token::Kind::Semicolon;
            ++m_at;
            return true;
        }
        // Compared as a two-byte sequence before the quoted and name cases, since neither of its
        // bytes is a quote, a letter or a digit.
        if (m_text.substr(m_at, 2) == "\xCE\xB5") { // the empty side, written as epsilon
            token->kind = Token::Kind::Empty;
            m_at += 2;
            return true;
        }
        if (c == '"') {
            ++m_at;
            while (m_at < m_text.size() && m_text[m_at] != '"' && m_text[m_at] != '\n') {
                // A backslash takes the following character literally, so \" puts a quote into the
                // name instead of ending it; the newline test applies only to unescaped
                // characters.
                if (m_text[m_at] == '\\' && m_at + 1 < m_text.size()) ++m_at;
                token->text += m_text[m_at++];
            }
            // A quoted name must close on its own line; reaching a newline or the end of the text
            // first is an error.
            if (m_at >= m_text.size() || m_text[m_at] != '"') return Fail(error, "unterminated quoted name");
            ++m_at;
            if (token->text.empty()) return Fail(error, "empty quoted name");
            token->kind = Token::Kind::Quoted;
            return true;
        }
        if (c == '{') {
            // {n} or {n Name}: the action's number, then its name.
            const std::size_t close = m_text.find('}', m_at);
            // The contents run up to the first '}' found from the opening brace, wherever it lies.
            if (close == std::string_view::npos) return Fail(error, "unterminated action");
            const std::string inside(m_text.substr(m_at + 1, close - m_at - 1));
            // Splits at the first blank: "{12 AddOp}" gives digits "12" and the name trimmed to
            // "AddOp"; "{12 }" leaves the name empty, an unnamed action 12; "{ 5}" gives empty
            // digits and is refused.
            std::size_t end = inside.find_first_of(" \t");
            const std::string digits = inside.substr(0, end);
            // The upper limit keeps the number within the std::int16_t the action header gives its
            // enumerators.
            if (!ReadNumber(digits, &token->value) || token->value > 32767)
                return Fail(error, "action is not a number from 0 to 32767: {" + inside + "}");
            if (end != std::string::npos) {
                end = inside.find_first_not_of(" \t", end);
                const std::size_t last = inside.find_last_not_of(" \t");
                if (end != std::string::npos) token->text = inside.substr(end, last + 1 - end);
                if (!token->text.empty() && !IsActionName(token->text))
                    return Fail(error, "an action's name is a capital letter followed by letters and digits: {" +
                                           inside + "}");
                // Action 0 stands for no action, so it may not carry a name.
                if (!token->text.empty() && token->value == 0)
                    return Fail(error, "{0} is an item without an action and takes no name: {" + inside + "}");
            }
            token->kind = Token::Kind::Action;
            m_at = close + 1;
            return true;
        }
        // A name cannot begin with a digit, so a leading digit always starts a Number; the parser
        // accepts Number tokens only after maxstack.
        if (std::isdigit(static_cast<unsigned char>(c))) {
            while (m_at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_at])))
                token->text += m_text[m_at++];
            if (!ReadNumber(token->text, &token->value)) return Fail(error, "number out of range: " + token->text);
            token->kind = Token::Kind::Number;
            return true;
        }
        // Names may hold underscores, unlike action names.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (m_at < m_text.size() &&
                   (std::isalnum(static_cast<unsigned char>(m_text[m_at])) || m_text[m_at] == '_'))
                token->text += m_text[m_at++];
            token->kind = Token::Kind::Name;
            return true;
        }
        return Fail(error, std::string("unexpected character '") + c + "'");
    }

private:
    // An action's name becomes a C++ enumerator: a capital letter, then
    // letters and digits.
    static bool IsActionName(const std::string& name) {
        // Underscores and any other non-alphanumeric character are refused because the name is
        // used verbatim as an enumerator.
        if (name.empty() || name[0] < 'A' || name[0] > 'Z') return false;
        for (char ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) return false;
        return true;
    }

    static bool ReadNumber(const std::string& digits, int* value) {
        // At most six digits keeps std::atoi within int, the largest value being 999999; callers
        // impose their own narrower ranges.
        if (digits.empty() || digits.size() > 6) return false;
        for (char d : digits)
            if (!std::isdigit(static_cast<unsigned char>(d))) return false;
        *value = std::atoi(digits.c_str());
        return true;
    }

    // '#' starts a comment running to the end of the line; its newline is left for the next pass
    // of the loop, which counts it.
    void SkipBlanks() {
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '\n') {
                ++m_line;
                ++m_at;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++m_at;
            } else if (c == '#') {
                while (m_at < m_text.size() && m_text[m_at] != '\n') ++m_at;
            } else {
                break;
            }
        }
    }

    // Records the lexer's current line, which after SkipBlanks is the line of the offending token;
    // always false, so callers return its result directly.
    bool Fail(CompileError* error, std::string message) const {
        error->line = m_line;
        error->message = std::move(message);
        return false;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    int m_line = 1;
};

} // namespace

// Resets the output first, so on failure *out holds only what was read before the error. Each
// statement is a Name followed either by '=' (a rule) or by a directive's arguments, with one
// token of lookahead kept in token throughout.
bool ParseGrammarSource(std::string_view text, GrammarSource* out, CompileError* error) {
    *out = GrammarSource{};
    Lexer lexer(text);
    Token token;
    // next and fail share the single token; fail reports the line of the token last read.
    auto next = [&] { return lexer.Next(&token, error); };
    auto fail = [&](std::string message) {
        error->line = token.line;
        error->message = std::move(message);
        return false;
    };
    // Quoted names up to the ';' of a directive.
    auto quotedList = [&](std::vector<std::string>* names) {
        for (;;) {
            if (!next()) return false;
            if (token.kind == Token::Kind::Semicolon) return true;
            if (token.kind != Token::Kind::Quoted) return fail("expected a quoted name or ';'");
            names->push_back(token.text);
        }
    };
    if (!next()) return false;
    while (token.kind != Token::Kind::End) {
        if (token.kind != Token::Kind::Name) return fail("expected a directive or a rule");
        const std::string word = token.text;
        const int wordLine = token.line;
        if (!next()) return false;
        // A word followed by '=' is always a rule, even when the word is also a directive's name
        // such as "goal".
        if (token.kind == Token::Kind::Equals) {
            // A rule: alternatives separated by '|', ended by ';'.
            SourceProduction production;
            production.lhs = word;
            production.line = wordLine;
            bool sawEmpty = false;
            // Each alternative becomes its own SourceProduction with the same lhs, in source
            // order; an alternative with no items, whether marked empty or left blank as in "a =
            // ;", gives a production with an empty items list.
            for (;;) {
                if (!next()) return false;
                switch (token.kind) {
                case Token::Kind::Name:
                    production.items.push_back({SourceItem::Kind::Name, token.text, 0});
                    break;
                case Token::Kind::Quoted:
                    production.items.push_back({SourceItem::Kind::Terminal, token.text, 0});
                    break;
                case Token::Kind::Action:
                    production.items.push_back({SourceItem::Kind::Action, token.text, token.value});
                    break;
                case Token::Kind::Empty:
                    sawEmpty = true;
                    break;
                case Token::Kind::Bar:
                case Token::Kind::Semicolon:
                    // Actions count as items, so an alternative marked empty that also holds an
                    // action is refused too.
                    if (sawEmpty && !production.items.empty()) return fail("an alternative marked empty holds items");
                    out->productions.push_back(production);
                    production.items.clear();
                    // The next alternative's line is that of the '|' that starts it.
                    production.line = token.line;
                    sawEmpty = false;
                    // The goto leaves both the switch and the loop; the token after ';' is then
                    // read to begin the next statement.
                    if (token.kind == Token::Kind::Semicolon) goto ruleDone;
                    break;
                default:
                    return fail("unexpected token in the rule for " + word);
                }
            }
        ruleDone:
            if (!next()) return false;
            continue;
        }
        // A directive.
        bool ok = false;
        if (word == "grammar") {
            // The name was read already as the current token.
            if (token.kind != Token::Kind::Name) return fail("expected the grammar's name");
            out->name = token.text;
            if (!next()) return false;
            // fail returns false after setting the error, so ok is true only when the ';' is
            // present.
            ok = token.kind == Token::Kind::Semicolon || fail("expected ';'");
        } else if (word == "literals" || word == "groups") {
            auto* list = word == "literals" ? &out->literals : &out->groups;
            // The first name is the current token.
            if (token.kind == Token::Kind::Quoted) {
                list->push_back(token.text);
                ok = quotedList(list);
            } else {
                // An empty list, the directive followed directly by ';', is accepted.
                ok = token.kind == Token::Kind::Semicolon || fail("expected a quoted name or ';'");
            }
        } else if (word == "end" || word == "any") {
            if (token.kind != Token::Kind::Quoted) return fail("expected a quoted terminal name");
            (word == "end" ? out->endSymbol : out->anySymbol) = token.text;
            if (!next()) return false;
            ok = token.kind == Token::Kind::Semicolon || fail("expected ';'");
        } else if (word == "goal") {
            if (token.kind != Token::Kind::Name) return fail("expected the goal nonterminal");
            out->goal = token.text;
            if (!next()) return false;
            ok = token.kind == Token::Kind::Semicolon || fail("expected ';'");
        } else if (word == "maxstack") {
            if (token.kind != Token::Kind::Number || token.value < 1 || token.value > 32767)
                return fail("expected a stack size from 1 to 32767");
            out->maxStack = token.value;
            if (!next()) return false;
            ok = token.kind == Token::Kind::Semicolon || fail("expected ';'");
        } else {
            // Placed on the directive word's line rather than the line of the token after it.
            error->line = wordLine;
            error->message = "unknown directive '" + word + "' (a rule needs '=')";
            return false;
        }
        if (!ok) return false;
        // Reads the first token of the next statement, matching what a rule does after its ';'.
        if (!next()) return false;
    }
    return true;
}

} // namespace zembra::grammarc
