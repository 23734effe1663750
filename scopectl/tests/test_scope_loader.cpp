// The back-end loader: which file each driver type loads, the binding of the
// required and optional entry points, release, and the file check, which
// looks where the loader looks and never in the current directory.
#include <unistd.h>

#include <cstring>

#include "scope_fixture.h"
#include "scopeapi.h"

namespace scopetest {
namespace {

namespace id = sc::dispid;

TEST(BackEndBinding, OrderIsTheInterfaceOrder) {
    for (int i = 0; i < sc::kRequiredSlotCount; ++i)
        EXPECT_STREQ(sc::kBindingOrder[i], zembra::scopeapi::kRequiredEntryPoints[i]) << i;
    EXPECT_STREQ(sc::kBindingOrder[sc::kRequiredSlotCount], zembra::scopeapi::kOptionalEntryPoint);
}

class ScopeLoader : public ScopeFixture {};

TEST_F(ScopeLoader, DriverTypeChoosesTheBackEnd) {
    // The simulated back end reports 1e8 samples per second, the stand-in 2.5e5.
    const std::pair<std::int16_t, float> cases[] = {{0, 1e8f}, {3, 2.5e5f}, {21, 2.5e5f}, {25, 2.5e5f}, {-1, 2.5e5f}};
    for (const auto& [type, rate] : cases) {
        scope.Put(id::DriverType, type);
        scope.Put(id::Action, std::int16_t{4});
        EXPECT_TRUE(probe().BackEndBound());
        EXPECT_EQ(scope.Get<float>(id::MaxSampleRate), rate) << type;
    }
}

TEST_F(ScopeLoader, ReloadClosesTheOldBackEndFirst) {
    scope.Put(id::DriverType, std::int16_t{3});
    scope.Put(id::Emulate, true);
    scope.Put(id::Action, std::int16_t{4});
    EXPECT_FALSE(scope.Get<bool>(id::Emulate)); // loading clears it
    scope.Put(id::Action, std::int16_t{4});
    const std::vector<std::string> expected = {"Open()", "SetDirty()", "Close()", "Open()", "SetDirty()"};
    EXPECT_EQ(fake->calls, expected);
    // Loading clears the initialisation: acquiring needs Action 2 again.
    scope.Put(id::Action, std::int16_t{2});
    scope.Put(id::Action, std::int16_t{4});
    const auto e = ErrorOf([&] { scope.Put(id::Action, std::int16_t{0}); });
    EXPECT_EQ(e.hresult(), 0x800A03ECu);
    EXPECT_EQ(e.description(), "Hardware driver must be initialized");
    // Destroying the window closes and unloads.
    fake->calls.clear();
    ctl->DestroyControlWindow();
    EXPECT_FALSE(probe().BackEndBound());
    EXPECT_EQ(fake->Count("Close"), 1);
}

class ScopeLoaderNoErrMsg : public ScopeFixture {
protected:
    ScopeLoaderNoErrMsg() : ScopeFixture("noerrmsg") {}
};

TEST_F(ScopeLoaderNoErrMsg, OptionalErrorTextMayBeMissing) {
    LoadAndInit(3);
    EXPECT_TRUE(probe().BackEndBound());
    TwoChannels();
    fake->startResult = 42;
    const auto e = ErrorOf([&] { scope.Put(id::Action, std::int16_t{0}); });
    EXPECT_EQ(e.hresult(), 0x800A0000u + 1042u);
    EXPECT_EQ(e.description(), "Hardware does not support the current setting");
}

class ScopeLoaderNoClose : public ScopeFixture {
protected:
    ScopeLoaderNoClose() : ScopeFixture("noclose") {}
};

TEST_F(ScopeLoaderNoClose, MissingRequiredEntryPointLeavesNothingBound) {
    scope.Put(id::DriverType, std::int16_t{3});
    const auto e = ErrorOf([&] { scope.Put(id::Action, std::int16_t{4}); });
    EXPECT_EQ(e.hresult(), 0x800A03F1u);
    EXPECT_EQ(e.description(), "Dynamic Link Library ZMBHKavonet.DLL Not Found!");
    EXPECT_FALSE(probe().BackEndBound());
    EXPECT_TRUE(fake->calls.empty()); // never opened
    // Every back-end operation takes its fallback.
    EXPECT_EQ(scope.Call<std::int16_t>(id::InitVDiv), 10);
    EXPECT_EQ(scope.Get<float>(id::MaxTriggerLevel), 5.0f);
}

class ScopeLoaderMissing : public ScopeFixture {
protected:
    ScopeLoaderMissing() : ScopeFixture("") {}
};

TEST_F(ScopeLoaderMissing, MissingFileAndUnboundInitialise) {
    // Initialise with nothing bound names the library of the driver type.
    for (const auto& [type, text] : {std::pair<std::int16_t, const char*>{3, "ZMBHKavonet.DLL"},
                                     std::pair<std::int16_t, const char*>{0, "ZMBHDemo32.DLL"}}) {
        scope.Put(id::DriverType, type);
        const auto e = ErrorOf([&] { scope.Put(id::Action, std::int16_t{2}); });
        EXPECT_EQ(e.hresult(), 0x800A03F1u);
        EXPECT_NE(e.description().find(text), std::string::npos) << e.description();
    }
    scope.Put(id::DriverType, std::int16_t{3});
    EXPECT_EQ(ErrorOf([&] { scope.Put(id::Action, std::int16_t{4}); }).hresult(), 0x800A03F1u);
    EXPECT_EQ(scope.Call<std::int16_t>(id::DriverOK, std::int16_t{3}), 0);
    EXPECT_EQ(scope.Call<std::int16_t>(id::DriverOK, std::int16_t{0}), 1);
}

TEST_F(ScopeLoaderMissing, CurrentDirectoryIsNeverSearched) {
    // A back end dropped into the current directory is neither found nor loaded.
    const auto cwd = m_home.root() / "cwd";
    std::filesystem::create_directories(cwd);
    std::filesystem::copy_file(ts::LibDir() / "libscopectl_fake_full.so", cwd / "libzmbhkavonet.so");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    const std::int16_t present = scope.Call<std::int16_t>(id::DriverOK, std::int16_t{5});
    scope.Put(id::DriverType, std::int16_t{5});
    bool loaded = true;
    try {
        scope.Put(id::Action, std::int16_t{4});
    } catch (const zp::AutomationError&) {
        loaded = false;
    }
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(present, 0);
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(probe().BackEndBound());
}

} // namespace
} // namespace scopetest
