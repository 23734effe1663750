// Tests of creating a registered control as a container does: the site comes
// before the reset or the load, the clock and the window reach the control,
// a module without a control factory still gets the container's steps, and
// every failure says what went wrong. Modules named by absolute path load
// from there; a module only in the current directory is never loaded.
#include "zembra/platform/control_host.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "zembra/platform/persist.h"
#include "zembra/platform/registry.h"
#include "zembra/platform/timers.h"
#include "zembra/testsupport/temp_home.h"

namespace fs = std::filesystem;
namespace zp = zembra::platform;
namespace ts = zembra::testsupport;

namespace {

// Bare module file name that SetUp registers all four classes against; the path test also copies
// this file out of ts::LibDir() under other names.
constexpr const char* kModule = "libhostctl.so";
const zp::Guid kWindowedId = zp::Guid::FromString("{5A1E0101-0000-4000-8000-00000000C0DE}");
const zp::Guid kPlainCtlId = zp::Guid::FromString("{5A1E0102-0000-4000-8000-00000000C0DE}");
const zp::Guid kNotControlId = zp::Guid::FromString("{5A1E0103-0000-4000-8000-00000000C0DE}");
const zp::Guid kFailingId = zp::Guid::FromString("{5A1E0104-0000-4000-8000-00000000C0DE}");
// Dispatch identifiers of the test control's members, numbered 1 to 6 in order. Get reads them
// back to see what the container did: the value, the reset count, whether the site came before
// setup, the window, the clock, and the design mode seen at setup.
enum : zp::DispId { kValue = 1, kResets, kSitedBeforeSetUp, kWindow, kClockMs, kDesignAtSetUp };

// Restores the working directory when it leaves scope, also when an ASSERT returns early, so a
// failed case cannot leave later tests in the temporary folder. The old path is taken in the
// initializer, before the switch.
class ScopedCwd {
public:
    explicit ScopedCwd(const fs::path& dir) : m_old(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCwd() { fs::current_path(m_old); }

private:
    fs::path m_old;
};

// m_home is a member, so it is built before SetUp runs and is destroyed after each test body.
class ControlHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // All four classes are registered as ClassKind::Control against the same module, so the
        // not-a-control and failing cases come from what the module builds, not from the
        // registration.
        Register(kWindowedId, "ZembraTest.HostCtl.1", kModule);
        Register(kPlainCtlId, "ZembraTest.PlainCtl.1", kModule);
        Register(kNotControlId, "ZembraTest.NotCtl.1", kModule);
        Register(kFailingId, "ZembraTest.FailCtl.1", kModule);
    }
    // ASSERT_EQ in this void helper ends only Register, not the calling test; RegisterClass's
    // error text goes into the failure message.
    static void Register(const zp::Guid& id, const std::string& progId, const std::string& module) {
        zp::ClassRegistration entry;
        entry.classId = id;
        entry.kind = zp::ClassKind::Control;
        entry.module = module;
        entry.progId = progId;
        std::string error;
        ASSERT_EQ(zp::RegisterClass(entry, &error), zp::kS_OK) << error;
    }
    // A property get with no arguments; the caller converts the Variant with ToBool, ToI4 or ToR8.
    static zp::Variant Get(const std::shared_ptr<zp::Control>& control, zp::DispId id) {
        return control->Invoke(id, zp::InvokeKind::PropertyGet, {});
    }

    ts::TempHome m_home;
};

