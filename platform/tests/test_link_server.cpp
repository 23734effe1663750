// The link server on the hand pump: its folder and socket rules, the peer
// check, conversations and their counters, requests, advises, the order and
// the turn of commands, and its bounds against clients that misbehave; each
// with the I/O thread reading and with the UI thread reading for itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "zembra/platform/paths.h"

#include "link_fixture.h"
#include "zembra/testsupport/temp_home.h"

namespace {

using namespace linktest;
namespace fs = std::filesystem;

// A client on a bare socket, as a shell tool would be: writes its bytes,
// may shut down its sending side, and reads what comes until the server
// closes.
class RawClient {
public:
    // Leaves m_fd at -1 if the socket cannot be made or the connect fails, which Connected()
    // reports. The path is cut to fit sun_path with one byte to spare, and the zeroed address
    // keeps it terminated.
    explicit RawClient(const fs::path& socketPath) {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
        if (m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    // Closes only a descriptor that is still open.
    ~RawClient() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    // Copying is deleted so that only one object ever closes the descriptor.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    bool Connected() const { return m_fd >= 0; }
    // MSG_NOSIGNAL makes a write to a closed peer return an error rather than raise SIGPIPE. A
    // short write counts as failure. Empty bytes send nothing and succeed, which the "nothing"
    // case relies on.
    bool Write(std::string_view bytes) {
        return m_fd >= 0 && send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Half-closes the socket: the server sees the end of the stream while this client can still
    // read its replies.
    bool ShutdownSending() { return m_fd >= 0 && shutdown(m_fd, SHUT_WR) == 0; }
    // Pumps the UI thread and reads until the server closes (true) or the
    // time is up (false); each frame read as "HEADER" or "HEADER|payload".
    bool ReadToEnd(std::vector<std::string>* frames, double seconds = 10) {
        // The deadline is computed in milliseconds, so the default of 10 seconds gives 10000 ms.
        const auto end = zp::LinkClient::Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        zp::LinkFrameReader reader(zp::kLinkMaxUnreadOutput);
        bool closed = false;
        while (!closed && zp::LinkClient::Clock::now() < end) {
            // Messages are pumped on every round, so work the server posts to this thread goes on
            // while the test waits. Each poll waits at most 5 ms.
            zp::PumpMessages();
            pollfd fd{m_fd, POLLIN, 0};
            if (poll(&fd, 1, 5) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = recv(m_fd, buffer, sizeof(buffer), 0);
            // recv returning 0 (an orderly close) or an error ends the loop as closed.
            closed = got <= 0;
            if (got > 0) {
                reader.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
            }
        }
        zp::LinkFrame frame;
        // Frames are decoded only after reading stops, so bytes of a frame the server never
        // finished are not returned.
        while (reader.Next(&frame)) {
            // "|" and the payload are added only when there is a payload, so a reply reads as
            // "DATA 1 Status Text 5|Ready" and a greeting as "HELLO Zembra 1 0".
            frames->push_back(HeaderOf(frame) + (frame.payload.empty() ? "" : "|" + frame.payload));
        }
        return closed;
    }

private:
    int m_fd = -1;
};

// Every test here runs twice, once for each ReadMode (see the instantiation at the end). The
// members are destroyed in reverse order, so the server goes before the hub it holds, and the hub
// before the topic it was given.
struct LinkServerTest : ::testing::TestWithParam<ReadMode> {
    void SetUp() override {
        system.Set("Status", "Ready");
        // Big is a 400 KiB item, used to make replies pile up faster than a client that never
        // reads takes them.
        system.Set("Big", std::string(400 * 1024, 'x'));
        ASSERT_TRUE(hub.AddTopic("System", &system));
    }
    // WithReadMode applies this run's read mode to whatever options the test passes.
    void Start(zp::LinkServerOptions options = {}) {
        std::string reason;
        ASSERT_TRUE(server.Start(WithReadMode(std::move(options), GetParam()), &reason)) << reason;
    }

    zembra::testsupport::TempHome home;
    MapTopic system;
    zp::LinkHub hub;
    zp::LinkServer server{hub};
};

TEST_P(LinkServerTest, MakesItsFolder0700AndItsSocket0600AndRemovesTheSocketWhenStopped) {
    // The folder is removed first, so the server must create it and set its mode itself.
    fs::remove_all(home.runtime() / "zembra");
    Start();
    struct stat info {};
    ASSERT_EQ(lstat((home.runtime() / "zembra").c_str(), &info), 0);
    // Masking with 07777 keeps the setuid, setgid and sticky bits, so the folder's mode must be
    // exactly 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(lstat(server.SocketPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(server.SocketPath(), home.runtime() / "zembra" / "Zembra.sock");
    server.Stop();
    EXPECT_FALSE(fs::exists(server.SocketPath()));
}

// Each refused folder fails in its own way: one is a symlink to a valid 0700 folder, one is 0755
// and one is 0770. Each start must fail with the same reason and leave no socket behind.
TEST_P(LinkServerTest, ServesNoFolderThatIsNotTheUsersOwn0700Folder) {
    const fs::path real = home.root() / "real";
    ASSERT_TRUE(fs::create_directory(real));
    ASSERT_EQ(chmod(real.c_str(), 0700), 0);
    fs::create_directory_symlink(real, home.root() / "linked");
    fs::create_directory(home.root() / "open");
    ASSERT_EQ(chmod((home.root() / "open").c_str(), 0755), 0);
    fs::create_directory(home.root() / "group");
    ASSERT_EQ(chmod((home.root() / "group").c_str(), 0770), 0);
    for (const char* folder : {"linked", "open", "group"}) {
        SCOPED_TRACE(folder);
        std::string reason;
        // The braced options give only the socket path, placing the socket in the folder under
        // test.
        EXPECT_FALSE(server.Start({home.root() / folder / "Zembra.sock"}, &reason));
        EXPECT_NE(reason.find("not the user's own folder of mode 0700"), std::string::npos) << reason;
        EXPECT_FALSE(fs::exists(home.root() / folder / "Zembra.sock"));
    }
    // A file where the socket goes is not removed.
    ASSERT_TRUE(zembra::testsupport::WriteFile(real / "Zembra.sock", "mine"));
    std::string reason;
    EXPECT_FALSE(server.Start({real / "Zembra.sock"}, &reason));
    EXPECT_EQ(zembra::testsupport::ReadFile(real / "Zembra.sock"), "mine");
    if (geteuid() == 0) {
        // Another owner's folder, for real.
        ASSERT_EQ(chown(real.c_str(), 65534, 65534), 0);
        // The file is removed so that ownership is the only reason left for the refusal.
        fs::remove(real / "Zembra.sock");
        EXPECT_FALSE(server.Start({real / "Zembra.sock"}, &reason));
        EXPECT_NE(reason.find("not the user's own"), std::string::npos) << reason;
    }
}

// First a socket file with no listener behind it: the server must replace it. Then a second server
// on the same path must refuse to start while the first is listening.
TEST_P(LinkServerTest, ReplacesAStaleSocketAndLeavesALiveOneAlone) {
    const fs::path dir = home.runtime() / "zembra";
    ASSERT_TRUE(zp::EnsureDirectory(dir, 0700));
    {
        // A socket whose server is gone.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (dir / "Zembra.sock").c_str());
        // Bound and closed without listen, this leaves a socket file that no one answers.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        close(fd);
    }
    Start();
    zp::LinkClient first;
    ConnectGreeted(first, server.SocketPath());

    MapTopic other;
    zp::LinkHub secondHub;
    zp::LinkServer second(secondHub);
    std::string reason;
    EXPECT_FALSE(second.Start({}, &reason));
    EXPECT_NE(reason.find("another server is listening"), std::string::npos) << reason;
    // Stopping the server that failed to start must not remove the first server's socket; the
    // connect at the end checks this.
    second.Stop();
    // The first still serves on its socket.
    EXPECT_EQ(Ask(first, {"CONNECT", "System"}).first, "CONV 1 0");
    zp::LinkClient again;
    ConnectGreeted(again, server.SocketPath());
}

// The peerUid option makes the server treat this process as another user. The connection is then
// dropped before any frame is read, so the topic is never opened.
TEST_P(LinkServerTest, DropsAPeerOfAnotherUserUnread) {
    zp::LinkServerOptions options;
    options.peerUid = geteuid() + 1; // the seam: this process counts as another user
    Start(options);
    zp::LinkClient client;
    ASSERT_EQ(client.Connect(server.SocketPath()), zp::LinkClient::Status::Ok);
    client.Send({"CONNECT", "System"});
    zp::LinkFrame frame;
    EXPECT_EQ(ReceivePumping(client, &frame, 2), zp::LinkClient::Status::Lost);
    EXPECT_EQ(system.opened, 0);
    // The client refuses a server of another user the same way.
    server.Stop();
    Start();
    // Connect's second argument is the uid the client expects the server to run as; a mismatch
    // gives OtherUser, not a connection.
    EXPECT_EQ(client.Connect(server.SocketPath(), geteuid() + 1), zp::LinkClient::Status::OtherUser);
}

// Runs only as root, so that a forked child can drop to another uid. The child's exit code carries
// the result: 0 if it was refused, 1 if it reached the server, 2 if it could not change user.
TEST_P(LinkServerTest, AnotherUserCannotReachTheSocketForReal) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a client as another user";
    }
    Start();
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(2);
        }
        zp::LinkClient client;
        const auto reached = client.Connect(server.SocketPath(), 0);
        _exit(reached == zp::LinkClient::Status::Ok ? 1 : 0);
    }
    int exitStatus = 0;
    ASSERT_EQ(waitpid(child, &exitStatus, 0), child);
    EXPECT_TRUE(WIFEXITED(exitStatus));
    EXPECT_EQ(WEXITSTATUS(exitStatus), 0) << "a client of another user reached the server";

