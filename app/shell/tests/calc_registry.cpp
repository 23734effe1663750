// The calculator's parser control comes from the registry: with the parser
// module registered, grmSigCalc hosts the registered class with the
// calculator's grammar and the keys compute; without it the program still
// starts and runs, says once why the calculator is off, and its keys (the
// window's and the keyboard map's) change nothing.
#include <string>

#include "calc_fixture.h"
#include "zembra/forms/keys.h"
#include "zembra/parserctl/mxparser_ctrl.h"
#include "zembra/platform/registry.h"
#include "zembra/platform/typelib.h"
#include "zembra/window/keyboard_map.h"
#include "zembra/window/panel_sync.h"

namespace calctest {
namespace {

namespace fk = zembra::forms::keys;
using lang::kKeyChn;
using lang::kKeyEquals;
using lang::kKeyMeasure;
using lang::kKeyPlus;

class CalcRegistry : public CalcFixture {
protected:
    // Takes the parser module's classes out of the private registry.
    static void UnregisterParser() {
        std::string error;
        auto module = zp::DynamicLibrary::Load("libmxparser.so", &error);
        ASSERT_NE(module, nullptr) << error;
        auto unregister = module->Function<zp::RegisterServerFunction>(zp::kUnregisterServerExport);
        ASSERT_NE(unregister, nullptr);
        ASSERT_EQ(unregister(), zp::kS_OK);
        ASSERT_FALSE(zp::ClassIdFromProgId(zs::kCalculatorParserProgId).has_value());
    }
};

TEST_F(CalcRegistry, TheRegisteredParserClassIsHostedWithTheGrammar) {
    const auto classId = zp::ClassIdFromProgId(zs::kCalculatorParserProgId);
    ASSERT_TRUE(classId.has_value()) << "the fixture registers the parser module";
    const auto registration = zp::FindClass(*classId);
    ASSERT_TRUE(registration.has_value());
    EXPECT_NE(registration->module.find(zs::kCalculatorParserModule), std::string::npos) << registration->module;

    zs::Shell& shell = Ready();
    const std::shared_ptr<zp::Component> hosted = shell.Panel().grmSigCalc.Hosted();
    auto* parser = dynamic_cast<zembra::parserctl::CMxparserCtrl*>(hosted.get());
    ASSERT_NE(parser, nullptr);
    ASSERT_NE(parser->TypeInfo(), nullptr);
    EXPECT_EQ(parser->TypeInfo()->classId, *classId);
    EXPECT_TRUE(parser->HasUsableGrammar());
    EXPECT_TRUE(shell.Calculator().ParserAvailable());
    EXPECT_TRUE(shell.Calculator().Keypad().KeysEnabled());
    EXPECT_TRUE(Frame().Frame().Enabled());
    // Sited on grmSigCalc: the control reads its ambient user mode there.
    EXPECT_EQ(parser->ClientSite(), &shell.Panel().grmSigCalc.Site());

    Keys({kKeyChn, 1, kKeyPlus, kKeyChn, 2, kKeyEquals});
    EXPECT_EQ(m_watched->plotted.size(), 1U);
    EXPECT_TRUE(m_messages->History().empty());
}

TEST_F(CalcRegistry, WithoutTheParserTheProgramRunsAndTheKeypadIsOff) {
    UnregisterParser();
    if (HasFatalFailure()) return;
    zs::Shell& shell = MakeShell();
    ASSERT_EQ(shell.Start(), 0) << "the program runs without its calculator";
    ASSERT_TRUE(shell.Panel().Loaded());
    // One critical box naming the control, its module and the remedy.
    ASSERT_EQ(m_messages->History().size(), 1U);
    const zf::ScriptedMessageBox::Shown& shown = m_messages->History().back();
    EXPECT_EQ(shown.style & zf::mb::kCritical, zf::mb::kCritical);
    EXPECT_EQ(shown.title, "Zembra");
    for (const char* part : {zs::kCalculatorParserProgId, "zembra-regsvr libmxparser.so", "calculator"})
        EXPECT_NE(shown.prompt.find(part), std::string::npos) << part << " in: " << shown.prompt;

    EXPECT_EQ(shell.Panel().grmSigCalc.Hosted(), nullptr);
    EXPECT_FALSE(shell.Calculator().ParserAvailable());
    EXPECT_FALSE(shell.Calculator().Keypad().KeysEnabled());
    EXPECT_FALSE(Frame().Frame().Enabled());

    // The rest of the program works: a record comes in.
    Acquire(shell);
    // The window's keys, the measurement keys and the keyboard map change nothing.
    for (int code : {1, static_cast<int>(kKeyPlus), static_cast<int>(kKeyChn), static_cast<int>(kKeyMeasure),
                     static_cast<int>(kKeyEquals)})
        Frame().Key(code)->OnClick();
    Frame().MeasKey(5)->OnClick();
    shell.Panels().EntryHasFocus = false;
    for (int key : {fk::k0 + 4, static_cast<int>(fk::kMultiply), fk::k0 + 2, static_cast<int>(fk::kReturn)}) {
        int k = key;
        zw::PanelKeyDown(shell.Panel(), shell.Panels().EntryHasFocus, k, 0);
    }
    EXPECT_EQ(shell.Panel().KbdReadout.Caption(), "");
    EXPECT_TRUE(shell.Calculator().Keypad().LineEmpty());
    // Another set-up of the calculator neither tries again nor tells again.
    shell.Calculator().InitCalculator();
    EXPECT_EQ(m_messages->History().size(), 1U);
    EXPECT_EQ(shell.Panel().grmSigCalc.Hosted(), nullptr);
}

} // namespace
} // namespace calctest
