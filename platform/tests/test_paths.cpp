// Tests of the per-user folders and of folder creation.
#include "zembra/platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "zembra/testsupport/temp_home.h"

namespace fs = std::filesystem;
namespace zp = zembra::platform;

namespace {

// Gives the permission bits of a path, setuid, setgid and sticky included; when stat fails it
// gives 0xFFFFFFFF, which no value masked by 07777 can equal, so a missing folder never passes a
// mode check.
unsigned ModeOf(const fs::path& p) {
    struct stat info {};
    if (stat(p.c_str(), &info) != 0) {
        return 0xFFFFFFFFu;
    }
    return info.st_mode & 07777;
}

TEST(Paths, FoldersFollowTheEnvironmentWithTheirFallbacks) {
    zembra::testsupport::TempHome home;
    const fs::path h = home.root();
    // Where XDG_RUNTIME_DIR is unset or not absolute the table expects /tmp/zembra- plus the
    // numeric user id, for uid 1000 /tmp/zembra-1000.
    const fs::path runtimeFallback = fs::path("/tmp") / ("zembra-" + std::to_string(getuid()));
    struct Case {
        const char* variable;
        const char* value; // null: unset
        std::function<fs::path()> get;
        fs::path expected;
    };
    // An absolute value gets zembra appended; the fallback rows expect a path built from HOME or
    // the user id instead.
    const Case cases[] = {
        {"XDG_CONFIG_HOME", "/srv/cfg", zp::UserConfigDirectory, "/srv/cfg/zembra"},
        {"XDG_CONFIG_HOME", nullptr, zp::UserConfigDirectory, h / ".config" / "zembra"},
        {"XDG_CONFIG_HOME", "", zp::UserConfigDirectory, h / ".config" / "zembra"},
        {"XDG_CONFIG_HOME", "rel/cfg", zp::UserConfigDirectory, h / ".config" / "zembra"},
        {"XDG_DATA_HOME", "/srv/data", zp::UserDataDirectory, "/srv/data/zembra"},
        {"XDG_DATA_HOME", nullptr, zp::UserDataDirectory, h / ".local" / "share" / "zembra"},
        {"XDG_DATA_HOME", "", zp::UserDataDirectory, h / ".local" / "share" / "zembra"},
        {"XDG_RUNTIME_DIR", "/run/user/4242", zp::UserRuntimeDirectory, "/run/user/4242/zembra"},
        {"XDG_RUNTIME_DIR", nullptr, zp::UserRuntimeDirectory, runtimeFallback},
        {"XDG_RUNTIME_DIR", "run", zp::UserRuntimeDirectory, runtimeFallback},
    };
    // HOME is set once, before the loop, because every HOME-based fallback row expects a path
    // under h.
    setenv("HOME", h.c_str(), 1);
    // The rows share one environment in order, and each sets or unsets only its own variable.
    for (const auto& c : cases) {
        if (c.value) {
            setenv(c.variable, c.value, 1);
        } else {
            unsetenv(c.variable);
        }
        EXPECT_EQ(c.get(), c.expected) << c.variable << "=" << (c.value ? c.value : "(unset)");
    }
    // TempHome's own settings are what the tests get by default.
    zembra::testsupport::TempHome fresh;
    // These expect fresh's accessors after the loop left the variables changed, so they pass only
    // when constructing a TempHome sets them again.
    EXPECT_EQ(zp::UserConfigDirectory(), fresh.zembraConfig());
    EXPECT_EQ(zp::UserDataDirectory(), fresh.data() / "zembra");
    EXPECT_EQ(zp::UserRuntimeDirectory(), fresh.runtime() / "zembra");
}

TEST(Paths, EnsureDirectoryMakesParentsWithTheGivenMode) {
    zembra::testsupport::TempHome home;
    // Under 077 a plain mkdir asked for 0751 would give 0700; the mask is put back right after the
    // one call so later code sees the old one.
    const mode_t oldMask = umask(077); // the mode asked for wins over the umask
    const fs::path deep = home.root() / "a" / "b" / "c";
    EXPECT_TRUE(zp::EnsureDirectory(deep, 0751));
    umask(oldMask);
    // The intermediate folders a and b must carry 0751 too, not only the last one.
    for (const auto& made : {home.root() / "a", home.root() / "a" / "b", deep}) {
        EXPECT_TRUE(fs::is_directory(made)) << made;
        EXPECT_EQ(ModeOf(made), 0751u) << made;
    }
    // An existing folder is fine and keeps its mode.
    chmod(deep.c_str(), 0700);
    EXPECT_TRUE(zp::EnsureDirectory(deep, 0755));
    // A trailing slash names the same folder and also succeeds without touching its mode.
    EXPECT_TRUE(zp::EnsureDirectory(deep.string() + "/", 0755));
    EXPECT_EQ(ModeOf(deep), 0700u);

    const fs::path runtime = home.runtime() / "zembra";
    EXPECT_TRUE(zp::EnsureDirectory(runtime, 0700));
    EXPECT_EQ(ModeOf(runtime), 0700u);
}

TEST(Paths, EnsureDirectoryFailsWhereAFileIsInTheWay) {
    zembra::testsupport::TempHome home;
    const fs::path file = home.root() / "plain";
    ASSERT_TRUE(zembra::testsupport::WriteFile(file, "x"));
    // A regular file at the path and a path below a file are both refused, and the second creates
    // nothing; an empty path is refused too.
    EXPECT_FALSE(zp::EnsureDirectory(file));
    EXPECT_FALSE(zp::EnsureDirectory(file / "below"));
    EXPECT_FALSE(fs::exists(file / "below"));
    EXPECT_FALSE(zp::EnsureDirectory(""));
}

} // namespace
