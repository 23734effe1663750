// Checks and a token-feeding host shared by the grammar image and grammar
// compiler harnesses: whether an image lets a nonterminal be entered again
// before a token is taken (the engine would expand it for ever), and a host
// that bounds the work of a parse so no input can keep it running.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zembra/parserctl/grammar_image.h"
#include "zembra/parserctl/parse_engine.h"

namespace zembra::fuzz {

// True when some nonterminal can be re-entered through a chain of first
// items that may all derive nothing (left recursion, direct or through
// nullable prefixes, actions, patches and terminals a patch lets pass), with
// the nonterminals and their alternatives as the parse engine finds them.
bool HasTokenFreeCycle(const parserctl::GrammarImage& image);

// Feeds a fixed token list, then the end symbol; counts the callbacks and
// abandons the parse after kMaxTokens tokens, or when the callbacks between
// two tokens exceed kMaxCallbacksPerToken (then `runaway` is set).
class BoundedHost : public parserctl::ParseHost {
public:
    static constexpr int kMaxTokens = 4096;
    // Well above the engine's own bound on its work per token, which must end
    // such a parse first.
    static constexpr int kMaxCallbacksPerToken = 4 * parserctl::ParseEngine::kMaxStepsPerToken;

    BoundedHost(parserctl::ParseEngine& engine, std::vector<int16_t> script)
        : m_engine(engine), m_tokens(std::move(script)) {}

    int starts = 0, goals = 0, actions = 0, tokens = 0, errors = 0, finalErrors = 0;
    bool runaway = false;
    bool outOfTokens = false;

    bool Start() override { return Work(++starts); }
    bool Goal() override { return Work(++goals); }
    bool Action(int16_t) override {
        ++actions;
        // Reading the tree above the current item never leaves the stack.
        int16_t attribute = 0;
        for (int index : {-1, 0, 1, m_engine.CurrentItem() - 1, m_engine.CurrentItem(), 32767}) {
            (void)m_engine.ParseTreeAttribute(index, &attribute);
        }
        return Work(actions);
    }
    bool NextToken() override {
        m_sinceToken = 0;
        if (tokens >= kMaxTokens) {
            outOfTokens = true;
            return false;
        }
        const std::size_t at = static_cast<std::size_t>(tokens++);
        const int16_t token = at < m_tokens.size() ? m_tokens[at] : static_cast<int16_t>(m_engine.Image().EosSymbol());
        m_engine.SetToken(token);
        m_engine.SetTokenAttribute(static_cast<int16_t>(at));
        m_engine.SetTokenText(std::string(m_engine.Image().SymbolName(token)));
        m_engine.SetLineCount(1);
        m_engine.SetCharCount(static_cast<int16_t>(at));
        return true;
    }
    bool Error(bool final) override {
        ++errors;
        finalErrors += final ? 1 : 0;
        return Work(errors);
    }

private:
    bool Work(int) {
        if (++m_sinceToken > kMaxCallbacksPerToken) {
            runaway = true;
            return false;
        }
        return true;
    }

    parserctl::ParseEngine& m_engine;
    std::vector<int16_t> m_tokens;
    int m_sinceToken = 0;
};

struct ParseResult {
    parserctl::ParseEngine::Outcome outcome;
    int16_t status; // ErrorCode() at the end
};

// Runs one bounded parse of the tokens and checks what every parse must
// keep: one start, a goal exactly when the outcome says so, a known status
// code, the stack within its size, and no runaway (a known fault for now).
ParseResult CheckedParse(const parserctl::GrammarImage& image, std::vector<int16_t> tokens);

// Reads every text the control shows for the image (symbols, productions,
// selection sets, items), so a bad reference shows under the sanitizers.
void ReadAllTexts(const parserctl::GrammarImage& image);

} // namespace zembra::fuzz
