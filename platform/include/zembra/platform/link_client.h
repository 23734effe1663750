// A client's end of the link protocol (docs/link-protocol.md): connects to a
// server's socket, checks that the server runs as the same user, and sends
// and receives frames with a deadline. zembra-link and the tests use it.
//
// Thread: one thread at a time per client.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zembra/platform/export.h"
#include "zembra/platform/link_frame.h"

namespace zembra::platform {

class ZPLATFORM_API LinkClient {
public:
    enum class Status {
        Ok = 0,
        NoServer,  // nothing listens on the path
        OtherUser, // the server runs as another user: not talked to
        Lost,      // the connection closed or failed
        TimedOut,  // the deadline passed
        Protocol,  // the server sent bytes that are not frames
    };
    using Clock = std::chrono::steady_clock;
    // No deadline: wait for ever.
    using Deadline = std::optional<Clock::time_point>;

    LinkClient() = default;
    ~LinkClient();
    LinkClient(const LinkClient&) = delete;
    LinkClient& operator=(const LinkClient&) = delete;

    // Connects; the server's user must be expectedUid (-1: the process's own).
    Status Connect(const std::filesystem::path& socket, uid_t expectedUid = static_cast<uid_t>(-1));
    void Close();
    bool Connected() const { return m_fd >= 0; }

    Status Send(const std::vector<std::string>& words, std::string_view payload = {}, Deadline deadline = std::nullopt);
    // Sends bytes as they are (tests send broken frames with it).
    Status SendRaw(std::string_view bytes, Deadline deadline = std::nullopt);
    // The next frame the server sent.
    Status Receive(LinkFrame* frame, Deadline deadline = std::nullopt);
    // Why the last call failed, in words.
    const std::string& Error() const { return m_error; }

    // A deadline `seconds` from now; 0 or less: none.
    static Deadline After(double seconds);

private:
    Status Wait(short events, Deadline deadline);
    int m_fd = -1;
    LinkFrameReader m_reader{1024 * 1024}; // a reply's data stays under 1 MiB
    std::string m_error;
};

} // namespace zembra::platform
