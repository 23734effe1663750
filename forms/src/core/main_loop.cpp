// The loop marks, the toolkit's nesting probe, and the work queued for the
// main loop with the window that wakes its wait.
#include "zembra/forms/main_loop.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "zembra/forms/form.h"
#include "zembra/platform/messages.h"

namespace zembra::forms {

namespace {

// UI-thread state.
LoopKind g_kind = LoopKind::None;
int g_markedDepth = 0; // the toolkit's depth when the innermost scope began
std::function<int()> g_toolkitDepth;
bool g_running = false;
std::vector<std::pair<int, std::function<void()>>> g_idle;
int g_nextIdle = 0;

int ToolkitDepth() { return g_toolkitDepth ? g_toolkitDepth() : 0; }

// Requests from any thread.
std::mutex g_mutex;
std::deque<std::function<void()>> g_requests;
// A window of the UI thread: a message posted to it wakes the main loop's
// wait (its procedure does nothing; the wait returning is the point).
std::atomic<platform::WindowHandle> g_wakeWindow{0};

void EnsureWakeWindow() {
    const platform::WindowHandle window = g_wakeWindow.load();
    if (window != 0 && platform::IsWindow(window)) return;
    g_wakeWindow.store(platform::CreateWindow([](const platform::Message&) -> std::intptr_t { return 0; }));
}

} // namespace

LoopKind CurrentLoop() { return g_kind; }

bool InMainLoopWait() { return g_kind == LoopKind::MainWait && ToolkitDepth() == g_markedDepth; }

LoopScope::LoopScope(LoopKind kind) : m_previousKind(g_kind), m_previousDepth(g_markedDepth) {
    g_kind = kind;
    g_markedDepth = ToolkitDepth();
}

LoopScope::~LoopScope() {
    g_kind = m_previousKind;
    g_markedDepth = m_previousDepth;
}

void SetToolkitLoopDepth(std::function<int()> depth) { g_toolkitDepth = std::move(depth); }

void MainLoopWork::Post(std::function<void()> request) {
    if (!request) return;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_requests.push_back(std::move(request));
    }
    if (const platform::WindowHandle window = g_wakeWindow.load(); window != 0) {
        platform::PostMessage(window, platform::WM_NULL);
    }
}

std::size_t MainLoopWork::Pending() {
    const std::lock_guard<std::mutex> lock(g_mutex);
    return g_requests.size();
}

int MainLoopWork::AddIdleHandler(std::function<void()> handler) {
    if (!handler) return 0;
    g_idle.emplace_back(++g_nextIdle, std::move(handler));
    return g_nextIdle;
}

void MainLoopWork::RemoveIdleHandler(int id) {
    g_idle.erase(std::remove_if(g_idle.begin(), g_idle.end(), [id](const auto& h) { return h.first == id; }),
                 g_idle.end());
}

int MainLoopWork::Run() {
    const bool mainLoop = g_kind == LoopKind::None || g_kind == LoopKind::MainWait;
    if (g_running || !mainLoop || ToolkitDepth() != g_markedDepth) return -1;
    g_running = true;
    struct Done {
        ~Done() { g_running = false; }
    } done;
    const LoopScope scope(LoopKind::MainWait);
    // Only what is queued now: a request that posts another leaves it for
    // the next pass, so the loop always gets back to its wait.
    std::size_t count = 0;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        count = g_requests.size();
    }
    int ran = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::function<void()> request;
        {
            const std::lock_guard<std::mutex> lock(g_mutex);
            if (g_requests.empty()) break;
            request = std::move(g_requests.front());
            g_requests.pop_front();
        }
        request();
        ++ran;
    }
    std::vector<int> ids;
    for (const auto& [id, handler] : g_idle) ids.push_back(id);
    for (int id : ids) {
        auto it = std::find_if(g_idle.begin(), g_idle.end(), [id](const auto& h) { return h.first == id; });
        if (it == g_idle.end()) continue;
        std::function<void()> handler = it->second; // kept alive while it runs
        handler();
    }
    return ran;
}

void MainLoopWork::Reset() {
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_requests.clear();
    }
    g_idle.clear();
}

void RunMainLoopPass(EventLoop& loop, std::chrono::milliseconds timeout) {
    EnsureWakeWindow();
    {
        const LoopScope scope(LoopKind::MainWait);
        if (MainLoopWork::Pending() > 0)
            loop.ProcessPending();
        else
            loop.WaitForEvents(timeout);
    }
    if (!Application::Instance().Ended()) MainLoopWork::Run();
}

} // namespace zembra::forms
