// Windows and messages of the host layer: 32-bit window handles, message ids
// registered by name and shared by every module of the process, a queue that
// any thread posts to and the UI thread drains.
//
// Threads: PostMessage may be called from any thread. Every other call is made
// on the UI thread (the thread that created the window, for window calls).
// Window procedures run on the UI thread only, from the pumps below or from
// SendMessage.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "zembra/platform/export.h"

namespace zembra::platform {

// A window handle: never 0 for a live window; a destroyed handle is never
// handed out again within the process.
using WindowHandle = std::uint32_t;
// Ordinary messages are 0..0x0FFF; ids from RegisterWindowMessage are 0xC000..0xFFFF.
using MessageId = std::uint32_t;

constexpr MessageId kLastOrdinaryMessage = 0x0FFF;
constexpr MessageId kFirstRegisteredMessage = 0xC000;

// A few ordinary messages the program uses.
constexpr MessageId WM_NULL = 0x0000;
constexpr MessageId WM_CLOSE = 0x0010;
constexpr MessageId WM_TIMER = 0x0113;
constexpr MessageId WM_USER = 0x0400;

struct Message {
    WindowHandle window = 0;
    MessageId id = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// The window procedure: the result is what SendMessage returns.
using WindowProc = std::function<std::intptr_t(const Message&)>;

// Creates a window owned by the calling thread. Never fails (returns non-zero).
ZPLATFORM_API WindowHandle CreateWindow(WindowProc proc);
// Destroys the window; messages still queued for it are dropped. False when
// the handle is not a live window.
ZPLATFORM_API bool DestroyWindow(WindowHandle window);
// True for a live window handle.
ZPLATFORM_API bool IsWindow(WindowHandle window);

// The process-wide id for a name: the same name (case-blind) gives the same id
// to every caller and every module; 0 for an empty name or when the range is
// used up.
ZPLATFORM_API MessageId RegisterWindowMessage(std::string_view name);

// Queues a message for the window; safe from any thread. False when the
// handle is not a live window. Messages are dispatched in the order posted.
ZPLATFORM_API bool PostMessage(WindowHandle window, MessageId id, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
// Calls the window procedure at once on the calling (owner) thread and returns
// its result; 0 when the handle is not a live window. A thread that does not
// own the window gets 0 and the procedure is not called: it must post.
ZPLATFORM_API std::intptr_t SendMessage(WindowHandle window, MessageId id, std::uintptr_t wParam = 0,
                                        std::intptr_t lParam = 0);

// Dispatches every message queued now (not those posted while it runs).
// Returns how many were dispatched.
ZPLATFORM_API int PumpMessages();
// Dispatches at most one queued message whose id is ordinary (0..0x0FFF);
// registered messages stay queued in their order. True when one was dispatched.
ZPLATFORM_API bool PumpOneOrdinaryMessage();
// Waits until a message is queued or the timeout passes; true when one is queued.
ZPLATFORM_API bool WaitForMessage(std::chrono::milliseconds timeout);
// Number of queued messages.
ZPLATFORM_API std::size_t PendingMessageCount();

// Called (on the posting thread, with no lock held) whenever a message is
// queued into an empty queue, and also for the first message posted after a
// PumpMessages began (that pump leaves it queued), so an event loop woken by
// the hook and calling PumpMessages on the UI thread never leaves a message
// behind. Setting a hook while messages are queued calls it once at once.
// The hook may run on several posting threads at the same time. An empty
// function removes the hook.
ZPLATFORM_API void SetQueueWakeHook(std::function<void()> hook);

} // namespace zembra::platform
