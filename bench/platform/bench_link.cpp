// Requests per second of an item through the link server (socket, I/O
// thread, a post to the UI thread, the hub, the reply) against a plain
// Unix-socket echo of the same bytes by a thread, in the same run. The aim
// is to stay within five times the echo.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "zembra/benchsupport/compare.h"
#include "zembra/platform/link.h"
#include "zembra/platform/link_client.h"
#include "zembra/platform/messages.h"

namespace zp = zembra::platform;

namespace {

// Answers only the item "Status", with "Ready" as Text; any other item name gets NoItem.
class StatusTopic : public zp::LinkTopic {
public:
    std::vector<std::string> Items() override { return {"Status"}; }
    zp::LinkLookup Request(std::string_view item, std::string_view, std::string* format, std::string* data) override {
        if (item != "Status") return zp::LinkLookup::NoItem;
        *format = "Text";
        *data = "Ready";
        return zp::LinkLookup::Found;
    }
};

// Loops because a stream socket may return fewer bytes than asked; end of file or an error (read
// returning zero or less) gives false before size bytes arrive.
bool ReadExactly(int fd, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, buffer + done, size - done);
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

void BM_RequestStatusAgainstEcho(benchmark::State& state) {
    char folder[] = "/tmp/zembra-bench-link-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::filesystem::path socket = std::filesystem::path(folder) / "run" / "Zembra.sock";
    StatusTopic topic;
    zp::LinkHub hub;
    hub.AddTopic("System", &topic);
    zp::LinkServer server(hub);
    std::string reason;
    if (!server.Start({socket}, &reason)) {
        state.SkipWithError(reason.c_str());
        return;
    }
    zp::LinkClient client;
    zp::LinkFrame frame;
    // Polls with half-millisecond timeouts and pumps messages in between, because the server's
    // reply comes only after its post to the UI thread is handled; it stops on any status other
    // than TimedOut, leaving the reply in frame.
    auto pumpUntilReply = [&] {
        while (client.Receive(&frame, zp::LinkClient::After(0.0005)) == zp::LinkClient::Status::TimedOut) {
            zp::PumpMessages();
        }
    };
    client.Connect(socket);
    // Consuming HELLO first makes the next receive the reply to CONNECT.
    pumpUntilReply(); // HELLO
    client.Send({"CONNECT", "System"});
    pumpUntilReply();
    // Encoded once so the echo moves the same bytes the client sends per request.
    const std::string request = zp::EncodeLinkFrame({"REQUEST", "1", "Status"});

    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    std::thread echo([fd = pair[1]] {
        char buffer[4096];
        while (true) {
            const ssize_t got = read(fd, buffer, sizeof(buffer));
            if (got <= 0 || write(fd, buffer, static_cast<std::size_t>(got)) != got) return;
        }
    });
    // Sized to the request so ReadExactly waits for the whole echo.
    std::string back(request.size(), '\0');

    zembra::bench::Compare(
        state, 50,
        [&] {
            client.Send({"REQUEST", "1", "Status"});
            // Waits up to a second for the posted request, then handles it before polling for the
            // reply.
            zp::WaitForMessage(std::chrono::seconds(1));
            zp::PumpMessages();
            pumpUntilReply();
            benchmark::DoNotOptimize(frame.payload.data());
        },
        [&] {
            [[maybe_unused]] auto sent = write(pair[0], request.data(), request.size());
            ReadExactly(pair[0], back.data(), back.size());
            benchmark::DoNotOptimize(back.data());
        });
    if (state.counters["ours_us"] > 0) {
        // Per-request microseconds turned into a rate: 40 us gives 25,000 requests a second; the
        // check avoids dividing by zero.
        state.counters["requests_per_s"] = 1e6 / state.counters["ours_us"];
    }
    // Closing this end first makes the echo thread's read return zero, so the join can finish.
    close(pair[0]);
    echo.join();
    close(pair[1]);
    server.Stop();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RequestStatusAgainstEcho)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
