// The link server's socket: the folder and socket rules, the peer check, the
// I/O thread that accepts, writes, times out and (unless the UI thread reads
// for itself) reads and posts what it read to the UI thread, and the UI
// thread's own reading. The I/O thread never handles a request itself.
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "zembra/platform/link.h"
#include "zembra/platform/paths.h"

namespace zembra::platform {
namespace {

constexpr MessageId kInboundMessage = WM_USER + 1;
constexpr std::size_t kReadChunk = 64 * 1024;
// A connection whose frames the UI thread has not taken yet stops being read
// past this many bytes.
constexpr std::size_t kMaxUnhandledInput = 1024 * 1024;

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string SecondsText(std::chrono::milliseconds span) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(span.count()) / 1000.0);
    return text;
}

bool FillAddress(const std::filesystem::path& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.empty() || text.size() >= sizeof(address->sun_path)) {
        return false;
    }
    std::memcpy(address->sun_path, text.data(), text.size());
    return true;
}

} // namespace

struct LinkServer::State {
    explicit State(LinkHub& h) : hub(h) {}

    using Clock = std::chrono::steady_clock;
    struct Connection {
        int fd = -1;
        LinkFrameReader reader;
        std::string out;               // guarded by mutex
        std::size_t inputHeld = 0;     // guarded by mutex: bytes posted, not yet handled
        bool drop = false;             // guarded by mutex
        bool closeWhenWritten = false; // guarded by mutex
        bool readStopped = false;      // broken, ended or timed out: nothing more is read
        bool framed = false;           // a complete frame came
        Clock::time_point connected;
        // Since when the connection waits for a frame to complete: from the
        // connect until its first frame, then while a part of one is held.
        std::optional<Clock::time_point> waitingSince;
    };
    struct Event {
        LinkHub::ClientId client = 0;
        bool closed = false;
        bool ended = false;  // the peer sends nothing more
        bool failed = false; // the frame's payload is the reason
        LinkFrame frame;
        std::size_t size = 0;
    };

