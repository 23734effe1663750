// Random key sequences of every key page, Clr and "=" among them, fed with a
// fixed seed to the keypad over the real grammar, actions, TIL and store: no
// crash, no hang, no temporary left behind, the token buffer always inside
// the label and the code space bounded. Bounded to a few seconds so it runs
// with every test run and under the sanitizers.
#include <gtest/gtest.h>

#include <random>

#include "calculator_rig.h"

namespace zembra::lang {
namespace {

using namespace testing;

class CalculatorRandomTest : public ::testing::Test, public CalculatorRig {
protected:
    void CheckInvariants(const std::string& keys) {
        ASSERT_LE(keypad.LastTokenIndex(), kTokenEntries - 1) << keys;
        ASSERT_FALSE(keypad.Parsing()) << keys; // every key ends its parse
        const std::string text = keypad.LabelText();
        for (int i = 0; i <= keypad.LastTokenIndex(); ++i) {
            const CalculatorToken& t = keypad.Token(i);
            ASSERT_GE(t.start, 1) << keys;
            ASSERT_LE(static_cast<std::size_t>(t.start - 1 + t.length), text.size()) << keys;
        }
        ASSERT_EQ(TemporariesInUse(inst.Waveforms), 0) << keys;
        ASSERT_EQ(keypad.TilInstance().CompileState(), 0) << keys;
        ASSERT_EQ(keypad.TilInstance().StackDepth(), 0) << keys;
    }
};

TEST_F(CalculatorRandomTest, RandomKeysKeepTheCalculatorSound) {
    // Stores that exercise alignment: a shifted channel 2 at twice the
    // interval, a memory without a rate, a single-value memory, a short memory.
    StoreChannel(inst.Waveforms, 2, Ramp(500, 5.0f, 0.5f), 3e-6f, 2e-6f);
    const std::vector<float> samples = Ramp(64, 1.0f, 1.0f);
    inst.Waveforms.StoreImportedData(0, samples, 64, 0.0f, 0.0f, 1, 12);
    inst.Waveforms.StoreImportedData(1, samples, 1, 0.0f, 1e-6f, 1, 12);
    inst.Waveforms.StoreImportedData(2, samples, 64, 100e-6f, 1e-6f, 1, 12);
    ports.panes = 4;
    inst.gSettings.Display.nScreens = 4;
    ports.shown = {{1, 0}, {2, 1}, {3, zc::MemorySlot(2)}};

    std::mt19937 random(20261216);
    // Keys weighted towards what makes lines: digits, operators, objects, "=".
    std::uniform_int_distribution<int> anyKey(0, kLastKeyCode);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> pick(0, 99);
    std::uniform_int_distribution<int> measPage(14, 23);
    const int objects[] = {kKeyChn, kKeyMem, kKeyFn, kKeyDsp, kKeySel, kKeyDef, kKeyMeasure};
    const int operators[] = {kKeyPlus, kKeyMinus, kKeyMultiply, kKeyDivide, kKeyXY, kKeyLParen, kKeyRParen};
    std::uniform_int_distribution<int> object(0, 6), op(0, 6);
    int lines = 0;
    for (int step = 0; step < 4000; ++step) {
        const int p = pick(random);
        int code = 0;
        std::string name;
        if (p < 30) {
            code = digit(random);
        } else if (p < 45) {
            code = objects[object(random)];
        } else if (p < 60) {
            code = operators[op(random)];
        } else if (p < 70) {
            code = kKeyEquals;
        } else if (p < 75) {
            code = kKeyClr;
        } else if (p < 80) {
            const int i = measPage(random);
            keypad.PressMeasKey(i);
            CheckInvariants("MeasKey " + std::to_string(i));
            continue;
        } else {
            code = anyKey(random);
        }
        const bool wasEmpty = keypad.LineEmpty();
        keypad.PressKey(code);
        CheckInvariants("step " + std::to_string(step) + " key " + std::to_string(code));
        if (HasFatalFailure()) return;
        if (!wasEmpty && keypad.LineEmpty()) ++lines;
    }
    // Lines were completed, and the code space holds only the user functions.
    EXPECT_GT(lines, 10);
    EXPECT_LT(keypad.TilInstance().CompilePointer(), 20000);
    EXPECT_LE(keypad.TilInstance().LatestWord(), 28 + 2000);
}

} // namespace
} // namespace zembra::lang