TEST_F(ControlHostTest, ModuleFactoryGetsSiteClockAndWindowAndResetsOrLoads) {
    // A manual clock moves only when Advance is called, so the control's reading changes by
    // exactly the amount advanced.
    auto clock = std::make_shared<zp::ManualClock>();
    // Design mode; the control reports through kDesignAtSetUp that it already saw this when it was
    // reset.
    zp::BasicSite site(/*userMode=*/false);
    // Both outputs start out wrong, so the checks below prove that a successful CreateControl sets
    // result to kS_OK and empties error.
    zp::HResult result = zp::kE_Fail;
    std::string error = "stale";
    // The options hold no property bag and no stream, so the control is reset rather than loaded:
    // one reset and the default Value of 7.
    auto control = zp::CreateControl("ZembraTest.HostCtl.1", &site, {.clock = clock}, &result, &error);
    ASSERT_NE(control, nullptr) << error;
    EXPECT_EQ(result, zp::kS_OK);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(control->ClientSite(), &site);
    EXPECT_TRUE(Get(control, kSitedBeforeSetUp).ToBool());
    EXPECT_TRUE(Get(control, kDesignAtSetUp).ToBool()) << "the user mode was known when the control was reset";
    EXPECT_EQ(Get(control, kResets).ToI4(), 1);
    EXPECT_EQ(Get(control, kValue).ToI4(), 7);
    EXPECT_TRUE(Get(control, kWindow).ToBool());
    // Reading, advancing by 250 ms and reading again gives a difference of exactly 250.0.
    const double before = Get(control, kClockMs).ToR8();
    clock->Advance(std::chrono::milliseconds(250));
    EXPECT_DOUBLE_EQ(Get(control, kClockMs).ToR8() - before, 250.0);

    // Loaded from a bag: no reset, the saved value; no window when asked for none.
    zp::PropertyBag bag;
    bag.Write("Value", zp::Variant(std::int32_t{42}));
    // Named by the class id's text instead of the progId; both reach the same class.
    auto loaded = zp::CreateControl(kWindowedId.ToString(), &site,
                                    {.clock = clock, .properties = &bag, .createWindow = false}, &result, &error);
    ASSERT_NE(loaded, nullptr) << error;
    // Loading from the bag takes the reset's place, so the reset count stays 0 and Value is the
    // saved 42.
    EXPECT_EQ(Get(loaded, kResets).ToI4(), 0);
    EXPECT_EQ(Get(loaded, kValue).ToI4(), 42);
    EXPECT_TRUE(Get(loaded, kSitedBeforeSetUp).ToBool());
    EXPECT_FALSE(Get(loaded, kWindow).ToBool());
}

TEST_F(ControlHostTest, ObjectFactoryAloneStillGetsTheContainersSteps) {
    zp::BasicSite site(true);
    // Only the id and the site are passed, so the options, result and error take their defaults.
    auto reset = zp::CreateControl("ZembraTest.PlainCtl.1", &site);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->ClientSite(), &site);
    EXPECT_TRUE(Get(reset, kSitedBeforeSetUp).ToBool());
    EXPECT_FALSE(Get(reset, kDesignAtSetUp).ToBool());
    EXPECT_EQ(Get(reset, kResets).ToI4(), 1);

    // Saved in a stream by one control, loaded into the next.
    zp::Variant value(std::int32_t{-5});
    // Value is put through Invoke with a one-element span holding -5, and then saved.
    reset->Invoke(kValue, zp::InvokeKind::PropertyPut, std::span<zp::Variant>(&value, 1));
    zp::MemoryStream stream;
    ASSERT_TRUE(zp::SaveProperties(*reset, stream));
    // No site is given, so the loaded control reports none. The stream written by SaveProperties
    // supplies -5, and loading replaces the reset, so kResets is 0.
    auto loaded = zp::CreateControl("ZembraTest.PlainCtl.1", nullptr, {.stream = &stream});
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Get(loaded, kValue).ToI4(), -5);
    EXPECT_EQ(Get(loaded, kResets).ToI4(), 0);
    EXPECT_EQ(loaded->ClientSite(), nullptr);
}

TEST_F(ControlHostTest, FailuresNameTheCause) {
    zp::PropertyBag bag;
    zp::MemoryStream stream;
    const zp::Guid unregistered = zp::Guid::FromString("{5A1E01FF-0000-4000-8000-00000000C0DE}");
    // Each case gives the id to create, the options, the HResult expected, and text that the error
    // message must contain. The last case passes both a bag and a stream.
    const struct {
        std::string id;
        zp::ControlOptions options;
        zp::HResult expected;
        const char* mentions;
    } cases[] = {
        {"ZembraTest.NoSuchCtl.1", {}, zp::kCo_E_ClassString, "ZembraTest.NoSuchCtl.1"},
        {unregistered.ToString(), {}, zp::kRegDb_E_ClassNotReg, "not registered"},
        {"ZembraTest.NotCtl.1", {}, zp::kE_NoInterface, "not a control"},
        {"ZembraTest.FailCtl.1", {}, zp::kE_Fail, "refuses its reset"},
        {"ZembraTest.HostCtl.1", {.properties = &bag, .stream = &stream}, zp::kE_InvalidArg, "both"},
    };
    zp::BasicSite site;
    for (const auto& c : cases) {
        // Starts at success, so each case must set its failure code itself.
        zp::HResult result = zp::kS_OK;
        std::string error;
        EXPECT_EQ(zp::CreateControl(c.id, &site, c.options, &result, &error), nullptr) << c.id;
        EXPECT_EQ(result, c.expected) << c.id << ": " << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.id << ": " << error;
    }
}