    LinkHub& hub;
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
    uid_t peerUid = 0;
    std::chrono::milliseconds idleTimeout = kLinkIdleTimeout;
    std::chrono::milliseconds silentGrace = kLinkSilentGrace;
    std::chrono::microseconds uiLinger = kLinkUiLinger;
    std::chrono::microseconds uiLingerMost = kLinkUiLingerMost;
    int listenFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    WindowHandle window = 0;
    std::thread thread;
    std::vector<char> chunk = std::vector<char>(kReadChunk); // I/O thread: what one recv takes
    // Reading on the UI thread: the connections not stopped reading are in
    // this epoll set (keyed by client id), which the host's loop watches.
    bool uiReads = false;
    int epollFd = -1;
    std::shared_ptr<void> watch;                               // UI thread
    std::vector<char> uiChunk;                                 // UI thread: what one recv takes
    std::vector<Event> uiEvents;                               // UI thread: what one connection gave
    bool uiReading = false;                                    // UI thread
    std::size_t uiMembers = 0;                                 // guarded by mutex: connections in the set
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};
    std::atomic<std::size_t> connectionCount{0};

    mutable std::mutex mutex;
    std::map<LinkHub::ClientId, Connection> connections; // erased by the I/O thread only
    std::deque<Event> inbound;
    bool inboundPosted = false;
    std::set<LinkHub::ClientId> known; // UI thread: clients the hub heard of
    LinkHub::ClientId nextClient = 1;

    void Wake() const {
        const char byte = 1;
        [[maybe_unused]] auto written = write(wakeWrite, &byte, 1);
    }

    // UI thread.
    void Send(LinkHub::ClientId client, std::string bytes) {
        {
            std::lock_guard lock(mutex);
            auto it = connections.find(client);
            if (it == connections.end() || it->second.drop || it->second.closeWhenWritten) {
                return; // nothing follows the closing frame
            }
            Connection& connection = it->second;
            std::size_t done = 0;
            if (connection.out.empty()) {
                // Straight to the socket when nothing waits before it; what
                // does not fit now is left to the I/O thread (never blocks).
                const ssize_t sent = send(connection.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sent > 0) {
                    done = static_cast<std::size_t>(sent);
                } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    connection.drop = true;
                }
                if (done == bytes.size() || connection.drop) {
                    if (connection.drop) {
                        Wake();
                    }
                    return;
                }
            }
            if (connection.out.size() + (bytes.size() - done) > kLinkMaxUnreadOutput) {
                connection.drop = true; // a client that does not read its replies
            } else {
                connection.out.append(bytes, done, std::string::npos);
            }
        }
        Wake();
    }

    void Drop(LinkHub::ClientId client, bool afterWriting) {
        {
            std::lock_guard lock(mutex);
            auto it = connections.find(client);
            if (it != connections.end()) {
                (afterWriting ? it->second.closeWhenWritten : it->second.drop) = true;
            }
        }
        Wake();
    }

    // UI thread: hands what the I/O thread read to the hub.
    void HandleInbound() {
        std::deque<Event> events;
        bool resume = false;
        {
            std::lock_guard lock(mutex);
            events.swap(inbound);
            inboundPosted = false;
            for (const auto& event : events) {
                auto it = connections.find(event.client);
                if (it != connections.end()) {
                    std::size_t& held = it->second.inputHeld;
                    const bool wasStopped = held >= kMaxUnhandledInput;
                    held -= std::min(held, event.size);
                    // Only a connection not read for its backlog needs the
                    // I/O thread to look again; otherwise it sleeps on.
                    resume = resume || (wasStopped && held < kMaxUnhandledInput);
                }
            }
        }
        if (resume) {
            Wake();
        }
        for (auto& event : events) {
            Deliver(event);
        }
    }

    // UI thread, mutex not held: one event to the hub.
    void Deliver(Event& event) {
        if (event.closed) {
            known.erase(event.client);
            hub.ClientClosed(event.client);
        } else if (event.failed) {
            known.insert(event.client);
            hub.ClientFailed(event.client, std::move(event.frame.payload));
        } else if (event.ended) {
            known.insert(event.client);
            hub.ClientEnded(event.client);
        } else {
            known.insert(event.client);
            hub.ClientFrame(event.client, std::move(event.frame));
        }
    }

    // UI thread, reading for itself: reads each connection that can be read
    // once and hands what it held to the hub at once.
    void ReadOnUiThread() {
        if (uiReading) {
            return; // a handler's own wait: the outer read goes on afterwards
        }
        uiReading = true;
        uiEvents.clear();
        bool single = false;
        {
            // The set readable with one connection in it: that one can be
            // read, with no call to ask which.
            std::lock_guard lock(mutex);
            if (uiMembers == 1) {
                for (auto& [id, connection] : connections) {
                    if (!connection.readStopped) {
                        ReadLocked(id);
                        single = true;
                        break;
                    }
                }
            }
        }
        if (single) {
            const bool served = !uiEvents.empty();
            DeliverUiEvents();
            if (served) {
                LingerOnSingle();
            }
        } else {
            epoll_event ready[kLinkMaxConnections];
            const int count = epoll_wait(epollFd, ready, static_cast<int>(kLinkMaxConnections), 0);
            for (int i = 0; i < count; ++i) {
                {
                    std::lock_guard lock(mutex);
                    ReadLocked(ready[i].data.u64);
                }
                DeliverUiEvents();
            }
        }
        uiReading = false;
    }

    // UI thread, after serving the one connection's frames: a client that
    // asks again at once (a script polling an item, a request after each
    // reply) usually does so within tens of microseconds; its next frame is
    // read here, for uiLinger after the last one, without a sleep in the
    // toolkit's loop and a wake for it. The loop's other work waits
    // uiLingerMost at most.
    void LingerOnSingle() {
        if (uiLinger.count() <= 0) {
            return;
        }
        const Clock::time_point begun = Clock::now();
        Clock::time_point until = begun + uiLinger;
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (uiMembers != 1) {
                    return;
                }
                for (auto& [id, connection] : connections) {
                    if (!connection.readStopped) {
                        ReadLocked(id);
                        break;
                    }
                }
            }
            const Clock::time_point now = Clock::now();
            if (!uiEvents.empty()) {
                DeliverUiEvents();
                until = now + uiLinger;
            }
            if (now >= until || now - begun >= uiLingerMost) {
                return;
            }
        }
    }

    void DeliverUiEvents() {
        for (auto& event : uiEvents) {
            Deliver(event);
        }
        uiEvents.clear();
    }

    // UI thread, mutex held: one recv of the connection into uiEvents.
    void ReadLocked(LinkHub::ClientId id) {
        auto it = connections.find(id);
        if (it == connections.end() || it->second.readStopped) {
            return;
        }
        Connection& connection = it->second;
        if (connection.drop) {
            StopReadingLocked(connection); // the I/O thread closes it
            return;
        }
        const ssize_t got = recv(connection.fd, uiChunk.data(), uiChunk.size(), MSG_DONTWAIT);
        if (got < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                // Only the I/O thread closes: it tells the hub.
                StopReadingLocked(connection);
                connection.drop = true;
                Wake();
            }
            return;
        }
        if (got == 0) {
            EndedLocked(id, connection, &uiEvents);
            return;
        }
        AbsorbLocked(id, connection, std::string_view(uiChunk.data(), static_cast<std::size_t>(got)), &uiEvents);
    }

    // Mutex held: the connection is read no more (and leaves the UI thread's set).
    void StopReadingLocked(Connection& connection) {
        if (uiReads && !connection.readStopped) {
            epoll_ctl(epollFd, EPOLL_CTL_DEL, connection.fd, nullptr);
            --uiMembers;
        }
        connection.readStopped = true;
    }

    // Mutex held: the peer shut down its sending side (or closed; then the
    // replies are lost anyway): the requests it sent are answered first,
    // then the hub closes the connection.
    void EndedLocked(LinkHub::ClientId id, Connection& connection, std::vector<Event>* events) {
        StopReadingLocked(connection);
        Event event;
        event.client = id;
        event.ended = true;
        events->push_back(std::move(event));
    }

    // Mutex held: bytes read from the connection; the frames they complete
    // (and the failure of a broken one) go to events.
    void AbsorbLocked(LinkHub::ClientId id, Connection& live, std::string_view bytes, std::vector<Event>* events) {
        live.reader.Feed(bytes);
        const Clock::time_point now = Clock::now();
        LinkFrame frame;
        bool completed = false;
        while (live.reader.Next(&frame)) {
            completed = true;
            Event event;
            event.client = id;
            event.size = frame.payload.size() + 64;
            event.frame = std::move(frame);
            events->push_back(std::move(event));
        }
        if (completed) {
            live.framed = true;
            live.waitingSince.reset();
        }
        if (live.reader.Buffered() > 0 && !live.waitingSince) {
            live.waitingSince = now; // a frame begun
            if (uiReads) {
                Wake(); // its deadline counts from now
            }
        }
        if (live.reader.Failed() && !live.readStopped) {
            // Nothing after a broken frame can be read: once the frames
            // before it are answered, the hub says why and closes.
            StopReadingLocked(live);
            Event event;
            event.client = id;
            event.failed = true;
            event.frame.payload = live.reader.Error();
            events->push_back(std::move(event));
        }
    }

    // I/O thread, mutex held.
    void PostLocked(Event event) {
        inbound.push_back(std::move(event));
        if (!inboundPosted) {
            inboundPosted = PostMessage(window, kInboundMessage);
        }
    }

    void CloseLocked(std::map<LinkHub::ClientId, Connection>::iterator it) {
        StopReadingLocked(it->second);
        close(it->second.fd);
        Event event;
        event.client = it->first;
        event.closed = true;
        PostLocked(std::move(event));
        connections.erase(it);
        connectionCount = connections.size();
    }

    void Accept() {
        while (true) {
            const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            ucred credentials{};
            socklen_t length = sizeof(credentials);
            const bool sameUser = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
                                  length == sizeof(credentials) && credentials.uid == peerUid;
            std::lock_guard lock(mutex);
            const Clock::time_point now = Clock::now();
            if (!sameUser || (connections.size() >= kLinkMaxConnections && !EvictSilentLocked(now))) {
                close(fd); // dropped unread
                continue;
            }
            const LinkHub::ClientId id = nextClient++;
            if (uiReads) {
                epoll_event readable{};
                readable.events = EPOLLIN;
                readable.data.u64 = id;
                if (epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &readable) != 0) {
                    close(fd); // cannot be read: dropped unread
                    continue;
                }
                ++uiMembers;
            }
            Connection& connection = connections[id];
            connection.fd = fd;
            connection.out = EncodeLinkFrame({"HELLO", "Zembra", std::to_string(kLinkProtocolVersion)});
            connection.connected = now;
            connection.waitingSince = now;
            connectionCount = connections.size();
        }
    }

    // I/O thread, mutex held: makes room for a new connection by closing the
    // oldest one that has sent no complete frame for silentGrace (a
    // stuck client must not lock the others out). The hub has nothing of it
    // to answer. False when there is none.
    bool EvictSilentLocked(Clock::time_point now) {
        auto oldest = connections.end();
        for (auto it = connections.begin(); it != connections.end(); ++it) {
            const Connection& connection = it->second;
            if (!connection.framed && now - connection.connected >= silentGrace &&
                (oldest == connections.end() || connection.connected < oldest->second.connected)) {
                oldest = it;
            }
        }
        if (oldest == connections.end()) {
            return false;
        }
        // Best effort: it learns why, after what it was owed already.
        const std::string last =
            oldest->second.out + EncodeLinkFrame({"ERR"}, "closed for a new connection: no request came");
        [[maybe_unused]] auto sent = send(oldest->second.fd, last.data(), last.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        CloseLocked(oldest);
        return true;
    }

    // I/O thread, mutex held: a connection that waited too long for a frame
    // to complete reads nothing more; the hub answers what came before, then
    // says why and closes. Returns the next deadline of the others.
    std::optional<Clock::time_point> ExpireIdleLocked(Clock::time_point now) {
        std::optional<Clock::time_point> next;
        if (idleTimeout.count() <= 0) {
            return next;
        }
        for (auto& [id, connection] : connections) {
            if (connection.readStopped || !connection.waitingSince) {
                continue;
            }
            if (connection.inputHeld >= kMaxUnhandledInput) {
                connection.waitingSince = now; // not read meanwhile: no time runs
                continue;
            }
            const Clock::time_point deadline = *connection.waitingSince + idleTimeout;
            if (deadline > now) {
                next = next ? std::min(*next, deadline) : deadline;
                continue;
            }
            StopReadingLocked(connection);
            Event event;
            event.client = id;
            event.failed = true;
            event.frame.payload = "no complete frame within " + SecondsText(idleTimeout) + " s";
            PostLocked(std::move(event));
        }
        return next;
    }

    void Run() {
        std::vector<pollfd> fds;
        std::vector<LinkHub::ClientId> ids;
        while (!stopping) {
            fds.clear();
            ids.clear();
            fds.push_back({wakeRead, POLLIN, 0});
            fds.push_back({listenFd, POLLIN, 0});
            int timeout = -1;
            {
                std::lock_guard lock(mutex);
                const Clock::time_point now = Clock::now();
                if (const auto deadline = ExpireIdleLocked(now)) {
                    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
                    timeout = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 1, 60000));
                }
                for (auto it = connections.begin(); it != connections.end();) {
                    Connection& connection = it->second;
                    if (connection.drop || (connection.closeWhenWritten && connection.out.empty())) {
                        auto next = std::next(it);
                        CloseLocked(it);
                        it = next;
                        continue;
                    }
                    short events = 0;
                    if (uiReads && !connection.readStopped) {
                        // The UI thread reads it (and sees its end there):
                        // polled here only to write.
                        if (connection.out.empty()) {
                            ++it;
                            continue;
                        }
                    } else if (!connection.readStopped && connection.inputHeld < kMaxUnhandledInput) {
                        events |= POLLIN;
                    }
                    if (!connection.out.empty()) {
                        events |= POLLOUT;
                    }
                    fds.push_back({connection.fd, events, 0});
                    ids.push_back(it->first);
                    ++it;
                }
            }
            if (poll(fds.data(), fds.size(), timeout) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (fds[0].revents != 0) {
                char drain[256];
                while (read(wakeRead, drain, sizeof(drain)) == static_cast<ssize_t>(sizeof(drain))) {}
            }
            if (stopping) {
                return;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                Accept();
            }
            for (std::size_t i = 0; i < ids.size(); ++i) {
                Service(ids[i], fds[i + 2].revents);
            }
        }
    }

    void Service(LinkHub::ClientId id, short revents) {
        std::unique_lock lock(mutex);
        auto it = connections.find(id);
        if (it == connections.end()) {
            return;
        }
        Connection& connection = it->second;
        if ((revents & POLLOUT) != 0 && !connection.out.empty()) {
            const ssize_t sent = send(connection.fd, connection.out.data(), connection.out.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                connection.out.erase(0, static_cast<std::size_t>(sent));
            } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                CloseLocked(it);
                return;
            }
        }
        if ((revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            return;
        }
        if (connection.readStopped) {
            // Not read any more: only a peer gone for good wakes it here, and
            // nothing owed to it can be delivered.
            if ((revents & (POLLHUP | POLLERR)) != 0) {
                CloseLocked(it);
            }
            return;
        }
        if (uiReads) {
            return; // the UI thread reads it
        }
        const int fd = connection.fd;
        lock.unlock();
        const ssize_t got = recv(fd, chunk.data(), chunk.size(), 0);
        lock.lock();
        it = connections.find(id);
        if (it == connections.end()) {
            return;
        }
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            CloseLocked(it);
            return;
        }
        if (got < 0) {
            return;
        }
        Connection& live = it->second;
        std::vector<Event> events;
        if (got == 0) {
            EndedLocked(id, live, &events);
        } else {
            AbsorbLocked(id, live, std::string_view(chunk.data(), static_cast<std::size_t>(got)), &events);
        }
        for (auto& event : events) {
            live.inputHeld += event.size;
            PostLocked(std::move(event));
        }
    }
};

