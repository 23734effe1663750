// The real `zembra` program's memory while a link client switches a setting
// back and forth: the selected channel (SET MODE=A, SET MODE=B), which greys
// and colours the channel panels' lists again, and the trigger's slope, which
// disables and enables the trigger-type ribbons with their pictures. Neither
// may leave anything behind: after the first 1,000 switches (the program's
// caches filled) 20,000 more channel switches, or 5,000 slope switches, may
// grow the resident set by at most 2 MB. The figures are printed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e_process.h"
#include "zembra/platform/link.h"
#include "zembra/platform/link_client.h"
#include "zembra/testsupport/temp_home.h"

namespace {

namespace ts = zembra::testsupport;
namespace zp = zembra::platform;

// The process's resident set in kB (VmRSS of /proc/<pid>/status); -1 when
// it cannot be read.
long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// One conversation on the topic Control over a connection of its own.
struct Control {
    zp::LinkClient client;
    std::string conversation;

    ::testing::AssertionResult Open() {
        for (int tries = 0; tries < 300; ++tries) {
            if (client.Connect(zp::DefaultLinkSocketPath()) == zp::LinkClient::Status::Ok) break;
            usleep(100 * 1000);
        }
        if (!client.Connected()) return ::testing::AssertionFailure() << "no link server: " << client.Error();
        zp::LinkFrame frame;
        if (client.Receive(&frame, zp::LinkClient::After(20)) != zp::LinkClient::Status::Ok)
            return ::testing::AssertionFailure() << "no greeting: " << client.Error();
        if (client.Send({"CONNECT", "Control"}) != zp::LinkClient::Status::Ok ||
            client.Receive(&frame, zp::LinkClient::After(20)) != zp::LinkClient::Status::Ok ||
            frame.words.size() < 2 || frame.words[0] != "CONV")
            return ::testing::AssertionFailure() << "no conversation: " << client.Error();
        conversation = frame.words[1];
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult Execute(const std::string& command) {
        zp::LinkFrame frame;
        if (client.Send({"EXECUTE", conversation}, command) != zp::LinkClient::Status::Ok ||
            client.Receive(&frame, zp::LinkClient::After(20)) != zp::LinkClient::Status::Ok)
            return ::testing::AssertionFailure() << command << ": " << client.Error();
        if (frame.words.empty() || frame.words[0] != "ACK")
            return ::testing::AssertionFailure() << command << ": refused: " << frame.payload;
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult Switch(const char* one, const char* other, int times) {
        for (int i = 0; i < times; ++i) {
            ::testing::AssertionResult done = Execute(i % 2 == 0 ? one : other);
            if (!done) return done;
        }
        return ::testing::AssertionSuccess();
    }
};

struct Switches {
    const char* one;
    const char* other;
    int times;
};

TEST(SwitchMemory, SwitchesBackAndForthKeepTheResidentSetFlat) {
    ts::TempHome home;
    ASSERT_TRUE(zembra::e2e::RegisterModule("libzmbhscope.so"));
    ASSERT_TRUE(zembra::e2e::RegisterModule("libmxparser.so"));
    const pid_t pid = zembra::e2e::Spawn({ZEMBRA_PROGRAM});
    ASSERT_GT(pid, 0);
    zembra::e2e::KilledAtEnd guard{pid};

    Control control;
    ASSERT_TRUE(control.Open());
    // The panels are drawn after each command: every switch paints them.
    for (const Switches& s : {Switches{"SET MODE=A", "SET MODE=B", 20000},
                              Switches{"SET TRIGGER SLOPE=NEG", "SET TRIGGER SLOPE=POS", 5000}}) {
        SCOPED_TRACE(s.one);
        ASSERT_TRUE(control.Switch(s.one, s.other, 1000));
        const long before = ResidentKb(pid);
        ASSERT_GT(before, 0);
        ASSERT_TRUE(control.Switch(s.one, s.other, s.times));
        const long after = ResidentKb(pid);
        ASSERT_GT(after, 0);
        std::printf("%s / %s: resident set after 1,000 switches %ld kB, after %d more %ld kB: %+ld kB\n", s.one,
                    s.other, before, s.times, after, after - before);
        EXPECT_LE(after - before, 2 * 1024) << "the switches keep memory";
    }
}

} // namespace
