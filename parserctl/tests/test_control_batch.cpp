// The control's events must be what the engine alone tells a host that
// answers each callback at once: the same order, and in every handler the
// same look-back (ParseTreeAttribute, deep in the stack too) and error code,
// also when the handler tries to start a parse of its own control, runs a
// parse on another control, or writes the token properties, and over long
// runs of actions between two tokens; and a parse must stop where a handler
// fails or reloads the grammar.
#include <gtest/gtest.h>

#include <random>

#include "control_support.h"
#include "test_support.h"
#include "zembra/parserctl/mxparser_ctrl.h"

namespace zembra::parserctl {
namespace {

using platform::AutomationError;
using platform::DispatchProxy;
using platform::Variant;
using testing::ScriptToken;
using Lines = std::vector<std::string>;

using testing::ErrorNumber;

// Feeds tokens to a control through its events and records the lines the
// engine's LookBackHost records, reading the look-back and the error code
// through the control's properties.
class ControlFeeder {
public:
    ControlFeeder(std::shared_ptr<CMxparserCtrl> control, const std::vector<ScriptToken>& tokens, int depth)
        : m_control(std::move(control)), m_proxy(m_control), m_tokens(tokens), m_depth(depth) {
        platform::EventSinkMap sinks;
        sinks.On(dispid::OnStart, [this](std::span<Variant>) { Seen("start", 0); });
        sinks.On(dispid::OnAction, [this](std::span<Variant> args) {
            const int16_t action = args[0].ToI2();
            if (onAction) onAction(action);
            Seen("action", action);
        });
        sinks.On(dispid::GetNextToken, [this](std::span<Variant>) { Feed(); });
        sinks.On(dispid::OnGoal, [this](std::span<Variant>) { lines.push_back("goal"); });
        sinks.On(dispid::OnError, [this](std::span<Variant>) {
            lines.push_back("error " + std::to_string(m_proxy.Get<int16_t>(dispid::ErrorCode)));
        });
        m_connection = platform::ScopedConnection(*m_control->Events(), sinks.AsHandler());
    }

    Lines lines;
    std::function<void(int16_t)> onAction;

private:
    void Seen(const char* what, int16_t action) {
        lines.push_back(testing::LookBackLine(
            what, action, m_depth, m_proxy.Get<int16_t>(dispid::ErrorCode), [this](int k, int16_t* a) {
                // The typed read answers as the property does, at every depth.
                int16_t typed = -12345;
                const bool typedKnown = m_control->ParseTreeAttribute(static_cast<int16_t>(k), &typed);
                try {
                    *a = m_proxy.Get<int16_t>(dispid::ParseTreeAttribute, static_cast<int16_t>(k));
                    EXPECT_TRUE(typedKnown) << "k " << k;
                    EXPECT_EQ(typed, *a) << "k " << k;
                    return true;
                } catch (const AutomationError&) {
                    EXPECT_FALSE(typedKnown) << "k " << k;
                    EXPECT_EQ(typed, -12345) << "k " << k;
                    return false;
                }
            }));
    }
    void Feed() {
        const GrammarImage& g = *m_control->Image();
        ScriptToken t{"", "", 0};
        if (m_next < m_tokens.size()) t = m_tokens[m_next];
        ++m_next;
        const int terminal = t.name.empty() ? g.EosSymbol() : g.FindTerminal(t.name);
        m_proxy.Put(dispid::CurrentTokenIndex, static_cast<int16_t>(terminal == 0 ? -1 : terminal));
        m_proxy.Put(dispid::CurrentTokenValue, t.text);
        m_proxy.Put(dispid::CurrentAttributeIndex, t.attribute);
        m_proxy.Put(dispid::CharCount, static_cast<int16_t>(std::min<std::size_t>(m_next, 30000)));
        lines.push_back("token");
    }

    std::shared_ptr<CMxparserCtrl> m_control;
    DispatchProxy m_proxy;
    const std::vector<ScriptToken>& m_tokens;
    int m_depth;
    std::size_t m_next = 0;
    platform::ScopedConnection m_connection;
};

class SameAsEngineFixture : public ::testing::Test {
protected:
    SameAsEngineFixture() : m_control(std::make_shared<CMxparserCtrl>()), m_proxy(m_control) {
        m_control->SetClientSite(&m_site);
        m_other->SetClientSite(&m_site);
        EXPECT_TRUE(m_other->TakeImage(testing::ImageBytes("NumberGrammar")));
    }
    ~SameAsEngineFixture() override {
        m_control->SetClientSite(nullptr);
        m_other->SetClientSite(nullptr);
    }