TEST_F(ControlHostTest, ModuleByAbsolutePathLoadsFromThereButNeverFromTheCurrentDirectory) {
    // A copy outside the program's folders, registered by its absolute path.
    const fs::path elsewhere = m_home.root() / "controls";
    fs::create_directories(elsewhere);
    const fs::path copy = elsewhere / "libhostctlcopy.so";
    // The copy has a name that no registration uses, so only the absolute path registered below
    // can lead to it.
    fs::copy_file(ts::LibDir() / kModule, copy);
    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
    // Re-registers the same id and progId with the copy's absolute path. The registry file then
    // holds "Module=" plus that path, which the loop below finds and edits.
    Register(kWindowedId, "ZembraTest.HostCtl.1", copy.string());
    ASSERT_EQ(chmod(zp::RegistryFilePath().c_str(), 0600), 0);
    auto clock = std::make_shared<zp::ManualClock>();
    std::string error;
    // result may be null; only the error text is asked for.
    auto control = zp::CreateControl("ZembraTest.HostCtl.1", nullptr, {.clock = clock}, nullptr, &error);
    ASSERT_NE(control, nullptr) << error;
    EXPECT_TRUE(Get(control, kWindow).ToBool());
    EXPECT_EQ(Get(control, kResets).ToI4(), 1);

    // The same file, named by its bare name, sits in the current directory only.
    const fs::path cwd = m_home.root() / "cwd";
    fs::create_directories(cwd);
    fs::copy_file(ts::LibDir() / kModule, cwd / "libhostctlcwd.so");
    // From here to the end of the test, the working directory holds a loadable copy under its bare
    // name.
    ScopedCwd inside(cwd);
    // Expected refusals. The bare name is not found at all (kCo_E_DllNotFound). Names relative to
    // the current directory, and an absolute path through "..", are refused with kCo_E_ErrorInDll,
    // although each names the copy in cwd. An absolute path to no file gives kCo_E_DllNotFound.
    const struct {
        std::string module;
        zp::HResult expected;
    } refused[] = {
        {"libhostctlcwd.so", zp::kCo_E_DllNotFound},
        {"./libhostctlcwd.so", zp::kCo_E_ErrorInDll},
        {"controls/../cwd/libhostctlcwd.so", zp::kCo_E_ErrorInDll},
        {(cwd / ".." / "cwd" / "libhostctlcwd.so").string(), zp::kCo_E_ErrorInDll},
        {(elsewhere / "libnosuchcontrol.so").string(), zp::kCo_E_DllNotFound},
    };
    // Each round edits the registry file by hand and tries to create the control. It then writes
    // the original text back, so the next round finds "Module=" plus the copy's path again.
    for (const auto& r : refused) {
        // Written by hand, as a user might edit the file.
        std::string text = ts::ReadFile(zp::RegistryFilePath());
        const std::string from = "Module=" + copy.string();
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        std::string edited = text;
        edited.replace(at, from.size(), "Module=" + r.module);
        ASSERT_TRUE(ts::WriteFile(zp::RegistryFilePath(), edited));
        // The mode is set again after each write, as it was after the registration above.
        ASSERT_EQ(chmod(zp::RegistryFilePath().c_str(), 0600), 0);
        zp::HResult result = zp::kS_OK;
        // Empty options and no site; only the failure code is compared.
        EXPECT_EQ(zp::CreateControl("ZembraTest.HostCtl.1", nullptr, {}, &result, &error), nullptr) << r.module;
        EXPECT_EQ(result, r.expected) << r.module << ": " << error;
        ASSERT_TRUE(ts::WriteFile(zp::RegistryFilePath(), text));
    }
}

} // namespace
