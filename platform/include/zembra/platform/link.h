// The program as a link server for other programs of the same user: topics
// with items that other programs request, watch (hot: data pushed; warm: a
// notice pushed) and send commands to, over a Unix-domain socket in the
// user's runtime folder. The wire protocol is docs/link-protocol.md.
//
// LinkHub holds the topics and the conversations and answers requests; it
// knows nothing of sockets. LinkServer owns the socket and an I/O thread that
// accepts, writes what could not be written at once, times connections out,
// and reads: either itself, posting what it read to a window of the UI thread
// (every request is then handled from PumpMessages), or, where the host's
// event loop can watch a descriptor (LinkServerOptions::uiWatch), the UI
// thread reads the connections itself from that loop and hands the requests
// to the hub at once. Replies never block (what does not fit is queued for
// the I/O thread to write).
//
// Thread: the UI thread for everything, except where a comment says so.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zembra/platform/export.h"
#include "zembra/platform/link_frame.h"
#include "zembra/platform/messages.h"

namespace zembra::platform {

// Bounds of the server.
constexpr std::size_t kLinkMaxConnections = 32;
constexpr std::size_t kLinkMaxConversations = 64;         // per connection
constexpr std::size_t kLinkMaxUnreadOutput = 1024 * 1024; // per connection, bytes
constexpr std::size_t kLinkMaxWaitingRequests = 256;      // per connection, behind an execute
// Largest data of one reply or push (a picture may pass a request's 64 KiB).
constexpr std::size_t kLinkMaxReplyData = kLinkMaxUnreadOutput - 4096;
// A connection that has sent no complete frame since it connected, or that
// has held a part of a frame, this long gets ERR and is closed.
constexpr std::chrono::milliseconds kLinkIdleTimeout{10000};
// With every connection taken, a new one takes the place of the oldest that
// has sent no complete frame since it connected at least this long ago.
constexpr std::chrono::milliseconds kLinkSilentGrace{3000};
// How long the UI thread, having served a connection's frames, goes on
// reading that connection for the next one before it returns to its event
// loop (when the UI thread reads for itself and one connection is open),
// and the most it stays so in one go while frames keep coming.
constexpr std::chrono::microseconds kLinkUiLinger{60};
constexpr std::chrono::microseconds kLinkUiLingerMost{1000};

// The socket's file name in the runtime folder.
constexpr const char* kLinkSocketName = "Zembra.sock";
// The server's path: UserRuntimeDirectory() / kLinkSocketName.
ZPLATFORM_API std::filesystem::path DefaultLinkSocketPath();

// What an execute answered: accepted with the answer of its last query
// (empty when none), or refused at a scan position (1-based; 0 when the
// refusal has none) with a reason.
struct LinkExecuteResult {
    bool accepted = false;
    int position = 0;
    std::string text; // the answer, or the reason of a refusal
};

enum class LinkLookup { Found, NoItem, NoFormat };

// A topic, served while it is added to a hub. The hub never owns it.
class ZPLATFORM_API LinkTopic {
public:
    virtual ~LinkTopic();
    // The item names, in the topic's order.
    virtual std::vector<std::string> Items() = 0;
    // The item's data in a format (empty: the item's own); on Found sets
    // *format to the format served and *data to the bytes. Names compare
    // without regard to ASCII case.
    virtual LinkLookup Request(std::string_view item, std::string_view wanted, std::string* format,
                               std::string* data) = 0;
    // Runs a command. The default refuses at 0: the topic takes none.
    virtual LinkExecuteResult Execute(const std::string& command);
    // A conversation on the topic opened or closed.
    virtual void LinkOpened() {}
    virtual void LinkClosed() {}
};

class ZPLATFORM_API LinkHub {
public:
    using ClientId = std::uint64_t;
    // Queues bytes for a client (never blocks).
    using Sender = std::function<void(ClientId client, std::string bytes)>;
    // Closes a client's connection: at once (a client that floods the hub),
    // or once what was queued for it is written (a stream it broke).
    using Dropper = std::function<void(ClientId client, bool afterWriting)>;
    // Runs a job later from the loop allowed to run commands.
    using Scheduler = std::function<void(std::function<void()> job)>;

    LinkHub();
    ~LinkHub();
    LinkHub(const LinkHub&) = delete;
    LinkHub& operator=(const LinkHub&) = delete;

    // Adds a topic (not owned) under a name (case-blind); false when a topic
    // of that name is there already or the name is not a protocol word.
    bool AddTopic(std::string name, LinkTopic* topic);
    // Removes the topic: each conversation on it is closed (the client gets
    // CLOSED) and counted closed. Unknown names are ignored.
    void RemoveTopic(std::string_view name);
    bool HasTopic(std::string_view name) const;
    // Topic names in the order added.
    std::vector<std::string> TopicNames() const;

    // An item's data may have changed ("" : every item of the topic). The
    // watched items are compared and pushed once per pass of the UI thread's
    // pump, and only those whose data changed since last sent.
    void ItemChanged(std::string_view topic, std::string_view item);
    // Pushes the changes now (the hub's own posted message does it too).
    void FlushChanges();

    // Where executes run: the default posts to the hub's window, so they run
    // from PumpMessages; the forms layer runs them from the main loop's
    // wait. Executes run one at a time, in arrival order, never inside one
    // another.
    void SetExecuteScheduler(Scheduler scheduler);
    // True while an execute must be refused at once ("busy: a dialog is
    // open"); null: never.
    void SetBusyProbe(std::function<bool()> busy);
    bool Executing() const { return m_executing; }

