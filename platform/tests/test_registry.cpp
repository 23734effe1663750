// Tests of the component registry: a module's own registration, creating its
// objects by programmatic id and class id, unregistering exactly what was
// registered, refused entries, and zembra-regsvr run as a process.
#include "zembra/platform/registry.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "zembra/platform/dispatch.h"
#include "zembra/testsupport/temp_home.h"

namespace zp = zembra::platform;
namespace ts = zembra::testsupport;

namespace {

// Exercises the component registry through a fixture module loaded with dlopen, whose register and
// unregister exports fill and empty the registry file that ZEMBRA_REGISTRY names inside a
// temporary home. Tests compare the file's exact text before and after operations to check that
// registering twice changes nothing and that unregistering removes only the module's own entries.
// Entries are read back through FindClass, FindTypeLibrary and ClassIdFromProgId. Other tests
// check refused entries, the codes and messages of failed creation, and that look-ups notice
// changes made by other writers. They also run zembra-regsvr as a child process to check exit
// codes, output, symbolic links, file modes and its file lock.
constexpr const char* kFixture = "libregtestctl.so";
const zp::Guid kTypeLibId = zp::Guid::FromString("{5A1E0001-0000-4000-8000-00000000C0DE}");
const zp::Guid kControlId = zp::Guid::FromString("{5A1E0002-0000-4000-8000-00000000C0DE}");
const zp::Guid kPageId = zp::Guid::FromString("{5A1E0003-0000-4000-8000-00000000C0DE}");
const zp::Guid kPlainId = zp::Guid::FromString("{5A1E0004-0000-4000-8000-00000000C0DE}");
const zp::Guid kOtherId = zp::Guid::FromString("{0BE00001-0000-4000-8000-000000000001}");

// The fixture module's registration exports, loaded as a container would.
class FixtureModule {
public:
    // RTLD_NOW makes unresolved symbols fail at load time rather than on first call, and
    // RTLD_LOCAL keeps the module's symbols out of global lookup.
    FixtureModule() {
        const auto path = ts::LibDir() / kFixture;
        m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle) {
            // A null handle or a missing export leaves the matching pointer null, which ok()
            // reports.
            m_register = reinterpret_cast<zp::RegisterServerFunction>(dlsym(m_handle, zp::kRegisterServerExport));
            m_unregister = reinterpret_cast<zp::RegisterServerFunction>(dlsym(m_handle, zp::kUnregisterServerExport));
        }
    }
    // The module is closed only if it was loaded; m_module is declared after m_home, so it is
    // closed before the temporary home goes.
    ~FixtureModule() {
        if (m_handle) dlclose(m_handle);
    }
    bool ok() const { return m_register && m_unregister; }
    zp::HResult Register() const { return m_register(); }
    zp::HResult Unregister() const { return m_unregister(); }

private:
    void* m_handle = nullptr;
    zp::RegisterServerFunction m_register = nullptr;
    zp::RegisterServerFunction m_unregister = nullptr;
};

class RegistryTest : public ::testing::Test {
protected:
    // Tests compare this exact text, so any reordering or duplicate line written by the registry
    // counts as a change.
    std::string RegistryText() const { return ts::ReadFile(zp::RegistryFilePath()); }

    // An entry of another module, which the fixture must never disturb.
    void RegisterForeignClass() {
        // The prog id carries a version part, so its version-independent form "Other.Thing" also
        // resolves to kOtherId, as the unregister test relies on.
        zp::ClassRegistration other;
        other.classId = kOtherId;
        other.kind = zp::ClassKind::Object;
        other.name = "Other Object";
        other.module = "libother.so";
        other.progId = "Other.Thing.3";
        ASSERT_EQ(zp::RegisterClass(other), zp::kS_OK);
    }

    ts::TempHome m_home;
    FixtureModule m_module;
};

TEST_F(RegistryTest, RegistryFileFollowsTheEnvironment) {
    // TempHome is expected to have pointed the variable inside its own root, which the second
    // check confirms.
    EXPECT_EQ(zp::RegistryFilePath(), std::filesystem::path(std::getenv("ZEMBRA_REGISTRY")));
    EXPECT_TRUE(zp::RegistryFilePath().string().starts_with(m_home.root().string()));
    const std::string saved = std::getenv("ZEMBRA_REGISTRY");
    // Without the variable, the path falls back to the home's data directory plus
    // zembra/registry.ini.
    unsetenv("ZEMBRA_REGISTRY");
    EXPECT_EQ(zp::RegistryFilePath(), m_home.data() / "zembra" / "registry.ini");
    // Restored so the rest of the test and the fixture's teardown use the same file.
    setenv("ZEMBRA_REGISTRY", saved.c_str(), 1);
}

