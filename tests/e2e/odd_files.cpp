// The real `zembra` program started from outside with something other than
// a plain file where it reads its settings or its registry: a FIFO, a
// folder, a link to a device, binary data. It must come up (its signal
// handler installed, the load run), close on SIGTERM within the deadline
// with status 0, and leave the odd thing as it was (a damaged settings file
// kept under another name). Without a readable registry it ends as it does
// with none: after its message, with status 1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_process.h"
#include "zembra/testsupport/temp_home.h"

namespace {

namespace ts = zembra::testsupport;
namespace fs = std::filesystem;
using zembra::e2e::Spawn;
using zembra::e2e::WaitFor;

using zembra::e2e::WaitUntilCaught;

enum class Odd { Missing, Fifo, Folder, DeviceLink, Binary };
enum class Where { Settings, Registry };

struct OddCase {
    const char* label;
    Where where;
    Odd odd;
    // The exit status: 0 after a start with the factory settings; without
    // a readable registry the program cannot create its scope control and
    // ends with 1 after its message, as when there is no registry file.
    int status = 0;
};

void Make(Odd odd, const fs::path& path) {
    fs::create_directories(path.parent_path());
    switch (odd) {
    case Odd::Missing:
        break;
    case Odd::Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    case Odd::Folder:
        ASSERT_TRUE(fs::create_directory(path));
        break;
    case Odd::DeviceLink:
        fs::create_symlink("/dev/zero", path);
        break;
    case Odd::Binary:
        ASSERT_TRUE(ts::WriteFile(path, std::string("\x7f"
                                                    "ELF\0\0\0\x01\x02[System_Setup]\nScope_Card=\xff\0",
                                                    26)));
        break;
    }
}

std::string EntryKind(const fs::path& path) {
    std::error_code ec;
    return std::to_string(static_cast<int>(fs::symlink_status(path, ec).type()));
}

class ProgramOddFiles : public ::testing::TestWithParam<OddCase> {};

TEST_P(ProgramOddFiles, StartsAndClosesOnSigterm) {
    ts::TempHome home;
    const OddCase& c = GetParam();
    const fs::path registry = home.data() / "zembra" / "registry.ini";
    const fs::path settings = home.zembraConfig() / "Zembra2.ini";
    if (c.where == Where::Settings) {
        // The scope control and the calculator's parser control, as the program's registry holds them.
        const std::string regsvr = (ts::BinDir() / "zembra-regsvr").string();
        for (const char* name : {"libzmbhscope.so", "libmxparser.so"}) {
            const pid_t reg = Spawn({regsvr, (ts::LibDir() / name).string()});
            ASSERT_GT(reg, 0);
            const int regStatus = WaitFor(reg, std::chrono::seconds(30));
            ASSERT_TRUE(WIFEXITED(regStatus) && WEXITSTATUS(regStatus) == 0) << "zembra-regsvr failed for " << name;
        }
    }
    const fs::path odd = c.where == Where::Settings ? settings : registry;
    Make(c.odd, odd);
    const std::string kindBefore = EntryKind(odd);
    const std::string bytesBefore = c.odd == Odd::Binary ? ts::ReadFile(odd) : std::string();

    const pid_t pid = Spawn({ZEMBRA_PROGRAM});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntilCaught(pid, SIGTERM, std::chrono::seconds(30))) << "the program never came up";
    // Time for the load to reach (and stop in) whatever it shows about the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the program ended by itself";
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = WaitFor(pid, std::chrono::seconds(30));
    ASSERT_NE(status, -1) << "the program did not end after SIGTERM";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), c.status);

    if (c.odd == Odd::Binary) {
        EXPECT_EQ(ts::ReadFile(fs::path(odd) += ".bad"), bytesBefore) << "the damaged file is kept";
    } else {
        EXPECT_EQ(EntryKind(odd), kindBefore) << "the odd entry was replaced";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ProgramOddFiles,
                         ::testing::Values(OddCase{"SettingsFifo", Where::Settings, Odd::Fifo},
                                           OddCase{"SettingsFolder", Where::Settings, Odd::Folder},
                                           OddCase{"SettingsDeviceLink", Where::Settings, Odd::DeviceLink},
                                           OddCase{"SettingsBinary", Where::Settings, Odd::Binary},
                                           OddCase{"RegistryMissing", Where::Registry, Odd::Missing, 1},
                                           OddCase{"RegistryFifo", Where::Registry, Odd::Fifo, 1},
                                           OddCase{"RegistryFolder", Where::Registry, Odd::Folder, 1}),
                         [](const auto& testInfo) { return std::string(testInfo.param.label); });

} // namespace
