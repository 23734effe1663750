// The configuration locator as a configuration window reaches it: registered
// by zembra-regsvr into the test registry, created by its programmatic id and
// called late-bound by name, over the built-in catalogue and over an
// engine.ini whose devices differ within a driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zembra/engine/kavonet32.h"
#include "zembra/platform/automation_error.h"
#include "zembra/platform/dispatch.h"
#include "zembra/platform/dynlib.h"
#include "zembra/platform/registry.h"
#include "zembra/testsupport/temp_home.h"

namespace zp = zembra::platform;
namespace ts = zembra::testsupport;

namespace {

// The product key that every locator call passes first. A foreign product, an empty one or only
// its first part gives no object.
constexpr const char* kProduct = "Brevik\\Kavonet";

class ConfigLocatorTest : public ::testing::Test {
protected:
    // Skips when the tool is not built. Otherwise it registers the library, and RegSvr must exit
    // 0. It then creates the locator by its programmatic id, so every test starts with a
    // registered class and a live proxy.
    void SetUp() override {
        if (!std::filesystem::exists(ts::BinDir() / "zembra-regsvr")) GTEST_SKIP() << "zembra-regsvr is not built";
        ASSERT_EQ(RegSvr(""), 0);
        zp::HResult result = 0;
        std::string error;
        locator = zp::DispatchProxy(zp::CreateDispatchObject("Kavonet.ConfigLocator", &result, &error));
        ASSERT_TRUE(locator) << error;
    }

    // Runs the tool through the shell, with both paths quoted and its output discarded. The result
    // is std::system's status, so 0 means the tool exited cleanly. Passing -u unregisters.
    static int RegSvr(const std::string& options) {
        const std::string command = "\"" + (ts::BinDir() / "zembra-regsvr").string() + "\" " + options + " \"" +
                                    (ts::LibDir() / "libkavonet32.so").string() + "\" > /dev/null";
        return std::system(command.c_str());
    }

    // Creates the configuration directory first, since the stream does not. The temporary stream
    // writes and closes the file within this statement, before the locator is asked.
    void WriteEngineIni(const std::string& text) {
        std::filesystem::create_directories(home.zembraConfig());
        std::ofstream(home.zembraConfig() / "engine.ini") << text;
    }

    // The Key (or value) of every item of a collection, through Count and Item(1..Count).
    static std::vector<std::string> Items(const zp::DispatchProxy& collection, const char* member) {
        std::vector<std::string> out;
        // Items are numbered from 1 to Count, not from 0.
        const auto count = collection.Get<std::int32_t>("Count");
        for (std::int32_t i = 1; i <= count; ++i) {
            zp::DispatchProxy item(collection.Get<std::shared_ptr<zp::Dispatch>>("Item", i));
            out.push_back(item.Get<std::string>(member));
        }
        return out;
    }

