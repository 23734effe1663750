// The hardware configuration dialog over the real locator and the stand-in
// driver-product controls (both modules registered with zembra-regsvr into
// the test registry), on a catalogue in a temporary engine.ini: the board is
// listed, its device and inputs are chosen, and OK stores them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config_fixture.h"
#include "recorders.h"
#include "zembra/config/hardware_config_form.h"
#include "zembra/engine/kavonet32.h"

namespace zc = zembra::core;
namespace ts = zembra::testsupport;
namespace zcfg = zembra::config;

namespace {

class NoWindow final : public zcfg::ConfigWindowHost {
public:
    void EnableUserGain(bool) override {}
    void ApplyHardwareConfigToPanel(const zc::HardwareConfig&) override {}
    void FillTriggerSourceList() override {}
};

int RegSvr(const char* module) {
    const std::string command = "\"" + (ts::BinDir() / "zembra-regsvr").string() + "\" \"" +
                                (ts::LibDir() / module).string() + "\" > /dev/null";
    return std::system(command.c_str());
}

class HardwareStandIn : public configtest::ConfigDialogTest {};

TEST_F(HardwareStandIn, TheCataloguesBoardIsConfiguredAndStored) {
    if (!std::filesystem::exists(ts::BinDir() / "zembra-regsvr")) GTEST_SKIP() << "zembra-regsvr is not built";
    ASSERT_EQ(RegSvr("libkavonet32.so"), 0);
    ASSERT_EQ(RegSvr("libkvxocx32.so"), 0);
    std::filesystem::create_directories(home.zembraConfig());
    std::ofstream(home.zembraConfig() / "engine.ini") << "[Driver1]\nName=BENCH4\nDevices=2\nChannels=4\nModel=ZS-404\n"
                                                         "[Driver1.Device0]\nChannels=1\nModel=ZS-101\n"
                                                         "[Driver2]\nName=SINGLE\nChannels=1\n";
    KvSimReloadCatalogue();
    coretest::FakeScopeInstalled scope{inst};
    NoWindow window;
    zcfg::HardwareConfigForm form(inst, host, window);
    form.Window().Load();
    // BENCH4's last device has four inputs: listed, and so is FindDrv (which
    // opens BENCH4, the default driver); SINGLE has one input: hidden.
    ASSERT_EQ(form.DriverKeys(), (std::vector<std::string>{"Demo", "BENCH4", "FindDrv"}));
    form.DriverSelect.SetListIndex(2);
    EXPECT_EQ(form.DeviceSelect.ListCount(), 6);
    form.DeviceSelect.SetListIndex(0);
    EXPECT_EQ(form.lbDeviceName.Caption(), "User specified");
    ASSERT_GE(form.ChnSelect1.ListCount(), 2);
    form.ChnSelect0.SetListIndex(0);
    form.ChnSelect1.SetListIndex(1);
    form.cmdOK.Press();
    EXPECT_FALSE(form.Window().Loaded());
    auto key = [&](const std::string& k) {
        return inst.IniFile.ReadRaw(zc::kSystemSetupSection, k, 127).value_or("<missing>");
    };
    EXPECT_EQ(key("Name_of_Scope1"), "Zembra");
    EXPECT_EQ(key("DriverType1"), "2");
    EXPECT_EQ(key("ConfigFile1"), "FindDrv");
    EXPECT_EQ(key("Device 1"), "0");
    EXPECT_EQ(key("Chn01"), "0");
    EXPECT_EQ(key("Chn11"), "1");
    EXPECT_EQ(inst.gHwConfig.DriverName, "ZKAVONET");
}

TEST_F(HardwareStandIn, ADriverWithFourInputsIsListedWithItsDevices) {
    if (!std::filesystem::exists(ts::BinDir() / "zembra-regsvr")) GTEST_SKIP() << "zembra-regsvr is not built";
    ASSERT_EQ(RegSvr("libkavonet32.so"), 0);
    ASSERT_EQ(RegSvr("libkvxocx32.so"), 0);
    std::filesystem::create_directories(home.zembraConfig());
    std::ofstream(home.zembraConfig() / "engine.ini")
        << "[Driver1]\nName=ONE\nChannels=1\n[Driver2]\nName=QUAD\nDevices=2\nChannels=4\nModel=ZS-404\n";
    KvSimReloadCatalogue();
    coretest::FakeScopeInstalled scope{inst};
    NoWindow window;
    zcfg::HardwareConfigForm form(inst, host, window);
    form.Window().Load();
    // ONE is the default driver, so FindDrv (one input) is hidden as well.
    ASSERT_EQ(form.DriverSelect.ListCount(), 2);
    EXPECT_EQ(form.DriverKeys()[1], "QUAD");
    form.DriverSelect.SetListIndex(1);
    ASSERT_EQ(form.DeviceSelect.ListCount(), 2);
    EXPECT_EQ(form.DeviceSelect.List(1), "Device1");
    form.DeviceSelect.SetListIndex(1);
    EXPECT_EQ(form.Record(1).Channels, 4);
    EXPECT_EQ(form.lbDeviceName.Caption(), "ZS-404");
    EXPECT_EQ(form.ChnSelect0.ListCount(), 4);
}

} // namespace
