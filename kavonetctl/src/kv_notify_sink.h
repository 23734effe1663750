// The hidden window a driver-product control gives the engine for its
// "Kavonet" notifications: one per control, created with it, never shown.
// The window procedure runs on the UI thread and hands each notification to
// the owner's handler (service request or logical device).
#pragma once

#include <cstdint>
#include <functional>

#include "zembra/platform/messages.h"

namespace zembra::kavonetctl {

inline constexpr const char* kSinkWindowTitle = "LDD Notification Sink";

enum class SinkKind : int { ServiceRequest = 0, LogicalDevice = 1 };

class CKvNotifySink {
public:
    // handler(wParam, lParam) answers a notification; its result is the
    // window procedure's.
    using Handler = std::function<std::intptr_t(std::uintptr_t wParam, std::intptr_t lParam)>;

    CKvNotifySink(SinkKind kind, Handler handler);
    ~CKvNotifySink();
    CKvNotifySink(const CKvNotifySink&) = delete;
    CKvNotifySink& operator=(const CKvNotifySink&) = delete;

    platform::WindowHandle Window() const { return m_window; }
    SinkKind Kind() const { return m_kind; }
    const char* Title() const { return kSinkWindowTitle; }
    // The process-wide id of the "Kavonet" message.
    static platform::MessageId KavonetMessage();

private:
    std::intptr_t Dispatch(const platform::Message& message);

    SinkKind m_kind;
    Handler m_handler;
    platform::WindowHandle m_window = 0;
};

} // namespace zembra::kavonetctl