    // The lines the engine alone gives a host that answers at once.
    static Lines EngineLines(const GrammarImage& image, const std::vector<ScriptToken>& tokens, int depth) {
        ParseEngine engine(image);
        testing::LookBackHost host(engine, tokens, false, depth);
        engine.Parse(host);
        return host.lines;
    }

    // The same parse through the control; in every third action handler the
    // control is asked to parse (refused, 1005) and the other control parses
    // a number, before the handler looks back.
    Lines ControlLines(const std::vector<ScriptToken>& tokens, int depth) {
        ControlFeeder feeder(m_control, tokens, depth);
        std::vector<ScriptToken> number = testing::ScriptHost::Characters("-2.5");
        ControlFeeder other(m_other, number, 0);
        int actions = 0;
        feeder.onAction = [&](int16_t) {
            if (++actions % 3 != 0) return;
            EXPECT_EQ(ErrorNumber([&] { m_proxy.Put(dispid::Action, int16_t{0}); }), kErrCalledFromEvent);
            other.lines.clear();
            DispatchProxy(m_other).Put(dispid::Action, int16_t{0});
            EXPECT_EQ(other.lines.back(), "goal");
        };
        m_proxy.Put(dispid::Action, int16_t{0});
        return feeder.lines;
    }

    void ExpectSameAsTheEngine(const std::vector<ScriptToken>& tokens, int depth, const std::string& what) {
        const Lines expected = EngineLines(*m_control->Image(), tokens, depth);
        const Lines got = ControlLines(tokens, depth);
        ASSERT_EQ(got.size(), expected.size()) << what;
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << what << ", event " << i;
    }

