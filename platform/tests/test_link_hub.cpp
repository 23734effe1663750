// The link hub without a socket: how a client's stream ends. Once the hub
// has sent a client its last reply (the ERR of a broken stream, or the reply
// to its last request when it sent nothing more), nothing follows: no push,
// no CLOSED, and its conversations are closed.
#include <gtest/gtest.h>

#include "link_fixture.h"

namespace {

using namespace linktest;

struct LinkHubEndTest : ::testing::Test {
    void SetUp() override {
        system.Set("Status", "Ready");
        system.execute = [this](const std::string& command) {
            // A command that changes a watched item on its way.
            system.Set("Status", command);
            hub.ItemChanged("System", "Status");
            return zp::LinkExecuteResult{true, 0, "ran " + command};
        };
        ASSERT_TRUE(hub.AddTopic("System", &system));
        hub.SetExecuteScheduler([this](std::function<void()> job) { jobs.push_back(std::move(job)); });
        hub.SetSender(
            [this](zp::LinkHub::ClientId client, std::string bytes) {
                EXPECT_EQ(client, kClient);
                EXPECT_FALSE(closing) << "a frame after the last reply";
                ASSERT_TRUE(reader.Feed(bytes)) << reader.Error();
                zp::LinkFrame frame;
                while (reader.Next(&frame)) {
                    sent.push_back(HeaderOf(frame) + (frame.payload.empty() ? "" : "|" + frame.payload));
                }
            },
            [this](zp::LinkHub::ClientId client, bool afterWriting) {
                EXPECT_EQ(client, kClient);
                EXPECT_TRUE(afterWriting) << "dropped at once: its replies are lost";
                closing = true;
            });
    }
    void Frame(std::vector<std::string> words, std::string payload = {}) {
        hub.ClientFrame(kClient, zp::LinkFrame{std::move(words), std::move(payload)});
    }

    static constexpr zp::LinkHub::ClientId kClient = 5;
    MapTopic system;
    zp::LinkHub hub;
    std::vector<std::function<void()>> jobs;
    zp::LinkFrameReader reader{zp::kLinkMaxUnreadOutput};
    std::vector<std::string> sent;
    bool closing = false;
};

TEST_F(LinkHubEndTest, NothingFollowsTheLastReplyOfAStreamThatEnded) {
    struct Case {
        const char* name;
        bool broken; // else the client only stopped sending
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"broken", true, {"CONV 1 0", "OK 0", "ACK 5|ran X", "DATA 1 Status Text 1|X", "ERR 6|reason"}},
        {"ended", false, {"CONV 1 0", "OK 0", "ACK 5|ran X", "DATA 1 Status Text 1|X"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        sent.clear();
        closing = false;
        jobs.clear();
        system.Set("Status", "Ready");
        Frame({"CONNECT", "System"});
        Frame({"ADVISE", "1", "Status", "HOT"});
        Frame({"EXECUTE", "1"}, "X");
        Frame({"REQUEST", "1", "Status"});
        if (test.broken) {
            hub.ClientFailed(kClient, "reason");
        } else {
            hub.ClientEnded(kClient);
        }
        // Everything after the command waits for it.
        EXPECT_EQ(sent, (std::vector<std::string>{"CONV 1 0", "OK 0"}));
        EXPECT_FALSE(closing);
        ASSERT_EQ(jobs.size(), 1u);
        jobs[0]();
        EXPECT_EQ(sent, test.expected);
        EXPECT_TRUE(closing);
        // The change the command made, and the topic going away, reach no one.
        PumpFor(0.02);
        hub.FlushChanges();
        EXPECT_EQ(hub.ConversationCount(), 0u);
        EXPECT_EQ(system.closed, system.opened);
        hub.ItemChanged("System", {});
        PumpFor(0.02);
        EXPECT_EQ(sent, test.expected);
        // The server tells the hub of the close afterwards: nothing changes.
        hub.ClientClosed(kClient);
        EXPECT_EQ(sent, test.expected);
    }
    hub.RemoveTopic("System");
    EXPECT_EQ(sent, cases.back().expected);
}

TEST_F(LinkHubEndTest, AStreamThatEndsWithNothingWaitingClosesAtOnce) {
    Frame({"CONNECT", "System"});
    Frame({"ADVISE", "1", "Status", "HOT"});
    EXPECT_FALSE(closing);
    hub.ClientEnded(kClient);
    EXPECT_TRUE(closing);
    EXPECT_EQ(sent, (std::vector<std::string>{"CONV 1 0", "OK 0"}));
    EXPECT_EQ(system.closed, 1);
    system.Set("Status", "Busy");
    hub.ItemChanged("System", "Status");
    hub.FlushChanges();
    EXPECT_EQ(sent.size(), 2u);
}

} // namespace