    // Opened up by hand, the socket is reached, and the peer check drops
    // the other user's connection unread.
    for (fs::path dir = server.SocketPath().parent_path(); dir != home.root().parent_path(); dir = dir.parent_path()) {
        ASSERT_EQ(chmod(dir.c_str(), 0711), 0) << dir;
    }
    ASSERT_EQ(chmod(server.SocketPath().c_str(), 0666), 0);
    const pid_t peer = fork();
    if (peer == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(2);
        }
        zp::LinkClient client;
        if (client.Connect(server.SocketPath(), 0) != zp::LinkClient::Status::Ok) {
            _exit(3);
        }
        client.Send({"CONNECT", "System"});
        zp::LinkFrame frame;
        // The uid 0 passed to Connect is the root server's own, so the client side accepts it and
        // only the server's check can drop the peer.
        _exit(client.Receive(&frame, zp::LinkClient::After(5)) == zp::LinkClient::Status::Lost ? 0 : 1);
    }
    // The parent pumps while it polls the child with WNOHANG, since in UI-thread mode the server
    // acts only when pumped. The loop gives up after 10 s.
    const auto end = zp::LinkClient::Clock::now() + std::chrono::seconds(10);
    pid_t done = 0;
    while (done == 0 && zp::LinkClient::Clock::now() < end) {
        PumpFor(0.01);
        done = waitpid(peer, &exitStatus, WNOHANG);
    }
    ASSERT_EQ(done, peer);
    EXPECT_TRUE(WIFEXITED(exitStatus));
    EXPECT_EQ(WEXITSTATUS(exitStatus), 0) << "the other user's peer was served (1) or could not connect (3)";
    EXPECT_EQ(system.opened, 0);
}

