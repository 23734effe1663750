// The keypad frame's widgets on Qt's offscreen platform: clicked keys show
// the line and its result, the measurement pages switch, a right click on a
// key shows its What's This topic and on a panel opens the panel's help
// context (scripted help), and the keyboard map's path (the keypad's own
// operations) gives the same line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "zembra/lang/calculator_frame.h"
#include "zembra/lang/qt/calculator_frame_qt.h"
#include "calculator_test_support.h"
#include "zembra/forms/form.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/services.h"
#include "zembra/parserctl/mxparser_ctrl.h"
#include "zembra/testsupport/temp_home.h"

namespace zembra::lang {
namespace {

using namespace testing;
namespace fq = forms::qt;

// Function-local statics build one QtApplication on the first call and never delete it. argc and
// argv are static because QApplication keeps references to them for its lifetime.
fq::QtApplication& App() {
    static int argc = 1;
    static char name[] = "lang_gui";
    static char* argv[] = {name, nullptr};
    static auto* app = new fq::QtApplication(argc, argv, false); // kept for the whole run
    return *app;
}

class WindowPorts final : public RecordingPorts {
public:
    // As in the frame test, errors go to ShowCalculatorError, and pages reach the frame only once
    // frame is set.
    void ShowError(const std::string& text) override { ShowCalculatorError(text); }
    void ShowKeyPage(std::int16_t a, std::int16_t b) override {
        if (frame) frame->ShowKeyPage(a, b);
    }
    CalculatorFrame* frame = nullptr;
};

class CalculatorGuiTest : public ::testing::Test {
protected:
    CalculatorGuiTest() {
        forms::Application::Instance().SetHelpFile(std::string(ZEMBRA_HELP_DIR) + "/Zembra.hlp");
        forms::Services::SetMessages(std::make_unique<forms::ScriptedMessageBox>());
        forms::Services::SetHelp(std::make_unique<forms::ScriptedHelp>());
        StoreChannel(inst, 1, Ramp(1000, 0.0f, 1.0f), 0.0f, 1e-6f);
        StoreChannel(inst, 2, Ramp(1000, 1000.0f, -1.0f), 0.0f, 1e-6f);
        readout.SetParent(&form);
        // Sizes are in twips: the form is 9000 by 4200, and the window gets the pixel equivalent.
        // TwipsToPixels takes false for vertical values throughout this file.
        readout.Move(0, 3200, 6000, 360);
        control->SetClientSite(&site);
        const std::string bytes = testsupport::ReadFile(std::string(ZEMBRA_GRAMMAR_DIR) + "/CalculatorGrammar.grm");
        EXPECT_TRUE(control->TakeImage(std::vector<uint8_t>(bytes.begin(), bytes.end())));
        ports.frame = &frame;
        keypad.InitCalculator(entry, control);
        form.Move(0, 0, 9000, 4200);
        window.resize(fq::TwipsToPixels(9000), fq::TwipsToPixels(4200, false));
        // The form and readout are bound before MakeCalculatorFrameWidget builds the key widgets
        // under window. The final show and processEvents make them visible before any test checks
        // isVisible.
        fq::Bind(form, &window);
        readoutWidget = new QLabel(&window);
        fq::Bind(readout, readoutWidget);
        MakeCalculatorFrameWidget(frame, &window);
        form.Show();
        window.show();
        QApplication::processEvents();
    }
    // No event loop was set here, so only the site, services and help file are undone.
    ~CalculatorGuiTest() override {
        control->SetClientSite(nullptr);
        forms::Services::SetMessages(nullptr);
        forms::Services::SetHelp(nullptr);
        forms::Application::Instance().SetHelpFile({});
    }

    // The widget of a key control.
    QPushButton* WidgetOf(forms::CommandButton* key) {
        // A button matches when its caption and its top-left corner, relative to its parent, equal
        // the key's caption and Left/Top in pixels. If none matches, the result is nullptr. Hidden
        // buttons match too.
        for (QPushButton* b : window.findChildren<QPushButton*>())
            if (b->text().toStdString() == key->Caption() && b->parentWidget() &&
                b->geometry().topLeft() == QPoint(fq::TwipsToPixels(key->Left()), fq::TwipsToPixels(key->Top(), false)))
                return b;
        return nullptr;
    }
    QWidget* WidgetOfPanel(forms::Panel3D& panel) {
        // A panel's widget is taken as the parent of the first child button that has a widget, or
        // nullptr when none has one.
        QPushButton* any = nullptr;
        for (forms::Control* c : panel.Children())
            if ((any = WidgetOf(dynamic_cast<forms::CommandButton*>(c)))) break;
        return any ? any->parentWidget() : nullptr;
    }
    void Click(forms::CommandButton* key, Qt::MouseButton button = Qt::LeftButton) {
        QPushButton* w = WidgetOf(key);
        // ASSERT_NE ends only this helper, not the test. The message names the key that had no
        // widget.
        ASSERT_NE(w, nullptr) << key->Name();
        // Clicks 4 pixels in from the button's corner, then runs queued events so the keypad has
        // acted before the caller checks.
        QTest::mouseClick(w, button, {}, QPoint(4, 4));
        QApplication::processEvents();
    }
    forms::ScriptedHelp& Help() { return dynamic_cast<forms::ScriptedHelp&>(forms::Services::Help()); }

