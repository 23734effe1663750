// The desktop clipboard seen from outside the program, as a program that
// pastes sees it: the CLIPBOARD selection's targets and the bytes of one
// target, asked of its owner through the X server. Test code only.
//
// Include it after every other header, beside e2e_x_server.h: Xlib's macros
// clash with Qt's and the C++ library's names.
#pragma once

#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zembra::e2e {

class ClipboardReader {
public:
    ClipboardReader() : m_display(XOpenDisplay(nullptr)) {
        if (m_display)
            m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    }
    ~ClipboardReader() {
        if (!m_display) return;
        if (m_window) XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    ClipboardReader(const ClipboardReader&) = delete;
    ClipboardReader& operator=(const ClipboardReader&) = delete;

    bool Open() const { return m_display != nullptr && m_window != 0; }

    // Takes the clipboard (offering nothing), as another program's copy
    // would: what is on it afterwards was put there later.
    void Claim() const {
        if (!Open()) return;
        XSetSelectionOwner(m_display, XInternAtom(m_display, "CLIPBOARD", False), m_window, CurrentTime);
        XSync(m_display, False);
    }

    // The targets the owner offers ("image/png", "text/plain"...); empty
    // when the clipboard has no owner or it does not answer.
    std::vector<std::string> Targets() const {
        std::vector<std::string> names;
        const std::optional<std::string> bytes = Convert("TARGETS");
        if (!bytes) return names;
        const std::size_t count = bytes->size() / sizeof(Atom);
        for (std::size_t i = 0; i < count; ++i) {
            Atom atom = 0;
            std::memcpy(&atom, bytes->data() + i * sizeof(Atom), sizeof atom);
            if (char* name = XGetAtomName(m_display, atom)) {
                names.emplace_back(name);
                XFree(name);
            }
        }
        return names;
    }

    // The bytes of one target; nullopt when the owner refuses it, does not
    // answer within the timeout, or sends them in pieces (not needed here).
    std::optional<std::string> Convert(const std::string& target,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        if (!Open()) return std::nullopt;
        const Atom selection = XInternAtom(m_display, "CLIPBOARD", False);
        if (XGetSelectionOwner(m_display, selection) == m_window) return std::nullopt; // claimed: nothing on it
        const Atom property = XInternAtom(m_display, "ZEMBRA_E2E_PASTE", False);
        const Atom incremental = XInternAtom(m_display, "INCR", False);
        XConvertSelection(m_display, selection, XInternAtom(m_display, target.c_str(), False), property, m_window,
                          CurrentTime);
        XFlush(m_display);
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type != SelectionNotify || event.xselection.requestor != m_window) continue;
                if (event.xselection.property == 0) return std::nullopt; // refused, or no owner
                Atom type = 0;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(m_display, m_window, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type,
                                       &format, &items, &after, &data) != Success)
                    return std::nullopt;
                std::optional<std::string> bytes;
                if (type != incremental && data) {
                    // Xlib hands 32-bit items as longs.
                    const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
                    bytes = std::string(reinterpret_cast<const char*>(data), items * unit);
                }
                if (data) XFree(data);
                return bytes;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

private:
    Display* m_display;
    Window m_window = 0;
};

} // namespace zembra::e2e
