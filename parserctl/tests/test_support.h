// Helpers of the parser core tests: the built grammar images, small compiled
// grammars, and a scripted host that feeds tokens and records the callbacks.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "grammar_compiler.h"
#include "zembra/parserctl/grammar_image.h"
#include "zembra/parserctl/parse_engine.h"
#include "zembra/testsupport/temp_home.h"

namespace zembra::parserctl::testing {

inline std::vector<uint8_t> ImageBytes(const std::string& name) {
    const std::string bytes = testsupport::ReadFile(std::string(ZEMBRA_GRAMMAR_DIR) + "/" + name + ".grm");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline std::unique_ptr<GrammarImage> BuiltImage(const std::string& name) {
    std::string why;
    auto image = GrammarImage::FromBytes(ImageBytes(name), &why);
    EXPECT_NE(image, nullptr) << name << ": " << why;
    return image;
}

inline std::vector<uint8_t> CompileBytes(const std::string& text) {
    std::vector<uint8_t> bytes;
    grammarc::CompileError error;
    EXPECT_TRUE(grammarc::CompileGrammarText(text, &bytes, &error)) << error.line << ": " << error.message;
    return bytes;
}

inline std::unique_ptr<GrammarImage> Compile(const std::string& text) {
    std::string why;
    auto image = GrammarImage::FromBytes(CompileBytes(text), &why);
    EXPECT_NE(image, nullptr) << why;
    return image;
}

struct ScriptToken {
    std::string name; // terminal name; "" for the end of source
    std::string text;
    int16_t attribute = 0;
};

// Sets the engine's token fields from tokens[next++] (an unknown name as
// terminal -1), or from the end of source once the list is used up.
inline void GiveToken(ParseEngine& engine, const std::vector<ScriptToken>& tokens, std::size_t& next) {
    const GrammarImage& image = engine.Image();
    if (next < tokens.size()) {
        const ScriptToken& t = tokens[next++];
        const int terminal = t.name.empty() ? image.EosSymbol() : image.FindTerminal(t.name);
        engine.SetToken(static_cast<int16_t>(terminal == 0 ? -1 : terminal));
        engine.SetTokenText(t.text);
        engine.SetTokenAttribute(t.attribute);
    } else {
        engine.SetToken(static_cast<int16_t>(image.EosSymbol()));
        engine.SetTokenText("");
        engine.SetTokenAttribute(0);
    }
    engine.SetCharCount(static_cast<int16_t>(next));
}

// Feeds a fixed token list (then the end token for ever) and records each
// callback as a line: "start", "action 2", "goal", "error 6" / "error 6 going on".
class ScriptHost : public ParseHost {
public:
    ScriptHost(ParseEngine& engine, std::vector<ScriptToken> tokens) : m_engine(engine), m_tokens(std::move(tokens)) {}

    // Tokens from the characters of a text (digits as "digit").
    static std::vector<ScriptToken> Characters(const std::string& text) {
        std::vector<ScriptToken> tokens;
        for (char c : text) {
            const std::string s(1, c);
            tokens.push_back({c >= '0' && c <= '9' ? "digit" : s, s, 0});
        }
        return tokens;
    }

    bool Start() override { return Record("start"); }
    bool Goal() override { return Record("goal"); }
    bool Action(int16_t action) override {
        if (m_onAction) m_onAction(action);
        return Record("action " + std::to_string(action));
    }
    bool NextToken() override {
        ++m_requests;
        GiveToken(m_engine, m_tokens, m_next);
        return m_requests <= m_requestLimit && Record("");
    }
    bool Error(bool final) override {
        return Record("error " + std::to_string(m_engine.ErrorCode()) + (final ? "" : " going on"));
    }

    std::vector<std::string> events;
    std::function<void(int16_t)> m_onAction;
    int m_requestLimit = 1 << 30;
    int m_requests = 0;

private:
    bool Record(const std::string& what) {
        if (!what.empty()) events.push_back(what);
        return true;
    }
    ParseEngine& m_engine;
    std::vector<ScriptToken> m_tokens;
    std::size_t m_next = 0;
};

// The grammar G = "a" B "c" {1} ; B = "b" {2} with a recovery list on item
// B: resume at position 3 (the "c") on the token "c".
inline std::unique_ptr<GrammarImage> RecoveryImage() {
    auto bytes = CompileBytes(R"(literals "a" "b" "c"; groups "@" "any"; end "@"; any "any"; goal G;
        G = "a" B "c" {1} ;
        B = "b" {2} ;)");
    auto plain = GrammarImage::FromBytes(bytes);
    EXPECT_NE(plain, nullptr);
    if (!plain) return nullptr;
    int itemB = 0;
    for (int r = 1; r <= plain->RhsCount(); ++r)
        if (plain->Rhs(r).kind == kItemNonterminal) itemB = r;
    const std::size_t table = bytes.size();
    bytes.resize(table + 3 * kRecoveryEntrySize, 0);
    WriteI16(bytes, table + 4, static_cast<int16_t>(plain->FindTerminal("c")));
    WriteI16(bytes, table + 6, 3);
    WriteI32(bytes, header::kRecoveryTable, static_cast<int32_t>(table));
    const std::size_t rhs = static_cast<std::size_t>(ReadI32(bytes, header::kRhsTable));
    WriteI16(bytes, rhs + (itemB - 1) * kRhsItemSize + 2, 1);
    std::string why;
    auto image = GrammarImage::FromBytes(bytes, &why);
    EXPECT_NE(image, nullptr) << why;
    return image;
}

// Token streams of the program's grammars for tests that compare two ways
// of running the same parse; each token gets its own attribute (1000 on).
// Names are terminal names ("" for the end of source).
inline std::vector<ScriptToken> Numbered(const std::vector<std::string>& names) {
    std::vector<ScriptToken> tokens;
    for (const std::string& name : names) tokens.push_back({name, name, static_cast<int16_t>(1000 + tokens.size())});
    return tokens;
}

// A calculator line "expression =" whose expression nests up to `depth`
// levels of parentheses, signs and measurements.
inline void CalculatorExpression(std::mt19937& rng, int depth, std::vector<std::string>& out) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const int terms = 1 + pick(2);
    for (int t = 0; t < terms; ++t) {
        if (t > 0) out.push_back(pick(2) ? "+" : "-");
        const int factors = 1 + pick(2);
        for (int f = 0; f < factors; ++f) {
            if (f > 0) out.push_back(pick(3) == 0 ? "*" : pick(2) ? "/" : "XY");
            const int kind = depth > 0 ? pick(6) : 3 + pick(3);
            if (kind <= 1) {
                out.push_back("(");
                CalculatorExpression(rng, depth - 1, out);
                out.push_back(")");
            } else if (kind == 2) {
                out.insert(out.end(), {"MEAS", "measureKey", "("});
                CalculatorExpression(rng, depth - 1, out);
                out.push_back(")");
            } else {
                if (pick(4) == 0) out.push_back("-");
                static const char* const kOperands[] = {"CHN", "MEM", "FN", "DSP"};
                if (pick(2)) out.push_back(kOperands[pick(4)]);
                out.push_back(pick(3) ? "integer" : "real");
            }
        }
    }
}

inline std::vector<std::string> CalculatorLine(std::mt19937& rng, int depth) {
    std::vector<std::string> names;
    CalculatorExpression(rng, depth, names);
    names.push_back("=");
    return names;
}

// A header of `sets` data sets: a Global section with every key, two
// Channel sections, a Command and a Data section each.
inline std::vector<std::string> DataFileHeader(int sets) {
    std::vector<std::string> n;
    for (int s = 0; s < sets; ++s) {
        n.insert(n.end(), {"START", "GLOBAL", "DATE", ":", "integer", "/", "integer", "/", "integer", "TIME", ":",
                           "integer", ":", "integer", ":", "integer"});
        for (const char* key : {"SAMPLESETSIZE", "RATEMANTISSA", "RATEEXPONENT", "CHANNELS", "RECORDSIZE"})
            n.insert(n.end(), {key, "integer"});
        n.insert(n.end(), {"DATAMODE", "ASCII", "INSTRUMENT", "ident", "PRODUCT", "ident", "END"});
        for (int c = 0; c < 2; ++c) {
            n.insert(n.end(), {"START", "CHANNEL", "CHANNEL", "integer", "POLARITY", "BIPOLAR", "FSMANTISSA", "integer",
                               "FSEXPONENT", "integer", "DATASIZE", "integer", "END"});
        }
        n.insert(n.end(), {"START", "COMMAND", "END", "START", "DATA", "END"});
    }
    return n;
}

// Remote commands with every kind of statement the bench uses.
inline std::vector<std::string> RemoteCommands() {
    return {"SET", "A",    "VOLTS", "/",   "DIV", "=",        "integer", "MV",  ";",       "SET", "TIMEBASE",
            "=",   "real", "MS",    ";",   "SET", "TRIGGER",  "LEVEL",   "=",   "integer", "MV",  "SLOPE",
            "=",   "POS",  ";",     "GET", "A",   "COUPLING", ";",       "SET", "B",       "IN",  "AC"};
}

// The names with `changes` of them replaced by a random terminal of the
// grammar (or the end), so that parses also end in errors at any point.
inline std::vector<std::string> Mutated(std::vector<std::string> names, const GrammarImage& g, std::mt19937& rng,
                                        int changes) {
    for (int i = 0; i < changes && !names.empty(); ++i) {
        const std::size_t at = rng() % names.size();
        const int terminal = 1 + static_cast<int>(rng() % static_cast<unsigned>(g.TerminalCount()));
        names[at] = terminal == g.EosSymbol() ? std::string() : std::string(g.SymbolName(terminal));
    }
    return names;
}

// The line of a start or action callback as a look-back test records it:
// "action 4: a0 a1 .. a<depth> | code", the attributes that
// ParseTreeAttribute(k) gives ("-" where it refuses k) and the error code.
inline std::string LookBackLine(const std::string& what, int16_t action, int depth, int errorCode,
                                const std::function<bool(int, int16_t*)>& attribute) {
    std::string line = what + " " + std::to_string(action) + ":";
    for (int k = 0; k <= depth; ++k) {
        int16_t a = 0;
        line += attribute(k, &a) ? " " + std::to_string(a) : " -";
    }
    return line + " | " + std::to_string(errorCode);
}

// Records each callback as a line. A start or action line holds what its
// handler sees: ParseTreeAttribute(0..depth) ("-" where refused) and the
// error code. Deferring: the start and the actions are answered at the next
// NextToken, Goal, Error or Flush, each through its mark.
class LookBackHost : public ParseHost {
public:
    LookBackHost(ParseEngine& engine, const std::vector<ScriptToken>& tokens, bool defer, int depth)
        : m_engine(engine), m_tokens(tokens), m_defer(defer), m_depth(depth) {}

