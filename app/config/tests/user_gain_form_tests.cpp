// The user input-range dialog without a display, over a scripted
// logical-device control: the range texts, the list the gain table gives,
// the modes, and the driver code the core then sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_fixture.h"
#include "recorders.h"
#include "zembra/config/user_gain_form.h"
#include "zembra/core/acquisition.h"
#include "zembra/platform/automation_error.h"

namespace zc = zembra::core;
namespace zf = zembra::forms;
namespace zp = zembra::platform;
namespace zcfg = zembra::config;

namespace {

// One entry of the fake gain table: the driver's code and the range it covers.
struct Gain {
    std::int16_t code;
    float min, max;
};

// The descriptor's gain table, or no descriptor at all (error 30119 on
// every read, as the control raises it).
class FakeLdd final : public zp::Dispatch {
public:
    // Property puts only record dispatch id 2 as the name. Any get throws error 30119 when no
    // descriptor is set. Otherwise the first argument, or 0 with none, indexes the table, and
    // gains.at throws on an index out of range.
    zp::Variant Invoke(zp::DispId id, zp::InvokeKind kind, std::span<zp::Variant> args) override {
        if (kind == zp::InvokeKind::PropertyPut) {
            if (id == 2) name = args.back().ToString();
            return {};
        }
        if (!descriptor) throw zp::AutomationError::FromNumber(30119);
        const auto i = args.empty() ? 0U : static_cast<std::size_t>(args[0].To<std::int32_t>());
        switch (id) {
        case 46:
            return zp::Variant(mask);
        case 48:
            return zp::Variant(!gains.empty());
        case 49:
            return zp::Variant(static_cast<std::int16_t>(gains.size()));
        case 100:
            return zp::Variant(gains.at(i).code);
        case 102:
            return zp::Variant(static_cast<double>(gains.at(i).min));
        case 103:
            return zp::Variant(static_cast<double>(gains.at(i).max));
        default:
            return {};
        }
    }
    // No name lookup, so the form has to call by numeric id.
    std::optional<zp::DispId> GetIdOfName(std::string_view) const override { return std::nullopt; }
    // The name starts as "unset" so a test can tell whether the form wrote to it at all.
    std::int32_t mask = 4095;
    std::vector<Gain> gains;
    bool descriptor = true;
    std::string name = "unset";
};

// Gives the form the fake control and whether channel 2 is shown.
class Host final : public zcfg::UserGainHost {
public:
    zp::DispatchProxy MainLdd() override { return zp::DispatchProxy(ldd); }
    bool Channel2Shown() override { return channel2; }
    std::shared_ptr<FakeLdd> ldd = std::make_shared<FakeLdd>();
    bool channel2 = false;
};

// Each value picks a unit prefix and rounds, so 0.9999999 shows as 1.00 V and 3e-10 as 0 nV.
TEST(FormatVolts, UnitsAndRounding) {
    struct Case {
        double volts;
        const char* text;
    };
    for (const Case c : {Case{5, "5.00 V"}, Case{-10, "-10.00 V"}, Case{5e-7, "500 nV"}, Case{3e-10, "0 nV"},
                         Case{0.9999999, "1.00 V"}, Case{0, "0 V"}, Case{0.05, "50 mV"}, Case{-0.625, "-625 mV"},
                         Case{2.5e-5, "25 \xC2\xB5V"}})
        EXPECT_EQ(zcfg::FormatVolts(c.volts), c.text) << c.volts;
}

// When the mask is positive the maximum shown is raised by one code step, (max − min) / mask: for
// 9.995117 and −10 with 4095 that is 0.004883, giving 10.00 V; with mask 1 the step is 19.5,
// giving 29.00 V; masks 0 and −1 add nothing.
TEST(FormatRange, OneCodeStepAboveTheMaximum) {
    struct Case {
        float max, min;
        std::int32_t mask;
        const char* text;
    };
    for (const Case c : {Case{5, -5, 4095, "-5.00 V to 5.00 V"}, Case{9.995117F, -10, 4095, "-10.00 V to 10.00 V"},
                         Case{0.0499878F, 0, 4095, "0 V to 50 mV"},
                         Case{0.6246948F, -0.625F, 4095, "-625 mV to 625 mV"}, Case{9.5F, -10, 0, "-10.00 V to 9.50 V"},
                         Case{9.5F, -10, 1, "-10.00 V to 29.00 V"}, Case{2, -2, -1, "-2.00 V to 2.00 V"}})
        EXPECT_EQ(zcfg::FormatRange(c.max, c.min, c.mask), c.text) << c.text;
}

// A driver type, configuration file and device are set so the form reads the control; the
// installed fake scope records what is sent to the hardware.
class UserGainTest : public configtest::ConfigDialogTest {
protected:
    UserGainTest() {
        inst.gHwConfig.DriverType = 1;
        inst.gHwConfig.ConfigFile = "SIMDAQ";
        inst.gHwConfig.Device = 1;
    }
    std::vector<std::string> Ranges(const zcfg::UserGainForm& form) {
        std::vector<std::string> out;
        for (int i = 0; i < form.ComboRange.ListCount(); ++i) out.push_back(form.ComboRange.List(i));
        return out;
    }
    coretest::FakeScopeInstalled scope{inst};
    Host gainHost;
};

// Four table entries give two listed ranges. The row chosen is stored as GainCode 1, its list
// position, and ApplySettingsToHardware translates it into the driver's code, checked on the
// recorded sensitivity put.
TEST_F(UserGainTest, SkippedAndMergedEntriesSendTheDriversCode) {
    gainHost.ldd->gains = {{0, -10, 10}, {1, -10, 10}, {300, -5, 5}, {2, -2.5F, 2.5F}};
    inst.gSettings.Channel[1].UserGainOn = zc::kTrue;
    zcfg::UserGainForm form(inst, gainHost);
    form.Window().Load();
    EXPECT_EQ(gainHost.ldd->name, ""); // the descriptor is left closed
    ASSERT_EQ(Ranges(form).size(), 2U);
    EXPECT_EQ(form.CombChn.ListIndex(), 0);
    EXPECT_TRUE(form.BtnGain1.Value());
    EXPECT_TRUE(form.ComboRange.Enabled());
    form.ComboRange.SetListIndex(1);
    EXPECT_EQ(inst.gSettings.Channel[1].GainCode, 1);
    scope.scope->calls.clear();
    zc::ApplySettingsToHardware(inst);
    EXPECT_EQ(scope.scope->PutsOf(zc::scopeid::ChnSensitivity).at(0).ToI2(), -32766);
}

// Automatic disables both lists and greys them, while Manual enables them in green; with channel 2
// shown, its row is selected on load.
TEST_F(UserGainTest, AutomaticGreysAndDisablesBothLists) {
    gainHost.ldd->gains = {{0, -10, 10}, {1, -5, 5}};
    gainHost.channel2 = true;
    inst.gSettings.Channel[2].GainCode = 1;
    zcfg::UserGainForm form(inst, gainHost);
    auto expectLists = [&form](bool enabled, zf::Color colour, const char* when) {
        for (const zf::ComboBox* list : {&form.CombChn, &form.ComboRange}) {
            EXPECT_EQ(list->Enabled(), enabled) << list->Name() << " " << when;
            EXPECT_EQ(list->ForeColor(), colour) << list->Name() << " " << when;
        }
    };
    form.Window().Load();
    EXPECT_EQ(form.CombChn.ListIndex(), 1);
    EXPECT_EQ(form.CombChn.List(1), "Chan  2");
    EXPECT_TRUE(form.BtnGain0.Value());
    expectLists(false, 0xC0C0C0U, "loaded in Automatic");
    EXPECT_EQ(form.ComboRange.ListIndex(), 1);
    form.BtnGain1.UserClick();
    EXPECT_EQ(inst.gSettings.Channel[2].UserGainOn, zc::kTrue);
    expectLists(true, 0x00FF00U, "Manual pressed");
    // Choosing another channel shows its state and stores nothing; that
    // channel is in Automatic, so the channel list locks again.
    form.CombChn.SetListIndex(0);
    EXPECT_TRUE(form.BtnGain0.Value());
    EXPECT_EQ(inst.gSettings.Channel[1].UserGainOn, zc::kFalse);
    expectLists(false, 0xC0C0C0U, "Automatic channel chosen");
    form.BtnGain1.UserClick();
    form.BtnGain0.UserClick();
    EXPECT_EQ(inst.gSettings.Channel[1].UserGainOn, zc::kFalse);
    expectLists(false, 0xC0C0C0U, "Automatic pressed");
}

// The error the control raises is caught during loading; the range list stays empty and Manual is
// disabled.
TEST_F(UserGainTest, WithoutADescriptorTheListStaysEmptyAndManualIsOff) {
    gainHost.ldd->descriptor = false;
    inst.gSettings.Channel[1].UserGainOn = zc::kTrue;
    zcfg::UserGainForm form(inst, gainHost);
    EXPECT_NO_THROW(form.Window().Load());
    EXPECT_EQ(form.ComboRange.ListCount(), 0);
    EXPECT_FALSE(form.ComboRange.Enabled());
    EXPECT_FALSE(form.BtnGain1.Enabled());
}

// An empty table still gives one range; GainCode 7 lies past the list, so nothing is selected and
// the stored code stays 7. Help asks for context 81.
TEST_F(UserGainTest, AStoredPositionOutsideTheListSelectsNothingAndNoTableGivesOneEntry) {
    inst.gSettings.Channel[1].GainCode = 7;
    zcfg::UserGainForm form(inst, gainHost);
    form.Window().Load();
    EXPECT_EQ(Ranges(form), (std::vector<std::string>{"-5.00 V to 5.00 V"}));
    EXPECT_EQ(form.ComboRange.ListIndex(), -1);
    EXPECT_EQ(inst.gSettings.Channel[1].GainCode, 7);
    form.UserHelp.Press();
    EXPECT_EQ(helpService->History(), (std::vector<std::string>{"Zembra.hlp 81"}));
}

// With driver type 0 the form never touches the control, whose name stays "unset", and both lists
// stay empty.
TEST_F(UserGainTest, TheSimulatedInstrumentOpensEmpty) {
    inst.gHwConfig.DriverType = 0;
    zcfg::UserGainForm form(inst, gainHost);
    form.Window().Load();
    EXPECT_EQ(form.ComboRange.ListCount(), 0);
    EXPECT_EQ(form.CombChn.ListCount(), 0);
    EXPECT_EQ(gainHost.ldd->name, "unset");
}

} // namespace