// Shows that a request's reply comes only after this thread pumps its messages, and that the topic
// handler runs on this thread. WaitForMessage confirms the server posted work to the queue without
// it being run.
TEST_P(LinkServerTest, RequestsAreHandledOnlyFromTheUiThreadsPump) {
    Start();
    zp::LinkClient client;
    ConnectGreeted(client, server.SocketPath());
    std::thread::id handledOn;
    system.onRequest = [&](std::string_view) { handledOn = std::this_thread::get_id(); };
    ASSERT_EQ(Ask(client, {"CONNECT", "System"}).first, "CONV 1 0");
    ASSERT_EQ(client.Send({"REQUEST", "1", "Status"}), zp::LinkClient::Status::Ok);
    zp::LinkFrame frame;
    // The I/O thread (or the watch) only posts: without a pump there is no reply.
    EXPECT_EQ(client.Receive(&frame, zp::LinkClient::After(0.2)), zp::LinkClient::Status::TimedOut);
    EXPECT_TRUE(zp::WaitForMessage(std::chrono::seconds(5)));
    ASSERT_EQ(ReceivePumping(client, &frame), zp::LinkClient::Status::Ok);
    // "5Ready" is the header "DATA 1 Status Text 5" joined to the five-byte payload.
    EXPECT_EQ(HeaderOf(frame) + frame.payload, "DATA 1 Status Text 5Ready");
    EXPECT_EQ(handledOn, std::this_thread::get_id());
}

// Conversation numbers count up within one connection. "system" in lower case opens the same
// topic, and ConversationCount takes "SYSTEM", so topic names match without regard to case. When
// the client goes out of scope, its remaining conversation must be closed and the connection
// dropped once the server is pumped.
TEST_P(LinkServerTest, AClosedSocketClosesItsConversationsAndCounters) {
    Start();
    {
        zp::LinkClient client;
        ConnectGreeted(client, server.SocketPath());
        EXPECT_EQ(Ask(client, {"CONNECT", "System"}).first, "CONV 1 0");
        EXPECT_EQ(Ask(client, {"CONNECT", "system"}).first, "CONV 2 0");
        EXPECT_EQ(Ask(client, {"ADVISE", "2", "Status", "HOT"}).first, "OK 0");
        EXPECT_EQ(Ask(client, {"DISCONNECT", "1"}).first, "OK 0");
        EXPECT_EQ(system.opened, 2);
        EXPECT_EQ(system.closed, 1);
        EXPECT_EQ(hub.ConversationCount("SYSTEM"), 1u);
    }
    PumpFor(0.1);
    EXPECT_EQ(system.closed, 2);
    EXPECT_EQ(hub.ConversationCount(), 0u);
    EXPECT_EQ(server.ConnectionCount(), 0u);
    // A change afterwards goes nowhere.
    system.Set("Status", "Busy");
    hub.ItemChanged("System", "Status");
    PumpFor(0.02);
}

