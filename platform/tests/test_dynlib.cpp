// Tests of the module loader: where it looks, where it never looks, and its failures.
#include "zembra/platform/dynlib.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "zembra/testsupport/temp_home.h"

namespace fs = std::filesystem;
namespace zp = zembra::platform;

namespace {

// Sets or clears an environment variable for one test and puts it back.
class ScopedEnv {
public:
    // The old value is read before anything is changed, so the destructor can bring back either
    // that text or the variable's absence; a null value unsets the variable rather than setting it
    // to empty.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // If the variable existed before, its old text is set back; otherwise it is removed, even when
    // the test had set it.
    ~ScopedEnv() {
        if (m_old) {
            setenv(m_name.c_str(), m_old->c_str(), 1);
        } else {
            unsetenv(m_name.c_str());
        }
    }

private:
    std::string m_name;
    // Empty when the variable was unset at construction, which keeps "unset" apart from "set to an
    // empty string".
    std::optional<std::string> m_old;
};

// Changes the process's current directory for one scope; the old directory is saved before the
// change so the destructor can return to it.
class ScopedCwd {
public:
    explicit ScopedCwd(const fs::path& dir) : m_old(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCwd() { fs::current_path(m_old); }

private:
    fs::path m_old;
};

// A bare file name is looked up in ProgramLibraryDirectory, and path() reports the full path that
// was found; Function gives a typed function pointer, while Symbol gives a data address that the
// caller casts.
TEST(DynamicLibrary, LoadsByFileNameAndBindsSymbols) {
    std::string error;
    auto lib = zp::DynamicLibrary::Load("libdyntest.so", &error);
    ASSERT_NE(lib, nullptr) << error;
    EXPECT_EQ(lib->path(), zp::ProgramLibraryDirectory() / "libdyntest.so");
    auto add = lib->Function<int (*)(int, int)>("DynTestAdd");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(40, 2), 42);
    auto* value = static_cast<const int*>(lib->Symbol("DynTestValue"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 1234);
}

TEST(DynamicLibrary, ProgramDirectoryIsTheHostLayersFolderUnlessOverridden) {
    {
        // With the override unset, the default directory must match the test support's LibDir, and
        // FindModule resolves a real module there.
        ScopedEnv unset("ZEMBRA_LIB_DIR", nullptr);
        EXPECT_EQ(fs::weakly_canonical(zp::ProgramLibraryDirectory()),
                  fs::weakly_canonical(zembra::testsupport::LibDir()));
        ASSERT_TRUE(zp::FindModule("libzplatform.so").has_value());
        EXPECT_TRUE(
            fs::equivalent(*zp::FindModule("libzplatform.so"), zembra::testsupport::LibDir() / "libzplatform.so"));
    }
    {
        // A relative override would mean the current directory: ignored.
        ScopedEnv relative("ZEMBRA_LIB_DIR", "lib");
        // The relative override is ignored: the result stays absolute and stays LibDir.
        EXPECT_TRUE(zp::ProgramLibraryDirectory().is_absolute());
        EXPECT_EQ(fs::weakly_canonical(zp::ProgramLibraryDirectory()),
                  fs::weakly_canonical(zembra::testsupport::LibDir()));
    }
    // The module is copied under a new name, so only the override folder holds libdynother.so;
    // loading it by bare name shows that the override folder is the one searched.
    zembra::testsupport::TempHome home;
    const fs::path other = home.root() / "modules";
    fs::create_directories(other);
    fs::copy_file(zembra::testsupport::LibDir() / "libdyntest.so", other / "libdynother.so");
    ScopedEnv override("ZEMBRA_LIB_DIR", other.c_str());
    EXPECT_EQ(zp::ProgramLibraryDirectory(), other);
    std::string error;
    auto lib = zp::DynamicLibrary::Load("libdynother.so", &error);
    ASSERT_NE(lib, nullptr) << error;
    EXPECT_EQ(lib->path(), other / "libdynother.so");
    ASSERT_NE(lib->Function<int (*)(int, int)>("DynTestAdd"), nullptr);
    EXPECT_EQ(lib->Function<int (*)(int, int)>("DynTestAdd")(2, 3), 5);
}

// With the module only in the current directory, a bare name still fails with "not found" and
// names the module, while an explicit "./" path is refused outright rather than searched.
TEST(DynamicLibrary, ModuleOnlyInTheCurrentDirectoryIsNotLoaded) {
    zembra::testsupport::TempHome home;
    const fs::path cwd = home.root() / "cwd";
    fs::create_directories(cwd);
    fs::copy_file(zembra::testsupport::LibDir() / "libdyntest.so", cwd / "libcwdonly.so");
    ScopedCwd inside(cwd);
    EXPECT_FALSE(zp::FindModule("libcwdonly.so").has_value());
    std::string error;
    EXPECT_EQ(zp::DynamicLibrary::Load("libcwdonly.so", &error), nullptr);
    EXPECT_NE(error.find("not found"), std::string::npos) << error;
    EXPECT_NE(error.find("libcwdonly.so"), std::string::npos) << error;
    EXPECT_EQ(zp::DynamicLibrary::Load("./libcwdonly.so", &error), nullptr);
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
}

TEST(DynamicLibrary, NamesWithAFolderOrNoNameAreRefused) {
    const std::string inLib = (zembra::testsupport::LibDir() / "libdyntest.so").string();
    // Empty and dot names, an absolute path, relative paths with a folder, a trailing slash, and a
    // 15-byte string that is "libdyntest.so", a NUL and 'x'; read as a C string that last one
    // would be a valid name, so it must be refused on its full length.
    const std::string names[] = {"",
                                 ".",
                                 "..",
                                 inLib,
                                 "../lib/libdyntest.so",
                                 "lib/libdyntest.so",
                                 "libdyntest.so/",
                                 std::string("libdyntest.so\0x", 15)};
    for (const auto& name : names) {
        EXPECT_FALSE(zp::FindModule(name).has_value()) << "'" << name << "'";
        std::string error;
        EXPECT_EQ(zp::DynamicLibrary::Load(name, &error), nullptr) << "'" << name << "'";
        // Every name must be refused, not merely "not found", so these are rejected before any
        // search.
        EXPECT_NE(error.find("refused"), std::string::npos) << "'" << name << "': " << error;
    }
}

TEST(DynamicLibrary, MissingModuleSymbolOrBrokenFileFailsClearly) {
    std::string error;
    EXPECT_EQ(zp::DynamicLibrary::Load("libnosuchmodule.so", &error), nullptr);
    EXPECT_NE(error.find("libnosuchmodule.so"), std::string::npos) << error;
    EXPECT_NE(error.find("not found"), std::string::npos) << error;
    // Besides the name, the error text includes the directory that was searched.
    EXPECT_NE(error.find(zp::ProgramLibraryDirectory().string()), std::string::npos) << error;
    // The error pointer is optional: without it a failed Load still returns null.
    EXPECT_EQ(zp::DynamicLibrary::Load("libnosuchmodule.so"), nullptr) << "no error text asked for";

    auto lib = zp::DynamicLibrary::Load("libdyntest.so", &error);
    ASSERT_NE(lib, nullptr) << error;
    // Three names that do not resolve, one of them differing from DynTestAdd only in case; each
    // error names both the symbol and the module file.
    for (const char* symbol : {"NoSuchEntryPoint", "DynTestHidden", "dyntestadd"}) {
        error.clear();
        EXPECT_EQ(lib->Symbol(symbol, &error), nullptr) << symbol;
        EXPECT_NE(error.find(symbol), std::string::npos) << error;
        EXPECT_NE(error.find("libdyntest.so"), std::string::npos) << error;
    }
    EXPECT_EQ(lib->Function<int (*)()>("NoSuchEntryPoint"), nullptr);

    // A file of the right name that is no module: the loader's own reason.
    zembra::testsupport::TempHome home;
    const fs::path dir = home.root() / "modules";
    fs::create_directories(dir);
    // A file with the right name that is not a shared object gives "could not be loaded" and its
    // full path, a failure distinct from "not found".
    ASSERT_TRUE(zembra::testsupport::WriteFile(dir / "libbroken.so", "this is not a shared object\n"));
    ScopedEnv override("ZEMBRA_LIB_DIR", dir.c_str());
    error.clear();
    EXPECT_EQ(zp::DynamicLibrary::Load("libbroken.so", &error), nullptr);
    EXPECT_NE(error.find("could not be loaded"), std::string::npos) << error;
    EXPECT_NE(error.find((dir / "libbroken.so").string()), std::string::npos) << error;
}

// LoadPath loads the file at an absolute path as given, and path() reports that exact path.
TEST(DynamicLibrary, AbsolutePathLoadsFromExactlyThere) {
    zembra::testsupport::TempHome home;
    const fs::path dir = home.root() / "elsewhere";
    fs::create_directories(dir);
    fs::copy_file(zembra::testsupport::LibDir() / "libdyntest.so", dir / "libdynpath.so");
    std::string error;
    auto lib = zp::DynamicLibrary::LoadPath(dir / "libdynpath.so", &error);
    ASSERT_NE(lib, nullptr) << error;
    EXPECT_EQ(lib->path(), dir / "libdynpath.so");
    ASSERT_NE(lib->Function<int (*)(int, int)>("DynTestAdd"), nullptr);
    EXPECT_EQ(lib->Function<int (*)(int, int)>("DynTestAdd")(20, 22), 42);
    // By bare name the same file is not found: its folder is not searched.
    EXPECT_EQ(zp::DynamicLibrary::Load("libdynpath.so"), nullptr);

    // With the current directory set to the folder holding the real file, the relative paths would
    // resolve to it, so their refusal shows that relative paths are rejected whatever they point
    // at; absolute paths with "." or ".." parts, or a trailing slash, are refused too, while a
    // missing file or a directory gives "not found".
    ScopedCwd inside(dir);
    const struct {
        std::string path;
        const char* mentions;
    } refused[] = {
        {"libdynpath.so", "refused"},
        {"./libdynpath.so", "refused"},
        {"elsewhere/libdynpath.so", "refused"},
        {(dir / ".." / "elsewhere" / "libdynpath.so").string(), "refused"},
        {(dir / "." / "libdynpath.so").string(), "refused"},
        {dir.string() + "/", "refused"},
        {"", "refused"},
        {(dir / "libmissing.so").string(), "not found"},
        {dir.string(), "not found"},
    };
    for (const auto& r : refused) {
        error.clear();
        EXPECT_EQ(zp::DynamicLibrary::LoadPath(r.path, &error), nullptr) << "'" << r.path << "'";
        EXPECT_NE(error.find(r.mentions), std::string::npos) << "'" << r.path << "': " << error;
    }
}

} // namespace