TEST_F(RegistryTest, ModuleRegistersItsClassesProgIdsPagesAndTypeLibrary) {
    ASSERT_TRUE(m_module.ok());
    ASSERT_EQ(m_module.Register(), zp::kS_OK);

    auto control = zp::FindClass(kControlId);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->kind, zp::ClassKind::Control);
    EXPECT_EQ(control->name, "RegTest Control");
    EXPECT_EQ(control->module, kFixture); // found where modules load from: kept by file name
    EXPECT_EQ(control->progId, "ZembraTest.RegTestCtl.1");
    EXPECT_EQ(control->versionIndependentProgId, "ZembraTest.RegTestCtl");
    EXPECT_EQ(control->typeLibrary, kTypeLibId);
    EXPECT_EQ(control->typeLibraryVersion, "1.0");
    EXPECT_EQ(control->miscStatus, 0x20191u);
    EXPECT_EQ(control->threadingModel, "Apartment");
    EXPECT_EQ(control->toolboxBitmap, 1);
    // The page class listed here is registered as a class of its own just below.
    EXPECT_EQ(control->propertyPages, std::vector<zp::Guid>{kPageId});

    auto page = zp::FindClass(kPageId);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->kind, zp::ClassKind::PropertyPage);
    EXPECT_EQ(page->name, "RegTest Property Page");

    auto lib = zp::FindTypeLibrary(kTypeLibId);
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib->version, "1.0");
    EXPECT_EQ(lib->name, "RegTest Control module");
    EXPECT_EQ(lib->module, kFixture);
    // A version argument restricts the match: 1.0 finds the library, 2.0 finds nothing.
    EXPECT_TRUE(zp::FindTypeLibrary(kTypeLibId, "1.0"));
    EXPECT_FALSE(zp::FindTypeLibrary(kTypeLibId, "2.0"));

    const struct {
        const char* progId;
        zp::Guid expected;
    } cases[] = {
        {"ZembraTest.RegTestCtl.1", kControlId}, {"zembratest.regtestctl.1", kControlId}, // case-blind
        {"ZembraTest.RegTestCtl", kControlId}, // version-independent, through its current version
        {"ZembraTest.RegTestPage.1", kPageId},   {"ZembraTest.Plain", kPlainId}, // no version part, so no second id
    };
    // Each spelling resolves to its class id, including the lowercase one and the one without a
    // version.
    for (const auto& c : cases) {
        EXPECT_EQ(zp::ClassIdFromProgId(c.progId), c.expected) << c.progId;
    }
    // A bare name that was never registered as a prog id resolves to nothing.
    EXPECT_FALSE(zp::ClassIdFromProgId("ZembraTest"));

    // The file is text that a person can read.
    const std::string text = RegistryText();
    // Sections are headed [CLSID id], [ProgID name] followed by its CLSID= line, and [TypeLib id
    // version]; the CurVer line links the version-independent name to its current version.
    EXPECT_NE(text.find("[CLSID " + kControlId.ToString() + "]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[ProgID ZembraTest.RegTestCtl.1]\nCLSID=" + kControlId.ToString() + "\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("CurVer=ZembraTest.RegTestCtl.1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[TypeLib " + kTypeLibId.ToString() + " 1.0]\n"), std::string::npos) << text;
}

TEST_F(RegistryTest, CreateByProgIdAndByClassIdReachTheModulesObject) {
    ASSERT_EQ(m_module.Register(), zp::kS_OK);
    // Four spellings: versioned prog id, version-independent prog id, braced class id, and the
    // bare lowercase class id without braces.
    for (const std::string& id : {std::string("ZembraTest.RegTestCtl.1"), std::string("ZembraTest.RegTestCtl"),
                                  kControlId.ToString(), std::string("5a1e0002-0000-4000-8000-00000000c0de")}) {
        // Both outputs start with values the call must overwrite, so the checks prove it writes
        // the success code and empties the error text.
        zp::HResult result = 0xFFFFFFFF;
        std::string error = "untouched";
        std::shared_ptr<zp::Dispatch> object = zp::CreateDispatchObject(id, &result, &error);
        ASSERT_TRUE(object) << id << ": " << error;
        EXPECT_EQ(result, zp::kS_OK);
        EXPECT_EQ(error, "");
        // The fixture object's Answer property has dispatch id 1 and reads as 42.
        EXPECT_EQ(object->GetIdOfName("Answer"), 1);
        std::vector<zp::Variant> none;
        EXPECT_EQ(object->Invoke(1, zp::InvokeKind::PropertyGet, none).ToI4(), 42) << id;
    }
    // Each creation makes a new object.
    EXPECT_NE(zp::CreateObject("ZembraTest.RegTestCtl.1"), zp::CreateObject("ZembraTest.RegTestCtl.1"));
    // A plain object is created, but is refused where a late-bound one is asked for.
    EXPECT_TRUE(zp::CreateObject("ZembraTest.Plain"));
    zp::HResult result = 0;
    // The object exists but gives no late-bound interface, so the call returns nothing and sets
    // kE_NoInterface.
    EXPECT_FALSE(zp::CreateDispatchObject("ZembraTest.Plain", &result));
    EXPECT_EQ(result, zp::kE_NoInterface);
}

TEST_F(RegistryTest, RegisterTwiceIsHarmlessAndUnregisterRemovesExactlyItsEntries) {
    RegisterForeignClass();
    // The snapshot already holds the foreign entry, so the final comparison also proves that entry
    // survived.
    const std::string before = RegistryText();

    ASSERT_EQ(m_module.Register(), zp::kS_OK);
    const std::string once = RegistryText();
    ASSERT_EQ(m_module.Register(), zp::kS_OK);
    EXPECT_EQ(RegistryText(), once); // no duplicate entries
    // Four classes: the foreign one plus the fixture's control, page and plain class.
    EXPECT_EQ(zp::RegisteredClasses().size(), 4u);

    ASSERT_EQ(m_module.Unregister(), zp::kS_OK);
    EXPECT_EQ(RegistryText(), before); // every entry it made is gone, the other module's stay
    EXPECT_FALSE(zp::FindClass(kControlId));
    EXPECT_FALSE(zp::FindClass(kPageId));
    EXPECT_FALSE(zp::FindTypeLibrary(kTypeLibId));
    EXPECT_FALSE(zp::ClassIdFromProgId("ZembraTest.RegTestCtl"));
    EXPECT_EQ(zp::ClassIdFromProgId("Other.Thing.3"), kOtherId);
    EXPECT_EQ(zp::ClassIdFromProgId("Other.Thing"), kOtherId);

    zp::HResult result = 0;
    EXPECT_FALSE(zp::CreateObject("ZembraTest.RegTestCtl.1", &result));
    // After unregistering, the prog id no longer resolves, so creation fails at the name with
    // kCo_E_ClassString.
    EXPECT_EQ(result, zp::kCo_E_ClassString);
    // Unregistering what is not there succeeds and changes nothing.
    EXPECT_EQ(m_module.Unregister(), zp::kS_OK);
    EXPECT_EQ(RegistryText(), before);
}

TEST_F(RegistryTest, UnregisterLeavesAClassThatAnotherModuleNowServes) {
    ASSERT_EQ(m_module.Register(), zp::kS_OK);
    // The plain class is copied and registered again under another module; the fixture's
    // Unregister must then leave it, since it now names a different module, while still removing
    // the control.
    auto taken = *zp::FindClass(kPlainId);
    taken.module = "libnewer.so";
    ASSERT_EQ(zp::RegisterClass(taken), zp::kS_OK);
    ASSERT_EQ(m_module.Unregister(), zp::kS_OK);
    auto kept = zp::FindClass(kPlainId);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->module, "libnewer.so");
    EXPECT_EQ(zp::ClassIdFromProgId("ZembraTest.Plain"), kPlainId);
    EXPECT_FALSE(zp::FindClass(kControlId));
}