// Advises are pushed only when the item's text differs from the text last sent. Changes made
// before a pump are merged into one push of the final text.
TEST_P(LinkServerTest, PushesAChangeOncePerPassAndOnlyWhenTheTextChanged) {
    Start();
    zp::LinkClient client;
    ConnectGreeted(client, server.SocketPath());
    ASSERT_EQ(Ask(client, {"CONNECT", "System"}).first, "CONV 1 0");
    ASSERT_EQ(Ask(client, {"ADVISE", "1", "Status", "HOT"}).first, "OK 0");
    // The same text again: nothing.
    hub.ItemChanged("System", "Status");
    zp::LinkFrame frame;
    EXPECT_EQ(ReceivePumping(client, &frame, 0.1), zp::LinkClient::Status::TimedOut);
    // Three changes within one pass: one push, of the last.
    for (const char* text : {"A", "B", "C"}) {
        system.Set("Status", text);
        hub.ItemChanged("System", "status");
    }
    ASSERT_EQ(ReceivePumping(client, &frame), zp::LinkClient::Status::Ok);
    EXPECT_EQ(HeaderOf(frame), "UPDATE 1 Status Text 1");
    EXPECT_EQ(frame.payload, "C");
    EXPECT_EQ(ReceivePumping(client, &frame, 0.1), zp::LinkClient::Status::TimedOut);
    // Back and forth within a pass: no change seen, no push.
    system.Set("Status", "D");
    hub.ItemChanged("System", "Status");
    system.Set("Status", "C");
    hub.ItemChanged("System", "Status");
    EXPECT_EQ(ReceivePumping(client, &frame, 0.1), zp::LinkClient::Status::TimedOut);
    // Warm: a notice only; after UNADVISE nothing.
    ASSERT_EQ(Ask(client, {"ADVISE", "1", "Status", "warm"}).first, "OK 0");
    system.Set("Status", "E");
    // An empty item name still reaches the Status advise.
    hub.ItemChanged("System", {});
    ASSERT_EQ(ReceivePumping(client, &frame), zp::LinkClient::Status::Ok);
    EXPECT_EQ(HeaderOf(frame), "CHANGED 1 Status 0");
    ASSERT_EQ(Ask(client, {"UNADVISE", "1", "STATUS"}).first, "OK 0");
    system.Set("Status", "F");
    hub.ItemChanged("System", "Status");
    EXPECT_EQ(ReceivePumping(client, &frame, 0.1), zp::LinkClient::Status::TimedOut);
}

// Each bad input gets its own fresh connection. The server must answer with a bare "ERR" header
// carrying the reason as payload, then close.
TEST_P(LinkServerTest, RefusesBrokenAndOversizedFramesAndCloses) {
    Start();
    struct Case {
        std::string bytes;
        std::string reason;
    };
    // The cases in order: a length of 70000 and one of 2^30 over the 65536 limit; a 256-character
    // word; 2000 bytes with no newline; a length word "x"; a lone length; nine words before the
    // length; a tab inside a word; and a leading space.
    const std::vector<Case> cases = {
        {"REQUEST 1 Status 70000\n", "frame longer than 65536 bytes"},
        {"REQUEST 1 Status 1073741824\n", "frame longer than 65536 bytes"},
        {"REQUEST 1 " + std::string(256, 'S') + " 0\n", "a header word longer than 255 bytes"},
        {std::string(2000, 'A'), "header line longer than 1024 bytes"},
        {"REQUEST 1 Status x\n", "the last header word is not a length"},
        {"12\n", "a header needs a word before its length"},
        {"A B C D E F G H I 0\n", "too many words in the header"},
        {"REQUEST\t1 0\n", "a header word that is not printable ASCII"},
        {" REQUEST 0\n", "empty word in the header"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.reason);
        zp::LinkClient client;
        ConnectGreeted(client, server.SocketPath());
        ASSERT_EQ(client.SendRaw(test.bytes), zp::LinkClient::Status::Ok);
        zp::LinkFrame frame;
        ASSERT_EQ(ReceivePumping(client, &frame), zp::LinkClient::Status::Ok);
        EXPECT_EQ(frame.words, std::vector<std::string>{"ERR"});
        EXPECT_EQ(frame.payload, test.reason);
        EXPECT_EQ(ReceivePumping(client, &frame, 2), zp::LinkClient::Status::Lost);
    }
    // A request of the largest size is taken.
    zp::LinkClient client;
    ConnectGreeted(client, server.SocketPath());
    ASSERT_EQ(Ask(client, {"CONNECT", "System"}).first, "CONV 1 0");
    // A POKE whose payload is exactly kLinkMaxPayload bytes is parsed and answered with a NAK, not
    // refused with ERR.
    EXPECT_EQ(Ask(client, {"POKE", "1", "Status"}, std::string(zp::kLinkMaxPayload, 'p')).first, "NAK 0 19");
}

// Forty requests for the 400 KiB item ask for about 16 MB of replies the client never reads. The
// server must drop it and close its conversation, and a later client must still be served, with
// its numbering starting again at 1.
TEST_P(LinkServerTest, DropsAClientThatNeverReadsAndServesTheOthers) {
    Start();
    zp::LinkClient greedy;
    ConnectGreeted(greedy, server.SocketPath());
    ASSERT_EQ(Ask(greedy, {"CONNECT", "System"}).first, "CONV 1 0");
    std::string requests;
    for (int i = 0; i < 40; ++i) {
        requests += zp::EncodeLinkFrame({"REQUEST", "1", "Big"});
    }
    ASSERT_EQ(greedy.SendRaw(requests), zp::LinkClient::Status::Ok);
    const auto end = zp::LinkClient::Clock::now() + std::chrono::seconds(10);
    // Pumping goes on until the connection is gone, or for at most 10 s.
    while (server.ConnectionCount() > 0 && zp::LinkClient::Clock::now() < end) {
        PumpFor(0.01);
    }
    EXPECT_EQ(server.ConnectionCount(), 0u) << "the client that never reads is still connected";
    PumpFor(0.05);
    EXPECT_EQ(system.closed, system.opened);
    zp::LinkClient polite;
    ConnectGreeted(polite, server.SocketPath());
    EXPECT_EQ(Ask(polite, {"CONNECT", "System"}).first, "CONV 1 0");
}

