// The calculator keyed end to end: keypad and lexer, the parser control with
// the real CalculatorGrammar image, the grammar actions, the TIL and the
// primitives over a small store (channels 1 and 2 of 1,000 samples at 1 us).
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "calculator_rig.h"
#include "zembra/grammars/calculator_grammar_actions.h"
#include "zembra/parserctl/grammar_image.h"

namespace zembra::lang {
namespace {

using namespace testing;

class CalculatorTest : public ::testing::Test, public CalculatorRig {};

using Action = grammars::CalculatorAction;

std::vector<int> Numbers(std::initializer_list<Action> named) {
    std::vector<int> numbers;
    for (Action a : named) numbers.push_back(static_cast<int>(a));
    return numbers;
}

// The named actions are the image's, each runs in the handler, and the
// handler runs no number the grammar lacks.
TEST_F(CalculatorTest, EveryActionOfTheGrammarHasAHandlerAndEveryHandlerAnAction) {
    const auto image = parserctl::GrammarImage::FromBytes(GrammarBytes("CalculatorGrammar"));
    ASSERT_NE(image, nullptr);
    std::set<int> inImage, named;
    for (int i = 1; i <= image->RhsCount(); ++i)
        if (image->Rhs(i).kind == parserctl::kItemAction && image->Rhs(i).action != 0) inImage.insert(image->Rhs(i).action);
    for (const auto& entry : grammars::kCalculatorActions) named.insert(entry.number);
    EXPECT_EQ(named, inImage);
    ASSERT_FALSE(inImage.empty());

    CalculatorActions& handler = keypad.Actions();
    for (int n = -1; n <= *inImage.rbegin() + 2; ++n) {
        handler.ResetCalculatorActions();
        EXPECT_EQ(handler.CalculatorAction(n, true), inImage.count(n) == 1) << "action " << n;
    }
    EXPECT_FALSE(handler.CalculatorAction(32767, true));
    EXPECT_FALSE(handler.CalculatorAction(static_cast<int>(Action::AddOp), false)) << "no parse under way";
}

TEST_F(CalculatorTest, InitialisedCalculatorIsEmptyAndBound) {
    EXPECT_EQ(keypad.LabelText(), "");
    EXPECT_TRUE(keypad.LineEmpty());
    EXPECT_EQ(keypad.IntegerCode(), 19);
    EXPECT_EQ(keypad.MeasureKeyCode(), 20);
    EXPECT_EQ(keypad.RealCode(), 21);
    EXPECT_EQ(keypad.EndCode(), 8);
    EXPECT_EQ(keypad.Primitives().DisplayLabel(), &label);
}

TEST_F(CalculatorTest, KeySequencesShowTheirLineMessageAndResult) {
    struct Case {
        const char* keys;
        const char* label;
        const char* errors;
    };
    const Case cases[] = {
        {"Chn 1 + Chn 2", " Chn1 + Chn2", ""},
        {"Chn", " Chn", ""},
        {".", "0.", ""},
        {"Sel 5 =", " Sel", "'5' not allowed here"},
        {"Clr", "Clr", ""},
        {"Clr =", "", ""},
        {"1 + 2 * 3 =", "7", ""},
        {"( 1 + 2 ) * 3 =", "9", ""},
        {"7 / 2 =", "3.5", ""},
        {"4 / 2 =", "2.0", ""},
        {"20000 * 2 =", "40,000", ""},
        {"- 5 =", "-5", ""},
        {"32767 + 1 =", "32,768", ""},
        {"12345678.9 =", "1.23E+07", ""},
        {".0005 =", "5.00E-04", ""},
        {"1 / 0 =", "", "Division by zero"},
        {"Chn 5 =", "", "Chn5: must be between 1 and4"},
        {"Chn 3 =", "", "Chn3 has no value"},
        {"Mem 10 =", "", "Mem10: must be between 0 and9"},
        {"Fn 3 =", "", "Fn3 is not defined"},
        {"Clr Mem 3 =", "", "Mem3 is empty"},
        {"Dsp 7 =", "", "Dsp7: must be between 1 and4"},
        {"Chn 70000 =", "", "Chn70000: must be between 1 and4"},
        {"Chn 1 Chn", " Chn", "'Chn' not allowed here"}, // the number goes with it
        {"1 E 999 =", "0.00E+00", "Overflow"},           // the line runs with 0
        {"1 E - 999 =", "0.00E+00", ""},                 // too small for a double: 0
        {"9 E 308 * 10 =", "0.00E+00", "Overflow"},
        {"1 + Clr * 2 =", "2", ""},
        {"Meas Vrms Chn 1 =", "0.5", ""},
        {"1 E * 2 =", "100.0", ""}, // "*" does not fit the exponent: beep, gone
        {"1 E - + 2 =", "0.01", ""},
    };
    for (const Case& c : cases) {
        keypad.ClearCalculator();
        ports.errors.clear();
        Keys(c.keys);
        EXPECT_EQ(keypad.LabelText(), c.label) << c.keys;
        EXPECT_EQ(Joined(ports.errors), c.errors) << c.keys;
        ExpectTokensInsideLabel();
    }
}

TEST_F(CalculatorTest, SumOfTwoChannelsIsPlottedAndTheLineCleared) {
    Keys("Chn 1 + Chn 2");
    // The last number is still open; "=" completes it and runs the line.
    EXPECT_EQ(keypad.NumberState(), 1);
    ports.onPlot = [&](std::int16_t slot) {
        ASSERT_GE(slot, zc::kFirstTempSlot);
        const std::vector<float> s = Samples(inst.Waveforms, slot);
        ASSERT_EQ(s.size(), 1000u);
        EXPECT_EQ(s[0], 1000.0f);
        EXPECT_EQ(s[999], 1000.0f);
    };
    Keys("=");
    EXPECT_TRUE(ports.errors.empty()) << Joined(ports.errors);
    EXPECT_EQ(ports.plotted.size(), 1u);
    EXPECT_EQ(keypad.LabelText(), "");
    EXPECT_TRUE(keypad.LineEmpty());
    EXPECT_EQ(TemporariesInUse(inst.Waveforms), 0);
    EXPECT_EQ(keypad.TilInstance().LatestWord(), 28); // "Goal" forgotten
}

TEST_F(CalculatorTest, NumbersBecomeTokensOfTheirKind) {
    struct Case {
        const char* keys;
        std::int16_t tag;
        TilValue value;
        bool real;
    };
    const Case cases[] = {
        {"1.5E-3 +", 1, TilValue(0.0015), true},
        {"70000 +", 0, TilValue(std::int32_t{70000}), false},
        {"2147483648 +", 1, TilValue(2147483648.0), true},
        {"12 +", 0, TilValue(std::int16_t{12}), false},
        {"1E+2 +", 1, TilValue(100.0), true},
    };
    for (const Case& c : cases) {
        keypad.ClearCalculator();
        Keys(c.keys);
        ASSERT_GE(keypad.LastTokenIndex(), 0) << c.keys;
        const CalculatorToken& t = keypad.Token(0);
        EXPECT_EQ(t.code, c.real ? keypad.RealCode() : keypad.IntegerCode()) << c.keys;
        ASSERT_GT(t.attribute, 0);
        const CalculatorAttribute& a = keypad.Attribute(t.attribute);
        EXPECT_EQ(a.tag, c.tag) << c.keys;
        EXPECT_EQ(a.value, c.value) << c.keys;
    }
    keypad.ClearCalculator();
    Keys("1.5E-");
    EXPECT_EQ(keypad.LabelText(), "1.5E-");
    EXPECT_EQ(keypad.NumberState(), 5);
}

TEST_F(CalculatorTest, DefinitionsOfMemoriesFunctionsAndReadouts) {
    Keys("Def Mem 1 = Chn 1 + Chn 2 =");
    EXPECT_TRUE(ports.errors.empty()) << Joined(ports.errors);
    const std::vector<float> m = Samples(inst.Waveforms, zc::MemorySlot(1));
    ASSERT_EQ(m.size(), 1000u);
    EXPECT_EQ(m[500], 1000.0f);
    EXPECT_EQ(keypad.Primitives().MemoryText(1), "<Mem1 = Chn1 + Chn2>");
    Keys("Sel Mem 1 =");
    EXPECT_EQ(keypad.LabelText(), "<Mem1 = Chn1 + Chn2>");

    ports.plotted.clear();
    Keys("Def Fn 1 = Chn 1 * 2 =");
    EXPECT_EQ(actions, Numbers({Action::DefineBegin, Action::Function, Action::Channel, Action::MultiplyOp,
                                Action::Integer, Action::MultiplyFactor, Action::DefineEnd}));
    EXPECT_TRUE(ports.plotted.empty());
    // A number keyed after an operator follows it without a blank.
    EXPECT_EQ(keypad.Primitives().FunctionText(1), "<Fn1 = Chn1 *2>");
    EXPECT_EQ(keypad.Actions().Mode(), kModeCalculation);
    ports.onPlot = [&](std::int16_t slot) {
        const std::vector<float> s = Samples(inst.Waveforms, slot);
        ASSERT_EQ(s.size(), 1000u);
        EXPECT_EQ(s[21], 42.0f);
    };
    Keys("Fn 1 =");
    EXPECT_TRUE(ports.errors.empty()) << Joined(ports.errors);
    EXPECT_EQ(ports.plotted.size(), 1u);
    // A new Fn1 uses the one before it.
    ports.onPlot = [&](std::int16_t slot) { EXPECT_EQ(Samples(inst.Waveforms, slot)[21], 43.0f); };
    Keys("Def Fn 1 = Fn 1 + 1 =");
    Keys("Fn 1 =");
    EXPECT_EQ(ports.plotted.size(), 2u);
    // Cleared, the function is undefined although its word stays.
    Keys("Clr Fn 1 =");
    ports.errors.clear();
    Keys("Fn 1 =");
    EXPECT_EQ(Joined(ports.errors), "Fn1 is not defined");

    ports.calls.clear();
    Keys("Def 2 = Meas Vrms Chn 1 =");
    EXPECT_EQ(actions, Numbers({Action::DefineBegin, Action::DisplayText, Action::MeasureBegin, Action::MeasureKey,
                                Action::Channel, Action::SimpleMeasurement, Action::DefineEnd}));
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"Readout 1 0 5 1"}));
    EXPECT_EQ(ports.pages.back(), "0,0");

    // A display screen inside a memory definition: flagged, nothing stored,
    // the description still written.
    ports.errors.clear();
    Keys("Def Mem 2 = Dsp 1 =");
    EXPECT_TRUE(ports.errors.empty()) << Joined(ports.errors);
    EXPECT_TRUE(inst.Waveforms.IsWaveformEmpty(zc::MemorySlot(2)));
    EXPECT_EQ(keypad.Primitives().MemoryText(2), "<Mem2 = Dsp1>");
    EXPECT_EQ(TemporariesInUse(inst.Waveforms), 0);
}