LinkServer::LinkServer(LinkHub& hub) : m_state(std::make_unique<State>(hub)) {}

LinkServer::~LinkServer() { Stop(); }

bool LinkServer::Start(const LinkServerOptions& options, std::string* reason) {
    std::string ignored;
    std::string& why = reason != nullptr ? *reason : ignored;
    if (Running()) {
        why = "the link server is running already";
        return false;
    }
    State& s = *m_state;
    s.path = options.socketPath.empty() ? DefaultLinkSocketPath() : options.socketPath;
    s.peerUid = options.peerUid == static_cast<uid_t>(-1) ? geteuid() : options.peerUid;
    s.idleTimeout = options.idleTimeout;
    s.silentGrace = options.silentGrace;
    s.uiLinger = options.uiLinger;
    s.uiLingerMost = options.uiLingerMost;
    const std::filesystem::path dir = s.path.parent_path();
    if (!EnsureDirectory(dir, 0700)) {
        why = "cannot make the folder " + dir.string();
        return false;
    }
    struct stat info {};
    if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 07777) != 0700) {
        why = "the folder " + dir.string() + " is not the user's own folder of mode 0700";
        return false;
    }
    sockaddr_un address{};
    if (!FillAddress(s.path, &address)) {
        why = "the socket path " + s.path.string() + " is too long";
        return false;
    }
    if (lstat(s.path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            why = s.path.string() + " is there and is not a socket";
            return false;
        }
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        if (probe >= 0) {
            close(probe);
        }
        if (live) {
            why = "another server is listening on " + s.path.string();
            return false;
        }
        unlink(s.path.c_str()); // stale: its server is gone
    }
    s.listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s.listenFd < 0) {
        why = Errno("socket");
        return false;
    }
    if (bind(s.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        chmod(s.path.c_str(), 0600) != 0 || listen(s.listenFd, 16) != 0 || lstat(s.path.c_str(), &info) != 0) {
        why = Errno(("cannot listen on " + s.path.string()).c_str());
        close(s.listenFd);
        s.listenFd = -1;
        unlink(s.path.c_str());
        return false;
    }
    s.device = info.st_dev;
    s.inode = info.st_ino;
    int pipeFds[2];
    if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
        why = Errno("pipe");
        close(s.listenFd);
        s.listenFd = -1;
        unlink(s.path.c_str());
        return false;
    }
    s.wakeRead = pipeFds[0];
    s.wakeWrite = pipeFds[1];
    s.uiReads = false;
    if (options.uiWatch) {
        s.epollFd = epoll_create1(EPOLL_CLOEXEC);
        if (s.epollFd >= 0) {
            s.watch = options.uiWatch(s.epollFd, [state = m_state.get()] { state->ReadOnUiThread(); });
        }
        if (s.watch) {
            s.uiReads = true;
            s.uiChunk.resize(kReadChunk);
        } else if (s.epollFd >= 0) {
            close(s.epollFd); // the host cannot watch it: the I/O thread reads
            s.epollFd = -1;
        }
    }
    s.window = CreateWindow([state = m_state.get()](const Message& message) -> std::intptr_t {
        if (message.id == kInboundMessage) {
            state->HandleInbound();
        }
        return 0;
    });
    s.hub.SetSender(
        [state = m_state.get()](LinkHub::ClientId client, std::string bytes) { state->Send(client, std::move(bytes)); },
        [state = m_state.get()](LinkHub::ClientId client, bool afterWriting) { state->Drop(client, afterWriting); });
    s.stopping = false;
    s.running = true;
    s.thread = std::thread([state = m_state.get()] { state->Run(); });
    return true;
}