TEST_F(RegistryTest, ReRegisteringWithANewProgIdDropsTheOldName) {
    // A minimal entry: only id, module and prog id are set.
    zp::ClassRegistration entry;
    entry.classId = kOtherId;
    entry.module = "libother.so";
    entry.progId = "Other.Thing.1";
    ASSERT_EQ(zp::RegisterClass(entry), zp::kS_OK);
    entry.progId = "Other.Thing.2";
    ASSERT_EQ(zp::RegisterClass(entry), zp::kS_OK);
    EXPECT_FALSE(zp::ClassIdFromProgId("Other.Thing.1"));
    EXPECT_EQ(zp::ClassIdFromProgId("Other.Thing.2"), kOtherId);
    EXPECT_EQ(zp::ClassIdFromProgId("Other.Thing"), kOtherId);
    // Registering the same class id again replaces its entry instead of adding a second one.
    EXPECT_EQ(zp::RegisteredClasses().size(), 1u);
}

TEST_F(RegistryTest, CreationFailuresSayWhatWentWrong) {
    ASSERT_EQ(m_module.Register(), zp::kS_OK);
    // Registers a bare entry so the cases below can reach a module that is missing or lacks the
    // object factory.
    auto add = [](zp::Guid id, const char* module) {
        zp::ClassRegistration entry;
        entry.classId = id;
        entry.module = module;
        return zp::RegisterClass(entry);
    };
    const zp::Guid missingModule = zp::Guid::FromString("{0BE00002-0000-4000-8000-000000000002}");
    const zp::Guid noFactory = zp::Guid::FromString("{0BE00003-0000-4000-8000-000000000003}");
    ASSERT_EQ(add(missingModule, "libnot-there.so"), zp::kS_OK);
    // The case table expects this module to load but to have no ZembraCreateObject export.
    ASSERT_EQ(add(noFactory, "libzplatform.so"), zp::kS_OK);

    const struct {
        std::string id;
        zp::HResult code;
        const char* mentions;
    } cases[] = {
        {"No.Such.Control.1", zp::kCo_E_ClassString, "No.Such.Control.1"},
        {"not a prog id", zp::kCo_E_ClassString, "not a prog id"},
        {"", zp::kCo_E_ClassString, "programmatic id"},
        {"{0BE00009-0000-4000-8000-000000000009}", zp::kRegDb_E_ClassNotReg, "not registered"},
        {missingModule.ToString(), zp::kCo_E_DllNotFound, "libnot-there.so"},
        {noFactory.ToString(), zp::kCo_E_ErrorInDll, "ZembraCreateObject"},
        {"ZembraTest.RegTestPage.1", zp::kClass_E_ClassNotAvailable, "0x80040111"},
    };
    // Each failure returns nothing, sets the listed code and puts the offending input or a hint
    // into the message.
    for (const auto& c : cases) {
        zp::HResult result = zp::kS_OK;
        std::string error;
        EXPECT_FALSE(zp::CreateObject(c.id, &result, &error)) << c.id;
        EXPECT_EQ(result, c.code) << c.id;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.id << ": " << error;
    }
}

