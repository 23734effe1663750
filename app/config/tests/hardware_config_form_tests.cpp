// The hardware configuration dialog without a display, over a scripted
// locator and recording driver-product controls: the driver, device and
// channel lists, OK's keys in the settings file, and the mended faults.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "config_fixture.h"
#include "recorders.h"
#include "zembra/config/hardware_config_form.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/settings.h"
#include "zembra/core/settings_file.h"
#include "zembra/platform/automation_error.h"

namespace zc = zembra::core;
namespace zf = zembra::forms;
namespace zp = zembra::platform;
namespace zcfg = zembra::config;

namespace {

// A locator object with named members answered by a function.
class Scripted final : public zp::Dispatch {
public:
    using Handler = std::function<zp::Variant(std::span<zp::Variant>)>;
    // Dispatch ids are positions in this map's sorted key order, so GetIdOfName and Invoke agree
    // only while no member is added between the lookup and the call.
    std::map<std::string, Handler> members;
    // Every invocation kind (get, put or call) runs the same handler, found by stepping the id
    // positions from the first key.
    zp::Variant Invoke(zp::DispId id, zp::InvokeKind, std::span<zp::Variant> args) override {
        auto it = members.begin();
        std::advance(it, id);
        return it->second(args);
    }
    // Walks the map in key order and returns the position of the matching name, or nullopt for a
    // name the object does not have.
    std::optional<zp::DispId> GetIdOfName(std::string_view name) const override {
        zp::DispId i = 0;
        for (const auto& [n, h] : members) {
            if (n == name) return i;
            ++i;
        }
        return std::nullopt;
    }
};

// Each value is copied into a handler that ignores its arguments, so every member answers the same
// fixed value on every call.
std::shared_ptr<zp::Dispatch> Object(std::map<std::string, zp::Variant> values) {
    auto o = std::make_shared<Scripted>();
    for (auto& [k, v] : values) o->members[k] = [v](std::span<zp::Variant>) { return v; };
    return o;
}

// Gives the collection shape the form reads: Key, Count as a 32-bit integer, and a 1-based Item,
// so Item(1) returns items[0], while 0 or anything above Count makes at() throw std::out_of_range.
std::shared_ptr<zp::Dispatch> Collection(std::string key, std::vector<std::shared_ptr<zp::Dispatch>> items) {
    auto o = std::make_shared<Scripted>();
    o->members["Key"] = [key](std::span<zp::Variant>) { return zp::Variant(key); };
    o->members["Count"] = [n = items.size()](std::span<zp::Variant>) {
        return zp::Variant(static_cast<std::int32_t>(n));
    };
    o->members["Item"] = [items](std::span<zp::Variant> a) {
        return zp::Variant(items.at(static_cast<std::size_t>(a[0].To<std::int32_t>() - 1)));
    };
    return o;
}

// channels is a Variant so a case can give a non-number (BADCOUNT) or leave it empty (NOCOUNT),
// which the locator then treats as no AI.Channels answer.
struct DeviceSpec {
    std::string key;
    zp::Variant channels;
    std::string model;
    zp::Variant address = zp::Variant(std::int32_t{768});
};
// A driver as the locator lists it: the key it is looked up by, the display name, and its devices
// in table order.
struct DriverSpec {
    std::string key, name;
    std::vector<DeviceSpec> devices;
};

// The locator over a table of drivers; records what it was asked.
std::shared_ptr<zp::Dispatch> MakeLocator(const std::vector<DriverSpec>& drivers, std::vector<std::string>* asked) {
    // Every member below reads its own copy of the table, so a DriverSpec vector built in a test
    // can go out of scope after Open.
    auto loc = std::make_shared<Scripted>();
    // Returns a pointer into the copy held by this lambda, which each handler copying find keeps
    // alive; nullptr for a key the table lacks.
    auto find = [drivers](const std::string& key) -> const DriverSpec* {
        for (const DriverSpec& d : drivers)
            if (d.key == key) return &d;
        return nullptr;
    };
    // Only the group path in the first argument gets an answer; any other group gets an empty
    // object. Each item carries Key and the display name under "value", in table order.
    loc->members["DriverGroupInfo"] = [drivers](std::span<zp::Variant> a) {
        if (a[0].ToString() != "Brevik\\Kavonet") return zp::Variant(std::shared_ptr<zp::Dispatch>{});
        std::vector<std::shared_ptr<zp::Dispatch>> items;
        for (const DriverSpec& d : drivers)
            items.push_back(Object({{"Key", zp::Variant(d.key)}, {"value", zp::Variant(d.name)}}));
        return zp::Variant(Collection("", items));
    };
    // Logs the second argument, the driver key, so a test can tell whether a driver was probed; an
    // unknown driver gets an empty object, and each device becomes an object carrying only its
    // Key.
    loc->members["DriverInfo"] = [find, asked](std::span<zp::Variant> a) {
        if (asked) asked->push_back("DriverInfo " + a[1].ToString());
        const DriverSpec* d = find(a[1].ToString());
        if (!d) return zp::Variant(std::shared_ptr<zp::Dispatch>{});
        std::vector<std::shared_ptr<zp::Dispatch>> items;
        for (const DeviceSpec& dev : d->devices) items.push_back(Object({{"Key", zp::Variant(dev.key)}}));
        return zp::Variant(Collection(d->key, items));
    };
    // Arguments 1, 2 and 3 are the driver key, the device key and the parameter name; any
    // parameter not answered below, or any unknown driver or device, falls through to an empty
    // object.
    loc->members["ParmInfo"] = [find](std::span<zp::Variant> a) {
        const DriverSpec* d = find(a[1].ToString());
        const std::string device = a[2].ToString(), name = a[3].ToString();
        if (d) {
            for (const DeviceSpec& dev : d->devices) {
                if (dev.key != device) continue;
                // An empty channels Variant answers nothing here, so NOCOUNT looks like a driver
                // with no input count rather than a bad one.
                if (name == "AI.Channels" && !dev.channels.IsEmpty())
                    return zp::Variant(Object({{"value", dev.channels}}));
                if (name == "Model") return zp::Variant(Object({{"value", zp::Variant(dev.model)}}));
                if (name == "Address") return zp::Variant(Object({{"value", dev.address}}));
            }
        }
        return zp::Variant(std::shared_ptr<zp::Dispatch>{});
    };
    return loc;
}

// A driver-product control: keeps the driver name, answers every
// initialise request with success, and counts the requests.
class FakeKavonet final : public zp::Dispatch {
public:
    // Only id 2 (the driver name, put and get), get of id 3 (always 0) and method -550 (counted in
    // requests) do anything; every other call returns an empty Variant. RecordingControl answers 0
    // on id 3 for an accepted device, so each initialise sent here succeeds.
    zp::Variant Invoke(zp::DispId id, zp::InvokeKind kind, std::span<zp::Variant> args) override {
        if (kind == zp::InvokeKind::PropertyPut && id == 2) name = args.back().ToString();
        if (kind == zp::InvokeKind::Method && id == -550) ++requests;
        if (kind == zp::InvokeKind::PropertyGet && id == 2) return zp::Variant(name);
        if (kind == zp::InvokeKind::PropertyGet && id == 3) return zp::Variant(std::int32_t{0});
        return {};
    }
    // No name resolves, so only calls made by fixed id reach this control.
    std::optional<zp::DispId> GetIdOfName(std::string_view) const override { return std::nullopt; }
    std::string name;
    int requests = 0;
};

// Records each panel call as a string in call order, so tests can compare the exact sequence that
// OK or Cancel caused.
class WindowHost final : public zcfg::ConfigWindowHost {
public:
    void EnableUserGain(bool enabled) override { calls.push_back(enabled ? "UserGain on" : "UserGain off"); }
    void ApplyHardwareConfigToPanel(const zc::HardwareConfig& c) override {
        calls.push_back("ApplyHardwareConfigToPanel " + std::to_string(c.DriverType));
        applied = c;
    }
    void FillTriggerSourceList() override { calls.push_back("FillTriggerSourceList"); }
    std::vector<std::string> calls;
    zc::HardwareConfig applied; // the last configuration the panel was given
};

// The fixture's inst, host, box and helpService come from ConfigDialogTest; this class adds the
// locator and controls the form is built over.
class HardwareConfigTest : public configtest::ConfigDialogTest {
protected:
    // With withLocator false the locator factory returns nullptr, which leaves only DEMO listed.
    // Loading the window is what fills the lists, so every probe and report made by the load has
    // already happened when this returns.
    std::unique_ptr<zcfg::HardwareConfigForm> Open(std::vector<DriverSpec> drivers, bool withLocator = true) {
        zcfg::ConfigObjects objects;
        // drivers is copied into the factory, so each locator the form makes is built from the
        // same snapshot and logs into asked.
        objects.makeLocator = [this, drivers, withLocator]() -> std::shared_ptr<zp::Dispatch> {
            return withLocator ? MakeLocator(drivers, &asked) : nullptr;
        };
        // The SR progId gets sr and any other progId gets ldd, so tests count initialise requests
        // on sr alone.
        objects.makeControl = [this](std::string_view progId) -> std::shared_ptr<zp::Dispatch> {
            return progId == "Kavonet.KavonetSR" ? sr : ldd;
        };
        auto form = std::make_unique<zcfg::HardwareConfigForm>(inst, host, window, objects);
        form->Window().Load();
        return form;
    }
    template <class L>
    static std::vector<std::string> Entries(const L& list) {
        std::vector<std::string> out;
        for (int i = 0; i < list.ListCount(); ++i) out.push_back(list.List(i));
        return out;
    }
    // "<missing>" tells an absent key apart from one written with an empty value.
    std::string Key(const std::string& key) {
        return inst.IniFile.ReadRaw(zc::kSystemSetupSection, key, 127).value_or("<missing>");
    }

