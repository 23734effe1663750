// Helpers of the parser core tests: the built grammar images, small compiled
// grammars, and a scripted host that feeds tokens and records the callbacks.
#pragma once

#include <gtest/gtest.h>

#include <functional>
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
        const GrammarImage& image = m_engine.Image();
        if (m_next < m_tokens.size()) {
            const ScriptToken& t = m_tokens[m_next++];
            const int terminal = t.name.empty() ? image.EosSymbol() : image.FindTerminal(t.name);
            m_engine.SetToken(static_cast<int16_t>(terminal == 0 ? -1 : terminal));
            m_engine.SetTokenText(t.text);
            m_engine.SetTokenAttribute(t.attribute);
        } else {
            m_engine.SetToken(static_cast<int16_t>(image.EosSymbol()));
            m_engine.SetTokenText("");
            m_engine.SetTokenAttribute(0);
        }
        m_engine.SetCharCount(static_cast<int16_t>(m_next));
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

} // namespace zembra::parserctl::testing