    platform::BasicSite m_site{true};
    std::shared_ptr<CMxparserCtrl> m_control;
    std::shared_ptr<CMxparserCtrl> m_other = std::make_shared<CMxparserCtrl>();
    DispatchProxy m_proxy;
};

TEST_F(SameAsEngineFixture, EventsAndLookBackAreTheEngineAlonesOverTheProgramsGrammars) {
    std::mt19937 rng(7);
    ASSERT_TRUE(m_control->TakeImage(testing::ImageBytes("CalculatorGrammar")));
    for (int i = 0; i < 60; ++i) {
        const auto line = testing::CalculatorLine(rng, i % 12);
        ExpectSameAsTheEngine(testing::Numbered(line), 40, "calculator line " + std::to_string(i));
        ExpectSameAsTheEngine(testing::Numbered(testing::Mutated(line, *m_control->Image(), rng, 1 + i % 2)), 8,
                              "changed calculator line " + std::to_string(i));
    }
    ASSERT_TRUE(m_control->TakeImage(testing::ImageBytes("DataFileGrammar")));
    const auto header = testing::DataFileHeader(2);
    ExpectSameAsTheEngine(testing::Numbered(header), 20, "a header");
    for (int i = 0; i < 40; ++i)
        ExpectSameAsTheEngine(testing::Numbered(testing::Mutated(header, *m_control->Image(), rng, 1 + i % 3)), 6,
                              "changed header " + std::to_string(i));
    ASSERT_TRUE(m_control->TakeImage(testing::ImageBytes("CommandGrammar")));
    const auto commands = testing::RemoteCommands();
    ExpectSameAsTheEngine(testing::Numbered(commands), 20, "remote commands");
    for (int i = 0; i < 40; ++i)
        ExpectSameAsTheEngine(testing::Numbered(testing::Mutated(commands, *m_control->Image(), rng, 1 + i % 3)), 6,
                              "changed commands " + std::to_string(i));
}

// G = A B ; A = "x" x n {1} ; B = {2} x m "x": action 1 looks back over n
// terminals that B overwrites before the next token; long runs of actions
// between two tokens (m around and above 64) too.
TEST_F(SameAsEngineFixture, DeepLookBackAndLongRunsOfActionsBetweenTwoTokens) {
    const std::pair<int, int> cases[] = {{3, 1}, {70, 63}, {70, 64}, {150, 100}, {3, 200}, {2, 64}, {2, 65}};
    for (const auto& [n, m] : cases) {
        std::string text = R"(literals "x"; groups "@" "any"; end "@"; any "any"; goal G; maxstack 400;
            G = A B ; A =)";
        for (int i = 0; i < n; ++i) text += " \"x\"";
        text += " {1} ; B =";
        for (int i = 0; i < m; ++i) text += " {2}";
        text += " \"x\" ;";
        ASSERT_TRUE(m_control->TakeImage(testing::CompileBytes(text)));
        const auto tokens = testing::Numbered(std::vector<std::string>(static_cast<std::size_t>(n + 1), "x"));
        ExpectSameAsTheEngine(tokens, n + 4, "n " + std::to_string(n) + ", m " + std::to_string(m));
    }
}

// An action handler's writes to the token properties reach the engine only
// with the next token request, whose handler here leaves them as they are:
// G = "a" {1} R ; R = "b" {2} X ; X = "b" {3} | "c" {4}. Action 1 runs with
// "b" already read (R takes "b" whatever it writes); its "c", attribute 77,
// is the third token, so X takes "c" and action 4 looks back at 77.
TEST_F(SameAsEngineFixture, AnActionWritingTheTokenChangesOnlyTheNextRequest) {
    ASSERT_TRUE(m_control->TakeImage(testing::CompileBytes(
        R"(literals "a" "b" "c"; groups "@" "any"; end "@"; any "any"; goal G;
            G = "a" {1} R ;
            R = "b" {2} X ;
            X = "b" {3} | "c" {4} ;)")));
    const GrammarImage& g = *m_control->Image();
    Lines events;
    int request = 0;
    std::vector<int> seen;
    platform::EventSinkMap sinks;
    sinks.On(dispid::GetNextToken, [&](std::span<Variant>) {
        events.push_back("token");
        ++request;
        if (request == 3) return; // left as action 1 wrote it
        const char* name = request == 1 ? "a" : request == 2 ? "b" : "@";
        m_proxy.Put(dispid::CurrentTokenIndex, static_cast<int16_t>(g.FindTerminal(name)));
        m_proxy.Put(dispid::CurrentAttributeIndex, static_cast<int16_t>(request));
    });
    sinks.On(dispid::OnAction, [&](std::span<Variant> args) {
        const int16_t action = args[0].ToI2();
        events.push_back("action " + std::to_string(action));
        seen.push_back(m_proxy.Get<int16_t>(dispid::ParseTreeAttribute, int16_t{1}));
        if (action == 1) {
            m_proxy.Put(dispid::CurrentTokenIndex, static_cast<int16_t>(g.FindTerminal("c")));
            m_proxy.Put(dispid::CurrentAttributeIndex, int16_t{77});
        }
    });
    sinks.On(dispid::OnGoal, [&](std::span<Variant>) { events.push_back("goal"); });
    sinks.On(dispid::OnError, [&](std::span<Variant>) { events.push_back("error"); });
    platform::ScopedConnection connection(*m_control->Events(), sinks.AsHandler());
    m_proxy.Put(dispid::Action, int16_t{0});
    EXPECT_EQ(events, (Lines{"token", "token", "action 1", "token", "action 2", "token", "action 4", "goal"}));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 77}));
}

