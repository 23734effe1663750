// What the link server's tests share: a topic of fixed items, and a client
// that pumps the UI thread's messages while it waits for the server.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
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