TEST_F(RegistryTest, EntriesRefusedOnWriteLeaveTheFileAlone) {
    // A fresh entry that registers fine, as the last check confirms; each case spoils one field of
    // it.
    auto valid = [] {
        zp::ClassRegistration entry;
        entry.classId = kOtherId;
        entry.module = "libother.so";
        entry.progId = "Other.Thing.1";
        entry.name = "Other";
        return entry;
    };
    const struct {
        const char* what;
        void (*spoil)(zp::ClassRegistration&);
    } cases[] = {
        {"null id", [](zp::ClassRegistration& e) { e.classId = zp::Guid{}; }},
        {"empty module", [](zp::ClassRegistration& e) { e.module = ""; }},
        {"relative path", [](zp::ClassRegistration& e) { e.module = "sub/libother.so"; }},
        {"dot dot path", [](zp::ClassRegistration& e) { e.module = "/opt/zembra/../evil/libx.so"; }},
        {"dot dot name", [](zp::ClassRegistration& e) { e.module = ".."; }},
        {"prog id with blank", [](zp::ClassRegistration& e) { e.progId = "Other Thing.1"; }},
        {"prog id with bracket", [](zp::ClassRegistration& e) { e.progId = "Other]Thing.1"; }},
        {"prog id starting with digit", [](zp::ClassRegistration& e) { e.progId = "1Other.Thing"; }},
        {"prog id too long", [](zp::ClassRegistration& e) { e.progId = std::string(40, 'A'); }},
        {"name with line break",
         [](zp::ClassRegistration& e) { e.name = "x\n[CLSID {00000000-0000-0000-0000-000000000001}]"; }},
        {"bad library version",
         [](zp::ClassRegistration& e) {
             e.typeLibrary = kTypeLibId;
             e.typeLibraryVersion = "one";
         }},
    };
    // Each spoilt entry returns kE_InvalidArg with a message, and the registry file is never
    // created, so refusal happens before anything is written.
    for (const auto& c : cases) {
        zp::ClassRegistration entry = valid();
        c.spoil(entry);
        std::string error;
        EXPECT_EQ(zp::RegisterClass(entry, &error), zp::kE_InvalidArg) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_FALSE(std::filesystem::exists(zp::RegistryFilePath())) << c.what;
    }
    EXPECT_EQ(zp::RegisterClass(valid()), zp::kS_OK); // the unspoilt entry is fine
    // A prog id of 40 characters is refused above, while 39 is accepted.
    EXPECT_TRUE(zp::IsValidProgId(std::string(39, 'A')));
}

