// The keypad frame on the forms layer: keys pressed by the user show the line
// and its result in KbdReadout, the measurement pages switch, a right press
// on a key shows its What's This topic and on a panel opens its help
// context, and errors reach the message box service as critical boxes.
#include <gtest/gtest.h>

#include <filesystem>

#include "zembra/lang/calculator_frame.h"
#include "calculator_test_support.h"
#include "zembra/forms/form.h"
#include "zembra/forms/services.h"
#include "zembra/parserctl/mxparser_ctrl.h"
#include "zembra/testsupport/temp_home.h"

namespace zembra::lang {
namespace {

using namespace testing;

// The ports as the main window gives them: pages through the frame, errors
// through the program's error report.
class WindowPorts final : public RecordingPorts {
public:
    // Errors go to ShowCalculatorError. The error test expects each one to reach the message box
    // service as one critical box titled Zembra, with a beep counted by the event loop.
    void ShowError(const std::string& text) override { ShowCalculatorError(text); }
    // Page changes reach the frame only once the fixture has set frame. While frame is null the
    // request is dropped.
    void ShowKeyPage(std::int16_t a, std::int16_t b) override {
        if (frame) frame->ShowKeyPage(a, b);
    }
    // Not owned: it points at the fixture's own frame.
    CalculatorFrame* frame = nullptr;
};

class CalculatorFrameTest : public ::testing::Test {
protected:
    // Shared state is set before anything uses it: the event loop, the help file, and the scripted
    // message and help services that Boxes() and Help() later cast back to.
    CalculatorFrameTest() {
        forms::Application::Instance().SetEventLoop(&loop);
        forms::Application::Instance().SetHelpFile(std::string(ZEMBRA_HELP_DIR) + "/Zembra.hlp");
        forms::Services::SetMessages(std::make_unique<forms::ScriptedMessageBox>());
        forms::Services::SetHelp(std::make_unique<forms::ScriptedHelp>());
        // Channel 1 ramps up from 0 and channel 2 down from 1000, each 1,000 samples, 1e-6 apart
        // from time 0. So Chn1 + Chn2 is a valid waveform line.
        StoreChannel(inst, 1, Ramp(1000, 0.0f, 1.0f), 0.0f, 1e-6f);
        StoreChannel(inst, 2, Ramp(1000, 1000.0f, -1.0f), 0.0f, 1e-6f);
        readout.SetParent(&form);
        control->SetClientSite(&site);
        const std::string bytes = testsupport::ReadFile(std::string(ZEMBRA_GRAMMAR_DIR) + "/CalculatorGrammar.grm");
        EXPECT_TRUE(control->TakeImage(std::vector<uint8_t>(bytes.begin(), bytes.end())));
        // The frame pointer is set before InitCalculator, so any page asked for while binding
        // already reaches the frame.
        ports.frame = &frame;
        keypad.InitCalculator(entry, control);
    }
    // Teardown runs in reverse order: the site is detached first, then the services, help file and
    // event loop are cleared, so no later test sees this fixture's scripted services.
    ~CalculatorFrameTest() override {
        control->SetClientSite(nullptr);
        forms::Services::SetMessages(nullptr);
        forms::Services::SetHelp(nullptr);
        forms::Application::Instance().SetHelpFile({});
        forms::Application::Instance().SetEventLoop(nullptr);
    }

    // The reference dynamic_cast throws std::bad_cast if another service is installed, so these
    // helpers work only while the fixture's scripted services are in place.
    forms::ScriptedMessageBox& Boxes() { return dynamic_cast<forms::ScriptedMessageBox&>(forms::Services::Messages()); }
    forms::ScriptedHelp& Help() { return dynamic_cast<forms::ScriptedHelp&>(forms::Services::Help()); }
    void Click(int code) { frame.Key(code)->Press(); }

