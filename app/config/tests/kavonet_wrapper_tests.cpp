// The driver-product wrapper: the order of what it sends to the two
// controls (on recording fakes), and the same operations on the stand-in
// controls over the simulated engine, registered into the test registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "zembra/config/kavonet_wrapper.h"
#include "zembra/platform/automation_error.h"
#include "zembra/platform/control_host.h"
#include "zembra/platform/dispatch.h"
#include "zembra/testsupport/temp_home.h"

namespace zp = zembra::platform;
namespace ts = zembra::testsupport;
using zembra::config::CKavonet;

namespace {

// A control that records every call as "put <id> <value>", "get <id>" or
// "call <id>". Req_DLL_name keeps a name unless it is refused; Res_result is
// 1 for a refused device; Dev_Flags answers `flags`.
class RecordingControl final : public zp::Dispatch {
public:
    // With failAll set, every call throws automation error 380 before anything is logged.
    zp::Variant Invoke(zp::DispId id, zp::InvokeKind kind, std::span<zp::Variant> args) override {
        if (failAll) throw zp::AutomationError::FromNumber(380);
        if (kind == zp::InvokeKind::PropertyPut) {
            // Puts are logged with their last argument as text, which is the value being put.
            const std::string value = args.back().ToString();
            log.push_back("put " + std::to_string(id) + " " + value);
            // A refused name is stored as empty, so the read-back after the put shows that the
            // name did not stick.
            if (id == 2) name = refusedNames.count(value) ? std::string() : value;
            // Remembers the device put on id 126, which the result read on id 3 is checked
            // against.
            if (id == 126) device = args.back().To<std::int32_t>();
            return {};
        }
        if (kind == zp::InvokeKind::Method) {
            log.push_back("call " + std::to_string(id));
            return {};
        }
        log.push_back("get " + std::to_string(id));
        if (id == 2) return zp::Variant(name);
        // 1 for a device in refusedDevices, 0 otherwise; InitializeDevice returns true only on 0.
        if (id == 3) return zp::Variant(std::int32_t{refusedDevices.count(device) ? 1 : 0});
        if (id == 17) return zp::Variant(flags);
        return {};
    }
    std::optional<zp::DispId> GetIdOfName(std::string_view) const override { return std::nullopt; }

