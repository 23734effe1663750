// Seeded, bounded random sessions against the link server: request streams
// built from the protocol's words, then damaged byte by byte, sent through
// the real socket in random pieces. The server must answer every request it
// could read once and in order, close a stream it cannot read with ERR, and
// go on serving the next client; with the I/O thread reading and with the
// UI thread reading for itself.
#include <gtest/gtest.h>

#include <random>

#include "link_fixture.h"
#include "zembra/testsupport/temp_home.h"

namespace {

using namespace linktest;

std::string RandomSession(std::mt19937& random) {
    static const std::vector<std::string> kVerbs = {"CONNECT", "DISCONNECT", "REQUEST", "ADVISE", "UNADVISE",
                                                    "EXECUTE", "POKE",       "HELLO",   "request"};
    static const std::vector<std::string> kWords = {"System", "Nowhere", "Status", "Value", "HOT",  "WARM",
                                                    "1",      "2",       "0",      "65",    "Text", "Bitmap"};
    std::string stream;
    const int count = 1 + static_cast<int>(random() % 24);
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> frame{kVerbs[random() % kVerbs.size()]};
        const int extra = static_cast<int>(random() % 4);
        for (int k = 0; k < extra; ++k) frame.push_back(kWords[random() % kWords.size()]);
        std::string payload;
        if (random() % 3 == 0) payload.assign(random() % 40, static_cast<char>('a' + random() % 26));
        stream += zp::EncodeLinkFrame(frame, payload);
    }
    // Damage: a few bytes changed, dropped or doubled.
    const int damage = static_cast<int>(random() % 4);
    for (int d = 0; d < damage && !stream.empty(); ++d) {
        const std::size_t at = random() % stream.size();
        switch (random() % 3) {
        case 0:
            stream[at] = static_cast<char>(random() % 256);
            break;
        case 1:
            stream.erase(at, 1);
            break;
        default:
            stream.insert(at, 1, stream[at]);
            break;
        }
    }
    return stream;
}

struct LinkServerMutation : ::testing::TestWithParam<ReadMode> {};

TEST_P(LinkServerMutation, EveryReadableRequestIsAnsweredOnceInOrderAndTheServerGoesOn) {
    zembra::testsupport::TempHome home;
    MapTopic system;
    system.Set("Status", "Ready");
    system.Set("Value", "1");
    system.execute = [&](const std::string& command) {
        system.Set("Value", command);
        return zp::LinkExecuteResult{command.size() % 2 == 0, static_cast<int>(command.size()), "odd"};
    };
    zp::LinkHub hub;
    ASSERT_TRUE(hub.AddTopic("System", &system));
    zp::LinkServer server(hub);
    std::string reason;
    ASSERT_TRUE(server.Start(WithReadMode({}, GetParam()), &reason)) << reason;

    for (unsigned seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const std::string stream = RandomSession(random);
        // What the server should read of it.
        zp::LinkFrameReader expected;
        expected.Feed(stream);
        std::size_t requests = 0;
        zp::LinkFrame frame;
        while (expected.Next(&frame)) ++requests;

        zp::LinkClient client;
        ConnectGreeted(client, server.SocketPath());
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t piece = 1 + random() % 64;
            if (client.SendRaw(std::string_view(stream).substr(at, piece)) != zp::LinkClient::Status::Ok) {
                // The server closes a stream it cannot read, maybe before the rest is sent.
                ASSERT_TRUE(expected.Failed()) << client.Error();
                break;
            }
            at += piece;
            if (random() % 4 == 0) zp::PumpMessages();
        }
        std::size_t replies = 0;
        bool closedWithErr = false;
        while (true) {
            // Long enough for a loaded machine until everything due has come.
            const bool due = replies < requests || (expected.Failed() && !closedWithErr);
            const auto status = ReceivePumping(client, &frame, due || expected.Failed() ? 10 : 0.05);
            if (status != zp::LinkClient::Status::Ok) {
                EXPECT_EQ(status == zp::LinkClient::Status::Lost, expected.Failed()) << client.Error();
                break;
            }
            const std::string& verb = frame.words[0];
            if (verb == "UPDATE" || verb == "CHANGED" || verb == "CLOSED") continue;
            if (replies == requests && expected.Failed()) {
                EXPECT_EQ(verb, "ERR");
                EXPECT_EQ(frame.payload, expected.Error());
                closedWithErr = true;
                continue;
            }
            ++replies;
            EXPECT_TRUE(verb == "CONV" || verb == "OK" || verb == "DATA" || verb == "ACK" || verb == "NAK" ||
                        verb == "ERR")
                << verb;
        }
        EXPECT_EQ(replies, requests);
        EXPECT_EQ(closedWithErr, expected.Failed());
        client.Close();
        PumpFor(0.005);
    }
    PumpFor(0.05);
    EXPECT_EQ(hub.ConversationCount(), 0u);
    EXPECT_EQ(system.opened, system.closed);
    zp::LinkClient last;
    ConnectGreeted(last, server.SocketPath());
    EXPECT_EQ(Ask(last, {"CONNECT", "System"}).first, "CONV 1 0");
}

INSTANTIATE_TEST_SUITE_P(Reading, LinkServerMutation, ::testing::Values(ReadMode::IoThread, ReadMode::UiThread),
                         ReadModeName);

} // namespace