// A handler that fails ends the parse at itself: no later event fires, the
// caller of Action sees the error, the look-back read afterwards is the
// failing handler's, and the next parse runs in full.
TEST_F(SameAsEngineFixture, AFailingHandlerEndsItsBatchAtItself) {
    ASSERT_TRUE(m_control->TakeImage(testing::ImageBytes("NumberGrammar")));
    const auto tokens = testing::Numbered({"digit", "digit", ".", "digit"}); // 12.5
    const Lines full{"start 0: - - - | 0",  "token", "token", "token", "token", "token", "action 2: - 0 1002 | 0",
                     "action 1: - 0 0 | 0", "goal"};
    struct Case {
        const char* what;
        platform::DispId event;
        int16_t action;
        Lines events;
    };
    const Case cases[] = {
        {"OnStart", dispid::OnStart, 0, {"start 0: - - - | 0"}},
        {"the first of two actions before the goal", dispid::OnAction, 2, {full.begin(), full.begin() + 7}},
        {"the last action before the goal", dispid::OnAction, 1, {full.begin(), full.begin() + 8}},
    };
    for (const Case& c : cases) {
        {
            ControlFeeder feeder(m_control, tokens, 2);
            int16_t lookedBack = -1;
            platform::EventSinkMap sinks;
            sinks.On(c.event, [&](std::span<Variant> args) {
                if (c.event == dispid::OnAction && args[0].ToI2() != c.action) return;
                if (c.event == dispid::OnAction)
                    lookedBack = m_proxy.Get<int16_t>(dispid::ParseTreeAttribute, int16_t{2});
                platform::RaiseError(5, "handler failed");
            });
            platform::ScopedConnection connection(*m_control->Events(), sinks.AsHandler());
            EXPECT_EQ(ErrorNumber([&] { m_proxy.Put(dispid::Action, int16_t{0}); }), 5) << c.what;
            EXPECT_EQ(feeder.lines, c.events) << c.what;
            EXPECT_FALSE(m_control->ParseWaiting()) << c.what;
            if (c.event == dispid::OnAction)
                EXPECT_EQ(m_proxy.Get<int16_t>(dispid::ParseTreeAttribute, int16_t{2}), lookedBack) << c.what;
            else
                EXPECT_EQ(ErrorNumber([&] { m_proxy.Get(dispid::ParseTreeAttribute, int16_t{1}); }), 381) << c.what;
        }
        ControlFeeder feeder(m_control, tokens, 2);
        m_proxy.Put(dispid::Action, int16_t{0});
        EXPECT_EQ(feeder.lines, full) << "after " << c.what;
    }
}

// An action handler may let go of the controls it can reach: the
// container's reference to the control that fires it (the caller of Action
// holds its own, so the parse runs to its end, and the control goes with the
// caller's reference), and another control whose parse waits after a pause;
// no thread is started or left behind.
TEST(ControlRelease, AHandlerThatLetsGoOfControlsLeavesItsParseWhole) {
    platform::BasicSite site{true};
    const int before = testing::ThreadCount();
    auto control = std::make_shared<CMxparserCtrl>();
    auto waiting = std::make_shared<CMxparserCtrl>();
    control->SetClientSite(&site);
    waiting->SetClientSite(&site);
    ASSERT_TRUE(control->TakeImage(testing::ImageBytes("NumberGrammar")));
    ASSERT_TRUE(waiting->TakeImage(testing::ImageBytes("NumberGrammar")));
    platform::EventSinkMap pauseAtOnce;
    pauseAtOnce.On(dispid::GetNextToken, [](std::span<Variant> args) { args[0].Store(Variant(true)); });
    {
        platform::ScopedConnection connection(*waiting->Events(), pauseAtOnce.AsHandler());
        DispatchProxy(waiting).Put(dispid::Action, int16_t{0});
    }
    ASSERT_TRUE(waiting->ParseWaiting());
    EXPECT_EQ(testing::ThreadCountSettlingAt(before), before);

    const auto tokens = testing::Numbered({"digit", ".", "digit"}); // 1.5: actions 2 and 1 before the goal
    auto caller = std::make_unique<DispatchProxy>(control);
    {
        ControlFeeder feeder(control, tokens, 2);
        feeder.onAction = [&](int16_t action) {
            if (action != 2) return;
            waiting->SetClientSite(nullptr);
            waiting.reset();
            control.reset(); // the caller's proxy still holds it
        };
        caller->Put(dispid::Action, int16_t{0});
        EXPECT_EQ(feeder.lines, (Lines{"start 0: - - - | 0", "token", "token", "token", "token",
                                       "action 2: - 0 1001 | 0", "action 1: - 0 0 | 0", "goal"}));
    }
    EXPECT_EQ(testing::ThreadCountSettlingAt(before), before);
    caller.reset(); // the last reference: the control goes
    EXPECT_EQ(testing::ThreadCountSettlingAt(before), before);
}

} // namespace
} // namespace zembra::parserctl
