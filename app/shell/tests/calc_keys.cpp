// The signal calculator in the running program (simulated instrument,
// manual clock, offscreen): after start-up the entry is empty and the parser
// holds the calculator's grammar; the window's keys plot a channel sum and
// show results in KbdReadout; errors are critical boxes titled "Zembra";
// "Sel Chn n" brings channel n's panel forward; the keyboard map reaches the
// same keys; the measurement pages switch; right presses open help; "Meas"
// answers "not available" until the measurements are joined.
#include <array>
#include <cmath>

#include "calc_fixture.h"
#include "zembra/display/measure.h"
#include "zembra/forms/keys.h"
#include "zembra/parserctl/mxparser_ctrl.h"
#include "zembra/platform/variant.h"
#include "zembra/window/keyboard_map.h"
#include "zembra/window/panel_sync.h"

namespace calctest {
namespace {

namespace fk = zembra::forms::keys;
using lang::kKeyChn;
using lang::kKeyClr;
using lang::kKeyDivide;
using lang::kKeyEquals;
using lang::kKeyLParen;
using lang::kKeyMeasure;
using lang::kKeyMultiply;
using lang::kKeyPlus;
using lang::kKeyRParen;
using lang::kKeySel;

using CalcKeys = CalcFixture;

// Uses Started without Acquire, so this checks the state straight after start-up, before any
// record exists.
TEST_F(CalcKeys, AfterStartTheEntryIsEmptyAndTheParserHoldsTheGrammar) {
    zs::Shell& shell = Started();
    EXPECT_EQ(shell.Panel().KbdReadout.Caption(), "");
    auto* parser = dynamic_cast<zembra::parserctl::CMxparserCtrl*>(shell.Panel().grmSigCalc.Hosted().get());
    ASSERT_NE(parser, nullptr) << "grmSigCalc hosts the parser control";
    EXPECT_TRUE(parser->HasUsableGrammar());
    EXPECT_TRUE(shell.Calculator().Keypad().LineEmpty());
    EXPECT_TRUE(m_messages->History().empty());
}

// Ready acquires channels 1 and 2 into slots 0 and 1. After Equals, the single plotted slot must
// hold the sample-by-sample sum, within ASSERT_FLOAT_EQ's few-ULP tolerance.
TEST_F(CalcKeys, ChannelSumIsPlotted) {
    zs::Shell& shell = Ready();
    const std::vector<float> a = Samples(0), b = Samples(1);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    Keys({kKeyChn, 1, kKeyPlus, kKeyChn, 2});
    EXPECT_EQ(shell.Panel().KbdReadout.Caption(), " Chn1 + Chn2");
    Keys({kKeyEquals});
    EXPECT_EQ(shell.Panel().KbdReadout.Caption(), "");
    ASSERT_EQ(m_watched->plotted.size(), 1U);
    const std::vector<float>& sum = m_watched->plotted[0];
    ASSERT_EQ(sum.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_FLOAT_EQ(sum[i], a[i] + b[i]) << i;
    EXPECT_TRUE(m_messages->History().empty());
}

// Digits are pressed by their own value as key code. Chn5 is out of range. Chn3 is a valid
// channel, but Ready acquired only channels 1 and 2, so it holds no value. The expected texts are
// compared exactly as written.
TEST_F(CalcKeys, ResultsAndErrorsInTheWindow) {
    struct Row {
        std::vector<int> keys;
        const char* shown;   // KbdReadout afterwards
        const char* message; // the critical box's text, "" none
    };
    const Row rows[] = {
        {{1, kKeyPlus, 2, kKeyMultiply, 3, kKeyEquals}, "7", ""},
        {{kKeyLParen, 1, kKeyPlus, 2, kKeyRParen, kKeyMultiply, 3, kKeyEquals}, "9", ""},
        {{7, kKeyDivide, 2, kKeyEquals}, "3.5", ""},
        {{kKeyChn, 5, kKeyEquals}, "", "Chn5: must be between 1 and4"},
        {{kKeyChn, 3, kKeyEquals}, "", "Chn3 has no value"},
    };
    zs::Shell& shell = Ready();
    for (const Row& r : rows) {
        // Labels any failure with the row's expected readout and message, so a failing row can be
        // told apart.
        SCOPED_TRACE(r.shown + std::string(" / ") + r.message);
        const std::size_t boxes = m_messages->History().size();
        for (int code : r.keys) Frame().Key(code)->Press();
        // An empty message means the row must show no box. A non-empty one means exactly one new
        // critical box titled "Zembra".
        if (*r.message) {
            ASSERT_EQ(m_messages->History().size(), boxes + 1);
            EXPECT_EQ(m_messages->History().back().prompt, r.message);
            EXPECT_EQ(m_messages->History().back().style & zf::mb::kCritical, zf::mb::kCritical);
            EXPECT_EQ(m_messages->History().back().title, "Zembra");
            // Clr is pressed once, then again while the line is not empty, so the next row starts
            // from an empty entry.
            Frame().Key(kKeyClr)->Press();
            while (!shell.Calculator().Keypad().LineEmpty()) Frame().Key(kKeyClr)->Press();
        } else {
            EXPECT_EQ(m_messages->History().size(), boxes);
            EXPECT_EQ(shell.Panel().KbdReadout.Caption(), r.shown);
        }
    }
}

// With only frame 0 visible, "Sel Chn 3" must leave only frame 2 visible; frames are numbered from
// zero.
TEST_F(CalcKeys, SelChnBringsThePanelForwardAsAltNDoes) {
    zs::Shell& shell = Ready();
    for (int i = 0; i < 4; ++i) shell.Panel().ChanFrame(i).SetVisible(i == 0);
    Keys({kKeySel, kKeyChn, 3, kKeyEquals});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(shell.Panel().ChanFrame(i).Visible(), i == 2) << i;
    EXPECT_TRUE(m_messages->History().empty());
}

TEST_F(CalcKeys, TheKeyboardMapPressesTheSameKeys) {
    zs::Shell& shell = Ready();
    zw::ScopePanel& w = shell.Panel();
    // With EntryHasFocus false, PanelKeyDown sends the keys to the calculator's keypad. Each key
    // it handles is consumed, so k is set to 0.
    shell.Panels().EntryHasFocus = false;
    const std::pair<int, int> typed[] = {
        {fk::k0 + 4, 0}, {fk::kMultiply, 0}, {fk::k0 + 2, 0}, {187, zf::kShiftMask}, {fk::k0 + 1, 0}};
    for (auto [key, shift] : typed) {
        int k = key;
        zw::PanelKeyDown(w, shell.Panels().EntryHasFocus, k, shift);
        EXPECT_EQ(k, 0) << key;
    }
    EXPECT_EQ(w.KbdReadout.Caption(), "4 *2 +1");
    int enter = fk::kReturn;
    zw::PanelKeyDown(w, shell.Panels().EntryHasFocus, enter, 0);
    EXPECT_EQ(w.KbdReadout.Caption(), "9");
    // Ctrl+C and a digit: the channel key, then Backspace takes the digit back.
    for (auto [key, shift] :
         {std::pair{fk::kA + 2, zf::kCtrlMask}, std::pair{fk::k0 + 2, 0}, std::pair{fk::kBack, 0}}) {
        int k = key;
        zw::PanelKeyDown(w, shell.Panels().EntryHasFocus, k, shift);
    }
    EXPECT_EQ(w.KbdReadout.Caption(), " Chn");
}

TEST_F(CalcKeys, MeasurementPagesSwitch) {
    Ready();
    // Builds one letter per visible page, so "D" means the digit page alone and catches two pages
    // shown at once.
    auto page = [&] {
        return std::string(Frame().DigitPanel().Visible() ? "D" : "") + (Frame().VoltagePanel().Visible() ? "V" : "") +
               (Frame().TimePanel().Visible() ? "T" : "");
    };
    EXPECT_EQ(page(), "D");
    Keys({kKeyMeasure});
    EXPECT_EQ(page(), "V");
    Frame().MeasKey(14)->Press();
    EXPECT_EQ(page(), "T");
    // MeasKey 15 ("Volts...") turns back from the time page to the voltage page.
    Frame().MeasKey(15)->Press();
    EXPECT_EQ(page(), "V");
    Frame().MeasKey(5)->Press(); // Vrms
    EXPECT_EQ(page(), "D");
    EXPECT_EQ(m_shell->Panel().KbdReadout.Caption(), " Meas Vrms");
    Keys({kKeyMeasure});
    // MeasKey 20 is one of the "Back" keys (indices 16 to 23). It returns to the digits without
    // adding text to the line.
    Frame().MeasKey(20)->Press(); // a key that only goes back
    EXPECT_EQ(page(), "D");
    // Clr on a measurement page also returns to the digits.
    Keys({kKeyMeasure, kKeyClr});
    EXPECT_EQ(page(), "D");
    // Each page holds its own keys, in the window's panels.
    for (int i : lang::kVoltagePageKeys) EXPECT_EQ(Frame().MeasKey(i)->Parent(), &m_shell->Panel().MeasKeyPanel) << i;
    for (int i : lang::kTimePageKeys) EXPECT_EQ(Frame().MeasKey(i)->Parent(), &m_shell->Panel().MeasKeyPanelMore) << i;
    EXPECT_EQ(m_shell->Panel().BinOp3.ToolTipText(), "x vs. y chart");
    EXPECT_EQ(m_shell->Panel().UnOp.Caption(), "/");
    EXPECT_EQ(Frame().MeasKey(5)->ToolTipText(), "Vrms--RMS voltage");
}

// Every key of the two measurement pages with its caption and tool tip, the
// page it stands on, and for a measurement key the text it adds to the line
// and the quantity the line then measures.
TEST_F(CalcKeys, EveryMeasurementKeyWithItsCaptionTipTextAndQuantity) {
    struct Key {
        const char* caption;
        const char* tip;
        const char* text; // added after " Meas"; nullptr for a key that only turns the page
    };
    const Key keys[] = {
        {"Vtop", "Vtop--most prevalent high voltage", " Vtop"},
        {"Vbase", "Vbase--most prevalent low voltage", " Vbase"},
        {"Vpp", "Vpp--peak-to-peak voltage", " Vpp"},
        {"Vmax", "Vmax--maximum voltage", " Vmax"},
        {"Vmin", "Vmin--minimum voltage", " Vmin"},
        {"Vrms", "Vrms--RMS voltage", " Vrms"},
        {"Vavg", "Vavg--average voltage", " Vavg"},
        {"T", "T--period", " T"},
        {"f", "f--frequency", " freq"},
        {"dCycle", "dCycle--duty cycle", " dCycle"},
        {"+Width", "+Width--width of positive peak", " +W"},
        {"-Width", "-Width--width of negative peak", " -W"},
        {"Trise", "Trise--edge rise time", " Rise"},
        {"Tfall", "Tfall--edge fall time", " Fall"},
        {"Time...", "To time measurements...", nullptr},
        {"Volts...", "To voltage measurements...", nullptr},
    };
    zs::Shell& shell = Ready();
    std::vector<int> asked;
    // Replaces the calculator's measurement port with a lambda that records the quantity and
    // returns 1.0, so the test does not depend on the simulated signal.
    shell.Calculator().measureWaveform = [&asked](std::int16_t quantity, std::int16_t) {
        asked.push_back(quantity);
        return 1.0f;
    };
    // Covers all 24 measurement keys. Indices 16 and up are the "Back" keys, which only need their
    // caption and tip checked.
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        zf::CommandButton& key = *Frame().MeasKey(i);
        const bool back = i >= 16;
        EXPECT_EQ(key.Caption(), back ? "Back" : keys[i].caption);
        EXPECT_EQ(key.ToolTipText(), back ? "Back to the digits" : keys[i].tip);
        if (back || keys[i].text == nullptr) continue;
        Keys({kKeyMeasure});
        key.Press();
        EXPECT_EQ(shell.Panel().KbdReadout.Caption(), std::string(" Meas") + keys[i].text);
        asked.clear();
        Keys({kKeyChn, 1, kKeyEquals});
        EXPECT_TRUE(m_messages->History().empty()) << m_messages->History().back().prompt;
        // The quantity asked for equals the key's index; for example, key 8 ("f") asks for
        // quantity 8.
        EXPECT_EQ(asked, (std::vector<int>{i}));
    }
    // The voltage page holds 0–6, "Time..." (14) and Back keys 16–19. The time page holds 7–13,
    // "Volts..." (15) and 20–23.
    EXPECT_EQ(lang::kVoltagePageKeys, (std::array<int, 12>{0, 1, 2, 3, 4, 5, 6, 14, 16, 17, 18, 19}));
    EXPECT_EQ(lang::kTimePageKeys, (std::array<int, 12>{7, 8, 9, 10, 11, 12, 13, 15, 20, 21, 22, 23}));
}

TEST_F(CalcKeys, RightPressesOpenHelp) {
    Ready();
    const std::string file = zf::Application::Instance().HelpFile();
    const std::size_t before = m_help->History().size();
    // Of the eight presses, only the left press on key 3 asks for no help, so seven requests are
    // expected. The keys give popups 3008, 3009 and 143. LeftPanel, DigitPanel, TimePanel and
    // Frame give 3008, 3009, 143 and 3008.
    Frame().Key(kKeyChn)->MouseDown(zf::kRightButton, 0, 10, 10);
    Frame().Key(3)->MouseDown(zf::kRightButton, 0, 10, 10);
    Frame().MeasKey(2)->MouseDown(zf::kRightButton, 0, 10, 10);
    Frame().Key(3)->MouseDown(zf::kLeftButton, 0, 10, 10);
    Frame().LeftPanel().MouseDown(zf::kRightButton, 0, 10, 10);
    Frame().DigitPanel().MouseDown(zf::kRightButton, 0, 10, 10);
    Frame().TimePanel().MouseDown(zf::kRightButton, 0, 10, 10);
    Frame().Frame().MouseDown(zf::kRightButton, 0, 10, 10);
    const std::vector<std::string> asked(m_help->History().begin() + static_cast<std::ptrdiff_t>(before),
                                         m_help->History().end());
    EXPECT_EQ(asked, (std::vector<std::string>{file + " popup 3008", file + " popup 3009", file + " popup 143",
                                               file + " 3008", file + " 3009", file + " 143", file + " 3008"}));
    // Each of the three help ids must resolve to a topic in the help file.
    for (int id : {lang::kHelpKeypad, lang::kHelpDigitPage, lang::kHelpMeasurePages})
        EXPECT_TRUE(zf::HelpTopicPath(file, id).has_value()) << id;
}

TEST_F(CalcKeys, MeasureGoesToTheProgramsMeasurementsAndThroughItsPort) {
    zs::Shell& shell = Ready();
    // Joined: "Meas" measures the channel through the program's measurements.
    const float expected = shell.Measure().MeasureWaveform(zembra::platform::Variant(std::int16_t{5}), 0).ToR4();
    Keys({kKeyMeasure});
    Frame().MeasKey(5)->Press();
    Keys({kKeyChn, 1, kKeyEquals});
    EXPECT_TRUE(m_messages->History().empty()) << m_messages->History().back().prompt;
    const std::string shown = shell.Panel().KbdReadout.Caption();
    ASSERT_FALSE(shown.empty());
    EXPECT_NEAR(std::stof(shown), expected, std::fabs(expected) * 0.01f + 1e-3f) << shown;

    // The port is what the calculator calls: another answer shows there.
    std::vector<std::pair<int, int>> asked;
    // The replacement port records the quantity and the slot. Chn 2 reaches it as slot 1, so the
    // call must be {5, 1}.
    shell.Calculator().measureWaveform = [&asked](std::int16_t quantity, std::int16_t slot) {
        asked.emplace_back(quantity, slot);
        return 2.5f;
    };
    Keys({kKeyMeasure});
    Frame().MeasKey(5)->Press();
    Keys({kKeyChn, 2, kKeyEquals});
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{5, 1}}));
    EXPECT_TRUE(m_messages->History().empty());
    // The readout must begin with "2.5", which shows the calculator used the port's answer rather
    // than its own measurement.
    EXPECT_EQ(shell.Panel().KbdReadout.Caption().find("2.5"), 0U) << shell.Panel().KbdReadout.Caption();
}

} // namespace
} // namespace calctest
