// The notification window of a driver-product control.
#include "kv_notify_sink.h"

#include "zembra/engine/kavonet32.h"

namespace zembra::kavonetctl {

platform::MessageId CKvNotifySink::KavonetMessage() {
    // A function-local static registers the name once, on the first call; every later call, from
    // any sink in the process, gets that same id.
    static const platform::MessageId id = platform::RegisterWindowMessage(engine::kKavonetMessageName);
    return id;
}

CKvNotifySink::CKvNotifySink(SinkKind kind, Handler handler) : m_kind(kind), m_handler(std::move(handler)) {
    m_window = platform::CreateWindow([this](const platform::Message& m) { return Dispatch(m); });
}

CKvNotifySink::~CKvNotifySink() {
    if (m_window != 0) platform::DestroyWindow(m_window);
}

std::intptr_t CKvNotifySink::Dispatch(const platform::Message& message) {
    // Any other message, or a registered id of zero, is answered with 0 and never reaches the
    // handler.
    if (message.id != KavonetMessage() || message.id == 0) return 0;
    if (m_kind != SinkKind::ServiceRequest && m_kind != SinkKind::LogicalDevice) return 0;
    // An empty handler answers 0 too.
    return m_handler ? m_handler(message.wParam, message.lParam) : 0;
}

} // namespace zembra::kavonetctl
