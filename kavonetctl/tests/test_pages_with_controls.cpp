// The pages over real controls: the module's registration on a temporary
// registry, the General pages and the descriptor pages over the engine
// stand-in (controls created by programmatic id in a container at design
// time), and the Edit button's request as the engine receives it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "control_fixture.h"
#include "kv_pages.h"
#include "pages_fake_control.h"
#include "zembra/kavonetctl/kavonet_pages.h"
#include "zembra/platform/dynlib.h"
#include "zembra/platform/registry.h"
#include "zembra/testsupport/temp_home.h"

namespace zembra::kavonetctl::pages::testing {
namespace {

namespace ts = zembra::testsupport;
namespace kt = zembra::kavonetctl::testing;

// The module is loaded once and kept in a static for the whole test run, and a failed load is
// retried on the next call. A missing library or export is reported as a test failure and returns
// kE_Fail, so callers still get a result to compare.
zp::HResult RunEntry(const char* entry) {
    std::string error;
    static std::unique_ptr<zp::DynamicLibrary> module;
    if (!module) module = zp::DynamicLibrary::Load(kModuleFile, &error);
    EXPECT_NE(module, nullptr) << error;
    auto function = module ? module->Function<zp::RegisterServerFunction>(entry) : nullptr;
    EXPECT_NE(function, nullptr) << entry;
    return function ? function() : zp::kE_Fail;
}

// True while the control's page switch is off. At design time the
// service-request control refuses reading the switch itself while it is off.
bool PageSwitchOff(zp::DispatchProxy& proxy) {
    // A refused read is treated as the switch being off, since at design time the control refuses
    // exactly while it is off.
    try {
        return !proxy.Get<bool>("bPropPageShown");
    } catch (const zp::AutomationError&) {
        return true;
    }
}

std::vector<PageClassInfo> AllPages() {
    // The Kvsr General and About pages come first, then the ten kvldd pages in table order.
    std::vector<PageClassInfo> pages{kKvsrGeneralPage, kKvsrAboutPage};
    pages.insert(pages.end(), kKvlddPages.begin(), kKvlddPages.end());
    return pages;
}

TEST(KvRegistration, RegistersTheLibraryControlsAndPagesAndRemovesOnlyItsOwn) {
    // The temporary home gives the test its own registry. An unrelated class is registered first,
    // to show that unregistering leaves it alone.
    ts::TempHome home;
    zp::ClassRegistration other;
    other.classId = zp::Guid::FromString("{11111111-2222-3333-4444-555555555555}");
    other.name = "Other";
    other.module = "libother.so";
    other.progId = "Other.Thing.1";
    ASSERT_EQ(zp::RegisterClass(other), zp::kS_OK);

    EXPECT_EQ(RunEntry(zp::kRegisterServerExport), zp::kS_OK);
    EXPECT_EQ(RunEntry(zp::kRegisterServerExport), zp::kS_OK) << "registering twice is harmless";
    ASSERT_TRUE(zp::FindTypeLibrary(kKvsrLibraryId, "4.0"));
    // Registering twice must not duplicate entries: 14 module classes plus the other one.
    EXPECT_EQ(zp::RegisteredClasses().size(), 15u) << "14 classes of the module and the other one";
    for (const auto& page : AllPages()) {
        const auto found = zp::FindClass(page.classId);
        ASSERT_TRUE(found) << page.className;
        EXPECT_EQ(found->kind, zp::ClassKind::PropertyPage) << page.className;
        EXPECT_EQ(found->module, kPagesModuleFile) << page.className;
        EXPECT_EQ(found->name, page.typeName) << page.className;
        EXPECT_EQ(zp::ClassIdFromProgId(page.progId), page.classId) << page.progId;
    }
    EXPECT_EQ(zp::ClassIdFromProgId("CKvlddAIPropPage0.CKvlddAIPropPage"),
              zp::Guid::FromString("{31F1A260-0A04-11CF-8FBF-444553540000}"));
    EXPECT_TRUE(zp::FindClass(zp::Guid::FromString("{3355C4E2-15FA-11CF-8FBF-444553540000}")));
    const auto sr = zp::FindClass(kKvsrClassId);
    const auto ldd = zp::FindClass(kKvlddClassId);
    ASSERT_TRUE(sr && ldd);
    // The About page is registered as a class but is not announced among the control's pages. The
    // logical-device control announces its pages in table order.
    EXPECT_EQ(sr->propertyPages, std::vector<zp::Guid>{kKvsrGeneralPage.classId}) << "the About page is not listed";
    std::vector<zp::Guid> announced;
    for (const auto& page : kKvlddPages) announced.push_back(page.classId);
    EXPECT_EQ(ldd->propertyPages, announced);
    EXPECT_EQ(sr->kind, zp::ClassKind::Control);
    EXPECT_EQ(sr->miscStatus, kKvMiscStatus);
    EXPECT_EQ(sr->toolboxBitmap, 1);
    EXPECT_EQ(sr->threadingModel, "Apartment");
    EXPECT_EQ(sr->module, kModuleFile);

    // Unregistering removes the type library, every page and both controls, but not the other
    // module's class.
    EXPECT_EQ(RunEntry(zp::kUnregisterServerExport), zp::kS_OK);
    EXPECT_FALSE(zp::FindTypeLibrary(kKvsrLibraryId));
    for (const auto& page : AllPages()) EXPECT_FALSE(zp::FindClass(page.classId)) << page.className;
    EXPECT_FALSE(zp::FindClass(kKvsrClassId));
    EXPECT_FALSE(zp::FindClass(kKvlddClassId));
    const auto kept = zp::FindClass(other.classId);
    ASSERT_TRUE(kept) << "another module's entry is untouched";
    EXPECT_EQ(kept->progId, other.progId);
    EXPECT_EQ(kept->module, other.module);
    EXPECT_EQ(zp::ClassIdFromProgId(other.progId), other.classId);
}

TEST(KvRegistration, AnUnwritableRegistryOrASpoiltClassRegistersNothing) {
    ts::TempHome home;
    // A registry whose folder is a plain file cannot be written, even by root.
    const auto blocker = std::filesystem::path(std::getenv("HOME")) / "not-a-folder";
    { std::ofstream(blocker) << "x"; }
    const std::string saved = std::getenv("ZEMBRA_REGISTRY");
    setenv("ZEMBRA_REGISTRY", (blocker / "registry.ini").c_str(), 1);
    EXPECT_EQ(RunEntry(zp::kRegisterServerExport), zp::kSelfReg_E_TypeLib);
    EXPECT_EQ(zp::kSelfReg_E_TypeLib, 0x80040200u);
    // Restores the registry path so later tests use the temporary home again.
    setenv("ZEMBRA_REGISTRY", saved.c_str(), 1);

    static const int anchor = 0;
    // Builds the module's entries directly, so one class can be spoilt before registering them.
    auto entries = BuildModuleEntries(&anchor);
    ASSERT_EQ(entries.typeLibraries.size(), 1u);
    ASSERT_EQ(entries.classes.size(), 14u);
    // A prog id beginning with a digit and containing a space is invalid. Registration then fails
    // with kSelfReg_E_Class, and nothing is left behind, not even the type library written before
    // it.
    entries.classes[7].progId = "9 not a prog id";
    EXPECT_EQ(zp::RegisterModuleEntries(entries), zp::kSelfReg_E_Class);
    EXPECT_EQ(zp::kSelfReg_E_Class, 0x80040201u);
    EXPECT_FALSE(zp::FindTypeLibrary(kKvsrLibraryId));
    EXPECT_TRUE(zp::RegisteredClasses().empty());
}

// Controls over the engine stand-in, created by programmatic id in a
// container at design time, as the property pages meet them.
class PagesOverEngine : public ::testing::Test {
protected:
    // Skips when the registration tool is not built. Otherwise it registers the module into the
    // temporary home with that tool, and any nonzero exit fails the set-up.
    void SetUp() override {
        if (!std::filesystem::exists(ts::BinDir() / "zembra-regsvr")) GTEST_SKIP() << "zembra-regsvr is not built";
        std::filesystem::create_directories(home.zembraConfig());
        // Reloading here makes the engine drop any catalogue left by an earlier test.
        KvSimReloadCatalogue();
        const std::string command = "\"" + (ts::BinDir() / "zembra-regsvr").string() + "\" \"" +
                                    (ts::LibDir() / kModuleFile).string() + "\" > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // The objects are released first, and pending messages are pumped before the catalogue is
    // reloaded, so nothing from this test reaches the next one.
    void TearDown() override {
        objects.clear();
        zp::PumpMessages();
        KvSimReloadCatalogue();
    }
    // Copies the boards fixture into engine.ini and reloads it, so the catalogue must then list at
    // least one board.
    void UseBoards() {
        std::ifstream in(ts::SourceDir() / "engine/tests/fixtures/boards.ini");
        std::stringstream text;
        text << in.rdbuf();
        ASSERT_TRUE(ts::WriteFile(home.zembraConfig() / "engine.ini", text.str()));
        ASSERT_GE(KvSimReloadCatalogue(), 1);
    }
    // Each created control gets the fixture's site and a reset state, as a container would give
    // it. The object is kept in `objects` until TearDown.
    std::shared_ptr<zp::Dispatch> Create(const char* progId) {
        std::string error;
        auto object = zp::CreateDispatchObject(progId, nullptr, &error);
        EXPECT_NE(object, nullptr) << error;
        if (auto control = std::dynamic_pointer_cast<zp::Control>(object)) {
            control->SetClientSite(&site);
            control->OnResetState();
        }
        objects.push_back(object);
        return object;
    }

    ts::TempHome home;
    zp::BasicSite site{false};
    std::vector<std::shared_ptr<zp::Dispatch>> objects;
};

TEST_F(PagesOverEngine, ServiceRequestGeneralPageOpensEditsAndBrowses) {
    auto control = Create(kKvsrProgId);
    zp::DispatchProxy proxy(control);
    auto page = std::dynamic_pointer_cast<KvsrGeneralPage>(CreatePage(kKvsrGeneralPage.classId));
    page->SetObjects({control});
    // With no driver named, the box is empty and Edit is disabled. Typing alone does not enable
    // Edit; only Apply does.
    EXPECT_EQ(page->DriverBox().Text(), "");
    EXPECT_FALSE(page->EditButton().Enabled());
    page->DriverBox().TypeText("ZSIM16");
    EXPECT_FALSE(page->EditButton().Enabled());
    ASSERT_EQ(page->Apply(), zp::kS_OK);
    EXPECT_TRUE(page->EditButton().Enabled());
    // After Apply the box shows the file the engine actually opened, not the typed "ZSIM16".
    EXPECT_EQ(page->DriverBox().Text(), "zsim16.drv") << "the box shows the file the engine opened";

    // The test's own design-time access goes through the page's switch too.
    proxy.Put("bPropPageShown", true);
    proxy.Put("Req_device", std::int16_t{1});
    proxy.Put("Req_mode", std::int16_t{2});
    proxy.Put("bPropPageShown", false);
    // Edit must turn the switch off again when done. The request properties are read back with the
    // switch on: Edit reset device, subsystem and mode to 0, set Req_op to 4, and the request
    // succeeded.
    page->EditButton().Press();
    EXPECT_TRUE(PageSwitchOff(proxy));
    proxy.Put("bPropPageShown", true);
    EXPECT_EQ(proxy.Get<std::int16_t>("Req_op"), 4);
    EXPECT_EQ(proxy.Get<std::int16_t>("Req_device"), 0);
    EXPECT_EQ(proxy.Get<std::int16_t>("Req_subsystem"), 0);
    EXPECT_EQ(proxy.Get<std::int16_t>("Req_mode"), 0);
    EXPECT_EQ(proxy.Get<std::int16_t>("Res_result"), 0) << proxy.Get<std::string>("Message");
    EXPECT_EQ(proxy.Get<std::int32_t>("Req_op_edit"), 0) << "the stand-in takes the edit flag back";
    proxy.Put("bPropPageShown", false);

    // Browse: the pattern goes to the engine, the box shows the driver it opened.
    page->DriverBox().SetText("");
    ASSERT_EQ(page->Apply(), zp::kS_OK);
    EXPECT_FALSE(page->EditButton().Enabled()) << "an empty name disables Edit";
    page->BrowseButton().Press();
    EXPECT_EQ(page->DriverBox().Text(), "zsim16.drv");
    EXPECT_TRUE(PageSwitchOff(proxy));
    proxy.Put("bPropPageShown", true);
    EXPECT_EQ(proxy.Get<std::string>("Req_DLL_name"), "zsim16.drv");
    proxy.Put("bPropPageShown", false);
    EXPECT_TRUE(page->EditButton().Enabled());
    EXPECT_TRUE(PageSwitchOff(proxy));
}

TEST_F(PagesOverEngine, LogicalDeviceGeneralPageNamesDriverAndDevice) {
    // Loads the boards fixture so that the ZMULTI driver and device 2 are known to the engine.
    UseBoards();
    auto control = Create(kKvlddProgId);
    zp::DispatchProxy proxy(control);
    auto page = std::dynamic_pointer_cast<KvlddGeneralPage>(CreatePage(kKvlddPages[0].classId));
    page->SetObjects({control});
    EXPECT_FALSE(page->DeviceBox().Enabled());
    page->DriverBox().TypeText("ZMULTI");
    ASSERT_EQ(page->Apply(), zp::kS_OK);
    EXPECT_TRUE(page->DeviceBox().Enabled());
    EXPECT_EQ(page->DriverBox().Text(), "zmulti.drv");

    // A refused device number leaves the control's Device at 0, and the accepted 2 is written
    // through.
    page->DeviceBox().SetText("6");
    EXPECT_NE(page->Apply(), zp::kS_OK);
    EXPECT_EQ(proxy.Get<std::int16_t>("Device"), 0) << "nothing written";
    page->DeviceBox().SetText("2");
    ASSERT_EQ(page->Apply(), zp::kS_OK);
    EXPECT_EQ(proxy.Get<std::int16_t>("Device"), 2);
    EXPECT_TRUE(PageSwitchOff(proxy));

    // The descriptor of device 2 on the display pages.
    auto ext = std::dynamic_pointer_cast<KvDisplayPage>(CreatePage(kKvlddPages[6].classId));
    ext->SetObjects({control});
    EXPECT_EQ(Entries(*ext->List("AI_GM_code")), (std::vector<std::string>{"0", "1", "2", "300"}));
    EXPECT_EQ(Entries(*ext->List("AI_GM_min")), (std::vector<std::string>{"-10.0", "-10.0", "-0.6", "-1.0"}));
    EXPECT_EQ(ext->List("AI_GM_max")->ListIndex(), 0);
    auto device = std::dynamic_pointer_cast<KvDisplayPage>(CreatePage(kKvlddPages[1].classId));
    device->SetObjects({control});
    EXPECT_EQ(device->Box("Dev_Model")->Text(), "ZM-3216PCI");
    EXPECT_TRUE(PageSwitchOff(proxy));
}

// Without the boards fixture, Browse's pattern opens the catalogue's default driver. Because
// Browse writes the name itself, the page is not dirty afterwards.
TEST_F(PagesOverEngine, LogicalDeviceBrowseOpensTheCataloguesDefaultDriverAndEnablesTheDevice) {
    auto control = Create(kKvlddProgId);
    zp::DispatchProxy proxy(control);
    auto page = std::dynamic_pointer_cast<KvlddGeneralPage>(CreatePage(kKvlddPages[0].classId));
    page->SetObjects({control});
    EXPECT_EQ(page->DriverBox().Text(), "");
    EXPECT_FALSE(page->DeviceBox().Enabled());
    page->BrowseButton().Press();
    EXPECT_EQ(page->DriverBox().Text(), "zsim16.drv") << "the pattern opens the default driver";
    EXPECT_TRUE(page->DeviceBox().Enabled());
    EXPECT_FALSE(page->IsPageDirty()) << "Browse wrote the name itself";
    EXPECT_TRUE(PageSwitchOff(proxy));
    proxy.Put("bPropPageShown", true);
    EXPECT_EQ(proxy.Get<std::string>("Req_DLL_name"), "zsim16.drv");
    proxy.Put("bPropPageShown", false);
}

// Runs the General page over the recording engine from the SrTest fixture, which supplies the
// control, proxy and Open().
class EditOnRecordingEngine : public kt::SrTest {};

TEST_F(EditOnRecordingEngine, TheEngineSeesAnEditedInitialisationAndTheFlagIsClearedAfterIt) {
    Open();
    kt::Engine().keepOpFlags = false; // the engine answers the edit itself and clears the flag
    auto page = std::dynamic_pointer_cast<KvsrGeneralPage>(CreatePage(kKvsrGeneralPage.classId));
    page->SetObjects({control});
    EXPECT_TRUE(page->EditButton().Enabled());
    // Pressing Edit must reach the engine as exactly one request.
    const auto before = kt::Engine().requests.size();
    page->EditButton().Press();
    ASSERT_EQ(kt::Engine().requests.size(), before + 1);
    // The op the engine received, masked to 16 bits, differs from the 4 read back afterwards: the
    // engine saw op 4 with the edit flag added. After the request, the flag property reads 0 and
    // Req_op reads plain 4.
    EXPECT_EQ(kt::Engine().requests.back().record.Req_op & 0xFFFF, 0x2004);
    EXPECT_EQ(kt::Engine().requests.back().record.Req_device, 0);
    EXPECT_EQ(proxy.Get<std::int32_t>("Req_op_edit"), 0);
    EXPECT_EQ(proxy.Get<std::int16_t>("Req_op"), 4);
}

} // namespace
} // namespace zembra::kavonetctl::pages::testing