void LinkServer::Stop() {
    State& s = *m_state;
    if (!s.running) {
        return;
    }
    s.watch.reset(); // nothing is read on the UI thread from here on
    s.stopping = true;
    s.Wake();
    s.thread.join();
    s.running = false;
    std::set<LinkHub::ClientId> clients = s.known;
    {
        std::lock_guard lock(s.mutex);
        for (auto& [id, connection] : s.connections) {
            close(connection.fd);
            clients.insert(id);
        }
        s.connections.clear();
        s.connectionCount = 0;
        for (const auto& event : s.inbound) {
            clients.insert(event.client);
        }
        s.inbound.clear();
        s.inboundPosted = false;
    }
    s.known.clear();
    s.hub.SetSender({}, {});
    for (auto id : clients) {
        s.hub.ClientClosed(id);
    }
    DestroyWindow(s.window);
    s.window = 0;
    close(s.listenFd);
    close(s.wakeRead);
    close(s.wakeWrite);
    if (s.epollFd >= 0) {
        close(s.epollFd);
    }
    s.listenFd = s.wakeRead = s.wakeWrite = s.epollFd = -1;
    s.uiReads = false;
    s.uiMembers = 0;
    struct stat info {};
    if (lstat(s.path.c_str(), &info) == 0 && info.st_dev == s.device && info.st_ino == s.inode) {
        unlink(s.path.c_str());
    }
}

bool LinkServer::Running() const { return m_state->running; }
const std::filesystem::path& LinkServer::SocketPath() const { return m_state->path; }
std::size_t LinkServer::ConnectionCount() const { return m_state->connectionCount; }

} // namespace zembra::platform