    // Members are built in declaration order: the keypad before the frame that takes it, and entry
    // after readout, which entry writes its line into.
    forms::HostEventLoop loop;
    zc::Instrument inst;
    WindowPorts ports;
    forms::Form form{"frmMain"};
    forms::Label readout{"KbdReadout"};
    FormsEntryLabel entry{readout};
    platform::BasicSite site{true};
    std::shared_ptr<parserctl::CMxparserCtrl> control = std::make_shared<parserctl::CMxparserCtrl>();
    CalculatorKeypad keypad{inst, ports};
    CalculatorFrame frame{form, keypad};
};

TEST_F(CalculatorFrameTest, ClickedKeysShowTheLineAndItsResult) {
    for (int code : {kKeyChn, 1, kKeyPlus, kKeyChn, 2}) Click(code);
    EXPECT_EQ(readout.Caption(), " Chn1 + Chn2");
    Click(kKeyEquals);
    // A waveform result is plotted and the line cleared, so the readout goes blank while one plot
    // is recorded. A numeric line keeps its value, so 7 / 2 shows 3.5.
    EXPECT_EQ(readout.Caption(), "");
    EXPECT_EQ(ports.plotted.size(), 1u);
    for (int code : {7, kKeyDivide, 2, kKeyEquals}) Click(code);
    EXPECT_EQ(readout.Caption(), "3.5");
    EXPECT_TRUE(Boxes().History().empty());
    EXPECT_EQ(frame.Key(kKeyXY)->ToolTipText(), "x vs. y chart");
    EXPECT_EQ(frame.MeasKey(5)->ToolTipText(), "Vrms--RMS voltage");
}

TEST_F(CalculatorFrameTest, ErrorsAreCriticalBoxesWithABeep) {
    const int beeps = loop.Beeps();
    for (int code : {kKeyChn, 5, kKeyEquals}) Click(code);
    ASSERT_EQ(Boxes().History().size(), 1u);
    EXPECT_EQ(Boxes().History()[0].prompt, "Chn5: must be between 1 and4");
    EXPECT_EQ(Boxes().History()[0].style, forms::mb::kCritical);
    EXPECT_EQ(Boxes().History()[0].title, "Zembra");
    EXPECT_GT(loop.Beeps(), beeps);
}

TEST_F(CalculatorFrameTest, MeasurementPagesSwitch) {
    auto page = [&] {
        // Each visible panel adds its letter, so "D" means the digit page alone and "" would mean
        // none is shown.
        return std::string(frame.DigitPanel().Visible() ? "D" : "") + (frame.VoltagePanel().Visible() ? "V" : "") +
               (frame.TimePanel().Visible() ? "T" : "");
    };
    EXPECT_EQ(page(), "D");
    Click(kKeyMeasure);
    EXPECT_EQ(page(), "V");
    // Key 14 turns to the time page and 15 back to voltage. Key 5 then picks Vrms, writes it on
    // the line and returns to digits.
    frame.MeasKey(14)->Press();
    EXPECT_EQ(page(), "T");
    frame.MeasKey(15)->Press();
    EXPECT_EQ(page(), "V");
    frame.MeasKey(5)->Press(); // Vrms
    EXPECT_EQ(page(), "D");
    EXPECT_EQ(readout.Caption(), " Meas Vrms");
    Click(kKeyMeasure);
    frame.MeasKey(20)->Press(); // a key that only goes back
    EXPECT_EQ(page(), "D");
    Click(kKeyMeasure);
    Click(kKeyClr);
    EXPECT_EQ(page(), "D");
}

TEST_F(CalculatorFrameTest, RightPressesOpenHelp) {
    const std::string file = forms::Application::Instance().HelpFile();
    // Eight presses give seven entries. Key right presses give popup topics and the left press
    // gives none. On panels, the time panel shares the measurement key's number and the frame
    // shares the left panel's.
    frame.Key(kKeyChn)->MouseDown(forms::kRightButton, 0, 10, 10);
    frame.Key(3)->MouseDown(forms::kRightButton, 0, 10, 10);
    frame.MeasKey(2)->MouseDown(forms::kRightButton, 0, 10, 10);
    frame.Key(3)->MouseDown(forms::kLeftButton, 0, 10, 10);
    frame.LeftPanel().MouseDown(forms::kRightButton, 0, 10, 10);
    frame.DigitPanel().MouseDown(forms::kRightButton, 0, 10, 10);
    frame.TimePanel().MouseDown(forms::kRightButton, 0, 10, 10);
    frame.Frame().MouseDown(forms::kRightButton, 0, 10, 10);
    EXPECT_EQ(Help().History(), (std::vector<std::string>{file + " popup 3008", file + " popup 3009",
                                                          file + " popup 143", file + " 3008", file + " 3009",
                                                          file + " 143", file + " 3008"}));
    // Each context has its page.
    for (int id : {kHelpKeypad, kHelpDigitPage, kHelpMeasurePages})
        EXPECT_TRUE(forms::HelpTopicPath(file, id).has_value()) << id;
}

} // namespace
} // namespace zembra::lang
