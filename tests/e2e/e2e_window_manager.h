// A reparenting window manager (openbox) that an end-to-end test starts on
// its own X server and ends with the case, and what the window manager and
// the program tell each other about a window: the frame the manager put
// around it, its window type, owner, size hints, buttons (the Motif hints)
// and the actions the manager allows. Test code only.
//
// Include it after every other header (it brings Xlib, as e2e_x_server.h).
#pragma once

#include <QRect>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zembra::e2e {

// The Motif window-manager hints a client sets: the functions and the
// decorations it asks for (bits below), each only when its flag is set.
struct MotifHints {
    bool present = false;
    unsigned long flags = 0, functions = 0, decorations = 0;
    static constexpr unsigned long kFlagFunctions = 1, kFlagDecorations = 2;
    static constexpr unsigned long kFuncAll = 1, kFuncResize = 2, kFuncMinimize = 8, kFuncMaximize = 16;
    static constexpr unsigned long kDecorAll = 1, kDecorMinimize = 32, kDecorMaximize = 64;
    // True when the hints ask for no minimise (or maximise) function and
    // button.
    bool Without(unsigned long function, unsigned long decoration) const {
        const bool noFunction = (flags & kFlagFunctions) && !(functions & kFuncAll) && !(functions & function);
        const bool noButton = (flags & kFlagDecorations) && !(decorations & kDecorAll) && !(decorations & decoration);
        return noFunction && noButton;
    }
};

class WindowManager {
public:
    // Starts openbox on the display of DISPLAY and waits until it manages
    // the screen; Running() tells, Reason() why not. Without `start`, no
    // window manager runs (the windows go where the program puts them) and
    // only the X server's view is given.
    explicit WindowManager(bool start = true) : m_display(XOpenDisplay(nullptr)) {
        // A window that goes while it is looked at (the splash, a closing
        // dialog) makes a request fail: the caller sees the failure, and the
        // process is not ended for it (Xlib's own handler would).
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        if (!m_display) {
            m_reason = "no X display";
            return;
        }
        if (!start) {
            m_reason = "none started";
            return;
        }
        const std::string program = Find("openbox");
        if (program.empty()) {
            m_reason = "openbox is not installed (scripts/deps.sh installs it)";
            return;
        }
        if (Managed()) {
            m_reason = "another window manager runs on this display";
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execl(program.c_str(), program.c_str(), "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (m_pid < 0) {
            m_reason = "openbox could not be started";
            return;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_reason = "openbox ended at once (status " + std::to_string(status) + ")";
                return;
            }
            if (Managed()) {
                m_running = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        m_reason = "openbox did not take the screen within 15 s";
    }
    ~WindowManager() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (waitpid(m_pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (waitpid(m_pid, &status, WNOHANG) == 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
            }
        }
        if (m_display) XCloseDisplay(m_display);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool Running() const { return m_running; }
    const std::string& Reason() const { return m_reason; }

    // The frame the window manager put around a client window, on the screen
    // (the client itself when it has none).
    QRect FrameOf(Window client) const {
        Window w = client;
        for (;;) {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(m_display, w, &root, &parent, &children, &count)) break;
            if (children) XFree(children);
            if (parent == 0 || parent == root) break;
            w = parent;
        }
        XWindowAttributes a;
        if (!XGetWindowAttributes(m_display, w, &a)) return {};
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, w, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
        return QRect(x - a.border_width, y - a.border_width, a.width + 2 * a.border_width,
                     a.height + 2 * a.border_width);
    }

    // The window's types, in the order it gives them (_NET_WM_WINDOW_TYPE_
    // left off: "DIALOG", "NORMAL"...).
    std::vector<std::string> WindowTypes(Window w) const {
        std::vector<std::string> types;
        for (Atom a : Atoms(w, "_NET_WM_WINDOW_TYPE")) types.push_back(Strip(AtomName(a), "_NET_WM_WINDOW_TYPE_"));
        return types;
    }
    // The actions the window manager allows on it (_NET_WM_ACTION_ left off).
    std::vector<std::string> AllowedActions(Window w) const {
        std::vector<std::string> actions;
        for (Atom a : Atoms(w, "_NET_WM_ALLOWED_ACTIONS")) actions.push_back(Strip(AtomName(a), "_NET_WM_ACTION_"));
        return actions;
    }
    // The window it is transient for (its owner), 0 for none.
    Window TransientFor(Window w) const {
        Window owner = 0;
        if (!XGetTransientForHint(m_display, w, &owner)) return 0;
        return owner;
    }
    // True when the size hints fix its size (minimum = maximum).
    bool FixedSize(Window w) const {
        XSizeHints hints{};
        long supplied = 0;
        if (!XGetWMNormalHints(m_display, w, &hints, &supplied)) return false;
        return (hints.flags & PMinSize) && (hints.flags & PMaxSize) && hints.min_width == hints.max_width &&
               hints.min_height == hints.max_height;
    }
    MotifHints Motif(Window w) const {
        MotifHints m;
        const Atom atom = XInternAtom(m_display, "_MOTIF_WM_HINTS", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, w, atom, 0, 5, False, AnyPropertyType, &type, &format, &count, &after,
                               &data) == Success &&
            data && format == 32 && count >= 3) {
            const auto* v = reinterpret_cast<const unsigned long*>(data);
            m.present = true;
            m.flags = v[0];
            m.functions = v[1];
            m.decorations = v[2];
        }
        if (data) XFree(data);
        return m;
    }

    // Gives a client window the focus the way a pager or a task bar asks the
    // window manager to, and waits until it has it; without a window manager
    // the test sets the focus itself.
    bool Activate(Window client) const {
        if (!m_running) {
            XRaiseWindow(m_display, client);
            XSetInputFocus(m_display, client, RevertToParent, CurrentTime);
            XSync(m_display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(m_display, &focus, &revert);
            return focus == client;
        }
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = client;
        e.xclient.message_type = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2; // from a pager: always honoured
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &e);
        XSync(m_display, False);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until) {
            const std::vector<Atom> active = Atoms(DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
            if (!active.empty() && active.front() == client) {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    static std::string Find(const std::string& name) {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        std::size_t start = 0;
        while (start <= dirs.size()) {
            const std::size_t end = dirs.find(':', start);
            const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
            const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return {};
    }
    // A window manager has announced itself on the root window.
    bool Managed() const {
        const std::vector<Atom> check = Atoms(DefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
        return !check.empty() && check.front() != 0;
    }
    // A property of 32-bit items (atoms or windows).
    std::vector<Atom> Atoms(Window w, const char* property, Atom wanted = XA_ATOM) const {
        std::vector<Atom> out;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom atom = XInternAtom(m_display, property, False);
        if (XGetWindowProperty(m_display, w, atom, 0, 64, False, wanted, &type, &format, &count, &after, &data) ==
                Success &&
            data && format == 32) {
            const auto* v = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<Atom>(v[i]));
        }
        if (data) XFree(data);
        return out;
    }
    std::string AtomName(Atom a) const {
        char* name = XGetAtomName(m_display, a);
        std::string s = name ? name : "";
        if (name) XFree(name);
        return s;
    }
    static std::string Strip(const std::string& s, const std::string& prefix) {
        return s.rfind(prefix, 0) == 0 ? s.substr(prefix.size()) : s;
    }

    Display* m_display;
    pid_t m_pid = -1;
    bool m_running = false;
    std::string m_reason;
};

} // namespace zembra::e2e
