// One remote command's parse: the parser controls made, the scanner's
// tokens handed over to grmScope, its events answered.
#include "remote_run.h"

#include <cmath>
#include <span>

#include "grammar_parser.h"
#include "zembra/parserctl/mxparser_interface.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/control_host.h"

namespace zembra::lang {
namespace {

namespace pid = parserctl::dispid;
using platform::DispatchProxy;
using platform::Variant;
using platform::ascii::Clamp16;

} // namespace

bool MakeRemoteGrammars(platform::BasicSite* site, RemoteGrammars* out, std::string& failure) {
    auto make = [&](const char* name, std::span<const std::uint8_t> image) {
        return MakeGrammarParser(name, site, image, failure);
    };
    RemoteGrammars made;
    // Both controls are made before anything is looked up; if either fails, `out` is left
    // untouched and the caller keeps no grammars.
    made.scope = make("grmScope", CommandGrammarImage());
    made.number = make("grmNumber", RemoteNumberGrammarImage());
    if (!made.scope || !made.number) return false;
    // The name goes in SymbolTableValue, action 3 is performed, and SymbolTableIndex is read back
    // as the group's code; any exception yields code 0.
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
    // The digit code belongs to grmNumber, the other three to grmScope, matching the control each
    // scanner token is handed to.
    made.digit = lookup(made.number, "digit");
    made.integer = lookup(made.scope, "integer");
    made.real = lookup(made.scope, "real");
    made.text = lookup(made.scope, "text");
    *out = std::move(made);
    return true;
}

RemoteCommandRun::RemoteCommandRun(const RemoteGrammars& grammars, const RemoteControls& controls,
                                   const RemotePorts& ports, forms::HiddenLabel& results, std::string original)
    : m_grammars(grammars), m_controls(controls), m_ports(ports), m_results(results), m_scope(grammars.scope),
      m_scanner(grammars.number, grammars.digit, std::move(original)) {}

// Only the first refusal is kept; later calls change neither position nor reason. Because
// Position() is 1-based, m_failAt is at least 1 once set, which is what Refusing() relies on.
void RemoteCommandRun::Refuse(std::string why) {
    if (m_failAt > 0) return;
    m_failAt = Position();
    m_reason = std::move(why);
}

// Runs on grmScope's OnStart: slots are numbered from 1 again, the result goes back to "neither
// goal nor error" (-1), and the parameter stack starts over.
void RemoteCommandRun::Start() {
    m_scanner.RestartSlots();
    m_result = -1;
    m_stack.Start();
}

// One token to grmScope; false when no token starts here.
bool RemoteCommandRun::HandOverNextToken() {
    RemoteToken token;
    const RemoteScanner::Scanned scanned = m_scanner.Next(&token);
    if (scanned == RemoteScanner::Scanned::None) return false;
    // The scanner's 1-based position, clamped to 16 bits, becomes the control's CharCount, which
    // grmScope reports back as an error position.
    const std::int16_t at = Clamp16(static_cast<std::size_t>(token.position));
    // The end is handed over as the grammar's end-of-stream symbol with an empty value.
    if (scanned == RemoteScanner::Scanned::End) {
        m_scope.Put(pid::CurrentTokenValue, std::string());
        m_scope.Put(pid::CurrentTokenIndex, m_scope.Get<std::int16_t>(pid::EOSSymbol));
        m_scope.Put(pid::CurrentAttributeIndex, std::int16_t{0});
        m_scope.Put(pid::CharCount, at);
        return true;
    }
    if (token.kind == RemoteToken::Literal) {
        // A literal's code is found by its own text through action 2; it carries no attribute.
        m_scope.Put(pid::SymbolTableValue, token.text);
        m_scope.Put(pid::Action, std::int16_t{2});
        const std::int16_t code = m_scope.Get<std::int16_t>(pid::SymbolTableIndex);
        m_scope.Put(pid::CurrentTokenValue, token.text);
        m_scope.Put(pid::CurrentTokenIndex, code);
        m_scope.Put(pid::CurrentAttributeIndex, std::int16_t{0});
        m_scope.Put(pid::CharCount, at);
        return true;
    }
    // Valued tokens are handed over by group code, not by text, and their slot goes in
    // CurrentAttributeIndex; SlotValue and SlotText later read the slot back from the parse tree
    // to find the scanner's value.
    const std::int16_t code = token.kind == RemoteToken::Text   ? m_grammars.text
                              : token.kind == RemoteToken::Real ? m_grammars.real
                                                                : m_grammars.integer;
    m_scope.Put(pid::SymbolTableValue, token.text);
    m_scope.Put(pid::CurrentTokenValue, token.text);
    m_scope.Put(pid::CurrentTokenIndex, code);
    m_scope.Put(pid::CurrentAttributeIndex, static_cast<std::int16_t>(token.slot));
    m_scope.Put(pid::CharCount, at);
    return true;
}

// Attribute 1 of the current parse-tree node holds the slot number; when it cannot be read, slot 0
// is used, and Attribute also maps any slot outside 0..100 to 0.
double RemoteCommandRun::SlotValue() {
    std::int16_t slot = 0;
    try {
        slot = m_scope.Get<std::int16_t>(pid::ParseTreeAttribute, std::int16_t{1});
    } catch (const platform::AutomationError&) {
        slot = 0;
    }
    return m_scanner.Attribute(slot).value;
}

std::string RemoteCommandRun::SlotText() {
    std::int16_t slot = 0;
    try {
        slot = m_scope.Get<std::int16_t>(pid::ParseTreeAttribute, std::int16_t{1});
    } catch (const platform::AutomationError&) {
        slot = 0;
    }
    return m_scanner.Attribute(slot).text;
}

void RemoteCommandRun::Answer(std::string text) {
    m_answer = std::move(text);
    m_answered = true;
    // Results shows each answer as soon as it is given, so after several queries it holds the last
    // one.
    m_results.SetCaption(m_answer);
}

// A query without an answer: the command answers nothing and Results
// keeps the last answer.
void RemoteCommandRun::NoAnswer() {
    m_answer.clear();
    m_answered = true;
}

// True when a handler may act on the values it popped: the command is not
// being refused and every value is a finite number (else it is refused).
bool RemoteCommandRun::Acting(std::initializer_list<double> values) {
    // For example, a number beyond double range is scanned as NaN, so Acting({v}) refuses with
    // "the number is out of range" and the handler does nothing.
    if (Refusing()) return false;
    for (double v : values)
        if (!std::isfinite(v)) {
            Refuse("the number is out of range");
            return false;
        }
    return true;
}

platform::LinkExecuteResult RemoteCommandRun::Execute() {
    // The handlers below fire while the Put of Action 0 is running, inside that one call.
    platform::EventSinkMap sinks;
    sinks.On(pid::OnStart, [this](std::span<Variant>) { Start(); })
        .On(pid::GetNextToken,
            [this](std::span<Variant> args) {
                bool pause = false;
                // Once refused, grmScope is told to pause, so no further tokens are handed over
                // and no more handlers act.
                if (Refusing()) {
                    pause = true;
                } else if (!HandOverNextToken()) {
                    Refuse("no token starts here");
                    pause = true;
                }
                // The pause flag is written back through the event's first argument.
                if (!args.empty()) args[0].Store(Variant(pause));
            })
        .On(pid::OnAction, [this](std::span<Variant> args) { Action(args.empty() ? 0 : args[0].ToI2()); })
        .On(pid::OnError,
            [this](std::span<Variant>) {
                // Only the first error position is kept.
                if (m_result < 0) m_result = Position();
            })
        .On(pid::OnGoal, [this](std::span<Variant>) { m_result = 0; });
    // The connection ends when Execute returns, so events from later runs never reach this object.
    platform::ScopedConnection connection(*m_grammars.scope->Events(), sinks.AsHandler());
    try {
        // Action 0 runs the whole parse; an exception from the control becomes a refusal like any
        // other.
        m_scope.Put(pid::Action, std::int16_t{0});
    } catch (const std::exception& e) {
        Refuse(std::string("the command parser failed: ") + e.what());
    }
    if (m_stack.Underflows() > 0) Refuse("Parameter stack underflow");
    platform::LinkExecuteResult out;
    // A handler's refusal (underflow included) takes precedence over a syntax error; a parse that
    // reached neither goal nor error (m_result still -1) is reported as a syntax error at the
    // current scan position.
    if (m_failAt > 0) {
        out.position = m_failAt;
        out.text = m_reason;
    } else if (m_result != 0) {
        out.position = m_result > 0 ? m_result : Position();
        out.text = "syntax error";
    } else {
        out.accepted = true;
        // An accepted command with no answered query returns empty text.
        out.text = m_answered ? m_answer : std::string();
    }
    return out;
}

} // namespace zembra::lang
