// The save at exit on a disk with no room left (a small tmpfs over the
// configuration folder, filled after the start): the user is told that the
// settings could not be saved and why, in a box when they closed the window
// and on the standard error when a signal closed it; the file keeps what it
// held, with no temporary file beside it. A file the start-up already called
// unusable (a read-only one among them) is not told about again.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "shell_fixture.h"
#include "zembra/testsupport/full_disk.h"
#include "zembra/testsupport/no_permission_override.h"
#include "zembra/window/scope_panel.h"

namespace shelltest {
namespace {

namespace fs = std::filesystem;

class ExitSave : public ShellFixture {
protected:
    fs::path Ini() const { return m_home.zembraConfig() / "Zembra2.ini"; }
    // The prompts shown from the `from`-th on.
    std::vector<std::string> PromptsFrom(std::size_t from) const {
        const std::vector<std::string> all = Prompts();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_home.zembraConfig())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ExitSave, AFullDiskIsToldWithTheReasonAndTheFileKeepsWhatItHeld) {
    ts::FullDisk disk(m_home.zembraConfig(), 256 * 1024);
    if (!disk.Problem().empty()) GTEST_SKIP() << disk.Problem();
    struct Case {
        const char* label;
        bool bySignal; // closed as SIGTERM closes it, else by the window's close
    };
    for (const Case c : {Case{"window closed", false}, Case{"signal", true}}) {
        SCOPED_TRACE(c.label);
        disk.Free();
        zs::Shell& shell = MakeShell();
        ASSERT_EQ(shell.Start(), 0);
        ASSERT_TRUE(shell.LoopPass());
        const std::string before = ts::ReadFile(Ini());
        ASSERT_NE(before.find("Ini_FileName=Zembra2.ini"), std::string::npos) << before;
        // Something to save that the file does not hold yet.
        shell.Panel().AutoSaveMenu->SetChecked(true);
        shell.inst.gScopeNumber = 1;
        ASSERT_TRUE(disk.Fill());
        const std::size_t shown = Prompts().size();
        testing::internal::CaptureStderr();
        if (c.bySignal)
            shell.RequestClose();
        else
            shell.Panel().Unload();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(shell.Panel().Loaded());

        const std::vector<std::string> told = PromptsFrom(shown);
        const std::string text = c.bySignal ? err : (told.empty() ? std::string() : told.front());
        EXPECT_EQ(told.size(), c.bySignal ? 0U : 1U);
        EXPECT_NE(text.find("could not be saved"), std::string::npos) << text;
        EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
        EXPECT_NE(text.find(Ini().string()), std::string::npos) << text;
        EXPECT_EQ(ts::ReadFile(Ini()), before);
        EXPECT_EQ(FolderNames(), (std::vector<std::string>{".filler", "Zembra2.ini"})) << "a temporary file was left";
        m_shell.reset();
    }
    // With room again the same close saves and tells nothing.
    disk.Free();
    zs::Shell& shell = MakeShell();
    ASSERT_EQ(shell.Start(), 0);
    const std::size_t shown = Prompts().size();
    shell.Panel().Unload();
    EXPECT_EQ(PromptsFrom(shown), std::vector<std::string>{});
    EXPECT_NE(ts::ReadFile(Ini()).find("[Default_Setup_of_Scope1]"), std::string::npos);
}

TEST_F(ExitSave, AFileTheStartCalledUnusableIsNotToldAgain) {
    ASSERT_TRUE(fs::create_directories(Ini()));
    zs::Shell& shell = MakeShell();
    ASSERT_EQ(shell.Start(), 0);
    const std::vector<std::string> atStart = Prompts();
    ASSERT_EQ(atStart.size(), 1U);
    EXPECT_NE(atStart.front().find("cannot keep changes"), std::string::npos) << atStart.front();
    shell.Panel().Unload();
    EXPECT_EQ(Prompts(), atStart);
    EXPECT_TRUE(fs::is_directory(Ini()));
}

// A settings file the user may not write (its own permission bits; its
// folder takes new files) is told once, in the start-up's box: it cannot be
// written and changes will not be kept. The close saves nothing into it and
// tells nothing more, whether the window or a signal closed it, and the file
// is as it was: its text, its inode, its mode.
TEST_F(ExitSave, AReadOnlySettingsFileIsToldAtTheStartAndKeptAtExit) {
    const ts::NoPermissionOverride ordinary;
    if (!ordinary.Problem().empty()) GTEST_SKIP() << ordinary.Problem();
    const std::string held = "[System_Setup]\nIni_FileName=Zembra2.ini\nSave_Setup_On_Exit=-1\nScope_Card=1\n";
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "signal" : "window closed");
        fs::remove_all(m_home.zembraConfig());
        ASSERT_TRUE(fs::create_directories(m_home.zembraConfig()));
        ASSERT_TRUE(ts::WriteFile(Ini(), held));
        fs::permissions(Ini(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        struct stat before {};
        ASSERT_EQ(::stat(Ini().c_str(), &before), 0);
        const std::size_t earlier = Prompts().size();
        zs::Shell& shell = MakeShell();
        ASSERT_EQ(shell.Start(), 0);
        ASSERT_TRUE(shell.LoopPass());
        const std::vector<std::string> atStart = PromptsFrom(earlier);
        ASSERT_EQ(atStart.size(), 1U);
        EXPECT_NE(atStart.front().find("The settings file Zembra2.ini cannot be written (Permission denied). Changed "
                                       "settings will not be kept."),
                  std::string::npos)
            << atStart.front();
        // Something to save that the file does not hold.
        ASSERT_TRUE(shell.Panel().AutoSaveMenu->Checked());
        shell.inst.gScopeNumber = 2;
        testing::internal::CaptureStderr();
        if (bySignal)
            shell.RequestClose();
        else
            shell.Panel().Unload();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(shell.Panel().Loaded());
        EXPECT_EQ(PromptsFrom(earlier), atStart);
        EXPECT_EQ(err.find("settings"), std::string::npos) << err;
        EXPECT_EQ(ts::ReadFile(Ini()), held);
        struct stat after {};
        ASSERT_EQ(::stat(Ini().c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & 07777, 0444U);
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"Zembra2.ini"}) << "a file was left beside it";
        m_shell.reset();
    }
}

} // namespace
} // namespace shelltest
