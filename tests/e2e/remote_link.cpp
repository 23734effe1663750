// The real `zembra` program driven from outside through its link server with
// `zembra-link`: the topics it serves, the System items, remote commands on
// the topic Control (accepted with their answer, refused with a position and
// exit status 1), pokes refused, the chart's picture, and a clean shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "zembra/testsupport/temp_home.h"

namespace {

namespace ts = zembra::testsupport;

pid_t Spawn(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

int WaitFor(pid_t pid, std::chrono::seconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Outcome {
    int exit = -1;
    std::string out;
    std::string err; // the reason of a refusal
};

// zembra-link with its arguments; what it wrote on stdout and its status.
Outcome Link(const std::vector<std::string>& args) {
    std::string command = Quote((ts::BinDir() / "zembra-link").string()) + " --timeout 20";
    for (const std::string& a : args) command += " " + Quote(a);
    const std::filesystem::path errFile = std::filesystem::temp_directory_path() /
                                          ("zembra-link-err." + std::to_string(getpid()));
    command += " 2>" + Quote(errFile.string());
    Outcome o;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return o;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) o.out.append(buffer, n);
    const int status = pclose(pipe);
    o.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.err = ts::ReadFile(errFile);
    std::filesystem::remove(errFile);
    return o;
}

void Register(const std::string& module) {
    const pid_t reg = Spawn({(ts::BinDir() / "zembra-regsvr").string(), (ts::LibDir() / module).string()});
    ASSERT_GT(reg, 0);
    const int status = WaitFor(reg, std::chrono::seconds(30));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "zembra-regsvr " << module << " failed";
}

TEST(RemoteLink, TheProgramIsDrivenThroughItsLinkServer) {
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
    const Outcome topics = Link({"topics"});
    ASSERT_EQ(topics.exit, 0);
    EXPECT_EQ(topics.out.rfind("System\nControl\nReadout\n", 0), 0u) << topics.out;
    // The first link on Readout builds its table at once.
    const Outcome readout = Link({"request", "Readout", "Results"});
    EXPECT_EQ(readout.exit, 0);
    EXPECT_EQ(readout.out.rfind("Zembra Readout\t \t \t \t \t\r\n", 0), 0u) << readout.out;
    EXPECT_EQ(Link({"request", "System", "Status"}).out, "Ready");

    const Outcome timebase = Link({"execute", "Control", "Set Timebase=5ms; Get Timebase"});
    EXPECT_EQ(timebase.exit, 0);
    EXPECT_EQ(timebase.out, "0.005");
    EXPECT_EQ(Link({"request", "Control", "Results"}).out, "0.005");
    const Outcome foo = Link({"execute", "Control", "Foo"});
    EXPECT_EQ(foo.exit, 1);
    EXPECT_EQ(foo.out, "4\n");
    EXPECT_EQ(Link({"poke", "Control", "Results", "x"}).exit, 1);

    const std::filesystem::path png = home.data() / "f.png";
    EXPECT_EQ(Link({"request", "System", "ScopeDsp", "--output", png.string()}).exit, 0);
    EXPECT_EQ(ts::ReadFile(png).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    // A remote save names an absolute file; a relative one is refused.
    EXPECT_EQ(Link({"execute", "Control", "Set File=run.dat"}).exit, 1);
    // A run through the Run/Stop command; the file name keeps its case and blanks.
    EXPECT_EQ(Link({"execute", "Control", "Run"}).exit, 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(Link({"request", "System", "ReadoutStatus"}).out, "Running");
    EXPECT_EQ(Link({"execute", "Control", "Run"}).exit, 0); // a run in progress stays
    EXPECT_EQ(Link({"request", "System", "ReadoutStatus"}).out, "Running");
    EXPECT_EQ(Link({"execute", "Control", "Stop"}).exit, 0);
    const std::filesystem::path file = home.data() / "Run A.dat";
    EXPECT_EQ(Link({"execute", "Control", "Set Format=Binary; Set SaveMode=New; Set File=" + file.string()}).exit, 0);
    EXPECT_EQ(Link({"execute", "Control", "Get File"}).out, file.string());
    EXPECT_EQ(Link({"execute", "Control", "Get Format; Get SaveMode"}).out, "0");

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = WaitFor(pid, std::chrono::seconds(30));
    guard.pid = 0;
    ASSERT_NE(status, -1) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The server is gone with the program.
    EXPECT_EQ(Link({"topics"}).exit, 3);
}

} // namespace