    struct AppFirst {
        // Declared first so it is built first: the application must exist before window or any
        // other widget.
        AppFirst() { App(); } // before any widget
    } appFirst;
    zc::Instrument inst;
    WindowPorts ports;
    forms::Form form{"frmMain"};
    forms::Label readout{"KbdReadout"};
    FormsEntryLabel entry{readout};
    platform::BasicSite site{true};
    std::shared_ptr<parserctl::CMxparserCtrl> control = std::make_shared<parserctl::CMxparserCtrl>();
    CalculatorKeypad keypad{inst, ports};
    CalculatorFrame frame{form, keypad};
    QWidget window;
    // This label is a child of window, which deletes it.
    QLabel* readoutWidget = nullptr;
};

TEST_F(CalculatorGuiTest, ClickedKeysShowTheLineAndItsResult) {
    for (int code : {kKeyChn, 1, kKeyPlus, kKeyChn, 2}) Click(frame.Key(code));
    EXPECT_EQ(readoutWidget->text().toStdString(), " Chn1 + Chn2");
    Click(frame.Key(kKeyEquals));
    EXPECT_EQ(ports.plotted.size(), 1u);
    for (int code : {1, kKeyPlus, 2, kKeyMultiply, 3, kKeyEquals}) Click(frame.Key(code));
    EXPECT_EQ(readoutWidget->text().toStdString(), "7");
    // The keyboard map calls the keypad's own operations: the same line.
    for (int code : {4, kKeyDivide, 2, kKeyEquals}) keypad.PressKey(code);
    // PressKey bypasses the widgets, yet the readout shows 4 / 2 as 2.0, just as a keyed line
    // does.
    EXPECT_EQ(readoutWidget->text().toStdString(), "2.0");
}

TEST_F(CalculatorGuiTest, MeasurementPagesSwitch) {
    // Panels are looked up while hidden, which works because WidgetOf ignores visibility.
    QWidget* digits = WidgetOfPanel(frame.DigitPanel());
    QWidget* volts = WidgetOfPanel(frame.VoltagePanel());
    QWidget* times = WidgetOfPanel(frame.TimePanel());
    ASSERT_TRUE(digits && volts && times);
    EXPECT_TRUE(digits->isVisible());
    EXPECT_FALSE(volts->isVisible());
    Click(frame.Key(kKeyMeasure));
    EXPECT_FALSE(digits->isVisible());
    EXPECT_TRUE(volts->isVisible());
    Click(frame.MeasKey(14));
    EXPECT_TRUE(times->isVisible());
    EXPECT_FALSE(volts->isVisible());
    Click(frame.MeasKey(8)); // f
    EXPECT_TRUE(digits->isVisible());
    EXPECT_FALSE(times->isVisible());
    EXPECT_EQ(readoutWidget->text().toStdString(), " Meas freq");
}

TEST_F(CalculatorGuiTest, RightClicksShowHelp) {
    const std::string file = forms::Application::Instance().HelpFile();
    // Right clicks on keys reach help as popup topics, one entry each.
    Click(frame.Key(kKeyDef), Qt::RightButton);
    Click(frame.Key(7), Qt::RightButton);
    EXPECT_EQ(readoutWidget->text().toStdString(), ""); // no key acted
    QWidget* left = WidgetOfPanel(frame.LeftPanel());
    QWidget* digits = WidgetOfPanel(frame.DigitPanel());
    ASSERT_TRUE(left && digits);
    QTest::mouseClick(left, Qt::RightButton, {}, QPoint(2, 2));
    QTest::mouseClick(digits, Qt::RightButton, {}, QPoint(2, 2));
    // The voltage panel must be shown before it can take a click. The left click on Meas adds no
    // help entry, so five entries are expected.
    Click(frame.Key(kKeyMeasure));
    QWidget* volts = WidgetOfPanel(frame.VoltagePanel());
    ASSERT_NE(volts, nullptr);
    QTest::mouseClick(volts, Qt::RightButton, {}, QPoint(2, 2));
    // Raw QTest clicks do not run queued events the way Click does, so they are run here before
    // the history is read.
    QApplication::processEvents();
    EXPECT_EQ(Help().History(), (std::vector<std::string>{file + " popup 3008", file + " popup 3009", file + " 3008",
                                                          file + " 3009", file + " 143"}));
}

} // namespace
} // namespace zembra::lang