    // Installs a recording scope on inst; the Cancel test reads its CfgFileName puts.
    coretest::FakeScopeInstalled scope{inst};
    WindowHost window;
    std::shared_ptr<FakeKavonet> sr = std::make_shared<FakeKavonet>();
    std::shared_ptr<FakeKavonet> ldd = std::make_shared<FakeKavonet>();
    // Filled by the locator's DriverInfo handler with one "DriverInfo <key>" per probe.
    std::vector<std::string> asked;
};

// Both devices have eight inputs, so SIMDAQ is listed, and after DEMO it is always at position 1
// when it is the only driver.
const DriverSpec kSimDaq{
    "SIMDAQ",
    "Sim DAQ",
    {{"Device0", zp::Variant(std::int32_t{8}), "ZS-800"}, {"Device1", zp::Variant(std::int32_t{8}), "ZS-800"}}};

// With no locator, loading lists only DEMO and selects nothing. Choosing DEMO gives the "Demo"
// key, a single greyed Device0, greyed input lists, no model caption, and user gain turned off as
// the last panel call.
TEST_F(HardwareConfigTest, WithoutALocatorOnlyDemoIsListedAndItDisablesTheRows) {
    auto form = Open({}, false);
    EXPECT_EQ(Entries(form->DriverSelect), (std::vector<std::string>{"DEMO"}));
    EXPECT_EQ(form->DriverSelect.ListIndex(), -1);
    EXPECT_EQ(Entries(form->combInstrumentName), (std::vector<std::string>{"Zembra", "Unnamed"}));
    // The first instrument entry's item data is the live instrument number.
    EXPECT_EQ(form->combInstrumentName.ItemData(0), inst.gScopeNumber);
    form->DriverSelect.SetListIndex(0);
    EXPECT_EQ(form->editCfgFileName.Text(), "Demo");
    EXPECT_EQ(Entries(form->DeviceSelect), (std::vector<std::string>{"Device0"}));
    EXPECT_FALSE(form->DeviceSelect.Enabled());
    EXPECT_FALSE(form->ChnSelect0.Enabled());
    EXPECT_FALSE(form->ChnSelect1.Enabled());
    EXPECT_EQ(form->lbDeviceName.Caption(), "");
    EXPECT_EQ(window.calls.back(), "UserGain off");
}

// FindDrv is listed from the locator like any driver, but choosing it fills six fixed device names
// without initialising anything or querying DriverInfo.
TEST_F(HardwareConfigTest, FindDrvListsSixDevicesWithoutProbing) {
    auto form = Open({{"FindDrv", "Default driver", {{"Device0", zp::Variant(std::int32_t{4}), "ZS-4"}}}});
    ASSERT_EQ(Entries(form->DriverSelect), (std::vector<std::string>{"DEMO", "Default driver"}));
    // The load has already probed every driver, so the count and log are reset here to see only
    // what the selection does.
    const int before = sr->requests;
    asked.clear();
    form->DriverSelect.SetListIndex(1);
    EXPECT_EQ(Entries(form->DeviceSelect),
              (std::vector<std::string>{"Device 0", "Device 1", "Device 2", "Device 3", "Device 4", "Device 5"}));
    EXPECT_EQ(sr->requests, before);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(form->lbDeviceName.Caption(), "User specified");
    EXPECT_EQ(window.calls.back(), "UserGain on");
    form->DeviceSelect.SetListIndex(4);
    // The stored device is the list position, 4 for "Device 4".
    EXPECT_EQ(form->Record(inst.gScopeNumber).Device, 4);
}

// Hidden drivers are EIGHTONE (its last initialising device has one input), BADCOUNT and HUGECOUNT
// (reported) and NOCOUNT (silent). HIGHDEV is therefore the first listed driver.
TEST_F(HardwareConfigTest, WhichDriversAndDevicesAreListed) {
    std::vector<DriverSpec> drivers{
        // The last device that initialises has one input: hidden.
        {"EIGHTONE",
         "Eight then one",
         {{"Device0", zp::Variant(std::int32_t{8}), "A"}, {"Device1", zp::Variant(std::int32_t{1}), "B"}}},
        // Counts that are no number or out of range are reported: hidden.
        {"BADCOUNT", "Bad count", {{"Device0", zp::Variant("many"), "A"}}},
        {"HUGECOUNT", "Huge count", {{"Device0", zp::Variant(std::int32_t{300}), "A"}}},
        // No count at all: not listed, nothing to report.
        {"NOCOUNT", "No count", {{"Device0", zp::Variant(), "A"}}},
        {"HIGHDEV",
         "High devices",
         {{"Device0", zp::Variant(std::int32_t{4}), "A"},
          {"Device7", zp::Variant(std::int32_t{4}), "A"},
          {"Device99999", zp::Variant(std::int32_t{4}), "A"}}},
    };
    // Forty extra drivers push the total past the thirty-driver limit.
    for (int i = 0; i < 40; ++i)
        drivers.push_back(
            {"D" + std::to_string(i), "Driver " + std::to_string(i), {{"Device0", zp::Variant(std::int32_t{2}), "M"}}});
    auto form = Open(drivers);
    const auto names = Entries(form->DriverSelect);
    // Trace: DEMO, HIGHDEV, then D0 to D28 in positions 2 to 30, which is 29 drivers, so D29 to
    // D39 are dropped.
    ASSERT_EQ(names.size(), 31U); // DEMO and at most thirty drivers
    EXPECT_EQ(names[1], "High devices");
    EXPECT_EQ(names[30], "Driver 28");
    ASSERT_EQ(form->DriverKeys().size(), 31U);
    EXPECT_EQ(form->DriverKeys()[30], "D28");
    // Each entry's item data equals its position, which OK later writes as DriverType.
    for (int i = 0; i < form->DriverSelect.ListCount(); ++i) EXPECT_EQ(form->DriverSelect.ItemData(i), i);
    std::vector<std::string> reported;
    // Only the two bad counts are reported, in table order, and every message has the dialog's
    // title.
    for (const auto& shown : box->History()) {
        EXPECT_EQ(shown.title, "Configure Hardware");
        reported.push_back(shown.prompt);
    }
    EXPECT_EQ(reported, (std::vector<std::string>{"Invalid number of analog inputs = many (Device0 of BADCOUNT)",
                                                  "Invalid number of analog inputs = 300 (Device0 of HUGECOUNT)"}));
    form->DriverSelect.SetListIndex(1);
    // Every device that initialises; 99999 is no device number.
    EXPECT_EQ(Entries(form->DeviceSelect), (std::vector<std::string>{"Device0", "Device7"}));
    form->DeviceSelect.SetListIndex(1);
    EXPECT_EQ(form->Record(inst.gScopeNumber).Device, 7);
    // The last position, 30, is written as DriverType1, and its key as ConfigFile1.
    form->DriverSelect.SetListIndex(30);
    form->cmdOK.Press();
    EXPECT_EQ(Key("DriverType1"), "30");
    EXPECT_EQ(Key("ConfigFile1"), "D28");
}

TEST_F(HardwareConfigTest, DeviceParametersAreCheckedAndOneChannelGreysTheSecondList) {
    // Device3 makes the last device a four-input one, so MIX stays listed even though Device1 has
    // one input and Device2 has 300.
    auto form = Open({{"MIX",
                       "Mixed",
                       {{"Device0", zp::Variant(std::int32_t{4}), "ZS-4"},
                        {"Device1", zp::Variant(std::int32_t{1}), "ZS-1", zp::Variant(99999.0)},
                        {"Device2", zp::Variant(std::int32_t{300}), "ZS-X"},
                        {"Device3", zp::Variant(std::int32_t{4}), "ZS-4"}}}});
    form->DriverSelect.SetListIndex(1);
    // Input names carry a leading space. With four inputs the second list starts on input 1.
    EXPECT_EQ(Entries(form->ChnSelect0), (std::vector<std::string>{" 0", " 1", " 2", " 3"}));
    EXPECT_EQ(form->ChnSelect1.ListIndex(), 1);
    EXPECT_EQ(form->lbDeviceName.Caption(), "ZS-4");
    form->DeviceSelect.SetListIndex(1);
    // A one-input device offers " 0" in both lists but selects only the first and greys the
    // second.
    EXPECT_EQ(Entries(form->ChnSelect0), (std::vector<std::string>{" 0"}));
    EXPECT_EQ(Entries(form->ChnSelect1), (std::vector<std::string>{" 0"}));
    EXPECT_EQ(form->ChnSelect0.ListIndex(), 0);
    EXPECT_EQ(form->ChnSelect1.ListIndex(), -1);
    EXPECT_FALSE(form->ChnSelect1.Enabled());
    EXPECT_EQ(form->ChnSelect1.ForeColor(), 0xC0C0C0U);
    // An address read as 99999.0 is stored as base address 0.
    EXPECT_EQ(form->Record(inst.gScopeNumber).BaseAddress, 0); // 99999 is no I/O address
    // 300 inputs is reported (once at the probe, again when chosen) and
    // leaves no input to map.
    const std::size_t before = box->History().size();
    form->DeviceSelect.SetListIndex(2);
    ASSERT_EQ(box->History().size(), before + 1);
    EXPECT_EQ(box->History().back().prompt, "Invalid number of analog inputs = 300 (Device2 of MIX)");
    // The 300-input device is stored with 0 channels and empty input lists.
    EXPECT_EQ(form->Record(inst.gScopeNumber).Channels, 0);
    EXPECT_EQ(form->ChnSelect0.ListCount(), 0);
    EXPECT_EQ(form->ChnSelect1.ListCount(), 0);
}

// Names 1, 2 and 6 exist, and live instrument 2 ("Bench") is preselected at entry 1.
TEST_F(HardwareConfigTest, OkWritesTheHardwareKeysOfTheListedInstruments) {
    ASSERT_TRUE(zc::WriteScopeName(inst.IniFile, 1, "Lab"));
    ASSERT_TRUE(zc::WriteScopeName(inst.IniFile, 2, "Bench"));
    ASSERT_TRUE(zc::WriteScopeName(inst.IniFile, 6, "Old"));
    inst.gScopeNumber = 2;
    auto form = Open({kSimDaq});
    ASSERT_EQ(form->combInstrumentName.ListIndex(), 1);
    form->DriverSelect.SetListIndex(1);
    form->DeviceSelect.SetListIndex(1);
    form->ChnSelect0.SetListIndex(3);
    form->ChnSelect1.SetListIndex(4);
    // Cleared so that only OK's panel calls remain.
    window.calls.clear();
    form->cmdOK.Press();
    EXPECT_FALSE(form->Window().Loaded());
    // Every listed name is written back. The placeholder takes the lowest unused number, 3 here
    // since 1, 2 and 6 are taken. Only instrument 2 gets hardware keys: the driver position, the
    // device, the key, and inputs 3 and 4 under Chn02 and Chn12.
    const std::map<std::string, std::string> expected{
        {"Name_of_Scope1", "Lab"},
        {"Name_of_Scope2", "Bench"},
        {"Name_of_Scope6", "Old"},
        {"Name_of_Scope3", "Unnamed"},
        {"DriverType2", "1"},
        {"Device 2", "1"},
        {"ConfigFile2", "SIMDAQ"},
        {"Chn02", "3"},
        {"Chn12", "4"},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(Key(key), value) << key;
    EXPECT_EQ(inst.gScopeNumber, 2);
    // The live configuration follows the chosen hardware: driver position 1 under the driver name
    // shown, and inputs 3 and 4 as the physical channels of channels 1 and 2.
    EXPECT_EQ(inst.gHwConfig.DriverType, 1);
    EXPECT_EQ(inst.gHwConfig.DriverName, "ZKAVONET");
    EXPECT_EQ(inst.gSettings.Channel[1].PhysicalChannel, 3);
    EXPECT_EQ(inst.gSettings.Channel[2].PhysicalChannel, 4);
    // Setup name 0 of instrument 2 reads back as "Default_Setup".
    EXPECT_EQ(zc::ReadSetupName(inst.IniFile, 2, 0), "Default_Setup");
    // OK tells the panel of the new hardware and refills trigger sources, with no user-gain call.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"ApplyHardwareConfigToPanel 1", "FillTriggerSourceList"}));
}

// Choosing the placeholder and pressing OK closes the dialog without writing any key, not even the
// first instrument's name.
TEST_F(HardwareConfigTest, OkWithUnnamedSelectedWritesNothing) {
    auto form = Open({kSimDaq});
    form->combInstrumentName.SetListIndex(form->combInstrumentName.ListCount() - 1);
    form->cmdOK.Press();
    EXPECT_FALSE(form->Window().Loaded());
    EXPECT_EQ(Key("Name_of_Scope1"), "<missing>");
}

TEST_F(HardwareConfigTest, AStaleKeyIsNotWrittenIntoAnotherInstrument) {
    // Instrument 1 on SIMDAQ; instrument 2's driver is no longer installed.
    ASSERT_TRUE(zc::WriteScopeName(inst.IniFile, 1, "Lab"));
    ASSERT_TRUE(zc::WriteScopeName(inst.IniFile, 2, "Field"));
    ASSERT_TRUE(inst.IniFile.WriteRaw(zc::kSystemSetupSection, "DriverType1", "1"));
    ASSERT_TRUE(inst.IniFile.WriteRaw(zc::kSystemSetupSection, "ConfigFile1", "SIMDAQ"));
    // Driver type 5 has no entry in a list of only DEMO and SIMDAQ.
    ASSERT_TRUE(inst.IniFile.WriteRaw(zc::kSystemSetupSection, "DriverType2", "5"));
    ASSERT_TRUE(inst.IniFile.WriteRaw(zc::kSystemSetupSection, "ConfigFile2", "GONE"));
    inst.gScopeNumber = 1;
    auto form = Open({kSimDaq});
    EXPECT_EQ(form->DriverSelect.ListIndex(), 1);
    EXPECT_EQ(form->editCfgFileName.Text(), "SIMDAQ");
    // Switching to an instrument whose stored position is not listed clears the driver selection.
    form->combInstrumentName.SetListIndex(1); // Field: its driver is not listed
    EXPECT_EQ(form->DriverSelect.ListIndex(), -1);
    form->cmdOK.Press();
    // OK neither rewrites ConfigFile2 nor copies instrument 1's SIMDAQ into it, and instrument 1's
    // key is kept.
    EXPECT_EQ(Key("ConfigFile2"), "GONE");
    EXPECT_EQ(Key("ConfigFile1"), "SIMDAQ");
}

// The stored driver type is a position in the list, whatever key the
// instrument stored with it; a position the list lacks selects nothing and
// keeps the stored key.
TEST_F(HardwareConfigTest, TheStoredPositionSelectsTheDriver) {
    // One stored DriverType value, the list position it should select, and the ConfigFile1 value
    // OK should leave.
    struct Case {
        const char* driverType;
        int entry;
        const char* writtenKey;
    };
    const DriverSpec other{"NEWER", "Newer", {{"Device0", zp::Variant(std::int32_t{4}), "N"}}};
    // The list is DEMO, NEWER, SIMDAQ. "1" selects NEWER and OK writes NEWER over the stored
    // "simdaq". "2" writes the listed key "SIMDAQ". "3" is past the list, selects nothing and
    // keeps "simdaq".
    for (const Case c : {Case{"1", 1, "NEWER"}, Case{"2", 2, "SIMDAQ"}, Case{"3", -1, "simdaq"}}) {
        // Written again each round because the previous round's OK rewrote these keys.
        ASSERT_TRUE(zc::WriteScopeName(inst.IniFile, 1, "Lab"));
        ASSERT_TRUE(inst.IniFile.WriteRaw(zc::kSystemSetupSection, "DriverType1", c.driverType));
        ASSERT_TRUE(inst.IniFile.WriteRaw(zc::kSystemSetupSection, "ConfigFile1", "simdaq"));
        auto form = Open({other, kSimDaq});
        EXPECT_EQ(form->DriverSelect.ListIndex(), c.entry) << c.driverType;
        form->combInstrumentName.SetListIndex(0); // the instrument's click selects the same
        EXPECT_EQ(form->DriverSelect.ListIndex(), c.entry) << c.driverType;
        form->cmdOK.Press();
        EXPECT_EQ(Key("ConfigFile1"), c.writtenKey) << c.driverType;
        // The stored position is written back unchanged in every case.
        EXPECT_EQ(Key("DriverType1"), c.driverType);
    }
}

// The Enter key ends typing in the instrument combo.
TEST_F(HardwareConfigTest, NamingAndClearingInstrumentEntries) {
    ASSERT_TRUE(zc::WriteScopeName(inst.IniFile, 1, "Lab"));
    auto form = Open({kSimDaq});
    auto& combo = form->combInstrumentName;
    combo.SetListIndex(1); // the placeholder
    combo.SetText("");
    combo.TypeText("ABCDEFGHIJKLMNOP\r"); // 16 typed, 14 kept, Enter
    EXPECT_EQ(Entries(combo), (std::vector<std::string>{"Lab", "ABCDEFGHIJKLMN", "Unnamed"}));
    // Naming the placeholder turns it into a real entry with the next number, 2, and appends a
    // fresh "Unnamed" after it.
    EXPECT_EQ(combo.ItemData(1), 2);
    combo.SetListIndex(0);
    combo.SetText("");
    combo.TypeText("\r"); // clearing another entry removes it
    EXPECT_EQ(Entries(combo), (std::vector<std::string>{"ABCDEFGHIJKLMN", "Unnamed"}));
}

// Closed without OK, the dialog leaves the live instrument on the simulated
// back end its load switched to; coming from a real driver, the panels are
// told so (no user ranges, the simulated instrument's trigger sources).
TEST_F(HardwareConfigTest, CancelTellsThePanelsOnlyWhenItLeftARealDriver) {
    // calls is the panel sequence expected after Cancel or after OK on the placeholder.
    struct Case {
        std::int16_t driverType;
        bool unnamedOk; // OK with "Unnamed" selected, which writes nothing
        std::vector<std::string> calls;
    };
    const std::vector<std::string> told{"UserGain off", "ApplyHardwareConfigToPanel 0", "FillTriggerSourceList"};
    // Three cases: DEMO closed with Cancel, a real driver closed with Cancel, and a real driver
    // closed with OK on the placeholder.
    for (const Case& c : {Case{0, false, {}}, Case{1, false, told}, Case{1, true, told}}) {
        // Reset every round, since the previous round leaves the simulated configuration behind.
        zc::SetDemoConfig(inst.gHwConfig);
        if (c.driverType != 0) {
            // A one-input board's device 1.
            inst.gHwConfig.ConfigFile = "SIMDAQ";
            inst.gHwConfig.Device = 1;
            inst.gHwConfig.Channels = 1;
        }
        inst.gHwConfig.DriverType = c.driverType;
        // Non-empty gains, so that clearing them is visible.
        inst.UserGainCodes = {0, 1};
        auto form = Open({kSimDaq});
        // Drops the calls made by the load's driver selection, so only the closing's calls are
        // compared.
        window.calls.clear(); // what the load's driver selection told
        if (c.unnamedOk) {
            form->combInstrumentName.UserSelect(form->combInstrumentName.ListCount() - 1);
            // Clears the calls made by the placeholder selection itself.
            window.calls.clear();
            form->cmdOK.Press();
        } else {
            form->cmdCancel.Press();
        }
        EXPECT_FALSE(form->Window().Loaded());
        EXPECT_EQ(window.calls, c.calls) << c.driverType << " " << c.unnamedOk;
        EXPECT_EQ(inst.gHwConfig.DriverType, zc::kDriverTypeSimulated);
        // User gains are cleared only when the dialog came from a real driver.
        EXPECT_EQ(inst.UserGainCodes.empty(), c.driverType != 0) << c.driverType;
        EXPECT_EQ(Key("DriverType1"), "<missing>") << "nothing written";
        // The simulated instrument's key, device and inputs, not the board's.
        EXPECT_EQ(inst.gHwConfig.ConfigFile, "Demo") << c.driverType;
        EXPECT_EQ(inst.gHwConfig.Device, 0) << c.driverType;
        EXPECT_EQ(inst.gHwConfig.Channels, 2) << c.driverType;
        // The last CfgFileName put to the scope is the simulated key.
        EXPECT_EQ(scope.scope->PutsOf(zc::scopeid::CfgFileName).back().ToString(), "Demo") << c.driverType;
        if (c.driverType != 0) {
            EXPECT_EQ(window.applied.Channels, 2);
            EXPECT_EQ(window.applied.ConfigFile, "Demo");
        }
    }
}

TEST_F(HardwareConfigTest, HelpAndPosition) {
    // Opened without a locator, so only DEMO is listed and no driver is probed.
    auto form = Open({}, false);
    form->cmdHelp.Press();
    form->Window().MoveForm(1800, 900);
    form->cmdCancel.Press();
    // Help is asked for exactly once, with the file and topic recorded as one string.
    EXPECT_EQ(helpService->History(), (std::vector<std::string>{"Zembra.hlp 80"}));
    // Cancel still saves the moved window position under the config form's slot.
    EXPECT_EQ(inst.FormPositions[zc::kFormConfig], (zc::FormPosition{1800, 900}));
}

TEST(DeviceNumber, FromTheSeventhCharacter) {
    struct Case {
        const char* key;
        std::optional<int> n;
    };
    // The number is read from the seventh character on: a space is skipped ("Device 3" gives 3)
    // and trailing non-digits end it ("Device12x" gives 12). No digits or a sign give nullopt, and
    // 32767, the largest 16-bit signed value, is the highest accepted.
    for (const Case c : {Case{"Device0", 0}, Case{"Device 3", 3}, Case{"Device12x", 12}, Case{"Device", std::nullopt},
                         Case{"Devicex", std::nullopt}, Case{"Device32767", 32767}, Case{"Device32768", std::nullopt},
                         Case{"Device-1", std::nullopt}})
        EXPECT_EQ(zcfg::DeviceNumberOf(c.key), c.n) << c.key;
}

} // namespace