TEST_F(CalculatorTest, CompiledLineHoldsTheExpectedCells) {
    // A line's cells are given back when its "Goal" is forgotten, so the
    // next line compiles from the same cell.
    Keys("Chn 1 + Chn 2 =");
    const Til& til = keypad.TilInstance();
    const std::int32_t start = til.CompilePointer();
    const std::pair<int, int> expected[] = {{2, 3}, {1, 1}, {2, 26}, {2, 3}, {1, 2}, {2, 26}, {2, 21}, {2, 20}, {2, 0}};
    // The next line's definition starts where the last one began.
    keypad.TilInstance().BeginDefinition("Probe");
    EXPECT_EQ(til.CompilePointer(), start);
    keypad.TilInstance().DiscardDefinition();
    // The same line again, its cells read while it runs (the plot is inside the run).
    ports.onPlot = [&](std::int16_t) {
        for (int i = 0; i < 9; ++i) {
            const TilCell& c = til.Cell(start + i);
            EXPECT_EQ(c.tag, expected[i].first) << i;
            EXPECT_EQ(c.tag == kCellWord ? c.word : TilToDouble(c.literal), expected[i].second) << i;
        }
    };
    Keys("Chn 1 + Chn 2 =");
    EXPECT_EQ(ports.plotted.size(), 2u);
}

