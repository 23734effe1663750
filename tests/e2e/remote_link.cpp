// The real `zembra` program driven from outside through its link server with
// `zembra-link`: the topics it serves, the System items, remote commands on
// the topic Control (accepted with their answer, refused with a position and
// exit status 1), pokes refused, the chart's picture, and a clean shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "e2e_process.h"
#include "zembra/platform/link.h"
#include "zembra/platform/link_client.h"
#include "zembra/testsupport/temp_home.h"

namespace {

namespace ts = zembra::testsupport;
using zembra::e2e::Spawn;
using zembra::e2e::WaitFor;

using Outcome = zembra::e2e::LinkOutcome;
using zembra::e2e::RunLink;
using zembra::e2e::ShellQuote;

void Register(const std::string& module) {
    ASSERT_TRUE(zembra::e2e::RegisterModule(module)) << "zembra-regsvr " << module << " failed";
}

TEST(RemoteLink, TheProgramIsDrivenThroughItsLinkServer) {
    ts::TempHome home;
    Register("libzmbhscope.so");
    Register("libmxparser.so");
    const pid_t pid = Spawn({ZEMBRA_PROGRAM});
    ASSERT_GT(pid, 0);
    zembra::e2e::KilledAtEnd guard{pid};

    ASSERT_EQ(RunLink({"wait"}).exit, 0) << "the server never greeted";
    const Outcome topics = RunLink({"topics"});
    ASSERT_EQ(topics.exit, 0);
    EXPECT_EQ(topics.out.rfind("System\nControl\nReadout\n", 0), 0u) << topics.out;
    // The first link on Readout builds its table at once.
    const Outcome readout = RunLink({"request", "Readout", "Results"});
    EXPECT_EQ(readout.exit, 0);
    EXPECT_EQ(readout.out.rfind("Zembra Readout\t \t \t \t \t\r\n", 0), 0u) << readout.out;
    EXPECT_EQ(RunLink({"request", "System", "Status"}).out, "Ready");

    const Outcome timebase = RunLink({"execute", "Control", "Set Timebase=5ms; Get Timebase"});
    EXPECT_EQ(timebase.exit, 0);
    EXPECT_EQ(timebase.out, "0.005");
    EXPECT_EQ(RunLink({"request", "Control", "Results"}).out, "0.005");
    const Outcome foo = RunLink({"execute", "Control", "Foo"});
    EXPECT_EQ(foo.exit, 1);
    EXPECT_EQ(foo.out, "4\n");
    EXPECT_EQ(RunLink({"poke", "Control", "Results", "x"}).exit, 1);

    const std::filesystem::path png = home.data() / "f.png";
    EXPECT_EQ(RunLink({"request", "System", "ScopeDsp", "--output", png.string()}).exit, 0);
    EXPECT_EQ(ts::ReadFile(png).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    // A remote save names an absolute file; a relative one is refused.
    EXPECT_EQ(RunLink({"execute", "Control", "Set File=run.dat"}).exit, 1);
    // A run through the Run/Stop command; the file name keeps its case and blanks.
    EXPECT_EQ(RunLink({"execute", "Control", "Run"}).exit, 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(RunLink({"request", "System", "ReadoutStatus"}).out, "Running");
    EXPECT_EQ(RunLink({"execute", "Control", "Run"}).exit, 0); // a run in progress stays
    EXPECT_EQ(RunLink({"request", "System", "ReadoutStatus"}).out, "Running");
    EXPECT_EQ(RunLink({"execute", "Control", "Stop"}).exit, 0);
    const std::filesystem::path file = home.data() / "Run A.dat";
    EXPECT_EQ(RunLink({"execute", "Control", "Set Format=Binary; Set SaveMode=New; Set File=" + file.string()}).exit, 0);
    EXPECT_EQ(RunLink({"execute", "Control", "Get File"}).out, file.string());
    EXPECT_EQ(RunLink({"execute", "Control", "Get Format; Get SaveMode"}).out, "0");

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = WaitFor(pid, std::chrono::seconds(30));
    guard.pid = 0;
    ASSERT_NE(status, -1) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The server is gone with the program.
    EXPECT_EQ(RunLink({"topics"}).exit, 3);
}

// The program started on a private home with its modules registered; killed
// when the case ends without its orderly stop.
class StartedProgram {
public:
    StartedProgram() {
        Register("libzmbhscope.so");
        Register("libmxparser.so");
        m_pid = Spawn({ZEMBRA_PROGRAM});
    }
    ~StartedProgram() {
        if (m_pid > 0 && kill(m_pid, 0) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;
    pid_t Pid() const { return m_pid; }
    // Asks the program to end (SIGTERM); its exit status, -1 when it did not end.
    int Terminate() {
        if (m_pid <= 0 || kill(m_pid, SIGTERM) != 0) return -1;
        const int status = WaitFor(m_pid, std::chrono::seconds(30));
        m_pid = 0;
        return status;
    }
    const ts::TempHome& Home() const { return m_home; }

private:
    ts::TempHome m_home;
    pid_t m_pid = 0;
};

// The program's own data after a run, from outside: the scope control's link
// item (its text table of channels 1 and 2, its picture), and remote saves of
// the run, each the panel's Save with the file named: the file made with the
// first set, a set added by each save whatever the save mode was set to, and
// the mode Append afterwards.
TEST(RemoteLink, ARunIsServedAndSavedRemotely) {
    StartedProgram program;
    ASSERT_GT(program.Pid(), 0);
    const ts::TempHome& home = program.Home();
    ASSERT_EQ(RunLink({"wait"}).exit, 0) << "the server never greeted";

    const Outcome items = RunLink({"request", "System", "SysItems"});
    ASSERT_EQ(items.exit, 0);
    EXPECT_NE((items.out + "\t").find("\tZMBHScope\t"), std::string::npos) << items.out;
    // Nothing acquired yet: nothing to save, the picture all the same.
    const std::filesystem::path file = home.data() / "Run A.dat";
    const std::string name = "Set Format=Binary; Set SaveMode=New; Set File=" + file.string();
    ASSERT_EQ(RunLink({"execute", "Control", name}).exit, 0);
    const Outcome early = RunLink({"execute", "Control", "Save"});
    EXPECT_EQ(early.exit, 1);
    EXPECT_FALSE(std::filesystem::exists(file));
    const std::filesystem::path picture = home.data() / "scope.png";
    EXPECT_EQ(RunLink({"request", "System", "ZMBHScope", "--format", "Bitmap", "--output", picture.string()}).exit, 0);
    EXPECT_EQ(ts::ReadFile(picture).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    // An acquisition, stopped.
    ASSERT_EQ(RunLink({"execute", "Control", "Run"}).exit, 0);
    const Outcome advised = RunLink({"advise", "System", "ReadoutStatus", "--count", "2"});
    // The run may show "Waiting trig" before its first trigger.
    EXPECT_NE(advised.out.find("Running"), std::string::npos) << advised.out;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(RunLink({"execute", "Control", "Stop"}).exit, 0);
    EXPECT_EQ(RunLink({"request", "System", "ReadoutStatus"}).out, "Stopped");

    // The control's table: a first line "points\tcolumns", then t and v for each channel.
    const Outcome table = RunLink({"request", "System", "ZMBHScope"});
    ASSERT_EQ(table.exit, 0) << table.err;
    EXPECT_NE(table.out.find("\r\nt\tv\tt\tv\r\n"), std::string::npos) << table.out.substr(0, 200);
    const std::size_t firstLine = table.out.find("\r\n");
    ASSERT_NE(firstLine, std::string::npos);
    const std::string head = table.out.substr(0, firstLine);
    EXPECT_EQ(head.substr(head.find('\t') + 1), "4") << head << ": two channels, two columns each";
    EXPECT_GT(std::stoi(head), 0) << head;

    // The file made by the first save, then a set added by each.
    const Outcome saved = RunLink({"execute", "Control", "Save"});
    EXPECT_EQ(saved.exit, 0) << saved.out << saved.err;
    const std::string written = ts::ReadFile(file);
    EXPECT_EQ(written.rfind("Start Global\r\n", 0), 0u) << written.substr(0, 100);
    EXPECT_NE(written.find("\r\nDataMode BINARY\r\n"), std::string::npos);
    EXPECT_EQ(written.find("Start Global", 1), std::string::npos) << "one data set";
    EXPECT_EQ(RunLink({"execute", "Control", "Get SaveMode"}).out, "2") << "a save leaves Append";
    std::size_t sets = 1;
    for (const char* mode : {"New", "Overwrite", "Append"}) {
        SCOPED_TRACE(mode);
        const Outcome again = RunLink({"execute", "Control", std::string("Set SaveMode=") + mode + "; Save"});
        EXPECT_EQ(again.exit, 0) << again.err;
        ++sets;
        const std::string now = ts::ReadFile(file);
        EXPECT_TRUE(now.compare(0, written.size(), written) == 0) << "the first set is kept";
        EXPECT_EQ(now.size(), sets * written.size()) << "a set of the same size added";
        EXPECT_EQ(RunLink({"execute", "Control", "Get SaveMode"}).out, "2");
    }

    const int status = program.Terminate();
    ASSERT_NE(status, -1) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The trigger's source and slope set remotely in Auto, where the panel of the
// simulated instrument greys them, as in Normal: each statement's answer, the
// back end's own record of them (a data file's Command line), and what a
// later switch to Normal keeps.
TEST(RemoteLink, TriggerSourceAndSlopeAreSetInAutoAsInNormal) {
    StartedProgram program;
    ASSERT_GT(program.Pid(), 0);
    ASSERT_EQ(RunLink({"wait"}).exit, 0) << "the server never greeted";
    struct Row {
        std::string command;
        int exit;
        const char* out;
        const char* err; // the reason of a refusal, empty when accepted
    };
    auto run = [](const char* mode, std::initializer_list<Row> rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(mode) + ": " + row.command);
            const Outcome o = RunLink({"execute", "Control", row.command});
            EXPECT_EQ(o.exit, row.exit) << o.err;
            EXPECT_EQ(o.out, row.out);
            EXPECT_EQ(o.err, *row.err ? std::string("zembra-link: ") + row.err + "\n" : std::string());
        }
    };
    // The trigger line of a data set the back end writes in a run of its own.
    const std::filesystem::path file = program.Home().data() / "trigger.dat";
    auto recorded = [&file]() -> std::string {
        if (RunLink({"execute", "Control", "Set Format=ASCII; Set File=" + file.string()}).exit != 0) return "no file";
        if (RunLink({"execute", "Control", "Run"}).exit != 0) return "no run";
        // The save adds a set: the file starts empty each time.
        std::filesystem::remove(file);
        bool saved = false;
        for (int i = 0; i < 100 && !saved; ++i) {
            saved = RunLink({"execute", "Control", "Save"}).exit == 0;
            if (!saved) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (RunLink({"execute", "Control", "Stop"}).exit != 0 || !saved) return "no record within 10 s";
        const std::string written = ts::ReadFile(file);
        if (written.find("Start Global", 1) != std::string::npos) return "more than one data set";
        const std::size_t at = written.find("# Set Trigger ");
        return at == std::string::npos ? written : written.substr(at, written.find("\r\n", at) - at);
    };
    ASSERT_EQ(RunLink({"execute", "Control", "Set Trigger Mode=Auto; Get Trigger Mode"}).out, "0");
    // The line names what the back end was given: channel 1 (A), the rising
    // edge, the start mode Auto.
    EXPECT_EQ(recorded(), "# Set Trigger Source=A Slope=Pos Mode=Auto Level=0.000");

    run("Auto", {
                    {"Set Trigger Source=B; Get Trigger Source", 0, "1", ""},
                    {"Set Trigger Slope=Neg; Get Trigger Slope", 0, "1", ""},
                    {"Set Trigger Source=Ext", 1, "23\n", "no external trigger on this instrument"},
                    {"Set Trigger Source=Int", 1, "23\n", "an internal trigger source cannot be chosen"},
                    {"Set Trigger Source=A Slope=Pos; Get Trigger Slope", 0, "0", ""},
                    {"Set Trigger Source=B Slope=Neg; Get Trigger Source; Get Trigger Mode", 0, "0", ""},
                    {"Get Trigger Source; Get Trigger Slope", 0, "1", ""},
                });
    // The next run takes them to the back end: channel 2, the falling edge,
    // the start mode as it was.
    const std::string line = recorded();
    EXPECT_EQ(line, "# Set Trigger Source=B Slope=Neg Mode=Auto Level=0.000");
    // Read back as a command, the line sets again what it records.
    run("Auto", {
                    {"Set Trigger Source=A Slope=Pos", 0, "", ""},
                    {line + "; Get Trigger Source", 0, "1", ""},
                    {"Get Trigger Slope", 0, "1", ""},
                    {"Get Trigger Mode", 0, "0", ""},
                });

    // Normal keeps them, and sets them as Auto did.
    run("Normal", {
                      {"Set Trigger Mode=Normal; Get Trigger Mode", 0, "1", ""},
                      {"Get Trigger Source", 0, "1", ""},
                      {"Get Trigger Slope", 0, "1", ""},
                      {"Set Trigger Source=A; Get Trigger Source", 0, "0", ""},
                      {"Set Trigger Slope=Pos; Get Trigger Slope", 0, "0", ""},
                      {"Set Trigger Source=Ext", 1, "23\n", "no external trigger on this instrument"},
                      {"Set Trigger Source=Int", 1, "23\n", "an internal trigger source cannot be chosen"},
                      {"Set Trigger Source=B Slope=Neg Mode=Auto; Get Trigger Source", 0, "1", ""},
                      {"Get Trigger Mode; Get Trigger Slope", 0, "1", ""},
                  });

    const int status = program.Terminate();
    ASSERT_NE(status, -1) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A client of the program's own socket, with one conversation on Control.
class ControlSession {
public:
    bool Open() {
        namespace zp = zembra::platform;
        const auto deadline = zp::LinkClient::After(20);
        zp::LinkFrame frame;
        if (m_client.Connect(zp::DefaultLinkSocketPath()) != zp::LinkClient::Status::Ok) return false;
        if (m_client.Receive(&frame, deadline) != zp::LinkClient::Status::Ok || frame.words.empty() ||
            frame.words[0] != "HELLO")
            return false;
        if (m_client.Send({"CONNECT", "Control"}, {}, deadline) != zp::LinkClient::Status::Ok) return false;
        return m_client.Receive(&frame, deadline) == zp::LinkClient::Status::Ok && frame.words.size() == 2 &&
               frame.words[0] == "CONV" && (m_conv = frame.words[1], true);
    }
    // The reply to one command: its first word (ACK or NAK) and its payload.
    std::pair<std::string, std::string> Execute(const std::string& command) {
        namespace zp = zembra::platform;
        const auto deadline = zp::LinkClient::After(20);
        zp::LinkFrame frame;
        if (m_client.Send({"EXECUTE", m_conv}, command, deadline) != zp::LinkClient::Status::Ok ||
            m_client.Receive(&frame, deadline) != zp::LinkClient::Status::Ok || frame.words.empty())
            return {"LOST", m_client.Error()};
        return {frame.words[0], frame.payload};
    }

private:
    zembra::platform::LinkClient m_client;
    std::string m_conv;
};

// Saves sent back to back during a continuous run, after Set SaveMode=Append
// and after Overwrite: each is taken (a change of the save mode does not end
// the record the control holds between two records), each adds one whole
// data set, and no temporary file is left beside the file.
TEST(RemoteLink, SavesDuringARunAreAllTakenWhateverTheMode) {
    StartedProgram program;
    ASSERT_GT(program.Pid(), 0);
    ASSERT_EQ(RunLink({"wait"}).exit, 0) << "the server never greeted";
    const std::filesystem::path folder = program.Home().data() / "saves";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "run.dat";
    ControlSession session;
    ASSERT_TRUE(session.Open());
    ASSERT_EQ(session.Execute("Set Format=ASCII; Set File=" + file.string()).first, "ACK");
    ASSERT_EQ(session.Execute("Run").first, "ACK");
    // The first record of the run: a save is taken once it is there.
    bool recorded = false;
    for (int i = 0; i < 100 && !recorded; ++i) {
        recorded = session.Execute("Set SaveMode=Append; Save").first == "ACK";
        if (!recorded) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(recorded) << "no record within 10 s";

    constexpr int kSaves = 100;
    int taken = 1;
    for (const char* mode : {"Append", "Overwrite"}) {
        int refused = 0;
        std::string reason;
        for (int i = 0; i < kSaves; ++i) {
            const auto [word, payload] = session.Execute(std::string("Set SaveMode=") + mode + "; Save");
            if (word != "ACK") {
                ++refused;
                reason = payload;
            } else {
                ++taken;
            }
        }
        EXPECT_EQ(refused, 0) << mode << ": " << refused << " of " << kSaves << " refused, the last: " << reason;
    }
    // One whole set for each save taken: each set runs from its Global
    // section to the End of its Data section.
    const std::string written = ts::ReadFile(file);
    EXPECT_EQ(written.rfind("Start Global\r\n", 0), 0u) << written.substr(0, 100);
    int sets = 0;
    std::size_t at = 0;
    while (at < written.size()) {
        ASSERT_EQ(written.compare(at, 14, "Start Global\r\n"), 0) << "set " << sets + 1 << " at byte " << at;
        const std::size_t data = written.find("\r\nStart Data\r\n", at);
        ASSERT_NE(data, std::string::npos) << "set " << sets + 1;
        const std::size_t end = written.find("\r\nEnd \r\n", data);
        ASSERT_NE(end, std::string::npos) << "set " << sets + 1;
        at = end + 8;
        ++sets;
    }
    EXPECT_EQ(sets, taken);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"run.dat"}));

    EXPECT_EQ(session.Execute("Stop").first, "ACK");
    const int status = program.Terminate();
    ASSERT_NE(status, -1) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
