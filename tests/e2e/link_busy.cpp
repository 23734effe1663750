// The real `zembra` program with one of its dialogs open (the file dialog,
// opened from the File menu by keyboard on the virtual display): a remote
// command is refused at once as busy, requests are still served, and once the
// dialog is closed commands run again.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

using Outcome = zembra::e2e::LinkOutcome;
using zembra::e2e::RunLink;
using zembra::e2e::ShellQuote;

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// True once a visible window of that title is on the display (or, with
// `shown` false, once none is), within 10 seconds.
bool WaitForWindow(const std::string& title, bool shown) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (Shell("xdotool search --onlyvisible --name " + ShellQuote(title) + " >/dev/null 2>&1") == shown) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void Register(const std::string& module) {
    ASSERT_TRUE(zembra::e2e::RegisterModule(module)) << "zembra-regsvr " << module << " failed";
}

TEST(LinkBusy, ACommandWhileADialogIsOpenIsRefusedAtOnce) {
    if (std::getenv("DISPLAY") == nullptr || !Shell("command -v xdotool >/dev/null 2>&1")) {
        GTEST_SKIP() << "needs an X display and xdotool to open a dialog";
    }
    ts::TempHome home;
    Register("libzmbhscope.so");
    Register("libmxparser.so");
    const pid_t pid = Spawn({ZEMBRA_PROGRAM});
    ASSERT_GT(pid, 0);
    zembra::e2e::KilledAtEnd guard{pid};
    ASSERT_EQ(RunLink({"wait"}).exit, 0) << "the server never greeted";
    ASSERT_EQ(RunLink({"execute", "Control", "Get Ping"}).out, "0");

    // File > Open... by keyboard, the pointer over the main window (the
    // display has no window manager: the keyboard follows the pointer).
    const std::string main = "Zembra Digital Storage Oscilloscope";
    ASSERT_TRUE(WaitForWindow(main, true));
    ASSERT_TRUE(Shell("xdotool search --onlyvisible --name " + ShellQuote(main) +
                      " mousemove --window %1 300 300 click 1 sleep 0.5 key alt+f sleep 0.7 key Down sleep 0.2"
                      " key Return"));
    const std::string dialog = "Import Zembra Data File";
    ASSERT_TRUE(WaitForWindow(dialog, true)) << "the file dialog did not open";

    const Outcome busy = RunLink({"execute", "Control", "Get Ping"}, 5);
    EXPECT_EQ(busy.exit, 1) << "4: timed out";
    EXPECT_EQ(busy.out, "0\n");
    EXPECT_NE(busy.err.find("busy: a dialog is open"), std::string::npos) << busy.err;
    EXPECT_LT(busy.took, std::chrono::seconds(2));
    const Outcome status = RunLink({"request", "System", "Status"}, 5);
    EXPECT_EQ(status.exit, 0);
    EXPECT_EQ(status.out, "Ready");

    ASSERT_TRUE(Shell("xdotool key Escape"));
    ASSERT_TRUE(WaitForWindow(dialog, false)) << "the file dialog did not close";
    const Outcome again = RunLink({"execute", "Control", "Get Ping"}, 5);
    EXPECT_EQ(again.exit, 0);
    EXPECT_EQ(again.out, "0");

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int exitStatus = WaitFor(pid, std::chrono::seconds(30));
    guard.pid = 0;
    ASSERT_NE(exitStatus, -1) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(exitStatus));
    EXPECT_EQ(WEXITSTATUS(exitStatus), 0);
}

} // namespace
