// The real `zembra` program started from outside on the test's X server, in
// a private home whose registry holds the scope-hardware module: a SIGTERM
// (and a SIGINT) closes it as its close box does, it exits with status 0,
// and the settings it keeps at exit are in the settings file once its load
// has run to its end (a load the signal stopped half-way writes none back);
// at several points of its run (while the toolkit starts, during the load,
// running).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "e2e_process.h"
#include "zembra/testsupport/temp_home.h"

namespace {

namespace ts = zembra::testsupport;
using zembra::e2e::Spawn;
using zembra::e2e::WaitFor;

using zembra::e2e::WaitUntilCaught;

// What the exit writes: the instrument, its setup, the window's place and
// the save-on-exit choice, all of them once the load has run to its end;
// none when the signal stopped the load half-way (its values are not all
// the file's, so they would replace the user's with factory ones).
enum class Saved { All, AllOrNone };

struct SignalCase {
    int signal;
    int delayMs; // from the moment the program catches the signal to the signal
    // The command line's instrument: one that does not exist keeps the
    // load's message box open when the signal comes (empty: none).
    const char* instrument = "";
    Saved saved = Saved::All;
};

class ProgramSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(ProgramSignals, ClosesTheWindowAndWritesWhatWasLoaded) {
    ts::TempHome home;
    const std::string regsvr = (ts::BinDir() / "zembra-regsvr").string();
    // The scope control and the calculator's parser control, as the program's registry holds them.
    for (const char* name : {"libzmbhscope.so", "libmxparser.so"}) {
        const std::string module = (ts::LibDir() / name).string();
        const pid_t reg = Spawn({regsvr, module});
        ASSERT_GT(reg, 0);
        const int regStatus = WaitFor(reg, std::chrono::seconds(30));
        ASSERT_TRUE(WIFEXITED(regStatus) && WEXITSTATUS(regStatus) == 0) << "zembra-regsvr failed for " << name;
    }

    std::vector<std::string> command{ZEMBRA_PROGRAM};
    if (*GetParam().instrument != '\0') command.emplace_back(GetParam().instrument);
    const pid_t pid = Spawn(command);
    ASSERT_GT(pid, 0);
    // A signal before the program's first moment ends any program; from the
    // moment it catches the signal on, the signal closes it.
    ASSERT_TRUE(WaitUntilCaught(pid, GetParam().signal, std::chrono::seconds(30))) << "the signal is never caught";
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().delayMs));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the program ended by itself";
    ASSERT_EQ(kill(pid, GetParam().signal), 0);
    status = WaitFor(pid, std::chrono::seconds(30));
    ASSERT_NE(status, -1) << "the program did not end after the signal";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string ini = ts::ReadFile(home.zembraConfig() / "Zembra2.ini");
    int written = 0;
    for (const char* key : {"Scope_Card=1", "Save_Setup_On_Exit=-1", "[Default_Setup_of_Scope1]", "Scope_Form_Left="})
        written += ini.find(key) != std::string::npos ? 1 : 0;
    switch (GetParam().saved) {
    case Saved::All:
        EXPECT_EQ(written, 4) << ini;
        break;
    case Saved::AllOrNone:
        EXPECT_TRUE(written == 0 || written == 4) << ini;
        break;
    }
}

// After 3 s: loaded and in its loop (or, with an instrument that does not
// exist, the load waiting in its "Can not find the specified Instrument!"
// box: the signal closes the box, the load runs on to its end and the
// window closes after it); earlier ones come
// while the toolkit, the shell or the load start (0: before the toolkit),
// whichever the machine's speed makes it.
INSTANTIATE_TEST_SUITE_P(
    Signals, ProgramSignals,
    ::testing::Values(SignalCase{SIGTERM, 3000}, SignalCase{SIGINT, 3000},
                      SignalCase{SIGTERM, 0, "", Saved::AllOrNone}, SignalCase{SIGTERM, 300, "", Saved::AllOrNone},
                      SignalCase{SIGINT, 800, "", Saved::AllOrNone}, SignalCase{SIGTERM, 1500, "", Saved::AllOrNone},
                      SignalCase{SIGTERM, 3000, "No Such Scope"}, SignalCase{SIGINT, 3000, "No Such Scope"}));

} // namespace
