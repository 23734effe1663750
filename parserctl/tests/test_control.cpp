// The parser control: properties and their errors, symbol search, parses
// driven through events on the caller's thread (pause and resume, nesting,
// a new parse over a waiting one), no thread across parses, saved
// properties, the persistence object
// and registration.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "control_support.h"
#include "zembra/parserctl/mxparser_ctrl.h"
#include "zembra/platform/registry.h"
#include "zembra/testsupport/temp_home.h"

namespace zembra::parserctl {
namespace {

using platform::AutomationError;
using platform::DispatchProxy;
using platform::InvokeKind;
using platform::Variant;

// Reads the compiled grammar file "<name>.grm" from the directory named by ZEMBRA_GRAMMAR_DIR and
// returns its content as bytes. Each char is converted to uint8_t, so bytes above 127 keep their
// 8-bit value.
std::vector<uint8_t> ImageBytes(const std::string& name) {
    const std::string bytes = testsupport::ReadFile(std::string(ZEMBRA_GRAMMAR_DIR) + "/" + name + ".grm");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

using testing::ErrorNumber;
using testing::ThreadCount;
using testing::ThreadCountSettlingAt;

// A control on a site, with a proxy and a record of its events.
class ControlFixture : public ::testing::Test {
protected:
    // Members are initialised in declaration order (m_site, m_control, m_proxy), so the control
    // exists before the proxy is built from it. The site is attached in the body, once all three
    // exist.
    ControlFixture() : m_control(std::make_shared<CMxparserCtrl>()), m_proxy(m_control) {
        m_control->SetClientSite(&m_site);
    }
    // Detaches the site before the members go away, so the control no longer points at m_site
    // during teardown.
    ~ControlFixture() override { m_control->SetClientSite(nullptr); }

    // ASSERT_TRUE inside a void helper returns only from Load, not from the calling test. A test
    // that goes on after a failed load then fails on later checks.
    void Load(const std::string& name) { ASSERT_TRUE(m_control->TakeImage(ImageBytes(name))); }

    // Starts the site in the mode the tests select with SetUserMode(true), which they treat as run
    // time. SetUserMode(false) gives design time, where several properties raise 387 or 394.
    platform::BasicSite m_site{true};
    std::shared_ptr<CMxparserCtrl> m_control;
    DispatchProxy m_proxy;
};

// Feeds the characters of a text to a control with NumberGrammar loaded
// (digits as "digit", others by literal search), recording the events.
class NumberFeeder {
public:
    // Registers one handler for each of five events and connects them to the control's event
    // source. The handlers run on the thread that sets Action, and Check records whether that is
    // the thread that built the feeder.
    NumberFeeder(std::shared_ptr<CMxparserCtrl> control, std::string text)
        : m_control(std::move(control)), m_proxy(m_control), m_text(std::move(text)) {
        platform::EventSinkMap sinks;
        // The control asks for the next token. args[0] is an in/out flag. Setting it to true
        // without feeding pauses the parse. Example: with "3.25" and pauseAt 2, the first two
        // requests feed '3' and '.', and the third request pauses with m_position still 2.
        sinks.On(dispid::GetNextToken, [this](std::span<Variant> args) {
            Check();
            events.push_back("token");
            // m_paused limits the feeder to one pause per feeder, so a request at the same
            // position after a resume feeds normally instead of pausing again.
            if (pauseAt >= 0 && m_position == static_cast<std::size_t>(pauseAt) && !m_paused) {
                m_paused = true;
                // A pause leaves the token properties as the last Feed set them. The host must
                // call Feed itself before it resumes with Action 1, as
                // PauseReturnsEarlyAndResumeGoesOn does.
                args[0].Store(Variant(true));
                return;
            }
            Feed();
        });
        sinks.On(dispid::OnAction, [this](std::span<Variant> args) {
            Check();
            const int16_t action = args[0].ToI2();
            events.push_back("action " + std::to_string(action));
            args[0].Store(Variant(int16_t{99})); // ignored by the control
            // The action is recorded before onAction runs. A hook that raises still leaves "action
            // N" as the last event, which the destruction test expects as "action 1".
            if (onAction) onAction(action);
        });
        sinks.On(dispid::OnError, [this](std::span<Variant>) {
            Check();
            events.push_back("error");
        });
        sinks.On(dispid::OnGoal, [this](std::span<Variant>) {
            Check();
            events.push_back("goal");
        });
        sinks.On(dispid::OnStart, [this](std::span<Variant>) {
            Check();
            // Resets the position so that a feeder reused for a second parse feeds its text from
            // the first character again. HandlerErrorEndsTheParseAndReachesTheCaller relies on
            // this when it parses "12" twice with one feeder.
            m_position = 0;
            events.push_back("start");
        });
        // The connection is declared last among the members, so it is destroyed first. The
        // handlers are detached before the fields they read through this are destroyed.
        m_connection = platform::ScopedConnection(*m_control->Events(), sinks.AsHandler());
    }

    // Hands over the next character (the end when none is left).
    void Feed() {
        // Each character is resolved to a token code by a search through the control itself: verb
        // 3 for a digit, verb 2 for anything else. The code is whatever SymbolTableIndex holds
        // after the search, so a character the grammar lacks gets the search's not-found result,
        // 0.
        if (m_position < m_text.size()) {
            const char c = m_text[m_position];
            int16_t code = 0;
            if (c >= '0' && c <= '9') {
                m_proxy.Put(dispid::SymbolTableValue, std::string("digit"));
                m_proxy.Put(dispid::Action, int16_t{3});
            } else {
                m_proxy.Put(dispid::SymbolTableValue, std::string(1, c));
                m_proxy.Put(dispid::Action, int16_t{2});
            }
            // The index is read only after the Action write, because that write performs the
            // search that sets SymbolTableIndex.
            code = m_proxy.Get<int16_t>(dispid::SymbolTableIndex);
            m_proxy.Put(dispid::CurrentTokenIndex, code);
            m_proxy.Put(dispid::CurrentTokenValue, std::string(1, c));
        } else {
            // Past the last character the end symbol is handed over with an empty value. Each
            // further request hands over the end symbol again, since m_position only grows.
            m_proxy.Put(dispid::CurrentTokenIndex, m_proxy.Get<int16_t>(dispid::EOSSymbol));
            m_proxy.Put(dispid::CurrentTokenValue, std::string());
        }
        // Attribute and character count derive from the position. The character at position 1
        // carries attribute 101, which ParseTreeAttributeSeesTheTokensAttributes expects for the
        // point of "4.7". The 'E' of "12E3" sits at position 2 and is fed with CharCount 3, which
        // becomes ErrorChar 3.
        m_proxy.Put(dispid::CurrentAttributeIndex, static_cast<int16_t>(m_position + 100));
        m_proxy.Put(dispid::CharCount, static_cast<int16_t>(m_position + 1));
        ++m_position;
    }

    // Event names in the order they fired, such as "start", "token", "action 2" or "goal". Tests
    // compare the whole list to prove that no event was added, lost or reordered.
    std::vector<std::string> events;
    // Optional hook run after each OnAction is recorded. Tests use it to read properties in
    // mid-parse, start nested parses or raise errors.
    std::function<void(int16_t)> onAction;
    // Position at whose token request the feeder pauses once. -1 never pauses.
    int pauseAt = -1;
    // Sticky flag: once any handler ran on a thread other than the feeder's creator, it stays
    // true.
    bool wrongThread = false;

private:
    // Compares against m_thread, which is captured when the feeder is constructed, i.e. on the
    // test's thread.
    void Check() { wrongThread = wrongThread || std::this_thread::get_id() != m_thread; }
    std::shared_ptr<CMxparserCtrl> m_control;
    DispatchProxy m_proxy;
    std::string m_text;
    std::size_t m_position = 0;
    bool m_paused = false;
    std::thread::id m_thread = std::this_thread::get_id();
    platform::ScopedConnection m_connection;
};

using Events = std::vector<std::string>;

// All three verbs (start, resume, search) raise error 1000 without a grammar. Reading Action back
// gives the verb just written, so the value is stored even though the write raised.
TEST_F(ControlFixture, WithoutAGrammarActionRaises1000AndFiresNothing) {
    NumberFeeder feeder(m_control, "1");
    for (int16_t verb : {int16_t{0}, int16_t{1}, int16_t{2}}) {
        try {
            m_proxy.Put(dispid::Action, verb);
            FAIL() << "no error for verb " << verb;
        } catch (const AutomationError& e) {
            EXPECT_EQ(e.hresult(), platform::ControlError(1000));
            EXPECT_EQ(e.description(), "No grammar specified");
        }
        EXPECT_EQ(m_proxy.Get<int16_t>(dispid::Action), verb);
    }
    // No event fired: the grammar check comes before OnStart.
    EXPECT_TRUE(feeder.events.empty());
    EXPECT_EQ(m_proxy.Get<int16_t>(dispid::NonterminalCount), 0);
    EXPECT_EQ(m_proxy.Get<int16_t>(dispid::LiteralCount), 0);
    EXPECT_EQ(m_proxy.Get<int16_t>(dispid::Grammar), 0);
    // With no grammar loaded, an indexed read raises 381 for index 1 rather than 1000.
    EXPECT_EQ(ErrorNumber([&] { m_proxy.Get<std::string>(dispid::Rhs, int16_t{1}); }), 381);
}

TEST_F(ControlFixture, PropertiesAndIndexedTextsOfNumberGrammar) {
    Load("NumberGrammar");
    const std::pair<platform::DispId, int> values[] = {
        {dispid::CtlVersion, 100}, {dispid::Grammar, 1},    {dispid::LiteralCount, 7}, {dispid::NonterminalCount, 13},
        {dispid::AnySymbol, 6},    {dispid::EOSSymbol, 4},  {dispid::Goal, 1},         {dispid::ProductionCount, 20},
        {dispid::RhsCount, 26},    {dispid::MaxStack, 200}, {dispid::ErrBase, 30000},  {dispid::ErrorCode, 0}};
    // Each scalar property of NumberGrammar is checked. The dispatch id is streamed into the
    // failure message to identify a wrong value.
    for (const auto& [id, value] : values) EXPECT_EQ(m_proxy.Get<int16_t>(id), value) << "dispatch id " << id;
    struct Text {
        platform::DispId id;
        int16_t index;
        const char* text;
    };
    // Selection sets and right-hand sides are texts with a space before each symbol. Lhs, Literal,
    // SymbolTable and Nonterminal return the bare name.
    const Text texts[] = {{dispid::SelectionSet, 8, " @"},
                          {dispid::Rhs, 8, " \xC3\x98"},
                          {dispid::Rhs, 1, " Number action[1]"},
                          {dispid::Lhs, 1, "Goal"},
                          {dispid::Literal, 5, "E"},
                          {dispid::SymbolTable, 7, "digit"},
                          {dispid::Nonterminal, 1, "Goal"},
                          {dispid::Nonterminal, 13, "unsigned"},
                          {dispid::SelectionSet, 1, " + - . @ digit"}};
    for (const Text& t : texts)
        EXPECT_EQ(m_proxy.Get<std::string>(t.id, t.index), t.text) << t.id << "(" << t.index << ")";
    // Before any parse, ErrorText reads "No error" (ErrorCode is 0 in the table above).
    EXPECT_EQ(m_proxy.Get<std::string>(dispid::ErrorText), "No error");
}

// One refused access: the mode to set, the access to try, and the expected error number as
// ErrorNumber extracts it (the low 16 bits).
struct AccessError {
    const char* what;
    bool runTime;
    std::function<void(DispatchProxy&)> access;
    int error;
};

TEST_F(ControlFixture, RefusedAccessesRaiseTheirErrors) {
    Load("NumberGrammar");
    const AccessError cases[] = {
        {"write CtlVersion", true, [](auto& p) { p.Put(dispid::CtlVersion, int16_t{1}); }, 383},
        {"write LiteralCount", true, [](auto& p) { p.Put(dispid::LiteralCount, int16_t{1}); }, 383},
        {"write NonterminalCount", true, [](auto& p) { p.Put(dispid::NonterminalCount, int16_t{1}); }, 383},
        {"write AnySymbol", true, [](auto& p) { p.Put(dispid::AnySymbol, int16_t{1}); }, 387},
        {"write ErrorNode", true, [](auto& p) { p.Put(dispid::ErrorNode, std::string("x")); }, 387},
        {"write Literal", true, [](auto& p) { p.Put(dispid::Literal, int16_t{1}, std::string("x")); }, 383},
        {"write Rhs", true, [](auto& p) { p.Put(dispid::Rhs, int16_t{1}, std::string("x")); }, 387},
        {"write ParseTreeAttribute", true, [](auto& p) { p.Put(dispid::ParseTreeAttribute, int16_t{1}, int16_t{1}); },
         387},
        {"Literal(0)", true, [](auto& p) { p.Get(dispid::Literal, int16_t{0}); }, 381},
        {"Literal(8)", true, [](auto& p) { p.Get(dispid::Literal, int16_t{8}); }, 381},
        {"Nonterminal(14)", true, [](auto& p) { p.Get(dispid::Nonterminal, int16_t{14}); }, 381},
        {"SelectionSet(21)", true, [](auto& p) { p.Get(dispid::SelectionSet, int16_t{21}); }, 381},
        {"Lhs(-1)", true, [](auto& p) { p.Get(dispid::Lhs, int16_t{-1}); }, 381},
        {"ParseTreeAttribute outside a parse", true, [](auto& p) { p.Get(dispid::ParseTreeAttribute, int16_t{1}); },
         381},
        {"Grammar at run time", true, [](auto& p) { p.Put(dispid::Grammar, int16_t{0}); }, 383},
        {"Action 4", true, [](auto& p) { p.Put(dispid::Action, int16_t{4}); }, 380},
        {"Action -1", true, [](auto& p) { p.Put(dispid::Action, int16_t{-1}); }, 380},
        {"Literal at design time", false, [](auto& p) { p.Get(dispid::Literal, int16_t{1}); }, 394},
        {"ErrorCode at design time", false, [](auto& p) { p.Get(dispid::ErrorCode); }, 394},
        {"ErrorText at design time", false, [](auto& p) { p.Get(dispid::ErrorText); }, 394},
        {"Action at design time", false, [](auto& p) { p.Put(dispid::Action, int16_t{2}); }, 387},
        {"Grammar 2 at design time", false, [](auto& p) { p.Put(dispid::Grammar, int16_t{2}); }, 380},
    };
    // The mode is set before each access, so the cases need no particular order. The grammar and
    // properties carry over from one case to the next.
    for (const AccessError& c : cases) {
        m_site.SetUserMode(c.runTime);
        EXPECT_EQ(ErrorNumber([&] { c.access(m_proxy); }), c.error) << c.what;
    }
    // Back to run time before reading back. At design time ErrorCode and the other run-time reads
    // would themselves raise 394.
    m_site.SetUserMode(true);
    EXPECT_EQ(m_proxy.Get<int16_t>(dispid::Action), 2) << "Action keeps the value written";
    EXPECT_EQ(m_proxy.Get<int16_t>(dispid::Grammar), 1) << "the grammar survived every refusal";
    // Design time: Nonterminal and Rhs stay readable.
    m_site.SetUserMode(false);
    // Lhs at design time reads the same "Goal" as at run time, whereas Literal raised 394 above.
    EXPECT_EQ(m_proxy.Get<std::string>(dispid::Lhs, int16_t{1}), "Goal");
}

TEST_F(ControlFixture, SymbolSearchIsExactByKind) {
    Load("CalculatorGrammar");
    // A search right after the load, before SymbolTableValue was written in this test, raises 1004
    // instead of searching.
    EXPECT_EQ(ErrorNumber([&] { m_proxy.Put(dispid::Action, int16_t{2}); }), 1004);
    struct Case {
        const char* text;
        int16_t verb;
        int16_t index;
    };
    // The search matches exactly by kind and case. "CHN" is found at 9 with verb 2 but gives 0
    // with verb 3, "integer" only with verb 3, and lowercase "chn" and the empty text are found by
    // neither.
    const Case cases[] = {{"CHN", 2, 9}, {"CHN", 3, 0}, {"integer", 3, 19}, {"integer", 2, 0}, {"chn", 2, 0},
                          {"chn", 3, 0}, {"@", 3, 8},   {"(", 2, 1},        {"Cmd", 2, 0},     {"", 2, 0}};
    for (const Case& c : cases) {
        // The index is preset to -5 before each search. The expected 0 results therefore show that
        // a failed search writes 0 rather than leaving the old index.
        m_proxy.Put(dispid::SymbolTableIndex, int16_t{-5});
        m_proxy.Put(dispid::SymbolTableValue, std::string(c.text));
        m_proxy.Put(dispid::Action, c.verb);
        EXPECT_EQ(m_proxy.Get<int16_t>(dispid::SymbolTableIndex), c.index) << c.text << " verb " << c.verb;
    }
}

// The typed token hand-over and symbol search leave the control as the
// property writes and the Action verb they stand for do.
TEST_F(ControlFixture, TypedTokensAndSearchesAreThePropertyWrites) {
    // A second control on the same site, driven only through the typed interface, while m_control
    // gets the equivalent property writes. Both load the same grammar and their states are
    // compared after each step.
    auto typed = std::make_shared<CMxparserCtrl>();
    typed->SetClientSite(&m_site);
    DispatchProxy typedProxy(typed);
    auto* tokens = platform::QueryInterface<MxparserTokens>(std::static_pointer_cast<platform::Component>(typed)).get();
    ASSERT_NE(tokens, nullptr);
    // Without a grammar both searches raise 1000 and keep the verb.
    EXPECT_EQ(ErrorNumber([&] { tokens->SearchSymbol("CHN", 2); }), kErrNoGrammar);
    // The same search by property writes on m_control. kErrNoGrammar is the 1000 seen in the first
    // test.
    EXPECT_EQ(ErrorNumber([&] {
                  m_proxy.Put(dispid::SymbolTableValue, std::string("CHN"));
                  m_proxy.Put(dispid::Action, int16_t{2});
              }),
              kErrNoGrammar);
    // Both controls read back the same Action after their refused searches.
    EXPECT_EQ(typedProxy.Get<int16_t>(dispid::Action), m_proxy.Get<int16_t>(dispid::Action));
    Load("CalculatorGrammar");
    ASSERT_TRUE(typed->TakeImage(ImageBytes("CalculatorGrammar")));
    // Joins seven properties into one string. Brackets mark text values so that an empty value
    // stays visible in a failure message.
    auto state = [](DispatchProxy& p) {
        return std::to_string(p.Get<int16_t>(dispid::CurrentTokenIndex)) + " " +
               std::to_string(p.Get<int16_t>(dispid::CurrentAttributeIndex)) + " [" +
               p.Get<std::string>(dispid::CurrentTokenValue) + "] " +
               std::to_string(p.Get<int16_t>(dispid::CharCount)) + " " +
               std::to_string(p.Get<int16_t>(dispid::SymbolTableIndex)) + " [" +
               p.Get<std::string>(dispid::SymbolTableValue) + "] " + std::to_string(p.Get<int16_t>(dispid::Action));
    };
    struct Case {
        int16_t index, attribute;
        const char* text;
        int16_t charCount;
        const char* search;
        int16_t verb;
    };
    // Cases include values no feeder would send: index -1, attribute -5, CharCount -2 and 30000,
    // and an empty search text. The comparison shows that both paths store them the same way.
    const Case cases[] = {{9, 0, "CHN", 1, "CHN", 2},    {19, 7, "12", 5, "integer", 3}, {8, 0, "", 30000, "@", 3},
                          {-1, -5, "x y", -2, "chn", 2}, {19, 0, "3", 0, "integer", 2},  {1, 2, "(", 3, "", 2}};
    for (const Case& c : cases) {
        // Typed path: one call for the four token properties, then one for the search. The
        // property path below needs four token writes, one value write and the Action write.
        tokens->SetToken(c.index, c.attribute, c.text, c.charCount);
        const int16_t found = tokens->SearchSymbol(c.search, c.verb);
        m_proxy.Put(dispid::CurrentTokenIndex, c.index);
        m_proxy.Put(dispid::CurrentAttributeIndex, c.attribute);
        m_proxy.Put(dispid::CurrentTokenValue, std::string(c.text));
        m_proxy.Put(dispid::CharCount, c.charCount);
        m_proxy.Put(dispid::SymbolTableValue, std::string(c.search));
        m_proxy.Put(dispid::Action, c.verb);
        EXPECT_EQ(state(typedProxy), state(m_proxy)) << c.search;
        // SearchSymbol's return value is the same index the Action write leaves in
        // SymbolTableIndex.
        EXPECT_EQ(found, m_proxy.Get<int16_t>(dispid::SymbolTableIndex)) << c.search;
        // The value alone, as the property write sets it.
        const std::string value = std::string(c.text) + "=v";
        tokens->SetSymbolTableValue(value);
        m_proxy.Put(dispid::SymbolTableValue, value);
        EXPECT_EQ(state(typedProxy), state(m_proxy)) << c.search;
    }
    // The flag is cleared first, so IsModified below can only be true through the empty value
    // write. Even writing an empty value marks the control modified.
    typed->SetModifiedFlag(false);
    tokens->SetSymbolTableValue("");
    EXPECT_TRUE(typed->IsModified());
    EXPECT_EQ(typedProxy.Get<std::string>(dispid::SymbolTableValue), "");
    // Another verb is refused before anything changes.
    const std::string before = state(typedProxy);
    // Verb 0 (start) through SearchSymbol raises invalid property value. The unchanged state
    // string shows the verb is checked before the text or verb is stored.
    EXPECT_EQ(ErrorNumber([&] { tokens->SearchSymbol("CHN", 0); }), platform::kErrInvalidPropertyValue);
    EXPECT_EQ(state(typedProxy), before);
    // At design time the search raises 387, as the Action write does.
    m_site.SetUserMode(false);
    // The typed search checks the mode like the property path: at design time it raises 387.
    EXPECT_EQ(ErrorNumber([&] { tokens->SearchSymbol("CHN", 2); }), platform::kErrSetNotPermitted);
    m_site.SetUserMode(true);
    // Detaches the second control's site before the test ends.
    typed->SetClientSite(nullptr);
}

TEST_F(ControlFixture, ParsesThroughEventsOnTheCallersThread) {
    Load("NumberGrammar");
    struct Case {
        const char* text;
        Events events;
    };
    // Each text yields one token request per character plus one for the end. "12.5E-3" has 7
    // characters and gives 8 token events. "12E3" stops at its third request, the 'E', with
    // "error" and never asks for the end.
    const Case cases[] = {
        {"12.5E-3",
         {"start", "token", "token", "token", "token", "token", "token", "token", "token", "action 2", "action 1",
          "goal"}},
        {"7", {"start", "token", "token", "action 1", "goal"}},
        {"12E3", {"start", "token", "token", "token", "error"}},
    };
    for (const Case& c : cases) {
        NumberFeeder feeder(m_control, c.text);
        // The Action write returns only after the parse has finished, so every event is already in
        // the log when it is checked.
        m_proxy.Put(dispid::Action, int16_t{0});
        EXPECT_EQ(feeder.events, c.events) << c.text;
        EXPECT_FALSE(feeder.wrongThread) << c.text;
        // A parse that ran to a goal or an error leaves nothing waiting.
        EXPECT_FALSE(m_control->ParseWaiting());
    }
    // These error properties describe the last case, "12E3". The token 'E' was fed with CharCount
    // 3, and ErrorProduction indexes the production whose Lhs is "unsigned".
    EXPECT_EQ(m_proxy.Get<int16_t>(dispid::ErrorCode), 6);
    EXPECT_EQ(m_proxy.Get<std::string>(dispid::ErrorText), "Error matching productions");
    EXPECT_EQ(m_proxy.Get<std::string>(dispid::ErrorToken), "E");
    EXPECT_EQ(m_proxy.Get<int16_t>(dispid::ErrorChar), 3);
    EXPECT_EQ(m_proxy.Get<std::string>(dispid::ErrorNode), "LLtoken1");
    EXPECT_EQ(m_proxy.Get<std::string>(dispid::Lhs, m_proxy.Get<int16_t>(dispid::ErrorProduction)), "unsigned");
}

TEST_F(ControlFixture, PauseReturnsEarlyAndResumeGoesOn) {
    Load("NumberGrammar");
    NumberFeeder feeder(m_control, "3.25");
    // With "3.25" the pause leaves three token events: '3' and '.' were fed, and the third request
    // was answered with the pause flag.
    feeder.pauseAt = 2; // at the request for the third character
    m_proxy.Put(dispid::Action, int16_t{0});
    EXPECT_TRUE(m_control->ParseWaiting());
    EXPECT_EQ(feeder.events, (Events{"start", "token", "token", "token"}));
    // The host answers later, then resumes; the goal fires inside the resume.
    feeder.Feed();
    m_proxy.Put(dispid::Action, int16_t{1});
    EXPECT_FALSE(m_control->ParseWaiting());
    EXPECT_EQ(feeder.events,
              (Events{"start", "token", "token", "token", "token", "token", "action 2", "action 1", "goal"}));
    // Nothing waits now: resuming is refused at once.
    try {
        // The parse ended in the resume above, so a second resume has nothing to continue and
        // raises.
        m_proxy.Put(dispid::Action, int16_t{1});
        FAIL() << "resume without a waiting parse";
    } catch (const AutomationError& e) {
        EXPECT_EQ(e.description(), "No parse to resume");
    }
}

TEST_F(ControlFixture, NewParseEndsAWaitingOneAndDestructionDoesNotHang) {
    Load("NumberGrammar");
    {
        // The feeder is destroyed at the end of this block while its parse still waits. Its
        // handlers are gone, but the control keeps the waiting parse.
        NumberFeeder feeder(m_control, "12");
        feeder.pauseAt = 1;
        m_proxy.Put(dispid::Action, int16_t{0});
        ASSERT_TRUE(m_control->ParseWaiting());
    }
    NumberFeeder second(m_control, "45");
    // The new parse ends the waiting one. Its events match a fresh "45" with no trace of the old
    // parse: two characters and the end, then "action 1" and "goal".
    m_proxy.Put(dispid::Action, int16_t{0});
    EXPECT_EQ(second.events, (Events{"start", "token", "token", "token", "action 1", "goal"}));

    // A control destroyed while its parse waits leaves nothing waiting.
    auto other = std::make_shared<CMxparserCtrl>();
    ASSERT_TRUE(other->TakeImage(ImageBytes("NumberGrammar")));
    {
        NumberFeeder feeder(other, "9");
        feeder.pauseAt = 0;
        DispatchProxy(other).Put(dispid::Action, int16_t{0});
        ASSERT_TRUE(other->ParseWaiting());
    }
    const auto start = std::chrono::steady_clock::now();
    other.reset();
    // The time bound catches a destructor that blocks on the waiting parse.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(ControlFixture, ReentryIsRefusedButAnotherControlMayParseInsideAnEvent) {
    Load("NumberGrammar");
    auto inner = std::make_shared<CMxparserCtrl>();
    ASSERT_TRUE(inner->TakeImage(ImageBytes("NumberGrammar")));
    NumberFeeder innerFeeder(inner, "-8.5");
    NumberFeeder outer(m_control, "1.5");
    // Starts at -1 so that an onAction that never reached action 2 is told apart from a reentry
    // that raised nothing.
    int reentry = -1;
    outer.onAction = [&](int16_t action) {
        if (action != 2) return;
        // A start and a resume on the control whose own event is running both raise 1005.
        reentry = ErrorNumber([&] { m_proxy.Put(dispid::Action, int16_t{0}); });
        EXPECT_EQ(ErrorNumber([&] { m_proxy.Put(dispid::Action, int16_t{1}); }), 1005);
        // The other control runs its whole parse nested inside this handler and on the same
        // thread.
        DispatchProxy(inner).Put(dispid::Action, int16_t{0}); // a nested parse on the other control
    };
    m_proxy.Put(dispid::Action, int16_t{0});
    EXPECT_EQ(reentry, 1005);
    EXPECT_EQ(innerFeeder.events.back(), "goal");
    // The refused reentries leave the outer parse's events unchanged.
    EXPECT_EQ(outer.events, (Events{"start", "token", "token", "token", "token", "action 2", "action 1", "goal"}));
    EXPECT_FALSE(innerFeeder.wrongThread || outer.wrongThread);
}

TEST_F(ControlFixture, ParseTreeAttributeSeesTheTokensAttributes) {
    Load("NumberGrammar");
    NumberFeeder feeder(m_control, "4.7");
    std::vector<int> seen;
    feeder.onAction = [&](int16_t action) {
        if (action == 2) // after "." fraction: k = 1 is fraction, 2 the point (attribute 101)
            seen = {m_proxy.Get<int16_t>(dispid::ParseTreeAttribute, int16_t{1}),
                    m_proxy.Get<int16_t>(dispid::ParseTreeAttribute, int16_t{2})};
    };
    m_proxy.Put(dispid::Action, int16_t{0});
    // If action 2 never fired, seen stays empty and this comparison fails as well.
    EXPECT_EQ(seen, (std::vector<int>{0, 101}));
}

TEST_F(ControlFixture, HandlerErrorEndsTheParseAndReachesTheCaller) {
    Load("NumberGrammar");
    NumberFeeder feeder(m_control, "12");
    feeder.onAction = [](int16_t) { platform::RaiseError(5, "handler failed"); };
    // The handler's error number 5 passes out of the Action write unchanged.
    EXPECT_EQ(ErrorNumber([&] { m_proxy.Put(dispid::Action, int16_t{0}); }), 5);
    EXPECT_FALSE(m_control->ParseWaiting());
    feeder.onAction = nullptr;
    // The same feeder is reused. OnStart resets its position, so "12" is fed from its start again.
    m_proxy.Put(dispid::Action, int16_t{0}); // the control is usable again
    EXPECT_EQ(feeder.events.back(), "goal");
}

// The kernel's ids of this process's threads (new threads get new ids).
std::set<std::string> ThreadIds() {
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

// Every parse runs on the thread that sets Action: many parses in a row
// (goals, syntax errors, pauses ended by the next parse) keep their events
// exactly and start no thread; destroying the control leaves none behind.
TEST(ControlThreads, ManyParsesInARowStartNoThread) {
    platform::BasicSite site{true};
    // Counted before the control exists, so any thread the control or its parses start would show.
    const int before = ThreadCount();
    auto control = std::make_shared<CMxparserCtrl>();
    control->SetClientSite(&site);
    ASSERT_TRUE(control->TakeImage(ImageBytes("NumberGrammar")));
    // Held in a unique_ptr so the proxy can be released before the control at teardown.
    auto proxy = std::make_unique<DispatchProxy>(control);
    struct Case {
        const char* text;
        int pauseAt;
        Events events;
    };
    const Case cases[] = {
        {"12.5E-3",
         -1,
         {"start", "token", "token", "token", "token", "token", "token", "token", "token", "action 2", "action 1",
          "goal"}},
        {"12E3", -1, {"start", "token", "token", "token", "error"}},
        {"7", -1, {"start", "token", "token", "action 1", "goal"}},
        {"45", 1, {"start", "token", "token"}}, // left waiting; the next parse ends it
    };
    std::set<std::string> threads;
    // 300 rounds cycle through the four cases by round % 4. Every fourth round, "45" is left
    // waiting, and the next round's start ends it.
    for (int round = 0; round < 300; ++round) {
        const Case& c = cases[round % std::size(cases)];
        NumberFeeder feeder(control, c.text);
        feeder.pauseAt = c.pauseAt;
        proxy->Put(dispid::Action, int16_t{0});
        ASSERT_EQ(feeder.events, c.events) << c.text << " in round " << round;
        ASSERT_FALSE(feeder.wrongThread) << c.text << " in round " << round;
        ASSERT_EQ(control->ParseWaiting(), c.pauseAt >= 0) << round;
        // Only after the first round is the count settled and the id set taken. The remaining 299
        // rounds are checked against that set once, after the loop.
        if (round == 0) {
            EXPECT_EQ(ThreadCountSettlingAt(before), before) << "a parse starts no thread";
            threads = ThreadIds();
        }
    }
    EXPECT_EQ(ThreadIds(), threads) << "later parses start no thread";
    {
        // The results of the last finished parse stay readable after it.
        NumberFeeder feeder(control, "12E3");
        proxy->Put(dispid::Action, int16_t{0});
        EXPECT_EQ(proxy->Get<int16_t>(dispid::ErrorCode), 6);
        EXPECT_EQ(proxy->Get<std::string>(dispid::ErrorToken), "E");
    }
    // A resume after a parse that ended is refused, and parses go on after it.
    EXPECT_EQ(ErrorNumber([&] { proxy->Put(dispid::Action, int16_t{1}); }), kErrNoParseToResume);
    {
        NumberFeeder last(control, "7");
        proxy->Put(dispid::Action, int16_t{0});
        EXPECT_EQ(last.events.back(), "goal");
    }

    const auto start = std::chrono::steady_clock::now();
    // Detaches the site, then drops the proxy and the last owner of the control. The elapsed time
    // and the settled thread count check that this teardown neither blocks nor leaves a thread.
    control->SetClientSite(nullptr);
    proxy.reset();
    control.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(ThreadCountSettlingAt(before), before);
}

// A control that never parses starts no thread; one destroyed at any point of
// its life (never run, after a goal or an error, just after its parse
// returned, waiting after a pause, or after a handler failed) ends cleanly
// and leaves no thread behind.
TEST(ControlThreads, DestructionAtEveryPointOfItsLifeLeavesNoThread) {
    platform::BasicSite site{true};
    const auto bytes = ImageBytes("NumberGrammar");
    const int before = ThreadCount();
    {
        // Built on the stack, given a grammar, never parsed. The settled count shows that loading
        // alone starts no thread.
        CMxparserCtrl idle;
        ASSERT_TRUE(idle.TakeImage(bytes));
        EXPECT_EQ(ThreadCountSettlingAt(before), before);
    }
    struct Case {
        const char* what;
        const char* text;
        int pauseAt;
        bool failInAction;
        const char* lastEvent;
    };
    // Last events follow from the feeder. "9" paused at 0 ends with its first "token". "123.4"
    // paused at 3 ends after four requests. A failing hook on "12" ends at "action 1", recorded
    // before the hook raises.
    const Case cases[] = {
        {"after a goal", "12.5", -1, false, "goal"},
        {"after an error", "1E", -1, false, "error"},
        {"waiting at the first token", "9", 0, false, "token"},
        {"waiting in the middle", "123.4", 3, false, "token"},
        {"after a failed handler", "12", -1, true, "action 1"},
    };
    const auto start = std::chrono::steady_clock::now();
    // 50 rounds of 5 cases create and destroy 250 controls. The whole loop must stay under 60
    // seconds.
    for (int round = 0; round < 50; ++round) {
        for (const Case& c : cases) {
            auto control = std::make_shared<CMxparserCtrl>();
            control->SetClientSite(&site);
            ASSERT_TRUE(control->TakeImage(bytes));
            {
                NumberFeeder feeder(control, c.text);
                feeder.pauseAt = c.pauseAt;
                if (c.failInAction) feeder.onAction = [](int16_t) { platform::RaiseError(5, "handler failed"); };
                // A pause returns normally (error 0). Only the failing hook's 5 passes out of the
                // Action write.
                const int error = ErrorNumber([&] { DispatchProxy(control).Put(dispid::Action, int16_t{0}); });
                ASSERT_EQ(error, c.failInAction ? 5 : 0) << c.what;
                ASSERT_FALSE(feeder.events.empty()) << c.what;
                ASSERT_EQ(feeder.events.back(), c.lastEvent) << c.what;
                ASSERT_EQ(control->ParseWaiting(), c.pauseAt >= 0) << c.what;
            }
            control->SetClientSite(nullptr);
            control.reset();
            // Checked after every single destruction, so the case and round of a lingering thread
            // are named.
            ASSERT_EQ(ThreadCountSettlingAt(before), before) << c.what << " in round " << round;
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// After an aborted parse (a handler failed, or a waiting parse was ended by
// a new one or by loading another grammar) the next parse of the control
// runs from its start with its events exactly as on a fresh control, and
// with the grammar now held.
TEST_F(ControlFixture, AParseAfterAnAbortedOneRunsAsOnAFreshControl) {
    Load("NumberGrammar");
    // A clean "3.25" parse: four characters plus the end give five token events, then the
    // fraction's action 2, action 1 and the goal.
    const Events full{"start", "token", "token", "token", "token", "token", "action 2", "action 1", "goal"};
    struct Abort {
        const char* what;
        std::function<void()> abort;
    };
    const Abort aborts[] = {
        {"a failed OnAction handler",
         [this] {
             NumberFeeder feeder(m_control, "12");
             feeder.onAction = [](int16_t) { platform::RaiseError(5, "handler failed"); };
             EXPECT_EQ(ErrorNumber([&] { m_proxy.Put(dispid::Action, int16_t{0}); }), 5);
         }},
        {"a failed GetNextToken handler",
         [this] {
             platform::EventSinkMap sinks;
             // A bare handler with no feeder raises 7 at the first token request, so the parse is
             // aborted before any token is handed over.
             sinks.On(dispid::GetNextToken, [](std::span<Variant>) { platform::RaiseError(7, "no token"); });
             platform::ScopedConnection connection(*m_control->Events(), sinks.AsHandler());
             EXPECT_EQ(ErrorNumber([&] { m_proxy.Put(dispid::Action, int16_t{0}); }), 7);
         }},
        {"a waiting parse ended by the next",
         [this] {
             NumberFeeder feeder(m_control, "3.25");
             feeder.pauseAt = 2;
             // Left waiting on purpose. The first of the three parses below is what ends it.
             m_proxy.Put(dispid::Action, int16_t{0});
             EXPECT_TRUE(m_control->ParseWaiting());
         }},
        {"a waiting parse ended by loading the grammar again",
         [this] {
             NumberFeeder feeder(m_control, "3.25");
             feeder.pauseAt = 3;
             m_proxy.Put(dispid::Action, int16_t{0});
             EXPECT_TRUE(m_control->ParseWaiting());
             // Loading the grammar again ends the waiting parse at once, even before another
             // start.
             Load("NumberGrammar");
             EXPECT_FALSE(m_control->ParseWaiting());
         }},
    };
    for (const Abort& a : aborts) {
        a.abort();
        // Three parses in a row after each abort, so leftover state that shows only on a second or
        // later parse is also caught.
        for (int i = 0; i < 3; ++i) {
            NumberFeeder feeder(m_control, "3.25");
            m_proxy.Put(dispid::Action, int16_t{0});
            EXPECT_EQ(feeder.events, full) << "after " << a.what;
            EXPECT_FALSE(feeder.wrongThread) << a.what;
            EXPECT_FALSE(m_control->ParseWaiting()) << a.what;
        }
        // The successful parses reset ErrorCode to 0, so no error from the aborted parse remains
        // visible.
        EXPECT_EQ(m_proxy.Get<int16_t>(dispid::ErrorCode), 0) << a.what;
    }
}

// A handler that loads a grammar into its own control ends the parse under
// the pump: Action returns (no hang), no later event of that parse fires
// (not even one handed over in the same batch), nothing is left waiting,
// and the next parse runs its full course; at every kind of event.
TEST_F(ControlFixture, AHandlerThatReloadsTheGrammarEndsTheParse) {
    Load("NumberGrammar");
    const Events full{"start", "token", "token", "token", "token", "token", "action 2", "action 1", "goal"};
    // Each kind with the event the feeder records for it.
    const std::pair<platform::DispId, const char*> kinds[] = {{dispid::OnStart, "start"},
                                                              {dispid::GetNextToken, "token"},
                                                              {dispid::OnAction, "action 2"},
                                                              {dispid::OnGoal, "goal"}};
    for (const auto& [kind, lastEvent] : kinds) {
        // Makes the extra handler act once, at the first event of its kind. Later events of the
        // same kind would pass untouched.
        bool reloaded = false;
        {
            NumberFeeder feeder(m_control, "3.25");
            platform::EventSinkMap sinks;
            sinks.On(kind, [&](std::span<Variant> args) {
                if (reloaded) return;
                reloaded = true;
                // The grammar is loaded into the very control whose event is running. This must
                // end the parse without leaving it waiting.
                ASSERT_TRUE(m_control->TakeImage(ImageBytes("NumberGrammar")));
                if (kind == dispid::GetNextToken) args[0].Store(Variant(true)); // asks to pause as well
            });
            platform::ScopedConnection connection(*m_control->Events(), sinks.AsHandler());
            const auto start = std::chrono::steady_clock::now();
            m_proxy.Put(dispid::Action, int16_t{0});
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << kind;
            EXPECT_TRUE(reloaded) << kind;
            // The last recorded event is the one whose handler reloaded, so no later event of the
            // ended parse reached the feeder.
            EXPECT_EQ(feeder.events.back(), lastEvent) << kind;
            EXPECT_FALSE(m_control->ParseWaiting()) << kind;
            // After the reload, nothing is left to resume, even when the handler also asked to
            // pause.
            EXPECT_EQ(ErrorNumber([&] { m_proxy.Put(dispid::Action, int16_t{1}); }), kErrNoParseToResume) << kind;
        }
        for (int i = 0; i < 3; ++i) {
            NumberFeeder feeder(m_control, "3.25");
            m_proxy.Put(dispid::Action, int16_t{0});
            EXPECT_EQ(feeder.events, full) << "after a reload in event " << kind;
        }
    }
}

TEST_F(ControlFixture, DesignTimeGrammarLoadAndRelease) {
    testsupport::TempHome home;
    const auto good = home.root() / "n.grm";
    const auto bad = home.root() / "bad.grm";
    const auto bytes = ImageBytes("CalculatorGrammar");
    // The good file is the whole compiled calculator grammar. The bad one is its first 500 bytes
    // only.
    ASSERT_TRUE(testsupport::WriteFile(good, std::string(bytes.begin(), bytes.end())));
    ASSERT_TRUE(testsupport::WriteFile(bad, std::string(bytes.begin(), bytes.begin() + 500)));
    m_site.SetUserMode(false);
    std::filesystem::path next = good;
    std::string filter, title;
    // The chooser records the filter and title it was given and returns the path in next. An empty
    // next stands for a cancel and returns no path.
    m_control->SetFileChooser([&](const std::string& f, const std::string& t) -> std::optional<std::filesystem::path> {
        filter = f;
        title = t;
        if (next.empty()) return std::nullopt;
        return next;
    });
    // Grammar 1 at design time opens the chooser and loads the chosen file. 68 productions below
    // identify the calculator grammar.
    m_proxy.Put(dispid::Grammar, int16_t{1});
    EXPECT_EQ(filter, "Grammar Files (*.GRM)|*.grm|");
    EXPECT_EQ(title, "Open LL(1) Grammar File");
    EXPECT_EQ(m_proxy.Get<int16_t>(dispid::Grammar), 1);
    EXPECT_EQ(m_proxy.Get<int16_t>(dispid::ProductionCount), 68);
    // The load is reported to the site: it is marked modified, and Grammar is the last property
    // announced as changed.
    EXPECT_GT(m_site.ModifiedCount(), 0);
    EXPECT_EQ(m_site.ChangedProperties().back(), dispid::Grammar);
    // A damaged file and a cancel keep the grammar held.
    for (const std::filesystem::path& choice : {bad, std::filesystem::path()}) {
        next = choice;
        m_proxy.Put(dispid::Grammar, int16_t{1});
        EXPECT_EQ(m_proxy.Get<int16_t>(dispid::ProductionCount), 68) << choice;
    }
    // Grammar 0 releases the grammar; the counts drop to 0.
    m_proxy.Put(dispid::Grammar, int16_t{0});
    EXPECT_EQ(m_proxy.Get<int16_t>(dispid::Grammar), 0);
    EXPECT_EQ(m_proxy.Get<int16_t>(dispid::ProductionCount), 0);
}

TEST_F(ControlFixture, SavedBlockCarriesTheImageExactly) {
    Load("NumberGrammar");
    m_proxy.Put(dispid::ErrBase, int16_t{1234});
    platform::MemoryStream block;
    ASSERT_TRUE(m_control->SaveStateBlock(block));
    const auto& b = block.Bytes();
    ASSERT_EQ(b.size(), 997u + kSavedBlockOverhead);
    // The header is the first 42 bytes: four u32 (16), a u8 (17), two i16 (21), a u8 (22), a
    // 16-byte GUID (38) and the u32 image length (42).
    platform::MemoryStream head(std::vector<uint8_t>(b.begin(), b.begin() + 42));
    uint32_t version = 0, width = 0, height = 0, mask = 0, length = 0;
    uint8_t enabled = 0, marker = 9;
    int16_t ctlVersion = 0, errBase = 0;
    platform::Guid id;
    ASSERT_TRUE(head.ReadU32(version) && head.ReadU32(width) && head.ReadU32(height) && head.ReadU32(mask) &&
                head.ReadU8(enabled) && head.ReadI16(ctlVersion) && head.ReadI16(errBase) && head.ReadU8(marker) &&
                head.ReadGuid(id) && head.ReadU32(length));
    EXPECT_EQ(version, 0x00010000u);
    EXPECT_EQ(width, 741u);
    EXPECT_EQ(height, 741u);
    EXPECT_EQ(mask, 0x40u);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(ctlVersion, 100);
    // The ErrBase written before saving is carried in the header.
    EXPECT_EQ(errBase, 1234);
    EXPECT_EQ(marker, 0);
    EXPECT_EQ(id, kPersistGrammarClassId);
    EXPECT_EQ(length, 997u);
    // After the 42-byte header, the block holds the grammar image byte for byte.
    EXPECT_TRUE(std::equal(b.begin() + 42, b.end(), ImageBytes("NumberGrammar").begin()));

    CMxparserCtrl loaded;
    platform::MemoryStream in(b);
    ASSERT_TRUE(loaded.LoadStateBlock(in));
    ASSERT_TRUE(loaded.HasUsableGrammar());
    EXPECT_EQ(loaded.Image()->Bytes(), ImageBytes("NumberGrammar"));
    // Wraps the stack object in a shared_ptr with a no-op deleter, so the proxy can use it without
    // ever deleting it.
    EXPECT_EQ(DispatchProxy(std::shared_ptr<CMxparserCtrl>(&loaded, [](auto*) {})).Get<int16_t>(dispid::ErrBase), 1234);
}

TEST_F(ControlFixture, DamagedSavedBlocksLeaveNoUsableGrammar) {
    Load("NumberGrammar");
    platform::MemoryStream block;
    ASSERT_TRUE(m_control->SaveStateBlock(block));
    const std::vector<uint8_t> good = block.Bytes();
    {
        // The length names more than the stream holds: refused.
        std::vector<uint8_t> b = good;
        // Bytes 38 to 41 are the length field by the header layout. These values make it far
        // larger than the 997 image bytes that follow.
        b[38] = 0xFF;
        b[39] = 0xFF;
        b[40] = 0xFF;
        b[41] = 0x7F;
        CMxparserCtrl c;
        platform::MemoryStream in(b);
        EXPECT_FALSE(c.LoadStateBlock(in));
        EXPECT_FALSE(c.HasUsableGrammar());
    }
    {
        // A whole stream whose image is damaged: held but unusable (1000).
        std::vector<uint8_t> b = good;
        b[42 + 2] = 0; // T = 0
        auto c = std::make_shared<CMxparserCtrl>();
        platform::MemoryStream in(b);
        // The stream is whole, so the load succeeds and the image is kept, but the image fails the
        // usability checks.
        EXPECT_TRUE(c->LoadStateBlock(in));
        EXPECT_FALSE(c->HasUsableGrammar());
        EXPECT_EQ(ErrorNumber([&] { DispatchProxy(c).Put(dispid::Action, int16_t{0}); }), 1000);
    }
    {
        // An image whose production 2 is "Number = Number" (its bytes 765 and
        // 766): held but unusable, so no parse can go round for ever.
        std::vector<uint8_t> b = good;
        b[42 + 765] = 2;
        b[42 + 766] = 0;
        auto c = std::make_shared<CMxparserCtrl>();
        platform::MemoryStream in(b);
        EXPECT_TRUE(c->LoadStateBlock(in));
        EXPECT_FALSE(c->HasUsableGrammar());
        EXPECT_EQ(ErrorNumber([&] { DispatchProxy(c).Put(dispid::Action, int16_t{0}); }), 1000);
        std::string why;
        // Loading that image directly is refused, with a reason written into why.
        EXPECT_FALSE(c->TakeImage(std::vector<uint8_t>(b.begin() + 42, b.end()), &why));
        EXPECT_NE(why.find("without a token"), std::string::npos) << why;
    }
    {
        // Twenty bytes end inside the header's first fields, before the length is reached.
        std::vector<uint8_t> b(good.begin(), good.begin() + 20); // cut in the header
        CMxparserCtrl c;
        platform::MemoryStream in(b);
        EXPECT_FALSE(c.LoadStateBlock(in));
    }
}

TEST(PersistGrammar, StreamFormAndBounds) {
    const auto image = ImageBytes("DataFileGrammar");
    CPersistGrammar save;
    // The persistence object is handed an image, then saved as a 4-byte size followed by the
    // image, hence image.size() + 4 bytes.
    save.SetGrammar(image);
    platform::MemoryStream stream;
    ASSERT_EQ(save.Save(stream, true), platform::kS_OK);
    EXPECT_EQ(stream.Bytes().size(), image.size() + 4);
    CPersistGrammar load;
    ASSERT_EQ(load.Load(stream), platform::kS_OK);
    std::vector<uint8_t> back;
    int32_t size = 0;
    load.GetGrammar(&back, &size);
    EXPECT_EQ(back, image);
    EXPECT_EQ(size, static_cast<int32_t>(image.size()));
    std::vector<uint8_t> viaNullSize;
    // A null size pointer is accepted; the image is still returned.
    EXPECT_EQ(load.GetGrammar(&viaNullSize, nullptr), platform::kS_OK);
    EXPECT_EQ(viaNullSize, image);
    EXPECT_EQ(load.GetClassId(), kPersistGrammarClassId);

    // Size 0: no image.
    platform::MemoryStream zero(std::vector<uint8_t>{0, 0, 0, 0});
    CPersistGrammar empty;
    ASSERT_EQ(empty.Load(zero), platform::kS_OK);
    empty.GetGrammar(&back, &size);
    EXPECT_TRUE(back.empty());
    EXPECT_EQ(size, 0);
    // Lengths the stream cannot back are refused before anything is allocated.
    for (uint32_t claimed : {5u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        platform::MemoryStream s;
        s.WriteU32(claimed);
        s.WriteU32(0);
        CPersistGrammar p;
        EXPECT_TRUE(platform::Failed(p.Load(s))) << claimed;
    }
    // Two bytes cannot even hold the 4-byte length, so the load fails.
    platform::MemoryStream shortLength(std::vector<uint8_t>{1, 0});
    EXPECT_TRUE(platform::Failed(CPersistGrammar().Load(shortLength)));
}

TEST_F(ControlFixture, PropertyBagRoundTrip) {
    Load("CalculatorGrammar");
    platform::PropertyBag bag;
    // Saving with a grammar writes a "PersistGrammar" object into the bag. Loading from the bag
    // gives a second control the same image bytes.
    platform::SaveProperties(*m_control, bag);
    ASSERT_NE(bag.ReadObject("PersistGrammar"), nullptr);
    CMxparserCtrl loaded;
    platform::LoadProperties(loaded, bag);
    ASSERT_TRUE(loaded.HasUsableGrammar());
    EXPECT_EQ(loaded.Image()->Bytes(), ImageBytes("CalculatorGrammar"));
    // Without a grammar nothing is written for it.
    CMxparserCtrl none;
    platform::PropertyBag emptyBag;
    // With no grammar, no "PersistGrammar" entry is written at all.
    platform::SaveProperties(none, emptyBag);
    EXPECT_EQ(emptyBag.ReadObject("PersistGrammar"), nullptr);
}

// Declared with C linkage so the test calls the module's registration entry points directly.
extern "C" platform::HResult DllRegisterServer();
extern "C" platform::HResult DllUnregisterServer();

TEST(MxparserModule, RegistersCreatesAndUnregisters) {
    // Registration writes into the temporary home, so the check starts from no classes and can
    // expect exactly two registered afterwards.
    testsupport::TempHome home;
    ASSERT_EQ(DllRegisterServer(), platform::kS_OK);
    // A second registration also succeeds and still leaves two classes.
    ASSERT_EQ(DllRegisterServer(), platform::kS_OK); // idempotent
    EXPECT_EQ(platform::RegisteredClasses().size(), 2u);
    EXPECT_EQ(platform::ClassIdFromProgId("Marvex.Parser.1"), kMxparserClassId);
    EXPECT_EQ(platform::ClassIdFromProgId("Marvex.Parser.PersistGrammar"), kPersistGrammarClassId);
    const auto library = platform::FindTypeLibrary(kMxparserLibraryId);
    ASSERT_TRUE(library.has_value());
    EXPECT_EQ(library->name, "Marvex Parser ActiveX Control");

    std::string error;
    // A control created through its registered name answers dispatch by property name. A fresh one
    // reports version 100 and no grammar.
    auto control = platform::CreateDispatchObject("Marvex.Parser.1", nullptr, &error);
    ASSERT_NE(control, nullptr) << error;
    DispatchProxy proxy(control);
    EXPECT_EQ(proxy.Get<int16_t>("CtlVersion"), 100);
    EXPECT_EQ(proxy.Get<int16_t>("NonterminalCount"), 0);
    auto persist = platform::CreateObject(kPersistGrammarClassId.ToString(), nullptr, &error);
    ASSERT_NE(persist, nullptr) << error;
    EXPECT_NE(platform::QueryInterface<platform::PersistStream>(persist), nullptr);

    // Unregistering removes the name, both classes and the type library.
    ASSERT_EQ(DllUnregisterServer(), platform::kS_OK);
    EXPECT_FALSE(platform::ClassIdFromProgId("Marvex.Parser.1").has_value());
    EXPECT_TRUE(platform::RegisteredClasses().empty());
    EXPECT_FALSE(platform::FindTypeLibrary(kMxparserLibraryId).has_value());
}

} // namespace
} // namespace zembra::parserctl