// Fills every connection place. One more client connects at the socket but is dropped, and it gets
// in once a place is freed. One connection may then open kLinkMaxConversations conversations,
// numbered 1 up; the next CONNECT gets ERR 22 with its reason as payload.
TEST_P(LinkServerTest, BoundsConnectionsAndConversations) {
    Start();
    std::vector<std::unique_ptr<zp::LinkClient>> clients;
    for (std::size_t i = 0; i < zp::kLinkMaxConnections; ++i) {
        clients.push_back(std::make_unique<zp::LinkClient>());
        ConnectGreeted(*clients.back(), server.SocketPath());
    }
    zp::LinkClient oneTooMany;
    ASSERT_EQ(oneTooMany.Connect(server.SocketPath()), zp::LinkClient::Status::Ok);
    zp::LinkFrame frame;
    EXPECT_EQ(ReceivePumping(oneTooMany, &frame, 2), zp::LinkClient::Status::Lost);
    clients.pop_back();
    // The pump lets the server notice the closed client and free its place before the retry.
    PumpFor(0.05);
    ConnectGreeted(oneTooMany, server.SocketPath());

    for (std::size_t i = 1; i <= zp::kLinkMaxConversations; ++i) {
        ASSERT_EQ(Ask(oneTooMany, {"CONNECT", "System"}).first, "CONV " + std::to_string(i) + " 0");
    }
    EXPECT_EQ(Ask(oneTooMany, {"CONNECT", "System"}),
              std::make_pair(std::string("ERR 22"), std::string("too many conversations")));
}

// The scheduler stores the EXECUTE job instead of running it. The REQUEST sent behind the command
// must get no reply until the job runs, while other connections are still served.
TEST_P(LinkServerTest, RepliesStayInOrderBehindACommandWaitingItsTurn) {
    std::vector<std::function<void()>> jobs;
    hub.SetExecuteScheduler([&](std::function<void()> job) { jobs.push_back(std::move(job)); });
    system.execute = [](const std::string& command) { return zp::LinkExecuteResult{true, 0, "ran " + command}; };
    Start();
    zp::LinkClient client;
    ConnectGreeted(client, server.SocketPath());
    ASSERT_EQ(Ask(client, {"CONNECT", "System"}).first, "CONV 1 0");
    ASSERT_EQ(
        client.SendRaw(zp::EncodeLinkFrame({"EXECUTE", "1"}, "X") + zp::EncodeLinkFrame({"REQUEST", "1", "Status"})),
        zp::LinkClient::Status::Ok);
    zp::LinkFrame frame;
    EXPECT_EQ(ReceivePumping(client, &frame, 0.2), zp::LinkClient::Status::TimedOut);
    // Another connection is served meanwhile.
    zp::LinkClient other;
    ConnectGreeted(other, server.SocketPath());
    EXPECT_EQ(Ask(other, {"CONNECT", "System"}).first, "CONV 1 0");
    ASSERT_EQ(jobs.size(), 1u);
    jobs[0]();
    ASSERT_EQ(ReceivePumping(client, &frame), zp::LinkClient::Status::Ok);
    // The ACK carries the handler's text, and its reply comes before the DATA of the request that
    // was queued behind it.
    EXPECT_EQ(HeaderOf(frame) + frame.payload, "ACK 5ran X");
    ASSERT_EQ(ReceivePumping(client, &frame), zp::LinkClient::Status::Ok);
    EXPECT_EQ(HeaderOf(frame) + frame.payload, "DATA 1 Status Text 5Ready");
}

// The first command's handler yields: it sends the second client's EXECUTE and holds a whole
// conversation with a third client, pumping all the while. The log must show the third client's
// request served inside the yield, and the second command begun only after the first has ended.
TEST_P(LinkServerTest, ACommandArrivingDuringAnothersYieldRunsAfterIt) {
    std::vector<std::string> log;
    bool secondSent = false;
    zp::LinkClient second;
    system.onRequest = [&](std::string_view item) { log.push_back("request " + std::string(item)); };
    system.execute = [&](const std::string& command) {
        log.push_back("begin " + command);
        if (command == "first") {
            // A handler that yields: the UI thread's messages are pumped
            // while the other client's command and request arrive.
            second.SendRaw(zp::EncodeLinkFrame({"EXECUTE", "1"}, "second"));
            zp::LinkClient third;
            ConnectGreeted(third, server.SocketPath());
            EXPECT_EQ(Ask(third, {"CONNECT", "System"}).first, "CONV 1 0");
            EXPECT_EQ(Ask(third, {"REQUEST", "1", "Status"}).second, "Ready");
            // secondSent shows that the yielding branch ran.
            secondSent = true;
            PumpFor(0.1);
        }
        log.push_back("end " + command);
        return zp::LinkExecuteResult{true, 0, command};
    };
    Start();
    zp::LinkClient first;
    ConnectGreeted(first, server.SocketPath());
    ConnectGreeted(second, server.SocketPath());
    ASSERT_EQ(Ask(first, {"CONNECT", "System"}).first, "CONV 1 0");
    ASSERT_EQ(Ask(second, {"CONNECT", "System"}).first, "CONV 1 0");
    EXPECT_EQ(Ask(first, {"EXECUTE", "1"}, "first").second, "first");
    zp::LinkFrame frame;
    ASSERT_EQ(ReceivePumping(second, &frame), zp::LinkClient::Status::Ok);
    EXPECT_EQ(frame.payload, "second");
    EXPECT_TRUE(secondSent);
    EXPECT_EQ(log,
              (std::vector<std::string>{"begin first", "request Status", "end first", "begin second", "end second"}));
}