TEST_F(CalculatorTest, FullLineStillCompletesAndAFurtherTokenBeeps) {
    // "- 1 + 1 ... + 1 =": 25 tokens of the line's own; the end token takes entry 25.
    std::string keys = "-";
    for (int i = 0; i < 12; ++i) keys += i == 0 ? " 1" : " + 1";
    Keys(keys);
    EXPECT_EQ(keypad.LastTokenIndex(), 23);
    Keys("=");
    EXPECT_TRUE(ports.errors.empty()) << Joined(ports.errors);
    EXPECT_EQ(keypad.LabelText(), "10");
    EXPECT_TRUE(keypad.LineEmpty());
}

TEST_F(CalculatorTest, FurtherTokensOnAFullLineBeepAndChangeNothing) {
    std::string keys;
    for (int i = 0; i < 12; ++i) keys += "1 + ";
    keys += "1";
    Keys(keys); // 25 tokens, the last number open
    EXPECT_EQ(keypad.LastTokenIndex(), 24);
    const std::string line = keypad.LabelText();
    const int beeps = ports.beeps;
    Keys("Chn");
    EXPECT_EQ(keypad.LabelText(), line);
    EXPECT_EQ(ports.beeps, beeps + 1);
    Keys("* =");
    EXPECT_EQ(keypad.LabelText(), line);
    EXPECT_EQ(ports.beeps, beeps + 3);
    EXPECT_TRUE(ports.errors.empty()) << Joined(ports.errors);
    // Clr takes the open number and the "+" before it away; "=" then ends the line.
    Keys("Clr Clr =");
    EXPECT_TRUE(ports.errors.empty()) << Joined(ports.errors);
    EXPECT_EQ(keypad.LabelText(), "12");
}