    bool Start() override { return Callback("start", 0); }
    bool Action(int16_t action) override { return Callback("action", action); }
    bool NextToken() override {
        Answer();
        GiveToken(m_engine, m_tokens, m_next);
        lines.push_back("token");
        return true;
    }
    bool Goal() override {
        Answer();
        lines.push_back("goal");
        return true;
    }
    bool Error(bool final) override {
        Answer();
        lines.push_back("error " + std::to_string(m_engine.ErrorCode()) + (final ? "" : " going on"));
        return true;
    }
    bool Flush() override {
        ++flushes;
        idleFlushes += m_pending.empty() ? 1 : 0;
        Answer();
        return true;
    }
    bool Pending() const { return !m_pending.empty(); }

    std::vector<std::string> lines;
    int flushes = 0;
    int idleFlushes = 0; // a Flush with nothing deferred: the engine held no mark

private:
    struct Deferred {
        std::string what;
        int16_t action = 0;
        ParseMark mark;
    };
    bool Callback(const char* what, int16_t action) {
        if (m_defer)
            m_pending.push_back({what, action, m_engine.Mark()});
        else
            lines.push_back(Seen(what, action, nullptr));
        return true;
    }
    void Answer() {
        for (const Deferred& d : m_pending) lines.push_back(Seen(d.what, d.action, &d.mark));
        m_pending.clear();
    }
    std::string Seen(const std::string& what, int16_t action, const ParseMark* mark) const {
        return LookBackLine(what, action, m_depth, m_engine.ErrorCode(), [&](int k, int16_t* a) {
            return mark ? m_engine.ParseTreeAttribute(*mark, k, a) : m_engine.ParseTreeAttribute(k, a);
        });
    }

    ParseEngine& m_engine;
    const std::vector<ScriptToken>& m_tokens;
    bool m_defer;
    int m_depth;
    std::size_t m_next = 0;
    std::vector<Deferred> m_pending;
};

} // namespace zembra::parserctl::testing
