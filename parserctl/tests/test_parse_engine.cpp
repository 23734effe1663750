// The parse engine: actions, goal and errors over token sequences, right
// recursion, stack overflow, the any-symbol, look-back and recovery.
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "test_support.h"

namespace zembra::parserctl {
namespace {

using testing::BuiltImage;
using testing::Compile;
using testing::ScriptHost;
using testing::ScriptToken;
using Events = std::vector<std::string>;

std::string SourceText(const std::string& name) {
    return testsupport::ReadFile(testsupport::SourceDir() / "grammars" / (name + ".ll1"));
}

struct NumberCase {
    const char* text;
    Events events; // after "start"
};

TEST(ParseEngineNumber, ActionsGoalsAndErrorsOfNumbers) {
    auto image = BuiltImage("NumberGrammar");
    ASSERT_NE(image, nullptr);
    const NumberCase cases[] = {
        {"12.5E-3", {"action 2", "action 1", "goal"}},
        {"12", {"action 1", "goal"}},
        {"", {"action 1", "goal"}},  // the end at once is a complete number
        {"+", {"action 1", "goal"}}, // a sign without digits too
        {"-.", {"action 2", "action 1", "goal"}},
        {"0.5E+12", {"action 2", "action 1", "goal"}},
        {"7.", {"action 2", "action 1", "goal"}},
        {"12E3", {"error 6"}}, // exponent right after the integer digits
        {"1.5E", {"error 6"}}, // an exponent needs a digit
        {"1.5E-", {"error 6"}},
        {"++1", {"error 6"}},
        {"1.2.3", {"error 6"}},
        {"1x", {"error 6"}},
    };
    for (const NumberCase& c : cases) {
        ParseEngine engine(*image);
        ScriptHost host(engine, ScriptHost::Characters(c.text));
        const auto outcome = engine.Parse(host);
        Events expected{"start"};
        expected.insert(expected.end(), c.events.begin(), c.events.end());
        EXPECT_EQ(host.events, expected) << c.text;
        EXPECT_EQ(outcome == ParseEngine::Outcome::Goal, c.events.back() == "goal") << c.text;
    }
}

TEST(ParseEngineNumber, ErrorReportNamesTokenPlaceAndNode) {
    auto image = BuiltImage("NumberGrammar");
    ASSERT_NE(image, nullptr);
    {
        ParseEngine engine(*image);
        ScriptHost host(engine, ScriptHost::Characters("12E3"));
        EXPECT_EQ(engine.Parse(host), ParseEngine::Outcome::Error);
        EXPECT_EQ(engine.ErrorCode(), kStatusNoMatch);
        EXPECT_STREQ(StatusText(engine.ErrorCode()), "Error matching productions");
        EXPECT_EQ(engine.ErrorToken(), "E");
        EXPECT_EQ(engine.ErrorChar(), 3); // the third token
        EXPECT_EQ(engine.ErrorNode(), "LLtoken1");
        EXPECT_EQ(image->LhsText(engine.ErrorProduction()), "unsigned");
    }
    {
        ParseEngine engine(*image);
        ScriptHost host(engine, ScriptHost::Characters("1.5E"));
        EXPECT_EQ(engine.Parse(host), ParseEngine::Outcome::Error);
        EXPECT_EQ(engine.ErrorToken(), "end-of-source");
        EXPECT_EQ(engine.ErrorNode(), "exponent"); // no alternative of exponent takes the end
        EXPECT_EQ(image->LhsText(engine.ErrorProduction()), "LLtoken3");
    }
}

TEST(ParseEngineNumber, RightRecursionKeepsTheStackSmall) {
    // The number grammar with a stack of 20 items parses any number of
    // digits, using no more of it for 5000 digits than for 2.
    std::string source = SourceText("NumberGrammar");
    const auto at = source.find("maxstack 200");
    ASSERT_NE(at, std::string::npos);
    source.replace(at, 12, "maxstack 20");
    auto image = Compile(source);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->MaxStack(), 20);
    int used[2] = {0, 0};
    for (int n : {0, 1}) {
        const std::string digits(n ? 5000 : 2, '7');
        ParseEngine engine(*image);
        ScriptHost host(engine, ScriptHost::Characters(digits + "." + digits + "E-" + digits));
        EXPECT_EQ(engine.Parse(host), ParseEngine::Outcome::Goal);
        EXPECT_EQ(host.events, (Events{"start", "action 2", "action 1", "goal"}));
        used[n] = engine.HighWater();
    }
    EXPECT_EQ(used[0], used[1]);
    EXPECT_LE(used[1], 20);
}

// An image that passed only the layout check and re-enters Number without
// a token ("Number = Number", the two bytes at 765): the parse must end with
// an error, never spin. Run on a thread so a hang fails instead of stalling
// the suite (the thread and its data are then left behind on purpose).
TEST(ParseEngine, AGrammarGoingRoundWithoutATokenEndsInAnError) {
    std::vector<uint8_t> bytes = testing::ImageBytes("NumberGrammar");
    ASSERT_GT(bytes.size(), 767u);
    WriteI16(bytes, 765, 2);
    std::string why;
    std::shared_ptr<GrammarImage> image = GrammarImage::FromBytes(bytes, &why, ImageCheck::LayoutOnly);
    ASSERT_NE(image, nullptr) << why;
    struct Case {
        const char* text;
        ParseEngine::Outcome outcome;
        Events events;
    };
    const Case cases[] = {
        {"+1", ParseEngine::Outcome::Error, {"start", "error 6"}},         // the sign selects Number = Number
        {"12", ParseEngine::Outcome::Goal, {"start", "action 1", "goal"}}, // digits take the sound alternative
    };
    for (const Case& c : cases) {
        struct Run {
            std::shared_ptr<GrammarImage> image;
            ParseEngine engine;
            ScriptHost host;
            ParseEngine::Outcome outcome{};
            explicit Run(std::shared_ptr<GrammarImage> g, const char* text)
                : image(std::move(g)), engine(*image), host(engine, ScriptHost::Characters(text)) {}
        };
        auto run = std::make_shared<Run>(image, c.text);
        std::promise<void> done;
        auto finished = done.get_future();
        std::thread([run, &done] {
            run->outcome = run->engine.Parse(run->host);
            done.set_value();
        }).detach();
        if (finished.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << c.text << ": the parse did not end";
            std::quick_exit(1); // the spinning thread cannot be stopped
        }
        EXPECT_EQ(run->outcome, c.outcome) << c.text;
        EXPECT_EQ(run->host.events, c.events) << c.text;
    }
}

TEST(ParseEngine, StackOverflowBeforeTheProductionRuns) {
    auto image = Compile(R"(literals "a" "b" "c"; groups "@" "any"; end "@"; any "any"; goal G; maxstack 3;
        G = {1} "a" "b" "c" ;)");
    ASSERT_NE(image, nullptr);
    ParseEngine engine(*image);
    ScriptHost host(engine, {{"a", "a"}, {"b", "b"}, {"c", "c"}});
    EXPECT_EQ(engine.Parse(host), ParseEngine::Outcome::Error);
    EXPECT_EQ(host.events, (Events{"start", "error 7"}));
    EXPECT_STREQ(StatusText(engine.ErrorCode()), "Parse stack overflow. Increase MaxStack.");
    EXPECT_EQ(host.m_requests, 1);
    // The same engine parses again (the grammar stays loaded).
    ScriptHost again(engine, {{"a", "a"}});
    EXPECT_EQ(engine.Parse(again), ParseEngine::Outcome::Error);
    EXPECT_EQ(engine.ErrorCode(), kStatusStackOverflow);
}

TEST(ParseEngine, InputLeftAfterTheGoal) {
    auto image = Compile(R"(literals "a" "b"; groups "@" "any"; end "@"; any "any"; goal G; G = "a" {1} ;)");
    ASSERT_NE(image, nullptr);
    ParseEngine engine(*image);
    ScriptHost host(engine, {{"a", "first"}, {"b", "extra"}, {"b", "more"}});
    EXPECT_EQ(engine.Parse(host), ParseEngine::Outcome::Error);
    EXPECT_EQ(host.events, (Events{"start", "action 1", "error 6"}));
    EXPECT_EQ(engine.ErrorToken(), "extra");
}

TEST(ParseEngine, RightRecursiveGoalDoesNotEndEarly) {
    auto image = Compile(R"(literals "x"; groups "@" "any"; end "@"; any "any"; goal L;
        L = ε | "x" {1} L ;)");
    ASSERT_NE(image, nullptr);
    ParseEngine engine(*image);
    ScriptHost host(engine, {{"x", "x"}, {"x", "x"}, {"x", "x"}});
    EXPECT_EQ(engine.Parse(host), ParseEngine::Outcome::Goal);
    EXPECT_EQ(host.events, (Events{"start", "action 1", "action 1", "action 1", "goal"}));
}

TEST(ParseEngine, ParseTreeAttributeLooksBackFromTheAction) {
    auto image = Compile(R"(literals "CHN"; groups "@" "any" "integer"; end "@"; any "any"; goal G;
        G = "CHN" integer {1} Tail ;
        Tail = integer {2} ;)");
    ASSERT_NE(image, nullptr);
    ParseEngine engine(*image);
    ScriptHost host(engine, {{"CHN", "CHN", 5}, {"integer", "2", 7}, {"integer", "9", 11}});
    std::vector<std::string> seen;
    host.m_onAction = [&](int16_t action) {
        int16_t a = 0;
        std::string line = std::to_string(action) + ":";
        for (int k = 0; k <= 4; ++k) line += engine.ParseTreeAttribute(k, &a) ? " " + std::to_string(a) : " -";
        seen.push_back(line);
    };
    EXPECT_EQ(engine.Parse(host), ParseEngine::Outcome::Goal);
    // Action 1 is item 4 (root 1, "CHN" 2, integer 3, Tail 5); action 2 is
    // item 7, after Tail's integer (6): looking back passes Tail and action 1.
    EXPECT_EQ(seen, (std::vector<std::string>{"1: - 7 5 0 -", "2: - 11 0 0 7"}));
}

class SelectionSets : public ::testing::Test {
protected:
    void SetUp() override {
        m_bytes = testing::CompileBytes(R"(literals "a" "b" "x"; groups "@" "any"; end "@"; any "any"; goal G;
            G = "x" A ;
            A = "a" {1} | "b" {2} ;)");
        auto image = GrammarImage::FromBytes(m_bytes);
        ASSERT_NE(image, nullptr);
        m_any = image->AnySymbol();
        m_set2 = static_cast<std::size_t>(image->Production(2).setOffset);
        m_set3 = static_cast<std::size_t>(image->Production(3).setOffset);
    }
    // Parses "x" and then the tokens given, which meet A's alternatives.
    Events Run(std::vector<ScriptToken> tokens, std::string* node = nullptr) {
        tokens.insert(tokens.begin(), ScriptToken{"x", "x"});
        m_image = GrammarImage::FromBytes(m_bytes);
        EXPECT_NE(m_image, nullptr);
        ParseEngine engine(*m_image);
        ScriptHost host(engine, tokens);
        engine.Parse(host);
        if (node) *node = std::string(engine.ErrorNode());
        return host.events;
    }
    std::vector<uint8_t> m_bytes;
    std::unique_ptr<GrammarImage> m_image;
    int m_any = 0;
    std::size_t m_set2 = 0, m_set3 = 0;
};

TEST_F(SelectionSets, EmptySetSelectsNothingAndAnySelectsEverything) {
    EXPECT_EQ(Run({{"a", "a"}}), (Events{"start", "action 1", "goal"}));
    WriteU32(m_bytes, m_set2, 0); // A = "a" selects no token now
    std::string node;
    EXPECT_EQ(Run({{"a", "a"}}, &node), (Events{"start", "error 6"}));
    EXPECT_EQ(node, "A");
    // A = "b" holding the any-symbol is chosen for "a" and for the end alike,
    // and then fails on its terminal.
    WriteU32(m_bytes, m_set3, 1);
    WriteU32(m_bytes, m_set3 + 4, 1u << m_any);
    EXPECT_EQ(Run({{"a", "a"}}, &node), (Events{"start", "error 6"}));
    EXPECT_EQ(node, "b");
    EXPECT_EQ(Run({}, &node), (Events{"start", "error 6"}));
    EXPECT_EQ(node, "b");
    EXPECT_EQ(Run({{"b", "b"}}), (Events{"start", "action 2", "goal"}));
}

TEST_F(SelectionSets, UnknownAndNegativeTokensAreNoMembers) {
    for (const char* name : {"nope", "any"}) {
        // "nope" is sent as -1; "any" as the any-group itself, which is a
        // member of no set here.
        std::string node;
        EXPECT_EQ(Run({{name, name}}, &node), (Events{"start", "error 6"})) << name;
        EXPECT_EQ(node, "A");
    }
}

// A grammar G = "a" B "c" {1} ; B = "b" with a recovery list on item B:
// resume at position 3 (the "c") on the token "c".
class Recovery : public ::testing::Test {
protected:
    void SetUp() override {
        m_image = testing::RecoveryImage();
        ASSERT_NE(m_image, nullptr);
    }
    std::unique_ptr<GrammarImage> m_image;
};

TEST_F(Recovery, SkipsToTheResumePointAndGoesOn) {
    ParseEngine engine(*m_image);
    ScriptHost host(engine, {{"a", "a"}, {"z", "z1"}, {"z", "z2"}, {"c", "c"}});
    EXPECT_EQ(engine.Parse(host), ParseEngine::Outcome::Goal);
    EXPECT_EQ(host.events, (Events{"start", "error 6 going on", "error 5 going on", "action 1", "goal"}));
    EXPECT_EQ(engine.ErrorCode(), kStatusSynchronizing); // kept until the next parse
}

TEST_F(Recovery, EndOfSourceStopsTheSearch) {
    ParseEngine engine(*m_image);
    ScriptHost host(engine, {{"a", "a"}, {"z", "z"}, {"z", "z"}});
    host.m_requestLimit = 1000; // a search that looped would be cut here
    EXPECT_EQ(engine.Parse(host), ParseEngine::Outcome::Error);
    EXPECT_EQ(host.events, (Events{"start", "error 6 going on", "error 5"}));
    EXPECT_EQ(engine.ErrorToken(), "end-of-source");
    EXPECT_LT(host.m_requests, 10);
}

TEST(ParseEngine, AHostThatAbandonsEndsTheParseAtOnce) {
    auto image = BuiltImage("NumberGrammar");
    ASSERT_NE(image, nullptr);
    ParseEngine engine(*image);
    ScriptHost host(engine, ScriptHost::Characters("123456"));
    host.m_requestLimit = 3;
    EXPECT_EQ(engine.Parse(host), ParseEngine::Outcome::Abandoned);
    EXPECT_EQ(host.events, (Events{"start"}));
    EXPECT_EQ(host.m_requests, 4);
}

TEST(ParseEngineData, AHeaderOfSectionsReachesItsGoal) {
    auto image = BuiltImage("DataFileGrammar");
    ASSERT_NE(image, nullptr);
    const std::vector<ScriptToken> tokens = {{"START", "START"},   {"GLOBAL", "GLOBAL"},
                                             {"DATE", "DATE"},     {":", ":"},
                                             {"integer", "12", 1}, {"/", "/"},
                                             {"integer", "14", 2}, {"/", "/"},
                                             {"integer", "26", 3}, {"INSTRUMENT", "INSTRUMENT"},
                                             {"ident", "Bench"},   {"END", "END"},
                                             {"START", "START"},   {"DATA", "DATA"},
                                             {"END", "END"}};
    ParseEngine engine(*image);
    ScriptHost host(engine, tokens);
    EXPECT_EQ(engine.Parse(host), ParseEngine::Outcome::Goal);
    EXPECT_EQ(host.events, (Events{"start", "action 2", "action 4", "action 4", "action 4", "action 7", "action 15",
                                   "action 16", "action 3", "action 35", "action 36", "action 1", "goal"}));
}

// A host that pauses at some token requests (period 1: at every one) and
// gives the token only before the resume, as a container that pauses in
// GetNextToken does; it also records what the actions look back at.
class PausingHost : public ScriptHost {
public:
    PausingHost(ParseEngine& engine, std::vector<ScriptToken> tokens, int period)
        : ScriptHost(engine, std::move(tokens)), m_engine(engine), m_period(period) {}
    bool NextToken() override {
        if (++m_asked % m_period == 0) {
            m_engine.Pause();
            ++pauses;
            return true; // the token comes before the resume
        }
        return ScriptHost::NextToken();
    }
    // The parse to its end, resuming after every pause with the next token.
    ParseEngine::Outcome Run() {
        auto outcome = m_engine.Parse(*this);
        while (outcome == ParseEngine::Outcome::Paused) {
            EXPECT_TRUE(m_engine.IsPaused());
            ScriptHost::NextToken();
            outcome = m_engine.Resume(*this);
        }
        EXPECT_FALSE(m_engine.IsPaused());
        return outcome;
    }
    int pauses = 0;

private:
    ParseEngine& m_engine;
    int m_period;
    int m_asked = 0;
};

// What one parse tells its host, and what the engine reports after it.
struct Heard {
    ParseEngine::Outcome outcome{};
    Events events;
    std::vector<std::string> lookBack; // per action: ParseTreeAttribute 1..3
    int errorCode = 0, errorChar = 0, errorProduction = 0;
    std::string errorToken, errorNode;
    bool operator==(const Heard&) const = default;
};

Heard Hear(const GrammarImage& image, const std::vector<ScriptToken>& tokens, int period, int* pauses = nullptr) {
    ParseEngine engine(image);
    Heard heard;
    auto lookBack = [&](int16_t action) {
        std::string line = std::to_string(action) + ":";
        int16_t a = 0;
        for (int k = 1; k <= 3; ++k) line += engine.ParseTreeAttribute(k, &a) ? " " + std::to_string(a) : " -";
        heard.lookBack.push_back(line);
    };
    if (period == 0) {
        ScriptHost host(engine, tokens);
        host.m_onAction = lookBack;
        heard.outcome = engine.Parse(host);
        heard.events = host.events;
    } else {
        PausingHost host(engine, tokens, period);
        host.m_onAction = lookBack;
        heard.outcome = host.Run();
        heard.events = host.events;
        if (pauses) *pauses = host.pauses;
    }
    heard.errorCode = engine.ErrorCode();
    heard.errorChar = engine.ErrorChar();
    heard.errorProduction = engine.ErrorProduction();
    heard.errorToken = engine.ErrorToken();
    heard.errorNode = std::string(engine.ErrorNode());
    return heard;
}

std::vector<ScriptToken> Attributed(std::vector<ScriptToken> tokens) {
    for (std::size_t i = 0; i < tokens.size(); ++i) tokens[i].attribute = static_cast<int16_t>(100 + i);
    return tokens;
}

// A parse paused at any token request and resumed with that token tells
// its host exactly what the same parse tells without pauses: the same
// callbacks in the same order, the same look-back from each action, the
// same outcome and error report; goals, errors and a recovery alike.
TEST_F(Recovery, APausedParseGoesOnAsAnUnpausedOne) {
    auto number = BuiltImage("NumberGrammar");
    auto calculator = BuiltImage("CalculatorGrammar");
    ASSERT_NE(number, nullptr);
    ASSERT_NE(calculator, nullptr);
    struct Case {
        const char* what;
        const GrammarImage* image;
        std::vector<ScriptToken> tokens;
    };
    std::vector<ScriptToken> sum;
    for (const char* name : {"(", "integer", "+", "integer", ")", "*", "integer", "="}) sum.push_back({name, name});
    const Case cases[] = {
        {"a number", number.get(), ScriptHost::Characters("12.5E-3")},
        {"a number that fails", number.get(), ScriptHost::Characters("12E3")},
        {"input after the goal", number.get(), ScriptHost::Characters("7-")},
        {"a calculator line", calculator.get(), sum},
        {"a recovery that skips tokens", m_image.get(), {{"a", "a"}, {"z", "z1"}, {"z", "z2"}, {"c", "c"}}},
        {"a recovery that meets the end", m_image.get(), {{"a", "a"}, {"z", "z"}, {"z", "z"}}},
    };
    for (const Case& c : cases) {
        const auto tokens = Attributed(c.tokens);
        const Heard plain = Hear(*c.image, tokens, 0);
        for (int period : {1, 2, 3}) {
            int pauses = 0;
            const Heard paused = Hear(*c.image, tokens, period, &pauses);
            EXPECT_EQ(paused.events, plain.events) << c.what << ", pausing every " << period;
            EXPECT_EQ(paused.lookBack, plain.lookBack) << c.what << ", pausing every " << period;
            EXPECT_TRUE(paused == plain) << c.what << ", pausing every " << period;
            if (period == 1) {
                EXPECT_GT(pauses, 0) << c.what;
            }
        }
    }
}

TEST(ParseEngine, ResumeWithoutAPauseAndAParseOverAPausedOne) {
    auto image = BuiltImage("NumberGrammar");
    ASSERT_NE(image, nullptr);
    ParseEngine engine(*image);
    {
        ScriptHost host(engine, ScriptHost::Characters("1"));
        EXPECT_EQ(engine.Resume(host), ParseEngine::Outcome::Abandoned); // nothing paused
        EXPECT_TRUE(host.events.empty());
    }
    {
        PausingHost host(engine, ScriptHost::Characters("12"), 2);
        EXPECT_EQ(engine.Parse(host), ParseEngine::Outcome::Paused);
        EXPECT_TRUE(engine.IsPaused());
    }
    // A new parse drops the paused one and runs from its start.
    ScriptHost host(engine, ScriptHost::Characters("4.5"));
    EXPECT_EQ(engine.Parse(host), ParseEngine::Outcome::Goal);
    EXPECT_FALSE(engine.IsPaused());
    EXPECT_EQ(host.events, (Events{"start", "action 2", "action 1", "goal"}));
    EXPECT_EQ(engine.Resume(host), ParseEngine::Outcome::Abandoned);
}

} // namespace
} // namespace zembra::parserctl

