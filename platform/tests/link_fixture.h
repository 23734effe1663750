// What the link server's tests share: a topic of fixed items, and a client
// that pumps the UI thread's messages while it waits for the server.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zembra/platform/ascii.h"
#include "zembra/platform/link.h"
#include "zembra/platform/link_client.h"
#include "zembra/platform/messages.h"

namespace linktest {

namespace zp = zembra::platform;

// A topic whose items are texts set by the test.
class MapTopic : public zp::LinkTopic {
public:
    struct Item {
        std::string name;
        std::string format = "Text";
        std::string data;
    };
    std::vector<Item> items;
    std::function<zp::LinkExecuteResult(const std::string&)> execute;
    std::function<void(std::string_view)> onRequest;
    int opened = 0;
    int closed = 0;

    void Set(const std::string& name, std::string data, std::string format = "Text") {
        for (auto& item : items) {
            if (zp::ascii::EqualNoCase(item.name, name)) {
                item.data = std::move(data);
                item.format = std::move(format);
                return;
            }
        }
        items.push_back({name, std::move(format), std::move(data)});
    }

    std::vector<std::string> Items() override {
        std::vector<std::string> names;
        for (const auto& item : items) {
            names.push_back(item.name);
        }
        return names;
    }
    zp::LinkLookup Request(std::string_view name, std::string_view wanted, std::string* format,
                           std::string* data) override {
        if (onRequest) {
            onRequest(name);
        }
        for (const auto& item : items) {
            if (zp::ascii::EqualNoCase(item.name, name)) {
                if (!wanted.empty() && !zp::ascii::EqualNoCase(wanted, item.format)) {
                    return zp::LinkLookup::NoFormat;
                }
                *format = item.format;
                *data = item.data;
                return zp::LinkLookup::Found;
            }
        }
        return zp::LinkLookup::NoItem;
    }
    zp::LinkExecuteResult Execute(const std::string& command) override {
        return execute ? execute(command) : zp::LinkTopic::Execute(command);
    }
    void LinkOpened() override { ++opened; }
    void LinkClosed() override { ++closed; }
};

// A host's watch of a descriptor from the UI thread's wait, as the tests'
// hand pump can have it: a thread polls the descriptor and, when it can be
// read, posts to a window of the UI thread, which runs `readable` from
// PumpMessages; it polls again once that ran. Made on the UI thread.
class PumpedWatch {
public:
    PumpedWatch(int fd, std::function<void()> readable) : m_readable(std::move(readable)) {
        m_window = zp::CreateWindow([this](const zp::Message&) -> std::intptr_t {
            m_readable();
            {
                std::lock_guard lock(m_mutex);
                m_armed = true;
            }
            m_rearm.notify_one();
            return 0;
        });
        m_thread = std::thread([this, fd] {
            while (true) {
                {
                    std::unique_lock lock(m_mutex);
                    m_rearm.wait(lock, [this] { return m_armed || m_stopping; });
                    if (m_stopping) return;
                }
                pollfd wait{fd, POLLIN, 0};
                if (poll(&wait, 1, 10) > 0 && (wait.revents & POLLIN) != 0) {
                    std::lock_guard lock(m_mutex);
                    m_armed = false;
                    zp::PostMessage(m_window, zp::WM_USER);
                }
            }
        });
    }
    ~PumpedWatch() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_rearm.notify_one();
        m_thread.join();
        zp::DestroyWindow(m_window);
    }
    PumpedWatch(const PumpedWatch&) = delete;
    PumpedWatch& operator=(const PumpedWatch&) = delete;

    // As LinkServerOptions::uiWatch.
    static std::shared_ptr<void> Make(int fd, std::function<void()> readable) {
        return std::make_shared<PumpedWatch>(fd, std::move(readable));
    }

private:
    std::function<void()> m_readable;
    zp::WindowHandle m_window = 0;
    std::mutex m_mutex;
    std::condition_variable m_rearm;
    bool m_armed = true;
    bool m_stopping = false;
    std::thread m_thread;
};

// How a server of the tests reads: its I/O thread posting what it read, or
// the UI thread reading for itself through a PumpedWatch.
enum class ReadMode { IoThread, UiThread };

inline std::string ReadModeName(const ::testing::TestParamInfo<ReadMode>& info) {
    return info.param == ReadMode::IoThread ? "IoThreadReads" : "UiThreadReads";
}

inline zp::LinkServerOptions WithReadMode(zp::LinkServerOptions options, ReadMode mode) {
    if (mode == ReadMode::UiThread) {
        options.uiWatch = &PumpedWatch::Make;
    }
    return options;
}

// Pumps the UI thread's queue until the client has a frame or the time is up.
inline zp::LinkClient::Status ReceivePumping(zp::LinkClient& client, zp::LinkFrame* frame, double seconds = 5) {
    const auto end = zp::LinkClient::Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (true) {
        zp::PumpMessages();
        auto status = client.Receive(frame, zp::LinkClient::After(0.005));
        if (status != zp::LinkClient::Status::TimedOut || zp::LinkClient::Clock::now() >= end) {
            return status;
        }
    }
}

// Pumps for a while (lets the I/O thread and the UI thread settle).
inline void PumpFor(double seconds) {
    const auto end = zp::LinkClient::Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (zp::LinkClient::Clock::now() < end) {
        zp::PumpMessages();
        zp::WaitForMessage(std::chrono::milliseconds(2));
    }
}

// The header line of a frame as it is on the wire, without its LF.
inline std::string HeaderOf(const zp::LinkFrame& frame) {
    std::string line;
    for (const auto& word : frame.words) {
        line += word + " ";
    }
    return line + std::to_string(frame.payload.size());
}

// A connected client that has read the greeting.
inline void ConnectGreeted(zp::LinkClient& client, const std::filesystem::path& socket) {
    ASSERT_EQ(client.Connect(socket), zp::LinkClient::Status::Ok) << client.Error();
    zp::LinkFrame hello;
    ASSERT_EQ(ReceivePumping(client, &hello), zp::LinkClient::Status::Ok) << client.Error();
    ASSERT_EQ(HeaderOf(hello), "HELLO Zembra 1 0");
}

// Sends a request and returns the reply's header and payload ("" on failure).
inline std::pair<std::string, std::string> Ask(zp::LinkClient& client, const std::vector<std::string>& words,
                                               std::string_view payload = {}) {
    if (client.Send(words, payload) != zp::LinkClient::Status::Ok) {
        return {};
    }
    zp::LinkFrame frame;
    if (ReceivePumping(client, &frame) != zp::LinkClient::Status::Ok) {
        return {"(" + client.Error() + ")", {}};
    }
    return {HeaderOf(frame), frame.payload};
}

} // namespace linktest