    ts::TempHome home;
    zp::DispatchProxy locator;
};

// The built-in catalogue has at least two drivers with FindDrv last, and every item carries a
// non-empty value. Item 0 and Count + 1 throw.
TEST_F(ConfigLocatorTest, ListsTheBuiltInDriversAndFindDrv) {
    zp::DispatchProxy drivers(locator.Call<std::shared_ptr<zp::Dispatch>>("DriverGroupInfo", kProduct));
    ASSERT_TRUE(drivers);
    const std::vector<std::string> keys = Items(drivers, "Key");
    ASSERT_GE(keys.size(), 2U);
    EXPECT_EQ(keys.back(), zembra::engine::kFindDriverName);
    EXPECT_NE(std::find(keys.begin(), keys.end(), "ZSIM1"), keys.end());
    for (const std::string& value : Items(drivers, "value")) EXPECT_FALSE(value.empty());
    // Item outside 1..Count is refused.
    EXPECT_THROW(drivers.Get("Item", std::int32_t{0}), zp::AutomationError);
    EXPECT_THROW(drivers.Get("Item", static_cast<std::int32_t>(keys.size() + 1)), zp::AutomationError);

    zp::DispatchProxy one(locator.Call<std::shared_ptr<zp::Dispatch>>("DriverInfo", kProduct, "ZSIM1"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one.Get<std::string>("Key"), "ZSIM1");
    EXPECT_EQ(Items(one, "Key"), (std::vector<std::string>{"Device0"}));
    // ParmInfo takes product, driver, device key and parameter name. The object's value holds a
    // string for Model and an integer for AI.Channels.
    zp::DispatchProxy model(
        locator.Call<std::shared_ptr<zp::Dispatch>>("ParmInfo", kProduct, "ZSIM1", "Device0", "Model"));
    ASSERT_TRUE(model);
    EXPECT_EQ(model.Get<std::string>("value"), "ZS-101");
    zp::DispatchProxy channels(
        locator.Call<std::shared_ptr<zp::Dispatch>>("ParmInfo", kProduct, "ZSIM1", "Device0", "AI.Channels"));
    ASSERT_TRUE(channels);
    EXPECT_EQ(channels.Get<std::int32_t>("value"), 1);

    zp::DispatchProxy find(locator.Call<std::shared_ptr<zp::Dispatch>>("DriverInfo", kProduct, "FindDrv"));
    ASSERT_TRUE(find);
    EXPECT_EQ(find.Get<std::string>("Key"), "FindDrv");
}

// Each case has one wrong key: a foreign or empty product, a product without its second part, an
// unknown driver, a parameter the device lacks, or a device index past the one device or negative.
// A misspelled device prefix is also wrong.
TEST_F(ConfigLocatorTest, WrongKeysGiveNoObject) {
    struct Case {
        const char* member;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"DriverGroupInfo", {"Brevik\\Other"}},
        {"DriverGroupInfo", {""}},
        {"DriverInfo", {"Other\\Kavonet", "ZSIM1"}},
        {"DriverInfo", {kProduct, "NoSuchDriver"}},
        {"ParmInfo", {"Brevik", "ZSIM1", "Device0", "Model"}},
        {"ParmInfo", {kProduct, "ZSIM1", "Device0", "AI.Gain"}},
        {"ParmInfo", {kProduct, "ZSIM1", "Device1", "Model"}},
        {"ParmInfo", {kProduct, "ZSIM1", "Device-1", "Model"}},
        {"ParmInfo", {kProduct, "ZSIM1", "Dev0", "Model"}},
        {"ParmInfo", {kProduct, "NoSuchDriver", "Device0", "Model"}},
    };
    for (const Case& c : cases) {
        std::vector<zp::Variant> args(c.args.begin(), c.args.end());
        // Invoke by dispatch id takes an argument list of any length. A wrong key must come back
        // as a null object rather than an exception.
        const zp::Variant result = locator.Invoke(locator.IdOf(c.member), zp::InvokeKind::Method, args);
        EXPECT_EQ(result.ToDispatch(), nullptr) << c.member << " " << c.args[0] << " " << c.args.back();
    }
}

// [Driver1] sets defaults for all its devices, and [Driver1.Device1] overrides some of them for
// Device1 only. So Device0 keeps ZS-800 and eight channels, while Device1 reports ZS-100 and one.
TEST_F(ConfigLocatorTest, DevicesOfOneDriverReportTheirOwnParameters) {
    WriteEngineIni("[Driver1]\nName=SIMDAQ\nDevices=2\nModel=ZS-800\nChannels=8\n"
                   "[Driver1.Device1]\nChannels=1\nModel=ZS-100\nBus=PCI\nDMA=0\n");
    zp::DispatchProxy drivers(locator.Call<std::shared_ptr<zp::Dispatch>>("DriverGroupInfo", kProduct));
    EXPECT_EQ(Items(drivers, "Key"), (std::vector<std::string>{"SIMDAQ", "FindDrv"}));
    // Asked as simdaq, the driver listed as SIMDAQ is still found.
    zp::DispatchProxy info(locator.Call<std::shared_ptr<zp::Dispatch>>("DriverInfo", kProduct, "simdaq"));
    ASSERT_TRUE(info);
    EXPECT_EQ(Items(info, "Key"), (std::vector<std::string>{"Device0", "Device1"}));
    auto parm = [&](const char* device, const char* name) {
        zp::DispatchProxy p(locator.Call<std::shared_ptr<zp::Dispatch>>("ParmInfo", kProduct, "SIMDAQ", device, name));
        EXPECT_TRUE(p) << device << " " << name;
        // Returns an empty Variant when there is no object, so the checks below fail instead of
        // reading through a null proxy.
        return p ? p.Get("value") : zp::Variant();
    };
    EXPECT_EQ(parm("Device0", "AI.Channels").To<std::int32_t>(), 8);
    EXPECT_EQ(parm("Device1", "AI.Channels").To<std::int32_t>(), 1);
    EXPECT_EQ(parm("Device0", "Model").ToString(), "ZS-800");
    EXPECT_EQ(parm("Device1", "Model").ToString(), "ZS-100");
    // The file sets no Address. The two devices expect different ones, and only Device1 has a Bus
    // setting.
    EXPECT_EQ(parm("Device0", "Address").To<double>(), 0x300);
    EXPECT_EQ(parm("Device1", "Address").To<double>(), static_cast<double>(0xFE000000u));
    EXPECT_EQ(parm("Device1", "AI.DMA.1").To<std::int32_t>(), 0);
    // FindDrv answers for the default driver's devices.
    zp::DispatchProxy p(
        locator.Call<std::shared_ptr<zp::Dispatch>>("ParmInfo", kProduct, "FindDrv", "Device1", "Model"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p.Get<std::string>("value"), "ZS-100");
}

// What registering the engine writes for the locator, and what its factory
// serves: the locator's class and nothing else.
TEST_F(ConfigLocatorTest, RegistrationWritesTheLocatorAndTheFactoryMakesOnlyIt) {
    // The locator's fixed class id. The factory below is also asked for a copy differing in its
    // last digit.
    const zp::Guid classId = zp::Guid::FromString("{6B3C0A10-2F41-4C57-9E0D-5A1E4B7C0D01}");
    const std::optional<zp::ClassRegistration> entry = zp::FindClass(classId);
    ASSERT_TRUE(entry.has_value());
    zp::ClassRegistration expected;
    expected.classId = classId;
    expected.kind = zp::ClassKind::Object;
    expected.name = "Kavonet Configuration Locator";
    expected.module = "libkavonet32.so";
    expected.progId = "Kavonet.ConfigLocator";
    EXPECT_EQ(*entry, expected); // no type library, no version-independent id, apartment-threaded
    EXPECT_EQ(zp::ClassIdFromProgId("Kavonet.ConfigLocator"), std::optional<zp::Guid>(classId));
    // Registering twice writes the same entry.
    ASSERT_EQ(RegSvr(""), 0);
    EXPECT_EQ(zp::FindClass(classId), entry);

    std::string error;
    // Loads the library directly, without the registry, to reach its exported factory.
    auto module = zp::DynamicLibrary::Load("libkavonet32.so", &error);
    ASSERT_TRUE(module) << error;
    auto create = module->Function<zp::CreateObjectFunction>("ZembraCreateObject");
    ASSERT_NE(create, nullptr);
    std::shared_ptr<zp::Component> object;
    // A null class id or a null place for the object is refused with kE_Pointer.
    EXPECT_EQ(create(nullptr, &object), zp::kE_Pointer);
    EXPECT_EQ(create(classId.ToString().c_str(), nullptr), zp::kE_Pointer);
    // A malformed id, an id one digit off and an empty string are not served, and the object stays
    // null.
    for (const char* other : {"not a class id", "{6B3C0A10-2F41-4C57-9E0D-5A1E4B7C0D02}", ""}) {
        EXPECT_EQ(create(other, &object), zp::kClass_E_ClassNotAvailable) << other;
        EXPECT_EQ(object, nullptr) << other;
    }
    // Only the registered id yields an object, and it answers the Dispatch interface that the
    // late-bound calls use.
    ASSERT_EQ(create(classId.ToString().c_str(), &object), zp::kS_OK);
    EXPECT_NE(zp::QueryInterface<zp::Dispatch>(object), nullptr);
}

// After -u, the programmatic id creates nothing and the result is an error. The next test's SetUp
// registers again.
TEST_F(ConfigLocatorTest, UnregisteringRemovesTheClass) {
    ASSERT_EQ(RegSvr("-u"), 0);
    zp::HResult result = 0;
    EXPECT_EQ(zp::CreateDispatchObject("Kavonet.ConfigLocator", &result), nullptr);
    EXPECT_NE(result, zp::kS_OK);
}

} // namespace