namespace zembra::parserctl {
namespace {

// Calculator command lines (as token names) and the actions they run.
TEST(ParseEngineCalculator, CommandLinesRunTheirActionsInOrder) {
    auto image = testing::BuiltImage("CalculatorGrammar");
    ASSERT_NE(image, nullptr);
    struct Line {
        std::vector<const char*> tokens;
        std::vector<int> actions;
    };
    const Line lines[] = {
        {{"integer", "+", "integer", "*", "integer", "="}, {28, 8, 1, 8, 3, 8, 19, 18, 29}},
        {{"(", "integer", "+", "integer", ")", "*", "integer", "="}, {28, 8, 1, 8, 18, 3, 8, 19, 29}},
        {{"SEL", "MEM", "integer", "="}, {23, 12, 24}},
        {{"DEF", "FN", "integer", "=", "CHN", "integer", "*", "integer", "="}, {25, 14, 11, 3, 8, 19, 26}},
        {{"-", "integer", "="}, {28, 21, 8, 22, 29}},
        {{"CLR", "="}, {27, 17}},
        {{"CLR", "DSP", "integer", "="}, {27, 13, 16}},
        {{"DEF", "integer", "=", "MEAS", "measureKey", "CHN", "integer", "="}, {25, 10, 6, 7, 11, 15, 26}},
        {{"DEF", "DSP", "integer", "=", "MEM", "integer", "="}, {25, 13, 12, 26}},
        {{"MEAS", "measureKey", "(", "CHN", "integer", "-", "integer", ")", "="}, {28, 6, 7, 11, 2, 8, 18, 20, 29}},
    };
    for (const Line& line : lines) {
        std::vector<ScriptToken> tokens;
        std::string text;
        for (const char* name : line.tokens) {
            tokens.push_back({name, name});
            text += std::string(name) + " ";
        }
        ParseEngine engine(*image);
        ScriptHost host(engine, tokens);
        EXPECT_EQ(engine.Parse(host), ParseEngine::Outcome::Goal) << text;
        Events expected{"start"};
        for (int a : line.actions) expected.push_back("action " + std::to_string(a));
        expected.push_back("goal");
        EXPECT_EQ(host.events, expected) << text;
    }
    // An incomplete line ends in an error at the end of the source.
    ParseEngine engine(*image);
    ScriptHost host(engine, {{"CHN", "CHN"}, {"integer", "1"}, {"+", "+"}});
    EXPECT_EQ(engine.Parse(host), ParseEngine::Outcome::Error);
    EXPECT_EQ(engine.ErrorToken(), "end-of-source");
}

} // namespace
} // namespace zembra::parserctl
