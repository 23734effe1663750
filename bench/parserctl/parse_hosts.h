// The two hosts of the parser benchmarks' runs over an array of tokens, each
// handing over one token a request (the last again once they run out): the
// engine's own host for runs of the engine alone, and a container of the
// control whose GetNextToken handler writes CurrentTokenIndex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "zembra/parserctl/grammar_image.h"
#include "zembra/parserctl/mxparser_ctrl.h"
#include "zembra/parserctl/parse_engine.h"

namespace zembra::bench {

class ArrayHost : public parserctl::ParseHost {
public:
    ArrayHost(parserctl::ParseEngine& engine, const std::vector<int16_t>& tokens) : m_engine(engine), m_tokens(tokens) {}
    bool Start() override { return true; }
    bool Goal() override { return true; }
    bool Action(int16_t) override { return true; }
    bool Error(bool) override { return true; }
    bool NextToken() override {
        m_engine.SetToken(m_tokens[m_next < m_tokens.size() ? m_next++ : m_tokens.size() - 1]);
        return true;
    }

private:
    parserctl::ParseEngine& m_engine;
    const std::vector<int16_t>& m_tokens;
    std::size_t m_next = 0;
};

// A control holding the image, and its container: a parse is one write of
// Action = 0, and goal tells whether it reached OnGoal.
class ControlFeeder {
public:
    ControlFeeder(const parserctl::GrammarImage& image, const std::vector<int16_t>& tokens)
        : m_tokens(tokens), m_control(std::make_shared<parserctl::CMxparserCtrl>()), m_proxy(m_control) {
        m_control->TakeImage(image.Bytes());
        m_sinks.On(parserctl::dispid::OnStart, [this](std::span<platform::Variant>) { m_next = 0; });
        m_sinks.On(parserctl::dispid::OnGoal, [this](std::span<platform::Variant>) { goal = true; });
        m_sinks.On(parserctl::dispid::GetNextToken, [this](std::span<platform::Variant>) {
            m_proxy.Put(parserctl::dispid::CurrentTokenIndex,
                        m_tokens[m_next < m_tokens.size() ? m_next++ : m_tokens.size() - 1]);
        });
        m_connection = platform::ScopedConnection(*m_control->Events(), m_sinks.AsHandler());
    }
    ControlFeeder(const ControlFeeder&) = delete;
    ControlFeeder& operator=(const ControlFeeder&) = delete;

    // One parse through the control; true when it reached its goal.
    bool Parse() {
        goal = false;
        m_proxy.Put(parserctl::dispid::Action, int16_t{0});
        return goal;
    }

    bool goal = false;

private:
    const std::vector<int16_t>& m_tokens;
    std::size_t m_next = 0;
    std::shared_ptr<parserctl::CMxparserCtrl> m_control;
    platform::DispatchProxy m_proxy;
    platform::EventSinkMap m_sinks;
    platform::ScopedConnection m_connection;
};

// A header field's number "-2048" of NumberGrammar: sign, four digits, the end.
inline std::vector<int16_t> FieldTokens(const parserctl::GrammarImage& g) {
    const int16_t digit = static_cast<int16_t>(g.FindTerminal("digit"));
    return {static_cast<int16_t>(g.FindTerminal("-")), digit, digit, digit, digit, static_cast<int16_t>(g.EosSymbol())};
}

} // namespace zembra::bench