// A client writes all its bytes at once and shuts its sending side before any pump. The server
// must still answer every complete frame in order and then close. A frame cut short gets no
// answer, and a broken header gets its ERR.
TEST_P(LinkServerTest, AClientThatStopsSendingGetsEveryReplyThenTheClose) {
    system.execute = [](const std::string& command) { return zp::LinkExecuteResult{true, 0, "ran " + command}; };
    const std::string connect = zp::EncodeLinkFrame({"CONNECT", "System"});
    const std::string request = zp::EncodeLinkFrame({"REQUEST", "1", "Status"});
    const std::string execute = zp::EncodeLinkFrame({"EXECUTE", "1"}, "X");
    const std::string hello = "HELLO Zembra 1 0";
    struct Case {
        const char* name;
        std::string bytes; // sent before the shutdown, all at once
        std::vector<std::string> replies;
    };
    const std::vector<Case> cases = {
        {"requests",
         connect + request + request,
         {hello, "CONV 1 0", "DATA 1 Status Text 5|Ready", "DATA 1 Status Text 5|Ready"}},
        {"a command and a request behind it",
         connect + execute + request,
         {hello, "CONV 1 0", "ACK 5|ran X", "DATA 1 Status Text 5|Ready"}},
        {"a frame cut short",
         connect + request + request.substr(0, 7),
         {hello, "CONV 1 0", "DATA 1 Status Text 5|Ready"}},
        {"a broken header", connect + "REQUEST  1 0\n", {hello, "CONV 1 0", "ERR 24|empty word in the header"}},
        {"nothing", "", {hello}},
    };
    Start();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        RawClient client(server.SocketPath());
        ASSERT_TRUE(client.Connected());
        // No pump yet: every request still waits for the UI thread when the
        // server sees the end of the stream.
        ASSERT_TRUE(client.Write(test.bytes));
        ASSERT_TRUE(client.ShutdownSending());
        // The sleep gives the server time to see the end of the stream while every request still
        // waits for the UI thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<std::string> frames;
        EXPECT_TRUE(client.ReadToEnd(&frames)) << "the server never closed";
        EXPECT_EQ(frames, test.replies);
        // The pump lets the server close the dropped connection's conversations before the counts
        // are checked.
        PumpFor(0.02);
        EXPECT_EQ(hub.ConversationCount(), 0u);
        EXPECT_EQ(system.closed, system.opened);
    }
    EXPECT_EQ(server.ConnectionCount(), 0u);
}

// With a 300 ms idle timeout, each case sends bytes and then waits. The server must close with ERR
// 30 and the timeout in its reason, no sooner than the timeout. The 250 ms lower bound allows for
// timer slack.
TEST_P(LinkServerTest, AConnectionThatCompletesNoFrameInTimeIsClosedWithItsReason) {
    zp::LinkServerOptions options;
    options.idleTimeout = std::chrono::milliseconds(300);
    const std::string connect = zp::EncodeLinkFrame({"CONNECT", "System"});
    const std::string timedOut = "ERR 30|no complete frame within 0.3 s";
    struct Case {
        const char* name;
        std::string whole; // whole frames sent first, then a wait longer than the timeout
        std::string bytes;
        std::vector<std::string> replies;
    };
    const std::vector<Case> cases = {
        {"silent", "", "", {"HELLO Zembra 1 0", timedOut}},
        {"a header begun", "", "REQUEST 1", {"HELLO Zembra 1 0", timedOut}},
        {"a payload begun", "", connect + "EXECUTE 1 10\nabc", {"HELLO Zembra 1 0", "CONV 1 0", timedOut}},
        {"a header begun after a wait", connect, "REQUEST 1", {"HELLO Zembra 1 0", "CONV 1 0", timedOut}},
    };
    Start(options);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        RawClient client(server.SocketPath());
        ASSERT_TRUE(client.Connected());
        if (!test.whole.empty()) {
            ASSERT_TRUE(client.Write(test.whole));
            // A 0.5 s pump after whole frames is longer than the timeout, yet the case still
            // expects the close only after the unfinished bytes. That shows whole frames followed
            // by silence do not count as idle.
            PumpFor(0.5);
        }
        ASSERT_TRUE(client.Write(test.bytes));
        const auto begun = zp::LinkClient::Clock::now();
        std::vector<std::string> frames;
        EXPECT_TRUE(client.ReadToEnd(&frames)) << "still open";
        EXPECT_GE(zp::LinkClient::Clock::now() - begun, std::chrono::milliseconds(250));
        EXPECT_EQ(frames, test.replies);
    }
    // A client that has sent whole frames may wait as long as it likes, for
    // pushes say, and is served afterwards.
    zp::LinkClient watcher;
    ConnectGreeted(watcher, server.SocketPath());
    ASSERT_EQ(Ask(watcher, {"CONNECT", "System"}).first, "CONV 1 0");
    PumpFor(0.8);
    EXPECT_EQ(Ask(watcher, {"REQUEST", "1", "Status"}).second, "Ready");
    PumpFor(0.05);
    // Every raw client above was closed by the server, so only the watcher's connection remains.
    EXPECT_EQ(server.ConnectionCount(), 1u) << "only the watcher is left";
}

