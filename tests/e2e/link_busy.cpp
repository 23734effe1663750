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

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Outcome {
    int exit = -1;
    std::string out;
    std::string err;
    std::chrono::milliseconds took{0};
};

// zembra-link with a wait of at most `timeout` seconds.
Outcome Link(const std::vector<std::string>& args, int timeout = 20) {
    std::string command = Quote((ts::BinDir() / "zembra-link").string()) + " --timeout " + std::to_string(timeout);
    for (const std::string& a : args) command += " " + Quote(a);
    const std::filesystem::path errFile =
        std::filesystem::temp_directory_path() / ("zembra-link-busy-err." + std::to_string(getpid()));
    command += " 2>" + Quote(errFile.string());
    Outcome o;
    const auto begun = std::chrono::steady_clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return o;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) o.out.append(buffer, n);
    const int status = pclose(pipe);
    o.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    o.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.err = ts::ReadFile(errFile);
    std::filesystem::remove(errFile);
    return o;
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// True once a visible window of that title is on the display (or, with
// `shown` false, once none is), within 10 seconds.
bool WaitForWindow(const std::string& title, bool shown) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (Shell("xdotool search --onlyvisible --name " + Quote(title) + " >/dev/null 2>&1") == shown) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void Register(const std::string& module) {
    const pid_t reg = Spawn({(ts::BinDir() / "zembra-regsvr").string(), (ts::LibDir() / module).string()});
    ASSERT_GT(reg, 0);
    const int status = WaitFor(reg, std::chrono::seconds(30));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "zembra-regsvr " << module << " failed";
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
    struct Stop {
        pid_t pid;
        ~Stop() {
            if (pid > 0 && kill(pid, 0) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } guard{pid};
    ASSERT_EQ(Link({"wait"}).exit, 0) << "the server never greeted";
    ASSERT_EQ(Link({"execute", "Control", "Get Ping"}).out, "0");

    // File > Open... by keyboard, the pointer over the main window (the
    // display has no window manager: the keyboard follows the pointer).
    const std::string main = "Zembra Digital Storage Oscilloscope";
    ASSERT_TRUE(WaitForWindow(main, true));
    ASSERT_TRUE(Shell("xdotool search --onlyvisible --name " + Quote(main) +
                      " mousemove --window %1 300 300 click 1 sleep 0.5 key alt+f sleep 0.7 key Down sleep 0.2"
                      " key Return"));
    const std::string dialog = "Import Zembra Data File";
    ASSERT_TRUE(WaitForWindow(dialog, true)) << "the file dialog did not open";

    const Outcome busy = Link({"execute", "Control", "Get Ping"}, 5);
    EXPECT_EQ(busy.exit, 1) << "4: timed out";
    EXPECT_EQ(busy.out, "0\n");
    EXPECT_NE(busy.err.find("busy: a dialog is open"), std::string::npos) << busy.err;
    EXPECT_LT(busy.took, std::chrono::seconds(2));
    const Outcome status = Link({"request", "System", "Status"}, 5);
    EXPECT_EQ(status.exit, 0);
    EXPECT_EQ(status.out, "Ready");

    ASSERT_TRUE(Shell("xdotool key Escape"));
    ASSERT_TRUE(WaitForWindow(dialog, false)) << "the file dialog did not close";
    const Outcome again = Link({"execute", "Control", "Get Ping"}, 5);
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
