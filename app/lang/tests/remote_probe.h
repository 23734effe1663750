// A look inside the remote command language for its tests, through the
// module's own parts (src/remote_run.h, remote_scanner.h) on parser controls
// of the probe's own, made as DDEParser makes its: the scanner alone over a
// text, one command run with the actions grmScope fired recorded, and single
// numbers given to the action handlers. The commands act on the panel given.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "remote_fixture.h"
#include "remote_run.h"
#include "remote_scanner.h"
#include "zembra/grammars/command_grammar_actions.h"
#include "zembra/parserctl/mxparser_interface.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/control_host.h"

namespace remotetest {

class RemoteProbe {
public:
    explicit RemoteProbe(Panel& panel) : m_controls(panel.Controls()), m_ports(panel.Ports()) {
        std::string failure;
        m_made = zl::MakeRemoteGrammars(&m_site, &m_grammars, failure);
        EXPECT_TRUE(m_made) << failure;
    }

    // The tokens of a text up to its end (not included), or up to where no
    // token starts: then *failAt is that position, else 0.
    std::vector<zl::RemoteToken> Scan(const std::string& text, int* failAt) {
        std::vector<zl::RemoteToken> tokens;
        *failAt = 0;
        if (!m_made) return tokens;
        zl::RemoteScanner scanner(m_grammars.number, m_grammars.digit, std::string(zp::ascii::TrimWhite(text)));
        for (;;) {
            zl::RemoteToken token;
            const auto scanned = scanner.Next(&token);
            if (scanned == zl::RemoteScanner::Scanned::None) *failAt = scanner.Position();
            if (scanned != zl::RemoteScanner::Scanned::Token) break;
            tokens.push_back(token);
        }
        return tokens;
    }

    // One command as DDEParser::Execute runs it, with the actions in order.
    struct Ran {
        zp::LinkExecuteResult result;
        std::vector<int> actions;
    };
    Ran Execute(const std::string& text) {
        Ran ran;
        if (!m_made) return ran;
        zp::EventSinkMap sinks;
        sinks.On(zembra::parserctl::dispid::OnAction, [&ran](std::span<zp::Variant> args) {
            if (!args.empty()) ran.actions.push_back(args[0].ToI2());
        });
        zp::ScopedConnection recorder(*m_grammars.scope->Events(), sinks.AsHandler());
        zl::RemoteCommandRun run(m_grammars, m_controls, m_ports, m_results, std::string(zp::ascii::TrimWhite(text)));
        ran.result = run.Execute();
        return ran;
    }

    // Whether the handlers of a fresh command take `action` of the command
    // grammar, and of the number grammar.
    bool TakesCommandAction(int action) {
        zl::RemoteCommandRun run(m_grammars, m_controls, m_ports, m_results, {});
        return run.Action(action);
    }
    bool TakesNumberAction(int action) {
        zl::RemoteScanner scanner(m_grammars.number, m_grammars.digit, {});
        return scanner.NumberAction(action);
    }

private:
    zl::RemoteControls m_controls;
    zl::RemotePorts m_ports;
    zp::BasicSite m_site{true};
    zl::RemoteGrammars m_grammars;
    bool m_made = false;
    zf::HiddenLabel m_results{"Results"};
};

// Action numbers by their names.
inline std::vector<int> Numbers(std::initializer_list<zembra::grammars::CommandAction> named) {
    std::vector<int> numbers;
    for (auto a : named) numbers.push_back(static_cast<int>(a));
    return numbers;
}

} // namespace remotetest
