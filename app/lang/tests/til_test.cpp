// The TIL on its own: dictionary growth and lookup, compiling and forgetting
// (cells given back), the inner interpreter with nested colon words, aborts
// and stack underflow, over a small recording primitive set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zembra/lang/til.h"

namespace zembra::lang {
namespace {

// Test host that keeps every text passed to ShowError in order and counts Beep calls, so tests can
// check exactly which errors the Til reported and how often.
class RecordingHost final : public TilHost {
public:
    void Beep() override { ++beeps; }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    int beeps = 0;
    std::vector<std::string> errors;
};

// The 24 primitive words under their names; "+" (5) adds two scalars, "Fn"
// (12) runs a colon word, "Display" (18) pops one item into `shown`; the
// others record their number. ReleaseItem records the slots it is given.
class FakePrimitives final : public TilPrimitiveSet {
public:
    // Registers the 24 primitives in this order; the first-definition test expects them as words 5
    // to 28, after the built-in words 1 to 4 (";", ":", "lit", "var").
    void DefineWords(Til& til) override {
        const std::pair<const char*, std::int16_t> words[] = {
            {"negate", 17}, {"SelMem", 19}, {"SelChn", 28}, {"SelDspScn", 20}, {"SelFn", 21}, {"ClrChn", 22},
            {"ClrMem", 23}, {"ClrDspScn", 24}, {"ClrDspText", 26}, {"ClrFn", 25}, {"Dsp", 13}, {"DspDescr", 27},
            {"Meas", 14}, {"DefMem", 15}, {"DefDsp", 16}, {"Display", 18}, {"+", 5}, {"-", 6},
            {"*", 7}, {"/", 8}, {"XY", 9}, {"Chn", 10}, {"Mem", 11}, {"Fn", 12}};
        for (const auto& [name, p] : words) til.DefinePrimitive(name, p);
    }
    // Every primitive number is appended to `run` before it acts, so `run` shows the order of
    // execution, including a primitive whose pop fails and that then does nothing more.
    void Execute(Til& til, std::int16_t primitive) override {
        run.push_back(primitive);
        bool popped = false;
        // "+" pops y, then x. If either pop finds the stack empty it returns without pushing, and
        // the underflow report and abort are left to the Til.
        if (primitive == 5) {
            const TilStackItem y = til.PopItem(popped);
            if (!popped) return;
            const TilStackItem x = til.PopItem(popped);
            if (!popped) return;
            til.PushItem(TilValue(TilToDouble(x.value) + TilToDouble(y.value)), kItemScalar);
        } else if (primitive == 12) {
            const TilStackItem w = til.PopItem(popped);
            // The popped value is taken as a word index. This is how tests nest colon words: push
            // a word's index as a literal, then "Fn".
            if (popped) til.RunWord(static_cast<std::int32_t>(TilToDouble(w.value)));
        } else if (primitive == 18) {
            const TilStackItem v = til.PopItem(popped);
            if (popped) shown.push_back(TilToDouble(v.value));
        } else if (primitive == 10) {
            const TilStackItem n = til.PopItem(popped);
            // "Chn" turns channel n into waveform item n + 14. For example, literal 1 becomes 15,
            // the value later shown by "Display" and given back by ReleaseItem.
            if (popped) til.PushItem(TilValue(static_cast<std::int16_t>(TilToDouble(n.value) + 14)), kItemWaveform);
        }
    }
    void ReleaseItem(const TilStackItem& item) override {
        // Records the value of each item the Til gives back. The abort test expects {15}, the
        // waveform pushed by "1 Chn" that was still on the stack.
        released.push_back(static_cast<int>(TilToDouble(item.value)));
    }
    std::vector<std::int16_t> run;
    std::vector<double> shown;
    std::vector<int> released;
};

// `host` and `prims` are declared before `til`, so they are constructed first; the Til is handed
// the host by reference and the primitive set by pointer.
class TilTest : public ::testing::Test {
protected:
    // Compiles a colon word from names and numbers ("#5" is the literal 5).
    void Define(const std::string& name, const std::vector<std::string>& body) {
        til.BeginDefinition(name);
        for (const std::string& item : body) {
            // A "#" prefix marks a literal: the rest is parsed with std::stoi and stored as a
            // 16-bit integer. Any other text is compiled by name, and unknown names compile
            // nothing.
            if (!item.empty() && item[0] == '#')
                til.CompileNumber(TilValue(static_cast<std::int16_t>(std::stoi(item.substr(1)))));
            else
                til.CompileWord(item);
        }
        // ";" is compiled as a word before EndDefinition. The tests show this immediate word adds
        // the closing cell and returns CompileState() to 0.
        til.CompileWord(";");
        til.EndDefinition();
    }
    RecordingHost host;
    FakePrimitives prims;
    Til til{host, &prims};
};

// The dictionary is built by the first BeginDefinition: built-ins, then the primitives, then the
// new word at 29, with capacity 30.
TEST_F(TilTest, FirstDefinitionBuildsTheDictionaryInTableOrder) {
    EXPECT_FALSE(til.Initialised());
    til.BeginDefinition("Goal");
    EXPECT_EQ(til.LatestWord(), 29);
    EXPECT_EQ(til.DictionaryCapacity(), 30);
    const char* names[] = {"",          ";",     ":",      "lit",       "var",        "negate", "SelMem", "SelChn",
                           "SelDspScn", "SelFn", "ClrChn", "ClrMem",    "ClrDspScn",  "ClrDspText", "ClrFn", "Dsp",
                           "DspDescr",  "Meas",  "DefMem", "DefDsp",    "Display",    "+",      "-",      "*",
                           "/",         "XY",    "Chn",    "Mem",       "Fn",         "Goal"};
    for (int i = 1; i <= 29; ++i) EXPECT_EQ(til.Word(i).name, names[i]) << i;
    EXPECT_TRUE(til.Word(1).immediate);
    EXPECT_EQ(til.Word(1).primitive, kPrimSemicolon);
    EXPECT_EQ(til.Word(26).primitive, 10);
    EXPECT_EQ(til.Word(28).primitive, 12);
    // Hidden while compiled; case-sensitive once visible.
    EXPECT_EQ(til.LookupWord("Goal"), 0);
    til.CompileWord(";");
    til.EndDefinition();
    EXPECT_EQ(til.LookupWord("Goal"), -1);
    EXPECT_EQ(til.CurrentWord(), 29);
    EXPECT_EQ(til.LookupWord("goal"), 0);
    EXPECT_EQ(til.LookupWord(";"), 1);
    EXPECT_EQ(til.LookupWord("Goa"), 0);
}

// With 29 of 30 slots filled, adding words 30 and 31 grows capacity by ten to 40, and the existing
// indices and names are unchanged.
TEST_F(TilTest, DictionaryGrowsByTenKeepingEveryWord) {
    til.BeginDefinition("Goal");
    til.CompileWord(";");
    til.EndDefinition();
    for (int i = 30; i <= 31; ++i) til.DefinePrimitive("w" + std::to_string(i), 3);
    EXPECT_EQ(til.LatestWord(), 31);
    EXPECT_EQ(til.DictionaryCapacity(), 40);
    EXPECT_EQ(til.Word(5).name, "negate");
    EXPECT_EQ(til.Word(29).name, "Goal");
    EXPECT_EQ(til.Word(30).name, "w30");
    EXPECT_EQ(til.LookupWord("w30"), -1);
    EXPECT_EQ(til.CurrentWord(), 30);
    // Defining an existing name changes nothing.
    EXPECT_EQ(til.DefinePrimitive("w30", 3), 31);
    EXPECT_EQ(til.LatestWord(), 31);
}

TEST_F(TilTest, CompilesALineIntoReferenceAndLiteralCells) {
    til.BeginDefinition("Goal");
    const std::int32_t start = til.CompilePointer();
    til.CompileNumber(TilValue(std::int16_t{1}));
    til.CompileWord("Chn");
    til.CompileNumber(TilValue(std::int16_t{2}));
    til.CompileWord("Chn");
    til.CompileWord("+");
    til.CompileWord("unknown"); // nothing
    til.CompileWord("Display");
    til.CompileWord(";");
    EXPECT_EQ(til.CompileState(), 0);
    til.EndDefinition();
    // Tag 2 is a word reference and tag 1 a literal. A number compiles as "lit" (word 3) plus a
    // literal cell; "Chn" is 26, "+" 21, "Display" 20, and ";" ends the body with a reference to
    // word 0.
    const std::pair<int, int> expected[] = {{2, 3}, {1, 1}, {2, 26}, {2, 3}, {1, 2}, {2, 26}, {2, 21}, {2, 20}, {2, 0}};
    ASSERT_EQ(til.CompilePointer() - start, 9);
    for (int i = 0; i < 9; ++i) {
        const TilCell& c = til.Cell(start + i);
        EXPECT_EQ(c.tag, expected[i].first) << i;
        const double v = c.tag == kCellWord ? c.word : TilToDouble(c.literal);
        EXPECT_EQ(v, expected[i].second) << i;
    }
    // The literal keeps its 16-bit integer type rather than being widened to a double.
    EXPECT_TRUE(std::holds_alternative<std::int16_t>(til.Cell(start + 1).literal));
    // A colon word's parameter is the compile pointer at BeginDefinition, which is its first body
    // cell.
    EXPECT_EQ(til.Word(29).parameter, start);
    // A numeric text compiles as a literal; compiling outside a definition does nothing.
    const std::int32_t end = til.CompilePointer();
    // Outside a definition, even numeric text compiles nothing.
    til.CompileWord("2.5");
    EXPECT_EQ(til.CompilePointer(), end);
}

TEST_F(TilTest, RunsALineAndKeepsKindsOfLiterals) {
    Define("Goal", {"#1", "Chn", "Display", "#2", "#3", "+", "Display"});
    til.InterpretWord("Goal");
    // "lit" runs inside the Til and never reaches the primitive set, so only Chn, Display, + and
    // Display appear: 1 Chn gives 15, and 2 3 + gives 5.
    EXPECT_EQ(prims.run, (std::vector<std::int16_t>{10, 18, 5, 18}));
    EXPECT_EQ(prims.shown, (std::vector<double>{15, 5}));
    EXPECT_EQ(til.StackDepth(), 0);
    EXPECT_FALSE(til.Aborted());
    EXPECT_TRUE(host.errors.empty());
    // An empty colon word runs and pushes nothing; "lit" pushes kind 1.
    Define("Empty", {});
    til.InterpretWord("Empty");
    EXPECT_EQ(til.StackDepth(), 0);
    Define("Lit", {"#7"});
    til.InterpretWord("Lit");
    ASSERT_EQ(til.StackDepth(), 1);
    EXPECT_EQ(til.StackItem(0).kind, kItemScalar);
    EXPECT_TRUE(std::holds_alternative<std::int16_t>(til.StackItem(0).value));
}

// InitTil fixes the baseline before any colon word, so the dictionary and compile pointer can be
// compared after forgetting.
TEST_F(TilTest, ForgettingTheLineRestoresDictionaryAndCompilePointer) {
    til.InitTil();
    const std::int32_t latest = til.LatestWord();
    const std::int32_t pointer = til.CompilePointer();
    Define("Goal", {"#1", "#2", "+", "Display"});
    EXPECT_GT(til.CompilePointer(), pointer);
    til.ForgetWord("Goal");
    EXPECT_EQ(til.LatestWord(), latest);
    EXPECT_EQ(til.CompilePointer(), pointer);
    EXPECT_EQ(til.LookupWord("Goal"), 0);
    // A user function stays; the line after it is reclaimed down to its own
    // first cell only.
    Define("Fn1", {"#4"});
    const std::int32_t afterFn = til.CompilePointer();
    Define("Goal", {"#1", "Display"});
    til.ForgetWord("Goal");
    EXPECT_EQ(til.CompilePointer(), afterFn);
    EXPECT_EQ(til.LookupWord("Fn1"), -1);
    // Forgetting drops every later word too.
    Define("Goal", {});
    til.ForgetWord("Fn1");
    EXPECT_EQ(til.LatestWord(), latest);
    EXPECT_EQ(til.CompilePointer(), pointer);
    // A forgotten name that is not there changes nothing.
    til.ForgetWord("nothing");
    EXPECT_EQ(til.LatestWord(), latest);
}

TEST_F(TilTest, DiscardedDefinitionGivesItsCellsBack) {
    til.InitTil();
    const std::int32_t pointer = til.CompilePointer();
    const std::int32_t latest = til.LatestWord();
    til.BeginDefinition("Goal");
    til.CompileNumber(TilValue(std::int16_t{1}));
    til.CompileWord("Chn");
    // The definition is dropped after two cells have been compiled, and no ";" is compiled first.
    til.DiscardDefinition();
    EXPECT_EQ(til.CompilePointer(), pointer);
    EXPECT_EQ(til.LatestWord(), latest);
    EXPECT_EQ(til.CompileState(), 0);
}

TEST_F(TilTest, EmptyPopShowsUnderflowOnceAndAborts) {
    Define("Goal", {"+", "#1", "Display"});
    // The first primitive, "+", underflows. "lit 1" and "Display" never run, and the message
    // appears once.
    til.InterpretWord("Goal");
    EXPECT_EQ(host.errors, (std::vector<std::string>{"Parameter stack underflow"}));
    EXPECT_EQ(prims.run, (std::vector<std::int16_t>{5})); // nothing after the abort
    EXPECT_EQ(til.StackDepth(), 0);
    EXPECT_FALSE(til.Aborted()); // InterpretWord reset it
}

TEST_F(TilTest, AbortInAFunctionStopsTheCallerWithTheStackEmpty) {
    Define("Fn1", {"+", "Display"}); // "+" underflows
    const int fn1 = til.LatestWord();
    // The function's index comes from LatestWord() right after it is defined, and is compiled as
    // the literal that "Fn" pops.
    Define("Goal", {"#" + std::to_string(fn1), "Fn", "#9", "Display"});
    til.InterpretWord("Goal");
    EXPECT_EQ(host.errors, (std::vector<std::string>{"Parameter stack underflow"}));
    // The abort inside Fn1 also ends Goal: neither Fn1's "Display" nor Goal's "9 Display" runs.
    EXPECT_EQ(prims.run, (std::vector<std::int16_t>{12, 5})); // nothing after the abort
    EXPECT_TRUE(prims.shown.empty());
    EXPECT_EQ(til.StackDepth(), 0);
    // Another abort with a waveform left under it: the stack is emptied and
    // the waveform given back.
    host.errors.clear();
    prims.run.clear();
    Define("Fn2", {"#21", "Fn"}); // "+" is no colon word
    const int fn2 = til.LatestWord();
    // "1 Chn" leaves waveform 15 under the call. Fn2 then runs "Fn" on word 21 ("+"), which is not
    // a colon word, so the Til aborts, empties the stack and gives 15 back.
    Define("Goal", {"#1", "Chn", "#" + std::to_string(fn2), "Fn", "#9", "Display"});
    til.InterpretWord("Goal");
    EXPECT_EQ(host.errors, (std::vector<std::string>{"Attempt to execute unknown instruction"}));
    EXPECT_TRUE(prims.shown.empty());
    EXPECT_EQ(til.StackDepth(), 0);
    EXPECT_EQ(prims.released, (std::vector<int>{15}));
    // A function that ends normally comes back to the caller's next cell.
    host.errors.clear();
    // Fn3 adds 5 to the caller's 1. Display shows 6 only if control returns to the cell after
    // Goal's "Fn".
    Define("Fn3", {"#5", "+"});
    const int fn3 = til.LatestWord();
    Define("Goal", {"#1", "#" + std::to_string(fn3), "Fn", "Display"});
    til.InterpretWord("Goal");
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(prims.shown, (std::vector<double>{6}));
}

TEST_F(TilTest, UnknownInstructionsAreReported) {
    til.InitTil();
    // Primitive 99 is outside the fake's set. Called directly, outside InterpretWord, the abort
    // flag stays set for the check below.
    til.ExecutePrimitive(99);
    EXPECT_EQ(host.errors, (std::vector<std::string>{"Attempt to execute unknown instruction"}));
    EXPECT_EQ(host.beeps, 1); // TilError's own; ShowError beeps on its own side
    EXPECT_TRUE(til.Aborted());
    // "Fn" of a word that is not a colon word.
    host.errors.clear();
    Define("Goal", {"#21", "Fn"});
    til.InterpretWord("Goal");
    EXPECT_EQ(host.errors, (std::vector<std::string>{"Attempt to execute unknown instruction"}));
}

TEST_F(TilTest, NewerFunctionShadowsAndCanCallTheOlderOne) {
    // A second definition of the same name is compiled while the first stays findable. The new
    // body calls the older Fn3 by index and adds 1, giving 1 + 1 = 2.
    Define("Fn3", {"#1"});
    const int older = til.LatestWord();
    til.BeginDefinition("Fn3");
    EXPECT_EQ(til.LookupWord("Fn3"), -1);
    EXPECT_EQ(til.CurrentWord(), older); // the one being defined is hidden
    til.CompileNumber(TilValue(std::int16_t{static_cast<std::int16_t>(older)}));
    til.CompileWord("Fn");
    til.CompileNumber(TilValue(std::int16_t{1}));
    til.CompileWord("+");
    til.CompileWord(";");
    til.EndDefinition();
    EXPECT_EQ(til.LookupWord("Fn3"), -1);
    EXPECT_EQ(til.CurrentWord(), older + 1);
    Define("Goal", {"#" + std::to_string(older + 1), "Fn", "Display"});
    til.InterpretWord("Goal");
    EXPECT_EQ(prims.shown, (std::vector<double>{2}));
}

// Each of 100000 lines compiles four cells. Every third line is discarded; the rest get ";", run
// and are forgotten. The compile pointer must return to just after Fn0 each time, and code
// capacity must stay at or below 100.
TEST_F(TilTest, ManyLinesKeepTheCodeSpaceBounded) {
    Define("Fn0", {"#1", "#2", "+"});
    const std::int32_t base = til.CompilePointer();
    for (int line = 0; line < 100000; ++line) {
        til.BeginDefinition("Goal");
        til.CompileNumber(TilValue(static_cast<std::int16_t>(line % 1000)));
        til.CompileNumber(TilValue(std::int16_t{1}));
        til.CompileWord("+");
        til.CompileWord("Display");
        if (line % 3 == 0) {
            til.DiscardDefinition();
            continue;
        }
        til.CompileWord(";");
        til.EndDefinition();
        til.InterpretWord("Goal");
        til.ForgetWord("Goal");
        ASSERT_EQ(til.CompilePointer(), base) << line;
    }
    EXPECT_LE(til.CodeCapacity(), 100);
    // Fn0, the first colon word, is still word 29, and every Goal has been removed.
    EXPECT_EQ(til.LatestWord(), 29);
    EXPECT_EQ(prims.shown.back(), 998 + 1); // line 99,998 ran last
}

} // namespace
} // namespace zembra::lang