    // Every call except those under failAll, in order.
    std::vector<std::string> log;
    std::string name;
    std::set<std::string> refusedNames;
    std::set<std::int32_t> refusedDevices;
    std::int32_t device = 0;
    std::int32_t flags = 0;
    bool failAll = false;
};

// Separate recorders, so each test checks the SR and LDD traffic apart.
struct Fakes {
    std::shared_ptr<RecordingControl> sr = std::make_shared<RecordingControl>();
    std::shared_ptr<RecordingControl> ldd = std::make_shared<RecordingControl>();
};

TEST(KavonetWrapper, InitialiseSendsTheRequestInOrderAndReleaseCloses) {
    Fakes f;
    // Device 0 is accepted and device 1 refused.
    f.sr->refusedDevices = {1};
    {
        CKavonet k;
        k.SetSR(zp::DispatchProxy(f.sr));
        k.SetLDD(zp::DispatchProxy(f.ldd));
        std::string driver = "ZSIM1";
        EXPECT_TRUE(k.InitializeDevice(driver, 0));
        // The name is put, then read back, before the device and the other values are put and the
        // request is sent; the result is read last.
        EXPECT_EQ(f.sr->log, (std::vector<std::string>{"put 2 ZSIM1", "get 2", "put 126 0", "put 132 0", "put 128 0",
                                                       "put 127 4", "call -550", "get 3"}));
        f.sr->log.clear();
        // A refused device returns false without clearing the driver name or touching LDD.
        EXPECT_FALSE(k.InitializeDevice(driver, 1)); // refused device
        EXPECT_EQ(f.sr->name, "ZSIM1");              // the driver stays open
        EXPECT_TRUE(f.ldd->log.empty());
    }
    // The release clears the name on LDD, then on SR.
    EXPECT_EQ(f.ldd->log, (std::vector<std::string>{"put 2 "}));
    EXPECT_EQ(f.sr->log.back(), "put 2 ");
    EXPECT_EQ(f.sr->name, "");
}

TEST(KavonetWrapper, ANameThatDoesNotStickSendsNoRequest) {
    // An empty name and a refused one both read back empty, so InitializeDevice stops after the
    // read-back, sending no device and no request.
    for (const std::string given : {"", "NoSuchDriver"}) {
        Fakes f;
        f.sr->refusedNames = {"NoSuchDriver"};
        CKavonet k;
        k.SetSR(zp::DispatchProxy(f.sr));
        k.SetLDD(zp::DispatchProxy(f.ldd));
        std::string driver = given;
        EXPECT_FALSE(k.InitializeDevice(driver, 3)) << given;
        EXPECT_EQ(f.sr->log, (std::vector<std::string>{"put 2 " + given, "get 2"})) << given;
    }
}

// With every call throwing, InitializeDevice and UsesPciBus return false, CloseDriver lets the
// error through, and the destructor does not.
TEST(KavonetWrapper, ControlErrorsGiveFalseAndTheReleaseNeverThrows) {
    Fakes f;
    f.sr->failAll = true;
    f.ldd->failAll = true;
    {
        CKavonet k;
        k.SetSR(zp::DispatchProxy(f.sr));
        k.SetLDD(zp::DispatchProxy(f.ldd));
        std::string driver = "ZSIM1";
        EXPECT_FALSE(k.InitializeDevice(driver, 0));
        EXPECT_FALSE(k.UsesPciBus(driver, 0));
        EXPECT_THROW(k.CloseDriver(), zp::AutomationError);
    } // the release swallows the same error
    // A wrapper never given its controls releases quietly too.
    { CKavonet unset; }
}

TEST(KavonetWrapper, PciBusIsBusTypeThreeAndTheDescriptorIsClosedAfter) {
    struct Case {
        std::int32_t flags;
        bool pci;
    };
    // Flags 3 count as PCI whether alone or with other bits set (11, 0x103), while 7, 1, 2 and 0
    // do not.
    for (const Case c : {Case{3, true}, Case{11, true}, Case{0x103, true}, Case{1, false}, Case{2, false},
                         Case{7, false}, Case{0, false}}) {
        Fakes f;
        f.ldd->flags = c.flags;
        CKavonet k;
        k.SetSR(zp::DispatchProxy(f.sr));
        k.SetLDD(zp::DispatchProxy(f.ldd));
        std::string driver = "ZSIM1";
        EXPECT_EQ(k.UsesPciBus(driver, 2), c.pci) << c.flags;
        // UsesPciBus puts the device and the driver name on LDD, reads the flags, then clears the
        // name again.
        EXPECT_EQ(f.ldd->log, (std::vector<std::string>{"put 3 2", "put 2 ZSIM1", "get 17", "put 2 "})) << c.flags;
    }
}

// --- On the stand-in controls and engine.

class KavonetStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(ts::BinDir() / "zembra-regsvr")) GTEST_SKIP() << "zembra-regsvr is not built";
        const std::string command = "\"" + (ts::BinDir() / "zembra-regsvr").string() + "\" \"" +
                                    (ts::LibDir() / "libkvxocx32.so").string() + "\" > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::filesystem::create_directories(home.zembraConfig());
        // Two drivers whose devices differ in their bus and flags.
        std::ofstream(home.zembraConfig() / "engine.ini")
            << "[Driver1]\nName=BUSA\nDevices=4\nChannels=4\n"
               "[Driver1.Device0]\nBus=3\n[Driver1.Device1]\nBus=3\nFlags=8\n"
               "[Driver1.Device2]\nBus=3\nFlags=256\n[Driver1.Device3]\nBus=1\n"
               "[Driver2]\nName=BUSB\nDevices=3\n[Driver2.Device0]\nBus=2\n[Driver2.Device1]\nBus=7\n"
               "[Driver2.Device2]\nBus=0\n";
        sr = zp::CreateControl("Kavonet.KavonetSR", &site, {}, nullptr, &error);
        ldd = zp::CreateControl("Kavonet.KavonetLDD", &site, {}, nullptr, &error);
        ASSERT_TRUE(sr && ldd) << error;
    }
    ts::TempHome home;
    zp::BasicSite site{true};
    std::string error;
    std::shared_ptr<zp::Control> sr, ldd;
};

TEST_F(KavonetStandIn, InitialisesDevicesAndReadsTheBus) {
    CKavonet k;
    k.SetSR(zp::DispatchProxy(sr));
    k.SetLDD(zp::DispatchProxy(ldd));
    std::string empty;
    // An empty name and an unknown one fail before any device is tried.
    EXPECT_FALSE(k.InitializeDevice(empty, 0));
    std::string missing = "NoSuchDriver";
    EXPECT_FALSE(k.InitializeDevice(missing, 0));
    std::string busA = "BUSA";
    EXPECT_TRUE(k.InitializeDevice(busA, 0));
    // Device 9 is past BUSA's four devices.
    EXPECT_FALSE(k.InitializeDevice(busA, 9));        // no such device
    EXPECT_FALSE(k.SR().Get<std::string>(2).empty()); // the control names the driver's file
    EXPECT_TRUE(k.InitializeDevice(busA, 1));         // the driver is still open
    // CloseDriver clears the name the control reports.
    k.CloseDriver();
    EXPECT_EQ(k.SR().Get<std::string>(2), "");

    struct Case {
        const char* driver;
        std::int16_t device;
        bool pci;
    };
    // Only BUSA's bus-3 devices are PCI, whatever their flags; each BUSB device is not.
    for (const Case c : {Case{"BUSA", 0, true}, Case{"BUSA", 1, true}, Case{"BUSA", 2, true}, Case{"BUSA", 3, false},
                         Case{"BUSB", 0, false}, Case{"BUSB", 1, false}, Case{"BUSB", 2, false}}) {
        std::string driver = c.driver;
        EXPECT_EQ(k.UsesPciBus(driver, c.device), c.pci) << c.driver << " " << c.device;
        // Each query leaves LDD with no driver name.
        EXPECT_EQ(zp::DispatchProxy(ldd).Get<std::string>(2), "") << c.driver << " " << c.device;
    }
}

} // namespace
