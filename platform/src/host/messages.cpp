// Windows, registered message ids and the process-wide message queue.
//
// All state lives here, in libzplatform.so, so every module of the process
// sees the same handles and ids. One mutex guards it; it is never held while
// a window procedure or the wake hook runs, so either may post, send, pump,
// create or destroy windows re-entrantly.
#include "zembra/platform/messages.h"

#include <cassert>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "zembra/platform/ascii.h"

namespace zembra::platform {
namespace {

struct Window {
    std::shared_ptr<const WindowProc> proc;
    std::thread::id owner;
};

struct Queued {
    Message message;
    std::uint64_t sequence = 0; // order of posting, from 1
};

struct State {
    std::mutex mutex;
    std::condition_variable queued; // signalled on every post

    std::unordered_map<WindowHandle, Window> windows;
    // Handles are handed out from this counter and never again; 0 is never a
    // handle. The first value keeps handles apart from small integers.
    WindowHandle nextHandle = 0x00010000;

    std::unordered_map<std::string, MessageId> registered; // lower-case name -> id
    MessageId nextRegistered = kFirstRegisteredMessage;

    std::deque<Queued> queue;
    std::uint64_t lastSequence = 0;

    // The hook is due on the next post when true: set while the queue is empty
    // and each time a full drain starts, cleared when the hook is called. So a
    // message posted while a drain is running still wakes the event loop.
    bool wakeArmed = true;
    std::shared_ptr<const std::function<void()>> wakeHook;
};

// Never destroyed: timer threads and modules unloaded late may still post
// while the process exits.
State& GetState() {
    static State* state = new State;
    return *state;
}

// The procedure for a message about to be dispatched, or null when its window
// went away after it was queued.
std::shared_ptr<const WindowProc> ProcFor(State& state, WindowHandle window) {
    auto it = state.windows.find(window);
    return it == state.windows.end() ? nullptr : it->second.proc;
}

void NoteQueueChange(State& state) {
    if (state.queue.empty()) {
        state.wakeArmed = true;
    }
}

} // namespace

WindowHandle CreateWindow(WindowProc proc) {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    // 2^32 handles in one process would take years of creating windows.
    if (state.nextHandle == 0) {
        std::abort();
    }
    const WindowHandle handle = state.nextHandle++;
    state.windows.emplace(handle,
                          Window{std::make_shared<const WindowProc>(std::move(proc)), std::this_thread::get_id()});
    return handle;
}

bool DestroyWindow(WindowHandle window) {
    State& state = GetState();
    std::shared_ptr<const WindowProc> released; // destroyed outside the lock
    {
        std::lock_guard lock(state.mutex);
        auto it = state.windows.find(window);
        if (it == state.windows.end()) {
            return false;
        }
        released = std::move(it->second.proc);
        state.windows.erase(it);
        std::erase_if(state.queue, [window](const Queued& q) { return q.message.window == window; });
        NoteQueueChange(state);
    }
    return true;
}

bool IsWindow(WindowHandle window) {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    return window != 0 && state.windows.count(window) != 0;
}

MessageId RegisterWindowMessage(std::string_view name) {
    if (name.empty()) {
        return 0;
    }
    std::string key = ascii::ToLower(name);
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    auto it = state.registered.find(key);
    if (it != state.registered.end()) {
        return it->second;
    }
    if (state.nextRegistered > 0xFFFF) {
        return 0;
    }
    const MessageId id = state.nextRegistered++;
    state.registered.emplace(std::move(key), id);
    return id;
}

bool PostMessage(WindowHandle window, MessageId id, std::uintptr_t wParam, std::intptr_t lParam) {
    State& state = GetState();
    std::shared_ptr<const std::function<void()>> hook;
    {
        std::lock_guard lock(state.mutex);
        if (window == 0 || state.windows.count(window) == 0) {
            return false;
        }
        state.queue.push_back(Queued{Message{window, id, wParam, lParam}, ++state.lastSequence});
        if (state.wakeArmed && state.wakeHook) {
            state.wakeArmed = false;
            hook = state.wakeHook;
        }
    }
    state.queued.notify_all();
    if (hook) {
        (*hook)();
    }
    return true;
}

std::intptr_t SendMessage(WindowHandle window, MessageId id, std::uintptr_t wParam, std::intptr_t lParam) {
    State& state = GetState();
    std::shared_ptr<const WindowProc> proc;
    {
        std::lock_guard lock(state.mutex);
        auto it = state.windows.find(window);
        if (it == state.windows.end()) {
            return 0;
        }
        // Only the owner thread may run a window's procedure; another thread
        // has to post.
        if (it->second.owner != std::this_thread::get_id()) {
            return 0;
        }
        proc = it->second.proc;
    }
    return *proc ? (*proc)(Message{window, id, wParam, lParam}) : 0;
}

int PumpMessages() {
    State& state = GetState();
    std::uint64_t last;
    {
        std::lock_guard lock(state.mutex);
        last = state.lastSequence;
        state.wakeArmed = true;
    }
    int dispatched = 0;
    try {
        for (;;) {
            Message message;
            std::shared_ptr<const WindowProc> proc;
            {
                std::lock_guard lock(state.mutex);
                if (state.queue.empty() || state.queue.front().sequence > last) {
                    break;
                }
                message = state.queue.front().message;
                state.queue.pop_front();
                NoteQueueChange(state);
                proc = ProcFor(state, message.window);
            }
            if (proc) {
                ++dispatched;
                if (*proc) {
                    (*proc)(message);
                }
            }
        }
    } catch (...) {
        // A procedure threw: what is still queued must not wait for the next
        // post, so the event loop is woken again.
        std::shared_ptr<const std::function<void()>> hook;
        {
            std::lock_guard lock(state.mutex);
            if (!state.queue.empty() && state.wakeHook) {
                state.wakeArmed = false;
                hook = state.wakeHook;
            }
        }
        if (hook) {
            (*hook)();
        }
        throw;
    }
    return dispatched;
}

bool PumpOneOrdinaryMessage() {
    State& state = GetState();
    for (;;) {
        Message message;
        std::shared_ptr<const WindowProc> proc;
        {
            std::lock_guard lock(state.mutex);
            auto it = state.queue.begin();
            while (it != state.queue.end() && it->message.id > kLastOrdinaryMessage) {
                ++it;
            }
            if (it == state.queue.end()) {
                return false;
            }
            message = it->message;
            state.queue.erase(it);
            NoteQueueChange(state);
            proc = ProcFor(state, message.window);
        }
        if (proc) {
            if (*proc) {
                (*proc)(message);
            }
            return true;
        }
    }
}

bool WaitForMessage(std::chrono::milliseconds timeout) {
    State& state = GetState();
    std::unique_lock lock(state.mutex);
    return state.queued.wait_for(lock, timeout, [&state] { return !state.queue.empty(); });
}

std::size_t PendingMessageCount() {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    return state.queue.size();
}

void SetQueueWakeHook(std::function<void()> hook) {
    State& state = GetState();
    std::shared_ptr<const std::function<void()>> call;
    std::shared_ptr<const std::function<void()>> released; // destroyed outside the lock
    {
        std::lock_guard lock(state.mutex);
        released = std::move(state.wakeHook);
        if (hook) {
            state.wakeHook = std::make_shared<const std::function<void()>>(std::move(hook));
        }
        // Messages queued before the hook was set must not wait for the next post.
        state.wakeArmed = true;
        if (state.wakeHook && !state.queue.empty()) {
            state.wakeArmed = false;
            call = state.wakeHook;
        }
    }
    if (call) {
        (*call)();
    }
}

} // namespace zembra::platform
