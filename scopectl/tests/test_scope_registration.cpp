// Registration of the control module through the registration tool, and
// creating the control by its programmatic id through the registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "scope_typelib.h"
#include "zembra/platform/automation.h"
#include "zembra/platform/registry.h"
#include "zembra/testsupport/temp_home.h"

namespace {

namespace sc = zembra::scopectl;
namespace zp = zembra::platform;
namespace ts = zembra::testsupport;

// Quotes both paths, so directories with spaces still work, and discards the tool's output.
// std::system's status is returned, and these tests expect 0. Passing "-u" unregisters.
int RegSvr(const std::string& options) {
    const std::string command = "\"" + (ts::BinDir() / "zembra-regsvr").string() + "\" " + options + " \"" +
                                (ts::LibDir() / "libzmbhscope.so").string() + "\" > /dev/null";
    return std::system(command.c_str());
}

TEST(ScopeRegistration, RegisterCreateAndUnregister) {
    // Without the registration tool the test skips instead of failing.
    if (!std::filesystem::exists(ts::BinDir() / "zembra-regsvr")) GTEST_SKIP() << "zembra-regsvr is not built";
    // Held for the whole test, so registration, lookup, creation and unregistration all see the
    // same temporary home.
    ts::TempHome home;
    ASSERT_EQ(RegSvr(""), 0);
    // Registering a module that is already registered also succeeds.
    ASSERT_EQ(RegSvr(""), 0); // twice is fine

    const auto control = zp::FindClass(sc::kControlClassId);
    ASSERT_TRUE(control.has_value());
    EXPECT_EQ(control->kind, zp::ClassKind::Control);
    EXPECT_EQ(control->name, "Zembra Control");
    EXPECT_EQ(control->progId, "ZMBHSCOPE.ZMBHScopeCtrl.1");
    EXPECT_EQ(control->miscStatus, 0x20191u);
    EXPECT_EQ(control->typeLibrary, std::optional<zp::Guid>(sc::kTypeLibraryId));
    EXPECT_EQ(control->typeLibraryVersion, "1.0");
    EXPECT_EQ(control->threadingModel, "Apartment");
    EXPECT_FALSE(control->insertable);
    EXPECT_EQ(control->propertyPages, std::vector<zp::Guid>{sc::kPropertyPageClassId});
    const auto page = zp::FindClass(sc::kPropertyPageClassId);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->kind, zp::ClassKind::PropertyPage);
    EXPECT_EQ(page->name, "Zembra Property Page");
    const auto library = zp::FindTypeLibrary(sc::kTypeLibraryId, "1.0");
    ASSERT_TRUE(library.has_value());
    EXPECT_EQ(library->name, "ZMBHScope OLE Control module");

    zp::HResult hr = 0;
    std::string error;
    // Creation goes from the programmatic id through the registry. On failure, error holds the
    // text that is printed.
    auto object = zp::CreateDispatchObject("ZMBHSCOPE.ZMBHScopeCtrl.1", &hr, &error);
    ASSERT_NE(object, nullptr) << error;
    zp::DispatchProxy scope(object);
    // Properties can be reached by name as well as by dispid, and they show the reset defaults.
    EXPECT_EQ(scope.Get<std::int16_t>("CtlVersion"), 100);
    EXPECT_EQ(scope.Get<std::int16_t>(sc::dispid::BaseAddr), 768);
    EXPECT_EQ(scope.Get<std::string>("Save_file"), "Zembra.dat");
    EXPECT_NE(zp::CreateObject(sc::kPropertyPageClassId.ToString()), nullptr);

    ASSERT_EQ(RegSvr("-u"), 0);
    // After unregistration, the control, the property page, the type library and the progId
    // mapping are all gone.
    EXPECT_FALSE(zp::FindClass(sc::kControlClassId).has_value());
    EXPECT_FALSE(zp::FindClass(sc::kPropertyPageClassId).has_value());
    EXPECT_FALSE(zp::FindTypeLibrary(sc::kTypeLibraryId).has_value());
    EXPECT_FALSE(zp::ClassIdFromProgId("ZMBHSCOPE.ZMBHScopeCtrl.1").has_value());
    EXPECT_EQ(zp::CreateDispatchObject("ZMBHSCOPE.ZMBHScopeCtrl.1", &hr), nullptr);
    // Creating by the now-unknown progId fails with kCo_E_ClassString.
    EXPECT_EQ(hr, zp::kCo_E_ClassString);
}

} // namespace