// After a 200 ms grace, connections that have sent no request may be closed to make room for a
// newcomer, the oldest first. Each gets ERR 44 with its reason. The regular client has sent a
// CONNECT, so it is never chosen.
TEST_P(LinkServerTest, SilentConnectionsGiveWayToANewClient) {
    zp::LinkServerOptions options;
    options.silentGrace = std::chrono::milliseconds(200);
    Start(options);
    // A real client first, then more silent ones than there are places.
    zp::LinkClient regular;
    ConnectGreeted(regular, server.SocketPath());
    ASSERT_EQ(Ask(regular, {"CONNECT", "System"}).first, "CONV 1 0");
    std::vector<std::unique_ptr<RawClient>> silent;
    // Eight more silent clients than there are places: the pump below leaves exactly
    // kLinkMaxConnections connections, the regular one among them.
    for (std::size_t i = 0; i < zp::kLinkMaxConnections + 8; ++i) {
        silent.push_back(std::make_unique<RawClient>(server.SocketPath()));
        ASSERT_TRUE(silent.back()->Connected());
    }
    PumpFor(0.3);
    EXPECT_EQ(server.ConnectionCount(), zp::kLinkMaxConnections);
    // A newcomer takes the place of the oldest silent one, and is served.
    zp::LinkClient newcomer;
    ConnectGreeted(newcomer, server.SocketPath());
    EXPECT_EQ(Ask(newcomer, {"CONNECT", "System"}).first, "CONV 1 0");
    EXPECT_EQ(Ask(newcomer, {"REQUEST", "1", "Status"}).second, "Ready");
    std::vector<std::string> frames;
    EXPECT_TRUE(silent.front()->ReadToEnd(&frames, 2));
    EXPECT_EQ(frames,
              (std::vector<std::string>{"HELLO Zembra 1 0", "ERR 44|closed for a new connection: no request came"}));
    // The client with a request on record keeps its place.
    for (int i = 0; i < 3; ++i) {
        zp::LinkClient another;
        ConnectGreeted(another, server.SocketPath());
        EXPECT_EQ(Ask(another, {"CONNECT", "System"}).first, "CONV 1 0");
    }
    EXPECT_EQ(Ask(regular, {"REQUEST", "1", "Status"}).second, "Ready");
}

// Stop closes the conversation at once, with no pump needed, and the client then sees the
// connection lost.
TEST_P(LinkServerTest, StoppingClosesEveryConversation) {
    Start();
    zp::LinkClient client;
    ConnectGreeted(client, server.SocketPath());
    ASSERT_EQ(Ask(client, {"CONNECT", "System"}).first, "CONV 1 0");
    server.Stop();
    EXPECT_EQ(system.closed, 1);
    EXPECT_EQ(hub.ConversationCount(), 0u);
    zp::LinkFrame frame;
    EXPECT_EQ(client.Receive(&frame, zp::LinkClient::After(2)), zp::LinkClient::Status::Lost);
}

// The host's watch: released before the descriptor it watched is closed (a
// loop still watching a closed number would watch whatever takes it next);
// a host that gives no handle leaves the reading to the I/O thread.
TEST(LinkServerWatch, EndsBeforeItsDescriptorClosesAndANullOneLeavesTheReadingToTheIoThread) {
    zembra::testsupport::TempHome home;
    MapTopic system;
    system.Set("Status", "Ready");
    zp::LinkHub hub;
    ASSERT_TRUE(hub.AddTopic("System", &system));
    struct Case {
        const char* name;
        bool giveHandle;
    };
    for (const Case& test : {Case{"watched", true}, Case{"no handle", false}}) {
        SCOPED_TRACE(test.name);
        int watched = -1;
        int watches = 0;
        bool openWhenReleased = false;
        zp::LinkServerOptions options;
        // The hook records the descriptor it is given and how often it is called. With a handle,
        // it wraps a PumpedWatch in a token whose deleter first releases the watch and then
        // records whether the descriptor is still open. Without a handle it returns nullptr, and
        // openWhenReleased stays false.
        options.uiWatch = [&](int fd, std::function<void()> readable) -> std::shared_ptr<void> {
            watched = fd;
            ++watches;
            if (!test.giveHandle) return nullptr;
            auto inner = PumpedWatch::Make(fd, std::move(readable));
            // The deleter captures openWhenReleased by reference; it runs inside server.Stop(),
            // while this iteration's locals still exist.
            return std::shared_ptr<void>(new int(0), [&, fd, inner](int* token) mutable {
                inner.reset();
                openWhenReleased = fcntl(fd, F_GETFD) != -1;
                delete token;
            });
        };
        zp::LinkServer server(hub);
        std::string reason;
        ASSERT_TRUE(server.Start(options, &reason)) << reason;
        EXPECT_EQ(watches, 1);
        EXPECT_GE(watched, 0);
        zp::LinkClient client;
        ConnectGreeted(client, server.SocketPath());
        ASSERT_EQ(Ask(client, {"CONNECT", "System"}).first, "CONV 1 0");
        EXPECT_EQ(Ask(client, {"REQUEST", "1", "Status"}).second, "Ready");
        server.Stop();
        EXPECT_EQ(openWhenReleased, test.giveHandle);
    }
}

