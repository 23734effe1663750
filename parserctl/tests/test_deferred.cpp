// A host that answers the start and the actions later, through the engine's
// marks (as a host on another thread than the parse would), hears exactly what a
// host that answers each at once hears: the same callbacks in the same
// order, and in each start and action handler the same look-back and the
// same error code; over long and deep parses of the program's grammars, parses
// that fail anywhere, a recovery, and pushes and matches that overwrite
// more attributes than the engine's log holds.
#include <random>

#include "test_support.h"

namespace zembra::parserctl {
namespace {

using testing::LookBackHost;
using testing::ScriptToken;
using Lines = std::vector<std::string>;

struct Heard {
    ParseEngine::Outcome outcome{};
    Lines lines;
    int flushes = 0;
};

Heard Hear(ParseEngine& engine, const std::vector<ScriptToken>& tokens, bool defer, int depth) {
    LookBackHost host(engine, tokens, defer, depth);
    Heard heard;
    heard.outcome = engine.Parse(host);
    EXPECT_FALSE(host.Pending()) << "the parse ended with callbacks unanswered";
    EXPECT_EQ(host.idleFlushes, 0) << "a Flush without a mark held";
    heard.lines = host.lines;
    heard.flushes = host.flushes;
    return heard;
}

// Both ways over one engine (the stack left by one parse is the next one's
// start), so a deferred parse also meets the attributes of the one before.
void ExpectSameHearing(const GrammarImage& image, const std::vector<ScriptToken>& tokens, int depth,
                       const std::string& what) {
    ParseEngine engine(image);
    const Heard now = Hear(engine, tokens, false, depth);
    const Heard later = Hear(engine, tokens, true, depth);
    const Heard nowAgain = Hear(engine, tokens, false, depth);
    EXPECT_EQ(later.outcome, now.outcome) << what;
    EXPECT_EQ(nowAgain.lines, now.lines) << what;
    ASSERT_EQ(later.lines.size(), now.lines.size()) << what;
    for (std::size_t i = 0; i < now.lines.size(); ++i)
        ASSERT_EQ(later.lines[i], now.lines[i]) << what << ", callback " << i;
}

TEST(DeferredCallbacks, HearWhatImmediateOnesHearOverTheProgramsGrammars) {
    auto calculator = testing::BuiltImage("CalculatorGrammar");
    auto dataFile = testing::BuiltImage("DataFileGrammar");
    auto command = testing::BuiltImage("CommandGrammar");
    auto number = testing::BuiltImage("NumberGrammar");
    ASSERT_TRUE(calculator && dataFile && command && number);
    std::mt19937 rng(20240611);
    for (int i = 0; i < 200; ++i) {
        const auto line = testing::CalculatorLine(rng, i % 12);
        ExpectSameHearing(*calculator, testing::Numbered(line), 40, "calculator line " + std::to_string(i));
        const int changes = i % 4;
        ExpectSameHearing(*calculator, testing::Numbered(testing::Mutated(line, *calculator, rng, changes)), 12,
                          "changed calculator line " + std::to_string(i));
    }
    const auto header = testing::DataFileHeader(3);
    const auto commands = testing::RemoteCommands();
    ExpectSameHearing(*dataFile, testing::Numbered(header), 30, "a data file header");
    ExpectSameHearing(*command, testing::Numbered(commands), 30, "remote commands");
    for (int i = 0; i < 200; ++i) {
        const int changes = 1 + i % 3;
        ExpectSameHearing(*dataFile, testing::Numbered(testing::Mutated(header, *dataFile, rng, changes)), 8,
                          "changed header " + std::to_string(i));
        ExpectSameHearing(*command, testing::Numbered(testing::Mutated(commands, *command, rng, changes)), 8,
                          "changed commands " + std::to_string(i));
        std::string text;
        for (int c = static_cast<int>(rng() % 12); c > 0; --c) text += "0123456789+-.E"[rng() % 14];
        ExpectSameHearing(*number, testing::ScriptHost::Characters(text), 8, "number " + text);
    }
}

TEST(DeferredCallbacks, HearWhatImmediateOnesHearThroughARecovery) {
    auto image = testing::RecoveryImage();
    ASSERT_NE(image, nullptr);
    const std::vector<std::vector<std::string>> cases = {
        {"a", "b", "c"}, {"a", "z", "z", "c"}, {"a", "c"}, {"a", "z", "z"}, {"a", "b", "z", "c"}};
    for (const auto& names : cases) {
        std::string what;
        for (const auto& n : names) what += n + " ";
        ExpectSameHearing(*image, testing::Numbered(names), 6, what);
    }
}

// G = A B ; A = "x" x n {1} ; B = {2} x m "x": action 1 stands above n
// matched terminals that B's push and its own terminal then overwrite before
// the next token. The log holds 64 values: beyond that the engine flushes
// before the push (m + 1 > 64) or before the match (exactly 64 pushed).
TEST(DeferredCallbacks, OverwrittenAttributesAreSeenAsTheyWereAtTheMark) {
    struct Case {
        int n, m;
        bool flushes;
    };
    const Case cases[] = {{3, 1, false},  {10, 5, false}, {5, 10, false},   {64, 62, false},
                          {70, 63, true}, {70, 64, true}, {150, 30, false}, {150, 100, true}};
    for (const Case& c : cases) {
        std::string text = R"(literals "x"; groups "@" "any"; end "@"; any "any"; goal G; maxstack 400;
            G = A B ; A =)";
        for (int i = 0; i < c.n; ++i) text += " \"x\"";
        text += " {1} ; B =";
        for (int i = 0; i < c.m; ++i) text += " {2}";
        text += " \"x\" ;";
        auto image = testing::Compile(text);
        ASSERT_NE(image, nullptr);
        const auto tokens = testing::Numbered(std::vector<std::string>(static_cast<std::size_t>(c.n + 1), "x"));
        const std::string what = "n " + std::to_string(c.n) + ", m " + std::to_string(c.m);
        ExpectSameHearing(*image, tokens, c.n + 4, what);
        ParseEngine engine(*image);
        const Heard later = Hear(engine, tokens, true, c.n + 4);
        EXPECT_EQ(later.outcome, ParseEngine::Outcome::Goal) << what;
        EXPECT_EQ(later.flushes > 0, c.flushes) << what;
    }
}

// An action deferred before a syntax error is answered before the report
// changes: its handler sees the error code of before.
TEST(DeferredCallbacks, TheErrorReportWaitsForTheDeferredCallbacks) {
    auto image = testing::Compile(R"(literals "a" "b" "c"; groups "@" "any"; end "@"; any "any"; goal G;
        G = "a" {1} "b" ;)");
    ASSERT_NE(image, nullptr);
    ParseEngine engine(*image);
    const Heard later = Hear(engine, testing::Numbered({"a", "c"}), true, 2);
    EXPECT_EQ(later.lines, (Lines{"start 0: - - - | 0", "token", "token", "action 1: - 1000 0 | 0", "error 6"}));
    EXPECT_EQ(later.flushes, 1);
}

} // namespace
} // namespace zembra::parserctl
