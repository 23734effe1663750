// zembra-link as another program runs it: its output and exit code for each
// command, against a link server in this test's process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "link_fixture.h"
#include "zembra/testsupport/temp_home.h"

namespace {

using namespace linktest;

// exitCode stays -1 when the pipes cannot be made or the child does not exit normally, for example
// when it is killed by the SIGKILL below.
struct ClientRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the client, pumping the UI thread's messages (the server's requests
// are handled here) until it ends; `during` runs on every pass.
ClientRun RunClient(const std::vector<std::string>& args, const std::string& input = {},
                    const std::function<void()>& during = {}) {
    // The descriptors are close-on-exec, so after execv the client keeps only the copies dup2
    // placed on 0, 1 and 2.
    int outPipe[2], errPipe[2], inPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 || pipe2(inPipe, O_CLOEXEC) != 0) {
        return {};
    }
    const std::string program = (zembra::testsupport::BinDir() / "zembra-link").string();
    const pid_t child = fork();
    // In the child, the pipes become standard input, output and error. _exit(127) reports a failed
    // execv without running this process's destructors or exit handlers in the copy.
    if (child == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent closes its copies of the child's ends. With outPipe[1] still open here, read
    // would never return 0 and the loop would run to its 30-second limit.
    close(outPipe[1]);
    close(errPipe[1]);
    close(inPipe[0]);
    // The whole input goes out at once and the pipe is then closed, so the client sees end of file
    // right after the text, which execute "-" relies on.
    [[maybe_unused]] auto written = write(inPipe[1], input.data(), input.size());
    close(inPipe[1]);
    ClientRun run;
    bool outOpen = true, errOpen = true;
    // The server lives in this process and answers only while the UI thread's messages are pumped.
    // The loop therefore pumps on every pass until both output pipes reach end of file or 30
    // seconds pass.
    const auto end = zp::LinkClient::Clock::now() + std::chrono::seconds(30);
    while ((outOpen || errOpen) && zp::LinkClient::Clock::now() < end) {
        zp::PumpMessages();
        if (during) during();
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        // The 5 ms poll keeps the pumping and `during` going while the client is silent. A timeout
        // or an error just starts the next pass.
        if (poll(fds, 2, 5) <= 0) continue;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            const ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
            // A read of 0 (end of file) or an error marks that stream closed. Data from either
            // stream is appended to the matching field.
            if (got <= 0) {
                (i == 0 ? outOpen : errOpen) = false;
            } else {
                (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    int status = 0;
    // A client still holding a pipe open at the deadline is killed, so waitpid cannot hang; its
    // exit code then reads -1.
    if (outOpen || errOpen) kill(child, SIGKILL);
    waitpid(child, &status, 0);
    close(outPipe[0]);
    close(errPipe[0]);
    // For example, exit(3) gives 3 and a death by signal gives -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Members are built in the order declared and destroyed in reverse. The server, which takes the
// hub by reference, is therefore destroyed before the hub and the topics.
struct ZembraLinkTest : ::testing::Test {
    void SetUp() override {
        // The tab-separated list comes out one name per line, as the topics case expects.
        system.Set("Topics", "System\tControl\tReadout");
        system.Set("Status", "Ready");
        // The explicit length 10 keeps the embedded zero byte, which a plain literal would cut
        // off. The 200010-byte value under format Bitmap tests exact binary output.
        system.Set("ScopeDsp", std::string("\x89PNG\r\n\x1a\n\0\x01", 10) + std::string(200000, 'p'), "Bitmap");
        readout.Set("TopicItemList", "Formats\tResults");
        // The trailing tabs, spaces and \r\n must pass through request unchanged.
        readout.Set("Results", "Zembra Readout\t \t \t \t \t\r\n");
        // Only these two commands succeed. Any other fails with code 4 and "syntax error", which
        // the client shows as "4\n" on output and the reason on error.
        control.execute = [](const std::string& command) -> zp::LinkExecuteResult {
            if (command == "GET PING") return {true, 0, "0"};
            if (command == "SET GRID=ON") return {true, 0, ""};
            return {false, 4, "syntax error"};
        };
        // An ASSERT in SetUp stops the test before any client runs against a half-built server.
        ASSERT_TRUE(hub.AddTopic("System", &system));
        ASSERT_TRUE(hub.AddTopic("Control", &control));
        ASSERT_TRUE(hub.AddTopic("Readout", &readout));
        std::string reason;
        ASSERT_TRUE(server.Start({}, &reason)) << reason;
    }

    zembra::testsupport::TempHome home;
    MapTopic system, control, readout;
    zp::LinkHub hub;
    zp::LinkServer server{hub};
};

// Each row holds the arguments, the standard input, the exit code, the exact output and a piece
// the error stream must hold. Lowercase "readout" still lists Readout's items.
TEST_F(ZembraLinkTest, CommandsWriteWhatWasServedAndExitByTheirOutcome) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int exitCode;
        std::string out;
        std::string errHas;
    };
    const std::vector<Case> cases = {
        {{"wait"}, {}, 0, "", ""},
        {{"topics"}, {}, 0, "System\nControl\nReadout\n", ""},
        {{"items", "readout"}, {}, 0, "Formats\nResults\n", ""},
        {{"request", "System", "Status"}, {}, 0, "Ready", ""},
        {{"request", "Readout", "Results", "--format", "Text"}, {}, 0, "Zembra Readout\t \t \t \t \t\r\n", ""},
        {{"request", "Nowhere", "Status"}, {}, 1, "", "no topic Nowhere"},
        {{"request", "System", "Nothing"}, {}, 1, "", "no item Nothing"},
        {{"request", "System", "Status", "--format", "Bitmap"}, {}, 1, "", "has no format Bitmap"},
        {{"execute", "Control", "GET PING"}, {}, 0, "0", ""},
        {{"execute", "Control", "SET GRID=ON"}, {}, 0, "", ""},
        {{"execute", "Control", "-"}, "GET PING", 0, "0", ""},
        {{"execute", "Control", "FOO"}, {}, 1, "4\n", "syntax error"},
        {{"execute", "System", "RUN"}, {}, 1, "0\n", "takes no commands"},
        {{"poke", "Readout", "Results", "1"}, {}, 1, "0\n", "pokes are not taken"},
        {{}, {}, 2, "", "no command"},
        {{"fetch"}, {}, 2, "", "unknown command fetch"},
        {{"--timeout", "soon", "topics"}, {}, 2, "", "--timeout"},
        {{"request", "System"}, {}, 2, "", "request takes a topic and an item"},
        {{"request", "Sys tem", "Status"}, {}, 2, "", "one word"},
        {{"advise", "System", "Status", "--count", "0"}, {}, 2, "", "--count"},
        {{"--socket", "/nonexistent/Zembra.sock", "topics"}, {}, 3, "", "no server"},
    };
    // The joined arguments name the failing row in gtest's trace.
    for (const auto& test : cases) {
        std::string line;
        for (const auto& arg : test.args) line += arg + " ";
        SCOPED_TRACE(line);
        const ClientRun run = RunClient(test.args, test.input);
        EXPECT_EQ(run.exitCode, test.exitCode) << run.err;
        EXPECT_EQ(run.out, test.out);
        // find("") returns 0, so a row with an empty errHas accepts any error text.
        EXPECT_NE(run.err.find(test.errHas), std::string::npos) << run.err;
    }
}

// A name or text that cannot go out is refused before anything is sent, by
// the bound it misses; one at the bound goes out.
TEST_F(ZembraLinkTest, ArgumentsAreRefusedByTheBoundTheyMiss) {
    // A 255-byte name passes the client's check and is refused by the server (exit 1); a 256-byte
    // name is refused before sending (exit 2).
    const std::string name255(255, 'N');
    const std::string name256(256, 'N');
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string firstErrLine; // exact
    };
    // Only the first error line is compared, and exactly.
    const std::vector<Case> cases = {
        {{"request", "System", name255}, 1, "zembra-link: no item " + name255 + " in topic System"},
        {{"request", "System", name256}, 2, "zembra-link: a topic or item name is at most 255 bytes, not 256"},
        {{"items", std::string(70000, 'T')}, 2, "zembra-link: a topic or item name is at most 255 bytes, not 70000"},
        {{"advise", "Sys tem", "Status"}, 2, "zembra-link: a topic or item name is one word of printable ASCII: Sys tem"},
        {{"request", name256 + "\x01", "Status"}, 2,
         "zembra-link: a topic or item name is one word of printable ASCII: " + name256 + "\x01"},
        {{"request", "System", "Status", "--format", name255}, 1,
         "zembra-link: item Status has no format " + name255},
        {{"request", "System", "Status", "--format", name256}, 2,
         "zembra-link: a format name is at most 255 bytes, not 256"},
        {{"request", "System", "Status", "--format", "Te xt"}, 2,
         "zembra-link: a format name is one word of printable ASCII: Te xt"},
        {{"execute", "Control", std::string(zp::kLinkMaxPayload, 'x')}, 1, "zembra-link: syntax error"},
        {{"execute", "Control", std::string(zp::kLinkMaxPayload + 1, 'x')}, 2,
         "zembra-link: the text is longer than 65536 bytes"},
    };
    for (const auto& test : cases) {
        std::string line;
        // Each argument is cut to 20 characters plus its length, because some are 70000 bytes
        // long.
        for (const auto& arg : test.args) line += arg.substr(0, 20) + "(" + std::to_string(arg.size()) + ") ";
        SCOPED_TRACE(line);
        const ClientRun run = RunClient(test.args);
        EXPECT_EQ(run.exitCode, test.exitCode) << run.err;
        // With no newline, find gives npos and substr keeps the whole error text.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), test.firstErrLine);
    }
}

// A server whose frames break a bound: the client names the bound.
TEST(ZembraLinkClient, NamesTheBoundABrokenReplyMisses) {
    // A bare listening socket plays the server. It writes a fixed greeting, the conversation line
    // and one broken reply, so no LinkServer is involved.
    zembra::testsupport::TempHome home;
    const std::filesystem::path socketPath = home.root() / "fake.sock";
    struct Case {
        std::string replies; // after the greeting and the conversation
        std::string errLine;
    };
    // The first two lengths fail by size. "00000005" fails by its count of digits even though its
    // value is 5.
    const std::vector<Case> cases = {
        {"DATA 1 Status Text 1073741824\n", "zembra-link: the server sent a broken frame: frame longer than 1048576 bytes"},
        {"DATA 1 Status Text 1048577\n", "zembra-link: the server sent a broken frame: frame longer than 1048576 bytes"},
        {"DATA 1 " + std::string(256, 'S') + " Text 0\n",
         "zembra-link: the server sent a broken frame: a header word longer than 255 bytes"},
        {"DATA 1 Status Te\x01xt 0\n",
         "zembra-link: the server sent a broken frame: a header word that is not printable ASCII"},
        {"DATA 1 Status Text 00000005\nReady",
         "zembra-link: the server sent a broken frame: a length of more than 7 digits"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.errLine);
        // A path left by the previous case would make bind fail.
        std::filesystem::remove(socketPath);
        const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(listener, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // address is zero-filled and at most size-1 bytes are copied, so sun_path stays
        // NUL-terminated.
        socketPath.native().copy(address.sun_path, sizeof(address.sun_path) - 1);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        int peer = -1;
        const std::string bytes = "HELLO Zembra 1 0\nCONV 1 0\n" + test.replies;
        // The listener is non-blocking, so accept4 returns -1 on each pass until the client
        // connects. The whole script is then written without reading anything the client sends.
        const ClientRun run = RunClient({"--socket", socketPath.string(), "request", "System", "Status"}, {}, [&] {
            if (peer >= 0) return;
            peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer >= 0) {
                EXPECT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            }
        });
        // Every broken frame gives exit 3 and exactly one error line.
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_EQ(run.err, test.errLine + "\n");
        if (peer >= 0) close(peer);
        close(listener);
    }
}

// With --output, nothing goes to standard output. The file must equal items[2], the ScopeDsp value
// set third in SetUp, byte for byte.
TEST_F(ZembraLinkTest, RequestWritesAPictureExactlyToItsFile) {
    const auto file = home.root() / "f.png";
    const ClientRun run = RunClient({"request", "System", "ScopeDsp", "--output", file.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(zembra::testsupport::ReadFile(file), system.items[2].data);
}

// Runs hot and then warm. --count 3 means the current value plus two updates.
TEST_F(ZembraLinkTest, AdviseShowsTheCurrentDataThenEachUpdate) {
    for (const bool warm : {false, true}) {
        SCOPED_TRACE(warm ? "warm" : "hot");
        // The first pass leaves Status at Stopped, so it is reset here.
        system.Set("Status", "Ready");
        int requests = 0;
        // Counts the server's looks at Status; the steps below are keyed to these counts.
        system.onRequest = [&](std::string_view item) {
            if (item == "Status") ++requests;
        };
        int step = 0;
        std::vector<std::string> args{"advise", "System", "Status", "--count", "3"};
        if (warm) args.push_back("--warm");
        const ClientRun run = RunClient(args, {}, [&] {
            // Once the client has its current data (the advise looked once,
            // the current request once), the status changes; once that went
            // out (warm: once the client asked for it, after the hub's own
            // look at the change), it changes again.
            if (step == 0 && requests >= 2) {
                step = 1;
                system.Set("Status", "Running");
                hub.ItemChanged("System", "Status");
                // In hot mode, step 2 fires on the very next pass. Pumping here lets Running go
                // out before Stopped replaces it.
                PumpFor(0.02);
            } else if (step == 1 && (!warm || requests >= 4)) {
                step = 2;
                system.Set("Status", "Stopped");
                hub.ItemChanged("System", "Status");
            }
        });
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "Ready\nRunning\nStopped\n");
        // The callback holds a reference to this pass's `requests`, so it is cleared before that
        // variable goes away.
        system.onRequest = {};
    }
}

TEST_F(ZembraLinkTest, TimesOutAndReportsAClosedConversation) {
    auto started = zp::LinkClient::Clock::now();
    // Within 0.3 s only the current value arrives, never a second one. The client prints Ready and
    // exits 4 no sooner than the deadline.
    ClientRun run = RunClient({"--timeout", "0.3", "advise", "System", "Status", "--count", "2"});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_EQ(run.out, "Ready\n");
    EXPECT_GE(zp::LinkClient::Clock::now() - started, std::chrono::milliseconds(300));

    // Removing the topic once its conversation exists closes that conversation under the client,
    // which exits 3.
    run = RunClient({"advise", "Readout", "Results"}, {}, [&] {
        if (hub.ConversationCount("Readout") > 0) hub.RemoveTopic("Readout");
    });
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("closed"), std::string::npos) << run.err;

    // With the server stopped, wait keeps retrying until its 0.4 s deadline (exit 4), while topics
    // fails at once (exit 3).
    server.Stop();
    started = zp::LinkClient::Clock::now();
    run = RunClient({"--timeout", "0.4", "wait"});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_GE(zp::LinkClient::Clock::now() - started, std::chrono::milliseconds(300));
    run = RunClient({"topics"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
}

// The server comes back about 400 ms in, from `during`. wait, with its 10 s deadline, must keep
// retrying across that gap and finish with 0.
TEST_F(ZembraLinkTest, WaitRetriesUntilTheServerGreets) {
    server.Stop();
    const auto started = zp::LinkClient::Clock::now();
    bool restarted = false;
    const ClientRun run = RunClient({"--timeout", "10", "wait"}, {}, [&] {
        if (!restarted && zp::LinkClient::Clock::now() - started > std::chrono::milliseconds(400)) {
            restarted = true;
            std::string reason;
            EXPECT_TRUE(server.Start({}, &reason)) << reason;
        }
    });
    EXPECT_TRUE(restarted);
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

} // namespace
