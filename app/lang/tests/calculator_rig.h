// The calculator put together for tests: a small store (channels 1 and 2
// of 1,000 samples at 1 us), recording ports and links, the parser control
// with the built CalculatorGrammar image and the keypad bound to it, with
// the actions of each parse recorded and a way to press keys by name.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "zembra/lang/calculator_keypad.h"
#include "calculator_test_support.h"
#include "zembra/parserctl/mxparser_ctrl.h"
#include "zembra/testsupport/temp_home.h"

namespace zembra::lang::testing {

namespace pd = parserctl::dispid;

// Reads the built image name.grm from the grammar directory as bytes for TakeImage. The name is
// given without its extension.
inline std::vector<uint8_t> GrammarBytes(const std::string& name) {
    const std::string bytes = testsupport::ReadFile(std::string(ZEMBRA_GRAMMAR_DIR) + "/" + name + ".grm");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Gives "" for no texts, so an error list compares to one string, with "" meaning no errors.
inline std::string Joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& t : texts) all += (all.empty() ? "" : " | ") + t;
    return all;
}

class CalculatorRig {
public:
    // Channels are stored and the site set before the image is taken. The recorder is connected
    // before InitCalculator, so every parse the keypad runs is recorded.
    CalculatorRig() {
        inst.SetLinks(&links);
        ports.store = &inst;
        StoreChannel(inst.Waveforms, 1, Ramp(1000, 0.0f, 1.0f), 0.0f, 1e-6f);
        StoreChannel(inst.Waveforms, 2, Ramp(1000, 1000.0f, -1.0f), 0.0f, 1e-6f);
        control->SetClientSite(&site);
        EXPECT_TRUE(control->TakeImage(GrammarBytes("CalculatorGrammar")));
        platform::EventSinkMap sinks;
        // OnStart empties actions, so they hold only the latest parse. OnAction appends its first
        // argument, the action number.
        sinks.On(pd::OnStart, [this](std::span<platform::Variant>) { actions.clear(); });
        sinks.On(pd::OnAction, [this](std::span<platform::Variant> args) { actions.push_back(args[0].ToI2()); });
        recorder = platform::ScopedConnection(*control->Events(), sinks.AsHandler());
        keypad.InitCalculator(label, control);
    }
    ~CalculatorRig() {
        // Teardown runs in reverse order, so no event reaches actions once the rig starts tearing
        // down.
        recorder.Disconnect();
        control->SetClientSite(nullptr);
        inst.SetLinks(nullptr);
    }

    // Presses the keys of a line: words name keys ("Chn", "=", "Vrms"),
    // other words are typed character by character (digits, ".", "E", "+", "-").
    void Keys(const std::string& line) {
        // Named keys are looked up first, then measures, and otherwise the word is typed. A lone +
        // or - is the operator key, and inside a word like 1E-3 the same key is pressed for that
        // character.
        static const std::map<std::string, int> named = {
            {"+", kKeyPlus},   {"-", kKeyMinus}, {"*", kKeyMultiply}, {"xy", kKeyXY},   {"/", kKeyDivide},
            {"(", kKeyLParen}, {")", kKeyRParen}, {"Chn", kKeyChn},   {"Mem", kKeyMem}, {"Fn", kKeyFn},
            {"Sel", kKeySel},  {"Dsp", kKeyDsp}, {"Meas", kKeyMeasure}, {"Def", kKeyDef}, {"Clr", kKeyClr},
            {"=", kKeyEquals}};
        // A measure's index is the number PressMeasKey takes: Vrms is 5 and freq is 8.
        static const std::vector<std::string> measures = {"Vtop", "Vbase", "Vpp", "Vmax", "Vmin", "Vrms", "Vavg",
                                                          "T",    "freq",  "dCycle", "+W", "-W",  "Rise", "Fall"};
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            if (const auto it = named.find(word); it != named.end()) {
                keypad.PressKey(it->second);
                continue;
            }
            const auto m = std::find(measures.begin(), measures.end(), word);
            if (m != measures.end()) {
                keypad.PressMeasKey(static_cast<int>(m - measures.begin()));
                continue;
            }
            // Digit keys have their digit as code, so '7' presses key 7. An unknown character is a
            // non-fatal failure, and the rest of the word is still pressed.
            for (char c : word) {
                if (c >= '0' && c <= '9') keypad.PressKey(c - '0');
                else if (c == '.') keypad.PressKey(kKeyDecimal);
                else if (c == 'E') keypad.PressKey(kKeyExponent);
                else if (c == '+') keypad.PressKey(kKeyPlus);
                else if (c == '-') keypad.PressKey(kKeyMinus);
                else ADD_FAILURE() << "no key for " << c;
            }
        }
    }

    // The token buffer lies inside the label.
    void ExpectTokensInsideLabel() {
        const std::string text = keypad.LabelText();
        // Starts are 1-based: a token at start 2 with length 3 needs a label of at least 4
        // characters.
        for (int i = 0; i <= keypad.LastTokenIndex(); ++i) {
            const CalculatorToken& t = keypad.Token(i);
            EXPECT_GE(t.start, 1) << i;
            EXPECT_LE(static_cast<std::size_t>(t.start - 1 + t.length), text.size()) << i << " in '" << text << "'";
        }
    }

    zc::Instrument inst;
    RecordingLinks links;
    RecordingPorts ports;
    ShownDisplay display{inst, ports};
    platform::BasicSite site{true};
    std::shared_ptr<parserctl::CMxparserCtrl> control = std::make_shared<parserctl::CMxparserCtrl>();
    platform::ScopedConnection recorder;
    std::vector<int> actions;
    TextLabel label;
    // Declared last, so it is built after inst, ports and label and destroyed before them.
    CalculatorKeypad keypad{inst, ports};
};

} // namespace zembra::lang::testing
