// The client's end of the link protocol.
#include "zembra/platform/link_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zembra::platform {

// Closing here also drops any bytes or frames still buffered in the reader.
LinkClient::~LinkClient() { Close(); }

// The reader is replaced too, so partial frames from one connection never leak into the next; its
// payload limit is 1 MiB.
void LinkClient::Close() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_reader = LinkFrameReader(1024 * 1024);
}

// A non-positive number of seconds means no deadline, which Wait turns into an unbounded poll;
// After(0.5) gives now plus 500 ms.
LinkClient::Deadline LinkClient::After(double seconds) {
    if (seconds <= 0) {
        return std::nullopt;
    }
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

LinkClient::Status LinkClient::Connect(const std::filesystem::path& socketPath, uid_t expectedUid) {
    Close();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = socketPath.native();
    // sun_path needs room for the terminating zero the zeroed address supplies, so a path filling
    // it exactly is refused.
    if (text.empty() || text.size() >= sizeof(address.sun_path)) {
        m_error = "the socket path is too long";
        return Status::NoServer;
    }
    std::memcpy(address.sun_path, text.data(), text.size());
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        m_error = "no server at " + text + ": " + std::strerror(errno);
        Close();
        return Status::NoServer;
    }
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    // Passing the all-ones uid asks for a server running as this process's effective user.
    const uid_t wanted = expectedUid == static_cast<uid_t>(-1) ? geteuid() : expectedUid;
    // SO_PEERCRED reports the server process's credentials as of its listen or connect; any
    // mismatch or short answer closes the socket.
    if (getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof(credentials) ||
        credentials.uid != wanted) {
        m_error = "the server at " + text + " runs as another user";
        Close();
        return Status::OtherUser;
    }
    // The connect above blocks; only later traffic is non-blocking, so Send and Receive can bound
    // their waits with poll.
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    return Status::Ok;
}

LinkClient::Status LinkClient::Wait(short events, Deadline deadline) {
    while (true) {
        int timeout = -1;
        if (deadline) {
            // The remainder is truncated to whole milliseconds, so 0.9 ms left already counts as
            // timed out.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) {
                m_error = "timed out";
                return Status::TimedOut;
            }
            // poll takes an int timeout, so waits are capped at 2^30 ms and the loop re-checks the
            // deadline afterwards.
            timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        pollfd fd{m_fd, events, 0};
        const int ready = poll(&fd, 1, timeout);
        // Error and hang-up conditions also make poll return, so the caller's next send or recv
        // meets the failure itself.
        if (ready > 0) {
            return Status::Ok;
        }
        // Interruption and a poll that ran out of time both loop back; the next pass reports the
        // timeout.
        if (ready < 0 && errno != EINTR) {
            m_error = std::string("poll: ") + std::strerror(errno);
            return Status::Lost;
        }
    }
}

LinkClient::Status LinkClient::Send(const std::vector<std::string>& words, std::string_view payload,
                                    Deadline deadline) {
    if (m_fd < 0) {
        m_error = "not connected";
        return Status::Lost;
    }
    // Words that fail CheckLinkWord are sent as "?" by the encoder.
    return SendRaw(EncodeLinkFrame(words, payload), deadline);
}

LinkClient::Status LinkClient::SendRaw(std::string_view bytes, Deadline deadline) {
    if (m_fd < 0) {
        m_error = "not connected";
        return Status::Lost;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a peer that has gone away into an EPIPE error instead of a SIGPIPE
        // for the process.
        const ssize_t sent = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (Status status = Wait(POLLOUT, deadline); status != Status::Ok) {
                return status;
            }
            continue;
        }
        m_error = "connection lost";
        return Status::Lost;
    }
    return Status::Ok;
}

LinkClient::Status LinkClient::Receive(LinkFrame* frame, Deadline deadline) {
    if (m_fd < 0) {
        m_error = "not connected";
        return Status::Lost;
    }
    char buffer[64 * 1024];
    // Frames already parsed are handed out before the socket is read again, so one recv may serve
    // several calls.
    while (!m_reader.Next(frame)) {
        // A reader failure is sticky until Close, so every later call reports the same protocol
        // error.
        if (m_reader.Failed()) {
            m_error = "the server sent a broken frame: " + m_reader.Error();
            return Status::Protocol;
        }
        const ssize_t got = recv(m_fd, buffer, sizeof(buffer), 0);
        // A return of 0 means the server closed its end and falls through to Lost.
        if (got > 0) {
            m_reader.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (Status status = Wait(POLLIN, deadline); status != Status::Ok) {
                return status;
            }
            continue;
        }
        m_error = "connection lost";
        return Status::Lost;
    }
    return Status::Ok;
}

} // namespace zembra::platform
