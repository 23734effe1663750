// Which loop the UI thread is in (the main loop's own wait, a yield inside a
// long operation, or a modal loop), and the work that may run only from the
// main loop: requests queued from outside (another program's link requests)
// and idle callbacks. A request served from inside a yield or a modal dialog
// would run in the middle of a handler that is not finished; queued here it
// runs between events, from the main loop alone.
//
// Thread: the UI thread, except MainLoopWork::Post and Pending (any thread).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "zembra/forms/export.h"

namespace zembra::forms {

class EventLoop;

enum class LoopKind {
    None = 0,     // no loop of the forms layer is running
    MainWait = 1, // the main loop's own wait (Application::MainLoopYield)
    Yield = 2,    // a yield inside an operation (Application::DoEvents)
    Modal = 3,    // a modal show (Application::RunModal)
};

// The innermost loop of the forms layer running now.
ZFORMS_API LoopKind CurrentLoop();

// True while events run from the main loop's own wait, or its work runs,
// with no yield, modal show or toolkit modal loop (a native dialog's own
// loop) running inside it.
ZFORMS_API bool InMainLoopWait();

// Marks a loop for its lifetime: the application's MainLoopYield, DoEvents
// and RunModal each hold one. Scopes nest; each restores the one outside it.
class ZFORMS_API LoopScope {
public:
    explicit LoopScope(LoopKind kind);
    ~LoopScope();
    LoopScope(const LoopScope&) = delete;
    LoopScope& operator=(const LoopScope&) = delete;

private:
    LoopKind m_previousKind;
    int m_previousDepth;
};

// How deep the toolkit's own loops are nested now (a modal dialog run by the
// toolkit, which the forms layer does not see); the Qt application installs
// one. An empty function (the default) counts 0 always.
ZFORMS_API void SetToolkitLoopDepth(std::function<int()> depth);

// Work that runs from the main loop only.
class ZFORMS_API MainLoopWork {
public:
    // Queues a request; any thread. It runs from the main loop's next pass,
    // in the order posted, never inside a yield or a modal loop; posting
    // wakes a main loop that is waiting. A request that throws leaves the
    // ones after it queued for the next pass.
    static void Post(std::function<void()> request);
    static std::size_t Pending();

    // Callbacks run on every main-loop pass after the queued requests, in the
    // order added. Returns a non-zero id; an unknown id is ignored. A handler
    // may add or remove handlers, itself included.
    static int AddIdleHandler(std::function<void()> handler);
    static void RemoveIdleHandler(int id);

    // Runs the queued requests, then the idle handlers, inside a main-wait
    // scope. Does nothing (returns -1) when a yield or a modal loop is running
    // or the work is already running; else returns how many requests ran.
    static int Run();

    // Drops queued requests and idle handlers (tests).
    static void Reset();
};

// One pass of the main loop's wait: waits on the loop for the next event (not
// at all when requests are queued already) inside a main-wait scope, then
// runs MainLoopWork unless the program has ended. Application::MainLoopYield
// is this.
ZFORMS_API void RunMainLoopPass(EventLoop& loop, std::chrono::milliseconds timeout);

} // namespace zembra::forms