TEST_F(RegistryTest, SelfRegistrationResultCodes) {
    // One type library and one class, both naming the same module.
    zp::ModuleEntries entries;
    zp::TypeLibraryRegistration lib;
    lib.libraryId = kTypeLibId;
    lib.module = "libother.so";
    zp::ClassRegistration cls;
    cls.classId = kOtherId;
    cls.module = "libother.so";
    entries.typeLibraries.push_back(lib);
    entries.classes.push_back(cls);

    // A bad library version yields kSelfReg_E_TypeLib, and a bad prog id on the class yields
    // kSelfReg_E_Class.
    auto badLib = entries;
    badLib.typeLibraries[0].version = "x";
    EXPECT_EQ(zp::RegisterModuleEntries(badLib), zp::kSelfReg_E_TypeLib);
    auto badClass = entries;
    badClass.classes[0].progId = "bad id";
    EXPECT_EQ(zp::RegisterModuleEntries(badClass), zp::kSelfReg_E_Class);
    EXPECT_FALSE(std::filesystem::exists(zp::RegistryFilePath())); // all or nothing

    // A registry that cannot be written: its folder would have to be a file.
    ASSERT_TRUE(ts::WriteFile(m_home.root() / "blocker", "x"));
    // The path passes through a regular file, so its folder cannot be created and any write fails.
    setenv("ZEMBRA_REGISTRY", (m_home.root() / "blocker" / "registry.ini").c_str(), 1);
    std::string error;
    // Even valid entries then fail with kSelfReg_E_TypeLib and a message, and so do the fixture's
    // own exports, unregistering included.
    EXPECT_EQ(zp::RegisterModuleEntries(entries, &error), zp::kSelfReg_E_TypeLib);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(m_module.Register(), zp::kSelfReg_E_TypeLib);
    EXPECT_EQ(m_module.Unregister(), zp::kSelfReg_E_TypeLib);
}