    // The transport.
    void SetSender(Sender sender, Dropper dropper = {});
    void ClientFrame(ClientId client, LinkFrame frame);
    // The client's stream broke after the frames given so far: once they are
    // answered it gets ERR with the reason and its connection closes.
    void ClientFailed(ClientId client, std::string reason);
    // The client sends nothing more (it shut down its sending side): once the
    // frames given so far are answered, its connection closes.
    void ClientEnded(ClientId client);
    void ClientClosed(ClientId client);

    // Conversations open now (on one topic: case-blind; empty: all).
    std::size_t ConversationCount(std::string_view topic = {}) const;

private:
    struct Advise {
        std::string item;
        bool hot = true;
        std::string format;
        std::string last;
        bool pending = false;
    };
    struct Conversation {
        std::string topic;
        std::vector<Advise> advises;
    };
    // A request waiting its turn, or the end of the client's stream.
    struct Waiting {
        enum class Kind { Request, Broken, Ended };
        Kind kind = Kind::Request;
        LinkFrame frame; // Broken: the payload is the reason
    };
    struct Client {
        std::map<std::uint32_t, Conversation> conversations;
        std::uint32_t nextConversation = 1;
        std::deque<Waiting> waiting;
        bool blocked = false; // its head is an execute waiting to run
    };
    struct TopicEntry {
        std::string name;
        LinkTopic* topic;
    };
    struct PendingExecute {
        ClientId client;
        std::uint32_t conversation;
        std::string command;
    };

    TopicEntry* FindTopic(std::string_view name);
    const TopicEntry* FindTopic(std::string_view name) const;
    void Send(ClientId client, const std::vector<std::string>& words, std::string_view payload = {});
    void Serve(ClientId client);
    // False when the frame is an execute that must wait its turn.
    bool Handle(ClientId client, Client& state, const LinkFrame& frame);
    // The client's last reply is sent: it is forgotten (nothing is pushed to
    // it any more) and its connection closes once that reply is written.
    void Finish(ClientId client);
    void CloseConversation(Conversation& conversation);
    void ScheduleExecutes();
    void RunExecutes();
    void ScheduleFlush();

    std::vector<TopicEntry> m_topics;
    std::map<ClientId, Client> m_clients;
    std::deque<PendingExecute> m_executes;
    Sender m_sender;
    Dropper m_dropper;
    Scheduler m_scheduler;
    std::function<bool()> m_busy;
    bool m_executing = false;
    bool m_flushPosted = false;
    bool m_executesPosted = false;
    WindowHandle m_window = 0;
    MessageId m_flushMessage = 0;
    MessageId m_executeMessage = 0;
    std::shared_ptr<bool> m_alive;
};

// A host's event loop watching a descriptor from the UI thread: from the
// call on, the loop runs `readable` on the UI thread, between its events,
// whenever the descriptor can be read, until the returned handle is released.
// A null handle: the loop cannot watch it.
using LinkDescriptorWatch = std::function<std::shared_ptr<void>(int fd, std::function<void()> readable)>;

struct LinkServerOptions {
    // Empty: DefaultLinkSocketPath(). Its folder is made 0700 when missing,
    // and must be the user's own real folder of mode 0700.
    std::filesystem::path socketPath;
    // The user a peer must run as (tests set another to see a peer refused).
    uid_t peerUid = static_cast<uid_t>(-1); // -1: the process's own
    // How long a connection may go without completing a frame (see
    // kLinkIdleTimeout; tests shorten it). Zero or less: for ever.
    std::chrono::milliseconds idleTimeout = kLinkIdleTimeout;
    // How long a silent connection keeps its place against a new one (see
    // kLinkSilentGrace).
    std::chrono::milliseconds silentGrace = kLinkSilentGrace;
    // See kLinkUiLinger and kLinkUiLingerMost (tests lengthen them). Zero:
    // the UI thread returns to its loop after each read.
    std::chrono::microseconds uiLinger = kLinkUiLinger;
    std::chrono::microseconds uiLingerMost = kLinkUiLingerMost;
    // Called once by Start (on the UI thread) for a descriptor that is
    // readable while any connection can be read; the UI thread then reads
    // the connections itself when it runs (one hop less a request). Empty,
    // or a null handle: the I/O thread reads and posts.
    LinkDescriptorWatch uiWatch = {};
};

class ZPLATFORM_API LinkServer {
public:
    // The hub must outlive the server (stop the server first).
    explicit LinkServer(LinkHub& hub);
    ~LinkServer();
    LinkServer(const LinkServer&) = delete;
    LinkServer& operator=(const LinkServer&) = delete;

    // Starts listening; false with the reason when it cannot (a folder that
    // is not the user's own 0700 folder, a live server on the socket, a
    // socket that cannot be made). A stale socket is replaced.
    bool Start(const LinkServerOptions& options, std::string* reason);
    // Stops: every connection is closed and its conversations are counted
    // closed; the socket is removed. Also done by the destructor.
    void Stop();
    bool Running() const;
    const std::filesystem::path& SocketPath() const;
    // Connections open now (any thread).
    std::size_t ConnectionCount() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace zembra::platform