// Reading for itself, the UI thread goes on reading the one open
// connection after serving it: a frame that follows within the linger is
// answered in the same call of the watch, without the loop running again;
// the call ends when the client goes quiet for the linger, or ends its
// connection.
TEST(LinkServerWatch, TheUiThreadReadsTheNextFrameOfItsOneClientWithinTheLinger) {
    zembra::testsupport::TempHome home;
    MapTopic system;
    system.Set("Status", "Ready");
    zp::LinkHub hub;
    ASSERT_TRUE(hub.AddTopic("System", &system));
    struct Case {
        const char* name;
        bool closeAfterSecondReply; // else stays open, silent, until the call returned
    };
    for (const Case& test : {Case{"client ends", true}, Case{"client goes quiet", false}}) {
        SCOPED_TRACE(test.name);
        int watched = -1;
        std::function<void()> readable;
        zp::LinkServerOptions options;
        // Long enough that the client's next frame always comes within it,
        // however the threads are scheduled; bounded by the quiet case.
        options.uiLinger = std::chrono::milliseconds(test.closeAfterSecondReply ? 20000 : 2000);
        options.uiLingerMost = std::chrono::milliseconds(20000);
        // The callback is only stored, never hooked to a loop, so readable runs only when the test
        // calls it below.
        options.uiWatch = [&](int fd, std::function<void()> onReadable) -> std::shared_ptr<void> {
            watched = fd;
            readable = std::move(onReadable);
            return std::make_shared<int>(0); // the test calls it itself, once
        };
        zp::LinkServer server(hub);
        std::string reason;
        ASSERT_TRUE(server.Start(options, &reason)) << reason;
        ASSERT_GE(watched, 0);

        // These flags are atomic because both threads read and write them. conv, data and failure
        // are written by the client thread and read only after the join.
        std::atomic<bool> greeted{false}, returned{false};
        std::string conv, data, failure;
        std::thread client([&] {
            zp::LinkClient c;
            zp::LinkFrame frame;
            if (c.Connect(server.SocketPath()) != zp::LinkClient::Status::Ok ||
                c.Receive(&frame, zp::LinkClient::After(10)) != zp::LinkClient::Status::Ok) {
                failure = "no greeting";
                greeted = true;
                return;
            }
            greeted = true;
            if (c.Send({"CONNECT", "System"}) == zp::LinkClient::Status::Ok &&
                c.Receive(&frame, zp::LinkClient::After(10)) == zp::LinkClient::Status::Ok) {
                conv = HeaderOf(frame);
                // Asked at once after the reply: read within the same call.
                if (c.Send({"REQUEST", "1", "Status"}) == zp::LinkClient::Status::Ok &&
                    c.Receive(&frame, zp::LinkClient::After(10)) == zp::LinkClient::Status::Ok) {
                    data = frame.payload;
                }
            }
            // In the quiet case the client stays open and silent until the call has returned, so
            // the call must have ended on the linger, not on a close. If it has not returned
            // within 10 s, that is recorded as a failure.
            if (!test.closeAfterSecondReply) {
                const auto end = zp::LinkClient::Clock::now() + std::chrono::seconds(10);
                while (!returned && zp::LinkClient::Clock::now() < end) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                if (!returned) failure = "the call went on while the client was quiet";
            }
            c.Close();
        });
        // The greeting comes through the UI thread's queue.
        const auto end = zp::LinkClient::Clock::now() + std::chrono::seconds(10);
        // The greeting is sent through this thread's message queue, so the test pumps until the
        // client has it, for at most 10 s.
        while (!greeted && zp::LinkClient::Clock::now() < end) {
            zp::PumpMessages();
            zp::WaitForMessage(std::chrono::milliseconds(1));
        }
        pollfd ready{watched, POLLIN, 0};
        // Waits until the client's CONNECT makes the descriptor readable. The single call of
        // readable that follows must answer both the CONNECT and the REQUEST sent after it.
        ASSERT_EQ(poll(&ready, 1, 10000), 1);
        readable();
        returned = true;
        client.join();
        EXPECT_EQ(failure, "");
        EXPECT_EQ(conv, "CONV 1 0");
        EXPECT_EQ(data, "Ready");
        server.Stop();
    }
}

// Runs every LinkServerTest once with the I/O thread reading and once with the UI thread reading;
// ReadModeName names each instance.
INSTANTIATE_TEST_SUITE_P(Reading, LinkServerTest, ::testing::Values(ReadMode::IoThread, ReadMode::UiThread),
                         ReadModeName);

} // namespace