TEST_F(CalculatorTest, ADigitRefusedOnAFullLineLengthensNoOtherToken) {
    // "- 1 + ... + 1 +": 25 tokens, the last an operator.
    std::string keys = "-";
    for (int i = 0; i < 12; ++i) keys += " 1 +";
    Keys(keys);
    ASSERT_EQ(keypad.LastTokenIndex(), 24);
    const std::string line = keypad.LabelText();
    const CalculatorToken last = keypad.Token(24);
    // One beep a key, and the state stays at 0.
    for (const char* digits : {"5", "6", "7"}) {
        const int beeps = ports.beeps;
        Keys(digits);
        EXPECT_EQ(ports.beeps, beeps + 1) << digits;
        EXPECT_EQ(keypad.NumberState(), 0) << digits;
        EXPECT_EQ(keypad.LabelText(), line) << digits;
        EXPECT_EQ(keypad.LastTokenIndex(), 24) << digits;
        EXPECT_EQ(keypad.Token(24).length, last.length) << digits;
        ExpectTokensInsideLabel();
    }
    EXPECT_TRUE(ports.errors.empty()) << Joined(ports.errors);
    // The "+" goes; the line then completes.
    Keys("Clr =");
    EXPECT_TRUE(ports.errors.empty()) << Joined(ports.errors);
    EXPECT_EQ(keypad.LabelText(), "10");
}

TEST_F(CalculatorTest, ANumberBeyondADoubleIsReportedAndCountsAsZero) {
    // The number stays on the line as typed and takes the value 0.
    Keys("2 + 1E999 *");
    EXPECT_EQ(Joined(ports.errors), "Overflow");
    EXPECT_EQ(keypad.LabelText(), "2 +1E999 *");
    EXPECT_EQ(keypad.LastTokenIndex(), 3);
    ExpectTokensInsideLabel();
    ports.errors.clear();
    Keys("3 =");
    EXPECT_TRUE(ports.errors.empty()) << Joined(ports.errors);
    EXPECT_EQ(keypad.LabelText(), "2.0");
    EXPECT_EQ(TemporariesInUse(inst.Waveforms), 0);
}

TEST_F(CalculatorTest, ClearKeyRemovesTheLastTokenOnly) {
    Keys("Chn 1 + Chn");
    Keys("Clr");
    EXPECT_EQ(keypad.LabelText(), " Chn1 +");
    Keys("Clr Clr Clr");
    EXPECT_TRUE(keypad.LineEmpty());
    EXPECT_EQ(keypad.LabelText(), "");
    // A digit after a result starts a new line.
    Keys("1 + 1 =");
    EXPECT_EQ(keypad.LabelText(), "2");
    Keys("3");
    EXPECT_EQ(keypad.LabelText(), "3");
}

TEST_F(CalculatorTest, KeyPagesFollowTheMeasurementKeys) {
    Keys("Meas");
    EXPECT_EQ(keypad.Page(), KeyPage::Voltage);
    keypad.PressMeasKey(14);
    EXPECT_EQ(keypad.Page(), KeyPage::Time);
    keypad.PressMeasKey(15);
    EXPECT_EQ(keypad.Page(), KeyPage::Voltage);
    Keys("freq");
    EXPECT_EQ(keypad.Page(), KeyPage::Digits);
    EXPECT_EQ(keypad.LabelText(), " Meas freq");
    Keys("Meas Clr");
    EXPECT_EQ(keypad.Page(), KeyPage::Digits);
}

} // namespace
} // namespace zembra::lang