// Look-ups of an unchanged registry file may be answered from the last
// read; every change of the file is still seen: one made in place by another
// writer that keeps the size and the modification time, a replacement by
// another process, and this process's own registration.
TEST_F(RegistryTest, LookUpsSeeEveryChangeOfTheFile) {
    RegisterForeignClass();
    // The first look-up reads the file; the two after the pause may be answered from the kept
    // read.
    EXPECT_EQ(zp::ClassIdFromProgId("Other.Thing.3"), kOtherId);
    ::usleep(120'000); // past the time a read needs before it is kept
    EXPECT_EQ(zp::ClassIdFromProgId("Other.Thing.3"), kOtherId);
    EXPECT_EQ(zp::ClassIdFromProgId("Other.Thing.3"), kOtherId);

    const std::filesystem::path file = zp::RegistryFilePath();
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // "Other.Thing.3" and "Other.Thinx.3" both have 13 characters, so the file keeps its size, and
    // utimensat below puts back the old modification time; neither gives a sign of the change, yet
    // the look-ups must see it.
    std::string text = RegistryText();
    // Searching again from the replaced position moves on, because the replacement no longer
    // matches.
    for (std::size_t at = text.find("Other.Thing.3"); at != std::string::npos; at = text.find("Other.Thing.3", at)) {
        text.replace(at, 13, "Other.Thinx.3");
    }
    ASSERT_TRUE(ts::WriteFile(file, text)); // in place, same size
    const timespec times[2] = {before.st_mtim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_FALSE(zp::ClassIdFromProgId("Other.Thing.3"));
    EXPECT_EQ(zp::ClassIdFromProgId("Other.Thinx.3"), kOtherId);

    ::usleep(120'000);
    EXPECT_EQ(zp::ClassIdFromProgId("Other.Thinx.3"), kOtherId);
    // The child unregisters the class, so another process rewrites the file; the parent's next
    // look-up must see the class gone.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(zp::UnregisterClass(kOtherId) == zp::kS_OK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The test continues only if the child exited normally and its UnregisterClass returned kS_OK.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(zp::ClassIdFromProgId("Other.Thinx.3"));

    ::usleep(120'000);
    // After another pause the class is still absent; then this process's own registration must be
    // visible at once.
    EXPECT_FALSE(zp::FindClass(kOtherId));
    RegisterForeignClass();
    EXPECT_EQ(zp::ClassIdFromProgId("Other.Thing.3"), kOtherId);
    EXPECT_TRUE(zp::FindClass(kOtherId));
}

TEST_F(RegistryTest, VersionIndependentIds) {
    const struct {
        const char* progId;
        const char* expected;
    } cases[] = {
        {"ZMBHSCOPE.ZMBHScopeCtrl.1", "ZMBHSCOPE.ZMBHScopeCtrl"},
        {"Marvex.Parser.1", "Marvex.Parser"},
        {"A.B.C.12", "A.B.C"},
        {"Kavonet.KavonetSR", ""},
        {"Marvex.Parser.PersistGrammar", ""},
        {"CKvlddAIPropPage0.CKvlddAIPropPage", ""},
        {"Single", ""},
        {"A.1", ""},
        {"A.B.", ""},
    };
    // The last dot-separated part is dropped only if it is all digits and at least two parts stay:
    // "A.B.C.12" becomes "A.B.C", "A.1" and "A.B." give an empty result, and a last part that is
    // not a number gives an empty result too.
    for (const auto& c : cases) {
        EXPECT_EQ(zp::VersionIndependentProgId(c.progId), c.expected) << c.progId;
    }
}

// A module recorded by absolute path is loaded only while nobody else could
// have written that path into the registry.
TEST_F(RegistryTest, AbsoluteModulePathTrustedOnlyInAPrivateRegistryFile) {
    zp::ClassRegistration entry;
    entry.classId = kControlId;
    // The module is recorded by its canonical absolute path instead of by file name.
    entry.module = std::filesystem::canonical(ts::LibDir() / kFixture).string();
    entry.progId = "ZembraTest.ByPath.1";
    ASSERT_EQ(zp::RegisterClass(entry), zp::kS_OK);
    // With mode 0644 only the owner can write the file, and creation through the path succeeds.
    ASSERT_EQ(chmod(zp::RegistryFilePath().c_str(), 0644), 0);
    std::string error;
    EXPECT_TRUE(zp::CreateDispatchObject("ZembraTest.ByPath.1", nullptr, &error)) << error;

    // With mode 0666 anyone may write the file, so the same entry is refused with kCo_E_ErrorInDll
    // and a message saying so.
    ASSERT_EQ(chmod(zp::RegistryFilePath().c_str(), 0666), 0);
    zp::HResult result = 0;
    EXPECT_FALSE(zp::CreateObject("ZembraTest.ByPath.1", &result, &error));
    EXPECT_EQ(result, zp::kCo_E_ErrorInDll);
    EXPECT_NE(error.find("written by others"), std::string::npos) << error;

    // A hand-written relative path is refused before anything is loaded.
    ASSERT_EQ(chmod(zp::RegistryFilePath().c_str(), 0644), 0);
    std::string text = RegistryText();
    const std::string from = "Module=" + entry.module;
    ASSERT_NE(text.find(from), std::string::npos);
    // The file text is edited directly, which bypasses the checks RegisterClass makes, to plant a
    // relative module path.
    text.replace(text.find(from), from.size(), "Module=../lib/" + std::string(kFixture));
    ASSERT_TRUE(ts::WriteFile(zp::RegistryFilePath(), text));
    EXPECT_FALSE(zp::CreateObject("ZembraTest.ByPath.1", &result, &error));
    EXPECT_EQ(result, zp::kCo_E_ErrorInDll);
}

TEST_F(RegistryTest, ConcurrentRegistrationsAllLand) {
    constexpr int kThreads = 4;
    constexpr int kEach = 10;
    std::vector<std::thread> threads;
    // Four threads each register ten classes with distinct ids: thread 3's tenth entry gets data1
    // = 0x1000 + 309 and prog id Concurrent.T3_9.1.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                zp::ClassRegistration entry;
                entry.classId = kOtherId;
                entry.classId.data1 = static_cast<std::uint32_t>(0x1000 + t * 100 + i);
                entry.module = "libother.so";
                entry.progId = "Concurrent.T" + std::to_string(t) + "_" + std::to_string(i) + ".1";
                EXPECT_EQ(zp::RegisterClass(entry), zp::kS_OK);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // All 40 entries must be present, so no concurrent write may drop another's.
    EXPECT_EQ(zp::RegisteredClasses().size(), static_cast<std::size_t>(kThreads * kEach));
    // The version-independent name of the last thread's last entry resolves.
    EXPECT_TRUE(zp::ClassIdFromProgId("Concurrent.T3_9"));
}

struct ProcessResult {
    int exitCode = -1;
    std::string output;
};

// Runs the command through the shell with stderr merged into stdout and collects all output in
// 256-byte pieces; exitCode stays -1 if popen fails or the process did not exit normally.
ProcessResult RunCommand(const std::string& command) {
    ProcessResult result;
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) result.output += buffer;
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST_F(RegistryTest, RegsvrToolRegistersAndUnregistersAModule) {
    // Paths are single-quoted for the shell.
    const std::string tool = "'" + (ts::BinDir() / "zembra-regsvr").string() + "'";
    const std::string module = "'" + (ts::LibDir() / kFixture).string() + "'";
    ASSERT_TRUE(std::filesystem::exists(ts::BinDir() / "zembra-regsvr"));

    ProcessResult reg = RunCommand(tool + " " + module);
    EXPECT_EQ(reg.exitCode, 0) << reg.output;
    EXPECT_NE(reg.output.find("0x00000000"), std::string::npos) << reg.output;
    auto control = zp::FindClass(kControlId);
    ASSERT_TRUE(control);
    // The module lies where modules load from, so it is recorded by file name alone.
    EXPECT_EQ(control->module, kFixture);
    EXPECT_TRUE(zp::CreateDispatchObject("ZembraTest.RegTestCtl.1"));
    const std::string once = RegistryText();
    // A second run leaves the file byte for byte as it was.
    EXPECT_EQ(RunCommand(tool + " " + module).exitCode, 0);
    EXPECT_EQ(RegistryText(), once);

    // -u unregisters, removing the class and its type library.
    ProcessResult unreg = RunCommand(tool + " -u " + module);
    EXPECT_EQ(unreg.exitCode, 0) << unreg.output;
    EXPECT_FALSE(zp::FindClass(kControlId));
    EXPECT_FALSE(zp::FindTypeLibrary(kTypeLibId));

    const struct {
        std::string args;
        int exitCode;
        const char* mentions;
    } failures[] = {
        {"", 2, "usage"},
        {"-u", 2, "usage"},
        {module + " extra", 2, "usage"},
        {"'" + (m_home.root() / "libnothing.so").string() + "'", 3, "cannot load"},
        {"'" + (ts::LibDir() / "libzplatform.so").string() + "'", 4, "DllRegisterServer"},
    };
    // Usage errors exit with 2, a library that cannot be loaded with 3, and a library without the
    // registration export with 4.
    for (const auto& f : failures) {
        ProcessResult r = RunCommand(tool + " " + f.args);
        EXPECT_EQ(r.exitCode, f.exitCode) << f.args << ": " << r.output;
        EXPECT_NE(r.output.find(f.mentions), std::string::npos) << f.args << ": " << r.output;
    }

    // A registration that fails is reported with its code and a failing exit.
    ASSERT_TRUE(ts::WriteFile(m_home.root() / "blocker", "x"));
    // The variable is set for the tool alone; its folder would be a file, so the registration
    // fails and the tool exits with 1.
    const std::string blocked = "ZEMBRA_REGISTRY='" + (m_home.root() / "blocker" / "r.ini").string() + "' ";
    ProcessResult failed = RunCommand(blocked + tool + " " + module);
    EXPECT_EQ(failed.exitCode, 1) << failed.output;
    EXPECT_NE(failed.output.find("0x80040200"), std::string::npos) << failed.output;
}

// The tool changes the registry the user keeps, not its kind: a registry
// that is a symbolic link stays one (the file it names takes the change),
// and a registry file keeps its permissions.
TEST_F(RegistryTest, RegsvrWritesThroughALinkAndKeepsTheMode) {
    const std::string tool = "'" + (ts::BinDir() / "zembra-regsvr").string() + "'";
    const std::string module = "'" + (ts::LibDir() / kFixture).string() + "'";
    // The real file lives in its own folder, while the link sits in the temporary root.
    const std::filesystem::path real = m_home.root() / "kept" / "registry.ini";
    const std::filesystem::path link = m_home.root() / "registry-link.ini";
    const struct {
        const char* label;
        bool linked;
        std::filesystem::perms mode;
    } cases[] = {
        {"read-only file", false, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                      std::filesystem::perms::others_read},
        {"link to a private file", true, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write},
    };
    for (const auto& c : cases) {
        // Labels each failure with its case.
        SCOPED_TRACE(c.label);
        // Every case starts afresh: the folder and any old link are removed and made again.
        std::filesystem::remove_all(real.parent_path());
        std::filesystem::remove(link);
        std::filesystem::create_directories(real.parent_path());
        ASSERT_TRUE(ts::WriteFile(real, "[Kept]\nKey=1\n"));
        // Even with a read-only file the tool must succeed and leave the mode unchanged.
        std::filesystem::permissions(real, c.mode);
        if (c.linked) std::filesystem::create_symlink(real, link);
        const std::filesystem::path named = c.linked ? link : real;
        ProcessResult reg = RunCommand("ZEMBRA_REGISTRY='" + named.string() + "' " + tool + " " + module);
        EXPECT_EQ(reg.exitCode, 0) << reg.output;
        // The link must still be a link and the target still a regular file holding both the old
        // section and the new entry.
        EXPECT_EQ(std::filesystem::is_symlink(link), c.linked);
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(real)));
        const std::string text = ts::ReadFile(real);
        EXPECT_NE(text.find("[Kept]\nKey=1\n"), std::string::npos) << text;
        EXPECT_NE(text.find("ZembraTest.RegTestCtl.1"), std::string::npos) << text;
        // Masking with perms::all compares only permission bits.
        EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all, c.mode);
    }
}

// Whether process `pid` waits for the lock held on the file `inode`, as the
// system's table of locks shows it ("1: -> FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> ...").
bool WaitsForLock(pid_t pid, ino_t inode) {
    // Only lines with "->" describe a process waiting for a lock; lines with fewer than seven
    // fields are skipped.
    std::istringstream table(ts::ReadFile("/proc/locks"));
    for (std::string line; std::getline(table, line);) {
        std::istringstream words(line);
        std::string number, arrow, kind, advisory, mode, waiter, file;
        if (!(words >> number >> arrow >> kind >> advisory >> mode >> waiter >> file) || arrow != "->") continue;
        // The sixth field is the waiting pid, and the inode follows the last colon of the seventh.
        if (waiter == std::to_string(pid) && file.substr(file.rfind(':') + 1) == std::to_string(inode)) return true;
    }
    return false;
}

// Two writers of one registry, one naming it through a symbolic link and one
// by the file's own name, take the same lock, that of the file written: while
// a writer holds the lock of the link's target, the tool started through the
// link waits for it, and once it is free registers into the target, the
// link staying.
TEST_F(RegistryTest, RegsvrThroughALinkWaitsForTheLockOfTheFileItWrites) {
    const std::string tool = (ts::BinDir() / "zembra-regsvr").string();
    const std::string module = (ts::LibDir() / kFixture).string();
    const std::filesystem::path real = m_home.root() / "kept" / "registry.ini";
    const std::filesystem::path link = m_home.root() / "registry-link.ini";
    std::filesystem::create_directories(real.parent_path());
    ASSERT_TRUE(ts::WriteFile(real, "[Kept]\nKey=1\n"));
    std::filesystem::create_symlink(real, link);

    // The lock a writer naming the file itself takes.
    const int held = ::open((real.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The lock is taken on a file named after the target plus ".lock".
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    struct stat lock {};
    // The lock file's inode is what the child must be seen waiting on.
    ASSERT_EQ(::fstat(held, &lock), 0);
    // The child points the registry at the link, drops stdout and runs the tool, exiting with 127
    // if execl fails.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("ZEMBRA_REGISTRY", link.c_str(), 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execl(tool.c_str(), tool.c_str(), module.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Until the tool either ends (it did not wait) or waits for the lock.
    int status = 0;
    pid_t ended = 0;
    bool waits = false;
    // Polls every 10 ms, up to 3000 times (30 s), until the child ends or shows up waiting.
    for (int i = 0; i < 3000 && ended == 0 && !waits; ++i) {
        ::usleep(10'000);
        ended = ::waitpid(child, &status, WNOHANG);
        // A child that has already ended cannot be waiting, so the lock table is read only while
        // it runs.
        waits = ended == 0 && WaitsForLock(child, lock.st_ino);
    }
    EXPECT_TRUE(waits) << (ended != 0 ? "the tool wrote while the file's lock was held" : "the tool never waited");
    // While the lock was held the target must be unchanged.
    EXPECT_EQ(ts::ReadFile(real), "[Kept]\nKey=1\n");
    ::flock(held, LOCK_UN);
    ::close(held);
    // If the child had not ended, it can now take the lock, so the test waits for it to finish.
    if (ended == 0) {
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    const std::string text = ts::ReadFile(real);
    EXPECT_NE(text.find("[Kept]\nKey=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ZembraTest.RegTestCtl.1"), std::string::npos) << text;
}

} // namespace

namespace {

// Under a Turkish locale the C library leaves 'I' unfolded; programmatic ids,
// section names and keys of the registry file still match in any case.
TEST_F(RegistryTest, ProgIdsWithAnIMatchInEveryCaseUnderATurkishLocale) {
    // The name is copied because the string setlocale returns may be overwritten by its next call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // Skips the test when the locale is not available.
    if (std::setlocale(LC_ALL, "tr_TR.UTF-8") == nullptr) GTEST_SKIP() << "the tr_TR.UTF-8 locale is not installed";
    zp::ClassRegistration entry;
    entry.classId = kOtherId;
    entry.module = "libother.so";
    entry.progId = "Init.Indicator.1";
    // Results are stored and checked only after the locale is restored, so every registry call
    // runs under the Turkish locale and no check comes between them and the restore.
    const zp::HResult registered = zp::RegisterClass(entry);
    const auto upper = zp::ClassIdFromProgId("INIT.INDICATOR.1");
    const auto lower = zp::ClassIdFromProgId("init.indicator");
    // A second registration under the other case replaces the entry, never adds one.
    entry.progId = "INIT.INDICATOR.1";
    const zp::HResult again = zp::RegisterClass(entry);
    // One class means the uppercase registration replaced the lowercase one.
    const std::size_t count = zp::RegisteredClasses().size();
    std::setlocale(LC_ALL, previous.c_str());

    EXPECT_EQ(registered, zp::kS_OK);
    EXPECT_EQ(upper, kOtherId);
    EXPECT_EQ(lower, kOtherId);
    EXPECT_EQ(again, zp::kS_OK);
    EXPECT_EQ(count, 1u);
    // Mixed case still resolves after the locale is restored.
    EXPECT_EQ(zp::ClassIdFromProgId("iNiT.iNdIcAtOr.1"), kOtherId);
}

} // namespace
